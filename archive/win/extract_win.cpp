#include "archive/win/extract_win.h"

#include <algorithm>

#include "archive/archive_failure.h"
#include "archive/entry_path.h"
#include "archive/name_match.h"
#include "archive/win/archive_reader_win.h"
#include "archive/win/file_streams_win.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

// Where one selected item goes.
struct Planned {
    bool selected = false;
    bool isDir = false;
    bool encrypted = false;
    Text itemPath;
    Text target;  // full path; empty when testing
    uint64_t size = 0;
    uint32_t attributes = 0;
    std::optional<FILETIME> mtime;
};

constexpr uint32_t kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

int32_t NumberOfResult(Int32 result, bool encrypted) {
    using namespace NArchive::NExtract::NOperationResult;
    switch (result) {
    case kUnsupportedMethod: return kArchiveErrorMethod;
    case kWrongPassword: return kArchiveErrorPassword;
    case kDataError:
    case kCRCError: return encrypted ? kArchiveErrorPassword : kArchiveErrorData;
    default: return kArchiveErrorData;
    }
}

// True when a part of `path` below `root` (the target folder, with its
// backslash) is a reparse point: a link planted in the target folder would
// send the item to where it points. The parts are looked at from the top;
// one that is not there yet has nothing below it.
bool PassesThroughLink(const Text& root, const Text& path) {
    for (size_t at = path.find(u'\\', root.size());; at = path.find(u'\\', at + 1)) {
        const Text part = at == Text::npos ? path : path.substr(0, at);
        const DWORD attributes = ::GetFileAttributesW(W(part));
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
        if (at == Text::npos || at + 1 == path.size()) return false;
    }
}

class ExtractCallback final : public ComObject<IArchiveExtractCallback, ICryptoGetTextPassword> {
public:
    ExtractCallback(const ExtractRequest& request, const Text& root, std::vector<Planned>& plan,
                    PasswordSource& password, ProgressSink& progress, ItemFailures& failures)
        : request_(request), root_(root), plan_(plan), password_(password), progress_(progress), failures_(failures) {}

    HRESULT STDMETHODCALLTYPE SetTotal(UInt64 total) noexcept override {
        progress_.SetTotal(total);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* done) noexcept override {
        return progress_.SetCompleted(done);
    }
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) noexcept override {
        return password_.Get(password);
    }

    HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialOutStream** out, Int32 askMode) noexcept override {
        *out = nullptr;
        current_ = index < plan_.size() ? &plan_[index] : nullptr;
        file_.Reset();
        if (!current_) return S_OK;
        progress_.SetItem(current_->itemPath);
        if (askMode != NArchive::NExtract::NAskMode::kExtract) return S_OK;
        try {
            return current_->isDir ? MakeFolder() : OpenTarget(out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE PrepareOperation(Int32) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOperationResult(Int32 result) noexcept override {
        const bool failed = result != NArchive::NExtract::NOperationResult::kOK;
        if (failed && current_) {
            failures_.Note(NumberOfResult(result, current_->encrypted),
                           u"Cannot decode " + current_->itemPath);
        }
        if (file_) FinishFile(failed);
        current_ = nullptr;
        return S_OK;
    }

private:
    HRESULT MakeFolder() {
        if (PassesThroughLink(root_, current_->target))
            return ItemFailed(kArchiveErrorOutput, u"A link is in the way of ");
        if (!MakeFolderTree(current_->target)) return ItemFailed(kArchiveErrorOutput, u"Cannot make the folder ");
        return S_OK;
    }

    HRESULT OpenTarget(ISequentialOutStream** out) {
        const Text& target = current_->target;
        if (PassesThroughLink(root_, target)) return ItemFailed(kArchiveErrorOutput, u"A link is in the way of ");
        const size_t sep = target.find_last_of(u'\\');
        if (sep != Text::npos && !MakeFolderTree(target.substr(0, sep + 1)))
            return ItemFailed(kArchiveErrorOutput, u"Cannot make the folder for ");
        WIN32_FILE_ATTRIBUTE_DATA existing;
        if (::GetFileAttributesExW(W(target), GetFileExInfoStandard, &existing)) {
            if (existing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                return ItemFailed(kArchiveErrorOutput, u"A folder is in the way of ");
            if (!MayOverwrite(existing)) return stopped_ ? E_ABORT : S_OK;
            if (existing.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                ::SetFileAttributesW(W(target), existing.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        }
        UniqueKernelHandle file(::CreateFileW(W(target), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return ItemFailed(kArchiveErrorOutput, u"Cannot write ");
        auto* stream = new OutFileStream(std::move(file));
        stream->AddRef();
        file_ = UniqueCom<ISequentialOutStream>(stream);
        fileObject_ = stream;
        stream->AddRef();
        *out = stream;
        return S_OK;
    }

    bool MayOverwrite(const WIN32_FILE_ATTRIBUTE_DATA& existing) {
        if (overwriteAll_ || !request_.overwrite) return true;
        if (skipAll_) return false;
        const uint64_t size = current_->size;
        const FILETIME t = current_->mtime.value_or(FILETIME{});
        const int32_t answer = request_.overwrite(W(current_->target), existing.nFileSizeLow, existing.nFileSizeHigh,
                                                  existing.ftLastWriteTime.dwLowDateTime,
                                                  existing.ftLastWriteTime.dwHighDateTime, W(current_->itemPath),
                                                  static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32),
                                                  t.dwLowDateTime, t.dwHighDateTime);
        switch (answer) {
        case kOverwriteYes: return true;
        case kOverwriteAll: overwriteAll_ = true; return true;
        case kOverwriteSkipAll: skipAll_ = true; return false;
        case kOverwriteStop:
            stopped_ = true;
            failures_.Note(kArchiveErrorCancelled, u"Stopped at the existing file " + current_->target);
            return false;
        default: return false;
        }
    }

    // An item that cannot be written: the query decides whether the rest
    // goes on; the call fails either way.
    HRESULT ItemFailed(int32_t number, const Text& what) {
        failures_.Note(number, what + current_->target);
        if (QueryGoOn(request_.query, kQueryOutputFailed, current_->target)) return S_OK;
        stopped_ = true;
        return E_ABORT;
    }

    void FinishFile(bool failed) {
        const Text target = current_ ? current_->target : Text();
        if (!failed && current_ && current_->mtime)
            ::SetFileTime(fileObject_->Handle(), nullptr, nullptr, &*current_->mtime);
        fileObject_->Close();
        file_.Reset();
        fileObject_ = nullptr;
        if (!current_) return;
        if (failed) ::DeleteFileW(W(target));
        else if (current_->attributes & kKeptAttributes)
            ::SetFileAttributesW(W(target), current_->attributes & kKeptAttributes);
    }

    const ExtractRequest& request_;
    const Text& root_;
    std::vector<Planned>& plan_;
    PasswordSource& password_;
    ProgressSink& progress_;
    ItemFailures& failures_;
    Planned* current_ = nullptr;
    UniqueCom<ISequentialOutStream> file_;
    OutFileStream* fileObject_ = nullptr;
    bool overwriteAll_ = false;
    bool skipAll_ = false;
    bool stopped_ = false;
};

Text LastPart(const Text& path) {
    const size_t sep = path.find_last_of(u'\\');
    return sep == Text::npos ? path : path.substr(sep + 1);
}

}  // namespace

void ExtractItems(const ExtractRequest& request) {
    PasswordSource password(request.password, request.passwordCallback);
    OpenArchive archive = OpenArchiveFile(request.archive, password);
    ItemFailures failures;

    ItemSelection selection(request.names);
    const Text target = request.testOnly ? Text() : FolderWithBackslash(request.targetFolder);
    std::vector<Planned> plan(archive.itemCount);
    std::vector<UInt32> indices;
    for (uint32_t i = 0; i < archive.itemCount; ++i) {
        const ItemInfo item = ReadItem(archive.handler.Get(), i, request.archive);
        if (!selection.Empty() && !selection.Select(item.path)) continue;
        Planned& p = plan[i];
        p.isDir = item.isDir;
        p.encrypted = item.encrypted;
        p.itemPath = item.path;
        p.size = item.size;
        p.attributes = item.attributes;
        p.mtime = item.mtime;
        if (!request.testOnly) {
            const std::optional<Text> relative = SafeEntryPath(item.path);
            if (!relative || (relative->empty() && !item.isDir)) {
                failures.Note(kArchiveErrorUnsafePath, u"Refused the item " + item.path);
                continue;
            }
            if (relative->empty()) continue;  // the target folder itself
            if (request.mode == kExtractNoPaths) {
                if (item.isDir) continue;
                p.target = target + LastPart(*relative);
            } else {
                p.target = target + *relative;
            }
        }
        p.selected = true;
        indices.push_back(i);
    }
    for (const Text& name : selection.Unused()) {
        failures.Note(kArchiveErrorNotFound, u"Not in the archive: " + name);
        if (!QueryGoOn(request.query, kQueryItemNotFound, name)) failures.RaiseIfAny();
    }
    if (!request.testOnly && !MakeFolderTree(target))
        throw ArchiveFailure(kArchiveErrorOutput, u"Cannot make the target folder " + target);

    ProgressSink progress(request.progress);
    UniqueCom<IArchiveExtractCallback> callback =
        MakeCom<IArchiveExtractCallback, ExtractCallback>(request, target, plan, password, progress, failures);
    HRESULT hr = S_OK;
    if (!indices.empty())
        hr = archive.handler.Get()->Extract(indices.data(), static_cast<UInt32>(indices.size()), request.testOnly ? 1 : 0,
                                      callback.Get());
    if (hr != S_OK) {
        if (password.Missing())
            throw ArchiveFailure(kArchiveErrorPassword, u"No password for " + request.archive);
        if (progress.Stopped()) throw ArchiveFailure(kArchiveErrorCancelled, u"Stopped by the progress callback");
        failures.RaiseIfAny();
        throw ArchiveFailure(ErrorNumberOf(hr, kArchiveErrorData), u"Cannot extract from " + request.archive);
    }
    failures.RaiseIfAny();
}

}  // namespace qiv
