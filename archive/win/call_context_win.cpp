/*
 * Three small state objects are shared between the callbacks that 7z.dll runs and the code that
 * started the call, and each guards its fields with its own mutex. During the call,
 * PasswordSource::Get and ProgressSink::SetCompleted can answer E_ABORT to stop it. Both stops
 * look alike in the HRESULT, so the caller asks Missing and Stopped afterwards, then the noted
 * item failures, and maps what is left with ErrorNumberOf. The path helpers at the end prepare the
 * folders that output is written to.
 */
#include "archive/win/call_context_win.h"

#include "archive/archive_failure.h"
#include "core/win/wide.h"

namespace qiv {

// A null or empty password counts as not given, so the callback may still be asked later.
PasswordSource::PasswordSource(const wchar_t* given, ArchivePasswordProc callback) : callback_(callback) {
    if (given && *given) {
        value_ = FromW(given);
        have_ = true;
    }
}

// The lock stays held while the callback runs: a second thread that needs the password waits for
// that answer instead of asking again. The callback must therefore not come back into this object.
HRESULT PasswordSource::Get(BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(lock_);
    asked_ = true;
    if (!have_ && callback_ && !callbackTried_) {
        // Set before the call, so a refusal is final: later requests skip the callback and end in
        // E_ABORT.
        callbackTried_ = true;
        wchar_t buffer[kArchivePasswordCapacity] = {};
        if (callback_(buffer) != 0) {
            // The callback may fill the buffer to its last element, and FromW needs a terminator.
            buffer[kArchivePasswordCapacity - 1] = 0;
            value_ = FromW(buffer);
            // An empty answer still counts as a password; have_ tells it apart from none, value_
            // alone could not.
            have_ = true;
        }
    }
    if (!have_) {
        missing_ = true;
        return E_ABORT;
    }
    *out = ::SysAllocStringLen(W(value_), static_cast<UINT>(value_.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

bool PasswordSource::Asked() const {
    std::lock_guard lock(lock_);
    return asked_;
}

bool PasswordSource::Missing() const {
    std::lock_guard lock(lock_);
    return missing_;
}

bool PasswordSource::Known() const {
    std::lock_guard lock(lock_);
    return have_;
}

void ProgressSink::SetTotal(uint64_t total) {
    std::lock_guard lock(lock_);
    total_ = total;
}

void ProgressSink::SetItem(const Text& name) {
    std::lock_guard lock(lock_);
    item_ = name;
}

// A null `done` keeps the last known count and still reports. Once the callback has answered 0 it
// is not called again, and each later call gets E_ABORT at once.
HRESULT ProgressSink::SetCompleted(const UInt64* done) {
    std::lock_guard lock(lock_);
    if (stopped_) return E_ABORT;
    if (done) done_ = *done;
    if (!callback_ || total_ == 0) return S_OK;
    if (callback_(W(item_), static_cast<int64_t>(done_), static_cast<int64_t>(total_)) == 0) {
        stopped_ = true;
        return E_ABORT;
    }
    return S_OK;
}

bool ProgressSink::Stopped() const {
    std::lock_guard lock(lock_);
    return stopped_;
}

// Later failures are dropped because they often follow from the first one.
void ItemFailures::Note(int32_t number, Text message) {
    std::lock_guard lock(lock_);
    if (number_ != kArchiveErrorNone) return;
    number_ = number;
    message_ = std::move(message);
}

bool ItemFailures::Any() const {
    std::lock_guard lock(lock_);
    return number_ != kArchiveErrorNone;
}

void ItemFailures::RaiseIfAny() const {
    std::lock_guard lock(lock_);
    if (number_ != kArchiveErrorNone) throw ArchiveFailure(number_, message_);
}

bool QueryGoOn(ArchiveQueryProc query, uint32_t kind, const Text& path) {
    return !query || query(kind, W(path)) != 0;
}

// Each message is a beginning to which the caller adds the item's or archive's path. Example:
// kCRCError gives kArchiveErrorPassword for an encrypted item and kArchiveErrorData for a plain
// one, both worded "Cannot decode ".
ResultFailure FailureOfResult(Int32 result, bool encrypted) {
    using namespace NArchive::NExtract::NOperationResult;
    switch (result) {
    case kUnsupportedMethod: return {kArchiveErrorMethod, u"Unsupported method: "};
    case kWrongPassword: return {kArchiveErrorPassword, u"Wrong password: "};
    case kDataError:
    case kCRCError: return {encrypted ? kArchiveErrorPassword : kArchiveErrorData, u"Cannot decode "};
    case kUnavailable: return {kArchiveErrorData, u"The data is not in the archive: "};
    case kUnexpectedEnd: return {kArchiveErrorData, u"The data of the item is cut short: "};
    case kDataAfterEnd: return {kArchiveErrorData, u"Data after the end of "};
    case kIsNotArc:
    case kHeadersError: return {kArchiveErrorNotArchive, u"Broken headers of "};
    default: return {kArchiveErrorData, u"Cannot decode "};
    }
}

int32_t ErrorNumberOf(HRESULT hr, int32_t otherwise) {
    switch (hr) {
    case E_OUTOFMEMORY:  // also the HRESULT of ERROR_OUTOFMEMORY
    case HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY):
        return kArchiveErrorOutOfMemory;
    // PasswordSource::Get answers E_ABORT too, so a caller must check Missing before it trusts
    // this number.
    case E_ABORT:
        return kArchiveErrorCancelled;
    case E_NOTIMPL:
        return kArchiveErrorUnsupported;
    default:
        return otherwise;
    }
}

Text FolderWithBackslash(const Text& folder) {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = ::GetFullPathNameW(W(folder), MAX_PATH * 4, buffer, nullptr);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed. So 0 and anything from 1040 (260 * 4) up mean no usable result, and the folder
    // is kept as given.
    Text out = n == 0 || n >= MAX_PATH * 4 ? folder : FromW(buffer, n);
    if (out.empty() || (out.back() != u'\\' && out.back() != u'/')) out.push_back(u'\\');
    return out;
}

bool MakeFolderTree(const Text& folder) {
    Text path = folder;
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(W(path));
    // Something that exists already decides the answer: a file of that name gives false.
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t sep = path.find_last_of(u"\\/");
    // The climb stops below a root. For "C:\a\b" the parent "C:\a" is made first; for "C:\a" the
    // character before the separator is ":", so "C:" is not tried.
    if (sep != Text::npos && sep > 0 && path[sep - 1] != u':' && path[sep - 1] != u'\\')
        MakeFolderTree(path.substr(0, sep));
    if (::CreateDirectoryW(W(path), nullptr)) return true;
    // The folder may have been made by someone else since the first look, which is as good. A
    // parent that could not be made shows up here as well, so the recursive call's answer is not
    // needed.
    const DWORD now = ::GetFileAttributesW(W(path));
    return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace qiv
