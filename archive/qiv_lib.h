// The archive library "qiv.lib": a 32-bit Windows DLL beside the engine,
// imported by name. It creates, extracts, tests, lists and deletes from
// archives by driving 7-Zip's own library "7z.dll" through that library's
// object factory and archive handler interfaces. 7z.dll travels inside
// qiv.lib and is written into the work folder by Set7zipDllDirectory.
//
// All eight exports use the stdcall convention and take strings as
// NUL-terminated UTF-16 text; they are exported without decoration. A call
// that fails answers 0 and leaves its error number (the table below) for
// GetLastArchiveError. Nothing here throws across the boundary.
//
// This header includes no OS header, so that the records and numbers can
// be used by portable code too; on Windows it also declares the imports.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define QIV_LIB_CALL __stdcall
#if defined(QIV_LIB_BUILDING)
#define QIV_LIB_API extern "C" __declspec(dllexport)
#else
#define QIV_LIB_API extern "C" __declspec(dllimport)
#endif
#else
#define QIV_LIB_CALL
#define QIV_LIB_API extern "C"
#endif

namespace qiv {

// UTF-16 code unit of the interface (wchar_t on Windows).
#if defined(_WIN32)
using LibChar = wchar_t;
#else
using LibChar = char16_t;
#endif

// A file list: Count pointers to NUL-terminated paths. An empty list has
// Files nil and Count 0.
struct TSZW_TARGETFILES {
    LibChar** Files;
    int32_t Count;
};

// One entry of a listing, 48 bytes. OpenListArchive lays them end to end
// in an array that stays valid until CloseListArchive of the same handle.
struct ArchiveListEntry {
    const LibChar* Name;   // path inside the archive, folders separated by "\"
    uint32_t Reserved4;
    int64_t Size;          // uncompressed size
    int64_t PackedSize;    // 0 for the later entries of a solid block
    int64_t Reserved24;
    uint32_t TimeLow;      // last-write time as a FILETIME (UTC), 0 when
    uint32_t TimeHigh;     // the archive keeps none
    uint32_t Attributes;   // Windows file attributes (folders carry 0x10)
    uint32_t Reserved44;
};
#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(ArchiveListEntry) == 48);
static_assert(offsetof(ArchiveListEntry, Size) == 8);
static_assert(offsetof(ArchiveListEntry, PackedSize) == 16);
static_assert(offsetof(ArchiveListEntry, TimeLow) == 32);
static_assert(offsetof(ArchiveListEntry, Attributes) == 40);
#endif

// Callbacks (stdcall, 32-bit words, 32-bit answer).
//
// Progress: the archive path of the item being worked on and the bytes
// done and to do in the whole call (five stack words). Any non-zero answer
// goes on; 0 stops the call, which then fails with kArchiveErrorCancelled.
using ArchiveProgressProc = int32_t(QIV_LIB_CALL*)(const LibChar* name, int64_t done, int64_t total);

// Password: asked at most once per call, and only when the call was given
// no password and the archive needs one. Copy at most
// kArchivePasswordCapacity units (terminator included) into the buffer and
// answer 1; answer 0 when there is none (the call fails with
// kArchiveErrorPassword).
using ArchivePasswordProc = int32_t(QIV_LIB_CALL*)(LibChar* buffer);
inline constexpr size_t kArchivePasswordCapacity = 256;

// Overwrite query: asked before an extracted file replaces an existing
// one, with ten words: the existing file's full path, its size (low, high
// word) and its last-write FILETIME (low, high), then the item's path in
// the archive, its size (low, high) and its FILETIME (low, high).
using ArchiveOverwriteProc = int32_t(QIV_LIB_CALL*)(const LibChar* existingPath, uint32_t existingSizeLow,
                                                     uint32_t existingSizeHigh, uint32_t existingTimeLow,
                                                     uint32_t existingTimeHigh, const LibChar* itemPath,
                                                     uint32_t itemSizeLow, uint32_t itemSizeHigh,
                                                     uint32_t itemTimeLow, uint32_t itemTimeHigh);
// Answers of the overwrite query; without a callback every file is
// overwritten.
inline constexpr int32_t kOverwriteStop = 0;     // stop; the call fails with kArchiveErrorCancelled
inline constexpr int32_t kOverwriteYes = 1;      // replace this file
inline constexpr int32_t kOverwriteSkip = 2;     // keep this file (any other answer too)
inline constexpr int32_t kOverwriteSkipAll = 3;  // keep this and every later existing file
inline constexpr int32_t kOverwriteAll = 4;      // replace this and every later file without asking

// Query: asked when one item fails in a way that the rest of the call can
// go on without: the kind (below) and the item's path. Answer 1 to go on
// with the other items (the call still fails at its end with the kind's
// error number), 0 to stop at once with that number. Without a callback
// the call goes on.
using ArchiveQueryProc = int32_t(QIV_LIB_CALL*)(uint32_t kind, const LibChar* path);
inline constexpr uint32_t kQuerySourceUnreadable = 1;  // a file to add cannot be opened (kArchiveErrorSource)
inline constexpr uint32_t kQueryOutputFailed = 2;      // an extracted file cannot be written (kArchiveErrorOutput)
inline constexpr uint32_t kQueryItemNotFound = 3;      // a named item is not in the archive (kArchiveErrorNotFound)

// Error numbers of GetLastArchiveError.
inline constexpr int32_t kArchiveErrorNone = 0;
inline constexpr int32_t kArchiveErrorNoLibrary = 1001;    // 7z.dll is not bound (no successful Set7zipDllDirectory)
inline constexpr int32_t kArchiveErrorLibraryFile = 1002;  // the work folder's 7z.dll cannot be written, is not
                                                           // exactly the carried copy, or does not load
inline constexpr int32_t kArchiveErrorMissing = 1003;      // the archive file does not exist
inline constexpr int32_t kArchiveErrorNotArchive = 1004;   // no known format, or its headers are broken
inline constexpr int32_t kArchiveErrorPassword = 1005;     // the password is wrong, or needed and not given
inline constexpr int32_t kArchiveErrorData = 1006;         // data error: checksum, corrupt or truncated data
inline constexpr int32_t kArchiveErrorMethod = 1007;       // a method of the archive is not supported
inline constexpr int32_t kArchiveErrorCancelled = 1008;    // a callback answered 0
inline constexpr int32_t kArchiveErrorOutput = 1009;       // an extracted file or folder cannot be written
inline constexpr int32_t kArchiveErrorUnsafePath = 1010;   // entries with an absolute path or one that climbs
                                                           // out of the target folder were refused
inline constexpr int32_t kArchiveErrorArgument = 1011;     // a missing or malformed argument, an unknown
                                                           // format or mode code
inline constexpr int32_t kArchiveErrorSwitches = 1012;     // a switch that the library or the format rejects
inline constexpr int32_t kArchiveErrorSource = 1013;       // a file to add is missing or unreadable, or
                                                           // nothing was found to put in a new archive
inline constexpr int32_t kArchiveErrorWrite = 1014;        // the archive cannot be written or replaced
inline constexpr int32_t kArchiveErrorNotFound = 1015;     // a named item is not in the archive
// 1016 is not used by the library: the engine reports a failed
// out-of-process extraction with it.
inline constexpr int32_t kArchiveErrorUnsupported = 1017;  // the format cannot do this (deleting from a
                                                           // one-file stream, several files in one)
inline constexpr int32_t kArchiveErrorOutOfMemory = 1018;  // out of memory (the engine retries smaller)
inline constexpr int32_t kArchiveErrorHandle = 1019;       // not a listing handle of this library
inline constexpr int32_t kArchiveErrorInternal = 1020;     // any other failure

// Format codes of CreateArchive. 7z.dll writes exactly these seven formats.
// gzip, bzip2 and xz are one-file streams: they take exactly one file.
inline constexpr int32_t kFormat7z = 0;
inline constexpr int32_t kFormatZip = 1;
inline constexpr int32_t kFormatTar = 4;
inline constexpr int32_t kFormatWim = 5;
inline constexpr int32_t kFormatXz = 6;
inline constexpr int32_t kFormatGzip = 130;
inline constexpr int32_t kFormatBzip2 = 132;

// Mode codes of CreateArchive.
inline constexpr int32_t kModeNew = 0;     // write a new archive; an existing file is replaced
inline constexpr int32_t kModeAdd = 1;     // add to the archive (made when missing); items of the same
                                           // name are replaced, all others kept
inline constexpr int32_t kModeUpdate = 2;  // like kModeAdd, but an item of the same name is replaced only
                                           // when the file is newer than it
// The one-file streams (gzip, bzip2, xz) are always written anew.

// Mode of ExtractArchive.
inline constexpr uint32_t kExtractFullPaths = 0;  // items go to their paths below the target folder
inline constexpr uint32_t kExtractNoPaths = 1;    // files go straight into the target folder, folders
                                                  // are not made

}  // namespace qiv

#if defined(_WIN32)
// Writes the carried 7z.dll into Folder (unless exactly that file is
// already there and cannot change) and binds it. Answers 1 or 0.
QIV_LIB_API int32_t QIV_LIB_CALL Set7zipDllDirectory(const wchar_t* folder);

// Lists Archive. The password (or the callback, when Password is empty)
// opens archives with encrypted headers. Answers a listing handle (0 on
// failure) and sets *first and *count; the array lives until
// CloseListArchive. The zero words are reserved.
QIV_LIB_API void* QIV_LIB_CALL OpenListArchive(const wchar_t* archive, uint32_t reserved1,
                                               qiv::ArchivePasswordProc passwordCallback, uint32_t reserved3,
                                               uint32_t reserved4, uint32_t reserved5, const wchar_t* password,
                                               qiv::ArchiveListEntry** first, int32_t* count);
QIV_LIB_API int32_t QIV_LIB_CALL CloseListArchive(void* handle);

// Extracts the items named in Files (each an item path; a folder brings
// everything below it; "*" and "?" match as wildcards), or the whole
// archive when the list is nil or empty, into TargetFolder with the given
// mode (kExtractFullPaths or kExtractNoPaths). Reserved2 is not read.
QIV_LIB_API int32_t QIV_LIB_CALL ExtractArchive(const wchar_t* archive, uint32_t reserved2,
                                                const wchar_t* targetFolder, qiv::TSZW_TARGETFILES* files,
                                                uint32_t mode, const wchar_t* password,
                                                qiv::ArchivePasswordProc passwordCallback,
                                                qiv::ArchiveProgressProc progress, qiv::ArchiveQueryProc query,
                                                qiv::ArchiveOverwriteProc overwrite);

// Writes Archive in the given format and mode. First: what to add, each
// a full path of a file, of a folder (added with everything below it,
// under its own name), or a wildcard whose last part holds "*" or "?"
// (the matching files and folders of that folder, under their own
// names). Second (may be nil): full paths or wildcards of files and
// folders to leave out. Switches: the 7-Zip switch text ("-ssw" opens the
// files shared for writing; every "-mNAME=VALUE" is a property of the
// format, a later one of the same name replacing an earlier one). A
// non-empty Password encrypts the items. Reserved10 is not read.
QIV_LIB_API int32_t QIV_LIB_CALL CreateArchive(const wchar_t* archive, int32_t formatCode,
                                               qiv::TSZW_TARGETFILES* first, qiv::TSZW_TARGETFILES* second,
                                               int32_t modeCode, const wchar_t* switches, const wchar_t* password,
                                               qiv::ArchiveProgressProc progress, qiv::ArchiveQueryProc query,
                                               uint32_t reserved10);

// Removes the named items (item paths, folders with everything below
// them, wildcards) from Archive. The zero words are reserved.
QIV_LIB_API int32_t QIV_LIB_CALL DeleteFromArchive(const wchar_t* archive, uint32_t reserved2,
                                                   qiv::TSZW_TARGETFILES* files, uint32_t reserved4,
                                                   uint32_t reserved5, uint32_t reserved6, const wchar_t* password,
                                                   uint32_t reserved8, qiv::ArchiveProgressProc progress,
                                                   qiv::ArchiveQueryProc query);

// Decodes every item of Archive and checks it, writing nothing.
QIV_LIB_API int32_t QIV_LIB_CALL TestArchive(const wchar_t* archive, uint32_t reserved2, uint32_t reserved3,
                                             uint32_t reserved4, uint32_t reserved5, const wchar_t* password,
                                             qiv::ArchivePasswordProc passwordCallback,
                                             qiv::ArchiveProgressProc progress);

// The error number of the last failed call of this process.
QIV_LIB_API int32_t QIV_LIB_CALL GetLastArchiveError();
#endif
