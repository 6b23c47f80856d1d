// The engine's entry point.
#include <windows.h>

#include <vector>

#include "core/win/command_line_win.h"
#include "core/win/main_block_win.h"
#include "media/win/archive.h"
#include "media/win/archive_library.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Unit start-up, in both roles of the process: the archive library is
    // imported statically, and its work folder is prepared before any call.
    qiv::ArchiveLibraryApi() = qiv::ImportedArchiveLibrary();
    qiv::InitArchiveWorkFolder();

    // Started as "OutOfProcessExtract" <request file>: extract for the
    // requesting engine process and end, with none of the normal start-up.
    if (qiv::IsOutOfProcessExtract()) {
        const std::vector<qiv::Text> params = qiv::ProcessParameters();
        return qiv::RunExtractionRequest(params.size() > 2 ? params[2] : qiv::Text());
    }
    return qiv::RunSetupMainBlock();
}
