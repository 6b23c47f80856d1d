// What one library call carries through 7z.dll's callbacks: the password
// (given, or asked once from the engine), the progress report with its
// stop answer, the query callback and the item failures noted on the way.
#pragma once

#include <mutex>

#include "archive/qiv_lib.h"
#include "archive/win/com_object_win.h"
#include "core/text.h"

namespace qiv {

class PasswordSource {
public:
    PasswordSource(const wchar_t* given, ArchivePasswordProc callback);

    // For 7z.dll's password requests: the password as a new BSTR, or
    // E_ABORT when there is none. The callback is asked at most once.
    HRESULT Get(BSTR* out);
    bool Asked() const;
    // Asked for and none to give.
    bool Missing() const;
    // Known without asking anyone (given to the call, or got before).
    bool Known() const;

private:
    mutable std::mutex lock_;
    Text value_;
    bool have_ = false;
    bool asked_ = false;
    bool missing_ = false;
    bool callbackTried_ = false;
    ArchivePasswordProc callback_;
};

class ProgressSink {
public:
    explicit ProgressSink(ArchiveProgressProc callback) : callback_(callback) {}

    void SetTotal(uint64_t total);
    void SetItem(const Text& name);
    // Reports to the engine (not while the total is 0, which the engine's
    // percentages cannot take); E_ABORT once it answered 0.
    HRESULT SetCompleted(const UInt64* done);
    bool Stopped() const;

private:
    mutable std::mutex lock_;
    ArchiveProgressProc callback_;
    Text item_;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    bool stopped_ = false;
};

// Failures of single items: the first one noted is what the call reports.
class ItemFailures {
public:
    void Note(int32_t number, Text message);
    bool Any() const;
    // Raises the first noted failure, if any.
    void RaiseIfAny() const;

private:
    mutable std::mutex lock_;
    int32_t number_ = kArchiveErrorNone;
    Text message_;
};

// Asks the query callback whether the call goes on after an item failed in
// the given way; without a callback it goes on.
bool QueryGoOn(ArchiveQueryProc query, uint32_t kind, const Text& path);

// What an operation result of 7z.dll for an item
// (NArchive::NExtract::NOperationResult) makes of the call: its error
// number and what the message says. A data error of an encrypted item is
// taken for a wrong password.
struct ResultFailure {
    int32_t number;
    const char16_t* what;
};
ResultFailure FailureOfResult(Int32 result, bool encrypted);

// The error number of a failed HRESULT of 7z.dll or the file system;
// `otherwise` for the kinds that have no number of their own.
int32_t ErrorNumberOf(HRESULT hr, int32_t otherwise);

// A window path with a trailing backslash, made absolute.
Text FolderWithBackslash(const Text& folder);

// Makes a folder and every folder above it; true when it exists after.
bool MakeFolderTree(const Text& folder);

}  // namespace qiv
