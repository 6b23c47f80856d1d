#include "tests/support/win/archive_library.h"

#include <gtest/gtest.h>

#include "core/win/wide.h"
#include "tests/support/win/process.h"

namespace qiv::test {

namespace {

template <class Fn>
void Bind(HMODULE m, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(m, name)));
}

}  // namespace

UniqueModule LoadBuildArchiveLibrary(ArchiveLibraryFunctions& t) {
    UniqueModule library(::LoadLibraryExW(W(BuildPath("qiv.lib")), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    EXPECT_TRUE(library) << "no qiv.lib in the build folder";
    if (!library) return library;
    HMODULE m = library.Get();
    Bind(m, t.Set7zipDllDirectory, "Set7zipDllDirectory");
    Bind(m, t.OpenListArchive, "OpenListArchive");
    Bind(m, t.CloseListArchive, "CloseListArchive");
    Bind(m, t.ExtractArchive, "ExtractArchive");
    Bind(m, t.CreateArchive, "CreateArchive");
    Bind(m, t.DeleteFromArchive, "DeleteFromArchive");
    Bind(m, t.TestArchive, "TestArchive");
    Bind(m, t.GetLastArchiveError, "GetLastArchiveError");
    return library;
}

}  // namespace qiv::test
