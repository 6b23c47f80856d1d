// Win32 back-end of the search queries: the update agent's session and the
// WMI scripting locator, both late bound by name through IDispatch.
#include <windows.h>
#include <oleauto.h>

#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/platform_mode.h"
#include "core/win/wide.h"
#include "engines/search_workers.h"
#include "engines/win/automation.h"

namespace qiv {

namespace {

// Supplies the search queries with a table of stateless functions, each query building its
// automation objects afresh. An update search goes from session to searcher to result and hands
// back the result's collection, whose count and titles are fetched from the agent on demand. The
// WMI queries share one connection helper; process creation then fills an instance of the method's
// input parameters and executes it. A thread enters the apartment before it runs a query and
// leaves it only after the returned collection is destroyed, since that still holds a COM object.
std::vector<Variant> Args(std::initializer_list<Text> texts) {
    std::vector<Variant> args;
    for (const Text& text : texts) args.emplace_back(text);
    return args;
}

class AgentUpdates : public UpdateCollection {
public:
    explicit AgentUpdates(Dispatch updates) : updates_(std::move(updates)) {}
    int Count() override { return updates_.Call(u"Count").AsInt(); }
    Text Title(int index) override {
        std::vector<Variant> args;
        // The agent's collection counts from zero, so the index goes through unchanged and must
        // lie in 0 to Count() - 1.
        args.push_back(Variant::Int(index));
        return updates_.Object(u"Item", std::move(args)).Call(u"Title").AsText();
    }

private:
    Dispatch updates_;
};

// ConnectServer of a new locator, as both WMI queries make it.
Dispatch ConnectWmiServer(const Text& server, const Text& user, const Text& password) {
    Dispatch locator = Dispatch::Create(u"WbemScripting.SWbemLocator");
    // ConnectServer reads its arguments by position: the two empty texts are locale and authority,
    // and the flags and the absent context object must follow them.
    std::vector<Variant> args = Args({server, Text(kWmiNamespace), user, password, Text(), Text()});
    args.push_back(Variant::Int(kWmiConnectUseMaxWait));
    args.push_back(Variant::NoObject());
    return locator.Object(u"ConnectServer", std::move(args));
}

// wbemCimtypeString and wbemCimtypeObject.
constexpr LONG kCimString = 8;
constexpr LONG kCimObject = 13;

void AddProperty(Dispatch& properties, const Text& name, LONG type, Variant value) {
    std::vector<Variant> args = Args({name});
    args.push_back(Variant::Int(type));
    properties.Object(u"Add", std::move(args)).Set(u"Value", std::move(value));
}

}  // namespace

SearchQueryFunctions PlatformSearchQueries() {
    SearchQueryFunctions table;
    // S_FALSE, for a thread already initialised, also counts as success and needs its own
    // LeaveApartment; after false there is nothing to balance.
    table.EnterApartment = [] { return SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); };
    table.LeaveApartment = [] { ::CoUninitialize(); };
    table.SearchUpdates = [](const Text& criteria, std::optional<bool> online) -> std::unique_ptr<UpdateCollection> {
        Dispatch searcher = Dispatch::Create(u"Microsoft.Update.Session").Object(u"CreateUpdateSearcher");
        // Without a value the searcher keeps its own default for Online.
        if (online) searcher.Set(u"Online", Variant::Bool(*online));
        Dispatch result = searcher.Object(u"Search", Args({criteria}));
        return std::make_unique<AgentUpdates>(result.Object(u"Updates"));
    };
    table.ConnectWmi = [](const Text& server, const Text& user, const Text& password) {
        ConnectWmiServer(server, user, password);
    };
    table.CreateWmiProcess = [](const Text& commandLine, const Text& server, const Text& user,
                                const Text& password) {
        Dispatch services = ConnectWmiServer(server, user, password);
        // Set before Get, because objects obtained from the services object inherit its security
        // settings.
        services.Object(u"Security_").Set(u"ImpersonationLevel", Variant::Int(3));
        Dispatch process = services.Object(u"Get", Args({u"Win32_Process"}));
        Dispatch method = process.Object(u"Methods_").Object(u"Item", Args({u"Create"}));
        // InParameters is only a class definition; the values go into an instance spawned from it.
        Dispatch inParameters = method.Object(u"InParameters").Object(u"SpawnInstance_");
        Dispatch properties = inParameters.Object(u"Properties_");
        AddProperty(properties, u"CommandLine", kCimString, Variant(commandLine));
        AddProperty(properties, u"CurrentDirectory", kCimString, Variant::Null());
        AddProperty(properties, u"ProcessStartupInformation", kCimObject, Variant::Null());
        std::vector<Variant> args = Args({u"Create"});
        args.push_back(inParameters.AsVariant());
        Dispatch out = process.Object(u"ExecMethod_", std::move(args));
        out.Call(u"ReturnValue");
        out.Call(u"ProcessId");
    };
    table.Environment = [](const Text& name) {
        // With no buffer the call returns the size including the terminator, so "abc" gives 4,
        // while the second call returns 3 without it.
        const DWORD size = ::GetEnvironmentVariableW(W(name), nullptr, 0);
        if (size == 0) return Text();
        std::wstring value(size, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(W(name), value.data(), size);
        // If the value grew between the calls, the second returns the larger size needed, say 7
        // against 4, and the result is empty text.
        return FromW(value.data(), length < size ? length : 0);
    };
    // The argument must not be negative: -1 would turn into INFINITE and never return.
    table.Pause = [](int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); };
    table.RedirectionOff = [](bool force) { DisableFsRedirection(force); };
    table.RedirectionBack = [](bool force) { RevertFsRedirection(force); };
    return table;
}

}  // namespace qiv
