// Splits arbitrary texts into command-line parameters and reads their run
// switches, and checks what the splitting promises: no parameter after the
// program path is empty or holds a double quote, a U+0000 ends the line,
// and the parameters written back in quotes split to the same parameters;
// the read switches are the same when read again, and every NAME=VALUE
// parameter gives its two lines.
//
// Input: the first byte chooses the form of the rest (bit 0: UTF-16LE units
// instead of UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/run_state.h"
#include "core/text.h"
#include "fuzz/core/input_text.h"

namespace {

using qiv::Text;

[[noreturn]] void Mismatch(const char* what, const Text& line) {
    std::fprintf(stderr, "command line check failed (%s) for: %s\n", what, qiv::ToUtf8(line).c_str());
    std::abort();
}

int Assignments(const std::vector<Text>& params, char16_t separator) {
    int n = 0;
    for (size_t i = 1; i < params.size(); ++i) {
        const Text& p = params[i];
        if (!p.empty() && p[0] != u'/' && p[0] != u'-' && p.find(separator) != Text::npos) ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Text line = qiv::fuzz::ReadModedText(data, size).text;

    const std::vector<Text> params = qiv::SplitParameters(line);
    if (params.empty()) Mismatch("no program path", line);
    for (size_t i = 0; i < params.size(); ++i) {
        if (i > 0 && params[i].empty()) Mismatch("empty parameter", line);
        if (params[i].find_first_of(std::u16string_view(u"\"\0", 2)) != Text::npos) Mismatch("quote or U+0000 kept", line);
    }
    if (qiv::SplitParameters(line + u'\0' + u"x \"y\" z") != params) Mismatch("text after U+0000 read", line);

    Text quoted = u"p";
    for (size_t i = 1; i < params.size(); ++i) quoted += u" \"" + params[i] + u"\"";
    std::vector<Text> expected = params;
    expected[0] = u"p";
    if (qiv::SplitParameters(quoted) != expected) Mismatch("quoted parameters split differently", line);

    qiv::RunState run;
    qiv::ParseCommandLine(line, run);
    const qiv::RunState first = run;
    qiv::ParseCommandLine(line, run);
    if (run.CommandLineTail != first.CommandLineTail || run.SilentMode != first.SilentMode ||
        run.GpoPath != first.GpoPath || run.SfxPath != first.SfxPath || run.LogFileName != first.LogFileName ||
        run.MaintenanceFolderOverride != first.MaintenanceFolderOverride)
        Mismatch("switches read differently the second time", line);
    if (first.CmdLineOverrides.Count() != 2 * Assignments(params, u'=') ||
        first.CmdLineOverridesEx.Count() != 2 * Assignments(params, u':'))
        Mismatch("override lines", line);
    if (run.CmdLineOverrides.Count() != 2 * first.CmdLineOverrides.Count()) Mismatch("overrides not added to", line);
    const Text cut = line.substr(0, line.find(u'\0'));
    if (first.CommandLineTail.size() > cut.size() ||
        cut.compare(cut.size() - first.CommandLineTail.size(), Text::npos, first.CommandLineTail) != 0)
        Mismatch("tail is not the end of the line", line);
    return 0;
}
