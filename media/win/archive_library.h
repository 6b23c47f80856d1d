// The archive library "qiv.lib" as the engine sees it: the two records
// passed across, the callback signatures and the eight entry points (all
// stdcall, strings as NUL-terminated UTF-16). The engine imports the
// library statically by name; every call goes through the table of
// ArchiveLibraryApi(), which the program entry fills with the imports and
// which tests fill with doubles.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace qiv {

// A file list: an array of Count pointers to NUL-terminated paths. An
// empty list has Files nil and Count 0.
struct TSZW_TARGETFILES {
    wchar_t** Files = nullptr;
    int32_t Count = 0;
};

// One entry of a listing; the library lays them end to end in an array
// that it owns until CloseListArchive.
struct ArchiveListEntry {
    const wchar_t* Name;  // path inside the archive
    uint32_t Unused4;
    int64_t Size;         // uncompressed
    int64_t PackedSize;
    int64_t Unused24;
    FILETIME Time;        // UTC
    uint32_t Attributes;
    uint32_t Unused44;
};
static_assert(sizeof(ArchiveListEntry) == 48);
static_assert(offsetof(ArchiveListEntry, Size) == 8);
static_assert(offsetof(ArchiveListEntry, PackedSize) == 16);
static_assert(offsetof(ArchiveListEntry, Time) == 32);
static_assert(offsetof(ArchiveListEntry, Attributes) == 40);

// Callbacks. Progress: the current item and done/total counts (five stack
// words); non-zero lets the library go on, 0 stops it.
using ArchiveProgressProc = int32_t(WINAPI*)(const wchar_t* name, int64_t done, int64_t total);
// Password: copy a password into the library's buffer (at most
// kPasswordBufferCapacity units, terminator included) and answer 1, or
// answer 0 when there is none.
using ArchivePasswordProc = int32_t(WINAPI*)(wchar_t* buffer);
// Overwrite query: ten words the engine does not read; 4 overwrites all, 1
// answers for this item only.
using ArchiveOverwriteProc = int32_t(WINAPI*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                               uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Query: two words the engine does not read; the engine answers 1.
using ArchiveQueryProc = int32_t(WINAPI*)(uint32_t, uint32_t);

// Room of the buffer that the library hands to the password callback, in
// UTF-16 units with the terminator.
inline constexpr size_t kPasswordBufferCapacity = 256;

using ArchiveListHandle = void*;

struct ArchiveLibraryFunctions {
    int32_t(WINAPI* Set7zipDllDirectory)(const wchar_t* folder) = nullptr;
    // (Archive, 0, PasswordCallback, 0, 0, 0, Password, out first entry, out count)
    ArchiveListHandle(WINAPI* OpenListArchive)(const wchar_t* archive, uint32_t, ArchivePasswordProc passwordCallback,
                                               uint32_t, uint32_t, uint32_t, const wchar_t* password,
                                               ArchiveListEntry** first, int32_t* count) = nullptr;
    int32_t(WINAPI* CloseListArchive)(ArchiveListHandle handle) = nullptr;
    // (Archive, 1, TargetFolder, files, Mode, Password, PasswordCallback,
    //  Progress, QueryCallback, OverwriteCallback)
    int32_t(WINAPI* ExtractArchive)(const wchar_t* archive, uint32_t, const wchar_t* targetFolder,
                                    TSZW_TARGETFILES* files, uint32_t mode, const wchar_t* password,
                                    ArchivePasswordProc passwordCallback, ArchiveProgressProc progress,
                                    ArchiveQueryProc query, ArchiveOverwriteProc overwrite) = nullptr;
    // (Archive, FormatCode, first list, second list, ModeCode, Switches,
    //  Password, Progress, QueryCallback, 0)
    int32_t(WINAPI* CreateArchive)(const wchar_t* archive, int32_t formatCode, TSZW_TARGETFILES* first,
                                   TSZW_TARGETFILES* second, int32_t modeCode, const wchar_t* switches,
                                   const wchar_t* password, ArchiveProgressProc progress, ArchiveQueryProc query,
                                   uint32_t) = nullptr;
    // (Archive, 1, files, 0, 0, 0, Password, 0, Progress, QueryCallback)
    int32_t(WINAPI* DeleteFromArchive)(const wchar_t* archive, uint32_t, TSZW_TARGETFILES* files, uint32_t,
                                       uint32_t, uint32_t, const wchar_t* password, uint32_t,
                                       ArchiveProgressProc progress, ArchiveQueryProc query) = nullptr;
    // (Archive, 0, 0, 0, 0, Password, PasswordCallback, Progress)
    int32_t(WINAPI* TestArchive)(const wchar_t* archive, uint32_t, uint32_t, uint32_t, uint32_t,
                                 const wchar_t* password, ArchivePasswordProc passwordCallback,
                                 ArchiveProgressProc progress) = nullptr;
    // The error number of the last failed call.
    int32_t(WINAPI* GetLastArchiveError)() = nullptr;
};

// The table in force for this process (empty until the program binds it).
ArchiveLibraryFunctions& ArchiveLibraryApi();

// The library's static imports. Only the engine program refers to this:
// a program that does must find "qiv.lib" beside itself to start.
ArchiveLibraryFunctions ImportedArchiveLibrary();

}  // namespace qiv
