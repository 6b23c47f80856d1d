// Win32 back-end of "Run Script": the Windows script control
// ("MSScriptControl.ScriptControl", msscript.ocx) made and driven late
// bound through IDispatch on the calling thread, in a COM apartment held
// for the call.
#include <windows.h>

#include "core/scope_exit.h"
#include "core/win/platform_mode.h"
#include "engines/win/automation.h"
#include "executor/script_statements.h"

namespace qiv {

namespace {

void ExecuteWithScriptControl(const ScriptControlSetup& setup, const Text& script) {
    // Balanced when this call entered the apartment (or found it entered
    // with the same model).
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto endApartment = MakeScopeExit([apartment] {
        if (SUCCEEDED(apartment)) ::CoUninitialize();
    });
    Dispatch control = Dispatch::Create(u"MSScriptControl.ScriptControl");
    control.Set(u"Language", Variant(setup.Language));
    control.Set(u"Timeout", Variant::Int(setup.Timeout));
    control.Set(u"UseSafeSubset", Variant::Bool(setup.UseSafeSubset));
    control.Set(u"AllowUI", Variant::Bool(setup.AllowUI));
    if (setup.SiteWindow != 0) control.Set(u"SitehWnd", Variant::Int(static_cast<LONG>(setup.SiteWindow)));
    control.Call(u"Reset", {}, DISPATCH_METHOD);
    std::vector<Variant> args;
    args.emplace_back(script);
    control.Call(u"ExecuteStatement", std::move(args), DISPATCH_METHOD);
}

}  // namespace

ScriptStatementFunctions PlatformScriptStatementCalls() {
    ScriptStatementFunctions table;
    table.Execute = ExecuteWithScriptControl;
    table.RedirectionOff = [] { DisableFsRedirection(false); };
    table.RedirectionBack = [] { RevertFsRedirection(false); };
    return table;
}

}  // namespace qiv
