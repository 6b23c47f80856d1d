// The static imports of "qiv.lib" (import library made from its .def with
// undecorated stdcall names). Kept in a file of its own so that only the
// program that binds them, the engine, depends on the library at load time.
#include "media/win/archive_library.h"

extern "C" {
__declspec(dllimport) int32_t WINAPI Set7zipDllDirectory(const wchar_t* folder);
__declspec(dllimport) qiv::ArchiveListHandle WINAPI OpenListArchive(
    const wchar_t* archive, uint32_t, qiv::ArchivePasswordProc passwordCallback, uint32_t, uint32_t, uint32_t,
    const wchar_t* password, qiv::ArchiveListEntry** first, int32_t* count);
__declspec(dllimport) int32_t WINAPI CloseListArchive(qiv::ArchiveListHandle handle);
__declspec(dllimport) int32_t WINAPI ExtractArchive(const wchar_t* archive, uint32_t, const wchar_t* targetFolder,
                                                    qiv::TSZW_TARGETFILES* files, uint32_t mode,
                                                    const wchar_t* password,
                                                    qiv::ArchivePasswordProc passwordCallback,
                                                    qiv::ArchiveProgressProc progress, qiv::ArchiveQueryProc query,
                                                    qiv::ArchiveOverwriteProc overwrite);
__declspec(dllimport) int32_t WINAPI CreateArchive(const wchar_t* archive, int32_t formatCode,
                                                   qiv::TSZW_TARGETFILES* first, qiv::TSZW_TARGETFILES* second,
                                                   int32_t modeCode, const wchar_t* switches,
                                                   const wchar_t* password, qiv::ArchiveProgressProc progress,
                                                   qiv::ArchiveQueryProc query, uint32_t);
__declspec(dllimport) int32_t WINAPI DeleteFromArchive(const wchar_t* archive, uint32_t,
                                                       qiv::TSZW_TARGETFILES* files, uint32_t, uint32_t, uint32_t,
                                                       const wchar_t* password, uint32_t,
                                                       qiv::ArchiveProgressProc progress,
                                                       qiv::ArchiveQueryProc query);
__declspec(dllimport) int32_t WINAPI TestArchive(const wchar_t* archive, uint32_t, uint32_t, uint32_t, uint32_t,
                                                 const wchar_t* password, qiv::ArchivePasswordProc passwordCallback,
                                                 qiv::ArchiveProgressProc progress);
__declspec(dllimport) int32_t WINAPI GetLastArchiveError();
}

namespace qiv {

ArchiveLibraryFunctions ImportedArchiveLibrary() {
    ArchiveLibraryFunctions t;
    t.Set7zipDllDirectory = &::Set7zipDllDirectory;
    t.OpenListArchive = &::OpenListArchive;
    t.CloseListArchive = &::CloseListArchive;
    t.ExtractArchive = &::ExtractArchive;
    t.CreateArchive = &::CreateArchive;
    t.DeleteFromArchive = &::DeleteFromArchive;
    t.TestArchive = &::TestArchive;
    t.GetLastArchiveError = &::GetLastArchiveError;
    return t;
}

}  // namespace qiv
