// The form text compiler: value syntax to value kinds, object headers,
// errors with their positions, damaged input, and compile-then-read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/form_stream.h"
#include "ui/form_text.h"

namespace qiv::ui {
namespace {

// Wraps the value text as the single property of a minimal form, so a row needs no more than the
// text after the equals sign. The count check does not stop the test, which is why the element is
// fetched with at(): with no property it throws instead of reading out of bounds.
FormValue ValueOf(const std::string& text) {
    const FormNode n = ParseFormText("object F: TForm\n  P = " + text + "\nend\n");
    EXPECT_EQ(n.properties.size(), 1u);
    return n.properties.at(0).Value();
}

// The expected number is held in 64 bits, so one column can carry both ends of the Int64 range as
// well as the one-byte cases.
struct ScalarRow {
    const char* text;
    ValueKind kind;
    int64_t integer;
};

// The kind follows from the signed range that holds the number: 127 fits Int8, 128 needs Int16,
// and the negative side reaches one further, so -128 is still Int8. Hex digits give a value, not a
// bit pattern: $FF is 255 and takes Int16, and $FFFFFFFF takes Int64 instead of becoming -1.
// Leading zeros do not widen the kind.
TEST(FormTextValue, IntegersTakeTheSmallestKind) {
    const ScalarRow rows[] = {
        {"0", ValueKind::Int8, 0},
        {"-128", ValueKind::Int8, -128},
        {"127", ValueKind::Int8, 127},
        {"128", ValueKind::Int16, 128},
        {"-129", ValueKind::Int16, -129},
        {"32767", ValueKind::Int16, 32767},
        {"32768", ValueKind::Int32, 32768},
        {"-2147483648", ValueKind::Int32, INT32_MIN},
        {"2147483648", ValueKind::Int64, int64_t(1) << 31},
        {"-9223372036854775808", ValueKind::Int64, INT64_MIN},
        {"9223372036854775807", ValueKind::Int64, INT64_MAX},
        {"$FF", ValueKind::Int16, 255},
        {"$7f", ValueKind::Int8, 127},
        {"$00FF8000", ValueKind::Int32, 0xFF8000},
        {"$FFFFFFFF", ValueKind::Int64, 0xFFFFFFFFLL},
    };
    for (const ScalarRow& row : rows) {
        SCOPED_TRACE(row.text);
        const FormValue v = ValueOf(row.text);
        EXPECT_EQ(v.kind, row.kind);
        EXPECT_EQ(v.integer, row.integer);
    }
}

// A point or an exponent makes a number Extended, while a suffix in either case picks another
// kind. The suffix is enough by itself: 3D has no point and is still a Date.
TEST(FormTextValue, FloatsAndTheirSuffixes) {
    struct Row {
        const char* text;
        ValueKind kind;
        double real;
    };
    const Row rows[] = {
        {"1.5", ValueKind::Extended, 1.5},     {"-0.125", ValueKind::Extended, -0.125},
        {"1E3", ValueKind::Extended, 1000},    {"2.5e-3", ValueKind::Extended, 0.0025},
        {"1.25E+20", ValueKind::Extended, 1.25e20},
        {"0.1", ValueKind::Extended, 0.1},     {"1.5s", ValueKind::Single, 1.5},
        {"0.1S", ValueKind::Single, double(0.1f)}, {"45000.5d", ValueKind::Date, 45000.5},
        {"3D", ValueKind::Date, 3.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const FormValue v = ValueOf(row.text);
        EXPECT_EQ(v.kind, row.kind);
        // The comparison is exact on purpose. 0.1S must equal double(0.1f), which differs from
        // 0.1, so a parser that forgot to narrow the value to single precision would fail here.
        EXPECT_EQ(v.real, row.real);
        // An Extended value carries its number twice, as a double and in the extended encoding.
        // Converting the encoding back must give the same double, or the two would disagree.
        if (row.kind == ValueKind::Extended) {
            EXPECT_EQ(ExtendedToDouble(v.extended), row.real);
        }
    }
    // A currency's number is its raw value in units of 1/10000.
    EXPECT_EQ(ValueOf("12345c").kind, ValueKind::Currency);
    // The integer is the number as written: 12345c stores 12345 and is not multiplied by 10000. In
    // the next check rounding half to even would give -2, so the row tells the two rules apart.
    EXPECT_EQ(ValueOf("12345c").integer, 12345);
    EXPECT_EQ(ValueOf("-2.5C").integer, -3);  // rounded half away from zero
}

// Quoted pieces and # codes join directly or through a plus, which may carry the string onto the
// next line. The kind depends on the joined text: codes up to 127 stay String, and one character
// from 128 up turns the whole into WString. Code 128512 lies above 0xFFFF, so it becomes a
// surrogate pair in UTF-16.
TEST(FormTextValue, StringsJoinAndChooseTheirKind) {
    struct Row {
        std::string text;
        ValueKind kind;
        Text value;
    };
    const Row rows[] = {
        {"'abc'", ValueKind::String, u"abc"},
        {"''", ValueKind::String, u""},
        {"'it''s'", ValueKind::String, u"it's"},
        {"''''", ValueKind::String, u"'"},
        {"'a'#13#10'b'", ValueKind::String, u"a\r\nb"},
        {"#$41#66", ValueKind::String, u"AB"},
        {"'a' + 'b' +\n    'c'", ValueKind::String, u"abc"},
        {"'x'#127", ValueKind::String, u"x\x7F"},
        {"#128", ValueKind::WString, u"\u0080"},
        {"'Gr'#252'n'", ValueKind::WString, u"Gr\u00FCn"},
        {"'plain' + #8364", ValueKind::WString, u"plain\u20AC"},
        {"#128512", ValueKind::WString, u"\U0001F600"},
        {"'caf\xC3\xA9'", ValueKind::WString, u"caf\u00E9"},
        {"'" + std::string(255, 'x') + "'", ValueKind::String, Text(255, u'x')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const FormValue v = ValueOf(row.text);
        EXPECT_EQ(v.kind, row.kind);
        EXPECT_EQ(v.text, row.value);
    }
    // Neither piece passes the 255 characters a String can hold, but together they make 200 + 56 =
    // 256. LString is therefore right only if the kind is chosen after joining.
    const FormValue longer = ValueOf("'" + std::string(200, 'y') + "' + '" + std::string(56, 'y') + "'");
    EXPECT_EQ(longer.kind, ValueKind::LString);
    EXPECT_EQ(longer.text, Text(256, u'y'));
}

// The words true, false and nil become kinds of their own in any letter case. Other words, dotted
// ones included, stay identifiers with their text kept.
TEST(FormTextValue, IdentifiersSetsListsBinaryAndCollections) {
    EXPECT_EQ(ValueOf("bsDialog").kind, ValueKind::Ident);
    EXPECT_EQ(ValueOf("Form1.Panel1").text, u"Form1.Panel1");
    EXPECT_EQ(ValueOf("TRUE").kind, ValueKind::True);
    EXPECT_EQ(ValueOf("false").kind, ValueKind::False);
    EXPECT_EQ(ValueOf("Nil").kind, ValueKind::Nil);

    const FormValue set = ValueOf("[akLeft, akTop,akRight]");
    EXPECT_EQ(set.kind, ValueKind::Set);
    EXPECT_EQ(set.set, (std::vector<Text>{u"akLeft", u"akTop", u"akRight"}));
    EXPECT_TRUE(ValueOf("[]").set.empty());

    // List elements are separated by white space alone and may mix kinds and nest. The size check
    // is an ASSERT because the lines below index into the list.
    const FormValue list = ValueOf("(\n 1 'two' three [x] (4) {0A} ())");
    ASSERT_EQ(list.list.size(), 7u);
    EXPECT_EQ(list.list[2].kind, ValueKind::Ident);
    EXPECT_EQ(list.list[3].kind, ValueKind::Set);
    EXPECT_EQ(list.list[4].list.at(0).integer, 4);
    EXPECT_EQ(list.list[5].bytes, std::vector<uint8_t>{0x0A});
    EXPECT_TRUE(list.list[6].list.empty());

    // Hex digits may be in either case and may be broken by spaces and line ends, which add
    // nothing to the bytes.
    EXPECT_EQ(ValueOf("{\n  00ff7F\n  80 }").bytes, (std::vector<uint8_t>{0x00, 0xFF, 0x7F, 0x80}));
    EXPECT_TRUE(ValueOf("{}").bytes.empty());

    // The items cover the three shapes: properties without an index, an index without properties,
    // and neither. An item without brackets has an empty order list, so a missing index can be
    // told from any written one.
    const FormValue coll = ValueOf("<\n item\n  A = 1\n  B.C = 'x'\n end\n item [3]\n end\n item\n end>");
    EXPECT_EQ(coll.kind, ValueKind::Collection);
    ASSERT_EQ(coll.items.size(), 3u);
    EXPECT_TRUE(coll.items[0].order.empty());
    EXPECT_EQ(coll.items[0].properties.at(1).name, u"B.C");
    ASSERT_EQ(coll.items[1].order.size(), 1u);
    EXPECT_EQ(coll.items[1].order[0].integer, 3);
    EXPECT_TRUE(coll.items[2].properties.empty());
    EXPECT_TRUE(ValueOf("<>").items.empty());
}

// The header keywords are read in any letter case, and the last end needs no line break after it.
// A header with a single word, such as TSpacer, gives the class and leaves the name empty.
TEST(FormTextObject, HeadersFlagsAndNesting) {
    const FormNode root = ParseFormText(
        "INHERITED Page: TPage\n"
        "  inherited Panel1: TPanel [2]\n"
        "  end\n"
        "  Inline Frame1: TFrame1\n"
        "    object Label1: TLabel [0]\n"
        "      Caption = 'x'\n"
        "    end\n"
        "  end\n"
        "  object TSpacer\n"
        "  end\n"
        "end");
    EXPECT_TRUE(root.inherited);
    EXPECT_EQ(root.name, u"Page");
    EXPECT_EQ(root.className, u"TPage");
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_TRUE(root.children[0].inherited);
    EXPECT_EQ(root.children[0].childPosition, 2);
    EXPECT_TRUE(root.children[1].inlined);
    // A missing position is not the same as position 0: Frame1 has no brackets and tests false,
    // while Label1 below is written with [0] and compares equal to 0.
    EXPECT_FALSE(root.children[1].childPosition);
    EXPECT_EQ(root.children[1].children.at(0).childPosition, 0);
    EXPECT_EQ(root.children[1].children.at(0).properties.at(0).name, u"Caption");
    EXPECT_EQ(root.children[2].className, u"TSpacer");
    EXPECT_TRUE(root.children[2].name.empty());
}

// Lines and columns count from 1, and the position is where the offending token starts. An odd
// digit count is reported at the opening brace, column 7, but a bad digit at the digit itself,
// column 9. Several rows sit one step past a limit: 9223372036854775808 is INT64_MAX + 1, 1114112
// is one above the last Unicode code point, and the name has 256 characters.
TEST(FormTextErrors, RaiseWithLineAndColumn) {
    struct Row {
        const char* label;
        std::string text;
        size_t line, column;
    };
    const Row rows[] = {
        {"no object keyword", "form F: TForm\nend", 1, 1},
        {"missing class", "object F: 12\nend", 1, 11},
        {"missing end", "object F: TForm\n  A = 1\n", 3, 1},
        {"unterminated string", "object F: TForm\n  A = 'abc\nend", 2, 7},
        {"property after child", "object F: TForm\n  object B: TB\n  end\n  A = 1\nend", 4, 3},
        {"odd binary", "object F: TForm\n  A = {ABC}\nend", 2, 7},
        {"bad binary digit", "object F: TForm\n  A = {AG}\nend", 2, 9},
        {"unterminated binary", "object F: TForm\n  A = {AB", 2, 7},
        {"integer overflow", "object F: TForm\n  A = 9223372036854775808\nend", 2, 7},
        {"hex overflow", "object F: TForm\n  A = $10000000000000000\nend", 2, 7},
        {"plus without string", "object F: TForm\n  A = 'a' + 1\nend", 2, 13},
        {"missing equals", "object F: TForm\n  A 1\nend", 2, 5},
        {"unexpected character", "object F: TForm\n  A = @\nend", 2, 7},
        {"text after root", "object F: TForm\nend\nobject G: TForm\nend", 3, 1},
        {"collection without item", "object F: TForm\n  A = <x>\nend", 2, 8},
        {"set without identifier", "object F: TForm\n  A = [1]\nend", 2, 8},
        {"character code out of range", "object F: TForm\n  A = #1114112\nend", 2, 7},
        {"hash without code", "object F: TForm\n  A = #x\nend", 2, 7},
        {"number glued to a word", "object F: TForm\n  A = 12ab\nend", 2, 7},
        {"child position not an integer", "object F: TForm ['a']\nend", 1, 18},
        {"float out of range", "object F: TForm\n  A = 1e99999\nend", 2, 7},
        {"single out of range", "object F: TForm\n  A = 1e300s\nend", 2, 7},
        {"name too long for a short string", "object F: TForm\n  " + std::string(256, 'N') + " = 1\nend", 2, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        try {
            // Reaching the next line means the text was accepted, which is a failure. An exception
            // of another type is not caught here and fails the test as well.
            ParseFormText(row.text);
            ADD_FAILURE() << "no error";
        } catch (const EParserError& e) {
            EXPECT_EQ(e.Line(), row.line) << ToUtf8(e.Message());
            EXPECT_EQ(e.Column(), row.column) << ToUtf8(e.Message());
        }
    }
}

// Shared by the truncation and the compile tests, so it mixes many value kinds with nested, inline
// and inherited objects. Code 8211 is above 127 and makes the caption a wide string.
const char kForm[] = R"(object Form1: TForm1
  Caption = 'Setup '#8211' ready' +
    ' to go'
  Tag = 100
  Scale = 1.25
  Cur = 50000c
  Anchors = [akLeft, akTop]
  Items.Strings = (
    'a'
    'b')
  Data = {00FF}
  Cols = <
    item [1]
      Width = 40
    end>
  inline Frame1: TFrame1 [0]
    inherited Img: TImage
    end
  end
end
)";

TEST(FormTextDamage, EveryTruncationRaisesAParserError) {
    const std::string full = kForm;
    const size_t last = full.rfind("end");
    // The loop stops just short of the root's complete end, so n = 0 (empty text) up to a cut
    // after "en" must all throw. The prefix of last + 3 characters is the first whole form, and it
    // parses without the final line break.
    for (size_t n = 0; n < last + 3; ++n) EXPECT_THROW(ParseFormText(full.substr(0, n)), EParserError) << n;
    EXPECT_NO_THROW(ParseFormText(full.substr(0, last + 3)));
}

TEST(FormTextDamage, NestingIsBounded) {
    const auto lists = [](int depth) {
        return "object F: TForm\n  A = " + std::string(depth, '(') + std::string(depth, ')') + "\nend";
    };
    // The root object is one level, each list one more.
    EXPECT_NO_THROW(ParseFormText(lists(kMaxFormNesting - 1)));
    EXPECT_THROW(ParseFormText(lists(kMaxFormNesting)), EParserError);
    std::string objects;
    // Headers and ends are balanced, so the depth is the one thing wrong with this text. The bound
    // has to hold for nested objects as it does for lists.
    for (int i = 0; i < kMaxFormNesting + 1; ++i) objects += "object A: T\n";
    for (int i = 0; i < kMaxFormNesting + 1; ++i) objects += "end\n";
    EXPECT_THROW(ParseFormText(objects), EParserError);
}

TEST(FormTextCompile, ReadingTheCompiledBytesGivesTheParsedTree) {
    const FormNode parsed = ParseFormText(kForm);
    // The text is parsed twice, once for the tree and once inside the compiler. Equality after
    // reading the bytes back shows that the binary form loses nothing the tree compares.
    const std::vector<uint8_t> bytes = CompileFormText(kForm);
    EXPECT_TRUE(ReadFormStream(bytes) == parsed);
    // The deepest tree the compiler takes is one the reader takes too.
    const std::string deep = "object F: TForm\n  A = " + std::string(kMaxFormNesting - 1, '(') +
                             std::string(kMaxFormNesting - 1, ')') + "\nend";
    // If the reader counted levels differently from the parser, a form could compile and then be
    // refused on loading. This depth, the root plus kMaxFormNesting - 1 lists, sits exactly on the
    // limit.
    EXPECT_TRUE(ReadFormStream(CompileFormText(deep)) == ParseFormText(deep));
}

}  // namespace
}  // namespace qiv::ui
