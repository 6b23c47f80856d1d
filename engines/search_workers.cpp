/*
 * Asks the system about updates and WMI through a replaceable table and turns the exceptions of
 * those calls into plain answers: false, a shorter list or an error text. The table is built once,
 * on first use, and the queries reach it through SearchQuerySystem, so a replaced entry serves
 * later calls.
 */
#include "engines/search_workers.h"

#include <exception>

#include "core/errors.h"
#include "system/system_info.h"

namespace qiv {

SearchQueryFunctions& SearchQuerySystem() {
    static SearchQueryFunctions table = PlatformSearchQueries();
    return table;
}

Text UpdateCriteria(TextView format) { return FormatMessageText(format, {u"'Software'"}); }

bool IsHotfixInstalled(const Text& titlePart) {
    bool found = false;
    try {
        const std::unique_ptr<UpdateCollection> updates =
            SearchQuerySystem().SearchUpdates(UpdateCriteria(kInstalledUpdatesCriteria), false);
        const int count = updates->Count();
        // Asks for no further title once one matches, so a later failure cannot undo a match; an
        // empty titlePart matches the first update.
        for (int i = 0; i < count && !found; ++i) found = updates->Title(i).find(titlePart) != Text::npos;
    } catch (...) {
        // No agent, or a failed search: nothing is installed as far as we
        // can tell.
    }
    return found;
}

TStringList ListMissingUpdates() {
    TStringList titles;
    try {
        // Passing no online value leaves the searcher's own setting in force, unlike the offline
        // hotfix search.
        const std::unique_ptr<UpdateCollection> updates =
            SearchQuerySystem().SearchUpdates(UpdateCriteria(kMissingUpdatesCriteria), std::nullopt);
        const int count = updates->Count();
        for (int i = 0; i < count; ++i) titles.Add(updates->Title(i));
    } catch (...) {
        // What was listed before the failure is the answer.
    }
    return titles;
}

bool WmiConnectionTest(const Text& host) {
    try {
        SearchQuerySystem().ConnectWmi(host.empty() ? Text(u".") : host, Text(), Text());
        return true;
    } catch (...) {
        return false;
    }
}

void WmiCreateProcess(const Text& commandLine, const Text& host, const Text& user, const Text& password,
                      Text& errorText) {
    errorText.clear();
    try {
        // The exception ends here, so callers must read errorText to learn of a failure.
        SearchQuerySystem().CreateWmiProcess(commandLine, host.empty() ? Text(u".") : host, user, password);
    } catch (...) {
        errorText = ExceptionText(std::current_exception());
    }
}

Text LocalComputerFullName() {
    SearchQueryFunctions& system = SearchQuerySystem();
    return GetLocalComputerName() + u"." + system.Environment(u"USERDNSDOMAIN");
}

// \\server\share gives server\share; a second pair further on stays.
Text WithoutFirstBackslashPair(const Text& host) {
    const size_t pair = host.find(u"\\\\");
    if (pair == Text::npos) return host;
    return host.substr(0, pair) + host.substr(pair + 2);
}

}  // namespace qiv
