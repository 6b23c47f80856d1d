// The dialog runtime's entry points that the start-up uses: preparing the
// runtime once per process and registering the wizard dialogs of the script.
//
// Dialog forms are not loadable yet: the form runtime that reads a ".dfm"
// with its rules file does not exist in this build. DlgRegister therefore
// answers -1 for every dialog and logs why, as it does for any form that
// cannot be loaded; nothing pretends that a dialog was registered.
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

struct DialogRuntimeState {
    bool Initialized = false;
    Text DialogFolder;              // with a trailing backslash
    THashedStringList DialogNames;  // upper-cased names of registered dialogs
    Text CurrentDialog;             // empty: no dialog is current
};

DialogRuntimeState& DialogRuntime();

// Prepares the runtime before the first dialog is registered: the dialog
// folder becomes `dialogFolder` with a trailing backslash, the registry is
// empty, no dialog is current and QUAV_IsCancelled is "FALSE" (tag
// "ShowDesign"). A second call changes nothing.
void DlgInitialize(const Text& dialogFolder);

// Registers the dialog form of `dialogFile` under the upper-cased `name`;
// a name registered before loses its old form first. Answers the form's
// window handle, or -1 (after a log line naming the dialog and the file)
// when the form cannot be loaded.
intptr_t DlgRegister(const Text& name, const Text& dialogFile);

}  // namespace qiv
