// Host back-end of "Run Script": there is no script control on the host,
// so every script fails (tests replace the entries); no redirection to
// switch.
#include "core/errors.h"
#include "executor/script_statements.h"

namespace qiv {

ScriptStatementFunctions PlatformScriptStatementCalls() {
    ScriptStatementFunctions table;
    table.Execute = [](const ScriptControlSetup&, const Text&) {
        throw Exception(u"no script control on this host");
    };
    table.RedirectionOff = [] {};
    table.RedirectionBack = [] {};
    return table;
}

}  // namespace qiv
