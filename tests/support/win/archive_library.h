// The real archive library "qiv.lib" of the build folder for tests, loaded
// by its full path (a test program never imports it: a copy of the program
// run elsewhere must not hold a "qiv.lib" of its own folder).
#pragma once

#include "core/win/handle.h"
#include "media/win/archive_library.h"

namespace qiv::test {

// Loads the library and binds its eight entry points into `table`; the
// module stays loaded while the answer lives. An empty answer (with a test
// failure) when there is no library.
UniqueModule LoadBuildArchiveLibrary(ArchiveLibraryFunctions& table);

}  // namespace qiv::test
