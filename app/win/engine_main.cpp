// The engine's entry point.
#include <windows.h>

#include <thread>
#include <vector>

#include "core/win/command_line_win.h"
#include "core/worker_thread.h"
#include "app/win/main_block_win.h"
#include "app/win/unit_startup_win.h"
#include "media/win/archive.h"
#include "media/win/archive_library.h"

namespace {

int RunProcess() {
    // The archive library is imported statically.
    qiv::ArchiveLibraryApi() = qiv::ImportedArchiveLibrary();

    // Started as "OutOfProcessExtract" <request file>: extract for the
    // requesting engine process and end. The library's work folder, with
    // 7-Zip's DLL, is prepared at once: extracting is all this process is
    // for.
    if (qiv::IsOutOfProcessExtract()) {
        qiv::InitArchiveWorkFolder();
        const std::vector<qiv::Text> params = qiv::ProcessParameters();
        return qiv::RunExtractionRequest(params.size() > 2 ? params[2] : qiv::Text());
    }
    // A setup prepares the work folder with its first archive call; a run
    // that ends before the resource archive never writes 7-Zip's DLL.
    qiv::PrepareArchiveWorkFolderOnFirstUse();
    // Worker threads marshal their calls to this thread. Its application
    // window, which a message wait needs, is made by the first such wait
    // (Application()): a silent run waits without one.
    qiv::SetMainThread(std::this_thread::get_id());
    return qiv::RunSetupMainBlock();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before anything else loads a library or can raise a box.
    qiv::StartUpUnits();
    const int exitCode = RunProcess();
    qiv::FinalizeUnits();
    return exitCode;
}
