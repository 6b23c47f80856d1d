#include "core/expression.h"

#include <algorithm>
#include <vector>

namespace qiv {

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kBlank = u' ';

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Removes and returns the characters up to, not including, the next double
// quote or blank (all of them when there is neither).
Text ReadToken(ExpressionCursor& cursor) {
    const TextView rest = cursor.Rest();
    size_t length = rest.find_first_of(u"\" ");
    if (length == TextView::npos) length = rest.size();
    Text token(rest.substr(0, length));
    cursor.Remove(length);
    return token;
}

int Sign(int order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); }

// Orders two integer texts by value, whatever their length: the sign first,
// then the digits without their leading zeros (more digits, larger
// magnitude). Zero has no sign, so "-0", "+0" and "000" are all equal.
int CompareIntegerTexts(TextView a, TextView b) {
    struct Number {
        bool negative;
        TextView digits;
    };
    auto read = [](TextView t) {
        Number n{false, t};
        if (t[0] == u'+' || t[0] == u'-') {
            n.negative = t[0] == u'-';
            n.digits.remove_prefix(1);
        }
        const size_t first = n.digits.find_first_not_of(u'0');
        n.digits = first == TextView::npos ? TextView() : n.digits.substr(first);
        if (n.digits.empty()) n.negative = false;
        return n;
    };
    const Number x = read(a);
    const Number y = read(b);
    if (x.negative != y.negative) return x.negative ? -1 : 1;
    int magnitude = x.digits.size() != y.digits.size() ? (x.digits.size() < y.digits.size() ? -1 : 1)
                                                        : Sign(x.digits.compare(y.digits));
    return x.negative ? -magnitude : magnitude;
}

enum class Word { And, Or, Other };

// A chain that has begun and is not finished yet.
struct OpenChain {
    bool parenthesized;  // begun by the "(" of a term, so it needs a ")"
    bool hasValue = false;
    int value = kExpressionFalse;
    Word word = Word::Other;  // the word before the term being read
};

enum class Goal { Term, Chain };

// EvaluateTerm and EvaluateChain. Nesting is kept on an explicit stack of
// open chains rather than the call stack, so that any depth of parentheses
// evaluates. Every error ends the whole parse at once: an error value
// always travels up to the outermost caller unchanged.
int Parse(ExpressionCursor& cursor, Goal goal) {
    std::vector<OpenChain> chains;
    if (goal == Goal::Chain) chains.push_back({false});
    for (;;) {
        // One term: a "(" begins a chain, a quote a comparison.
        SkipBlanks(cursor);
        if (cursor.Empty()) return kExpressionError;
        if (cursor.Front() == u'(') {
            cursor.Remove(1);
            chains.push_back({true});
            continue;
        }
        if (cursor.Front() != kQuote) return kExpressionError;
        int value = EvaluateComparison(cursor);
        if (value == kExpressionError) return kExpressionError;

        // The finished term joins the innermost open chain. A chain that
        // ends here closes its "(" and is itself a finished term of the
        // chain around it.
        for (;;) {
            if (chains.empty()) return value;  // the goal was this one term
            OpenChain& chain = chains.back();
            if (!chain.hasValue) {
                chain.value = value;
                chain.hasValue = true;
            } else if (chain.word == Word::And) {
                chain.value = chain.value == kExpressionTrue && value == kExpressionTrue ? kExpressionTrue
                                                                                        : kExpressionFalse;
            } else if (chain.word == Word::Or) {
                chain.value = chain.value == kExpressionTrue || value == kExpressionTrue ? kExpressionTrue
                                                                                       : kExpressionFalse;
            } else {
                return kExpressionError;
            }
            if (!cursor.Empty()) {
                SkipBlanks(cursor);
                if (!cursor.Empty() && cursor.Front() != u')') {
                    const Text word = ReadToken(cursor);
                    chain.word = word == u"and" ? Word::And : (word == u"or" ? Word::Or : Word::Other);
                    break;  // read the next term of this chain
                }
            }
            value = chain.value;
            const bool parenthesized = chain.parenthesized;
            chains.pop_back();
            if (!parenthesized) return value;
            SkipBlanks(cursor);
            if (!cursor.StartsWith(u')')) return kExpressionError;
            cursor.Remove(1);
        }
    }
}

}  // namespace

void SkipBlanks(ExpressionCursor& cursor) {
    while (cursor.StartsWith(kBlank)) cursor.Remove(1);
}

Text ReadQuotedOperand(ExpressionCursor& cursor) {
    if (!cursor.StartsWith(kQuote)) return {};
    const TextView rest = cursor.Rest();
    Text operand;
    size_t i = 1;
    for (;;) {
        const size_t quote = rest.find(kQuote, i);
        if (quote == TextView::npos) return Text(rest.substr(1));  // no closing quote
        operand.append(rest.substr(i, quote - i));
        if (quote + 1 < rest.size() && rest[quote + 1] == kQuote) {
            operand.push_back(kQuote);
            i = quote + 2;
            continue;
        }
        cursor.Remove(quote + 1);
        return operand;
    }
}

bool IsIntegerText(TextView text) {
    if (text.empty()) return false;
    if (text.size() == 1) return IsDigit(text[0]);
    if (text[0] != u'+' && text[0] != u'-' && !IsDigit(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(), IsDigit);
}

int EvaluateComparison(ExpressionCursor& cursor) {
    SkipBlanks(cursor);
    if (!cursor.StartsWith(kQuote)) return kExpressionError;
    const Text left = ReadQuotedOperand(cursor);
    SkipBlanks(cursor);
    const Text op = ReadToken(cursor);
    SkipBlanks(cursor);
    if (!cursor.StartsWith(kQuote)) return kExpressionError;
    const Text right = ReadQuotedOperand(cursor);
    SkipBlanks(cursor);

    // Texts compare by code unit: char16_t is unsigned, so the view's
    // comparison is the ordinal one.
    const int order = IsIntegerText(left) && IsIntegerText(right) ? CompareIntegerTexts(left, right)
                                                                   : Sign(TextView(left).compare(right));
    bool result;
    if (op == u"=") {
        result = order == 0;
    } else if (op == u"<>") {
        result = order != 0;
    } else if (op == u"<=") {
        result = order <= 0;
    } else if (op == u"<") {
        result = order < 0;
    } else if (op == u">=") {
        result = order >= 0;
    } else if (op == u">") {
        result = order > 0;
    } else {
        return kExpressionError;
    }
    return result ? kExpressionTrue : kExpressionFalse;
}

int EvaluateTerm(ExpressionCursor& cursor) { return Parse(cursor, Goal::Term); }

int EvaluateChain(ExpressionCursor& cursor) { return Parse(cursor, Goal::Chain); }

Text EvaluateExpression(TextView text) {
    Text wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.push_back(u'(');
    wrapped.append(text);
    wrapped.push_back(u')');
    ExpressionCursor cursor(std::move(wrapped));
    const int value = EvaluateChain(cursor);
    if (value == kExpressionError || !cursor.Empty()) return u"ERROR";
    return value == kExpressionTrue ? u"TRUE" : u"FALSE";
}

bool IsValidExpression(TextView text) {
    Text quoted(text);
    std::replace(quoted.begin(), quoted.end(), u'$', kQuote);
    return EvaluateExpression(quoted) != u"ERROR";
}

}  // namespace qiv
