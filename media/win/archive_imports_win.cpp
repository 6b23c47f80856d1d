// The static imports of "qiv.lib" (declared by archive/qiv_lib.h; import
// library made from its .def with undecorated stdcall names). Kept in a
// file of its own so that only the program that binds them, the engine,
// depends on the library at load time.
#include "media/win/archive_library.h"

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
