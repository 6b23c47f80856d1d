// The queries that the search and query statements ask the system: the
// installed and the missing software updates (Windows Update Agent), and
// whether a computer accepts a WMI connection and starting a program on
// it through WMI.
//
// The automation objects are reached through a replaceable table (Win32
// back-end: engines/win/search_workers_win.cpp, late bound through
// IDispatch; host back-end: engines/search_workers_host.cpp, where none of
// them exists), so that the matching, the order and the swallowed errors
// are the same code on every platform. The queries never log anything:
// the user names and passwords they carry stay out of every log.
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// The updates of one search result, in the order the agent returns them.
// Both calls raise when the agent fails.
class UpdateCollection {
public:
    virtual ~UpdateCollection() = default;
    virtual int Count() = 0;
    virtual Text Title(int index) = 0;
};

// The security flag of ConnectServer that bounds the wait for the
// connection (wbemConnectFlagUseMaxWait).
inline constexpr int kWmiConnectUseMaxWait = 128;
inline constexpr TextView kWmiNamespace = u"root\\CIMV2";

struct SearchQueryFunctions {
    // COM for the calling thread in a single-threaded apartment; answers
    // whether LeaveApartment has to balance it.
    std::function<bool()> EnterApartment;
    std::function<void()> LeaveApartment;
    // A searcher of a new "Microsoft.Update.Session" (CreateUpdateSearcher),
    // its `online` property set when `online` holds a value, and its Search
    // with `criteria`: the result's updates. Raises when any step fails.
    std::function<std::unique_ptr<UpdateCollection>(const Text& criteria, std::optional<bool> online)>
        SearchUpdates;
    // A new WMI scripting locator's ConnectServer to `server` (never
    // empty), the namespace root\CIMV2, the user and password given,
    // empty locale and authority, the flags kWmiConnectUseMaxWait and no
    // context; the connection is released at once. Raises on failure.
    std::function<void(const Text& server, const Text& user, const Text& password)> ConnectWmi;
    // Win32_Process.Create with `commandLine` on `server`, connected as
    // ConnectWmi connects, impersonating. Raises with the failing step's
    // message; the method's own return value is not looked at.
    std::function<void(const Text& commandLine, const Text& server, const Text& user, const Text& password)>
        CreateWmiProcess;
    // The value of an environment variable of the process (empty when it
    // is not set).
    std::function<Text(const Text& name)> Environment;
    // A pause of the calling thread.
    std::function<void(int milliseconds)> Pause;
    // File-system redirection off and back for the calling thread (forced:
    // whatever the engine's remembered state, as a worker thread needs).
    std::function<void(bool force)> RedirectionOff;
    std::function<void(bool force)> RedirectionBack;
};
SearchQueryFunctions& SearchQuerySystem();
// The platform's table.
SearchQueryFunctions PlatformSearchQueries();

// The search criteria of the update queries: `format` with %s the word
// Software in single quotes.
inline constexpr TextView kInstalledUpdatesCriteria = u"IsInstalled = 1 and Type=%s";
inline constexpr TextView kMissingUpdatesCriteria = u"IsInstalled = 0 and Type=%s";
Text UpdateCriteria(TextView format);

// Whether an installed software update's title contains `titlePart`
// (letter case counts), searched offline. The first match ends the search;
// any failure of the agent answers false, unless a match came before it.
bool IsHotfixInstalled(const Text& titlePart);

// The titles of the software updates that are not installed, in the
// agent's order. A failure ends the list silently: the titles gathered
// before it stay.
TStringList ListMissingUpdates();

// Whether `host` ("." for an empty one) accepts a WMI connection without
// credentials; every failure answers false.
bool WmiConnectionTest(const Text& host);

// Starts `commandLine` on `host` ("." for an empty one) through WMI;
// `errorText` is empty when no step failed, else the failure's message.
void WmiCreateProcess(const Text& commandLine, const Text& host, const Text& user, const Text& password,
                      Text& errorText);

// The computer's full DNS name: its name, ".", and USERDNSDOMAIN.
Text LocalComputerFullName();

// `host` without its first pair of backslashes (wherever it stands).
Text WithoutFirstBackslashPair(const Text& host);

}  // namespace qiv
