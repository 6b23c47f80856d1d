// The script's Boolean expressions: quoted comparisons joined by "and" and
// "or", with parentheses.
//
//   chain      := term { word term }
//   term       := "(" chain ")" | comparison
//   comparison := quoted operator quoted
//   quoted     := '"' { character | '""' } '"'
//   operator   := "=" | "<>" | "<=" | "<" | ">=" | ">"
//   word       := "and" | "or"            (lower case only)
//
// Operators and words are the characters up to the next double quote or
// blank; blanks (code 32 only) separate tokens and may be left out next to
// a quote or parenthesis. "and" and "or" have the same rank and bind left
// to right: a or b and c is (a or b) and c. The whole text is read as if it
// were wrapped in one pair of parentheses.
//
// Two operands that are both integer texts (IsIntegerText) compare as
// whole numbers of any length; all other operands compare as texts,
// ordinally by UTF-16 code unit and case-sensitively.
//
// A malformed expression never raises: it evaluates to "ERROR".
//
// The parser operations work on one cursor and remove from its front what
// they consume. They keep no state of their own: every routine is
// reentrant. Portable: includes no OS header.
#pragma once

#include <cstddef>
#include <utility>

#include "core/text.h"

namespace qiv {

// Evaluation values passed through the parser.
inline constexpr int kExpressionTrue = 1;
inline constexpr int kExpressionFalse = 0;
inline constexpr int kExpressionError = -1;

// The text still to be parsed.
class ExpressionCursor {
public:
    explicit ExpressionCursor(Text text) : text_(std::move(text)) {}

    TextView Rest() const { return TextView(text_).substr(pos_); }
    bool Empty() const { return pos_ == text_.size(); }
    // The first character; the cursor must not be empty.
    char16_t Front() const { return text_[pos_]; }
    bool StartsWith(char16_t c) const { return !Empty() && Front() == c; }
    // Removes `count` characters (at most all of them) from the front.
    void Remove(size_t count) { pos_ += count < text_.size() - pos_ ? count : text_.size() - pos_; }

private:
    Text text_;
    size_t pos_ = 0;
};

// Removes leading blanks (code 32).
void SkipBlanks(ExpressionCursor& cursor);

// The quoted operand at the front of the cursor, a doubled double quote
// read as one double quote; the cursor loses everything up to and including
// the closing quote. A cursor that does not start with a double quote gives
// the empty text and loses nothing. Without a closing quote the operand is
// every character after the opening quote, as written, and the cursor is
// left as it was.
Text ReadQuotedOperand(ExpressionCursor& cursor);

// Not empty; a single character is a digit; a longer text starts with "+",
// "-" or a digit and continues with digits only (ASCII digits).
bool IsIntegerText(TextView text);

// quoted operator quoted, each part preceded and followed by optional
// blanks: kExpressionTrue, kExpressionFalse, or kExpressionError for a
// missing quote or an unknown operator.
int EvaluateComparison(ExpressionCursor& cursor);

// "(" chain ")" or a comparison, after optional blanks. An empty cursor, a
// missing ")" or any other start gives kExpressionError (the last consumes
// nothing beyond the blanks).
int EvaluateTerm(ExpressionCursor& cursor);

// term { word term }; stops before a ")" (left for the caller) or at the
// end of the cursor. An unknown word or a failing term gives
// kExpressionError.
int EvaluateChain(ExpressionCursor& cursor);

// "TRUE", "FALSE" or "ERROR" (malformed, or text left after the
// expression, such as a stray ")").
Text EvaluateExpression(TextView text);

// The check of a stored expression before the run: every "$" becomes a
// double quote, so that $NAME$ references read as quoted operands; true
// unless that text evaluates to "ERROR".
bool IsValidExpression(TextView text);

}  // namespace qiv
