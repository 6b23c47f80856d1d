/*
 * Checks TextReader and TextWriter against fixed byte strings and against each other: UTF-8 lines
 * with mixed line endings, blocks closed by a "$" line, leading integers, and the errors raised at
 * the end of the input. The reader moves forward through its bytes, so items have to be asked for
 * in the order in which they were written. The first tests work in memory; the fixture near the
 * end gives each disk test a temporary folder of its own.
 */
#include "core/text_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"

namespace qiv {
namespace {

using Lines = std::vector<Text>;

// U+FEFF in UTF-8. The reader drops one at the very start of the bytes and keeps a later one as
// text.
const std::string kBom = "\xEF\xBB\xBF";

// Ends only because each ReadLine brings the reader closer to AtEnd; a read that did not advance
// would loop here forever.
Lines ReadAllLines(const std::string& bytes) {
    TextReader reader(bytes);
    Lines lines;
    while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
    return lines;
}

// Returns the message of the EInOutError that f raises. When nothing is raised the result is a
// marker text, so the caller's comparison fails with a readable difference instead of passing
// unnoticed.
template <typename F>
Text RaisedInOutError(F&& f) {
    try {
        f();
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return u"(nothing raised)";
}

// ---- Lines ------------------------------------------------------------------

TEST(TextReader, ReadsEveryLineEndingMixAndTheByteOrderMark) {
    const struct {
        const char* what;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"empty", "", {}},
        {"no final break", "a", {u"a"}},
        {"CR LF", "a\r\nb\r\n", {u"a", u"b"}},
        {"lone CR and LF mixed", "a\rb\nc\r\nd", {u"a", u"b", u"c", u"d"}},
        {"empty lines", "\r\n\r\n", {u"", u""}},
        {"LF then CR", "a\n\r", {u"a", u""}},
        {"CR then CR LF", "a\r\r\nb", {u"a", u"", u"b"}},
        {"blanks kept", "  a  \r\n\t\r\n", {u"  a  ", u"\t"}},
        {"mark", kBom + "a\r\n", {u"a"}},
        {"mark only", kBom, {}},
        {"mark then empty line", kBom + "\r\n", {u""}},
        {"mark later is text", "a\r\n" + kBom + "b", {u"a", u"\uFEFFb"}},
        {"second mark is text", kBom + kBom + "a", {u"\uFEFFa"}},
        {"cut mark", "\xEF\xBB", {u"\uFFFD"}},
        {"UTF-8", "\xC3\xA9t\xC3\xA9\r\n\xE2\x82\xAC\xF0\x9D\x84\x9E", {u"\u00E9t\u00E9", u"\u20AC\U0001D11E"}},
        {"invalid byte", "a\xFF" "b", {u"a\uFFFDb"}},
        {"sequence cut by the line end", "\xC3\r\nx", {u"\uFFFD", u"x"}},
        {"encoded surrogate", "\xED\xA0\x80", {u"\uFFFD"}},
    };
    // In "a\r\r\nb" the first CR ends "a" by itself and the second pairs with the LF, which gives
    // "a", "" and "b". A break at the very end closes the last line and does not begin another,
    // empty one.
    for (const auto& c : cases) EXPECT_EQ(ReadAllLines(c.bytes), c.lines) << c.what;
}

TEST(TextReader, ReadingPastTheEndRaisesAndStaysAtTheEnd) {
    // Covers input without a line, with only the mark, and with a last line that has or lacks its
    // break. The first two are at the end before anything is read.
    for (const std::string& bytes : {std::string(), kBom, std::string("last\r\n"), std::string("last")}) {
        TextReader reader(bytes);
        if (!reader.AtEnd()) {
            EXPECT_EQ(reader.ReadLine(), u"last");
        }
        ASSERT_TRUE(reader.AtEnd());
        EXPECT_EQ(RaisedInOutError([&] { reader.ReadLine(); }), u"Read beyond end of file");
        EXPECT_EQ(RaisedInOutError([&] { reader.ReadBlock(); }), u"Read beyond end of file");
        EXPECT_EQ(RaisedInOutError([&] { reader.ReadNumber(); }), u"Read beyond end of file");
        // A failed read must leave the reader at the end, or loops that test AtEnd would go on.
        EXPECT_TRUE(reader.AtEnd());
    }
}

// ---- Blocks -----------------------------------------------------------------

TEST(TextReader, BlocksEndAtALineThatIsExactlyDollar) {
    // The "$" line is consumed but is not part of the block, and it needs no line break of its
    // own: "$\r\n$\r\nx\r\n$" gives two empty blocks and then one holding "x".
    const struct {
        const char* what;
        std::string bytes;
        std::vector<Lines> blocks;
    } cases[] = {
        {"two blocks", "a\r\nb\r\n$\r\nc\r\n$\r\n", {{u"a", u"b"}, {u"c"}}},
        {"empty block", "$\r\n$\r\nx\r\n$", {{}, {}, {u"x"}}},
        {"empty lines kept", "\r\n\r\n$\r\n", {{u"", u""}}},
        {"near misses are lines", "$ \r\n $\r\n$$\r\n$\r\n", {{u"$ ", u" $", u"$$"}}},
        {"lone CR and LF", "a\rb\n$\rc\n$", {{u"a", u"b"}, {u"c"}}},
        {"mark", kBom + "$\r\n", {{}}},
    };
    for (const auto& c : cases) {
        TextReader reader(c.bytes);
        std::vector<Lines> blocks;
        while (!reader.AtEnd()) blocks.push_back(reader.ReadBlock());
        EXPECT_EQ(blocks, c.blocks) << c.what;
    }
}

TEST(TextReader, BlockWithoutItsDollarLineRaises) {
    for (const std::string bytes : {"a\r\nb", "a\r\nb\r\n", "$ \r\n", "\r\n"}) {
        TextReader reader(bytes);
        EXPECT_EQ(RaisedInOutError([&] { reader.ReadBlock(); }), u"Read beyond end of file") << bytes;
        // The search for the "$" line has used up all lines by the time it raises, so nothing is
        // left to read.
        EXPECT_TRUE(reader.AtEnd()) << bytes;
    }
}

TEST(TextReader, BlockIntoListAppendsOnlyAWholeBlock) {
    TStringList list;
    list.Add(u"kept");
    TextReader reader("a\r\nb\r\n$\r\nc\r\n");
    reader.ReadBlock(list);
    EXPECT_EQ(list.Lines(), (Lines{u"kept", u"a", u"b"}));
    // The second block, "c", never gets its "$" line. The list must stay as it was, without the
    // lines read before the error.
    EXPECT_THROW(reader.ReadBlock(list), EInOutError);
    EXPECT_EQ(list.Lines(), (Lines{u"kept", u"a", u"b"}));

    THashedStringList hashed;
    // With the mark dropped, "{A}" has index 0 and "x" index 1. Finding it as "X" shows that the
    // lookup ignores letter case.
    TextReader(kBom + "{A}\r\nx\r\n$\r\n").ReadBlock(hashed);
    EXPECT_EQ(hashed.IndexOf(u"X"), 1);
}

// ---- Numbers ----------------------------------------------------------------

TEST(TextReader, NumbersAreTheLeadingIntegerOfTheirLine) {
    const struct {
        std::string line;
        int64_t value;
    } cases[] = {
        {" 42 rest", 42},
        {"-7", -7},
        {"+5", 5},
        {"\t 12", 12},
        {"007", 7},
        {"42rest", 42},
        {"3 4", 3},
        {"-0", 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
    };
    for (const auto& c : cases) {
        // The bytes are a temporary that is gone after this statement, so the reader has to keep
        // its own copy. From "3 4" the number is 3, and the 4 is dropped with the rest of the
        // line.
        TextReader reader(c.line + "\r\nnext");
        EXPECT_EQ(reader.ReadNumber(), c.value) << c.line;
        EXPECT_EQ(reader.ReadLine(), u"next") << "the rest of " << c.line << " was not skipped";
    }
}

TEST(TextReader, NonNumbersRaiseInputError) {
    // A sign needs a digit directly after it, and leading blanks alone do not make a number. The
    // values just outside the int64 range must raise rather than wrap; the two limits themselves
    // are accepted in the test above.
    for (const std::string line :
         {"x", "", " ", "-", "+", "+ 5", "- 7", "--1", "x42", "\xEF\xBC\x91" /* fullwidth 1 */,
          "9223372036854775808", "-9223372036854775809", "99999999999999999999"}) {
        TextReader reader(line + "\r\n2\r\n");
        EXPECT_EQ(RaisedInOutError([&] { reader.ReadNumber(); }), u"Invalid numeric input") << line;
        // The bad line is consumed: reading goes on with the next one.
        EXPECT_EQ(reader.ReadNumber(), 2) << line;
    }
}

// ---- Writing ----------------------------------------------------------------

TEST(TextWriter, WritesUtf8LinesEndedByCrLfAfterAByteOrderMark) {
    TextWriter writer;
    writer.WriteLine(u"a");
    writer.WriteLine(u"");
    writer.WriteLine(u"\u00E9\u20AC\U0001D11E");
    writer.WriteBlock({u"x", u"y"});
    writer.WriteBlock(Lines{});
    // Of the two "$" lines at the end, the first closes the block of "x" and "y", and the second
    // is all that an empty block writes.
    EXPECT_EQ(writer.Bytes(), kBom + "a\r\n\r\n\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\r\nx\r\ny\r\n$\r\n$\r\n");

    // Passing false leaves out the byte order mark, so a writer that has written nothing has no
    // bytes at all.
    TextWriter plain(false);
    EXPECT_EQ(plain.Bytes(), "");
    plain.WriteLine(Text(1, char16_t{0xDC00}));  // an unpaired surrogate cannot be encoded
    EXPECT_EQ(plain.Bytes(), "\xEF\xBF\xBD\r\n");
}

TEST(TextWriter, WhatItWritesReadsBackItemByItem) {
    TStringList list;
    // The comma text holds a quoted path with a blank and a trailing backslash, and an empty field
    // between two commas.
    list.SetCommaText(u"\"C:\\Program Files\\\",,x");
    TextWriter writer;
    writer.WriteBlock(list);
    writer.WriteLine(u"{12345678-1234-1234-1234-123456789ABC}");
    writer.WriteLine(u"");
    writer.WriteLine(IntToText(-3));
    // "$DOLLAR$" starts with the terminator's character but is not exactly "$", so it must not end
    // the block on reading.
    writer.WriteBlock({u"", u"$DOLLAR$", u"  padded  "});
    writer.WriteLine(IntToText(std::numeric_limits<int64_t>::max()));

    TextReader reader(writer.Bytes());
    // The bytes do not tell what kind of item comes next, so these reads repeat the writes above
    // in kind and order.
    EXPECT_EQ(reader.ReadBlock(), list.Lines());
    EXPECT_EQ(reader.ReadLine(), u"{12345678-1234-1234-1234-123456789ABC}");
    EXPECT_EQ(reader.ReadLine(), u"");
    EXPECT_EQ(reader.ReadNumber(), -3);
    EXPECT_EQ(reader.ReadBlock(), (Lines{u"", u"$DOLLAR$", u"  padded  "}));
    EXPECT_EQ(reader.ReadNumber(), std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(reader.AtEnd());
}

// ---- Files ------------------------------------------------------------------

class TextFileOnDisk : public ::testing::Test {
protected:
    // Two random numbers in the name keep test runs that overlap from sharing a folder.
    void SetUp() override {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  ("textbase-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
    }
    // The error_code overload reports a failed removal without throwing, so leftovers on disk do
    // not turn into a test failure.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Goes through filesystem::path in UTF-16 both ways, so a non-ASCII name does not pass through
    // a narrow encoding.
    Text PathOf(const Text& name) const { return (folder_ / std::filesystem::path(name)).u16string(); }

    std::filesystem::path folder_;
};

TEST_F(TextFileOnDisk, SavedFileLoadsBackUnderANonAsciiName) {
    const Text path = PathOf(u"setup \u00E9\u20AC.txt");
    TextWriter writer;
    writer.WriteBlock({u"\u00E9", u"b"});
    writer.WriteLine(u"7");
    writer.SaveToFile(path);

    // Binary mode matters where text mode would turn CR LF into LF and make the comparison fail.
    std::ifstream raw(std::filesystem::path(path), std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string onDisk((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, writer.Bytes());

    TextReader reader = TextReader::FromFile(path);
    EXPECT_EQ(reader.ReadBlock(), (Lines{u"\u00E9", u"b"}));
    EXPECT_EQ(reader.ReadNumber(), 7);
    EXPECT_TRUE(reader.AtEnd());
}

TEST_F(TextFileOnDisk, SavingOverwritesALongerFile) {
    const Text path = PathOf(u"state.dat");
    TextWriter longer(false);
    // 100 lines of 10 bytes against 5 bytes in the second file: without truncation, remains of the
    // old text would follow "new".
    for (int i = 0; i < 100; ++i) longer.WriteLine(u"old line");
    longer.SaveToFile(path);
    TextWriter shorter(false);
    shorter.WriteLine(u"new");
    shorter.SaveToFile(path);
    TextReader reader = TextReader::FromFile(path);
    EXPECT_EQ(reader.ReadLine(), u"new");
    EXPECT_TRUE(reader.AtEnd());
}

TEST_F(TextFileOnDisk, EmptyFileHasNoLines) {
    const Text path = PathOf(u"empty.txt");
    // Without the mark this saves a file of zero bytes.
    TextWriter(false).SaveToFile(path);
    EXPECT_TRUE(TextReader::FromFile(path).AtEnd());
}

TEST_F(TextFileOnDisk, MissingFilesRaiseFileStreamErrorsNamingThePath) {
    const Text missing = PathOf(u"missing.txt");
    try {
        (void)TextReader::FromFile(missing);
        // ADD_FAILURE records the failure and lets the test go on, so the saving half below still
        // runs.
        ADD_FAILURE() << "opening a missing file did not raise";
    } catch (const EFileStreamError& e) {
        EXPECT_EQ(e.Message(), u"Cannot open file \"" + missing + u"\"");
    }
    // "no folder" is never created, and saving is expected to raise rather than create it.
    const Text inMissingFolder = (folder_ / "no folder" / "x.txt").u16string();
    try {
        TextWriter().SaveToFile(inMissingFolder);
        ADD_FAILURE() << "creating a file in a missing folder did not raise";
    } catch (const EFileStreamError& e) {
        EXPECT_EQ(e.Message(), u"Cannot create file \"" + inMissingFolder + u"\"");
    }
}

}  // namespace
}  // namespace qiv
