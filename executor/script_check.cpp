// The script check: see executor/script_check.h.
#include "executor/script_check.h"

#include <array>
#include <cstddef>

#include "core/case_map.h"
#include "core/expression.h"
#include "core/run_state.h"
#include "core/setter_tags.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"

namespace qiv {
namespace {

struct Predefined {
    TextView name;
    TextView value;
};

// The variables every script may use from its first statement, declared in
// this order. QUAV_COMPRESSCACHE, QUAV_DISABLEROLLBACK and
// QUAV_DISABLEVISTARESTARTMANAGER are spelled without the underscores of
// the control variables that the executor declares at its start.
constexpr Predefined kPredefinedVariables[] = {
    {u"CHARSET_OVERRIDE", u""},
    {u"QUAV_TIMEOUT", u"FALSE"},
    {u"GPOPATH", u"FALSE"},
    {u"SETUPPATH", u"FALSE"},
    {u"NATIVE_ENGINE", u"FALSE"},
    {u"NATIVE_OLDLOG", u""},
    {u"NATIVE_LOGGING", u""},
    {u"NATIVE_ROLLBACK", u"TRUE"},
    {u"NATIVE_HARDLINK", u"TRUE"},
    {u"NATIVE_ERROR", u"PROMPT"},
    {u"NATIVE_OVERWRITE", u"PROMPT"},
    {u"NATIVE_OVERWRITE_OLDER", u"FALSE"},
    {u"NATIVE_OVERRIDE_PERMISSIONS", u"FALSE"},
    {u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", u"FALSE"},
    {u"NATIVE_PROGRESS", u"0"},
    {u"DELAYUNTIL_APPLYCHANGES", u"FALSE"},
    {u"QUAV_COMPRESSCACHE", u""},
    {u"QUAV_DISABLEROLLBACK", u""},
    {u"QUAV_DISABLEVISTARESTARTMANAGER", u""},
    {u"IISHOST", u""},
    {u"OVERRIDECACHE", u""},
    {u"QUAVLOGO", u""},
    {u"TIME", u""},
    {u"DATE", u""},
    {u"DATESEPARATOR", u""},
    {u"TIMESEPARATOR", u""},
    {u"DATEFORMAT", u""},
    {u"TIMEFORMAT", u""},
    {u"NEWINSTANCE", u""},
    {u"SELECTED", u""},
    {u"WINDOWHANDLE", u""},
    {u"EXEDIR", u""},
    {u"EXEFILE", u""},
    {u"UNINSTALLLINK", u""},
    {u"ENGINECACHE", u""},
    {u"COPYWEBLOCK", u""},
    {u"ABORT", u""},
    {u"SILENT", u""},
    {u"LOGGED", u""},
    {u"CMDLINE", u""},
    {u"REBOOTNOW", u""},
    {u"SFXPATH", u""},
    {u"SFXFILE", u""},
    {u"LASTERROR", u""},
    {u"PROGRESSMODE", u""},
    {u"CUSTOM_TASKBAR_PROGRESS_ENABLED", u""},
    {u"CUSTOM_TASKBAR_PROGRESS_PERCENT", u""},
    {u"CUSTOM_TASKBAR_PROGRESS_MAX", u""},
    {u"PROGRESSTEXT", u""},
    {u"PROGRESS", u""},
    {u"LICENSE", u""},
    {u"USERNAME", u""},
    {u"USERCOMPANY", u""},
    {u"REBOOTCOMPUTER", u""},
    {u"RUNAPP", u""},
    {u"WIZARD", u""},
    {u"FX", u""},
    {u"FXGROUND", u""},
    {u"FXTIME", u""},
    {u"VERSION", u""},
    {u"TARGETDIR", u""},
    {u"STARTMENU", u""},
    {u"ADVERTISE", u""},
    {u"ALLUSERS", u""},
    {u"COMPLETE", u""},
    {u"MINIMUM", u""},
    {u"PERSONALIZED", u""},
    {u"GLASS", u""},
    {u"MODIFY", u""},
    {u"REPAIR", u""},
    {u"REMOVE", u""},
    {u"DATADIR", u""},
    {u"PRODUCTCODE", u""},
    {u"REVISIONCODE", u""},
    {u"ROOTDIR", u""},
    {u"MAINTENANCE", u""},
    {u"NEWLINE", u""},
    {u"NEEDSUPGRADE", u""},
    {u"RECOMMENDEDUPGRADE", u""},
    {u"TITLE", u""},
    {u"COMPANY", u""},
    {u"TEMPDIR", u""},
    {u"SUPPORTDIR", u""},
    {u"MSIFILE", u""},
    {u"LANGUAGE", u""},
    {u"ABORTONERROR", u""},
    {u"ABORTEDONERROR", u""},
    {u"SAVEDATA", u""},
    {u"QZ_VERSION", u""},
};
static_assert(std::size(kPredefinedVariables) == 89);

struct OutputRule {
    TextView command;
    int param;
};

// Statements that always write the variable named by one parameter.
constexpr OutputRule kRequiredOutputs[] = {
    {u"Get Folder Location", 1},
    {u"Get INI File Settings", 1},
    {u"Get XML File Settings", 1},
    {u"Check File Version", 1},
    {u"Get System Settings", 1},
    {u"Get OS or SP Level", 1},
    {u"Find All Registry", 1},
    {u"Find All Computers", 1},
    {u"Does File/Folder Exist", 1},
    {u"Localization Variable", 1},
    {u"Get Temporary File", 1},
    {u"Generate System ID", 1},
    {u"Generate GUID", 1},
    {u"Get IIS Property", 1},
    {u"Get IIS Site List", 1},
    {u"Find All Hotfixes", 1},
    {u"Check Disk Space", 1},
    {u"Get String Position", 1},
    {u"Match Regular Expression", 1},
    {u"Format String", 1},
    {u"IIS Anonymous User", 1},
    {u"Is MSI Setup Installed", 2},
    {u"Is Native Setup Installed", 2},
    {u"Is Hotfix Installed", 2},
    {u"Is File Locked", 2},
    {u"Prompt for Text", 2},
    {u"Get File Version", 2},
    {u"Get Environment", 2},
    {u"Get String Length", 2},
    {u"Get IIS Site Index", 2},
    {u"Check Process", 2},
    {u"Check Computer", 2},
    {u"Get Component State", 2},
    {u"Get Component Space", 2},
    {u"Verify Code Signature", 3},
    {u"Evaluate XPath Query", 3},
    {u"Browse for Folder", 3},
    {u"Check Service", 3},
    {u"Browse for File", 4},
    {u"Find All Files", 4},
};

// Statements that write the variable named by one parameter when it is
// not empty.
constexpr OutputRule kOptionalOutputs[] = {
    {u"Extract 7Zip Archive", 3},
    {u"Compress 7Zip Archive", 10},
    {u"Delete 7Zip Archive", 4},
    {u"Test 7Zip Archive", 3},
    {u"List 7Zip Archive", 3},
    {u"Run Light Mode Setup", 2},
    {u"Remote Run Program", 6},
    {u"Run Program", 5},
    {u"Run Script", 6},
    {u"Restart Applications", 5},
    {u"Run Program As", 8},
    {u"MessageBox", 5},
    {u"Terminate Process", 2},
    {u"Register Library", 3},
    {u"Apply Changes", 2},
    {u"Apply Patch", 1},
};

// Installation statements without a further rule: their line of
// InstallStatementFlags starts as "FALSE".
constexpr TextView kInstallationStatements[] = {
    u"Copy/Move Local Files",
    u"Create Folder",
    u"Create Shortcut",
    u"Advertised Shortcut",
    u"Edit INI File",
    u"Install Assembly",
    u"Set Environment",
    u"Install Service",
    u"Install ODBC Driver",
    u"Create ODBC DSN",
    u"Control Service",
    u"Configure Service",
    u"Configure Service Failure",
    u"Write Registry",
    u"Create File Type",
    u"Advertised File Type",
};

// Separates a kept variable's name from its keep flag in Set Variable.
constexpr TextView kKeepMarker = u"$QUAV$QUAV$";

constexpr TextView kVariableRequired = u"Variable required";
constexpr TextView kVariableNotDefined = u"Variable not defined: ";
constexpr TextView kPathRequired = u"File or folder path required";

// "Variable not defined: " and the offending parameter.
Text NotDefined(TextView parameter) {
    Text message(kVariableNotDefined);
    message += parameter;
    return message;
}

// The text before the first `separator`, all of it when there is none.
Text TextBefore(TextView text, TextView separator) {
    Text head;
    Text tail;
    SplitAtSeparator(text, head, tail, separator);
    return head;
}

// One run of the check over one script.
class Checker {
public:
    Checker(const TStringList& commands, const TStringList& guids, const TStringList& flags,
            const std::vector<const TStringList*>& parameterLists)
        : commands_(commands), guids_(guids), flags_(flags), lists_(parameterLists) {}

    int Run(Text& message) {
        Prepare();
        if (CheckNesting() && CheckTotals() && CheckLabels()) {
            KeepVariables();
            if (CheckStatements() && CheckWizardLoops()) {
                result_ = kScriptCheckPassed;
                message_ = Text(kScriptCheckSuccess);
            }
        }
        message = message_;
        return result_;
    }

private:
    int Count() const { return commands_.Count(); }
    const Text& Command(int i) const { return commands_.Get(i); }
    bool Disabled(int i) const { return flags_.Get(i) == u"C"; }
    Text Param(int i, int n) const { return GetStatementParam(lists_, guids_.Get(i), n); }

    bool Fail(int result, Text message) {
        result_ = result;
        message_ = std::move(message);
        return false;
    }

    static void Declare(TextView name) { SetVariable(UpperCase(name), u"", kTagCompilation); }

    // Step 1: empty the outputs and declare the predefined variables.
    void Prepare() {
        qiv::Run().LabelTable.Clear();
        qiv::Run().InstallStatementFlags.Clear();
        ClearVariables();
        for (const Predefined& v : kPredefinedVariables) SetVariable(v.name, v.value, kTagCompilation);
        result_ = kScriptCheckPassed;
        message_ = Text(kScriptCheckSuccess);
    }

    // The depths of the four kinds of block, as a snapshot pushed when a
    // block opens and compared when it closes. The closing kind's own depth
    // is not part of the comparison.
    struct Depths {
        int ifs = 0, whiles = 0, repeats = 0, forEachs = 0;
    };
    static bool OthersEqual(const Depths& a, const Depths& b, int Depths::*own) {
        Depths x = a;
        Depths y = b;
        x.*own = 0;
        y.*own = 0;
        return x.ifs == y.ifs && x.whiles == y.whiles && x.repeats == y.repeats && x.forEachs == y.forEachs;
    }

    // Step 2: the blocks open and close in the right order.
    bool CheckNesting() {
        Depths depth;
        std::vector<Depths> ifStack, whileStack, repeatStack, forEachStack;
        TStringList loopVariables;
        bool inWizardLoop = false;

        // Closes a block of the kind `own`: fails when none is open or when
        // another kind of block opened since.
        auto close = [&](int i, std::vector<Depths>& stack, int Depths::*own, TextView outsideScope,
                         TextView outsideOther) {
            --(depth.*own);
            if (stack.empty()) return Fail(i, Text(outsideScope));
            if (!OthersEqual(stack.back(), depth, own)) return Fail(i, Text(outsideOther));
            stack.pop_back();
            return true;
        };

        for (int i = 0; i < Count(); ++i) {
            if (Disabled(i)) continue;
            const Text& command = Command(i);
            if (command == u"If") {
                ++ifOpen_;
                ++depth.ifs;
                inWizardLoop = false;
                ifStack.push_back(depth);
            } else if (command == u"Wizard Loop") {
                ++ifOpen_;
                inWizardLoop = true;
            } else if (command == u"End") {
                ++ends_;
                if (inWizardLoop) {
                    inWizardLoop = false;
                } else if (!close(i, ifStack, &Depths::ifs, u"IF conditional closed outside of IF conditional scope",
                                  u"IF conditional closed outside of LOOP scope")) {
                    return false;
                }
            } else if (command == u"Break" || command == u"Continue") {
                if (whiles_ == wends_ && repeats_ == untils_ && forEachs_ == nexts_)
                    return Fail(i, command + u" not allowed outside of LOOP scope");
            } else if (command == u"While") {
                ++whiles_;
                ++depth.whiles;
                whileStack.push_back(depth);
            } else if (command == u"Wend") {
                ++wends_;
                if (!close(i, whileStack, &Depths::whiles, u"WHILE loop closed outside of WHILE loop scope",
                           u"WHILE loop closed outside of CONDITIONAL or REPEAT or FOR EACH loop scope"))
                    return false;
            } else if (command == u"Repeat") {
                ++repeats_;
                ++depth.repeats;
                repeatStack.push_back(depth);
            } else if (command == u"Until") {
                ++untils_;
                if (!close(i, repeatStack, &Depths::repeats, u"REPEAT loop closed outside of REPEAT loop scope",
                           u"REPEAT loop closed outside of CONDITIONAL or WHILE or FOR EACH loop scope"))
                    return false;
            } else if (command == u"For Each") {
                const Text variable = Param(i, 1);
                if (loopVariables.IndexOf(variable) >= 0)
                    return Fail(i, u"FOR EACH variable re-used inside nested FOR EACH loop");
                loopVariables.Add(variable);
                ++forEachs_;
                ++depth.forEachs;
                forEachStack.push_back(depth);
            } else if (command == u"Next") {
                ++nexts_;
                if (!close(i, forEachStack, &Depths::forEachs, u"FOR EACH loop closed outside of FOR EACH loop scope",
                           u"FOR EACH loop closed outside of CONDITIONAL or REPEAT or WHILE loop scope"))
                    return false;
                loopVariables.Delete(loopVariables.Count() - 1);
            }
        }
        return true;
    }

    // Step 3: as many closing statements as opening ones of each kind.
    bool CheckTotals() {
        struct Pair {
            int opened, closed;
            TextView insufficient, tooMany;
        };
        const Pair pairs[] = {
            {ifOpen_, ends_, u"Insufficient END statements", u"Too many END statements"},
            {whiles_, wends_, u"Insufficient WEND statements", u"Too many WEND statements"},
            {repeats_, untils_, u"Insufficient UNTIL statements", u"Too many UNTIL statements"},
            {forEachs_, nexts_, u"Insufficient NEXT statements", u"Too many NEXT statements"},
        };
        for (const Pair& p : pairs) {
            if (p.closed < p.opened) return Fail(kScriptCheckUnbalanced, Text(p.insufficient));
            if (p.closed > p.opened) return Fail(kScriptCheckUnbalanced, Text(p.tooMany));
        }
        return true;
    }

    // Step 4: every label name once; disabled Label statements count, so a
    // jump to them passes.
    bool CheckLabels() {
        TStringList& labels = qiv::Run().LabelTable;
        for (int i = 0; i < Count(); ++i) {
            if (Command(i) != u"Label") continue;
            const Text name = Param(i, 1);
            const Text upper = UpperCase(name);
            if (labels.IndexOf(upper) >= 0) return Fail(i, u"LABEL re-defined: " + name);
            labels.Add(upper);
        }
        return true;
    }

    // Step 5: a Set Variable whose variable is kept between runs (NAME,
    // the marker, "TRUE") makes the variable defined from the first
    // statement on, since the state file restores it.
    void KeepVariables() {
        for (int i = 0; i < Count(); ++i) {
            if (Command(i) != u"Set Variable") continue;
            const Text param = Param(i, 1);
            if (FindOrdinal(param, kKeepMarker) == TextView::npos) continue;
            Text name;
            Text keep;
            SplitAtSeparator(param, name, keep, kKeepMarker);
            if (keep == u"TRUE" && !IsVariableDefined(name)) Declare(name);
        }
    }

    bool RequiredOutput(int i, TextView name) {
        if (name.empty()) return Fail(i, Text(kVariableRequired));
        Declare(name);
        return true;
    }
    bool RequiredOutputIn(int i, int n) { return RequiredOutput(i, Param(i, n)); }
    void OptionalOutputIn(int i, int n) {
        const Text name = Param(i, n);
        if (!name.empty()) Declare(name);
    }
    bool DefinedVariableIn(int i, int n) {
        const Text name = Param(i, n);
        if (!IsVariableDefined(name)) return Fail(i, NotDefined(name));
        return true;
    }
    bool PathIn(int i, int n) {
        if (Param(i, n).empty()) return Fail(i, Text(kPathRequired));
        return true;
    }
    void InstallationFlag(int i) { qiv::Run().InstallStatementFlags.Put(i, u"FALSE"); }

    // Step 6: the rules of the single statements.
    bool CheckStatements() {
        TStringList loopVariables;
        for (int i = 0; i < Count(); ++i) {
            qiv::Run().InstallStatementFlags.Add(u"SKIP");
            if (Disabled(i)) continue;
            if (!CheckStatement(i, loopVariables)) return false;
        }
        return true;
    }

    bool CheckStatement(int i, TStringList& loopVariables) {
        const Text& command = Command(i);
        for (const OutputRule& r : kRequiredOutputs)
            if (command == r.command) return RequiredOutputIn(i, r.param);
        for (const OutputRule& r : kOptionalOutputs) {
            if (command == r.command) {
                OptionalOutputIn(i, r.param);
                return true;
            }
        }
        for (TextView c : kInstallationStatements) {
            if (command == c) {
                InstallationFlag(i);
                return true;
            }
        }

        if (command == u"Read Registry" || command == u"Check Registry")
            return RequiredOutput(i, TextBefore(Param(i, 1), u"|"));
        if (command == u"Set Variable") return RequiredOutput(i, TextBefore(Param(i, 1), kKeepMarker));
        if (command == u"Mathematics") {
            const Text op = Param(i, 3);
            if (op == u"13" || op == u"14") {
                OptionalOutputIn(i, 4);
                return true;
            }
            return RequiredOutputIn(i, 4);
        }
        if (command == u"System Restore") return !TextToBoolean(Param(i, 1)) || RequiredOutputIn(i, 3);
        if (command == u"Read from Text File") {
            if (!RequiredOutputIn(i, 2)) return false;
            OptionalOutputIn(i, 3);
            return true;
        }
        if (command == u"Parse String") {
            const Text first = Param(i, 3);
            const Text second = Param(i, 4);
            if (first.empty() && second.empty()) return Fail(i, Text(kVariableRequired));
            if (!first.empty()) Declare(first);
            if (!second.empty()) Declare(second);
            return true;
        }
        if (command == u"Evaluate Expression") {
            if (!RequiredOutputIn(i, 2)) return false;
            if (!IsValidExpression(Param(i, 1)))
                return Fail(i,
                            u"Syntax error in expression. Please review the help topic \"Evaluate Expression\" for "
                            u"the correct syntax.");
            return true;
        }
        if (command == u"Task Dialog") {
            for (int n : {15, 6, 8, 12}) OptionalOutputIn(i, n);
            return true;
        }
        if (command == u"Get File Size") {
            if (!PathIn(i, 2)) return false;
            OptionalOutputIn(i, 1);
            return true;
        }
        if (command == u"Read from Binary File") return PathIn(i, 1) && RequiredOutputIn(i, 2);
        if (command == u"Set File Attributes" || command == u"Set File Compression") return PathIn(i, 1);
        if (command == u"Convert Path" || command == u"Convert Case" || command == u"Extract Path" ||
            command == u"Replace String")
            return DefinedVariableIn(i, 1);
        if (command == u"GoTo Label") {
            const Text name = Param(i, 1);
            if (qiv::Run().LabelTable.IndexOf(UpperCase(name)) < 0) return Fail(i, u"LABEL undefined: " + name);
            return true;
        }
        if (command == u"For Each") {
            const Text name = Param(i, 1);
            if (name.empty()) return Fail(i, Text(kVariableRequired));
            if (IsVariableDefined(name)) return Fail(i, u"FOR EACH variable previously defined outside FOR EACH loop");
            const Text upper = UpperCase(name);
            Declare(upper);
            loopVariables.Add(upper);
            return true;
        }
        if (command == u"Next") {
            if (!loopVariables.Empty()) {
                DeleteVariable(loopVariables[loopVariables.Count() - 1]);
                loopVariables.Delete(loopVariables.Count() - 1);
            }
            return true;
        }
        if (command == u"If" || command == u"Else If" || command == u"While" || command == u"Until") {
            const Text subject = Param(i, 1);
            if (subject.empty()) return Fail(i, Text(kVariableRequired));
            if (Param(i, 2) == u"5") return true;
            Text offender;
            bool undefined = false;
            if (!IsVariableReferenceDefined(subject, false)) {
                offender = subject;
                undefined = true;
            }
            const Text operand = Param(i, 3);
            if (!IsVariableReferenceDefined(operand, true)) {
                offender = operand;
                undefined = true;
            }
            if (undefined) return Fail(i, NotDefined(offender));
            return true;
        }
        if (command == u"Display Dialog") {
            if (Param(i, 1).empty()) return Fail(i, u"Dialog name not specified");
            OptionalOutputIn(i, 2);
            const Text handle = Param(i, 4);
            if (!handle.empty() && !IsVariableReferenceDefined(handle, false))
                return Fail(i, NotDefined(handle));
            return true;
        }
        if (command == u"Web Media Block") {
            const Text name = Param(i, 1);
            Text problem;
            if (!IsLegalFileName(name)) problem = u"Web Media Block name must be a legal file name";
            if (!name.empty() && Param(i, 2).empty()) problem = u"Web Media Block must have at least one download URL";
            if (!problem.empty()) return Fail(i, problem);
            return true;
        }
        if (command == u"Halt Compilation") {
            Text message = u"Aborted by Halt Compilation";
            const Text reason = Param(i, 1);
            if (!reason.empty()) message += u": " + ReplaceAll(reason, kNewlineToken, u"\r\n");
            return Fail(i, message);
        }
        if (command == u"Delete Files") {
            if (!TextToBoolean(Param(i, 3)) && !TextToBoolean(Param(i, 4)))
                return Fail(i, u"At least one delete mode must be selected");
            InstallationFlag(i);
            return true;
        }
        if (command == u"Install Files") {
            if (Param(i, 3).empty())
                return Fail(i,
                            u"A target folder must be specified for files that are being installed.\r"
                            u"The value $TARGETDIR$ represents the destination folder chosen by the user.");
            InstallationFlag(i);
            return true;
        }
        // Comment and every command not named above: nothing to check.
        return true;
    }

    // Step 7: a wizard loop holds only dialogs (and comments).
    bool CheckWizardLoops() {
        bool inWizardLoop = false;
        for (int i = 0; i < Count(); ++i) {
            if (Disabled(i)) continue;
            const Text& command = Command(i);
            if (command == u"Wizard Loop") {
                inWizardLoop = true;
            } else if (command == u"End" && inWizardLoop) {
                inWizardLoop = false;
            } else if (inWizardLoop && command != u"Display Dialog" && command != u"Comment" && command != u"Ignore") {
                return Fail(i, u"Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP");
            }
        }
        return true;
    }

    const TStringList& commands_;
    const TStringList& guids_;
    const TStringList& flags_;
    const std::vector<const TStringList*>& lists_;

    int result_ = kScriptCheckPassed;
    Text message_;
    // Totals of step 2, compared in step 3; Wizard Loop counts with If.
    int ifOpen_ = 0, ends_ = 0, whiles_ = 0, wends_ = 0, repeats_ = 0, untils_ = 0, forEachs_ = 0, nexts_ = 0;
};

}  // namespace

int ScriptCheck(ScriptStatements statements, Text& message) {
    return Checker(statements.Commands, statements.Guids, statements.Flags, statements.ParameterLists).Run(message);
}

int RunScriptCheck(ScriptStatements statements, Text& message) { return ScriptCheck(statements, message); }

}  // namespace qiv
