#include "app/win/unit_startup_win.h"

#include "core/executor_globals.h"
#include "core/win/process_hardening_win.h"

namespace qiv {

void StartUpUnits() {
    // Before any library is loaded on demand.
    InitSafeDllPath();
    InitErrorBoxes();
    InitEngineFolders();
    InitExecutorGlobals();
}

void FinalizeUnits() {
    FinalizeExecutorGlobals();
    FinalizeEngineFolders();
    FinalizeSafeDllPath();
}

}  // namespace qiv
