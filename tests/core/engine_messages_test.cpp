// Engine messages: the line map of language blocks, the choice of a
// section by the user-interface language, the language tables and the
// captions. The system's language answers are injected (..._ViaSeam), so
// these tests behave alike on the host and under Wine.
#include "core/engine_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/script_model.h"
#include "core/text_file.h"

namespace qiv {
namespace {

// Expands to a braced pair of member pointer and spelled name, which fills one NamedField inside a
// case table. A failed check can then print which message it concerns, as a member pointer has no
// readable form.
#define FIELD(name) {&EngineMessages::name, #name}

struct NamedField {
    MessageField field;
    const char* name;
};

// ---- Fixtures ---------------------------------------------------------------

// One section of a language file: its name line (none for block 0), a tag
// that makes its lines distinguishable ("DE" gives "DE-1" to "DE-126"), and
// how many of its lines are present.
struct Section {
    // The defaults describe a complete block of 126 lines. A smaller count cuts the section short
    // at its end, and 0 leaves just its name line.
    Section(std::optional<Text> name, std::string tag, int lines = kLanguageBlockLines,
            std::optional<Text> discardedLinesText = std::nullopt)
        : name(std::move(name)), tag(std::move(tag)), lines(lines), discardedLinesText(std::move(discardedLinesText)) {}

    std::optional<Text> name;
    std::string tag;
    int lines;
    // Replaces the text of lines 91 to 111 when set.
    std::optional<Text> discardedLinesText;
};

// Both the file builder and the expectations take their texts from here, so a line read into the
// wrong message shows up by its number as well as its tag.
Text LineText(const std::string& tag, int line) { return FromAscii(tag + "-" + std::to_string(line)); }

// The name line comes before a section's block and isn't counted in it: block 0 plus one full
// named section makes 126 + 1 + 126 = 253 lines. Numbering restarts at 1 for each section.
std::string BuildLanguageFile(const std::vector<Section>& sections, bool withBom = true) {
    TextWriter writer(withBom);
    for (const Section& s : sections) {
        if (s.name) writer.WriteLine(*s.name);
        for (int line = 1; line <= s.lines; ++line) {
            // The replacement text reaches the file only if the section is long enough to have
            // these lines, so a section of 90 lines or fewer ignores it.
            const bool discarded = line >= 91 && line <= 111;
            writer.WriteLine(discarded && s.discardedLinesText ? *s.discardedLinesText : LineText(s.tag, line));
        }
    }
    return writer.Bytes();
}

// The expected text of every line of a block: lines up to `lastLine` carry
// the texts of section `tag`; a null tag stands for the built-in texts.
struct Expect {
    // Inclusive upper bound of the range. A list must be in ascending order, because the first
    // entry that reaches the line decides.
    int lastLine;
    const char* tag;
};

Text ExpectedText(const std::vector<Expect>& expect, int line) {
    for (const Expect& e : expect) {
        if (line <= e.lastLine) {
            // The line must be one that fills a message, since a null member pointer can't be
            // dereferenced. ExpectMessages checks this before it calls.
            if (e.tag == nullptr) return EngineMessages{}.*LanguageLineField(line);
            return LineText(e.tag, line);
        }
    }
    // Equals neither a tagged line nor a built-in text, so an expectation list that ends too early
    // fails the comparison instead of passing unnoticed.
    return u"(no expectation)";
}

// Lines that fill no message are skipped but still count, so the line after the gap is expected as
// "DE-112" and not "DE-91". The checks don't stop at the first mismatch, which shows the full
// extent of a shifted block.
void ExpectMessages(const EngineMessages& messages, const std::vector<Expect>& expect, const char* what) {
    for (int line = 1; line <= kLanguageBlockLines; ++line) {
        if (MessageField field = LanguageLineField(line)) {
            EXPECT_EQ(ToUtf8(messages.*field), ToUtf8(ExpectedText(expect, line))) << what << ", line " << line;
        }
    }
}

// The lambdas capture their values by copy, so the answers stay valid after this call returns. For
// the preferred language, nullopt stands for a failed query and an empty text for a query that
// answered with nothing; the precedence test uses both.
UILanguageAnswers FakeSystem(int systemDefault, int userDefault, std::optional<Text> preferred) {
    UILanguageAnswers a;
    a.systemDefaultUILanguage = [systemDefault] { return systemDefault; };
    a.userDefaultUILanguage = [userDefault] { return userDefault; };
    a.firstPreferredSystemUILanguage = [preferred] { return preferred; };
    // Tests that need the older behaviour replace this one member in a copy of the answers.
    a.windowsBeforeVista = [] { return false; };
    // Unlisted identifiers give an empty text, meaning that the system knows no name. The entries
    // include names that the language table lacks (Hindi) or spells differently (plain "Chinese"),
    // which the lookup by identifier has to cope with.
    a.englishLanguageName = [](int lcid) {
        static const std::map<int, Text> names = {
            {1031, u"German"}, {3079, u"German"}, {2055, u"German"}, {1034, u"Spanish"},
            {1041, u"Japanese"}, {2057, u"English"}, {1081, u"Hindi"}, {2052, u"Chinese"},
        };
        const auto it = names.find(lcid);
        return it == names.end() ? Text() : it->second;
    };
    return a;
}

// 0x0407 is 1031, so the install, system and user precedences all lead to German. The Japanese
// counterpart agrees in the same way, with 0x0411 being 1041.
UILanguageAnswers GermanSystem() { return FakeSystem(1031, 1031, Text(u"0407")); }
UILanguageAnswers JapaneseSystem() { return FakeSystem(1041, 1041, Text(u"0411")); }

// Keeps the process-wide state that these tests change and puts it back.
class EngineMessagesTest : public ::testing::Test {
protected:
    // The copies must be taken before the resets below, or TearDown would put back the blank state
    // instead of the one found. After the resets, each test begins with the built-in texts and
    // default settings, whatever ran before it.
    void SetUp() override {
        savedMessages_ = Messages();
        savedSettings_ = Language();
        savedDefaultLanguage_ = Script().DefaultLanguageName;
        Messages() = EngineMessages{};
        Language() = LanguageSettings{};
    }
    void TearDown() override {
        Messages() = savedMessages_;
        Language() = savedSettings_;
        Script().DefaultLanguageName = savedDefaultLanguage_;
    }

private:
    EngineMessages savedMessages_;
    LanguageSettings savedSettings_;
    Text savedDefaultLanguage_;
};

class LanguageFileOnDisk : public EngineMessagesTest {
protected:
    // The base part runs first here and last in TearDown, so the saved process state encloses the
    // folder's whole lifetime.
    void SetUp() override {
        EngineMessagesTest::SetUp();
        std::random_device random;
        // Two random numbers in the name keep test processes that run at the same time out of each
        // other's folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("qiv-lang-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code reports a failed deletion through that code instead of
        // throwing, so the base TearDown below still gets to restore the process state.
        std::filesystem::remove_all(folder_, ignored);
        EngineMessagesTest::TearDown();
    }
    // Writing to a name that exists replaces its old content, which lets the table tests reuse one
    // file name for case after case. The stream is closed when the function returns, so the bytes
    // are in the file before the caller loads it.
    Text Write(const Text& name, const std::string& bytes) const {
        const Text path = (folder_ / std::filesystem::path(name)).u16string();
        // Binary mode keeps the line ends and the byte order mark exactly as built; text mode on
        // Windows would expand each line feed.
        std::ofstream out(std::filesystem::path(path), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path folder_;
};

// ---- The message table ------------------------------------------------------

TEST(EngineMessagesTable, BuiltInTextsQuotedByTheirCallers) {
    const EngineMessages defaults;
    const struct {
        NamedField message;
        const char16_t* text;
    } cases[] = {
        {FIELD(MsgResourceNotFound), u"Setup resource not found"},
        {FIELD(MsgResourceDecompressionFailed), u"Setup resource decompression failure"},
        {FIELD(MsgRuntimeErrorInInstall), u"Runtime error in install: "},
        {FIELD(MsgLocateSources), u"Please locate your original setup sources to continue operation"},
        {FIELD(MsgSourcesNotFound), u"Original setup sources required to complete operation, sources not found"},
        {FIELD(MsgRuntimeErrorInScript), u"Runtime error in setup script:"},
        {FIELD(MsgWizardTitle), u"Quillantrove Wizard"},
        {FIELD(MsgPreparingWizard),
         u"Quillantrove is preparing the Quillantrove Wizard which will install this application. Please wait."},
        {FIELD(MsgProxyGroup), u" Proxy Information (optional) "},
        {FIELD(MsgBindStatus0), u""},
        {FIELD(MsgBindStatus33), u"Accept ranges"},
        {FIELD(MsgSelectLanguageCaption), u"Select Setup Language"},
        {FIELD(MsgFlashFailed), u"Unable to play Flash movie"},
        {FIELD(MsgSetupCancelled), u"Setup cancelled"},
        {FIELD(MsgUnknownDate), u"<unknown date>"},
        {FIELD(MsgNoVersionInformation), u"<no version information>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(defaults.*c.message.field), ToUtf8(c.text)) << c.message.name;
    }
}

TEST(EngineMessagesTable, LinesFillTheirMessagesAndLines91To111FillNothing) {
    const struct {
        int line;
        NamedField message;
    } cases[] = {
        {1, FIELD(MsgCommonControlsRequired)},  {2, FIELD(MsgResourceNotFound)},
        {5, FIELD(MsgRuntimeErrorInInstall)},   {20, FIELD(MsgRuntimeErrorInScript)},
        {23, FIELD(MsgWizardTitle)},            {24, FIELD(MsgPreparingWizard)},
        {38, FIELD(MsgOK)},                     {39, FIELD(MsgCancel)},
        {40, FIELD(MsgConfirmCancel)},          {53, FIELD(MsgResumeDownloadCancelHint)},
        {54, FIELD(MsgBindStatus0)},            {55, FIELD(MsgBindStatus1)},
        {87, FIELD(MsgBindStatus33)},           {88, FIELD(MsgPendingOperations)},
        {90, FIELD(MsgSelectLanguageText)},     {112, FIELD(MsgFlashFailed)},
        {113, FIELD(MsgFeatureLocal)},          {116, FIELD(MsgSetupCancelled)},
        {117, FIELD(MsgTryAgain)},              {125, FIELD(MsgUnknownDate)},
        {126, FIELD(MsgNoVersionInformation)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(LanguageLineField(c.line) == c.message.field) << "line " << c.line << " should fill " << c.message.name;
    }
    // Null is the answer both inside the gap and outside 1 to 126, so callers need just one test
    // before they use the pointer.
    for (int line : {-1, 0, 91, 100, 111, 127, 1000}) {
        EXPECT_TRUE(LanguageLineField(line) == nullptr) << "line " << line;
    }
}

TEST(EngineMessagesTable, EveryMessageTakesALineOfItsOwn) {
    // A full block of distinguishable lines: when two lines fed one message,
    // the earlier line's text would be lost.
    TextReader reader(BuildLanguageFile({{std::nullopt, "L"}}));
    EngineMessages messages;
    ReadLanguageBlock(reader, messages);
    // The lines that fill nothing must still be consumed. If they were left unread, the next block
    // would start in the middle of this one.
    EXPECT_TRUE(reader.AtEnd());
    int filled = 0;
    for (int line = 1; line <= kLanguageBlockLines; ++line) {
        if (MessageField field = LanguageLineField(line)) {
            EXPECT_EQ(ToUtf8(messages.*field), ToUtf8(LineText("L", line)));
            ++filled;
        }
    }
    // 126 lines less the 21 from 91 to 111. The count also catches a mapping that went missing,
    // which the loop would merely skip.
    EXPECT_EQ(filled, 105);
}

// ---- Reading language files -------------------------------------------------

TEST(ReadLanguageBlock, ReadsOneBlockAndLeavesTheNextLineToTheCaller) {
    TextReader reader(BuildLanguageFile({{std::nullopt, "B0"}, {Text(u"German"), "DE"}}));
    EngineMessages messages;
    ReadLanguageBlock(reader, messages);
    ExpectMessages(messages, {{126, "B0"}}, "block 0");
    // The following line is a section's name. Had the block reader taken one line too many, the
    // caller would compare "DE-1" with the wanted language instead.
    EXPECT_EQ(reader.ReadLine(), u"German");
}

// The cases together fix the rule: block 0 is read first, then each named section is laid over
// what is there, until one matches the wanted language. Without a match all sections are read, so
// the last one prevails, and wherever it is short the earlier texts show through.
TEST_F(LanguageFileOnDisk, ChoosesTheSectionOfTheUserInterfaceLanguage_ViaSeam) {
    const Section block0{std::nullopt, "B0"};
    const Section french{Text(u"French"), "FR"};
    const Section german{Text(u"German"), "DE"};
    const struct {
        const char* what;
        UILanguageAnswers system;
        // INSTALL, SYSTEM and USER count in any case. Any other value, the unreplaced token
        // included, hands the choice to defaultLanguage.
        const char16_t* precedence;
        const char16_t* defaultLanguage;
        std::vector<Section> sections;
        std::vector<Expect> expect;
    } cases[] = {
        {"only block 0, German system", GermanSystem(), u"SYSTEM", u"English", {block0}, {{126, "B0"}}},
        {"only block 0, Japanese system", JapaneseSystem(), u"SYSTEM", u"English", {block0}, {{126, "B0"}}},
        {"French and German, German system", GermanSystem(), u"SYSTEM", u"English", {block0, french, german},
         {{126, "DE"}}},
        {"French and German, Japanese system: the last section", JapaneseSystem(), u"SYSTEM", u"English",
         {block0, french, german}, {{126, "DE"}}},
        {"German before French, German system: reading stops at the match", GermanSystem(), u"USER", u"English",
         {block0, german, french}, {{126, "DE"}}},
        {"name line in lower case", GermanSystem(), u"install", u"English",
         {block0, {Text(u"german"), "DE"}, french}, {{126, "DE"}}},
        {"name line in upper case", GermanSystem(), u"INSTALL", u"English",
         {block0, {Text(u"GERMAN"), "DE"}, french}, {{126, "DE"}}},
        {"a name with blanks around it is another name", GermanSystem(), u"SYSTEM", u"English",
         {block0, {Text(u" German"), "DE"}, french}, {{126, "FR"}}},
        {"without a precedence: the setup's default language", GermanSystem(), u"#LOCALIZATION_PRECEDENCE#",
         u"French", {block0, french, german}, {{126, "FR"}}},
        {"setup default language outside the table reads as English", GermanSystem(), u"", u"Klingon",
         {block0, {Text(u"English"), "EN"}, french}, {{126, "EN"}}},
        {"German in the thrown-away lines of block 0 is no name line", GermanSystem(), u"SYSTEM", u"English",
         {{std::nullopt, "B0", kLanguageBlockLines, Text(u"German")}, french}, {{126, "FR"}}},
        {"short block 0 keeps the built-in texts after it", GermanSystem(), u"SYSTEM", u"English",
         {{std::nullopt, "B0", 10}}, {{10, "B0"}, {126, nullptr}}},
        {"block 0 cut inside the thrown-away lines", GermanSystem(), u"SYSTEM", u"English",
         {{std::nullopt, "B0", 100}}, {{90, "B0"}, {126, nullptr}}},
        {"short last section keeps the texts of the section before it", JapaneseSystem(), u"SYSTEM", u"English",
         {block0, french, {Text(u"German"), "DE", 5}}, {{5, "DE"}, {126, "FR"}}},
        {"name line at the very end", JapaneseSystem(), u"SYSTEM", u"English",
         {block0, {Text(u"German"), "DE", 0}}, {{126, "B0"}}},
        {"empty file", GermanSystem(), u"SYSTEM", u"English", {}, {{126, nullptr}}},
    };
    for (const auto& c : cases) {
        // Has to stay in scope until the file is loaded, since the language is worked out during
        // the load.
        ScopedUILanguageAnswers system(c.system);
        // Loading leaves alone the messages that a file doesn't reach. Without this reset, the
        // short and empty files would show the previous case's texts where the built-in ones are
        // expected.
        Messages() = EngineMessages{};
        Language().LocalizationPrecedence = c.precedence;
        Script().DefaultLanguageName = c.defaultLanguage;
        LoadLanguageFile(Write(u"lang.loc", BuildLanguageFile(c.sections)));
        ExpectMessages(Messages(), c.expect, c.what);
    }
}

TEST_F(LanguageFileOnDisk, ByteOrderMarkIsSkippedAndNothingIsLostWithoutOne) {
    for (bool withBom : {true, false}) {
        ScopedUILanguageAnswers system(GermanSystem());
        Language().LocalizationPrecedence = u"SYSTEM";
        Messages() = EngineMessages{};
        const std::string bytes = BuildLanguageFile({{std::nullopt, "B0"}, {Text(u"German"), "DE"}}, withBom);
        // Makes sure the built bytes really differ between the two rounds. A search backwards from
        // position 0 can match only at the very start, so a mark further on wouldn't count.
        ASSERT_EQ(bytes.rfind("\xEF\xBB\xBF", 0) == 0, withBom);
        LoadLanguageFile(Write(u"lang.loc", bytes));
        EXPECT_EQ(ToUtf8(Messages().MsgCommonControlsRequired), "DE-1") << "with mark: " << withBom;
        ExpectMessages(Messages(), {{126, "DE"}}, withBom ? "with mark" : "without mark");
    }
}

TEST_F(LanguageFileOnDisk, OnlyTheLeadingMarkIsSkipped) {
    // A second mark right after the first one is text of line 1.
    ScopedUILanguageAnswers system(GermanSystem());
    // Two marks of three bytes each. The first is dropped, and the second is decoded as the
    // character U+FEFF in front of "title".
    const std::string bytes = "\xEF\xBB\xBF\xEF\xBB\xBFtitle\r\n";
    LoadLanguageFile(Write(u"lang.loc", bytes));
    EXPECT_EQ(Messages().MsgCommonControlsRequired, u"\uFEFFtitle");
    EXPECT_EQ(Messages().MsgResourceNotFound, EngineMessages{}.MsgResourceNotFound);
}

TEST_F(LanguageFileOnDisk, LaterFilesReplaceEarlierOnesAndAShortOneKeepsTheRest_ViaSeam) {
    ScopedUILanguageAnswers system(GermanSystem());
    Language().LocalizationPrecedence = u"SYSTEM";
    LoadLanguageFile(Write(u"lang.loc", BuildLanguageFile({{std::nullopt, "B0"}, {Text(u"German"), "DE"}})));
    // Holds no named section, so its 30 lines of block 0 are the whole result and go over the
    // German texts from the first file. Messages() is deliberately not reset between the two
    // loads.
    LoadLanguageFile(Write(u"shared.translations.German", BuildLanguageFile({{std::nullopt, "SH", 30}})));
    ExpectMessages(Messages(), {{30, "SH"}, {126, "DE"}}, "second file");
}

TEST_F(LanguageFileOnDisk, MissingFileRaisesAndChangesNothing) {
    ScopedUILanguageAnswers system(GermanSystem());
    // Gives the messages texts other than the built-in ones, so a failing load that reset them
    // would be noticed. The second half of the test begins from the built-in texts instead.
    LoadLanguageFile(Write(u"lang.loc", BuildLanguageFile({{std::nullopt, "B0"}})));
    const Text missing = (folder_ / "no-such-file.loc").u16string();
    EXPECT_THROW(LoadLanguageFile(missing), EInOutError);
    ExpectMessages(Messages(), {{126, "B0"}}, "after the missing file");

    Messages() = EngineMessages{};
    EXPECT_THROW(LoadLanguageFile(missing), EInOutError);
    ExpectMessages(Messages(), {{126, nullptr}}, "built-in texts after the missing file");
}

// ---- User-interface language ------------------------------------------------

TEST_F(EngineMessagesTest, UILanguageFollowsThePrecedenceIgnoringCase_ViaSeam) {
    // Every answer differs, so each case shows which one was taken.
    const UILanguageAnswers dutchPreferred = FakeSystem(1031, 1036, Text(u"0413"));
    UILanguageAnswers beforeVista = dutchPreferred;
    // The preferred language still has an answer here, so the expected 1031 shows that it isn't
    // used before Vista.
    beforeVista.windowsBeforeVista = [] { return true; };
    UILanguageAnswers preferredLowerHex = dutchPreferred;
    // 0x0c0a is 3082, which tests hexadecimal digits in lower case.
    preferredLowerHex.firstPreferredSystemUILanguage = [] { return std::optional<Text>(u"0c0a"); };
    const struct {
        const char* what;
        UILanguageAnswers system;
        const char16_t* precedence;
        const char16_t* defaultLanguage;
        // When the preferred language can't be had, through a failed query, an empty answer or
        // text such as "en-US", SYSTEM falls back to the system default, 1031, and not to the
        // setup's default language.
        int expected;
    } cases[] = {
        {"install", dutchPreferred, u"INSTALL", u"Finnish", 1031},
        {"install, lower case", dutchPreferred, u"install", u"Finnish", 1031},
        {"system", dutchPreferred, u"SYSTEM", u"Finnish", 0x413},
        {"system, mixed case", dutchPreferred, u"System", u"Finnish", 0x413},
        {"system, lower-case hexadecimal", preferredLowerHex, u"SYSTEM", u"Finnish", 3082},
        {"system before Vista", beforeVista, u"SYSTEM", u"Finnish", 1031},
        {"system, query failed", FakeSystem(1031, 1036, std::nullopt), u"SYSTEM", u"Finnish", 1031},
        {"system, answer not hexadecimal", FakeSystem(1031, 1036, Text(u"en-US")), u"SYSTEM", u"Finnish", 1031},
        {"system, empty answer", FakeSystem(1031, 1036, Text()), u"SYSTEM", u"Finnish", 1031},
        {"user", dutchPreferred, u"USER", u"Finnish", 1036},
        {"user, lower case", dutchPreferred, u"user", u"Finnish", 1036},
        {"setting missing: the token itself", dutchPreferred, u"#LOCALIZATION_PRECEDENCE#", u"Finnish", 1035},
        {"empty", dutchPreferred, u"", u"finnish", 1035},
        {"a language name is no precedence", dutchPreferred, u"GERMAN", u"Finnish", 1035},
        {"user with blanks is no precedence", dutchPreferred, u" USER", u"Finnish", 1035},
        {"default language outside the table", dutchPreferred, u"", u"Klingon", 1033},
    };
    for (const auto& c : cases) {
        ScopedUILanguageAnswers system(c.system);
        Script().DefaultLanguageName = c.defaultLanguage;
        EXPECT_EQ(UILanguage(c.precedence), c.expected) << c.what;
    }
}

// Names are compared whole and without trimming, so "German " and plain "Chinese" both end at
// 1033, English. The spellings "Portuguese" and "Portugese" lead to the same identifier.
TEST(LanguageNameToLCID, AcceptsTheTableNamesInAnyCaseAndGivesEnglishOtherwise) {
    const struct {
        const char16_t* name;
        // The identifier is returned as decimal text, not as a number, so callers that need to
        // calculate with it have to convert it first.
        const char16_t* lcid;
    } cases[] = {
        {u"German", u"1031"},
        {u"german", u"1031"},
        {u"Spanish", u"3082"},
        {u"Chinese (PRC)", u"2052"},
        {u"CHINESE (TAIWAN)", u"1028"},
        {u"Portuguese (Brazil)", u"1046"},
        {u"portugese (brazil)", u"1046"},
        {u"PORTUGESE (PORTUGAL)", u"2070"},
        {u"Portuguese (portugal)", u"2070"},
        {u"Basque", u"1069"},
        {u"Estonian", u"1061"},
        {u"Klingon", u"1033"},
        {u"Chinese", u"1033"},
        {u"German ", u"1033"},
        {u"", u"1033"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(LanguageNameToLCID(c.name)), ToUtf8(c.lcid)) << ToUtf8(c.name);
    }
}

// An identifier missing from the table gets a second chance: 3079 isn't there, the system calls it
// "German", and that name is in the table. If the second lookup fails too, as for "Hindi" or an
// empty name, the result is English. The order matters for 2052, whose system name "Chinese" would
// end at English.
TEST(LCIDToLanguageName, TableFirstThenTheSystemsEnglishName_ViaSeam) {
    ScopedUILanguageAnswers system(GermanSystem());
    const struct {
        int lcid;
        const char16_t* name;
    } cases[] = {
        {1031, u"German"},
        {3082, u"Spanish"},
        {2070, u"Portuguese (Portugal)"},
        {1066, u"Vietnamese"},
        {3079, u"German"},    // German (Austria) through its English name
        {1034, u"Spanish"},   // the traditional sort through its English name
        {2057, u"English"},   // English (United Kingdom)
        {1081, u"English"},   // Hindi: a name the table does not know
        {2052, u"Chinese (PRC)"},  // in the table, although the system says "Chinese"
        {4100, u"English"},   // the system knows no name
        {0, u"English"},
        {-1, u"English"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(LCIDToLanguageName(c.lcid)), ToUtf8(c.name)) << c.lcid;
    }
}

TEST(LCIDToLanguageName, EveryNameItGivesLeadsBackToItself_ViaSeam) {
    // Every identifier a language identifier can be: the names that come out
    // are the table's 35 display names, each one mapping back to itself.
    UILanguageAnswers silent = GermanSystem();
    // With no names from the system, an identifier either stands in the table itself or comes out
    // as English, so the set collects just what the table provides.
    silent.englishLanguageName = [](int) { return Text(); };
    ScopedUILanguageAnswers system(silent);
    std::set<Text> names;
    for (int lcid = 0; lcid <= 0xFFFF; ++lcid) names.insert(LCIDToLanguageName(lcid));
    EXPECT_EQ(names.size(), 35u);
    for (const Text& name : names) {
        const Text lcid = LanguageNameToLCID(name);
        // Goes from name to identifier and back. Two display names sharing one identifier would
        // fail here, because only one of them could return.
        EXPECT_EQ(ToUtf8(LCIDToLanguageName(std::stoi(ToUtf8(lcid)))), ToUtf8(name));
    }
    EXPECT_EQ(names.count(u"English"), 1u);
    EXPECT_EQ(names.count(u"Portuguese (Brazil)"), 1u);
}

// ---- Captions ---------------------------------------------------------------

TEST_F(EngineMessagesTest, WizardCaptionFromTitleAndTitleOnlyFlag) {
    const struct {
        const char16_t* title;
        bool titleOnly;
        const char16_t* caption;
    } cases[] = {
        {u"", false, u"Quillantrove Wizard"},
        {u"Demo", false, u"Demo - Quillantrove Wizard"},
        {u"Demo", true, u"Demo"},
        {u"", true, u""},
        {u" ", false, u"  - Quillantrove Wizard"},
    };
    for (const auto& c : cases) {
        Language().CaptionTitle = c.title;
        Language().CaptionTitleOnly = c.titleOnly;
        EXPECT_EQ(ToUtf8(WizardCaption()), ToUtf8(c.caption)) << ToUtf8(c.title) << " " << c.titleOnly;
    }
    EXPECT_EQ(WizardCaptionSuffix(), u" - Quillantrove Wizard");
}

TEST_F(EngineMessagesTest, WizardCaptionBeforeTheExecutorRanAndAfterALanguageLoad) {
    // The fixture has just reset the settings, so the title is empty and the title-only flag is
    // off.
    EXPECT_EQ(WizardCaption(), u"Quillantrove Wizard");
    // The caption's product part is a resource text, not a message of the
    // language file.
    TextReader reader(BuildLanguageFile({{std::nullopt, "B0"}}));
    ReadLanguageFile(reader, Messages(), u"English");
    EXPECT_EQ(Messages().MsgWizardTitle, u"B0-23");
    EXPECT_EQ(WizardCaption(), u"Quillantrove Wizard");
    Language().CaptionTitle = u"Demo";
    EXPECT_EQ(WizardCaption(), u"Demo - Quillantrove Wizard");
}

}  // namespace
}  // namespace qiv
