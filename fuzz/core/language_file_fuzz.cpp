// Reads arbitrary data as a language file and compares the message table
// with a model that works on the list of the data's lines by position:
// block 0 at lines 0 to 125, then name lines at 126, 253, ... each followed
// by its block, the reading ending after the block of the first name equal
// to the wanted one ignoring case; lines past the data leave their messages
// alone. Also: no message holds a line break.
//
// Input: the first byte picks the name of the user-interface language from
// a few display names (so that sections can match); the rest is the file.
// Files above 2 KiB are skipped: with one-byte lines that still leaves room
// for block 0 and more than a dozen sections, and each run stays cheap.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/text_file.h"

namespace {

void Fail(const char* what, int line) {
    std::fprintf(stderr, "%s (message of line %d)\n", what, line);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 2049) return 0;
    static const char16_t* const kNames[] = {u"English", u"German", u"French", u"Portuguese (Brazil)", u""};
    const qiv::Text wanted = kNames[data[0] % (sizeof(kNames) / sizeof(kNames[0]))];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    qiv::EngineMessages messages;
    qiv::TextReader reader(bytes);
    qiv::ReadLanguageFile(reader, messages, wanted);
    // The model, over all lines of the data: for each line of a block, the
    // position of the data line that last filled it.
    std::vector<qiv::Text> lines;
    lines.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) +
                  static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\r')) + 1);
    qiv::TextReader all(bytes);
    while (!all.AtEnd()) lines.push_back(all.ReadLine());
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::array<size_t, qiv::kLanguageBlockLines> source;
    source.fill(kNone);
    const auto applyBlock = [&](size_t start) {
        for (size_t k = 0; k < source.size() && start + k < lines.size(); ++k) source[k] = start + k;
    };
    applyBlock(0);
    const qiv::Text wantedUpper = qiv::UpperCase(wanted);
    for (size_t at = qiv::kLanguageBlockLines; at < lines.size(); at += qiv::kLanguageBlockLines + 1) {
        applyBlock(at + 1);
        if (qiv::UpperCase(lines[at]) == wantedUpper) break;
    }

    static const qiv::EngineMessages defaults;
    for (int line = 1; line <= qiv::kLanguageBlockLines; ++line) {
        const qiv::MessageField field = qiv::LanguageLineField(line);
        if (field == nullptr) continue;
        const qiv::Text& text = messages.*field;
        if (text.find_first_of(u"\r\n") != qiv::Text::npos) Fail("a message holds a line break", line);
        const size_t from = source[static_cast<size_t>(line - 1)];
        const qiv::Text& expected = from == kNone ? defaults.*field : lines[from];
        if (text != expected) Fail("a message differs from the model", line);
    }
    return 0;
}
