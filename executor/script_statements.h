// "Run Script": script text run through the Windows script control on the
// executor's own thread, which it blocks meanwhile.
//
// Parameter 1 the language (0 JavaScript, any other number VBScript), 2
// the control's time-out in milliseconds (0: none), 3 UseSafeSubset, 4
// allow a user interface, 5 (read when 4 is false) allow it unless the run
// is silent, 6 the result variable, 7 the script text (expanded, no path
// treatment). The result is "COMPLETE", or "EXCEPTION" when the control
// cannot be made or set up or the script fails; nothing else is reported.
// A language or time-out that is not a number raises to the executor.
// The statement runs with the thread's file-system redirection off.
//
// The control is reached through a replaceable table: the Win32 back-end
// executor/win/script_statements_win.cpp ("MSScriptControl.ScriptControl",
// late bound); the host has no script control
// (executor/script_statements_host.cpp).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

// How the control is set up before the script runs.
struct ScriptControlSetup {
    Text Language;  // "JAVASCRIPT" or "VBSCRIPT"
    int32_t Timeout = -1;  // milliseconds; -1: none
    bool UseSafeSubset = false;
    bool AllowUI = false;
    // The control's site window (the wizard's); 0 in a silent run.
    intptr_t SiteWindow = 0;
};

// The setup of a statement's parameters 1 to 5 (numbers as texts, flags as
// TextToBoolean reads them), for a run that is `silent` or not, with the
// wizard window `wizard`. Raises when 1 or 2 is not a number.
ScriptControlSetup ScriptControlSetupOf(TextView language, TextView timeout, bool safeSubset, bool allowUI,
                                        bool allowUIUnlessSilent, bool silent, intptr_t wizard);

struct ScriptStatementFunctions {
    // Makes the control, sets it up, resets it and runs `script` with
    // ExecuteStatement; raises when any of it fails.
    std::function<void(const ScriptControlSetup& setup, const Text& script)> Execute;
    // File-system redirection off and back for the calling thread.
    std::function<void()> RedirectionOff;
    std::function<void()> RedirectionBack;
};
ScriptStatementFunctions& ScriptStatementSystem();
// The platform's table.
ScriptStatementFunctions PlatformScriptStatementCalls();

StatementOutcome RunScriptStatement(ExecutorRun& run);

// The result of the last "Run Script" of the run, emptied at each start.
Text& LastScriptResult();

}  // namespace qiv
