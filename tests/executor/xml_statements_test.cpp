// "Get XML File Settings", "Evaluate XPath Query" and "Edit XML File" run
// through the executor on real files in a folder of the test's own: the
// results in their variables, the expansion of the parameters, failures
// that leave variables and files as they were while the run goes on, and
// the file-system redirection switched off around each statement.
#include "executor/xml_statements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/host_path.h"
#include "core/variable_access.h"
#include "executor/variable_statements.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"
#include "tests/support/scoped_variable.h"

namespace qiv {
namespace {

// A parameter of a statement line: quoted, each quote doubled.
std::string Param(const std::string& raw) {
    // Doubling keeps an inner quote from ending the parameter: a"b becomes "a""b".
    std::string out = "\"";
    for (char c : raw) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The two items differ in id and text, so a result shows which item was read and in what order.
// The CRLF line ends matter, because tests compare the file byte for byte.
constexpr char kConfig[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config>\r\n  <app>\r\n    <item id=\"1\">a</item>\r\n"
    "    <item id=\"2\">b</item>\r\n  </app>\r\n</config>\r\n";

// Gives each test its own folder and swaps the redirection functions for ones that log "off" and
// "on". A test writes its input with Put, runs a script with RunScript, then checks variables,
// Bytes and switches_.
class XmlStatementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("qiv-xml-statements-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(root_);
        // Trailing separators are cut first, so that folder_ ends in exactly one backslash and
        // File can simply append a name.
        Text root = root_.u16string();
        while (!root.empty() && (root.back() == u'\\' || root.back() == u'/')) root.pop_back();
        folder_ = ToUtf8(root) + "\\";
        VariableStatementSystem().DisableFsRedirection = [this] { switches_.push_back("off"); };
        VariableStatementSystem().RevertFsRedirection = [this] { switches_.push_back("on"); };
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::string File(const std::string& name) const { return folder_ + name; }
    void Put(const std::string& name, const std::string& bytes) const {
        // Binary mode writes the CRLF pairs unchanged; an existing file is replaced.
        std::ofstream out(HostPath(FromUtf8(File(name))), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string Bytes(const std::string& name) const {
        // A file that cannot be opened reads as an empty string, so absence is checked with Exists
        // instead.
        std::ifstream in(HostPath(FromUtf8(File(name))), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const {
        std::error_code ec;
        return std::filesystem::exists(HostPath(FromUtf8(File(name))), ec);
    }
    // Runs the script; every statement must be reached and no box shown.
    // The runner stays until the test ends, and the run's variables with it.
    void RunScript(const std::string& script, int statements) {
        runner_ = std::make_unique<ExecutorRunner>(script);
        ASSERT_TRUE(runner_->Run());
        std::vector<int> all;
        // With statements = 4 the order must be exactly 1, 2, 3, 4, so a skipped or repeated
        // statement shows.
        for (int i = 1; i <= statements; ++i) all.push_back(i);
        EXPECT_EQ(runner_->Order(), all);
        EXPECT_TRUE(runner_->Boxes().empty()) << ToUtf8(runner_->Boxes().empty() ? Text() : runner_->Boxes()[0]);
    }

    std::filesystem::path root_;
    std::string folder_;
    std::vector<std::string> switches_;
    std::unique_ptr<ExecutorRunner> runner_;
    // Keeps the global functions from before SetUp and puts them back on destruction. As the last
    // member it goes first, while switches_, which the replacements write to, still exists.
    test::ScopedValue<VariableStatementSystemFunctions> system_{VariableStatementSystem()};
};

TEST_F(XmlStatementsTest, ReadingStatementsFillTheirVariables) {
    Put("config.xml", kConfig);
    // $APP$ is expanded in the path as well as in the query: config\$APP$\item is read as
    // config\app\item. The last two statements name a file that does not exist.
    RunScript("> Set Variable \"APP\" \"app\"\n"
              "> Get XML File Settings \"IDS\" \"" + File("config.xml") + "\" \"config\\$APP$\\item\" \"id\"\n"
              "> Get XML File Settings \"TEXTS\" \"" + File("config.xml") + "\" \"config\\app\\item\" \"\"\n"
              "> Evaluate XPath Query \"" + File("config.xml") + "\" \"//$APP$ + item[@id='2']\" \"PICK\" \"0\"\n"
              "> Evaluate XPath Query \"" + File("config.xml") + "\" \"//item/@id\" \"VALUES\" \"2\"\n"
              "> Get XML File Settings \"MISSING\" \"" + File("none.xml") + "\" \"config\" \"\"\n"
              "> Evaluate XPath Query \"" + File("none.xml") + "\" \"/\" \"NOQUERY\" \"1\"\n",
              7);
    // Get XML File Settings lists the last match first, 2 before 1, while the query result in
    // VALUES keeps document order. The separator stays in the variable as the text $NEWLINE$.
    EXPECT_EQ(GetVariable(u"IDS"), u"2$NEWLINE$1");
    EXPECT_EQ(GetVariable(u"TEXTS"), u"b$NEWLINE$a");
    // The result is the element with its tags; VALUES, asked for with 2 instead of 0, holds bare
    // values.
    EXPECT_EQ(GetVariable(u"PICK"), u"<item id=\"2\">b</item>");
    EXPECT_EQ(GetVariable(u"VALUES"), u"1$NEWLINE$2");
    EXPECT_TRUE(IsVariableDefined(u"MISSING"));
    EXPECT_EQ(GetVariable(u"MISSING"), u"");
    EXPECT_TRUE(IsVariableDefined(u"NOQUERY"));
    EXPECT_EQ(Bytes("config.xml"), kConfig);
    // Each statement with the redirection off and back on.
    EXPECT_EQ(switches_, (std::vector<std::string>{"off", "on", "off", "on", "off", "on", "off", "on", "off", "on",
                                                   "off", "on"}));
}

TEST_F(XmlStatementsTest, AFailedReadLeavesTheVariableAsItWas) {
    Put("config.xml", kConfig);
    Put("broken.xml", "<config><app></config>");
    // Three failures meet a variable that holds "old": a file that does not parse, a malformed
    // query and a result kind that is not a number. FRESH is not set beforehand.
    RunScript("> Set Variable \"KEEP\" \"old\"\n"
              "> Get XML File Settings \"KEEP\" \"" + File("broken.xml") + "\" \"config\" \"\"\n"
              "> Set Variable \"QUERY\" \"old\"\n"
              "> Evaluate XPath Query \"" + File("config.xml") + "\" \"//[\" \"QUERY\" \"3\"\n"
              "> Set Variable \"KIND\" \"old\"\n"
              "> Evaluate XPath Query \"" + File("config.xml") + "\" \"//item\" \"KIND\" \"text\"\n"
              "> Evaluate XPath Query \"" + File("broken.xml") + "\" \"/\" \"FRESH\" \"1\"\n",
              7);
    EXPECT_EQ(GetVariable(u"KEEP"), u"old");
    EXPECT_EQ(GetVariable(u"QUERY"), u"old");
    EXPECT_EQ(GetVariable(u"KIND"), u"old");
    // Created before the failure.
    EXPECT_TRUE(IsVariableDefined(u"FRESH"));
    EXPECT_EQ(GetVariable(u"FRESH"), u"");
    // Four reading statements make eight entries. The last one being "on" shows that a failed
    // statement also switches the redirection back.
    EXPECT_EQ(switches_.size(), 8u);
    EXPECT_EQ(switches_.back(), "on");
}

TEST_F(XmlStatementsTest, EditCreatesChangesAndBacksUp) {
    // The attribute list is quoted on two levels, for its items and again by Param. Unwrapped, the
    // items are id,$ID$ and name,"a b", which give id 7 and name a b. The second edit adds an item
    // and leaves the first alone.
    RunScript("> Set Variable \"ID\" \"7\"\n"
              "> Edit XML File \"" + File("new.xml") + "\" \"utf-8\" \"2\" \"config\\app\\item\" \"first\" "
              + Param("\"id,$ID$\",\"name,\"\"a b\"\"\"") + " \"0\" \"FALSE\" \"FALSE\" \"TRUE\"\n"
              "> Edit XML File \"" + File("new.xml") + "\" \"utf-8\" \"2\" \"config\\app\\item\" \"second\" "
              "\"\" \"2\" \"FALSE\" \"FALSE\" \"TRUE\"\n"
              "> Get XML File Settings \"TEXTS\" \"" + File("new.xml") + "\" \"config\\app\\item\" \"\"\n"
              "> Get XML File Settings \"NAMES\" \"" + File("new.xml") + "\" \"config\\app\\item\" \"name\"\n",
              5);
    EXPECT_EQ(GetVariable(u"TEXTS"), u"second$NEWLINE$first");
    // The second item has no name attribute and adds no empty entry to the list.
    EXPECT_EQ(GetVariable(u"NAMES"), u"a b");
    EXPECT_EQ(Bytes("new.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config>\r\n  <app>\r\n"
              "    <item id=\"7\" name=\"a b\">first</item>\r\n    <item>second</item>\r\n  </app>\r\n</config>\r\n");
    // The first edit made the file (nothing to back up), the second backed up the first's file.
    EXPECT_FALSE(Exists("new.xml.backup. 1"));
    // It holds a single item, so the copy was taken before the second edit wrote the file.
    EXPECT_EQ(Bytes("new.xml.backup. 0"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config>\r\n  <app>\r\n"
              "    <item id=\"7\" name=\"a b\">first</item>\r\n  </app>\r\n</config>\r\n");
}

TEST_F(XmlStatementsTest, AFailedEditLeavesTheFileAndTheRunGoesOn) {
    const std::string broken = "<config><app></config>";
    Put("broken.xml", broken);
    Put("config.xml", kConfig);
    // The first three edits fail: on a file that does not parse, on "two" in place of a number and
    // on an element name with a blank. The fourth is valid but matches nothing.
    RunScript("> Edit XML File \"" + File("broken.xml") + "\" \"utf-8\" \"2\" \"config\\app\" \"x\" \"\" \"0\" "
              "\"FALSE\" \"FALSE\" \"TRUE\"\n"
              "> Edit XML File \"" + File("config.xml") + "\" \"utf-8\" \"two\" \"config\\app\" \"x\" \"\" \"0\" "
              "\"FALSE\" \"FALSE\" \"FALSE\"\n"
              "> Edit XML File \"" + File("config.xml") + "\" \"utf-8\" \"0\" \"config\\app\\bad name\" \"x\" \"\" "
              "\"0\" \"FALSE\" \"FALSE\" \"FALSE\"\n"
              "> Edit XML File \"" + File("config.xml") + "\" \"utf-8\" \"0\" \"config\\app\\item\" \"\" \"\" \"3\" "
              "\"TRUE\" \"FALSE\" \"FALSE\"\n",
              4);
    EXPECT_EQ(Bytes("broken.xml"), broken);
    // This edit asks for a backup with its last parameter, but none is made when the file does not
    // parse.
    EXPECT_FALSE(Exists("broken.xml.backup. 0"));
    // The last one removed every item without text or attributes: none.
    EXPECT_EQ(Bytes("config.xml"), kConfig);
    EXPECT_EQ(switches_, (std::vector<std::string>{"off", "on", "off", "on", "off", "on", "off", "on"}));
}

TEST_F(XmlStatementsTest, AttributeListItemsAreExpandedAfterSplitting) {
    // A value holding a comma after its expansion stays one value.
    const test::ScopedVariable value(u"LIST_VALUE", u"x,y");
    // The split gives k,$LIST_VALUE$ and lone "" first. The variable is replaced after that, so
    // the comma in x,y separates nothing. The second item has no comma and ends up with an empty
    // value.
    const XmlAttributeList attributes = XmlAttributesOfParameter(u"\"k,$LIST_VALUE$\",lone \"\"");
    EXPECT_EQ(attributes, (XmlAttributeList{{u"k", u"x,y"}, {u"lone", u""}}));
}

}  // namespace
}  // namespace qiv
