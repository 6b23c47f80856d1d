#include "dialogs/dialog_runtime.h"

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/setter_tags.h"
#include "core/setup_log.h"
#include "core/variable_access.h"

namespace qiv {

DialogRuntimeState& DialogRuntime() {
    static DialogRuntimeState state;
    return state;
}

void DlgInitialize(const Text& dialogFolder) {
    DialogRuntimeState& runtime = DialogRuntime();
    if (runtime.Initialized) return;
    runtime.Initialized = true;
    runtime.DialogFolder = IncludeBackslash(dialogFolder);
    runtime.DialogNames.Clear();
    runtime.CurrentDialog.clear();
    SetVariable(u"QUAV_IsCancelled", u"FALSE", kTagShowDesign);
}

intptr_t DlgRegister(const Text& name, const Text& dialogFile) {
    DialogRuntimeState& runtime = DialogRuntime();
    const Text key = UpperCase(name);
    // A name registered before gives up its old form first.
    const int old = runtime.DialogNames.IndexOf(key);
    if (old >= 0) runtime.DialogNames.Delete(old);
    // No form runtime can load a dialog form in this build.
    AppendLogLine(u"Dialog " + key + u" not loaded: no form runtime for " + dialogFile);
    return -1;
}

}  // namespace qiv
