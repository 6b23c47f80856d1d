// The engine's entry point.
#include <windows.h>

#include "core/win/engine_image.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Without appended setup data there is nothing to run.
    if (!qiv::HasAppendedData()) return qiv::kExitNoSetupData;
    return 0;
}
