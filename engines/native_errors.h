// What the native engine does when a change fails (ProcessError: retry,
// ignore or abort) and when a file it installs meets an existing one
// (ProcessOverwrite: write or keep). Each applies the script-wide policy of
// its variable (NATIVE_ERROR, NATIVE_OVERWRITE, NATIVE_OVERWRITE_OLDER;
// read fresh at every call, any letter case), asks the user on the main
// thread when the policy says so, and can remember the answer for the rest
// of the run by writing it back into the variable.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"

namespace qiv {

struct ErrorPolicy {
    bool Abort = false, Retry = false, Ignore = false, Ask = false;
};
struct OverwritePolicy {
    bool Older = false, Never = false, Always = false, Ask = false;
};
ErrorPolicy GetErrorPolicy();
OverwritePolicy GetOverwritePolicy();

// The question fields of the native thread: the text each question shows
// and what the user answered. TNativeThread carries them as its own.
struct NativeQuestionFields {
    Text ErrorQuestion;
    bool ErrorRemember = false;
    bool ErrorRetry = false;
    bool ErrorAbort = false;
    Text OverwriteQuestion;
    bool OverwriteRemember = false;
    bool OverwriteYes = false;
    bool OverwriteAbort = false;
};

// The five-button question both processors show: a modal message dialog
// owned by the wizard window.
enum class NativeQuestionKind { Error, Confirmation };
enum class NativeAnswer { Yes, No, Cancel, NoToAll, YesToAll };
struct NativeQuestion {
    NativeQuestionKind Kind = NativeQuestionKind::Error;
    Text Message;
    Text Caption;
};
// Shows the question on the main thread and answers the button pressed;
// a dialog closed without a button answers Cancel. The Windows build puts
// the wizard's own question form here; without one (the host) every
// question answers Cancel.
using NativeQuestionAsker = std::function<NativeAnswer(const NativeQuestion& question)>;
NativeQuestionAsker& NativeQuestionHook();

// Called on the native thread after a failed change; `code` is the system
// error code (or -1, or an installer code). Answers Abort; sets `retry`.
bool ProcessError(NativeQuestionFields& thread, const Text& message, bool& retry, int32_t code);
// Called before a file is copied over `target`. Answers Abort; sets
// `write`, and `targetExists` to whether the target was there.
bool ProcessOverwrite(NativeQuestionFields& thread, const Text& source, const Text& target, bool& write,
                      bool& targetExists);
bool ProcessOverwrite(NativeQuestionFields& thread, const Text& source, const Text& target, bool& write);

// The questions themselves, on the main thread: fill the answer fields.
void AskErrorAction(NativeQuestionFields& thread);
void AskOverwrite(NativeQuestionFields& thread);

// Whether `source` is newer than `target`, with the version and date
// texts of both files.
struct FileComparison {
    bool Newer = false;
    Text SourceVersion, SourceDate, TargetVersion, TargetDate;
};
FileComparison IsSourceNewer(const Text& source, const Text& target);
// The file's last-write date and time in the system default locale's short
// date and long time; "<unknown date>" on any failure.
Text FileDateText(const Text& file);

// The four numbers of a file's fixed version information.
struct FileVersionNumbers {
    uint32_t Major = 0, Minor = 0, Release = 0, Build = 0;
};

// What the overwrite processing reads of files: the Win32 back-end is
// engines/win/native_errors_win.cpp, the host back-end (files of the host,
// none with version information) engines/native_errors_host.cpp. Tests
// may replace entries.
struct NativeFileFactsFunctions {
    // An existing file, not a folder.
    std::function<bool(const Text& file)> FileExists;
    // The fixed version information; all 0 when the file has none or
    // cannot be read.
    std::function<FileVersionNumbers(const Text& file)> FileVersion;
    // The last-write time in local time as a DOS date and time: the date in
    // the high 16 bits, the time (two-second steps) in the low 16, so that
    // a later time is a larger number; -1 when it cannot be read (also for
    // times the form cannot hold).
    std::function<int64_t(const Text& file)> FileAge;
    // The date and the time of such an age in the short date and the long
    // time form of the system default locale; empty on failure.
    std::function<Text(int64_t age)> ShortDateText;
    std::function<Text(int64_t age)> LongTimeText;
};
NativeFileFactsFunctions& NativeFileFacts();

}  // namespace qiv
