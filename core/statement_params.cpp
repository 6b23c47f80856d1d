/*
 * Looks things up in the line lists of the script model, mostly by finding a key line and taking
 * the line at a fixed distance from it. A parameter lies n lines after its statement key, a
 * setting's value one line after its name, and a command header one line before its number.
 * ExpandSettingTokens also serves LocalizeParameter, both to read the mode and to finish the
 * translated text. Nothing is cached, so each call sees the lists as they are at that moment.
 */
#include "core/statement_params.h"

#include <algorithm>
#include <climits>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"

namespace qiv {

namespace {

constexpr TextView kSpacePlaceholder = u"$SPACE_SAFE$";
constexpr TextView kLocModeToken = u"#LOCMODE#";
constexpr TextView kLocModeNewOnly = u"NEWONLY";
constexpr TextView kLocModeVarsOnly = u"VARSONLY";
constexpr TextView kLocMarkOpen = u"LOCMARK$";
constexpr TextView kLocMarkClose = u"$LOCMARK";
constexpr TextView kMissingHeaderMessage =
    u"Unable to obtain command headers. Please rebuild your project.";

// Under the native engine only these statements have command headers.
constexpr TextView kNativeHeaderCommands[] = {
    u"Install Files",
    u"Install Assembly",
    u"Install Service",
    u"Install ODBC Driver",
};

bool ContainsHash(TextView text) { return text.find(u'#') != TextView::npos; }

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool AsciiEqualIgnoreCase(TextView a, TextView b) {
    // The sizes are compared first because this form of std::equal reads as many units from `b` as
    // `a` has. Letters outside a to z must match exactly, unlike with TextEqual.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// Decimal integer with an optional sign, nothing else; false when `text`
// is not one or does not fit.
bool ParseInt(TextView text, int& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Catches the empty text and a sign with no digits.
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        // One more than INT_MAX is let through so that -2147483648 can still be read; the range
        // test after the sign is applied rejects +2147483648. Stopping here also keeps a long run
        // of digits from overflowing `v`.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

Text GetStatementParam(const std::vector<const TStringList*>& lists, TextView statementKey, int n) {
    for (const TStringList* list : lists) {
        if (list == nullptr) continue;
        const int at = list->IndexOf(statementKey);
        if (at < 0) continue;
        const long long line = static_cast<long long>(at) + n;
        return list->Get(static_cast<int>(std::clamp<long long>(line, INT_MIN, INT_MAX)));
    }
    return Text();
}

Text ExpandSettingTokens(TextView text) {
    Text current(text);
    if (!ContainsHash(current)) return current;
    const TStringList& settings = Script().SetupSettings;
    for (int pass = 0; pass < kSettingTokenPassLimit; ++pass) {
        const int count = settings.Count();
        Text next = current;
        bool capped = false;
        // Settings are stored as name, value, name, value. With A = x#B# and B = y, "#A#" becomes
        // "x#B#" and then "xy" in one pass when A comes first; when B comes first, a second pass
        // is needed.
        for (int i = 0; i < count && ContainsHash(next); i += 2) {
            Text token = u"#" + settings[i] + u"#";
            next = ReplaceIgnoreCase(next, token, settings[i + 1], kSettingTokenLengthLimit, capped);
        }
        // An unchanged text means that the remaining "#" signs belong to no known setting, so
        // another pass would do nothing.
        if (capped || !ContainsHash(next) || next == current) return next;
        current = std::move(next);
    }
    return current;
}

Text GetSetupSetting(TextView name) {
    const TStringList& settings = Script().SetupSettings;
    for (int i = 0; i < settings.Count(); i += 2) {
        if (TextEqual(settings[i], name, true)) return settings[i + 1];
    }
    return Text();
}

bool SettingIsTrue(TextView name) {
    try {
        return TextToBoolean(GetSetupSetting(name));
    } catch (const Exception&) {
        return false;
    }
}

Text NormalizeCommaText(TextView text) {
    TStringList list;
    // Splitting comma text also cuts at blanks, hence the placeholder: a b,c is split into "a b"
    // and "c" and returned as "a b",c.
    list.SetCommaText(ReplaceAll(text, u" ", kSpacePlaceholder));
    for (int i = 0; i < list.Count(); ++i) list.Put(i, ReplaceIgnoreCase(list[i], kSpacePlaceholder, u" "));
    return list.CommaText();
}

Text GetCommandHeader(const TStringList& commands, int index) {
    if (IsNativeEngineEnabled()) {
        const Text& command = commands[index];
        // The command name must match exactly, letter case included.
        if (std::find(std::begin(kNativeHeaderCommands), std::end(kNativeHeaderCommands), command) ==
            std::end(kNativeHeaderCommands)) {
            return Text();
        }
    }
    Text header;
    const TStringList& headers = Script().CommandHeaders;
    // The first line equal to the number, a header line included; a match
    // on the very first line has no line before it and raises the list's
    // index error.
    const int at = headers.IndexOf(IntToText(index));
    if (at >= 0) header = headers[at - 1];
    if (!Run().CommandHeaderPrepass && header.empty()) throw Exception(Text(kMissingHeaderMessage));
    return header;
}

Text LocalizeParameter(TextView text, TextView statementKey, int n) {
    Text mode = ExpandSettingTokens(kLocModeToken);
    // A token that comes back unchanged shows that the setting does not exist. A setting with an
    // empty value gives an empty mode instead, which passes both mode checks.
    if (mode == kLocModeToken) mode = Text(kLocModeNewOnly);

    if (TextEqual(mode, kLocModeVarsOnly, true)) {
        const bool marked = statementKey.find(kLocMarkOpen) != TextView::npos &&
                            statementKey.find(kLocMarkClose) != TextView::npos;
        if (!marked) return Text(text);
    }

    const RunState& run = Run();
    const std::vector<Text>& keys = run.TranslationSetupList.Lines();
    const auto found = std::find_if(keys.begin(), keys.end(),
                                    [&](const Text& line) { return AsciiEqualIgnoreCase(line, statementKey); });
    if (found == keys.end()) return Text(text);
    // The three translation lists run in parallel, and the first text shares its index with the
    // key line: for a key at 4, n = 1 reads index 4 and n = 2 reads index 5.
    const long long line = static_cast<long long>(found - keys.begin()) + n - 1;
    const int at = static_cast<int>(std::clamp<long long>(line, INT_MIN, INT_MAX));

    if (TextEqual(mode, kLocModeNewOnly, true) && run.TranslationOriginalList[at] != text) {
        // The parameter was changed after the translation was made: the
        // new text stands.
        return Text(text);
    }
    // A translation may hold #NAME# tokens of its own, so they are expanded here; the early
    // returns give `text` back unexpanded.
    return ExpandSettingTokens(run.TranslationLanguageList[at]);
}

Text SourcePositionFile(TextView entry, bool fullPath) {
    const size_t star = entry.find(u'*');
    if (star == TextView::npos) return Text();
    const TextView path = entry.substr(0, star);
    return fullPath ? Text(path) : ExtractFileTitle(path);
}

int SourcePositionLine(TextView entry) {
    const size_t star = entry.find(u'*');
    if (star == TextView::npos) return 0;
    int line = 0;
    // The sign is kept, so "a*-5" gives -5, while "a*1*2" gives 0 because the rest after the first
    // "*" is no integer.
    return ParseInt(entry.substr(star + 1), line) ? line : 0;
}

}  // namespace qiv
