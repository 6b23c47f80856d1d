// A recording fake of the Game Explorer module's system table, put in for
// the object's life (the table and the written library's path come back as
// they were): each write, install and uninstall is one line of Calls(), in
// the order made, with the thread that made it; the answers are the
// object's fields.
// Portable: includes no OS header.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "system/games_explorer.h"
#include "tests/support/scoped_value.h"

namespace qiv::test {

class GamesExplorerRecorder {
public:
    explicit GamesExplorerRecorder(std::vector<std::string>& calls) : calls_(calls) {
        ResetGameuxHelper();
        GamesExplorerSystemFunctions& table = GamesExplorerSystem();
        table.WriteHelperLibrary = [this](const Text& path) {
            calls_.push_back("write " + ToUtf8(path));
            return writes;
        };
        table.CallInstall = [this](const Text& library, const Text& definition, const Text& folder, int32_t scope) {
            Note("install " + ToUtf8(library) + " " + ToUtf8(definition) + " " + ToUtf8(folder) + " " +
                 std::to_string(scope));
            return answer;
        };
        table.CallUninstall = [this](const Text& library, const Text& definition) {
            Note("uninstall " + ToUtf8(library) + " " + ToUtf8(definition));
            return answer;
        };
    }
    ~GamesExplorerRecorder() { ResetGameuxHelper(); }
    GamesExplorerRecorder(const GamesExplorerRecorder&) = delete;
    GamesExplorerRecorder& operator=(const GamesExplorerRecorder&) = delete;

    // The threads of the install and uninstall calls, in their order.
    const std::vector<std::thread::id>& Threads() const { return threads_; }

    bool writes = true;
    int32_t answer = 0;

private:
    void Note(std::string call) {
        calls_.push_back(std::move(call));
        threads_.push_back(std::this_thread::get_id());
    }

    ScopedValue<GamesExplorerSystemFunctions> table_{GamesExplorerSystem()};
    std::vector<std::string>& calls_;
    std::vector<std::thread::id> threads_;
};

}  // namespace qiv::test
