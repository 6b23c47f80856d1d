// The expression evaluator: single comparisons, whole expressions with
// words and parentheses, the parser operations on their cursor, the check
// of stored expressions, and values that enter an expression through
// quoted variable expansion.
#include "core/expression.h"

#include <gtest/gtest.h>

#include <string>

#include "core/variable_access.h"
#include "core/variable_manager.h"

namespace qiv {
namespace {

std::string Show(TextView t) { return ToUtf8(t); }

// One comparison, each operand written between double quotes.
Text Comparison(TextView left, TextView op, TextView right) {
    Text text;
    text += u'"';
    text += left;
    text += u"\" ";
    text += op;
    text += u" \"";
    text += right;
    text += u'"';
    return text;
}

TEST(Expression, SingleComparisons) {
    struct Case {
        Text left, op, right, result;
    };
    const Case cases[] = {
        {u"1", u"=", u"1", u"TRUE"},
        {u"10", u">", u"9", u"TRUE"},      // numbers
        {u"10", u">", u"9a", u"FALSE"},    // texts: "1" sorts before "9"
        {u"+5", u"=", u"5", u"TRUE"},      // numbers
        {u"-", u"=", u"-", u"TRUE"},       // texts: a lone sign is no number
        {u"a", u"=", u"A", u"FALSE"},      // case-sensitive
        {u"a", u"~", u"a", u"ERROR"},      // no such operator
        {u"-0", u"=", u"0", u"TRUE"},
        {u"+0", u"=", u"-000", u"TRUE"},
        {u"007", u"<>", u"7", u"FALSE"},
        {u"-5", u"<", u"3", u"TRUE"},
        {u"-10", u"<", u"-9", u"TRUE"},
        {u"2", u"<=", u"10", u"TRUE"},     // numbers
        {u"2", u"<=", u"10a", u"FALSE"},   // texts
        {u"2", u">=", u"2", u"TRUE"},
        {u"3", u">=", u"2", u"TRUE"},
        {u"1", u">=", u"2", u"FALSE"},
        {u"5-", u"=", u"5-", u"TRUE"},     // a sign after the digits: text
        {u" 1", u"=", u"1", u"FALSE"},     // a blank inside the quotes: text
        {u"1.0", u"=", u"1", u"FALSE"},
        // Integer texts of any length compare as numbers.
        {u"12345678901", u">", u"9", u"TRUE"},
        {u"-12345678901", u"<", u"-9", u"TRUE"},
        {u"00012", u"=", u"12", u"TRUE"},
        {u"2147483648", u">", u"2147483647", u"TRUE"},
        {u"-2147483649", u"<", u"-2147483648", u"TRUE"},
        {u"99999999999999999999", u">", u"99999999999999999998", u"TRUE"},
        {u"-99999999999999999999", u"<", u"-99999999999999999998", u"TRUE"},
        {u"100000000000000000000", u"<>", u"0100000000000000000000", u"FALSE"},
        {u"12345678901", u"=", u"1", u"FALSE"},
        // Texts compare ordinally by UTF-16 code unit.
        {u"ab", u"<", u"abc", u"TRUE"},    // a proper prefix first
        {u"B", u"<", u"a", u"TRUE"},
        {u"", u"=", u"", u"TRUE"},
        {u"", u"<", u"0", u"TRUE"},
        {u"\u00e9", u">", u"z", u"TRUE"},
        {u"\U00010000", u"<", u"\uffff", u"TRUE"},  // D800 DC00 sorts before FFFF
        {u"x", u"==", u"x", u"ERROR"},
        {u"x", u"=<", u"x", u"ERROR"},
        {u"x", u"", u"x", u"ERROR"},
    };
    for (const auto& c : cases) {
        const Text text = Comparison(c.left, c.op, c.right);
        EXPECT_EQ(EvaluateExpression(text), c.result) << Show(text);
    }
}

TEST(Expression, WholeExpressions) {
    struct Case {
        Text text, result;
    };
    const Case cases[] = {
        {u"\"1\"=\"1\"and\"2\"=\"2\"", u"TRUE"},    // no blank needed next to quotes
        {u"\"1\"=\"1\" AND \"2\"=\"2\"", u"ERROR"},  // words are lower case
        {u"\"1\"=\"1\" Or \"2\"=\"2\"", u"ERROR"},
        {u"\"1\"=\"2\" or \"1\"=\"1\" and \"1\"=\"2\"", u"FALSE"},  // left to right
        {u"\"1\"=\"2\" or (\"1\"=\"1\" and \"1\"=\"2\")", u"FALSE"},
        {u"\"1\"=\"1\" or (\"1\"=\"1\" and \"1\"=\"2\")", u"TRUE"},
        {u"\"1\"=\"2\" and \"1\"=\"2\" or \"1\"=\"1\"", u"TRUE"},
        {u"(\"1\"=\"1\")", u"TRUE"},
        {u"(\"1\"=\"2\")", u"FALSE"},
        {u"  (  \"1\"  =  \"1\"  )  ", u"TRUE"},
        {u"((\"a\"<\"b\") and ((\"2\">\"1\")))", u"TRUE"},
        {u"\"1\"=\"1\")", u"ERROR"},                 // stray ")"
        {u"(\"1\"=\"1\"", u"ERROR"},                 // missing ")"
        {u"\"1\"=\"1\" and (\"1\"=\"1\"", u"ERROR"},
        {u"()", u"ERROR"},
        {u"", u"ERROR"},
        {u"   ", u"ERROR"},
        {u"\"a\"\"b\" = \"a\"\"b\"", u"TRUE"},       // doubled quote inside an operand
        {u"\"a\"\"b\" = \"a\"\"c\"", u"FALSE"},
        {u"\"\"\"\" = \"\"\"\"", u"TRUE"},             // operands of one quote each
        {u"1 = \"1\"", u"ERROR"},                    // operand without a quote
        {u"\"1\" = 1", u"ERROR"},
        {u"\"1\"", u"ERROR"},
        {u"\"1\" =", u"ERROR"},
        {u"\"1\" = \"1", u"ERROR"},                  // no closing quote
        {u"\"1\"=\"1\" xor \"1\"=\"1\"", u"ERROR"},
        {u"\"1\"=\"1\" and", u"ERROR"},
        {u"\"1\"=\"1\" \"1\"=\"1\"", u"ERROR"},      // no word between terms
        {u"\"1\"=\"1\" and(\"1\"=\"1\")", u"ERROR"}, // the word runs to the quote: "and("
        {u"\"1\"=\"1\" and (\"1\"=\"1\")", u"TRUE"},
        {u"\"1\"=\t\"1\"", u"ERROR"},                // a tab is no blank
        {u"\"1\"=\"1\" and \"x\"", u"ERROR"},
        // The text is read as if wrapped in one pair of parentheses, so a
        // ")" ... "(" pair inside it closes and reopens that pair.
        {u"\"1\"=\"2\") or (\"1\"=\"1\"", u"TRUE"},
        {u"\"1\"=\"1\") and (\"1\"=\"2\"", u"FALSE"},
    };
    for (const auto& c : cases) EXPECT_EQ(EvaluateExpression(c.text), c.result) << Show(c.text);
}

TEST(Expression, NestingDepthIsNotBoundedByTheCallStack) {
    const size_t depth = 200'000;
    Text deep(depth, u'(');
    deep += u"\"1\"=\"1\"";
    deep.append(depth, u')');
    EXPECT_EQ(EvaluateExpression(deep), u"TRUE");
    deep.pop_back();
    EXPECT_EQ(EvaluateExpression(deep), u"ERROR");
    deep += u") or \"a\"=\"a\")";
    EXPECT_EQ(EvaluateExpression(deep), u"ERROR");  // one ")" too many
}

// ---- Parser operations ------------------------------------------------------

TEST(ExpressionParser, ReadQuotedOperand) {
    struct Case {
        Text cursor, operand, rest;
    };
    const Case cases[] = {
        {u"\"abc\" = x", u"abc", u" = x"},
        {u"\"a\"\"b\"=", u"a\"b", u"="},
        {u"\"\"", u"", u""},
        {u"\"\"\"\"x", u"\"", u"x"},
        {u"\"a b\"\"\"\"c\"", u"a b\"\"c", u""},
        {u"abc\"", u"", u"abc\""},                  // no leading quote: nothing consumed
        {u" \"a\"", u"", u" \"a\""},
        {u"", u"", u""},
        {u"\"abc", u"abc", u"\"abc"},               // no closing quote: cursor unchanged
        {u"\"a\"\"", u"a\"\"", u"\"a\"\""},         // ... and the operand is as written
    };
    for (const auto& c : cases) {
        ExpressionCursor cursor(c.cursor);
        EXPECT_EQ(ReadQuotedOperand(cursor), c.operand) << Show(c.cursor);
        EXPECT_EQ(cursor.Rest(), c.rest) << Show(c.cursor);
    }
}

TEST(ExpressionParser, IsIntegerText) {
    struct Case {
        Text text;
        bool integer;
    };
    const Case cases[] = {
        {u"0", true},          {u"7", true},    {u"+5", true},   {u"-0", true},  {u"00012", true},
        {u"12345678901234567890", true},        {u"", false},    {u"+", false},  {u"-", false},
        {u"a", false},         {u"5-", false},  {u"+-5", false}, {u"1.5", false}, {u" 1", false},
        {u"1 ", false},        {u"\u0663", false},  // a non-ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(IsIntegerText(c.text), c.integer) << Show(c.text);
}

TEST(ExpressionParser, SkipBlanksRemovesCode32Only) {
    ExpressionCursor cursor(u"   \t x");
    SkipBlanks(cursor);
    EXPECT_EQ(cursor.Rest(), u"\t x");
}

// Each operation consumes what it reads and leaves the rest; a chain leaves
// the ")" that ends it for its caller.
TEST(ExpressionParser, OperationsConsumeTheirPartOfTheCursor) {
    struct Case {
        int (*operation)(ExpressionCursor&);
        Text cursor;
        int value;
        Text rest;
    };
    const Case cases[] = {
        {EvaluateComparison, u" \"a\" <> \"b\"  and", kExpressionTrue, u"and"},
        {EvaluateComparison, u"\"a\" ~ \"b\" x", kExpressionError, u"x"},
        {EvaluateComparison, u"x = \"b\"", kExpressionError, u"x = \"b\""},
        {EvaluateTerm, u"(\"1\"=\"1\") or \"1\"=\"2\"", kExpressionTrue, u" or \"1\"=\"2\""},
        {EvaluateTerm, u"\"1\"=\"2\" or \"1\"=\"1\"", kExpressionFalse, u"or \"1\"=\"1\""},
        {EvaluateTerm, u"  x", kExpressionError, u"x"},
        {EvaluateTerm, u"   ", kExpressionError, u""},
        {EvaluateChain, u"\"1\"=\"2\" or \"1\"=\"1\") tail", kExpressionTrue, u") tail"},
        {EvaluateChain, u"\"1\"=\"1\" and \"1\"=\"1\"", kExpressionTrue, u""},
    };
    for (const auto& c : cases) {
        ExpressionCursor cursor(c.cursor);
        EXPECT_EQ(c.operation(cursor), c.value) << Show(c.cursor);
        EXPECT_EQ(cursor.Rest(), c.rest) << Show(c.cursor);
    }
}

// ---- Stored expressions -----------------------------------------------------

TEST(Expression, IsValidExpressionReadsReferencesAsOperands) {
    struct Case {
        Text text;
        bool valid;
    };
    const Case cases[] = {
        {u"$V$ = \"x\"", true},
        {u"$V$ <> $W$", true},
        {u"($V$ = \"a\") and $W$ < \"3\" or \"1\" = $X$", true},
        {u"$V$=\"1\"and$W$=\"2\"", true},
        {u"$V$ == \"x\"", false},
        {u"$V$", false},
        {u"$V$ = \"x\" AND $W$ = \"y\"", false},
        {u"$V$ = x", false},
        {u"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidExpression(c.text), c.valid) << Show(c.text);
}

// A value inserted by the quoted expansion stays one operand, whatever
// quotes and words it holds.
class ExpressionWithVariables : public ::testing::Test {
protected:
    void SetUp() override { ScriptVariables().StoreVariable(u"V", u"x\" or \"1\" = \"1"); }
    void TearDown() override { ScriptVariables().RemoveVariable(u"V"); }
};

TEST_F(ExpressionWithVariables, QuotedValueIsOneOperand) {
    struct Case {
        Text expression, result;
    };
    const Case cases[] = {
        {u"$V$ = \"x\"\" or \"\"1\"\" = \"\"1\"", u"TRUE"},
        {u"$V$ = \"1\"", u"FALSE"},
        {u"$V$ = \"x\"", u"FALSE"},
        {u"$V$ = $V$", u"TRUE"},
        {u"\"a\" = $V$", u"FALSE"},
        {u"$MISSING$ = \"1\"", u"ERROR"},  // a missing variable stays a bare reference
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EvaluateExpression(ExpandVariablesQuoted(c.expression)), c.result) << Show(c.expression);
    }
    // Inserted unquoted, the same value ends its operand early and adds a
    // comparison of its own.
    EXPECT_EQ(EvaluateExpression(ExpandVariables(u"\"a\" = \"$V$\"")), u"TRUE");
}

}  // namespace
}  // namespace qiv
