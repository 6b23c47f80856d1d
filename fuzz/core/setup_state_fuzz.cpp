// Reads arbitrary bytes as a setup state file into an empty model. What was
// read is written, and the written file must read back to the same saved
// state: the component lists, the variables after the blocks, the kept
// variables with their values, the platform name, the engine's two pairs
// and the installation flag. Writing that again gives the same bytes, and
// so does the update of the written file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setup_state.h"
#include "core/text_file.h"
#include "core/variable_access.h"
#include "engines/components.h"

namespace {

using Lines = std::vector<qiv::Text>;

void Reset() {
    qiv::ClearVariables();
    qiv::ClearComponents();
    qiv::Script().ComponentSizes.Clear();
    qiv::ExecutorGlobals& g = qiv::Globals();
    g.PersistedVariables.Clear();
    g.ApplyInstallWasCalled = false;
    qiv::Run().PlatformName = u"Win32";
}

// Everything a state file saves, as it stands now.
struct SavedState {
    std::vector<Lines> lists;
    Lines values;
    bool applyInstallWasCalled = false;

    bool operator==(const SavedState&) const = default;
};

SavedState Saved() {
    const qiv::ExecutorGlobals& g = qiv::Globals();
    SavedState state;
    state.lists = {g.ComponentNames(),        g.ComponentStates(),       g.DeletedComponents.Lines(),
                   g.HiddenComponents.Lines(), g.LockedComponents.Lines(), qiv::Script().ComponentSizes.Lines(),
                   g.PersistedVariables.Lines()};
    for (const qiv::TextView name : {qiv::TextView(u"TARGETDIR"), qiv::TextView(u"ALLUSERS"),
                                     qiv::TextView(u"STARTMENU"), qiv::kStateOverrideCache, qiv::kStateNativeEngine})
        state.values.push_back(qiv::GetVariable(name));
    for (const qiv::Text& name : g.PersistedVariables.Lines()) state.values.push_back(qiv::GetVariable(name));
    state.values.push_back(qiv::Run().PlatformName);
    state.applyInstallWasCalled = g.ApplyInstallWasCalled;
    return state;
}

std::string Written() {
    qiv::TextWriter out(false);
    qiv::WriteSetupState(out, u"M");
    return out.Bytes();
}

void ReadFresh(const std::string& bytes) {
    Reset();
    qiv::TextReader in(bytes);
    qiv::ReadSetupState(in, false, false);
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        ReadFresh(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const qiv::EInOutError&) {
        return 0;
    }
    const SavedState read = Saved();
    const std::string once = Written();

    ReadFresh(once);
    if (!(Saved() == read)) Fail("the written state file did not read back to the state it was written from");
    if (Written() != once) Fail("the state read back wrote other bytes");

    qiv::TextReader old(once);
    qiv::TextWriter updated(false);
    qiv::WriteUpdatedSetupState(old, updated);
    if (updated.Bytes() != once) Fail("the update of a file with the same state changed it");
    return 0;
}
