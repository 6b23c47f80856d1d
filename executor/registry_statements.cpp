/*
 * Deletes a registry key tree or a single value for one statement. RunDeleteRegistry puts the
 * run's registry view around the work and absorbs exceptions, while DeleteRegistry reads the
 * parameters, checks the connection, takes over permissions and deletes. The permission guards end
 * inside the view guard, so permissions are put back while the same view still applies.
 */
#include "executor/registry_statements.h"

#include "core/number_text.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/native_permissions.h"
#include "executor/statement_conventions.h"
#include "system/registry.h"

namespace qiv {

namespace {

// The root key of a statement's root number.
uint32_t RootOfNumber(int32_t number) {
    switch (number) {
        case 0: return kHkeyClassesRoot;
        case 2: return kHkeyLocalMachine;
        case 3: return kHkeyUsers;
        case 4: return kHkeyCurrentConfig;
        default: return kHkeyCurrentUser;
    }
}

void DeleteRegistry(ExecutorRun& run) {
    const StatementParams params(run);
    Text rootNumber;
    Text computer;
    SplitAtSeparator(params.Raw(1), rootNumber, computer, u"|");
    // Text that is no number throws here, before anything is connected or changed, and the caller
    // absorbs it.
    const uint32_t root = RootOfNumber(StrToInt(rootNumber));
    // "2|HOST" keeps the computer name; "1|HOST" drops it and works on the local registry.
    if (root != kHkeyLocalMachine && root != kHkeyUsers) computer.clear();
    computer = WithMachinePrefix(ExpandVariables(computer));
    uint32_t error = 0;
    if (!RegCanConnect(root, computer, error)) return;

    const Text key = params.Path(2);
    if (TextToBoolean(params.Raw(4))) {
        // Permissions taken over for a key that goes are not put back; a
        // key that stays gets them back.
        const SavedPermissionsPtr saved = OverrideRegistryPermissions(root, key, computer);
        const auto restore = MakeScopeExit([&] {
            if (saved && RegKeyExists(root, key, computer)) RestorePermissions(saved);
        });
        RegRemoveKeyTree(root, key, computer, error);
        return;
    }
    const SavedPermissionsPtr saved = OverrideRegistryPermissions(root, key, computer);
    // Removing a value leaves its key in place, so the restore needs no check that the key still
    // exists, unlike above.
    const auto restore = MakeScopeExit([&saved] { RestorePermissions(saved); });
    if (RegKeyExists(root, key, computer)) RegRemoveValue(root, key, params.Path(3), computer, error);
}

}  // namespace

StatementOutcome RunDeleteRegistry(ExecutorRun& run) {
    RegistryStatementSystemFunctions& system = RegistryStatementSystem();
    system.ApplyRegistryView();
    // Runs after the catch below, so the view is reset on failure too.
    const auto reset = MakeScopeExit([&] { system.ResetRegistryView(); });
    try {
        DeleteRegistry(run);
    } catch (...) {
        // The statement reports nothing: whatever failed is left undone.
    }
    return StatementOutcome::Next;
}

}  // namespace qiv
