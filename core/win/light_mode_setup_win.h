// The light-mode setup builder of "Run Light Mode Setup": a copy of the
// running engine with a file appended as its setup data.
#pragma once

#include <windows.h>

#include <functional>

#include "core/text.h"

namespace qiv {

// The renames of the builder go through LightModeBuilderCalls(), so
// that a test can make one of the renames fail.
struct LightModeBuilderFunctions {
    std::function<BOOL(LPCWSTR existing, LPCWSTR target)> MoveFileW;
};

LightModeBuilderFunctions& LightModeBuilderCalls();
LightModeBuilderFunctions SystemLightModeBuilderCalls();

// Builds a self-contained setup program in place of `file`: the running
// program's first GetStubSize bytes (the engine without appended data)
// followed by all bytes of `file`, written to file + ".to" (created new),
// then `file` renamed to file + ".nox" and file + ".to" to `file`.
// True when both renames succeeded. False when a file could not be read or
// written (file + ".to" is removed when this call created it) or a rename
// failed; a failed rename is undone (the original goes back to its name)
// and file + ".to" is removed, so `file` is never left missing. An existing
// file + ".nox" therefore gives false with `file` unchanged.
bool BuildLightModeSetup(const Text& file);

}  // namespace qiv
