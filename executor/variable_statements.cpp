#include "executor/variable_statements.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/case_map.h"
#include "core/executor_globals.h"
#include "core/expression.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/setter_tags.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "dialogs/worker_progress.h"
#include "engines/native_journal.h"
#include "executor/statement_conventions.h"
#include "executor/statement_lookups.h"
#include "executor/worker_wait.h"
#include "media/url_download.h"

namespace qiv {

namespace {

// The marker between a variable name and its persistence flag in the first
// parameter of "Set Variable".
constexpr TextView kPersistMarker = u"$QUAV$QUAV$";

// Name or $NAME$: the name between the dollar signs, else the text itself.
Text NameOrReference(TextView raw) {
    Text name = VariableNameOf(raw);
    return name.empty() ? Text(raw) : name;
}

void CreateWhenMissing(TextView name, TextView tag) {
    if (!name.empty() && !IsVariableDefined(name)) SetVariable(UpperCase(name), u"", tag);
}

// Redirection off for a statement's duration, back on however it ends.
class RedirectionOff {
public:
    RedirectionOff() { VariableStatementSystem().DisableFsRedirection(); }
    ~RedirectionOff() { VariableStatementSystem().RevertFsRedirection(); }
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;
};

// ---- The native engine's undo journals ----------------------------------

// The value NATIVE_LOGGING is to get when a script changes it. The elements
// recorded so far are appended where they belong first, at the base in
// force before the change (the variable is written only afterwards): when
// the setting goes back to the default (empty), and when a new base is
// accepted. A base whose journals neither exist nor can be created there
// switches the setting back to the default and moves nothing; "FALSE"
// stops recording and moves nothing.
Text NativeLoggingValue(const Text& oldValue, const Text& value) {
    if (value == oldValue || TextEqual(value, u"FALSE", true)) return value;
    if (!value.empty() && !NativeLogsExist(value, true)) return Text();
    FlushPendingNativeLogs();
    return value;
}

// ---- Numbers of "Mathematics" -------------------------------------------

// A floating-point number with "." as the decimal point: optional blanks
// around it, an optional sign, digits with an optional fraction and an
// optional exponent.
bool TryTextToFloat(TextView text, double& value) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    if (begin < end && text[begin] == u'+') ++begin;
    std::string narrow;
    for (size_t i = begin; i < end; ++i) {
        const char16_t c = text[i];
        if (c > 0x7F) return false;
        narrow.push_back(static_cast<char>(c));
    }
    if (narrow.empty()) return false;
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // from_chars takes no "inf" or "nan" spelled out in a script's number.
    for (const char* p = first; p != last; ++p)
        if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-' || *p == 'e' || *p == 'E'))
            return false;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    return ec == std::errc() && ptr == last;
}

double FloatOperand(TextView text) {
    double value = 0;
    if (!TryTextToFloat(text, value)) throw EConvertError(u"'" + Text(text) + u"' is not a valid floating point value");
    return value;
}

int64_t Wrap(uint64_t value) { return static_cast<int64_t>(value); }

Text ComputeFloat(int64_t op, TextView a, TextView b) {
    const double x = FloatOperand(a);
    const double y = FloatOperand(b);
    double r = 0;
    switch (op) {
        case 0: r = x + y; break;
        case 1: r = x - y; break;
        case 2: r = x * y; break;
        default:
            if (y == 0) return Text();
            r = x / y;
            break;
    }
    if (!std::isfinite(r)) return Text();
    return FloatToText(r, 15);
}

Text ComputeWhole(int64_t op, TextView aText, TextView bText) {
    MathematicsGenerator& random = MathematicsRandom();
    if (op == 11) {
        if (aText.empty()) return Text();
        return IntToText(aText[0]);
    }
    const int64_t a = StrToInt64(aText);
    const int64_t b = (op < 10 || op == 13) ? StrToInt64(bText) : 0;
    const uint64_t ua = static_cast<uint64_t>(a);
    const uint64_t ub = static_cast<uint64_t>(b);
    switch (op) {
        case 0: return IntToText(Wrap(ua + ub));
        case 1: return IntToText(Wrap(ua - ub));
        case 2: return IntToText(Wrap(ua * ub));
        case 3:
            if (b == 0) return Text();
            if (b == -1) return IntToText(Wrap(0 - ua));  // the lowest value wraps onto itself
            return IntToText(a / b);
        case 4:
            if (b == 0) return Text();
            if (b == -1) return u"0";
            return IntToText(a % b);
        case 5: return IntToText(a & b);
        case 6: return IntToText(a | b);
        case 7: return IntToText(a ^ b);
        case 8: return IntToText(Wrap(ua << (ub & 63)));
        case 9: return IntToText(Wrap(ua >> (ub & 63)));
        case 10: return IntToText(~a);
        case 12: return Text(1, static_cast<char16_t>(ua & 0xFFFF));
        case 13:
            random.Multiplier = static_cast<int32_t>(static_cast<uint32_t>(ua));
            random.Increment = static_cast<int32_t>(static_cast<uint32_t>(ub));
            return IntToText(Wrap(ua + ub));
        case 14:
            random.State = static_cast<int32_t>(static_cast<uint32_t>(ua));
            return IntToText(random.State);
        case 15: {
            const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(random.Multiplier) *
                                                       static_cast<uint32_t>(random.State) +
                                                   static_cast<uint32_t>(random.Increment));
            random.State = r % 32767;
            if (a == 0) return Text();
            if (a == -1) return u"0";
            return IntToText(static_cast<int64_t>(r) % a);
        }
        default:
            // Codes the authoring tool never writes: no result.
            return Text();
    }
}

}  // namespace

MathematicsGenerator& MathematicsRandom() {
    static MathematicsGenerator generator;
    return generator;
}

Text ComputeMathematics(TextView opText, TextView a, TextView b) {
    try {
        const int64_t op = StrToInt64(opText);
        if (op >= 0 && op <= 3 && (a.find(u'.') != TextView::npos || b.find(u'.') != TextView::npos))
            return ComputeFloat(op, a, b);
        return ComputeWhole(op, a, b);
    } catch (const std::exception&) {
        // Every failure of the computation gives the empty result.
        return Text();
    }
}

StatementOutcome RunSetVariable(ExecutorRun& run) {
    StatementParams params(run);
    const Text& tag = StatementTag(run);
    Text value = params.Translated(2);
    Text name = params.Raw(1);
    bool persist = false;
    const size_t marker = name.find(kPersistMarker);
    if (marker != Text::npos) {
        persist = TextView(name).substr(marker + kPersistMarker.size()) == u"TRUE";
        name.resize(marker);
    }
    // QZ_VERSION is read-only for scripts.
    if (TextEqual(name, u"QZ_VERSION", true)) return StatementOutcome::Next;
    name = NameOrReference(name);
    CreateWhenMissing(name, tag);

    if (TextEqual(name, u"NATIVE_LOGGING", true))
        value = NativeLoggingValue(ScriptVariables().GetItem(name), value);

    SetVariableChecked(name, value, tag);
    THashedStringList& persisted = Globals().PersistedVariables;
    if (persist && persisted.IndexOf(name) < 0) persisted.Add(name);

    // A script cancels the running setup, or clears the cancel state,
    // through ABORT.
    if (TextEqual(name, u"ABORT", true)) SetVariableChecked(u"QUAV_IsCancelled", value, kTagSetVariableTrickle);
    if (TextEqual(name, u"QUAV_TIMEOUT", true)) SetDownloadTimeout(value);

    BusyScope busy;
    if (TextEqual(name, u"PROGRESS", true) || TextEqual(name, u"PROGRESSTEXT", true)) {
        const Text text = GetVariable(u"PROGRESSTEXT");
        const int position = StrToInt(GetVariable(u"PROGRESS"));
        DlgRefreshProgress(text, false, position, 100, 0);
    }
    return StatementOutcome::Next;
}

StatementOutcome RunLocalizationVariable(ExecutorRun& run) {
    StatementParams params(run);
    const Text& tag = StatementTag(run);
    const Text name = NameOrReference(params.Raw(1));
    CreateWhenMissing(name, tag);
    // One translation, keyed by the variable's name, serves every statement
    // that sets this variable.
    Text value;
    if (Run().CurrentLanguage.empty())
        value = params.Expanded(2);
    else
        value = ExpandVariables(LocalizeParameter(params.Raw(2), u"LOCMARK$" + name + u"$LOCMARK", 1));
    SetVariableChecked(name, value, tag);
    return StatementOutcome::Next;
}

StatementOutcome RunMathematics(ExecutorRun& run) {
    StatementParams params(run);
    const Text& tag = StatementTag(run);
    const ScriptVariable& result = params.ResultVariable(4);
    CreateResultVariable(result, tag);
    const Text value = ComputeMathematics(params.Raw(3), params.Expanded(1), params.Expanded(2));
    if (!result.Name().empty()) SetVariableChecked(result, value, tag);
    return StatementOutcome::Next;
}

StatementOutcome RunEvaluateExpression(ExecutorRun& run) {
    StatementParams params(run);
    const Text& tag = StatementTag(run);
    const ScriptVariable& result = params.ResultVariable(2);
    CreateResultVariable(result, tag);
    // The expression's value is kept with the text it was read from: the
    // expression is read again only when its text after expansion changed.
    const Text expression = params.ExpandedQuoted(1);
    StatementLookups::Memo& memo = Lookups(run).MemoAt(run.StatementIndex, 1);
    if (!memo.valid || !SameUnits(memo.text, expression)) {
        memo.valid = false;
        memo.result = EvaluateExpression(expression);
        memo.text = expression;
        memo.valid = true;
    }
    if (!result.Name().empty()) SetVariableChecked(result, memo.result, tag);
    return StatementOutcome::Next;
}

StatementOutcome RunGenerateGuid(ExecutorRun& run) {
    StatementParams params(run);
    WriteResultDirect(params.ResultName(1), VariableStatementSystem().NewGuid(), StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunGetTemporaryFile(ExecutorRun& run) {
    StatementParams params(run);
    Text path;
    {
        RedirectionOff redirection;
        path = VariableStatementSystem().CreateTempFile(Run().TempBaseDir);
    }
    // A file that cannot be made gives the empty text.
    WriteResultDirect(params.ResultName(1), path, StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunGetEnvironment(ExecutorRun& run) {
    StatementParams params(run);
    RedirectionOff redirection;
    const Text name = params.Expanded(1);
    const VariableStatementSystemFunctions& system = VariableStatementSystem();
    // A name that does not exist, or a value beyond the expansion room,
    // gives %NAME% as written.
    const Text value = name.empty() ? system.EnvironmentText() : system.ExpandEnvironment(u"%" + name + u"%");
    WriteResultDirect(params.ResultName(2), value, StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunConvertPath(ExecutorRun& run) {
    StatementParams params(run);
    RedirectionOff redirection;
    const VariableStatementSystemFunctions& system = VariableStatementSystem();
    const Text name = params.Raw(1);
    const bool shortForm = TextToBoolean(params.Raw(2));
    Text path = ExpandPath(GetVariable(name));
    const Text environment = system.ExpandEnvironment(path);
    if (!environment.empty()) path = environment;
    // Relative paths are resolved against the setup's source folder.
    if (DrivePart(path).empty()) path = AddBackslash(ExpandPath(GetVariable(u"SETUPPATH"))) + path;
    const Text full = system.FullPathName(path);
    if (!full.empty()) path = full;
    Text result;
    if (system.PathExists(path)) result = shortForm ? system.ShortPath(path) : system.LongPath(path);
    SetVariableChecked(name, result, StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunExtractPath(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Raw(1);
    const Text path = ExpandPath(GetVariable(name));
    const int part = StrToInt(params.Raw(2));
    Text result;
    switch (part) {
        case 0: result = ExtractFileName(path); break;
        case 1: result = ExtractFileTitle(path); break;
        case 2: result = ExtensionOf(path); break;
        case 3: result = IncludeBackslash(ExtractFilePath(path)); break;
        case 4: result = IncludeBackslash(ExtractFilePath(RemoveBackslash(IncludeBackslash(ExtractFilePath(path))))); break;
        case 5: result = IncludeBackslash(DrivePart(path)); break;
        case 6:
            for (char16_t c : path) {
                result.push_back(c);
                if (c == u'\\') result.push_back(u'\\');
            }
            break;
        default: result = path; break;
    }
    SetVariableChecked(name, result, StatementTag(run));
    return StatementOutcome::Next;
}

}  // namespace qiv
