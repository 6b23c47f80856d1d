#include "core/regex_match.h"

#include <pcre2.h>

#include <memory>
#include <new>

#include "core/errors.h"

namespace qiv {

namespace {

static_assert(sizeof(PCRE2_UCHAR) == sizeof(char16_t), "the 16-bit PCRE2 library is required");

// Owners of the library's objects: each is freed on every path.
struct TablesFree {
    void operator()(const uint8_t* tables) const { pcre2_maketables_free(nullptr, tables); }
};
struct CompileContextFree {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using TablesPtr = std::unique_ptr<const uint8_t, TablesFree>;
using CompileContextPtr = std::unique_ptr<pcre2_compile_context, CompileContextFree>;
using CodePtr = std::unique_ptr<pcre2_code, CodeFree>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataFree>;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// `text` as valid UTF-16: every unpaired surrogate replaced by U+FFFD (one
// unit for one, so offsets keep their meaning). Empty `fixed` and `text`
// itself when nothing needed replacing.
TextView ValidUtf16(TextView text, Text& fixed) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;
            continue;
        }
        if (!IsHighSurrogate(c) && !IsLowSurrogate(c)) continue;
        if (fixed.empty()) fixed.assign(text);
        fixed[i] = u'\uFFFD';
    }
    return fixed.empty() ? text : TextView(fixed);
}

// The units of `text`; never a null pointer, not even for an empty view.
PCRE2_SPTR Units(TextView text) {
    static constexpr char16_t kNone[] = u"";
    return reinterpret_cast<PCRE2_SPTR>(text.empty() ? kNone : text.data());
}

[[noreturn]] void PatternError(int code, PCRE2_SIZE offset) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
    // A message too long for the buffer (negative result) comes truncated.
    const Text message = length >= 0 ? Text(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(length))
                                     : Text(reinterpret_cast<const char16_t*>(buffer));
    throw Exception(FormatMessageText(u"Error in regular expression at offset %d: %s",
                                      {IntToText(static_cast<int64_t>(offset)), message}));
}

}  // namespace

bool RegexMatch(TextView Subject, TextView Pattern) {
    Text fixedPattern;
    Text fixedSubject;
    const TextView pattern = ValidUtf16(Pattern, fixedPattern);
    const TextView subject = ValidUtf16(Subject, fixedSubject);

    // The compiled pattern refers to the tables, so they are declared first
    // and freed last.
    TablesPtr tables(pcre2_maketables(nullptr));
    CompileContextPtr context(pcre2_compile_context_create(nullptr));
    if (!tables || !context) throw std::bad_alloc();
    pcre2_set_character_tables(context.get(), tables.get());
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    CodePtr code(pcre2_compile(Units(pattern), pattern.size(), PCRE2_UTF, &errorCode, &errorOffset, context.get()));
    if (!code) PatternError(errorCode, errorOffset);

    MatchDataPtr data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!data) throw std::bad_alloc();
    return pcre2_match(code.get(), Units(subject), subject.size(), 0, PCRE2_NOTEMPTY, data.get(), nullptr) >= 0;
}

}  // namespace qiv
