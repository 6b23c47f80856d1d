// Reads arbitrary input as delimited text, then checks that the list's own
// text reads back to the same list (and writes back to the same text).
//
// Input: the first byte chooses the form (bit 0: the rest is UTF-16LE units
// instead of UTF-8; bit 1: "|" instead of ","; bit 2: "'" instead of the
// double quote); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/string_list.h"
#include "core/text.h"
#include "fuzz/core/input_text.h"

namespace {

[[noreturn]] void Mismatch(const char* what, const qiv::Text& text) {
    std::fprintf(stderr, "comma text round trip failed (%s) for: %s\n", what, qiv::ToUtf8(text).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto [mode, input] = qiv::fuzz::ReadModedText(data, size);
    const char16_t delimiter = (mode & 2) ? u'|' : u',';
    const char16_t quote = (mode & 4) ? u'\'' : u'"';

    qiv::TStringList first;
    if (delimiter == u',' && quote == u'"') {
        first.SetCommaText(input);
    } else {
        first.SetDelimitedText(input, delimiter, quote);
    }
    const qiv::Text written = first.DelimitedText(delimiter, quote);
    if (delimiter == u',' && quote == u'"' && first.CommaText() != written) Mismatch("CommaText", input);

    qiv::TStringList second;
    second.SetDelimitedText(written, delimiter, quote);
    if (second.Lines() != first.Lines()) Mismatch("lines", input);
    if (second.DelimitedText(delimiter, quote) != written) Mismatch("text", input);
    return 0;
}
