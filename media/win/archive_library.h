// The engine's table of the archive library's eight entry points. The
// records, callback types and error numbers are the library's own
// (archive/qiv_lib.h). The engine imports the library statically by name;
// every call goes through the table of ArchiveLibraryApi(), which the
// program entry fills with the imports and which tests fill with doubles.
#pragma once

#include <windows.h>

#include <cstdint>

#include "archive/qiv_lib.h"

namespace qiv {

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
