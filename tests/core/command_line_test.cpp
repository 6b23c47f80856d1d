// Splitting the command line and reading the run switches.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace qiv {
namespace {

std::string Show(TextView t) { return ToUtf8(t); }

std::string Show(const std::vector<Text>& list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) out += (i ? "|" : "") + ToUtf8(list[i]);
    return out + "]";
}

RunState Parse(TextView commandLine) {
    RunState run;
    ParseCommandLine(commandLine, run);
    return run;
}

TEST(SplitParameters, FollowsTheRuntimeLibrarySplitting) {
    struct Case {
        Text line;
        std::vector<Text> expected;
    };
    const Case cases[] = {
        {u"setup.exe", {u"setup.exe"}},
        {u"", {u""}},
        {u"   ", {u""}},
        {u"\"C:\\Program Files\\setup.exe\" /s", {u"C:\\Program Files\\setup.exe", u"/s"}},
        // Every character up to U+0020 separates, not only the blank.
        {u"setup.exe  a\tb\x01" u"c\r\nd", {u"setup.exe", u"a", u"b", u"c", u"d"}},
        // Quotes group inside a word and are removed; blanks in them stay.
        {u"setup.exe \"a b\"c x\"y z\"w", {u"setup.exe", u"a bc", u"xy zw"}},
        {u"setup.exe \" lead\ttab \"", {u"setup.exe", u" lead\ttab "}},
        // A backslash escapes nothing.
        {u"setup.exe \"C:\\dir\\\" next", {u"setup.exe", u"C:\\dir\\", u"next"}},
        {u"setup.exe a\\\"b c\"", {u"setup.exe", u"a\\b c"}},
        {u"setup.exe \\\\server\\share\\", {u"setup.exe", u"\\\\server\\share\\"}},
        // An unterminated quote runs to the end.
        {u"setup.exe \"open to the end", {u"setup.exe", u"open to the end"}},
        // A quote pair before a parameter is skipped, also before a word.
        {u"setup.exe \"\" /s", {u"setup.exe", u"/s"}},
        {u"setup.exe \"\"\"\" \"\"word", {u"setup.exe", u"word"}},
        {u"setup.exe a \"\"\" b", {u"setup.exe", u"a", u" b"}},
        // A lone quote at the end gives no parameter.
        {u"setup.exe a \"", {u"setup.exe", u"a"}},
        {u"setup.exe a \"\"\"", {u"setup.exe", u"a"}},
        {u"setup.exe a \"\"\" ", {u"setup.exe", u"a", u" "}},
        // U+0000 ends the command line.
        {Text(u"setup.exe a\0b c", 15), {u"setup.exe", u"a"}},
        // Surrogate pairs and other units above U+0020 are ordinary.
        {u"s.exe \xD83D\xDE00=\x00A0", {u"s.exe", u"\xD83D\xDE00=\x00A0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitParameters(c.line), c.expected) << Show(c.line) << " gave " << Show(SplitParameters(c.line));
    }
}

TEST(HasSwitch, SlashOrDashAndTheNameInAnyCase) {
    struct Case {
        std::vector<Text> params;
        TextView name;
        bool expected;
    };
    const Case cases[] = {
        {{u"e.exe", u"/S"}, u"s", true},
        {{u"e.exe", u"-s"}, u"s", true},
        {{u"e.exe", u"/QN"}, u"qn", true},
        {{u"e.exe", u"-qn"}, u"qn", true},
        {{u"e.exe", u"x", u"/Update"}, u"update", true},
        {{u"e.exe", u"-UPDATESETUP"}, u"updatesetup", true},
        {{u"e.exe", u"/silent"}, u"s", false},
        {{u"e.exe", u"s"}, u"s", false},
        {{u"e.exe", u"\\s"}, u"s", false},
        {{u"e.exe", u"//s"}, u"s", false},
        {{u"e.exe", u"/update=1"}, u"update", false},
        {{u"e.exe", u"/updatesetup"}, u"update", false},
        {{u"e.exe", u"/update"}, u"updatesetup", false},
        {{u"e.exe", u"/ s"}, u"s", false},
        // The program path is never a parameter.
        {{u"/s"}, u"s", false},
        {{u"e.exe", u""}, u"s", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasSwitch(c.params, c.name), c.expected) << Show(c.params) << " ? " << Show(c.name);
    }
}

TEST(ParseCommandLine, SilentSwitches) {
    struct Case {
        TextView line;
        bool silent;
    };
    const Case cases[] = {
        {u"e.exe /S", true},         {u"e.exe -s", true},       {u"e.exe /QN", true},
        {u"e.exe -qn", true},        {u"e.exe x=1 /s", true},   {u"e.exe /silent", false},
        {u"e.exe s", false},         {u"e.exe /q", false},      {u"e.exe", false},
        {u"\"/s\" x", false},        {u"e.exe \"/s\"", true},   {u"e.exe /qn=1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.line).SilentMode, c.silent) << Show(c.line);
}

TEST(ParseCommandLine, CommandLineTailIsTheRawTextAfterTheProgramPath) {
    struct Case {
        TextView line;
        TextView tail;
    };
    const Case cases[] = {
        {u"setup.exe", u""},
        {u"", u""},
        {u"\"C:\\Program Files\\setup.exe\" /s", u"/s"},
        {u"\"C:\\Program Files\\setup.exe\"", u""},
        {u"\"C:\\setup.exe\" ", u""},
        // The raw text: quotes and runs of blanks stay as they were passed.
        {u"C:\\setup.exe /s  \"x=a b\"  /l=C:\\Log.txt", u"/s  \"x=a b\"  /l=C:\\Log.txt"},
        {u"\"C:\\a b\\setup.exe\"  two", u" two"},
        // The character after the closing quote goes whatever it is.
        {u"\"C:\\setup.exe\"/s", u"s"},
        // Only the blank ends an unquoted program path.
        {u"setup.exe\t/s", u""},
        // Without a closing quote the whole text is the program path.
        {u"\"C:\\setup.exe /s", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.line).CommandLineTail, c.tail) << Show(c.line);
}

TEST(ParseCommandLine, PathSwitchesAreLowerCasedAndLoseThreeCharacters) {
    struct Case {
        TextView line;
        TextView log, gpo, sfx, maintenance;
    };
    const Case cases[] = {
        {u"e.exe -l=C:\\Logs\\Run.txt", u"c:\\logs\\run.txt", u"", u"", u""},
        {u"e.exe /L=\"C:\\My Logs\\Run.txt\"", u"c:\\my logs\\run.txt", u"", u"", u""},
        {u"e.exe /g=\\\\Server\\Share\\Pkg", u"", u"\\\\server\\share\\pkg", u"", u""},
        {u"e.exe /M=D:\\Sfx\\Setup.EXE", u"", u"", u"d:\\sfx\\setup.exe", u""},
        {u"e.exe /p=C:\\Cache\\App", u"", u"", u"", u"c:\\cache\\app"},
        {u"e.exe -P=C:\\Cache\\App", u"", u"", u"", u"c:\\cache\\app"},
        // The switch is found anywhere in the parameter; the first three
        // characters go whatever stands before it.
        {u"e.exe x/g=abc", u"", u"=abc", u"", u""},
        {u"e.exe Name=/L=Out.txt", u"e=/l=out.txt", u"", u"", u""},
        // The first parameter holding the switch wins, either form of it.
        {u"e.exe /l=a.txt /l=b.txt", u"a.txt", u"", u"", u""},
        {u"e.exe -l=a.txt /l=b.txt", u"a.txt", u"", u"", u""},
        {u"e.exe /p=one -p=two", u"", u"", u"", u"one"},
        // Only /l= and /p= have a dash form.
        {u"e.exe -g=x -m=y", u"", u"", u"", u""},
        // An empty value is found too and ends the search.
        {u"e.exe /l= /l=b.txt", u"", u"", u"", u""},
        // All four at once.
        {u"e.exe /G=G /M=M /L=L /P=P", u"l", u"g", u"m", u"p"},
        // Non-ASCII letters are lower-cased too.
        {u"e.exe /l=C:\\\x00C4RGER.TXT", u"c:\\\x00E4rger.txt", u"", u"", u""},
    };
    for (const auto& c : cases) {
        const RunState run = Parse(c.line);
        EXPECT_EQ(run.LogFileName, c.log) << Show(c.line);
        EXPECT_EQ(run.GpoPath, c.gpo) << Show(c.line);
        EXPECT_EQ(run.SfxPath, c.sfx) << Show(c.line);
        EXPECT_EQ(run.MaintenanceFolderOverride, c.maintenance) << Show(c.line);
    }
}

TEST(ParseCommandLine, OverridesAsNameAndValueLines) {
    struct Case {
        TextView line;
        std::vector<Text> overrides;
        std::vector<Text> overridesEx;
    };
    const Case cases[] = {
        {u"e.exe Target=D:\\App", {u"TARGET", u"D:\\App"}, {u"TARGET=D", u"\\App"}},
        // A plain path: the drive letter is the name.
        {u"e.exe C:\\Data\\File.txt", {}, {u"C", u"\\Data\\File.txt"}},
        // The first separator splits; the value keeps its case and the rest.
        {u"e.exe Key=a=B", {u"KEY", u"a=B"}, {}},
        {u"e.exe \"Title=My App\"", {u"TITLE", u"My App"}, {}},
        {u"e.exe =v", {u"", u"v"}, {}},
        {u"e.exe name=", {u"NAME", u""}, {}},
        // Every one is kept, in order, also for the same name.
        {u"e.exe dup=1 x DUP=2", {u"DUP", u"1", u"DUP", u"2"}, {}},
        // Names are upper-cased beyond ASCII.
        {u"e.exe \x00FC" u"ber=\x00FC", {u"\x00DC" u"BER", u"\x00FC"}, {}},
        // Switches and parameters without a separator are no overrides.
        {u"e.exe /x=1 -y=2 -z:3 /l=C:\\Log.txt plain", {}, {}},
        // The program path never counts.
        {u"A=1 b=2", {u"B", u"2"}, {}},
    };
    for (const auto& c : cases) {
        const RunState run = Parse(c.line);
        EXPECT_EQ(run.CmdLineOverrides.Lines(), c.overrides) << Show(c.line);
        EXPECT_EQ(run.CmdLineOverridesEx.Lines(), c.overridesEx) << Show(c.line);
    }
}

TEST(ParseCommandLine, EmptyQuotedParametersMatchNothing) {
    const RunState run = Parse(u"e.exe \"\" \"\"=x \"\":y");
    EXPECT_FALSE(run.SilentMode);
    // The quote pairs are skipped, leaving "=x" and ":y" as parameters.
    EXPECT_EQ(run.CmdLineOverrides.Lines(), (std::vector<Text>{u"", u"x"}));
    EXPECT_EQ(run.CmdLineOverridesEx.Lines(), (std::vector<Text>{u"", u"y"}));
    EXPECT_TRUE(run.LogFileName.empty());
}

TEST(ParseCommandLine, ClearsThePathsButOnlyAddsToTheFolderOverrideAndLists) {
    RunState run;
    run.LogFileName = u"old.log";
    run.GpoPath = u"old gpo";
    run.SfxPath = u"old sfx";
    run.MaintenanceFolderOverride = u"kept";
    run.SilentMode = true;
    run.CmdLineOverrides.Add(u"EARLIER");
    run.CmdLineOverrides.Add(u"1");
    run.CmdLineOverridesEx.Add(u"EARLIER");
    run.CmdLineOverridesEx.Add(u"2");

    ParseCommandLine(u"e.exe a=b c:d", run);

    EXPECT_TRUE(run.LogFileName.empty());
    EXPECT_TRUE(run.GpoPath.empty());
    EXPECT_TRUE(run.SfxPath.empty());
    EXPECT_FALSE(run.SilentMode);
    EXPECT_EQ(run.CommandLineTail, u"a=b c:d");
    EXPECT_EQ(run.MaintenanceFolderOverride, u"kept");
    EXPECT_EQ(run.CmdLineOverrides.Lines(), (std::vector<Text>{u"EARLIER", u"1", u"A", u"b"}));
    EXPECT_EQ(run.CmdLineOverridesEx.Lines(), (std::vector<Text>{u"EARLIER", u"2", u"C", u"d"}));
}

TEST(ParseCommandLine, NoArgumentsLeaveEverythingEmpty) {
    const RunState run = Parse(u"\"C:\\Program Files\\App\\setup.exe\"");
    EXPECT_TRUE(run.CommandLineTail.empty());
    EXPECT_FALSE(run.SilentMode);
    EXPECT_TRUE(run.LogFileName.empty());
    EXPECT_TRUE(run.GpoPath.empty());
    EXPECT_TRUE(run.SfxPath.empty());
    EXPECT_TRUE(run.MaintenanceFolderOverride.empty());
    EXPECT_TRUE(run.CmdLineOverrides.Empty());
    EXPECT_TRUE(run.CmdLineOverridesEx.Empty());
}

TEST(IsOutOfProcessExtract, OnlyParameterOneWithExactCase) {
    struct Case {
        TextView line;
        bool expected;
    };
    const Case cases[] = {
        {u"e.exe OutOfProcessExtract \"C:\\Temp\\{1}.req\"", true},
        {u"e.exe \"OutOfProcessExtract\"", true},
        {u"e.exe OutOfProcessExtract", true},
        {u"e.exe outofprocessextract x", false},
        {u"e.exe OUTOFPROCESSEXTRACT x", false},
        {u"e.exe /s OutOfProcessExtract x", false},
        {u"e.exe /OutOfProcessExtract x", false},
        {u"e.exe OutOfProcessExtractX", false},
        {u"OutOfProcessExtract x", false},
        {u"e.exe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsOutOfProcessExtract(SplitParameters(c.line)), c.expected) << Show(c.line);
    }
}

}  // namespace
}  // namespace qiv
