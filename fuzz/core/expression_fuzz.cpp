// Evaluates arbitrary texts as script expressions and checks the evaluator
// against a plain recursive reading of the same grammar (the call stack
// bounds it, so it only runs on inputs of fuzzer size), and that wrapping
// the text in parentheses or blanks does not change its result.
//
// Input: the first byte chooses the form of the rest: 0 UTF-8, 1 UTF-16LE
// units, 2 and 3 one token per byte from a table of the grammar's pieces
// (so that most inputs get past the first comparison).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/expression.h"
#include "core/text.h"
#include "fuzz/core/input_text.h"

namespace {

using qiv::ExpressionCursor;
using qiv::Text;
using qiv::TextView;

[[noreturn]] void Mismatch(const char* what, const Text& text) {
    std::fprintf(stderr, "expression check failed (%s) for: %s\n", what, qiv::ToUtf8(text).c_str());
    std::abort();
}

int ReferenceChain(ExpressionCursor& cursor);

int ReferenceTerm(ExpressionCursor& cursor) {
    qiv::SkipBlanks(cursor);
    if (cursor.Empty()) return -1;
    if (cursor.Front() == u'(') {
        cursor.Remove(1);
        const int value = ReferenceChain(cursor);
        qiv::SkipBlanks(cursor);
        if (!cursor.StartsWith(u')')) return -1;
        cursor.Remove(1);
        return value;
    }
    if (cursor.Front() == u'"') return qiv::EvaluateComparison(cursor);
    return -1;
}

int ReferenceChain(ExpressionCursor& cursor) {
    int value = ReferenceTerm(cursor);
    if (value == -1) return -1;
    while (!cursor.Empty()) {
        qiv::SkipBlanks(cursor);
        if (cursor.Empty() || cursor.Front() == u')') break;
        const TextView rest = cursor.Rest();
        size_t length = rest.find_first_of(u"\" ");
        if (length == TextView::npos) length = rest.size();
        const Text word(rest.substr(0, length));
        cursor.Remove(length);
        const int next = ReferenceTerm(cursor);
        if (next == -1) return -1;
        if (word == u"and") {
            value = value == 1 && next == 1 ? 1 : 0;
        } else if (word == u"or") {
            value = value == 1 || next == 1 ? 1 : 0;
        } else {
            return -1;
        }
    }
    return value;
}

const char16_t* const kTokens[] = {
    u"\"", u"\"", u"\"", u"(", u")", u" ", u" ", u"=", u"<>", u"<", u">", u"<=", u">=", u"and", u"or",
    u"1", u"0", u"9", u"-", u"+", u"a", u"A", u"\"\"", u"$", u"AND", u"~", u"\t", u"12345678901", u"00",
};

Text Decode(const uint8_t* data, size_t size) {
    const uint8_t mode = data[0] & 3;
    ++data;
    --size;
    if (mode <= 1) return qiv::fuzz::InputText(data, size, mode == 1);
    Text text;
    for (size_t i = 0; i < size; ++i) text += kTokens[data[i] % (sizeof kTokens / sizeof kTokens[0])];
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Text text = Decode(data, size);

    const Text result = qiv::EvaluateExpression(text);
    if (result != u"TRUE" && result != u"FALSE" && result != u"ERROR") Mismatch("result text", text);
    if (qiv::EvaluateExpression(u"(" + text + u")") != result) Mismatch("in parentheses", text);
    if (qiv::EvaluateExpression(u"  " + text + u" ") != result) Mismatch("between blanks", text);

    // The stored form writes "$" for the quotes (only texts without a "$"
    // of their own map back one to one).
    if (text.find(u'$') == Text::npos) {
        Text stored = text;
        for (char16_t& c : stored) {
            if (c == u'"') c = u'$';
        }
        if (qiv::IsValidExpression(stored) != (result != u"ERROR")) Mismatch("stored form", text);
    }

    // The same text through the chain and the term, against the reference;
    // where both succeed they must also leave the same rest.
    if (text.size() <= 8192) {
        for (bool chain : {true, false}) {
            ExpressionCursor cursor(text);
            ExpressionCursor reference(text);
            const int value = chain ? qiv::EvaluateChain(cursor) : qiv::EvaluateTerm(cursor);
            const int expected = chain ? ReferenceChain(reference) : ReferenceTerm(reference);
            if (value != expected) Mismatch(chain ? "chain value" : "term value", text);
            if (value != -1 && cursor.Rest() != reference.Rest()) Mismatch(chain ? "chain rest" : "term rest", text);
        }
    }
    return 0;
}
