// The reading statements run through the executor's dispatch on files of
// a folder of their own and on keys of the registry (the in-memory one on
// the host, the prefix's under Wine) below Software\QivTest, removed
// afterwards.
#include "executor/file_read_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/variable_access.h"
#include "system/registry.h"
#include "tests/executor/file_statement_fixture.h"
#include "tests/support/computer_name.h"

namespace qiv {
namespace {

using test::FileStatementTest;
using test::StatementRun;

// The parts of a "$NEWLINE$"-joined text, sorted.
std::vector<Text> SortedParts(const Text& joined) {
    std::vector<Text> parts;
    // An empty list has no parts. Without this check the loop would give one empty part, and a key
    // without names would not compare equal to {}.
    if (joined.empty()) return parts;
    for (size_t at = 0;;) {
        const size_t end = joined.find(u"$NEWLINE$", at);
        // The last part has no separator behind it and runs to the end of the text; it is stored
        // before the loop ends, so it is not lost.
        parts.push_back(joined.substr(at, end == Text::npos ? Text::npos : end - at));
        if (end == Text::npos) break;
        // 9 is the length of "$NEWLINE$". In "a$NEWLINE$b" the separator is found at 1, so the
        // next part starts at 10.
        at = end + 9;
    }
    // Sorting keeps the tests independent of the order in which the registry lists its names.
    std::sort(parts.begin(), parts.end());
    return parts;
}

// ---- Files -----------------------------------------------------------------

class FileReadTest : public FileStatementTest {
protected:
    // Versions the table gives for the files named in `versions` (the
    // Wine tests read real version resources).
    void GiveVersions(std::map<Text, FileVersionNumbers> versions) {
        // The map is captured by copy because the function is called after GiveVersions has
        // returned. The lookup is by exact path, so keys have to be built with Path() as the
        // statement's parameters are.
        System().FileVersion = [versions](const Text& path) {
            const auto found = versions.find(path);
            return found == versions.end() ? FileVersionNumbers{} : found->second;
        };
    }
};

TEST_F(FileReadTest, GetFileVersionJoinsTheFourPartsAndWritesTheNamedVariable) {
    // The last part is above 32767, so reading it as a signed 16-bit number would show up as a
    // negative part.
    GiveVersions({{Path(u"versioned.dll"), {1, 2, 3, 40000}}});
    File(u"versioned.dll");
    File(u"plain.txt");
    // The second row shows that a name written with its dollar signs sets the variable without
    // them. A file without a version and a missing file both give four zeros, so a script cannot
    // tell them apart by this result.
    const struct {
        const char16_t* file;
        const char16_t* name;  // parameter 2
        const char16_t* variable;
        const char16_t* expected;
    } cases[] = {
        {u"versioned.dll", u"V", u"V", u"1.2.3.40000"},
        {u"versioned.dll", u"$DOLLAR$", u"DOLLAR", u"1.2.3.40000"},
        {u"plain.txt", u"P", u"P", u"0.0.0.0"},
        {u"missing.dll", u"M", u"M", u"0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.file));
        StatementRun run;
        run.Run(u"Get File Version", {Path(c.file), c.name});
        EXPECT_EQ(GetVariable(c.variable), c.expected);
    }
}

TEST_F(FileReadTest, DoesFileFolderExistTellsFilesFromFolders) {
    File(u"file.txt");
    Folder(u"folder");
    // A path of the other kind counts as not existing: a folder asked for as a file gives FALSE,
    // and so does a file asked for as a folder. "-1" is accepted as true.
    const struct {
        const char16_t* path;
        const char16_t* forFile;
        const char16_t* expected;
    } cases[] = {
        {u"file.txt", u"TRUE", u"TRUE"},     {u"file.txt", u"FALSE", u"FALSE"},
        {u"folder", u"TRUE", u"FALSE"},      {u"folder", u"FALSE", u"TRUE"},
        {u"missing", u"TRUE", u"FALSE"},     {u"missing", u"FALSE", u"FALSE"},
        {u"file.txt", u"-1", u"TRUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(Text(c.path) + u" " + c.forFile));
        StatementRun run;
        run.Run(u"Does File/Folder Exist", {u"found", Path(c.path), c.forFile});
        // The statement was given "found" and the value is read as FOUND, so letter case does not
        // matter in variable names.
        EXPECT_EQ(GetVariable(u"FOUND"), c.expected);
    }
}

TEST_F(FileReadTest, ReadFromBinaryFileGivesTheTextOrItsSentinel) {
    // The explicit length keeps the bytes behind the zero; built from the literal alone, the
    // string would end at "AB".
    File(u"five.bin", std::string("AB\0CD", 5));
    File(u"blanks.bin", std::string(" \tmiddle \r\n", 11));
    // A bad offset and a bad count have different sentinels. Offset 5 in a file of 5 bytes already
    // fails the seek, while offset 4 with count 2 passes it and fails the read, since 4 + 2 is
    // more than 5. A count of zero or less is a failed read, not an empty success. Blanks, tabs
    // and line breaks are trimmed from both ends of the text.
    const struct {
        const char16_t* file;
        const char16_t* offset;
        const char16_t* count;
        const char16_t* expected;
    } cases[] = {
        {u"five.bin", u"0", u"5", u"AB"},  // up to the zero byte
        {u"five.bin", u"3", u"2", u"CD"},
        {u"five.bin", u"1", u"1", u"B"},
        {u"five.bin", u"2", u"1", u""},    // only the zero byte
        {u"five.bin", u"5", u"1", u"QUAV_SEEK_FAILED"},  // the offset is the size
        {u"five.bin", u"-1", u"1", u"QUAV_SEEK_FAILED"},
        {u"five.bin", u"0", u"6", u"QUAV_READ_FAILED"},  // one past the end
        {u"five.bin", u"4", u"2", u"QUAV_READ_FAILED"},
        {u"five.bin", u"0", u"0", u"QUAV_READ_FAILED"},
        {u"five.bin", u"0", u"-3", u"QUAV_READ_FAILED"},
        {u"blanks.bin", u"0", u"11", u"middle"},
        {u"missing.bin", u"0", u"1", u"QUAV_OPEN_FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(Text(c.file) + u" @" + c.offset + u" #" + c.count));
        StatementRun run;
        run.Run(u"Read from Binary File", {Path(c.file), u"bytes", c.offset, c.count});
        EXPECT_EQ(GetVariable(u"BYTES"), c.expected);
    }
}

TEST_F(FileReadTest, ReadFromBinaryFileRaisesForAnOffsetOrCountThatIsNoNumber) {
    File(u"five.bin", "ABCDE");
    // Naming std::pair turns the literals into pointers, which gives both elements one type;
    // otherwise literals of different lengths would have different array types and the list could
    // not be deduced.
    for (const auto& [offset, count] : {std::pair{u"x", u"1"}, std::pair{u"0", u"many"}}) {
        StatementRun run;
        EXPECT_THROW(run.Run(u"Read from Binary File", {Path(u"five.bin"), u"bytes", offset, count}), EConvertError);
    }
}

TEST_F(FileReadTest, GetIniFileSettingsReadsOneKeyAndNothingForAnEmptySectionOrKey) {
    File(u"settings.ini", "[Main]\r\nName=Value one\r\nOther=2\r\n[Second]\r\nName=second\r\n");
    // Section and key are found in any letter case, as "second" and "name" show. A missing key,
    // section name, key name or file gives the empty text and raises nothing.
    const struct {
        const char16_t* file;
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    } cases[] = {
        {u"settings.ini", u"Main", u"Name", u"Value one"},
        {u"settings.ini", u"second", u"name", u"second"},
        {u"settings.ini", u"Main", u"Missing", u""},
        {u"settings.ini", u"Main", u"", u""},  // not the list of keys
        {u"settings.ini", u"", u"Name", u""},
        {u"missing.ini", u"Main", u"Name", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(Text(c.section) + u"/" + c.key));
        StatementRun run;
        run.Run(u"Get INI File Settings", {u"ini", Path(c.file), c.section, c.key});
        EXPECT_TRUE(IsVariableDefined(u"INI"));
        EXPECT_EQ(GetVariable(u"INI"), c.expected);
    }
}

TEST_F(FileReadTest, GetFileSizeGivesTheBytesAndNothingWithoutAVariable) {
    File(u"seven.bin", "1234567");
    StatementRun run;
    run.Run(u"Get File Size", {u"size", Path(u"seven.bin")});
    EXPECT_EQ(GetVariable(u"SIZE"), u"7");
    run.Run(u"Get File Size", {u"missing", Path(u"missing.bin")});
    EXPECT_EQ(GetVariable(u"MISSING"), u"0");
    run.Run(u"Get File Size", {u"", Path(u"seven.bin")});
    // The export lists the variables in the order they were set. It holds just the two named ones,
    // so the call with an empty name created no variable, not even one with an empty name.
    EXPECT_EQ(ExportVariables(), u"SIZE,7,MISSING,0");
}

TEST_F(FileReadTest, CheckFileVersionComparesPartByPartAsUnsignedNumbers) {
    GiveVersions({{Path(u"a.dll"), {1, 2, 3, 4}},
                  {Path(u"older.dll"), {1, 2, 3, 3}},
                  {Path(u"big.dll"), {40000, 0, 0, 0}}});
    const struct {
        const char16_t* file;
        const char16_t* withFile;
        const char16_t* second;
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"a.dll", u"FALSE", u"", u"1.2.3", u"TRUE"},
        {u"a.dll", u"FALSE", u"", u"1.2.3.4", u"FALSE"},
        {u"a.dll", u"FALSE", u"", u"1.2.3.5", u"FALSE"},
        {u"a.dll", u"FALSE", u"", u"1.10", u"FALSE"},
        {u"a.dll", u"FALSE", u"", u"", u"TRUE"},
        {u"a.dll", u"FALSE", u"", u"1.2.3.4.9", u"FALSE"},  // a fifth part is not read
        {u"a.dll", u"FALSE", u"", u"1.2.3.x", u"TRUE"},     // a last part that is no number is 0
        {u"big.dll", u"FALSE", u"", u"-1", u"FALSE"},       // -1 is the largest unsigned part
        {u"a.dll", u"TRUE", u"older.dll", u"9.9", u"TRUE"},
        {u"older.dll", u"TRUE", u"a.dll", u"0", u"FALSE"},
        {u"a.dll", u"TRUE", u"a.dll", u"", u"FALSE"},
        {u"missing.dll", u"FALSE", u"", u"0.0.0.0", u"FALSE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(Text(c.file) + u" " + c.second + c.text));
        StatementRun run;
        run.Run(u"Check File Version", {u"newer", Path(c.file), c.withFile, Path(c.second), c.text});
        EXPECT_EQ(GetVariable(u"NEWER"), c.expected);
    }
    StatementRun run;
    // A part that is no number raises when another part follows it, unlike the last part in
    // "1.2.3.x" above. The first parts are equal here, so the comparison cannot be settled before
    // the bad one.
    EXPECT_THROW(run.Run(u"Check File Version", {u"newer", Path(u"a.dll"), u"FALSE", u"", u"1.x.3"}), EConvertError);
}

// ---- Text files -------------------------------------------------------------

class ReadTextFileTest : public FileStatementTest {
protected:
    // One "Read from Text File" of `path` in `run`; the line variable
    // LINE and the end-of-file variable EOF.
    void Read(StatementRun& run, const Text& path) { run.Run(u"Read from Text File", {path, u"line", u"eof"}); }
};

TEST_F(ReadTextFileTest, SuccessiveReadsGiveSuccessiveLinesAndTheEndStartsAgain) {
    // The file starts with a UTF-8 mark, which must not become part of the first line.
    const Text path = File(u"three.txt", "\xEF\xBB\xBFone\r\ntwo\r\nthree\r\n");
    StatementRun run;
    // The end is reported together with the last line, not by a further read, so a script has to
    // use the line before it tests the end. The line break after "three" adds no empty fourth
    // line. Reaching the end closes the file, which is why the next read gives "one" again.
    const std::pair<const char16_t*, const char16_t*> expected[] = {
        {u"one", u"FALSE"}, {u"two", u"FALSE"}, {u"three", u"TRUE"}, {u"one", u"FALSE"}};
    for (const auto& [line, eof] : expected) {
        Read(run, path);
        EXPECT_EQ(GetVariable(u"LINE"), line);
        EXPECT_EQ(GetVariable(u"EOF"), eof);
    }
    // The fourth read opened the file anew and two lines are still to come, so the path is
    // recorded as open.
    EXPECT_EQ(run.Executor().OpenTextPath, path);
}

TEST_F(ReadTextFileTest, ReadAllGivesTheRestJoinedAndClosesTheFile) {
    const Text path = File(u"four.txt", "a\r\nb\r\nc\r\nd");
    StatementRun run;
    Read(run, path);
    EXPECT_EQ(GetVariable(u"LINE"), u"a");
    // The prefix is part of the path parameter. It continues from the current position, so "a",
    // already read, is missing from the result.
    Read(run, u"#READALL\\" + path);
    EXPECT_EQ(GetVariable(u"LINE"), u"b$NEWLINE$c$NEWLINE$d");
    EXPECT_EQ(GetVariable(u"EOF"), u"TRUE");
    EXPECT_EQ(run.Executor().OpenTextPath, u"");
    // The file was closed by the read before, so this one starts at the top and gives all four
    // lines.
    Read(run, u"#READALL\\" + path);
    EXPECT_EQ(GetVariable(u"LINE"), u"a$NEWLINE$b$NEWLINE$c$NEWLINE$d");
}

TEST_F(ReadTextFileTest, AnotherPathOrAClosedFileStartsFromTheFirstLine) {
    // Three lines, so that the file is still open after "1b": had that been the last line, the
    // read would have closed it, and the checks on the path in capitals and on closing would prove
    // nothing.
    const Text first = File(u"first.txt", "1a\r\n1b\r\n1c\r\n");
    const Text second = File(u"second.txt", "2a\r\n2b\r\n");
    StatementRun run;
    Read(run, first);
    Read(run, first);
    EXPECT_EQ(GetVariable(u"LINE"), u"1b");
    Read(run, second);
    EXPECT_EQ(GetVariable(u"LINE"), u"2a");
    // One text file is open at a time. Reading the second file gave up the position in the first,
    // so this gives "1a" and not "1c".
    Read(run, first);
    EXPECT_EQ(GetVariable(u"LINE"), u"1a");
    // The same path in other letter case is the open file.
    Read(run, UpperCase(first));
    EXPECT_EQ(GetVariable(u"LINE"), u"1b");
    // Closing discards the position as well as the path; without it the next read would give "1c".
    CloseOpenTextFile(run.Executor());
    EXPECT_EQ(run.Executor().OpenTextPath, u"");
    Read(run, first);
    EXPECT_EQ(GetVariable(u"LINE"), u"1a");
}

TEST_F(ReadTextFileTest, EmptyAndMissingFilesAreAtTheirEndAndLeaveTheLineAlone) {
    const Text empty = File(u"empty.txt", "");
    for (const Text& path : {empty, Path(u"missing.txt")}) {
        SCOPED_TRACE(ToUtf8(path));
        // Both variables start with values the statement must treat differently: LINE has to keep
        // "before", and EOF has to change from FALSE to TRUE. A script that ignores EOF would
        // therefore take the previous line for a new one.
        SetVariable(u"LINE", u"before", u"test");
        SetVariable(u"EOF", u"FALSE", u"test");
        StatementRun run;
        Read(run, path);
        EXPECT_EQ(GetVariable(u"LINE"), u"before");
        EXPECT_EQ(GetVariable(u"EOF"), u"TRUE");
        EXPECT_EQ(run.Executor().OpenTextPath, u"");
    }
    // Without an end-of-file variable the line variable is still created.
    ClearVariables();
    StatementRun run;
    // An empty name for the end-of-file variable is accepted, and the script then has no sign that
    // the file is missing.
    run.Run(u"Read from Text File", {Path(u"missing.txt"), u"only", u""});
    EXPECT_TRUE(IsVariableDefined(u"ONLY"));
    EXPECT_EQ(GetVariable(u"ONLY"), u"");
}

TEST_F(ReadTextFileTest, LinesAreReadInTheFileEncodingWithAnyLineBreak) {
    // The bytes C3 AF have to come out as one character, U+00EF, with or without the mark. The
    // UTF-16 row needs its length of 12 because it contains zero bytes. In the last row CR LF
    // counts as one break, so the two pairs in a row enclose a single empty line.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<Text> lines;
    } cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBFna\xC3\xAFve\r\nzwei\r\n", {u"na\u00EFve", u"zwei"}},
        {"UTF-8 without a mark", "na\xC3\xAFve\nzwei", {u"na\u00EFve", u"zwei"}},
        {"UTF-16LE", std::string("\xFF\xFEn\0\xEF\0\r\0\n\0z\0", 12), {u"n\u00EF", u"z"}},
        {"lone CR and LF", "a\rb\nc\r\n\r\nd", {u"a", u"b", u"c", u"", u"d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Text path = File(u"encoded.txt", c.bytes);
        // A new run for each case: the file name is reused, and a position kept from the previous
        // content would be wrong for the new one.
        StatementRun run;
        std::vector<Text> lines;
        // The body runs first because EOF is not set before the first read, and the line is stored
        // before the test because the last line arrives with EOF already TRUE. The limit of 10,
        // above the 5 lines of the longest case, ends the loop if the end is not reported.
        do {
            Read(run, path);
            lines.push_back(GetVariable(u"LINE"));
        } while (GetVariable(u"EOF") == u"FALSE" && lines.size() < 10);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(ReadTextFileTest, AFileThatIsNotUtf8IsReadInTheAnsiCodePage) {
    // E9 would start a three-byte UTF-8 sequence, but a blank follows it, so the content cannot be
    // UTF-8.
    const std::string bytes = "caf\xE9 cr\xE8me";
    const Text path = File(u"ansi.txt", bytes + "\r\n");
    StatementRun run;
    Read(run, path);
    // The expected text comes from the system's own conversion, so the test does not depend on
    // which ANSI code page is active.
    EXPECT_EQ(GetVariable(u"LINE"), System().AnsiToText(bytes));
    EXPECT_EQ(GetVariable(u"LINE").find(u'\uFFFD'), Text::npos);
}

TEST(TextFileEncoding, EveryEncodingReadsBackAsItWasWritten) {
    // The accented letters are needed: pure ASCII has the same bytes in UTF-8 without a mark and
    // in ANSI, and decoding could not tell the two apart.
    const Text text = u"first \u00E9\u00FC\r\nsecond\r\n";
    for (const TextFileEncoding encoding :
         {TextFileEncoding::Utf8WithBom, TextFileEncoding::Utf8, TextFileEncoding::Utf16Le, TextFileEncoding::Ansi}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        // Besides the encoding, the text has to come back unchanged, so a mark added on writing
        // must be removed on reading and the line breaks must be kept as they are.
        const DecodedTextFile decoded = DecodeTextFile(EncodeTextFile(text, encoding));
        EXPECT_EQ(decoded.encoding, encoding);
        EXPECT_EQ(decoded.text, text);
    }
    // Overlong forms, surrogates and cut sequences are not UTF-8.
    for (const std::string bytes : {"\xC0\xAF", "\xED\xA0\x80", "ab\xE2\x82", "\xF5\x80\x80\x80"})
        EXPECT_EQ(DecodeTextFile(bytes).encoding, TextFileEncoding::Ansi) << bytes;
    // No bytes means no mark to detect, yet the result is the encoding with a mark and not plain
    // UTF-8.
    EXPECT_EQ(DecodeTextFile("").encoding, TextFileEncoding::Utf8WithBom);
}

// ---- Registry --------------------------------------------------------------

// Values planted below HKCU or HKLM \Software\QivTest\Read_<random>.
class RegistryReadTest : public ::testing::Test {
protected:
    // The random number keeps test runs that overlap on one machine from reading or removing each
    // other's values.
    RegistryReadTest() : key_(u"Software\\QivTest\\Read_" + FromAscii(std::to_string(std::random_device()()))) {}
    ~RegistryReadTest() override {
        uint32_t error = 0;
        for (const uint32_t root : {kHkeyCurrentUser, kHkeyLocalMachine}) {
            // The test's own tree goes first, then the parent it was created in. Errors are not
            // examined, because most tests plant nothing below HKEY_LOCAL_MACHINE and have nothing
            // to remove there.
            RegRemoveKeyTree(root, key_, Text(), error);
            RegRemoveKey(root, u"Software\\QivTest", error, Text());
        }
        ClearVariables();
    }

    void Plant(const Text& name, uint32_t type, const std::vector<uint8_t>& data, uint32_t root = kHkeyCurrentUser,
               const Text& below = Text()) {
        uint32_t error = 0;
        // The data goes in raw with the given type, so a test can plant malformed values such as a
        // string without its terminator. A failed assertion here leaves Plant but not the test
        // that called it.
        ASSERT_TRUE(RegWriteRawValue(root, below.empty() ? key_ : key_ + u"\\" + below, name, Text(), error,
                                     data.data(), static_cast<uint32_t>(data.size()), type))
            << error;
    }
    // Gives UTF-16 with the low byte first, as the registry stores it: "k" becomes 6B 00. No
    // terminator is added; callers that want one append it to the text.
    static std::vector<uint8_t> Units(const Text& text) {
        std::vector<uint8_t> bytes;
        for (const char16_t c : text) {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        return bytes;
    }

    // The result of `command` on the value `name` (parameter 1 "R" and
    // `computer`).
    Text Read(const Text& command, const Text& root, const Text& name, const Text& computer = Text(),
              const Text& key = Text()) {
        StatementRun run;
        // The computer travels in parameter 1 behind the variable name, as in "R|server". An empty
        // key argument stands for the test's own key, so this helper cannot be used to read an
        // empty key.
        run.Run(command, {computer.empty() ? Text(u"R") : u"R|" + computer, root, key.empty() ? key_ : key, name});
        EXPECT_TRUE(IsVariableDefined(u"R"));
        return GetVariable(u"R");
    }

    Text key_;
};

TEST_F(RegistryReadTest, CheckRegistryGivesEachTypeItsTextAndReadRegistryEmptiesTheSentinels) {
    Plant(u"Sz", kRegSz, Units(Text(u"plain text") + u'\0'));
    // Without a terminator the whole data is the text; the last character must not be cut off.
    Plant(u"NoTerminator", kRegSz, Units(u"kept"));
    Plant(u"Expand", kRegExpandSz, Units(Text(u"%TEMP%\\x") + u'\0'));
    // A DWORD is shown as a signed number, so four bytes of FF give "-1" and not 4294967295.
    Plant(u"Minus", kRegDword, {0xFF, 0xFF, 0xFF, 0xFF});
    Plant(u"Answer", kRegDword, {42, 0, 0, 0});
    Plant(u"Bytes", kRegBinary, {0x01, 0xAB});
    Plant(u"NoBytes", kRegBinary, {});
    // The length is given because the literal contains zeros: three strings with a terminator
    // each, and one more zero to end the list.
    Plant(u"Multi", kRegMultiSz, Units(Text(u"a\0b\0c\0\0", 7)));
    // The empty string in the middle ends the list, so the result is "a" and the "c" behind it is
    // not reached.
    Plant(u"MultiGap", kRegMultiSz, Units(Text(u"a\0\0c\0\0", 6)));
    Plant(u"MultiEmpty", kRegMultiSz, Units(Text(u"\0", 1)));
    Plant(u"Qword", 11, {1, 0, 0, 0, 0, 0, 0, 0});
    Plant(u"None", kRegNone, {1});
    // The backslash belongs to the value name and must not be taken for a step into a subkey.
    Plant(u"Back\\slash", kRegSz, Units(Text(u"slash") + u'\0'));
    // A real value whose text equals a sentinel. "Read Registry" empties it too, so a script
    // cannot tell it from a missing value.
    Plant(u"Sentinel", kRegSz, Units(Text(u"NO$VALUE") + u'\0'));
    Plant(u"", kRegSz, Units(Text(u"default") + u'\0'));
    // A code outside the known roots, such as "9" or "-1", gives NO$KEY like a missing key and
    // does not raise. An empty binary value and an empty list give the same empty text from both
    // statements, although they exist.
    const struct {
        const char16_t* root;
        const char16_t* name;
        const char16_t* check;
        bool sentinel;  // "Read Registry" gives the empty text
    } cases[] = {
        {u"1", u"Sz", u"plain text", false},
        {u"1", u"NoTerminator", u"kept", false},
        {u"1", u"Expand", u"%TEMP%\\x", false},
        {u"1", u"Minus", u"-1", false},
        {u"1", u"Answer", u"42", false},
        {u"1", u"Bytes", u"01AB", false},
        {u"1", u"NoBytes", u"", false},
        {u"1", u"Multi", u"a$NEWLINE$b$NEWLINE$c", false},
        {u"1", u"MultiGap", u"a", false},
        {u"1", u"MultiEmpty", u"", false},
        {u"1", u"Back\\slash", u"slash", false},
        {u"1", u"", u"default", false},
        {u"1", u"Qword", u"UNKNOWN$TYPE", true},
        {u"1", u"None", u"UNKNOWN$TYPE", true},
        {u"1", u"Missing", u"NO$VALUE", true},
        {u"1", u"Sentinel", u"NO$VALUE", true},
        {u"2", u"Sz", u"NO$KEY", true},  // planted below HKEY_CURRENT_USER only
        {u"9", u"Sz", u"NO$KEY", true},
        {u"-1", u"Sz", u"NO$KEY", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(Text(c.root) + u" " + c.name));
        EXPECT_EQ(Read(u"Check Registry", c.root, c.name), c.check);
        EXPECT_EQ(Read(u"Read Registry", c.root, c.name), c.sentinel ? Text() : Text(c.check));
    }
    EXPECT_EQ(Read(u"Check Registry", u"1", u"Sz", Text(), key_ + u"\\NoSuchKey"), u"NO$KEY");
}

TEST_F(RegistryReadTest, TheComputerCountsOnlyForTheMachineAndUsersRoots) {
    Plant(u"Here", kRegSz, Units(Text(u"local") + u'\0'));
    // The same name with other data below each root, so the text that comes back shows which root
    // was read.
    Plant(u"Here", kRegSz, Units(Text(u"machine") + u'\0'), kHkeyLocalMachine);
    const Text own = test::OwnComputerName();
    // With an empty name Read would leave the computer out, and the checks on the own computer
    // would pass without testing one.
    ASSERT_FALSE(own.empty());
    // The unknown host does no harm here, because the root for the current user ignores the
    // computer; the same host with root "2" gives NO$COMPUTER.
    EXPECT_EQ(Read(u"Check Registry", u"1", u"Here", u"nosuchhost"), u"local");
    EXPECT_EQ(Read(u"Check Registry", u"2", u"Here", u"nosuchhost"), u"NO$COMPUTER");
    EXPECT_EQ(Read(u"Read Registry", u"2", u"Here", u"nosuchhost"), u"");
    EXPECT_EQ(Read(u"Check Registry", u"3", u"Here", u"nosuchhost"), u"NO$COMPUTER");
    // "server" and "\\server" reach the same computer.
    EXPECT_EQ(Read(u"Check Registry", u"2", u"Here", own), u"machine");
    EXPECT_EQ(Read(u"Check Registry", u"2", u"Here", u"\\\\" + own), u"machine");
    // Only the codes as written: "02" is the machine root without the computer.
    EXPECT_EQ(Read(u"Check Registry", u"02", u"Here", u"nosuchhost"), u"machine");
    // The list statement has no sentinel for a computer it cannot reach; the result looks like
    // that of an empty key.
    EXPECT_EQ(Read(u"Find All Registry", u"2", u"", u"nosuchhost"), u"");
}

TEST_F(RegistryReadTest, FindAllRegistryListsValueNamesWithTheDefaultOrSubkeyNames) {
    Plant(u"", kRegSz, Units(Text(u"default") + u'\0'));
    Plant(u"First", kRegDword, {1, 0, 0, 0});
    Plant(u"Second", kRegSz, Units(Text(u"x") + u'\0'));
    Plant(u"V", kRegSz, Units(Text(u"x") + u'\0'), kHkeyCurrentUser, u"SubA");
    // This creates SubB on the way without giving it a value. The rows below use that twice: SubB
    // is listed as a subkey while Deeper is not, and SubB itself has no value names.
    Plant(u"V", kRegSz, Units(Text(u"x") + u'\0'), kHkeyCurrentUser, u"SubB\\Deeper");
    // The unnamed value appears as "(Default)". The expected names are written in sorted order,
    // with the bracket before the letters. An unknown root, a missing key and a key without values
    // all give an empty list.
    const struct {
        const char16_t* root;
        const char16_t* subKeys;
        Text key;
        std::vector<Text> names;
    } cases[] = {
        {u"1", u"FALSE", key_, {u"(Default)", u"First", u"Second"}},
        {u"1", u"TRUE", key_, {u"SubA", u"SubB"}},
        {u"1", u"FALSE", key_ + u"\\SubB", {}},
        {u"1", u"FALSE", key_ + u"\\Missing", {}},
        {u"7", u"FALSE", key_, {}},
        {u"2", u"FALSE", key_, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.key + u" " + c.subKeys));
        StatementRun run;
        run.Run(u"Find All Registry", {u"names", c.root, c.key, c.subKeys});
        EXPECT_TRUE(IsVariableDefined(u"NAMES"));
        EXPECT_EQ(SortedParts(GetVariable(u"NAMES")), c.names);
    }
}

TEST_F(RegistryReadTest, ARootCodeThatIsNoNumberRaises) {
    for (const Text command : {u"Check Registry", u"Read Registry", u"Find All Registry"}) {
        StatementRun run;
        // The same four parameters serve all three statements. For "Find All Registry" the last
        // one is the subkey flag, which does not matter here because the root code already raises.
        EXPECT_THROW(run.Run(command, {u"R", u"one", key_, u"V"}), EConvertError) << ToUtf8(command);
    }
}

}  // namespace
}  // namespace qiv
