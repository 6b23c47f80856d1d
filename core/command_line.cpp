/*
 * Cuts the text of a command line into parameters and fills the run state from them.
 * ParseCommandLine ends the text at the first U+0000, lets SplitParameters build the list through
 * NextParameter, and then passes that list to one helper for each kind of setting. The tail is
 * taken from the raw text instead, so its quotes and blanks survive. The helpers start at index 1,
 * because element 0 is the program path.
 */
#include "core/command_line.h"

#include <initializer_list>

#include "core/case_map.h"

namespace qiv {

namespace {

// Reads one parameter starting at `pos`; answers the position after it.
size_t NextParameter(TextView line, size_t pos, Text& param) {
    const size_t n = line.size();
    // Repeats because blanks or a further pair may follow a skipped pair: `"" "" x` gives x.
    for (;;) {
        while (pos < n && line[pos] <= u' ') ++pos;
        if (pos + 1 < n && line[pos] == u'"' && line[pos + 1] == u'"') {
            pos += 2;  // an empty quoted pair before a parameter is skipped
        } else {
            break;
        }
    }
    param.clear();
    // Quotes may open and close inside a parameter, and the pieces are joined: `a"b c"d` gives `ab
    // cd`. A quote that is never closed runs to the end of the line.
    while (pos < n && line[pos] > u' ') {
        if (line[pos] == u'"') {
            ++pos;
            while (pos < n && line[pos] != u'"') param.push_back(line[pos++]);
            if (pos < n) ++pos;  // the closing quote
        } else {
            param.push_back(line[pos++]);
        }
    }
    return pos;
}

TextView UpToNul(TextView text) {
    const size_t nul = text.find(u'\0');
    return nul == TextView::npos ? text : text.substr(0, nul);
}

// The command line without the program path.
Text CommandLineTail(TextView line) {
    // For `"C:\a.exe" /s` the closing quote is at 8 in `rest`, so the tail starts at 10: `/s`.
    if (!line.empty() && line[0] == u'"') {
        TextView rest = line.substr(1);
        const size_t close = rest.find(u'"');
        // Without a closing quote the whole text is the program path.
        if (close == TextView::npos || close + 2 >= rest.size()) return Text();
        return Text(rest.substr(close + 2));  // past the quote and the separator after it
    }
    // Only one blank is dropped; further blanks stay at the start of the tail.
    const size_t blank = line.find(u' ');
    if (blank == TextView::npos) return Text();
    return Text(line.substr(blank + 1));
}

// The first parameter whose lower-cased text contains one of `keys` gives
// `target` that text without its first three characters.
void FindSwitchValue(const std::vector<Text>& params, std::initializer_list<TextView> keys, Text& target) {
    // The earliest parameter wins, whatever the order of the keys. Without a match `target` keeps
    // its value, so the caller clears it where an old value must not stay.
    for (size_t i = 1; i < params.size(); ++i) {
        const Text lower = LowerCase(params[i]);
        for (TextView key : keys) {
            if (lower.find(key) != Text::npos) {
                // The keys passed in are three characters long, so a match means that the text has
                // at least three and substr cannot throw. "/L=C:\Log.txt" gives "c:\log.txt".
                target = lower.substr(3);
                return;
            }
        }
    }
}

// Adds name and value as two entries, so the list must be read in pairs. Only the first separator
// splits: `Dir=C:\A=B` with "=" gives "DIR" and "C:\A=B". A parameter that holds both separators
// goes into both lists.
void AddOverrides(const std::vector<Text>& params, char16_t separator, TStringList& list) {
    for (size_t i = 1; i < params.size(); ++i) {
        const Text& p = params[i];
        if (p.empty() || p[0] == u'/' || p[0] == u'-') continue;
        const size_t at = p.find(separator);
        if (at == Text::npos) continue;
        list.Add(UpperCase(TextView(p).substr(0, at)));
        list.Add(p.substr(at + 1));
    }
}

}  // namespace

std::vector<Text> SplitParameters(TextView commandLine) {
    const TextView line = UpToNul(commandLine);
    std::vector<Text> params(1);
    size_t pos = NextParameter(line, 0, params[0]);
    for (;;) {
        Text param;
        pos = NextParameter(line, pos, param);
        // An empty parameter can only mean the end of the line here, since empty quoted pairs are
        // skipped.
        if (param.empty()) break;
        params.push_back(std::move(param));
    }
    return params;
}

bool HasSwitch(const std::vector<Text>& params, TextView name) {
    for (size_t i = 1; i < params.size(); ++i) {
        const TextView p = params[i];
        if (p.empty() || (p[0] != u'/' && p[0] != u'-')) continue;
        // The whole rest must match: "/S" is the switch "s", "/silent" is not.
        if (TextEqual(p.substr(1), name, true)) return true;
    }
    return false;
}

bool IsOutOfProcessExtract(const std::vector<Text>& params) {
    return params.size() > 1 && params[1] == u"OutOfProcessExtract";
}

void ParseCommandLine(TextView commandLine, RunState& run) {
    const TextView line = UpToNul(commandLine);
    const std::vector<Text> params = SplitParameters(line);

    run.CommandLineTail = CommandLineTail(line);
    run.SilentMode = HasSwitch(params, u"s") || HasSwitch(params, u"qn");

    run.LogFileName.clear();
    run.GpoPath.clear();
    FindSwitchValue(params, {u"/g="}, run.GpoPath);
    run.SfxPath.clear();
    FindSwitchValue(params, {u"/m="}, run.SfxPath);
    FindSwitchValue(params, {u"/l=", u"-l="}, run.LogFileName);
    FindSwitchValue(params, {u"/p=", u"-p="}, run.MaintenanceFolderOverride);

    AddOverrides(params, u'=', run.CmdLineOverrides);
    AddOverrides(params, u':', run.CmdLineOverridesEx);
}

}  // namespace qiv
