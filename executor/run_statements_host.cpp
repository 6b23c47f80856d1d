// Host back-end of the run statements: the host's current folder (engine
// paths with backslashes), no redirection.
#include <system_error>

#include "core/host_path.h"
#include "executor/run_statements.h"

namespace qiv {

RunStatementFunctions PlatformRunStatements() {
    RunStatementFunctions table;
    table.currentFolder = [] {
        std::error_code error;
        Text folder = std::filesystem::current_path(error).u16string();
        for (char16_t& c : folder)
            if (c == u'/') c = u'\\';
        return folder;
    };
    table.setCurrentFolder = [](const Text& folder) {
        std::error_code error;
        std::filesystem::current_path(HostPath(folder), error);
        return !error;
    };
    table.redirectionOff = [](bool) {};
    table.redirectionBack = [](bool) {};
    return table;
}

}  // namespace qiv
