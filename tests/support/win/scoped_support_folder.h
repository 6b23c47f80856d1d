// A support folder made as the engine makes it, for the tests of the
// out-of-process extraction, whose child answers only requests from such a
// folder.
#pragma once

#include "core/run_state.h"
#include "core/text.h"
#include "core/win/long_paths_win.h"
#include "core/win/support_folder_win.h"
#include "tests/support/win/files.h"

namespace qiv::test {

// CreateSupportFolder under the user's temporary folder as GetTempFolder
// names it (the folder a child of this process looks in), made the run's
// support folder for the scope, and removed with what it holds after.
class ScopedSupportFolder {
public:
    ScopedSupportFolder() : saved_(Run().SupportDir), path_(CreateSupportFolder(GetTempFolder())) {
        Run().SupportDir = path_;
    }
    ~ScopedSupportFolder() {
        Run().SupportDir = saved_;
        DeleteTree(path_);
    }
    ScopedSupportFolder(const ScopedSupportFolder&) = delete;
    ScopedSupportFolder& operator=(const ScopedSupportFolder&) = delete;

    // With its trailing backslash.
    const Text& Path() const { return path_; }

private:
    Text saved_;
    Text path_;
};

}  // namespace qiv::test
