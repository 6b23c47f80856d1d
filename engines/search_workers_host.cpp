// Host back-end of the search queries: the host has neither the update
// agent nor WMI, so every such call fails as it does on a system without
// them; the computer name, the environment and the pause are the host's.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/errors.h"
#include "engines/search_workers.h"

namespace qiv {

SearchQueryFunctions PlatformSearchQueries() {
    SearchQueryFunctions table;
    table.EnterApartment = [] { return false; };
    table.LeaveApartment = [] {};
    table.SearchUpdates = [](const Text&, std::optional<bool>) -> std::unique_ptr<UpdateCollection> {
        throw Exception(u"The update agent is not available");
    };
    table.ConnectWmi = [](const Text&, const Text&, const Text&) { throw Exception(u"WMI is not available"); };
    table.CreateWmiProcess = [](const Text&, const Text&, const Text&, const Text&) {
        throw Exception(u"WMI is not available");
    };
    table.Environment = [](const Text& name) {
        const char* value = std::getenv(ToUtf8(name).c_str());
        return value == nullptr ? Text() : FromUtf8(value);
    };
    table.Pause = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
    table.RedirectionOff = [](bool) {};
    table.RedirectionBack = [](bool) {};
    return table;
}

}  // namespace qiv
