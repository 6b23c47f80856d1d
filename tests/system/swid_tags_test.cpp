// The identification tags: the tag's text line by line, the safe name
// parts, and the files and folders written and removed, in a folder of the
// test's own standing in for both the target folder and the common
// application data folder.
#include "system/swid_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/host_path.h"
#include "core/script_model.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "tests/support/scoped_value.h"
#include "tests/support/scoped_variable.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

std::string Show(TextView t) { return ToUtf8(t); }

// Splits the text at each CR LF and returns the lines without it: "a\r\nb\r\n" gives "a" and "b",
// with start at 6, the size of the text. Characters after the last CR LF are not returned as a
// line; they make the expectation below fail. Empty text gives no lines and passes.
std::vector<Text> LinesOf(const Text& text) {
    std::vector<Text> lines;
    size_t start = 0;
    for (size_t at = text.find(u"\r\n"); at != Text::npos; at = text.find(u"\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        // Steps over both characters of the CR LF, so that the next search and the next line begin
        // after it.
        start = at + 2;
    }
    EXPECT_EQ(start, text.size()) << "the last line ends with CR LF";
    return lines;
}

// ---- The tag's text ---------------------------------------------------------

TEST(SwidTagText, EveryLineHasItsIndentElementAndEscapedValue) {
    // The title and the company hold between them the five characters that XML escapes: &, <, >, '
    // and ". The title appears twice in the tag, as product title and as unique id, and the
    // company three times, so the escaping is checked at each of these places.
    SwidTagValues values;
    values.Title = u"Tools & <Co>";
    values.Version = u"2.5";
    values.Company = u"Maker's \"Best\"";
    values.RegId = u"regid.2008-01.com.example";
    values.EntitlementRequired = true;
    const char16_t* const kSchema = u"http://standards.iso.org/iso/19770/-2/2008/schema.xsd";
    const std::vector<Text> expected = {
        u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
        u"<swid:software_identification_tag xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:swid=\"" +
            Text(kSchema) +
            u"\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" + Text(kSchema) +
            u" software_identification_tag.xsd\">",
        u"  <swid:entitlement_required_indicator>true</swid:entitlement_required_indicator>",
        u"  <swid:product_title>Tools &amp; &lt;Co&gt;</swid:product_title>",
        u"  <swid:product_version>",
        u"    <swid:name>2.5</swid:name>",
        u"    <swid:numeric>",
        u"      <swid:major>2</swid:major>",
        u"      <swid:minor>5</swid:minor>",
        u"      <swid:build>0</swid:build>",
        u"      <swid:review>0</swid:review>",
        u"    </swid:numeric>",
        u"  </swid:product_version>",
        u"  <swid:software_creator>",
        u"    <swid:name>Maker&apos;s &quot;Best&quot;</swid:name>",
        u"    <swid:regid>regid.2008-01.com.example</swid:regid>",
        u"  </swid:software_creator>",
        u"  <swid:software_licensor>",
        u"    <swid:name>Maker&apos;s &quot;Best&quot;</swid:name>",
        u"    <swid:regid>regid.2008-01.com.example</swid:regid>",
        u"  </swid:software_licensor>",
        u"  <swid:software_id>",
        u"    <swid:unique_id>Tools &amp; &lt;Co&gt;</swid:unique_id>",
        u"    <swid:tag_creator_regid>regid.2008-01.com.example</swid:tag_creator_regid>",
        u"  </swid:software_id>",
        u"  <swid:tag_creator>",
        u"    <swid:name>Maker&apos;s &quot;Best&quot;</swid:name>",
        u"    <swid:regid>regid.2008-01.com.example</swid:regid>",
        u"  </swid:tag_creator>",
        u"</swid:software_identification_tag>",
    };
    const std::vector<Text> lines = LinesOf(SwidTagText(values));
    // A fatal check, since the loop below indexes expected with the line numbers of the real text
    // and would read past its end if the tag had more lines.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Show(lines[i]), Show(expected[i])) << "line " << i + 1;
}

TEST(SwidTagText, EntitlementFalseIsWrittenAsFalse) {
    SwidTagValues values;
    values.EntitlementRequired = false;
    // The indicator is the third line. at() throws when the text is shorter, which fails the test
    // instead of reading out of bounds.
    EXPECT_EQ(Show(LinesOf(SwidTagText(values)).at(2)),
              "  <swid:entitlement_required_indicator>false</swid:entitlement_required_indicator>");
}

TEST(SwidTagText, TheFourNumbersComeFromTheVersionOneAfterAnother) {
    struct Case {
        const char16_t* version;
        const char* major;
        const char* minor;
        const char* build;
        const char* review;
    };
    // Parts the version lacks count 0, and parts after the fourth are dropped: "1.2.3.4.5" gives
    // 1, 2, 3 and 4, and the 5 appears nowhere in the four numbers.
    const Case cases[] = {
        {u"2.5", "2", "5", "0", "0"},
        {u"1.2.3.4.5", "1", "2", "3", "4"},
        {u"7", "7", "0", "0", "0"},
        {u"", "0", "0", "0", "0"},
        {u"10.0.beta", "10", "0", "0", "0"},  // a last part that is no number counts 0
    };
    for (const Case& c : cases) {
        SwidTagValues values;
        values.Version = c.version;
        const std::vector<Text> lines = LinesOf(SwidTagText(values));
        // The tag has 30 lines whatever the version is, so the numbers stand at the fixed indexes
        // 7 to 10. The check is fatal because those indexes are used right after it.
        ASSERT_EQ(lines.size(), 30u);
        EXPECT_EQ(Show(lines[7]), std::string("      <swid:major>") + c.major + "</swid:major>") << Show(c.version);
        EXPECT_EQ(Show(lines[8]), std::string("      <swid:minor>") + c.minor + "</swid:minor>") << Show(c.version);
        EXPECT_EQ(Show(lines[9]), std::string("      <swid:build>") + c.build + "</swid:build>") << Show(c.version);
        EXPECT_EQ(Show(lines[10]), std::string("      <swid:review>") + c.review + "</swid:review>")
            << Show(c.version);
    }
}

TEST(SwidTagText, AVersionPartBeforeADotThatIsNoNumberRaises) {
    SwidTagValues values;
    values.Version = u"beta.1";
    // The position of the bad part decides: "10.0.beta" above ends in a part that is no number and
    // gets 0, while here "beta" is followed by a dot and the conversion error reaches the caller.
    EXPECT_THROW(SwidTagText(values), EConvertError);
}

// ---- Safe name parts ----------------------------------------------------------

TEST(SwidSafeNamePart, UnsafeCharactersAndDotRunsBecomeUnderscores) {
    struct Case {
        const char16_t* text;
        const char16_t* safe;
    };
    // Each replaced character gives one underscore, so the length stays the same: "..\..\evil" has
    // six characters before "evil" and gets six underscores. A single dot or a space between other
    // characters is kept, as in "My Product 2.0", but " . " is replaced whole.
    const Case cases[] = {
        {u"regid.2008-01.com.example", u"regid.2008-01.com.example"},
        {u"My Product 2.0", u"My Product 2.0"},
        {u"a\\b/c:d*e?f\"g<h>i|j", u"a_b_c_d_e_f_g_h_i_j"},
        {u"..\\..\\evil", u"______evil"},
        {u"..", u"__"},
        {u"a...b", u"a___b"},
        {u".", u"_"},
        {u" . ", u"___"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(SwidSafeNamePart(c.text)), Show(c.safe)) << Show(c.text);
}

// ---- Files and folders --------------------------------------------------------

class SwidTags : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random number keeps this run apart from folders left by earlier runs and from tests
        // running at the same time.
        root_ = fs::temp_directory_path() / ("qiv-swid-" + std::to_string(random()));
        fs::create_directories(root_);
        // Trailing separators are stripped first, so that the path ends in exactly one backslash
        // after the next step.
        Text root = root_.u16string();
        while (!root.empty() && (root.back() == u'\\' || root.back() == u'/')) root.pop_back();
        rootText_ = root + u"\\";
        // The two folders are only named here, not created, so a test can tell from their
        // existence whether the code under test made them.
        product_ = rootText_ + u"product\\";
        common_ = rootText_ + u"common\\";
        // The settings belong to the shared script, so they are copied as a whole and then
        // emptied. Every test starts without a SWID setting, and TearDown puts the copy back.
        savedSettings_ = Script().SetupSettings;
        Script().SetupSettings.Clear();
    }
    void TearDown() override {
        Script().SetupSettings = savedSettings_;
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not turn into a test failure.
        fs::remove_all(root_, ec);
    }

    // The list holds settings as pairs of entries, the name first and its value right behind it,
    // so the two must be added together and in this order.
    void Setting(TextView name, TextView value) {
        Script().SetupSettings.Add(Text(name));
        Script().SetupSettings.Add(Text(value));
    }
    static bool Exists(const Text& path) {
        std::error_code ec;
        return fs::exists(HostPath(path), ec);
    }
    // Reads in binary mode, so that line ends and a possible byte order mark are compared as
    // stored. A file that cannot be opened gives an empty string, which then fails the comparison
    // with the expected tag.
    static std::string Bytes(const Text& path) {
        std::ifstream in(HostPath(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Every file below the test's folder, relative to it, with slashes.
    std::vector<std::string> AllFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root_).generic_string());
        // The directory iterator promises no order, so the names are sorted to make the list
        // comparable as a whole.
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path root_;
    Text rootText_, product_, common_;
    THashedStringList savedSettings_;
    // The lambda reads common_ when it is called, not when it is made. This matters because
    // members are initialized before SetUp gives common_ its path.
    test::ScopedValue<std::function<Text()>> commonFolder_{SwidTagSystem().CommonAppDataFolder,
                                                          [this] { return common_; }};
    // Starts empty because the product folder's path is not known until SetUp has run. Tests that
    // need it set TARGETDIR themselves.
    test::ScopedVariable target_{u"TARGETDIR", u""};
    test::ScopedVariable title_{u"TITLE", u"Tools"};
    test::ScopedVariable version_{u"VERSION", u"2.5"};
    test::ScopedVariable company_{u"COMPANY", u"Maker"};
};

TEST_F(SwidTags, WithoutTheSettingNoFileAndNoFolderIsMade) {
    ScriptVariables().SetItem(u"TARGETDIR", product_);
    EXPECT_FALSE(SwidTagsEnabled());
    WriteSwidTags();
    // Removal is called too, with nothing there to remove, and must neither fail nor leave a
    // folder behind.
    RemoveSwidTags();
    EXPECT_FALSE(Exists(product_));
    EXPECT_FALSE(Exists(common_));
}

TEST_F(SwidTags, BothTagsHoldTheTagTextInUtf8WithoutByteOrderMark) {
    ScriptVariables().SetItem(u"TARGETDIR", product_);
    ScriptVariables().SetItem(u"TITLE", u"Tools & Co \u00C4");
    Setting(u"SWID", u"regid.2008-01.com.example");
    Setting(u"SWID_ENTITLEMENT", u"-1");
    EXPECT_TRUE(SwidTagsEnabled());
    WriteSwidTags();

    // The expected bytes come from SwidTagText itself, whose lines are checked above. What is
    // tested here is which variable or setting feeds which value, the encoding, and where the two
    // files go.
    SwidTagValues values;
    values.Title = u"Tools & Co \u00C4";
    values.Version = u"2.5";
    values.Company = u"Maker";
    values.RegId = u"regid.2008-01.com.example";
    values.EntitlementRequired = true;
    const std::string expected = ToUtf8(SwidTagText(values));
    // With the expected text known to start at "<?xml", equal bytes also prove that no byte order
    // mark comes before it.
    ASSERT_EQ(expected.substr(0, 5), "<?xml");
    // The file name is the registration id, an underscore and the title. The ampersand and the
    // non-ASCII letter are kept in it, though the ampersand is escaped inside the tag.
    const Text name = u"regid.2008-01.com.example_Tools & Co \u00C4.swidtag";
    EXPECT_EQ(Bytes(product_ + name), expected);
    EXPECT_EQ(Bytes(common_ + u"regid.2008-01.com.example\\" + name), expected);
}

TEST_F(SwidTags, TheEntitlementSettingDecidesTheIndicator) {
    struct Case {
        const char16_t* setting;  // nullptr: no such setting
        const char* indicator;
    };
    const Case cases[] = {{u"TRUE", "true"}, {u"true", "true"}, {u"-1", "true"},
                          {u"no", "false"},  {u"0", "false"},   {nullptr, "false"}};
    ScriptVariables().SetItem(u"TARGETDIR", product_);
    for (const Case& c : cases) {
        // Drops the settings of the case before, which would otherwise stay in the list ahead of
        // the new ones. The tag file keeps its name, so each round writes over the last one.
        Script().SetupSettings.Clear();
        Setting(u"SWID", u"vendor");
        if (c.setting != nullptr) Setting(u"SWID_ENTITLEMENT", c.setting);
        WriteSwidTags();
        const std::string tag = Bytes(product_ + u"vendor_Tools.swidtag");
        // The "<" after the indicator makes the search match the whole value.
        EXPECT_NE(tag.find(std::string("<swid:entitlement_required_indicator>") + c.indicator + "<"),
                  std::string::npos)
            << (c.setting != nullptr ? Show(c.setting) : "no setting");
    }
}

TEST_F(SwidTags, AnUnsafeTitleAndRegIdStayInsideTheirFolders) {
    ScriptVariables().SetItem(u"TARGETDIR", product_);
    // Made safe, the title becomes "______evil" and the id "_____". Joined by one more underscore
    // they give the twelve before "evil" in both file names below.
    ScriptVariables().SetItem(u"TITLE", u"..\\..\\evil");
    Setting(u"SWID", u"..\\..");
    WriteSwidTags();
    EXPECT_EQ(AllFiles(), (std::vector<std::string>{"common/_____/____________evil.swidtag",
                                                    "product/____________evil.swidtag"}));
}

TEST_F(SwidTags, AVersionTheTagCannotNumberWritesNoTag) {
    ScriptVariables().SetItem(u"TARGETDIR", product_);
    ScriptVariables().SetItem(u"VERSION", u"beta.1");
    Setting(u"SWID", u"vendor");
    // SwidTagText raises for "beta.1", as tested above. Here the call must return normally, and
    // neither of the two files may be left.
    WriteSwidTags();
    EXPECT_TRUE(AllFiles().empty());
}

TEST_F(SwidTags, RemovalKeepsAFolderThatStillHoldsFiles) {
    struct Case {
        const char* name;
        bool otherProductFile;
        bool productFolderStays;
    };
    // The order matters little to the writing: the first case leaves the product folder in place
    // and the second starts with it, emptied by the removal at the end of the loop.
    const Case cases[] = {{"other file in the product folder", true, true},
                          {"tag alone in the product folder", false, false}};
    ScriptVariables().SetItem(u"TARGETDIR", product_);
    Setting(u"SWID", u"vendor");
    for (const Case& c : cases) {
        WriteSwidTags();
        const Text other = product_ + u"program.exe";
        if (c.otherProductFile) {
            // The stream closes at the end of this block, before the removal looks into the
            // folder.
            std::ofstream create(HostPath(other), std::ios::binary);
            ASSERT_TRUE(create) << c.name;
        }
        ASSERT_TRUE(Exists(product_ + u"vendor_Tools.swidtag")) << c.name;
        ASSERT_TRUE(Exists(common_ + u"vendor\\vendor_Tools.swidtag")) << c.name;

        RemoveSwidTags();
        EXPECT_FALSE(Exists(product_ + u"vendor_Tools.swidtag")) << c.name;
        // In the common folder the subfolder named after the id goes once its tag is gone, while
        // the common folder itself stays even when it is empty.
        EXPECT_FALSE(Exists(common_ + u"vendor\\")) << c.name;
        EXPECT_TRUE(Exists(common_)) << c.name;
        EXPECT_EQ(Exists(product_), c.productFolderStays) << c.name;
        EXPECT_EQ(Exists(other), c.otherProductFile) << c.name;
        std::error_code ec;
        fs::remove(HostPath(other), ec);
    }
}

}  // namespace
}  // namespace qiv
