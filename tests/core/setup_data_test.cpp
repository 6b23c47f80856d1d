/*
 * Tests the way of a ScriptModel to and from the appended setup data, a text of 28 items, and the
 * parser that builds a model from a written description. The items carry no names and are told
 * apart by position, so reader and writer must agree on their order and on the "$" that closes a
 * block. Reading tests join the fixture items to bytes, often with one item replaced, and read
 * them into a fresh model. Writing tests send a model out and back and compare the two. The
 * description tests parse files held in memory, with numbered GUIDs in place of random ones, so
 * that whole lists can be compared.
 */
#include "core/setup_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tools/lib/setup_description.h"

namespace qiv {
namespace {

using Lines = std::vector<Text>;
using ItemLines = std::vector<std::vector<std::string>>;

// The UTF-8 byte order mark. The reader accepts data with or without it, while the writer puts it
// first.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kGuidA = "{0A0A0A0A-0000-4000-8000-00000000000A}";
const std::string kGuidB = "{0B0B0B0B-0000-4000-8000-00000000000B}";
const std::string kGuidC = "{0C0C0C0C-0000-4000-8000-00000000000C}";

// A small setup data file, item by item (UTF-8 lines, blocks with their "$").
// Three statements: "Set Variable" and "Display Dialog" share GUID A, "End"
// has no parameters; the parameter block holds two entries for GUID A and
// every form of the dollar escape.
ItemLines FixtureItems() {
    // The index into this list is one less than the item number, so items[19] is item 20. Items
    // that end in "$" are blocks, in which an empty line is an ordinary entry, as in item 4; the
    // others are exactly one line. The text is UTF-8 even though item 24 says 1252: the title in
    // item 6 is still expected to read correctly.
    return {
        /* 1 */ {"Set Variable", "Display Dialog", "End", "$"},
        /* 2 */ {kGuidA, "{0a0a0a0a-0000-4000-8000-00000000000a}", kGuidC, "$"},
        /* 3 */ {kGuidA, "first entry", "$WILD_DOLLAR$", "$dollar$", "a$DOLLAR$b", "$DOLLAR$ ", "$Wild_Dollar$",
                 kGuidA, "second entry", "$"},
        /* 4 */ {"", "C", "", "$"},
        /* 5 */ {"{11111111-2222-3333-4444-555555555555}"},
        /* 6 */ {"D\xC3\xA9mo \xE2\x98\x85 Setup"},
        /* 7 */ {"My Plugin", "Other Plugin", "$"},
        /* 8 */ {"Publisher Ltd"},
        /* 9 */ {"contact@example.test"},
        /* 10 */ {"https://example.test/help"},
        /* 11 */ {"https://example.test/update"},
        /* 12 */ {""},
        /* 13 */ {"4.5.6"},
        /* 14 */ {"offline", "41424344", "$"},
        /* 15 */ {"Disk1\\", "", "Disk2\\", "$"},
        /* 16 */ {"  3 trailing text"},
        /* 17 */ {"Main\\Docs", "1024", "$"},
        /* 18 */ {"{66666666-7777-8888-9999-AAAAAAAAAAAA}"},
        /* 19 */ {"Disk1", "files\\a.txt", "$TARGETDIR$\\", "$"},
        /* 20 */ {"TRUE"},
        /* 21 */ {"German"},
        /* 22 */ {"HDR1", "0", "$"},
        /* 23 */ {"LOCMODE", "NEWONLY", "PRICE", "$DOLLAR$", "$"},
        /* 24 */ {"1252"},
        /* 25 */ {"C:\\scripts\\main.txt*4", "C:\\scripts\\main.txt*5", "C:\\scripts\\main.txt*9", "$"},
        /* 26 */ {"5000000000"},
        /* 27 */ {"HDR1", "NEWHEADER", "bin\\a.dll", "", "$"},
        /* 28 */ {"0*0", "0*0", "0*0", "$"},
    };
}

// The line end follows the last line too. A test that wants data without a final line end has to
// cut it off the result.
std::string Join(const ItemLines& items, const std::string& bom = kBom, const std::string& eol = "\r\n") {
    std::string out = bom;
    for (const auto& item : items)
        for (const std::string& line : item) out += line + eol;
    return out;
}

void Read(const std::string& bytes, ScriptModel& model) {
    TextReader reader(bytes);
    ReadAppendedSetupData(reader, model);
}

// Starts from a new writer on each call, so the bytes depend on the model alone and the results of
// two calls can be compared.
std::string Written(const ScriptModel& model) {
    TextWriter writer;
    WriteAppendedSetupData(model, writer);
    return writer.Bytes();
}

// Every list and value of two models, field by field.
void ExpectSameModel(const ScriptModel& a, const ScriptModel& b) {
    // A field added to ScriptModel must be added to one of these arrays or to the single checks at
    // the end, or the round trip tests will not notice its loss. ParameterLists is left out
    // because it holds addresses inside its own model, which differ between two equal models.
    const TStringList ScriptModel::*lists[] = {
        &ScriptModel::PluginCommandNames, &ScriptModel::WebMediaValues, &ScriptModel::ComponentSizes};
    for (auto list : lists) EXPECT_EQ((a.*list).Lines(), (b.*list).Lines());
    // Pointers to members of different types do not convert to one another, so the hashed lists
    // need an array of their own.
    const THashedStringList ScriptModel::*hashed[] = {
        &ScriptModel::StatementCommands, &ScriptModel::StatementGuids,  &ScriptModel::StatementParameters,
        &ScriptModel::StatementFlags,    &ScriptModel::StatementMediaFolders, &ScriptModel::MediaTable,
        &ScriptModel::CommandHeaders,    &ScriptModel::SetupSettings,   &ScriptModel::SourcePositions,
        &ScriptModel::NativeFileTable,   &ScriptModel::IncludeReturnInfo};
    for (auto list : hashed) EXPECT_EQ((a.*list).Lines(), (b.*list).Lines());
    const Text ScriptModel::*texts[] = {
        &ScriptModel::ProductGuid,    &ScriptModel::SetupTitle,    &ScriptModel::InitialTitle,
        &ScriptModel::PublisherText,  &ScriptModel::ContactText,   &ScriptModel::HelpLinkText,
        &ScriptModel::UpdateInfoText, &ScriptModel::CommentsText,  &ScriptModel::ProductVersion,
        &ScriptModel::SetupCacheName, &ScriptModel::SetupLanguageName, &ScriptModel::DefaultLanguageName};
    for (auto text : texts) EXPECT_EQ(a.*text, b.*text);
    EXPECT_EQ(a.MediaKind, b.MediaKind);
    EXPECT_EQ(a.ShowLanguageDialog, b.ShowLanguageDialog);
    EXPECT_EQ(a.NativeProgressTotal, b.NativeProgressTotal);
}

// ---- Reading ----------------------------------------------------------------

TEST(SetupData, ReadsEveryItemOfTheFixtureIntoItsPlace) {
    ScriptModel m;
    Read(Join(FixtureItems()), m);
    const Text a = FromUtf8(kGuidA);
    EXPECT_EQ(m.StatementCommands.Lines(), (Lines{u"Set Variable", u"Display Dialog", u"End"}));
    EXPECT_EQ(m.StatementGuids.Lines(), (Lines{a, u"{0a0a0a0a-0000-4000-8000-00000000000a}", FromUtf8(kGuidC)}));
    // A parameter that is just "$" would close the block, so it is stored as an escape word. The
    // reader turns the word back when it is the whole line, in either spelling and in any letter
    // case. "a$DOLLAR$b" and the line with a blank at its end are ordinary text and stay as they
    // are.
    EXPECT_EQ(m.StatementParameters.Lines(), (Lines{a, u"first entry", u"$", u"$", u"a$DOLLAR$b", u"$DOLLAR$ ",
                                                   u"$", a, u"second entry"}));
    EXPECT_EQ(m.StatementFlags.Lines(), (Lines{u"", u"C", u""}));
    EXPECT_EQ(m.ProductGuid, u"{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(m.SetupTitle, u"D\u00E9mo \u2605 Setup");
    // One item fills two fields here; the language name further down does the same for
    // SetupLanguageName and DefaultLanguageName.
    EXPECT_EQ(m.InitialTitle, m.SetupTitle);
    EXPECT_EQ(m.PluginCommandNames.Lines(), (Lines{u"My Plugin", u"Other Plugin"}));
    EXPECT_EQ(m.PublisherText, u"Publisher Ltd");
    EXPECT_EQ(m.ContactText, u"contact@example.test");
    EXPECT_EQ(m.HelpLinkText, u"https://example.test/help");
    EXPECT_EQ(m.UpdateInfoText, u"https://example.test/update");
    EXPECT_EQ(m.CommentsText, u"");
    EXPECT_EQ(m.ProductVersion, u"4.5.6");
    EXPECT_EQ(m.WebMediaValues.Lines(), (Lines{u"offline", u"41424344"}));
    EXPECT_EQ(m.StatementMediaFolders.Lines(), (Lines{u"Disk1\\", u"", u"Disk2\\"}));
    // The line is "  3 trailing text": leading blanks are skipped and the number ends where its
    // digits end.
    EXPECT_EQ(m.MediaKind, 3);
    EXPECT_EQ(m.ComponentSizes.Lines(), (Lines{u"Main\\Docs", u"1024"}));
    EXPECT_EQ(m.SetupCacheName, u"{66666666-7777-8888-9999-AAAAAAAAAAAA}");
    EXPECT_EQ(m.MediaTable.Lines(), (Lines{u"Disk1", u"files\\a.txt", u"$TARGETDIR$\\"}));
    EXPECT_TRUE(m.ShowLanguageDialog);
    EXPECT_EQ(m.SetupLanguageName, u"German");
    EXPECT_EQ(m.DefaultLanguageName, u"German");
    EXPECT_EQ(m.CommandHeaders.Lines(), (Lines{u"HDR1", u"0"}));
    // The escape belongs to the parameter block only.
    EXPECT_EQ(m.SetupSettings.Lines(), (Lines{u"LOCMODE", u"NEWONLY", u"PRICE", u"$DOLLAR$"}));
    EXPECT_EQ(m.SourcePositions.Lines(),
              (Lines{u"C:\\scripts\\main.txt*4", u"C:\\scripts\\main.txt*5", u"C:\\scripts\\main.txt*9"}));
    EXPECT_EQ(m.NativeProgressTotal, int64_t{5000000000});
    EXPECT_EQ(m.NativeFileTable.Lines(), (Lines{u"HDR1", u"NEWHEADER", u"bin\\a.dll", u""}));
    EXPECT_EQ(m.IncludeReturnInfo.Lines(), (Lines{u"0*0", u"0*0", u"0*0"}));
    // Reading also registers the parameter block in ParameterLists. The entry is a pointer into
    // this very model, so it is good only as long as the model exists.
    EXPECT_EQ(m.ParameterLists.size(), 1u);
    EXPECT_EQ(m.ParameterLists[0], &m.StatementParameters);
}

TEST(SetupData, SharedGuidFindsTheFirstEntryAndAStatementWithoutParametersHasNone) {
    ScriptModel m;
    Read(Join(FixtureItems()), m);
    // Statement 2 carries GUID A in lower case: the lookup ignores case and
    // lands on the first of the two entries.
    const int entry = m.StatementParameters.IndexOf(m.StatementGuids[1]);
    // Index 0 is the GUID line itself and its parameters start one line below. The second entry
    // for the same GUID begins at index 7 and is not reached by this lookup.
    ASSERT_EQ(entry, 0);
    EXPECT_EQ(m.StatementParameters[entry + 1], u"first entry");
    // The result has to be tested before 1 is added to it: -1 + 1 is 0, which would pass for a
    // valid line of the block.
    EXPECT_EQ(m.StatementParameters.IndexOf(m.StatementGuids[2]), -1);  // "End"
}

// Another spelling, a trailing blank or an empty line counts as "no" and raises nothing, unlike a
// bad line in a number item.
TEST(SetupData, OnlyTheExactTextTrueOffersTheLanguageChoice) {
    const struct {
        const char* line;
        bool offered;
    } cases[] = {{"TRUE", true}, {"true", false}, {"True", false}, {"TRUE ", false},
                 {"-1", false},  {"FALSE", false}, {"", false}};
    for (const auto& c : cases) {
        ItemLines items = FixtureItems();
        // Index 19 is item 20. It is replaced by exactly one line, so the items behind it keep
        // their places.
        items[19] = {c.line};
        ScriptModel m;
        Read(Join(items), m);
        EXPECT_EQ(m.ShowLanguageDialog, c.offered) << "\"" << c.line << "\"";
        EXPECT_EQ(m.SetupLanguageName, u"German") << "the next item stays in place";
    }
}

TEST(SetupData, ByteOrderMarkAndLineEndsDoNotChangeWhatIsRead) {
    ScriptModel expected;
    Read(Join(FixtureItems()), expected);
    // The last case cuts the two bytes CR LF behind the "$" of item 28, so a closing line that
    // ends with the data has to count as complete.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no mark", Join(FixtureItems(), "")},
        {"LF only", Join(FixtureItems(), kBom, "\n")},
        {"CR only, no mark", Join(FixtureItems(), "", "\r")},
        {"no final line end", Join(FixtureItems()).substr(0, Join(FixtureItems()).size() - 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptModel m;
        Read(c.bytes, m);
        ExpectSameModel(m, expected);
        EXPECT_EQ(m.StatementCommands[0], u"Set Variable") << "no mark is left in the first line";
    }
}

// The end of the data is found by counting items, not by reaching the end of the input, so other
// bytes may follow it. The tail is built with an explicit length because a C string would stop at
// its leading NUL and leave nothing to append.
TEST(SetupData, ReadingStopsAfterTheLastItem) {
    // A signature after the data: NUL bytes, invalid UTF-8, an open block.
    const std::string tail = std::string("\0\0\0\x80\xFF\r\nunfinished\r\nx", 15);
    ScriptModel plain, followed;
    Read(Join(FixtureItems()), plain);
    Read(Join(FixtureItems()) + tail, followed);
    ExpectSameModel(followed, plain);
}

TEST(SetupData, DataThatEndsInsideAnyItemRaisesAnInputError) {
    const std::string bytes = Join(FixtureItems());
    // The closing "$" of item 28 is the last line: every cut before it
    // leaves some item unfinished.
    const size_t lastDollar = bytes.rfind("$\r\n");
    // Makes sure that the "$" found is the last line of the data: one byte for it and two for its
    // CR LF. The limits of both loops below rest on this.
    ASSERT_EQ(lastDollar + 3, bytes.size());
    // The cuts fall on every byte, so they also split the byte order mark, the multi-byte
    // characters of the title and the CR LF pairs. At cut == lastDollar everything is there but
    // the closing "$", and that must still raise.
    for (size_t cut = 0; cut <= lastDollar; ++cut) {
        ScriptModel m;
        EXPECT_THROW(Read(bytes.substr(0, cut), m), EInOutError) << "cut at byte " << cut;
    }
    // From here on the "$" is included, first without a line end, then with the CR alone, then
    // with both bytes.
    for (size_t cut = lastDollar + 1; cut <= bytes.size(); ++cut) {
        ScriptModel m;
        EXPECT_NO_THROW(Read(bytes.substr(0, cut), m)) << "cut at byte " << cut;
    }
}

// Indexes 15, 23 and 25 are items 16, 24 and 26. The long numbers lie one past a limit: 2147483648
// and -2147483649 for a signed 32-bit value, 4294967296 for 32 bits of any kind and
// 9223372036854775808 for a signed 64-bit value. Such a number must raise rather than wrap around.
TEST(SetupData, ANumberItemThatIsNotANumberOfItsWidthRaises) {
    const struct {
        size_t item;  // 0-based
        const char* line;
    } cases[] = {
        {15, "web"},        {15, ""},          {15, "-"},   {15, "2147483648"}, {15, "-2147483649"},
        {23, "utf-8"},      {23, "4294967296"}, {25, "x1"}, {25, "9223372036854775808"},
    };
    for (const auto& c : cases) {
        ItemLines items = FixtureItems();
        items[c.item] = {c.line};
        ScriptModel m;
        try {
            Read(Join(items), m);
            ADD_FAILURE() << "item " << c.item + 1 << " \"" << c.line << "\" was read";
        } catch (const EInOutError& e) {
            // Text without digits, an empty line and a number out of range share one message, so
            // the item number has to come from the test's own output.
            EXPECT_EQ(e.Message(), u"Invalid numeric input") << "item " << c.item + 1 << " \"" << c.line << "\"";
        }
    }
}

// The counterpart of the test above: the outermost values that still fit are read unchanged. The
// tab and the word around -42 show that blanks before a number and text after it are ignored.
TEST(SetupData, NumberItemsTakeTheirFullWidth) {
    const struct {
        size_t item;
        const char* line;
        int64_t value;
    } cases[] = {
        {15, "2147483647", 2147483647},
        {15, "-2147483648", -2147483648LL},
        {25, "9223372036854775807", INT64_MAX},
        {25, "\t-42 bytes", -42},
    };
    for (const auto& c : cases) {
        ItemLines items = FixtureItems();
        items[c.item] = {c.line};
        ScriptModel m;
        Read(Join(items), m);
        // Item 16 goes to the 32-bit field and item 26 to the 64-bit one. Widening the first gives
        // both branches the same type to compare.
        EXPECT_EQ(c.item == 15 ? int64_t{m.MediaKind} : m.NativeProgressTotal, c.value) << c.line;
    }
}

TEST(SetupData, ReadsAFileAndRaisesForAMissingOne) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "qiv_setup_data_test.tmp";
    {
        // Binary mode keeps a Windows stream from turning the LF of each CR LF into another CR LF.
        // The stream ends with the inner block, which flushes and closes the file before it is
        // read.
        std::ofstream out(path, std::ios::binary);
        out << Join(FixtureItems());
    }
    ScriptModel fromFile, fromBytes;
    ReadAppendedSetupData(path.u16string(), fromFile);
    Read(Join(FixtureItems()), fromBytes);
    ExpectSameModel(fromFile, fromBytes);
    // Removing the file turns the same path into the missing-file case.
    std::filesystem::remove(path);
    ScriptModel m;
    EXPECT_THROW(ReadAppendedSetupData(path.u16string(), m), EInOutError);
}

// ---- Writing ----------------------------------------------------------------

TEST(SetupData, WrittenDataReadsBackAsTheSameModel) {
    ScriptModel original;
    Read(Join(FixtureItems()), original);
    // These bytes differ from the fixture's: both spellings of the escape come out as "$DOLLAR$",
    // the code page 1252 as 65001, and the text behind the 3 of item 16 is gone. The test
    // therefore compares models first, and bytes only between two written forms.
    const std::string bytes = Written(original);
    EXPECT_EQ(bytes.substr(0, 3), kBom);
    // CR LF everywhere: no LF without its CR.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "byte " << i;
        }
    }
    // The parameter lines "$" travel escaped; the code page is UTF-8's.
    EXPECT_NE(bytes.find("first entry\r\n$DOLLAR$\r\n$DOLLAR$\r\na$DOLLAR$b\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n65001\r\n"), std::string::npos);
    ScriptModel again;
    Read(bytes, again);
    ExpectSameModel(again, original);
    // The first writing has settled on one spelling for everything, so a second one must repeat it
    // byte for byte.
    EXPECT_EQ(Written(again), bytes);
}

// A line break inside a value would become an extra line and push the items behind it out of
// place, and a bare "$" would close its block early. The writer raises instead of producing such
// data. Parameters are exempt from the "$" rule because their block has the escape.
TEST(SetupData, WriterRefusesLinesThatWouldNotReadBack) {
    const struct {
        const char* what;
        void (*spoil)(ScriptModel&);
    } cases[] = {
        {"line break in a single line", [](ScriptModel& m) { m.SetupTitle = u"two\r\nlines"; }},
        {"lone LF in a block line", [](ScriptModel& m) { m.MediaTable.Add(u"a\nb"); }},
        {"CR in a parameter line", [](ScriptModel& m) { m.StatementParameters.Add(u"a\rb"); }},
        {"\"$\" in the settings", [](ScriptModel& m) { m.SetupSettings.Add(u"$"); }},
        {"\"$\" as a command", [](ScriptModel& m) { m.StatementCommands.Add(u"$"); }},
    };
    for (const auto& c : cases) {
        // Starts from an empty model, so the one spoiled field is the sole reason to raise.
        ScriptModel m;
        c.spoil(m);
        EXPECT_THROW(Written(m), EArgumentException) << c.what;
    }
    // The accepted counterparts: "$" as a parameter, which is escaped, and "$$" in the settings,
    // which is not the closing line because that must match exactly.
    ScriptModel fine;
    fine.StatementParameters.Add(u"$");
    fine.SetupSettings.Add(u"$$");
    EXPECT_NO_THROW(Written(fine));
}

// ---- Description ------------------------------------------------------------

class Description : public ::testing::Test {
protected:
    // In-memory description files, and GUIDs numbered from 1.
    std::map<Text, std::string> files;
    // Counts the GUIDs drawn, so a test can also check how many the parser asked for. A new
    // fixture object is made for each test, and the count starts again at 0.
    int guids = 0;

    // Hands the parser its two outside needs as callbacks, one that opens a file by path and one
    // that supplies a GUID. No test here touches the disk or depends on chance.
    void Parse(const Text& path, ScriptModel& model) {
        ParseSetupDescription(
            path,
            [this](const Text& p) {
                auto it = files.find(p);
                // For an included file the parser has to catch this and report the line of the
                // include instead; the "nowhere.txt" case relies on that.
                if (it == files.end()) throw EFileStreamError(u"Cannot open file \"" + p + u"\"");
                return TextReader(it->second);
            },
            [this] {
                // The number is padded to the 12 digits of the last GUID group: for 1, eleven
                // zeros and "1".
                const Text n = IntToText(++guids);
                return u"{00000000-0000-4000-8000-" + Text(12 - n.size(), u'0') + n + u"}";
            },
            model);
    }

    // Replaces main.txt and leaves the other files in place, so an include of loop.txt still finds
    // it. An exception of another type is not caught and fails the test.
    Text ParseError(const std::string& main) {
        files[u"main.txt"] = main;
        ScriptModel m;
        try {
            Parse(u"main.txt", m);
        } catch (const EDescriptionError& e) {
            return e.Message();
        }
        // Matches none of the expected messages, so a description that parses without a fault
        // shows up as a failed comparison.
        return u"(no error)";
    }
};

// The GUID that the fixture draws as number n. The zeros are fixed, so this fits the one-digit
// numbers 1 to 9.
Text G(int n) { return u"{00000000-0000-4000-8000-00000000000" + IntToText(n) + u"}"; }

TEST_F(Description, FillsEveryItemAndWhatTheAuthorDoesNotWrite) {
    files[u"dir/main.txt"] =
        kBom +
        "# a demo\r\n"
        "title = Demo Setup\r\n"
        "version =  1.2 \r\n"
        "publisher = \"  Spaced  \"\r\n"
        "contact = c@x.test\r\n"
        "help link = https://x.test/help\r\n"
        "update info = https://x.test/upd\r\n"
        "comments = say \"\"hi\"\"\r\n"
        "Language = English\r\n"
        "language   dialog = Yes\r\n"
        "media kind = 2\r\n"
        "native progress total = 5000000000\r\n"
        "plugin = My Plugin\r\n"
        "setting LOCMODE = NEWONLY\r\n"
        "web media offline = 41424344\r\n"
        "component Main Program\\Docs = 1024\r\n"
        "media file \"Disk1\" \"files\\a.txt\" \"$TARGETDIR$\\\"\r\n"
        "native file \"H1\" \"bin\\a.dll\" \"\"\r\n"
        "native file \"H2\" \"bin\\b.dll\" \"b, Version=1.0\"\r\n"
        "native file \"H1\" \"bin\\c.dll\" \"\"\r\n"
        "\r\n"
        "> Set Variable \"PRODUCTNAME\" \"Demo \"\"quoted\"\"\" \"\"\r\n"
        "  > [disabled] [guid={abcdef01-2345-6789-abcd-ef0123456789}] Comment \"$\"\r\n"
        "> [guid={ABCDEF01-2345-6789-ABCD-EF0123456789}] [media=Disk1\\] [header=HDR1] [header=HDR2] Display "
        "Dialog \"Welcome\"\r\n"
        "include \"sub.txt\" RESULT\r\n"
        "> End\r\n";
    // "sub.txt" is named without a folder and is found beside the file that includes it, in
    // "dir/", while "/abs/deep.txt" is used as it stands. The statements of an included file take
    // their places where the include stands.
    files[u"dir/sub.txt"] = "> Install Files \"x\"\n include \"/abs/deep.txt\"\n> Return from Include Script \"ok\"\n";
    files[u"/abs/deep.txt"] = "> [header=HDR9] \"Quoted Command\" \"p\"";
    ScriptModel m;
    Parse(u"dir/main.txt", m);

    const Text shared = u"{ABCDEF01-2345-6789-ABCD-EF0123456789}";
    EXPECT_EQ(m.StatementCommands.Lines(),
              (Lines{u"Set Variable", u"Comment", u"Display Dialog", u"Install Files", u"Quoted Command",
                     u"Return from Include Script", u"End"}));
    // A written GUID is stored in upper case and draws no number, so the statement after the two
    // shared ones gets G(2).
    EXPECT_EQ(m.StatementGuids.Lines(), (Lines{G(1), shared, shared, G(2), G(3), G(4), G(5)}));
    // An entry is the statement's GUID followed by its parameters. "End" has none, so G(5) does
    // not appear here at all.
    EXPECT_EQ(m.StatementParameters.Lines(),
              (Lines{G(1), u"PRODUCTNAME", u"Demo \"quoted\"", u"", shared, u"$", shared, u"Welcome", G(2), u"x",
                     G(3), u"p", G(4), u"ok"}));
    EXPECT_EQ(m.StatementFlags.Lines(), (Lines{u"", u"C", u"", u"", u"", u"", u""}));
    EXPECT_EQ(m.StatementMediaFolders.Lines(), (Lines{u"", u"", u"Disk1\\", u"", u"", u"", u""}));
    // Pairs of a header and the 0-based index of its statement. "Display Dialog" is statement 2
    // and carries two headers; "Quoted Command" from deep.txt is statement 4.
    EXPECT_EQ(m.CommandHeaders.Lines(), (Lines{u"HDR1", u"2", u"HDR2", u"2", u"HDR9", u"4"}));
    // Positions count lines from 0, whereas the fault messages count from 1. "Set Variable" stands
    // on the 22nd line of main.txt and gives *21. Blank lines and comment lines are counted.
    EXPECT_EQ(m.SourcePositions.Lines(),
              (Lines{u"dir/main.txt*21", u"dir/main.txt*22", u"dir/main.txt*23", u"dir/sub.txt*0",
                     u"/abs/deep.txt*0", u"dir/sub.txt*2", u"dir/main.txt*25"}));
    // One line per statement. The main script has "0*0"; statements of sub.txt carry the return
    // variable and 1, and those of deep.txt, included without a variable, an empty name and 2.
    // After the nested include the values of sub.txt come back.
    EXPECT_EQ(m.IncludeReturnInfo.Lines(), (Lines{u"0*0", u"0*0", u"0*0", u"RESULT*1", u"*2", u"RESULT*1", u"0*0"}));
    // Product and revision codes were not given: new GUIDs, drawn last.
    EXPECT_EQ(m.ProductGuid, G(6));
    EXPECT_EQ(m.SetupCacheName, G(7));
    EXPECT_EQ(m.SetupTitle, u"Demo Setup");
    EXPECT_EQ(m.InitialTitle, u"Demo Setup");
    EXPECT_EQ(m.ProductVersion, u"1.2");
    // The quotes protect the outer blanks; the unquoted version "  1.2 " was trimmed to "1.2".
    EXPECT_EQ(m.PublisherText, u"  Spaced  ");
    EXPECT_EQ(m.ContactText, u"c@x.test");
    EXPECT_EQ(m.HelpLinkText, u"https://x.test/help");
    EXPECT_EQ(m.UpdateInfoText, u"https://x.test/upd");
    EXPECT_EQ(m.CommentsText, u"say \"\"hi\"\"") << "quotes inside an unquoted value stay";
    EXPECT_EQ(m.SetupLanguageName, u"English");
    EXPECT_EQ(m.DefaultLanguageName, u"English");
    // Written as "language   dialog = Yes": neither the letter case nor the number of blanks in a
    // name matters, nor the case of the answer.
    EXPECT_TRUE(m.ShowLanguageDialog);
    EXPECT_EQ(m.MediaKind, 2);
    EXPECT_EQ(m.NativeProgressTotal, int64_t{5000000000});
    EXPECT_EQ(m.PluginCommandNames.Lines(), (Lines{u"My Plugin"}));
    EXPECT_EQ(m.SetupSettings.Lines(), (Lines{u"LOCMODE", u"NEWONLY"}));
    EXPECT_EQ(m.WebMediaValues.Lines(), (Lines{u"offline", u"41424344"}));
    EXPECT_EQ(m.ComponentSizes.Lines(), (Lines{u"Main Program\\Docs", u"1024"}));
    EXPECT_EQ(m.MediaTable.Lines(), (Lines{u"Disk1", u"files\\a.txt", u"$TARGETDIR$\\"}));
    // Files are gathered under their header, so the second H1 file joins the first although H2
    // stands between them in the description. NEWHEADER marks the start of a group, which is why a
    // file of that name is refused.
    EXPECT_EQ(m.NativeFileTable.Lines(), (Lines{u"H1", u"NEWHEADER", u"bin\\a.dll", u"", u"bin\\c.dll", u"",
                                                u"H2", u"NEWHEADER", u"bin\\b.dll", u"b, Version=1.0"}));

    // Through the setup data and back: the parameter "$" survives, and the
    // shared GUID finds the first statement's entry.
    ScriptModel read;
    Read(Written(m), read);
    ExpectSameModel(read, m);
    // Statement 2 is "Display Dialog", but its GUID leads to the entry of "Comment", so the
    // parameter found is "$" and not "Welcome".
    EXPECT_EQ(read.StatementParameters[read.StatementParameters.IndexOf(read.StatementGuids[2]) + 1], u"$");
}

TEST_F(Description, GivenCodesAndDefaults) {
    files[u"m.txt"] =
        "product code = {aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}\n"
        "revision code = {11111111-2222-3333-4444-555555555555}\n"
        "> End\n";
    ScriptModel m;
    Parse(u"m.txt", m);
    EXPECT_EQ(m.ProductGuid, u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    EXPECT_EQ(m.SetupCacheName, u"{11111111-2222-3333-4444-555555555555}");
    // Without the two codes the count would be 3, one for the statement and one for each code.
    EXPECT_EQ(guids, 1) << "only the statement drew a GUID";
    EXPECT_TRUE(m.StatementParameters.Empty());
    EXPECT_FALSE(m.ShowLanguageDialog);
    EXPECT_EQ(m.MediaKind, 0);
    EXPECT_EQ(m.NativeProgressTotal, 0);
    EXPECT_EQ(m.IncludeReturnInfo.Lines(), (Lines{u"0*0"}));
}

// A fault is reported where it is noticed: a value given twice at its second line, an include
// cycle in the file whose include closes it. The "$" setting is refused here already, while the
// line it came from is still known.
TEST_F(Description, FaultsNameTheirFileAndLine) {
    const struct {
        const char* text;
        const char16_t* message;
    } cases[] = {
        {"title = a\nwhatever\n", u"main.txt(2): not a statement, a value or a table line: \"whatever\""},
        {"colour = red\n", u"main.txt(1): unknown value \"colour\""},
        {"title = a\n\ntitle = b\n", u"main.txt(3): given twice"},
        {"product code = {1234}\n", u"main.txt(1): not a GUID in braces: \"{1234}\""},
        {"> [guid={0000000G-0000-0000-0000-000000000000}] End\n", u"main.txt(1): not a GUID in braces"},
        {"media kind = 2147483648\n", u"main.txt(1): not a decimal number in range: \"2147483648\""},
        {"native progress total = 12a\n", u"main.txt(1): not a decimal number in range"},
        {"component C = -1\n", u"main.txt(1): not a decimal number in range: \"-1\""},
        {"language dialog = maybe\n", u"main.txt(1): language dialog is \"yes\" or \"no\""},
        {"setting PRICE = $\n", u"main.txt(1): a value that is exactly \"$\" cannot be stored"},
        {"> Set Variable \"A\n", u"main.txt(1): a quoted text has no closing quote"},
        {"> Set Variable \"A\" B\n", u"main.txt(1): expected a quoted text at \"B\""},
        {"> [disabled]\n", u"main.txt(1): a statement has no command"},
        {"> [hidden] End\n", u"main.txt(1): unknown statement option [hidden]"},
        {"> [disabled End\n", u"main.txt(1): a statement option has no closing \"]\""},
        {"media file \"Disk1\" \"a.txt\"\n", u"main.txt(1): media file takes"},
        {"native file \"H\" \"NEWHEADER\" \"\"\n", u"main.txt(1): \"NEWHEADER\" cannot be stored"},
        {"\n> End\ninclude \"nowhere.txt\"\n", u"main.txt(3): cannot read the included file \"nowhere.txt\""},
        {"include \"loop.txt\"\n", u"loop.txt(2): include cycle: \"main.txt\" is already being read"},
        {"include \"x.txt\" TWO WORDS\n", u"main.txt(1): the return variable of an include is one word"},
        {"include \"x.txt\" 0\n", u"main.txt(1): \"0\" marks the main script"},
    };
    files[u"loop.txt"] = "> End\ninclude \"main.txt\"\n";
    for (const auto& c : cases) {
        const Text message = ParseError(c.text);
        // Compares just the start of the message, so an expected text may leave out the details at
        // the end. A shorter message gives a shorter piece and fails the comparison.
        EXPECT_EQ(message.substr(0, std::char_traits<char16_t>::length(c.message)), c.message)
            << c.text << " gave " << ToUtf8(message);
    }
}

TEST(RandomGuid, IsAVersion4GuidTextAndDiffersPerDraw) {
    // The fixed seed makes both draws the same on every run, so the inequality below cannot fail
    // by chance.
    std::mt19937_64 random(7);
    const Text a = RandomGuidText(random);
    const Text b = RandomGuidText(random);
    EXPECT_NE(a, b);
    for (const Text& g : {a, b}) {
        // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
        ASSERT_EQ(g.size(), 38u);
        EXPECT_EQ(g[0], u'{');
        EXPECT_EQ(g[37], u'}');
        for (size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ(g[i], u'-');
        // The third group starts with the version digit, 4. The fourth starts at index 20 with the
        // variant, whose two top bits are 10, which leaves 8, 9, A or B.
        EXPECT_EQ(g[15], u'4');
        EXPECT_NE(Text(u"89AB").find(g[20]), Text::npos);
        for (size_t i = 1; i < 37; ++i) {
            if (g[i] != u'-') {
                EXPECT_NE(Text(u"0123456789ABCDEF").find(g[i]), Text::npos) << ToUtf8(g);
            }
        }
    }
}

}  // namespace
}  // namespace qiv
