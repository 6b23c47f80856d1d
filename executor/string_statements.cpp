// The string family of the variable statements (declared in
// executor/variable_statements.h).
#include <algorithm>

#include "core/case_map.h"
#include "core/number_text.h"
#include "core/regex_match.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "executor/statement_conventions.h"
#include "executor/variable_statements.h"

namespace qiv {

namespace {

constexpr TextView kCrLf = u"\r\n";

// 1-based position of the first occurrence of `find` in `text`; 0 when
// absent or when `find` is empty.
size_t FirstPos(TextView find, TextView text) {
    if (find.empty()) return 0;
    const size_t at = text.find(find);
    return at == TextView::npos ? 0 : at + 1;
}

size_t LastPos(TextView find, TextView text) {
    if (find.empty()) return 0;
    const size_t at = text.rfind(find);
    return at == TextView::npos ? 0 : at + 1;
}

// Characters `from` (1-based, below 1 counts as 1) on, at most `count`
// (below 0 counts as 0).
Text Copy(TextView text, int64_t from, int64_t count) {
    if (from < 1) from = 1;
    if (count < 0) count = 0;
    if (from > static_cast<int64_t>(text.size())) return Text();
    return Text(text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count)));
}

// The arguments of "Format String": one per CR LF-ended piece (empty ones
// too), and the rest after the last CR LF when it is not empty.
std::vector<Text> FormatArguments(TextView text) {
    std::vector<Text> arguments;
    size_t start = 0;
    for (size_t at = text.find(kCrLf); at != TextView::npos; at = text.find(kCrLf, start)) {
        arguments.emplace_back(text.substr(start, at - start));
        start = at + kCrLf.size();
    }
    if (start < text.size()) arguments.emplace_back(text.substr(start));
    return arguments;
}

void ReplaceEvery(Text& text, TextView from, TextView to) {
    for (size_t at = text.find(from); at != Text::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// `find` replaced in `text` (once, or everywhere), searched in upper-cased
// copies when ignoring case; the parts between the matches keep their case.
Text ReplaceText(const Text& text, const Text& find, const Text& replacement, bool ignoreCase, bool all) {
    if (find.empty()) return text;
    const Text haystack = ignoreCase ? UpperCase(text) : text;
    const Text needle = ignoreCase ? UpperCase(find) : find;
    Text result;
    size_t from = 0;
    for (size_t at = haystack.find(needle); at != Text::npos; at = haystack.find(needle, from)) {
        result.append(text, from, at - from);
        result += replacement;
        from = at + needle.size();
        if (!all) break;
    }
    result.append(text, from, Text::npos);
    return result;
}

}  // namespace

ParsedPieces SplitForParseString(TextView source, TextView delimiter, int mode, bool ignoreCase, bool trim) {
    const Text s = ignoreCase ? LowerCase(source) : Text(source);
    const Text d = ignoreCase ? LowerCase(delimiter) : Text(delimiter);
    const int64_t length = static_cast<int64_t>(s.size());
    int64_t p = 0;
    int64_t l = 1;
    int64_t c = 1;
    int32_t n = 0;
    switch (mode) {
        case 0:
            l = static_cast<int64_t>(d.size());
            p = static_cast<int64_t>(FirstPos(d, s));
            if (p == 0) p = length + 1;
            break;
        case 1:
            l = static_cast<int64_t>(d.size());
            p = static_cast<int64_t>(LastPos(d, s));
            if (p == 0) {
                p = 1;
                l = 0;
            }
            break;
        case 2:
            c = 0;
            if (!TryStrToInt(d, n)) {
                p = 0;
            } else if (n == 0) {
                p = 1;
                c = 1;
                l = -1;
            } else {
                p = n;
            }
            break;
        case 3:
            c = 0;
            p = TryStrToInt(d, n) ? length - n : 0;
            break;
        default:
            break;
    }
    ParsedPieces pieces;
    if (p == 0) return pieces;
    // The pieces come from the text as written, not from its lower-cased
    // search copy.
    pieces.First = Copy(source, 1, p - c);
    pieces.Second = Copy(source, p + l, static_cast<int64_t>(source.size()));
    if (trim) {
        pieces.First = TrimText(pieces.First);
        pieces.Second = TrimText(pieces.Second);
    }
    return pieces;
}

StatementOutcome RunGetStringLength(ExecutorRun& run) {
    StatementParams params(run);
    const Text text = params.Expanded(1);
    WriteResultDirect(params.ResultName(2), IntToText(static_cast<int64_t>(text.size())), StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunGetStringPosition(ExecutorRun& run) {
    StatementParams params(run);
    Text find = params.Expanded(2);
    Text text = params.Expanded(3);
    if (TextToBoolean(params.Raw(4))) {
        find = UpperCase(find);
        text = UpperCase(text);
    }
    WriteResultDirect(params.ResultName(1), IntToText(static_cast<int64_t>(FirstPos(find, text))), StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunMatchRegularExpression(ExecutorRun& run) {
    StatementParams params(run);
    const Text pattern = params.Translated(2);
    const Text subject = params.Expanded(3);
    WriteResultDirect(params.ResultName(1), BoolToText(RegexMatch(subject, pattern)), StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunFormatString(ExecutorRun& run) {
    StatementParams params(run);
    const std::vector<Text> arguments = FormatArguments(params.Expanded(3));
    Text result = params.Translated(2);
    // One placeholder after the other on the growing text: an argument that
    // holds a later placeholder is replaced too.
    for (size_t i = 0; i < arguments.size(); ++i)
        ReplaceEvery(result, u"{" + IntToText(static_cast<int64_t>(i)) + u"}", arguments[i]);
    WriteResultDirect(params.ResultName(1), result, StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunConvertCase(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Raw(1);
    const Text value = ExpandPath(GetVariable(name));
    SetVariableChecked(name, TextToBoolean(params.Raw(2)) ? UpperCase(value) : LowerCase(value), StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunReplaceString(ExecutorRun& run) {
    StatementParams params(run);
    const Text raw = params.ResultName(1);
    Text name = VariableNameOf(raw);
    if (name.empty()) name = raw;
    // Line breaks take their escaped form, so that a find text with a line
    // break matches one in the value; the result keeps the escaped form.
    const Text text = EncodeNewlines(GetVariable(name));
    const Text find = EncodeNewlines(params.Expanded(2));
    const Text replacement = EncodeNewlines(params.Expanded(3));
    const Text result =
        ReplaceText(text, find, replacement, TextToBoolean(params.Raw(4)), TextToBoolean(params.Raw(5)));
    WriteResultDirect(raw, result, StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunParseString(ExecutorRun& run) {
    StatementParams params(run);
    const Text& tag = StatementTag(run);
    const Text firstName = params.ResultName(3);
    const Text secondName = params.ResultName(4);
    for (const Text& name : {firstName, secondName})
        if (!name.empty() && !IsVariableDefined(name)) SetVariable(UpperCase(name), u"", tag);
    const int mode = StrToInt(params.Raw(5));
    const ParsedPieces pieces = SplitForParseString(params.Path(1), params.Path(2), mode, TextToBoolean(params.Raw(7)),
                                                    TextToBoolean(params.Raw(6)));
    if (!firstName.empty()) SetVariable(UpperCase(firstName), pieces.First, tag);
    if (!secondName.empty()) SetVariable(UpperCase(secondName), pieces.Second, tag);
    return StatementOutcome::Next;
}

}  // namespace qiv
