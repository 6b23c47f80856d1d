// The registry statements that act at once in the executor: "Delete
// Registry" removes a key with everything under it, or one value, through
// the registry layer (system/registry.h), in the run's registry view, on
// the local registry or a remote computer's.
//
// The view switch goes through one replaceable table: the Win32 back-end
// is executor/win/registry_statements_win.cpp (the thread's WOW64 view),
// the host back-end executor/registry_statements_host.cpp (the in-memory
// registry's view).
// Portable: includes no OS header.
#pragma once

#include <functional>

#include "executor/executor_run.h"

namespace qiv {

struct RegistryStatementSystemFunctions {
    // The calling thread's registry view set to the run's 32- or 64-bit
    // mode, and put back to the default.
    std::function<void()> ApplyRegistryView;
    std::function<void()> ResetRegistryView;
};

// The table in force (the platform's own unless a test replaced entries).
RegistryStatementSystemFunctions& RegistryStatementSystem();

// "Delete Registry": parameter 1 the root number (0 HKEY_CLASSES_ROOT,
// 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS,
// 4 HKEY_CURRENT_CONFIG; any other number HKEY_CURRENT_USER), optionally
// followed by "|" and a computer name, which counts only for
// HKEY_LOCAL_MACHINE and HKEY_USERS; parameter 2 the key path, 3 the value
// name, 4 true to remove the whole key instead of the value. It never
// fails: a root that is no number, a computer that cannot be connected and
// a key that does not open leave everything as it was. No result.
StatementOutcome RunDeleteRegistry(ExecutorRun& run);

}  // namespace qiv
