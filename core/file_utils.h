// The portable half of the engine's file and folder utilities: path texts
// (drive part, folder part, file name, extension, trailing backslash), the
// long-path forms, the whole-file read, and the decisions of the folder
// creation, short-name and file-size routines, which run over the system
// calls they are handed. The Win32 routines that hand them the real calls
// are in core/win/file_utils_win.h.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/errors.h"
#include "core/text.h"

namespace qiv {

// The platform's input-output error with the error code it carries
// (3 for "Unable to create directory"). Its class name stays EInOutError.
class EInOutErrorCode : public EInOutError {
public:
    EInOutErrorCode(Text message, int errorCode) : EInOutError(std::move(message)), errorCode_(errorCode) {}
    int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

// ---- Path texts ---------------------------------------------------------

// The long-path prefixes.
inline constexpr char16_t kLongPathPrefix[] = u"\\\\?\\";
inline constexpr char16_t kLongUncPrefix[] = u"\\\\?\\UNC\\";

// True when `path` starts with "\\?\".
bool HasLongPathPrefix(TextView path);

// "\\?\" in front of `path`, unless it already starts with it.
Text WithLongPathPrefix(TextView path);

// The long-path form: "\\?\UNC\" + the text after the two leading
// backslashes of a UNC path, "\\?\" + any other path; a path that already
// starts with "\\?\" or "\\.\" is returned unchanged.
Text LongPathForm(TextView path);

// The drive part: "C:" for a path whose second character is ":", "\\server\share"
// for a UNC path (up to the backslash after the share), else empty.
Text DrivePart(TextView path);

// The folder part with its trailing delimiter: the text up to and including
// the last "\" or ":"; empty when there is neither.
Text ExtractFilePath(TextView path);

// The file name: the text after the last "\" or ":".
Text ExtractFileName(TextView path);

// True when both paths have the same drive part, ignoring letter case (for
// UNC paths: the same server and share).
bool SameDrive(TextView a, TextView b);

// The text with a trailing backslash; an empty text stays empty.
Text IncludeBackslash(TextView text);

// The text without one trailing backslash (only one is removed).
Text RemoveBackslash(TextView text);

// The file name without its folder and without its final extension.
Text FileTitle(TextView path);

// The final extension without its dot (the text after the last dot of the
// file name); empty when the name has no dot.
Text ExtensionOf(TextView path);

// "TRUE" or "FALSE".
Text BoolToTrueFalse(bool value);

// ---- Whole-file read ----------------------------------------------------

// What others may do with a file while it is read whole.
enum class FileSharing {
    ReadWrite,  // read and write it
    // Only read it: nobody writes or deletes it while it is read, so its
    // bytes cannot change between the time it was made and its reading.
    ReadOnly,
};

// The largest file read whole unless a caller says less.
inline constexpr uint64_t kWholeFileLimit = INT32_MAX;

// Every byte of the file at `path`. Raises EFileStreamError "Cannot open
// file "<path>"" when the file cannot be opened and "Stream read error"
// when reading it fails or it is larger than `limit` bytes. (The host's
// file system has no share modes: there `sharing` changes nothing.)
std::string ReadWholeFile(const Text& path, FileSharing sharing = FileSharing::ReadWrite,
                          uint64_t limit = kWholeFileLimit);

// ---- Decisions over system calls ---------------------------------------

// The calls the folder creation needs.
struct FolderCalls {
    // CreateDirectoryW: true when the folder was created.
    std::function<bool(const Text& folder)> createFolder;
    // The attributes of `folder` can be read and mark a folder (links followed).
    std::function<bool(const Text& folder)> folderExists;
};

// CreateDirectoryLong: create `folder`; when that fails, create its
// long-path form; when that fails too, true when the long-path form exists
// as a folder.
bool CreateDirectoryLongWith(const Text& folder, const FolderCalls& calls);

// ForceDirectoriesLong: the whole chain of `folder`, each level created with
// CreateDirectoryLongWith (longRetry true), or with one plain createFolder
// call (longRetry false, the platform's ordinary ForceDirectories). One
// trailing delimiter is removed first; a text shorter than 3 characters,
// an existing folder, or a text that is its own folder part counts as done.
// The parent chain comes first, outermost level first; a level is not tried
// when its parent failed. An empty `folder` raises EInOutErrorCode
// "Unable to create directory" with code 3.
bool ForceDirectoriesWith(const Text& folder, const FolderCalls& calls, bool longRetry);

// GetShortPathNameW(path, buffer, length): the characters written without
// the terminator, the size needed with the terminator when the buffer is
// too small, 0 on failure.
using ShortNameCall = std::function<uint32_t(const Text& path, char16_t* buffer, uint32_t length)>;

// ShortPathName: the short form of `longPath` into `buffer` of `length`
// characters. The call is tried with `longPath`, then once with its
// long-path form (the buffer then holds the prefixed short form). On
// success the answer is the length of the text in the buffer; when the call
// answers a needed size larger than the buffer, that size is the answer and
// the buffer is not read. When both calls fail, `longPath` itself is the
// short form: copied with its terminator when it fits (the answer is its
// length); otherwise (or without a buffer) the answer is its length + 1 and
// the buffer is untouched.
uint32_t ShortPathNameWith(const Text& longPath, char16_t* buffer, uint32_t length, const ShortNameCall& call);

// FindFirstFileW(path): true with the size of the first match.
using FindSizeCall = std::function<bool(const Text& path, uint64_t& size)>;

// GetFileSize64: the size of the first match of `path` searched with the
// "\\?\" prefix (not doubled). When nothing is found and the path starts
// with two backslashes but not "\\?\", the search is repeated as
// "\\?\UNC\" + the path without its two backslashes. 0 when not found.
uint64_t GetFileSize64With(const Text& path, const FindSizeCall& find);

}  // namespace qiv
