// The setup state file: its exact layout, reading it back in both modes,
// the update of its variables, the edge cases of the reader, and the
// recorded folder-chain creation.
#include "core/setup_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_file.h"
#include "core/variable_access.h"

namespace qiv {
namespace {

using Lines = std::vector<Text>;

// UTF-8 form of a text, so that a failed comparison prints readable characters and a text can be
// compared directly with a std::string expectation.
std::string Show(TextView t) { return ToUtf8(t); }

// Clears first, so the list ends up holding exactly these lines. The update test relies on this
// when it swaps the kept names NOTES and EMPTYVAR for CHOICE.
void Fill(TStringList& list, const Lines& lines) {
    list.Clear();
    for (const Text& line : lines) list.Add(line);
}

// The model of a small installed product, as a state file of it reads.
const char kProductState[] =
    "QUAV-PREDEF-COMPONENT\r\nQUAV-PREDEF-COMPONENT\\Docs\r\n$\r\n"
    "TRUE\r\nFALSE\r\n$\r\n"
    "QUAV-PREDEF-COMPONENT\\Old\r\n$\r\n"
    "QUAV-PREDEF-COMPONENT\\Hidden\r\n$\r\n"
    "QUAV-PREDEF-COMPONENT\r\n$\r\n"
    "QUAV-PREDEF-COMPONENT\r\n1024\r\nQUAV-PREDEF-COMPONENT\\Docs\r\n2048\r\n$\r\n"
    "C:\\Program Files\\App\\\r\n"
    "TRUE\r\n"
    "App\r\n"
    "C:\\DATA~1\\\r\n"
    "NOTES\r\nline one$NEWLINE$line two\r\n"
    "EMPTYVAR\r\n\r\n"
    "QUAV64WOW\r\nx64\r\n"
    "OVERRIDECACHE\r\nD:\\Cache\\\r\n"
    "NATIVE_ENGINE\r\nTRUE\r\n"
    "ANAPPLYINSTALLWASCALLED\r\nTRUE\r\n";

// The state file works on the process-wide component model, variables and
// run state: every test starts and ends with all of them empty.
class SetupState : public ::testing::Test {
protected:
    // Resetting on both sides matters because the model lives in globals: a test must neither see
    // what an earlier one left nor leave anything to later tests in the same process.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Tests also call this between a write and a read, and at the start of each table case. After
    // it, whatever an assertion finds in the model can only have come from the read that followed.
    static void Reset() {
        ClearVariables();
        ExecutorGlobals& g = Globals();
        g.PersistedVariables.Clear();
        g.Components.clear();
        g.DeletedComponents.Clear();
        g.HiddenComponents.Clear();
        g.LockedComponents.Clear();
        g.ApplyInstallWasCalled = false;
        Script().ComponentSizes.Clear();
        RunState& run = qiv::Run();
        // A known starting platform that differs from the x64 in the sample file, so a test can
        // tell whether the QUAV64WOW pair was read.
        run.PlatformName = u"Win32";
        run.SilentMode = false;
        run.CmdLineOverrides.Clear();
        run.CmdLineOverridesEx.Clear();
    }

    // The model that kProductState describes.
    static void MakeProductModel() {
        ExecutorGlobals& g = Globals();
        // Names and states are parallel lists: the first component gets TRUE, the second FALSE.
        g.AppendComponents({u"QUAV-PREDEF-COMPONENT", u"QUAV-PREDEF-COMPONENT\\Docs"}, {u"TRUE", u"FALSE"});
        Fill(g.DeletedComponents, {u"QUAV-PREDEF-COMPONENT\\Old"});
        Fill(g.HiddenComponents, {u"QUAV-PREDEF-COMPONENT\\Hidden"});
        Fill(g.LockedComponents, {u"QUAV-PREDEF-COMPONENT"});
        // The sizes are a flat list in which names and sizes alternate, so two components take
        // four lines.
        Fill(Script().ComponentSizes,
             {u"QUAV-PREDEF-COMPONENT", u"1024", u"QUAV-PREDEF-COMPONENT\\Docs", u"2048"});
        SetVariable(u"TARGETDIR", u"C:\\Program Files\\App\\", u"Test");
        SetVariable(u"ALLUSERS", u"TRUE", u"Test");
        SetVariable(u"STARTMENU", u"App", u"Test");
        // The real CR LF in this value is what the file shows as $NEWLINE$. Written raw, it would
        // split the value over two lines and shift the name and value pairs after it.
        SetVariable(u"NOTES", u"line one\r\nline two", u"Test");
        SetVariable(u"OVERRIDECACHE", u"D:\\Cache\\", u"Test");
        SetVariable(u"NATIVE_ENGINE", u"TRUE", u"Test");
        // EMPTYVAR is listed here but never given a value. The file must still carry its name
        // followed by an empty line, or the next pair would be read one line off.
        Fill(g.PersistedVariables, {u"NOTES", u"EMPTYVAR"});
        qiv::Run().PlatformName = u"x64";
        g.ApplyInstallWasCalled = true;
    }

    // Writes the current global model to memory. The media line is passed in because it does not
    // come from the model; it lands as the fourth line after the six blocks.
    static std::string Written(TextView mediaLine) {
        TextWriter out(false);
        WriteSetupState(out, mediaLine);
        return out.Bytes();
    }

    // Loads the bytes into the global model, by default as a full load with sizes. Exceptions pass
    // through to the caller, which the test of files cut short depends on.
    static void Read(const std::string& bytes, bool selectionsOnly = false, bool skipSizes = false) {
        TextReader in(bytes);
        ReadSetupState(in, selectionsOnly, skipSizes);
    }

    // Combines two sources: the blocks and the four lines come from the old bytes, the variables
    // after them from the current global state. Set the variables before calling this.
    static std::string Updated(const std::string& old) {
        TextReader in(old);
        TextWriter out(false);
        WriteUpdatedSetupState(in, out);
        return out.Bytes();
    }
};

// ---- Writing ----------------------------------------------------------------

TEST_F(SetupState, AFreshFileHasTheLayoutByteForByte) {
    // No byte-order mark, CR LF throughout, the two-line value on one line.
    MakeProductModel();
    EXPECT_EQ(Written(u"C:\\DATA~1\\"), kProductState);
}

TEST_F(SetupState, AnEmptyModelStillWritesEveryBlockAndTheClosingPairs) {
    // The six $ lines close six empty blocks, and the four empty lines are TARGETDIR, ALLUSERS,
    // STARTMENU and the media folder. These ten lines are there even when they hold nothing,
    // because the reader finds them by position. Win32 comes from Reset.
    EXPECT_EQ(Written(u""),
              "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\n"
              "\r\n\r\n\r\n\r\n"
              "QUAV64WOW\r\nWin32\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\n\r\n"
              "ANAPPLYINSTALLWASCALLED\r\nFALSE\r\n");
}

TEST_F(SetupState, WhatIsWrittenReadsBackIntoAnEmptyModel) {
    MakeProductModel();
    const std::string bytes = Written(u"C:\\DATA~1\\");
    // Without this, the model built above would satisfy the assertions even if the read did
    // nothing.
    Reset();
    Read(bytes);

    const ExecutorGlobals& g = Globals();
    EXPECT_EQ(g.ComponentNames(), (Lines{u"QUAV-PREDEF-COMPONENT", u"QUAV-PREDEF-COMPONENT\\Docs"}));
    EXPECT_EQ(g.ComponentStates(), (Lines{u"TRUE", u"FALSE"}));
    EXPECT_EQ(g.DeletedComponents.Lines(), (Lines{u"QUAV-PREDEF-COMPONENT\\Old"}));
    EXPECT_EQ(g.HiddenComponents.Lines(), (Lines{u"QUAV-PREDEF-COMPONENT\\Hidden"}));
    EXPECT_EQ(g.LockedComponents.Lines(), (Lines{u"QUAV-PREDEF-COMPONENT"}));
    EXPECT_EQ(Script().ComponentSizes.Lines(),
              (Lines{u"QUAV-PREDEF-COMPONENT", u"1024", u"QUAV-PREDEF-COMPONENT\\Docs", u"2048"}));
    EXPECT_EQ(GetVariable(u"TARGETDIR"), u"C:\\Program Files\\App\\");
    EXPECT_EQ(GetVariable(u"ALLUSERS"), u"TRUE");
    EXPECT_EQ(GetVariable(u"STARTMENU"), u"App");
    // The escape stays; expanding NEWLINE turns it back into a line break.
    EXPECT_EQ(GetVariable(u"NOTES"), u"line one$NEWLINE$line two");
    // The variable had no value before the write, yet its name with an empty value line is enough
    // to define it on reading.
    EXPECT_TRUE(IsVariableDefined(u"EMPTYVAR"));
    EXPECT_EQ(GetVariable(u"OVERRIDECACHE"), u"D:\\Cache\\");
    EXPECT_EQ(GetVariable(u"NATIVE_ENGINE"), u"TRUE");
    // The media-folder line is not read into anything.
    EXPECT_FALSE(IsVariableDefined(u"C:\\DATA~1\\"));
    // The two pairs after QUAV64WOW are the engine's, not the script's.
    EXPECT_EQ(g.PersistedVariables.Lines(), (Lines{u"NOTES", u"EMPTYVAR"}));
    EXPECT_EQ(qiv::Run().PlatformName, u"x64");
    EXPECT_TRUE(g.ApplyInstallWasCalled);
}

// ---- Reading the component blocks --------------------------------------------

TEST_F(SetupState, TheModesOfReadingTheComponentBlocks) {
    struct Case {
        const char* what;
        // Names and states pair by position here, as they do in the file.
        Lines names, states, deleted;  // the model before the read
        bool selectionsOnly, skipSizes;
        Lines wantNames, wantStates, wantDeleted, wantSizes;
    };
    const Lines kFileNames{u"QUAV-PREDEF-COMPONENT", u"QUAV-PREDEF-COMPONENT\\Docs"};
    const Lines kFileSizes{u"QUAV-PREDEF-COMPONENT", u"1024", u"QUAV-PREDEF-COMPONENT\\Docs", u"2048"};
    // In the third case the file says TRUE for the component and FALSE for its Docs. The model
    // holds them in another order and spelling, so its states go from TRUE, TRUE, FALSE to FALSE,
    // TRUE, TRUE: Other is not in the file and keeps its state, and the names keep the model's
    // spelling and order.
    const Case cases[] = {
        {"full load appends to what is there",
         {u"Other"}, {u"TRUE"}, {u"Gone"},
         false, false,
         {u"Other", u"QUAV-PREDEF-COMPONENT", u"QUAV-PREDEF-COMPONENT\\Docs"}, {u"TRUE", u"TRUE", u"FALSE"},
         {u"Gone", u"QUAV-PREDEF-COMPONENT\\Old"}, kFileSizes},
        {"full load with skipped sizes",
         {}, {}, {},
         false, true,
         kFileNames, {u"TRUE", u"FALSE"}, {u"QUAV-PREDEF-COMPONENT\\Old"}, {}},
        {"selections set the states by name ignoring case and replace the deleted list",
         {u"quav-predef-component\\DOCS", u"Other", u"QUAV-PREDEF-COMPONENT"}, {u"TRUE", u"TRUE", u"FALSE"},
         {u"Gone"},
         true, false,
         {u"quav-predef-component\\DOCS", u"Other", u"QUAV-PREDEF-COMPONENT"}, {u"FALSE", u"TRUE", u"TRUE"},
         {u"QUAV-PREDEF-COMPONENT\\Old"}, {}},
        {"selections for components the model does not have change nothing",
         {u"Other"}, {u"FALSE"}, {},
         true, false,
         {u"Other"}, {u"FALSE"}, {u"QUAV-PREDEF-COMPONENT\\Old"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        ExecutorGlobals& g = Globals();
        g.AppendComponents(c.names, c.states);
        Fill(g.DeletedComponents, c.deleted);
        Read(kProductState, c.selectionsOnly, c.skipSizes);
        EXPECT_EQ(g.ComponentNames(), c.wantNames);
        EXPECT_EQ(g.ComponentStates(), c.wantStates);
        EXPECT_EQ(g.DeletedComponents.Lines(), c.wantDeleted);
        // Both lists are empty before each read, so this shows that both modes load them, but not
        // whether loading appends or replaces.
        EXPECT_EQ(g.HiddenComponents.Lines(), (Lines{u"QUAV-PREDEF-COMPONENT\\Hidden"}));
        EXPECT_EQ(g.LockedComponents.Lines(), (Lines{u"QUAV-PREDEF-COMPONENT"}));
        // Reading selections leaves the sizes alone even when skipSizes is false, so the last two
        // cases expect an empty list.
        EXPECT_EQ(Script().ComponentSizes.Lines(), c.wantSizes);
        // Both modes read the lines and pairs after the blocks.
        EXPECT_EQ(GetVariable(u"TARGETDIR"), u"C:\\Program Files\\App\\");
        EXPECT_EQ(GetVariable(u"NOTES"), u"line one$NEWLINE$line two");
    }
}

TEST_F(SetupState, NamesAndStatesOfBlocksOfUnequalLengthPairByPosition) {
    // Each component takes the state line at its name's position; a name
    // without one gets an empty state, a state line without a name is
    // dropped, and the model writes one state line per name.
    const std::string rest = "$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nM\r\n";
    struct Case {
        const char* what;
        Lines names, states;  // the model before the read
        // Supplies the first two of the six blocks; the shared rest adds four empty blocks and the
        // four lines, which the reader requires.
        std::string blocks;   // the file's names and states blocks
        bool selectionsOnly;
        Lines wantNames, wantStates;
        std::string wantWritten;  // the names and states blocks written back
    };
    const Case cases[] = {
        {"more names than states", {}, {}, "A\r\nB\r\n$\r\nTRUE\r\n$\r\n", false,
         {u"A", u"B"}, {u"TRUE", u""}, "A\r\nB\r\n$\r\nTRUE\r\n\r\n$\r\n"},
        {"more states than names", {u"Z"}, {u"FALSE"}, "A\r\n$\r\nTRUE\r\nFALSE\r\n$\r\n", false,
         {u"Z", u"A"}, {u"FALSE", u"TRUE"}, "Z\r\nA\r\n$\r\nFALSE\r\nTRUE\r\n$\r\n"},
        {"selections: only names with a state line set one", {u"A", u"B"}, {u"FALSE", u"FALSE"},
         "a\r\nb\r\n$\r\nTRUE\r\n$\r\n", true,
         {u"A", u"B"}, {u"TRUE", u"FALSE"}, "A\r\nB\r\n$\r\nTRUE\r\nFALSE\r\n$\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        ExecutorGlobals& g = Globals();
        g.AppendComponents(c.names, c.states);
        // In the first case B is the second name but there is only one state line, so B gets an
        // empty state. In the selections case the same gap leaves B at its old FALSE instead.
        Read(c.blocks + rest, c.selectionsOnly);
        EXPECT_EQ(g.ComponentNames(), c.wantNames);
        EXPECT_EQ(g.ComponentStates(), c.wantStates);
        // Compares only the start of the file, up to the $ that closes the states. The empty state
        // of B is written as an empty line, which does not end the block, so names and states have
        // equal length again after one read and write.
        EXPECT_EQ(Written(u"").substr(0, c.wantWritten.size()), c.wantWritten);
    }
}

TEST_F(SetupState, ReadingTheSameFileTwiceDoublesTheComponentLists) {
    Read(kProductState);
    Read(kProductState);
    const ExecutorGlobals& g = Globals();
    // Two components per read, and no merging by name: a caller that wants a fresh model has to
    // clear it before a full load. The deleted names and sizes grow the same way, from one line to
    // two and from four to eight.
    EXPECT_EQ(g.Components.size(), 4u);
    EXPECT_EQ(g.ComponentStates(), (Lines{u"TRUE", u"FALSE", u"TRUE", u"FALSE"}));
    EXPECT_EQ(g.DeletedComponents.Count(), 2);
    EXPECT_EQ(Script().ComponentSizes.Count(), 8);
    // A kept variable is listed once however often it is read.
    EXPECT_EQ(g.PersistedVariables.Lines(), (Lines{u"NOTES", u"EMPTYVAR"}));
}

// ---- Reading the pairs -------------------------------------------------------

TEST_F(SetupState, ThePairsAfterTheBlocks) {
    // Six empty blocks and the four lines, the least the reader accepts. What follows is then the
    // only difference between the cases.
    const std::string head = "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nM\r\n";
    struct Case {
        const char* what;
        std::string pairs;
        Lines persisted;
        Lines definedVariables;
        Text platform;
        bool applyInstall;
    };
    // In the second case x64 goes to the platform, then FIRST and SECOND are set as variables
    // without being listed as kept, and THIRD is an ordinary kept pair again. A file may also end
    // right after the platform, or after a name without its value line.
    const Case cases[] = {
        {"no pairs", "", {}, {}, u"Win32", false},
        {"the two pairs after QUAV64WOW are set, whatever their names",
         "QUAV64WOW\r\nx64\r\nFIRST\r\n1\r\nSECOND\r\n2\r\nTHIRD\r\n3\r\n", {u"THIRD"},
         {u"FIRST", u"SECOND", u"THIRD"}, u"x64", false},
        {"QUAV64WOW at the end of the file", "QUAV64WOW\r\nx64\r\n", {}, {}, u"x64", false},
        {"the apply flag needs TRUE exactly", "ANAPPLYINSTALLWASCALLED\r\ntrue\r\n", {}, {}, u"Win32", false},
        {"the apply flag", "ANAPPLYINSTALLWASCALLED\r\nTRUE\r\n", {}, {}, u"Win32", true},
        {"the pair names are compared exactly", "quav64wow\r\nx64\r\n", {u"quav64wow"}, {u"quav64wow"}, u"Win32",
         false},
        {"a name on the last line", "LAST", {u"LAST"}, {u"LAST"}, u"Win32", false},
        {"a kept name listed twice in another case", "KEEP\r\n1\r\nkeep\r\n2\r\n", {u"KEEP"}, {u"KEEP"}, u"Win32",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Read(head + c.pairs);
        EXPECT_EQ(Globals().PersistedVariables.Lines(), c.persisted);
        for (const Text& name : c.definedVariables) EXPECT_TRUE(IsVariableDefined(name)) << Show(name);
        EXPECT_EQ(qiv::Run().PlatformName, c.platform);
        EXPECT_EQ(Globals().ApplyInstallWasCalled, c.applyInstall);
        EXPECT_EQ(GetVariable(u"TARGETDIR"), u"T");
        EXPECT_EQ(GetVariable(u"ALLUSERS"), u"A");
        EXPECT_EQ(GetVariable(u"STARTMENU"), u"S");
    }
    // The table checks only that variables are defined, so the values are checked here. KEEP and
    // keep are one variable: the list keeps the first spelling, while the value is the last one
    // read.
    Reset();
    Read(head + "KEEP\r\n1\r\nkeep\r\n2\r\n");
    EXPECT_EQ(GetVariable(u"KEEP"), u"2");
    Reset();
    // The two pairs after the platform are left out of the kept list but must still deliver their
    // values.
    Read(head + "QUAV64WOW\r\nx64\r\nFIRST\r\n1\r\nSECOND\r\n2\r\n");
    EXPECT_EQ(GetVariable(u"FIRST"), u"1");
    EXPECT_EQ(GetVariable(u"SECOND"), u"2");
}

TEST_F(SetupState, AVariableFixedOnTheCommandLineKeepsItsValue) {
    // TARGETDIR:D:\Mine fixes the variable for every run; the state file's
    // folder must not replace the user's choice.
    Fill(qiv::Run().CmdLineOverridesEx, {u"TARGETDIR", u"D:\\Mine\\"});
    // The override list only marks the variable as fixed; its value has to be set separately, and
    // this is the value that must survive the read.
    SetVariable(u"TARGETDIR", u"D:\\Mine\\", u"Test");
    Read(kProductState);
    EXPECT_EQ(GetVariable(u"TARGETDIR"), u"D:\\Mine\\");
    // The override protects just the variable it names; the other lines of the same file still
    // take effect.
    EXPECT_EQ(GetVariable(u"STARTMENU"), u"App");
}

TEST_F(SetupState, AFileCutShortRaisesAndChangesNothing) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"the sizes block without its $ line", "A\r\n$\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\nA\r\n1\r\n"},
        {"three of the four lines", "A\r\n$\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        // The last case has all six blocks and three good lines before it fails, and the model
        // must still be empty afterwards. The reader therefore may not store anything until the
        // fourth line has been found.
        EXPECT_THROW(Read(c.bytes), EInOutError);
        EXPECT_TRUE(Globals().Components.empty());
        EXPECT_FALSE(IsVariableDefined(u"TARGETDIR"));
    }
}

// ---- Line breaks in values ----------------------------------------------------

TEST_F(SetupState, EveryLineBreakFormInAValueStaysOnItsLineAndReadsBack) {
    // The value goes into a kept variable, the three variables after the
    // blocks and OVERRIDECACHE; a kept variable after it shows that the
    // pairs still line up. CR LF reads back as "$NEWLINE$", which expands
    // to CR LF; a lone CR or LF reads back as itself.
    struct Case {
        // One value in three forms: as set before writing, as the single line in the file, and as
        // the variable holds it after reading.
        const char* what;
        Text value;
        std::string line;  // the value's line in the file
        Text read;         // the variable after reading
    };
    // For x CR CR LF y, the first CR has no LF behind it and becomes $NEWLINE:CR$, while the CR LF
    // pair becomes $NEWLINE$. Reading turns only the first back into a character; the second stays
    // as text until variables are expanded.
    const Case cases[] = {
        {"CR LF", u"a\r\nb", "a$NEWLINE$b", u"a$NEWLINE$b"},
        {"a lone LF", u"a\nb", "a$NEWLINE:LF$b", u"a\nb"},
        {"a lone CR", u"a\rb", "a$NEWLINE:CR$b", u"a\rb"},
        {"LF then CR", u"\n\r", "$NEWLINE:LF$$NEWLINE:CR$", u"\n\r"},
        {"CR before CR LF", u"x\r\r\ny", "x$NEWLINE:CR$$NEWLINE$y", u"x\r$NEWLINE$y"},
        {"CR LF before LF", u"\r\n\n", "$NEWLINE$$NEWLINE:LF$", u"$NEWLINE$\n"},
        {"breaks at both ends", u"\nmiddle\r", "$NEWLINE:LF$middle$NEWLINE:CR$", u"\nmiddle\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        SetVariable(u"NEWLINE", u"\r\n", u"Test");
        for (const Text& name : {u"TARGETDIR", u"ALLUSERS", u"STARTMENU", u"OVERRIDECACHE", u"NOTES"})
            SetVariable(name, c.value, u"Test");
        SetVariable(u"AFTER", u"after", u"Test");
        // OVERRIDECACHE is not listed because it has its own pair after QUAV64WOW; listing it
        // would write it twice.
        Fill(Globals().PersistedVariables, {u"NOTES", u"AFTER"});
        qiv::Run().PlatformName = u"x64";
        const std::string bytes = Written(u"M");
        EXPECT_EQ(bytes, "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\n" + c.line + "\r\n" + c.line + "\r\n" + c.line +
                             "\r\nM\r\nNOTES\r\n" + c.line + "\r\nAFTER\r\nafter\r\nQUAV64WOW\r\nx64\r\n"
                             "OVERRIDECACHE\r\n" + c.line + "\r\nNATIVE_ENGINE\r\n\r\n"
                             "ANAPPLYINSTALLWASCALLED\r\nFALSE\r\n");

        Reset();
        // NEWLINE is not a kept variable, so the file does not bring it back after the reset. The
        // expansion below needs it to turn $NEWLINE$ into CR LF.
        SetVariable(u"NEWLINE", u"\r\n", u"Test");
        Read(bytes);
        for (const Text& name : {u"TARGETDIR", u"ALLUSERS", u"STARTMENU", u"OVERRIDECACHE", u"NOTES"}) {
            EXPECT_EQ(Show(GetVariable(name)), Show(c.read)) << Show(name);
            // Values with lone breaks hold no dollar after reading, so expanding leaves them as
            // they are; the others get their CR LF back here. Either way the original value
            // returns.
            EXPECT_EQ(Show(ExpandVariables(GetVariable(name))), Show(c.value)) << Show(name);
        }
        EXPECT_EQ(GetVariable(u"AFTER"), u"after");
        EXPECT_EQ(Globals().PersistedVariables.Lines(), (Lines{u"NOTES", u"AFTER"}));
        EXPECT_EQ(qiv::Run().PlatformName, u"x64");
        // Written again from what was read: the same file.
        EXPECT_EQ(Written(u"M"), bytes);
    }
}

TEST_F(SetupState, AFileFromBeforeTheLoneBreakEscapesReadsAsBefore) {
    // Value lines as they were written when only CR LF had an escape: each
    // is the variable's value as it stands, and writes back unchanged.
    const std::string lines[] = {
        "line one$NEWLINE$line two",
        "$newline$",
        "$NEWLINE$NEWLINE$",
        "$$NEWLINE$$",
        "$NEWLINE:cr$ and $newline:lf$",
        "$NEWLINE:CR and NEWLINE:LF$",
        "$NEWLINE: CR$",
        "C:\\Program Files\\App\\",
        "",
    };
    // Several of these lines come close to an escape but miss it by lower case, a space after the
    // colon or a missing closing dollar. Decoding any of them would change the value of a variable
    // in an existing file.
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        Reset();
        // The line stands in five places, the platform included, because each is read and written
        // by position or by its own pair. The rest matches what an otherwise empty model writes,
        // so the whole file can be compared at the end.
        const std::string file = "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\n" + line + "\r\nTRUE\r\n" + line +
                                 "\r\nM\r\nOLD\r\n" + line + "\r\nQUAV64WOW\r\n" + line +
                                 "\r\nOVERRIDECACHE\r\n" + line + "\r\nNATIVE_ENGINE\r\n\r\n"
                                 "ANAPPLYINSTALLWASCALLED\r\nFALSE\r\n";
        Read(file);
        EXPECT_EQ(Show(GetVariable(u"TARGETDIR")), line);
        EXPECT_EQ(Show(GetVariable(u"STARTMENU")), line);
        EXPECT_EQ(Show(GetVariable(u"OLD")), line);
        EXPECT_EQ(Show(GetVariable(u"OVERRIDECACHE")), line);
        EXPECT_EQ(Show(qiv::Run().PlatformName), line);
        EXPECT_EQ(Written(u"M"), file);
    }
}

// A value with CR LF is missing from the table on purpose: it encodes to $NEWLINE$, which decodes
// to that same text, so it would not come back as itself.
TEST(StateValueEscapes, DecodingAndEncodingMeetOnEveryLine) {
    // Each line decodes to its value, and the value encodes to the line
    // again.
    struct Case {
        Text line;
        Text value;
    };
    // If $NEWLINE:CR$$NEWLINE:LF$ decoded to CR LF, it would encode to $NEWLINE$, a different
    // line. So the CR escape next to the LF escape stays text. With two CR escapes before the LF
    // one, the first is not next to it and does become a CR.
    const Case cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"$NEWLINE$", u"$NEWLINE$"},
        {u"$NEWLINE:LF$", u"\n"},
        {u"$NEWLINE:CR$", u"\r"},
        {u"$NEWLINE:CR$$NEWLINE:CR$", u"\r\r"},
        {u"$NEWLINE:LF$$NEWLINE:LF$", u"\n\n"},
        // A CR escape right before the LF escape is no written CR: text.
        {u"$NEWLINE:CR$$NEWLINE:LF$", u"$NEWLINE:CR$\n"},
        {u"$NEWLINE:CR$$NEWLINE:CR$$NEWLINE:LF$", u"\r$NEWLINE:CR$\n"},
        // Left to right: a dollar that closes an escape opens no other.
        {u"$NEWLINE:LF$NEWLINE:CR$", u"\nNEWLINE:CR$"},
        {u"$NEWLINE$NEWLINE:LF$", u"$NEWLINE\n"},
        {u"a$NEWLINE:LF", u"a$NEWLINE:LF"},
    };
    for (const Case& c : cases) {
        // Both directions are needed: decoding alone would not notice two lines that give the same
        // value, of which only one could be written back.
        EXPECT_EQ(Show(DecodeStateValue(c.line)), Show(c.value)) << Show(c.line);
        EXPECT_EQ(Show(EncodeStateValue(c.value)), Show(c.line)) << Show(c.line);
    }
}

TEST_F(SetupState, AFirstComponentNameStartingWithTheMarkCharacterReadsBackWhole) {
    // U+FEFF at the start of a file is taken for the byte-order mark: the
    // written file carries one more, fresh and updated alike.
    const Text name = u"\uFEFFMain";
    struct Case {
        const char* what;
        bool update;
    };
    for (const Case& c : {Case{"a fresh file", false}, Case{"an update", true}}) {
        SCOPED_TRACE(c.what);
        Reset();
        Globals().AppendComponents({name, u"Other"}, {u"TRUE", u"FALSE"});
        std::string bytes = Written(u"");
        // The update reads the fresh file, which uses up its first mark, so the writer has to put
        // the extra one in again.
        if (c.update) bytes = Updated(bytes);
        // EF BB BF is U+FEFF in UTF-8. The first three bytes are taken as the file's mark and the
        // next three are the first character of the name; with a single one, the name would read
        // back as Main.
        EXPECT_EQ(bytes.substr(0, 6), "\xEF\xBB\xBF\xEF\xBB\xBF");
        Reset();
        Read(bytes);
        EXPECT_EQ(Globals().ComponentNames(), (Lines{name, u"Other"}));
    }
}

// ---- Updating ----------------------------------------------------------------

TEST_F(SetupState, AnUpdateReplacesTheVariablesAndKeepsEverythingBefore) {
    // Six closed blocks and the four lines, the part an update has to carry over unchanged.
    const std::string kept =
        "A\r\n$\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\nA\r\n10\r\n$\r\nC:\\Old\\\r\nFALSE\r\nOld\r\nC:\\MEDIA~1\\\r\n";
    Fill(Globals().PersistedVariables, {u"NEWVAR"});
    SetVariable(u"NEWVAR", u"a\r\nb", u"Test");
    SetVariable(u"TARGETDIR", u"C:\\New\\", u"Test");  // not taken: the old line stays
    qiv::Run().PlatformName = u"x64";
    const std::string tail =
        "NEWVAR\r\na$NEWLINE$b\r\nQUAV64WOW\r\nx64\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\n\r\n"
        "ANAPPLYINSTALLWASCALLED\r\nFALSE\r\n";
    // An update adds variables only behind a complete head; otherwise they would land where a
    // reader expects blocks or the four lines. The third case shows that lines are written anew
    // rather than bytes copied: the mark is gone and LF has become CR LF.
    const struct {
        const char* what;
        std::string old;
        std::string want;
    } cases[] = {
        {"old variables dropped", kept + "OLDVAR\r\nx\r\nQUAV64WOW\r\nWin32\r\n", kept + tail},
        {"no old variables", kept, kept + tail},
        {"a byte-order mark and LF line ends are rewritten",
         "\xEF\xBB\xBF" "A\n$\nTRUE\n$\n$\n$\n$\nA\n10\n$\nC:\\Old\\\nFALSE\nOld\nC:\\MEDIA~1\\\nOLDVAR\nx\n",
         kept + tail},
        {"fewer than six blocks: copied whole, no variables", "A\r\n$\r\nTRUE\r\n$\r\nX\r\n",
         "A\r\n$\r\nTRUE\r\n$\r\nX\r\n"},
        {"six blocks but not the four lines: copied whole, no variables",
         "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\n", "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\n"},
    };
    // The model is set up once above and not reset between the cases, so the same tail is expected
    // wherever variables are written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Updated(c.old), c.want);
    }
}

TEST_F(SetupState, AnUpdatedFileReadsBackWithTheNewVariables) {
    MakeProductModel();
    const std::string original = Written(u"C:\\DATA~1\\");
    // NOTES still has its value but is no longer listed, and the list decides what an update
    // writes. That is why NOTES is undefined after the read below.
    Fill(Globals().PersistedVariables, {u"CHOICE"});
    SetVariable(u"CHOICE", u"typical", u"Test");
    const std::string updated = Updated(original);
    Reset();
    Read(updated);
    EXPECT_EQ(Globals().PersistedVariables.Lines(), (Lines{u"CHOICE"}));
    EXPECT_EQ(GetVariable(u"CHOICE"), u"typical");
    EXPECT_FALSE(IsVariableDefined(u"NOTES"));
    // The components and TARGETDIR come from the part copied out of the original file.
    EXPECT_EQ(Globals().Components.size(), 2u);
    EXPECT_EQ(GetVariable(u"TARGETDIR"), u"C:\\Program Files\\App\\");
}

// ---- Recorded folder chains --------------------------------------------------

TEST(ForceDirectoriesRecorded, CreatesAndRecordsEachMissingLevelParentFirst) {
    struct Case {
        const char* what;
        Text folder;
        // Folders that are there at the start, and folders whose creation fails.
        std::set<Text> existing, refused;
        bool result;
        Lines created;
    };
    const Case cases[] = {
        {"two levels below a drive root", u"C:\\a\\b", {}, {}, true, {u"C:\\a", u"C:\\a\\b"}},
        {"a trailing delimiter, the first level there", u"C:\\a\\b\\", {u"C:\\a"}, {}, true, {u"C:\\a\\b"}},
        {"an existing folder", u"C:\\a", {u"C:\\a"}, {}, true, {}},
        {"a drive root", u"C:\\", {}, {}, true, {}},
        {"a short text", u"C:", {}, {}, true, {}},
        {"a level that cannot be created stops the chain", u"C:\\a\\b\\c", {}, {u"C:\\a\\b"}, false, {u"C:\\a"}},
        {"a share's folder", u"\\\\srv\\share\\x", {u"\\\\srv\\share"}, {}, true, {u"\\\\srv\\share\\x"}},
        {"a relative name", u"abc", {}, {}, true, {u"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy that grows with each creation, so later existence checks see the parents just
        // made, as on a real disk.
        std::set<Text> folders = c.existing;
        Lines tried;
        FolderCalls calls;
        calls.folderExists = [&](const Text& f) { return folders.count(f) > 0; };
        calls.createFolder = [&](const Text& f) {
            // Noted before the refusal, so that the last entry after a failure is the level that
            // failed.
            tried.push_back(f);
            if (c.refused.count(f) > 0) return false;
            folders.insert(f);
            return true;
        };
        TStringList created;
        // An entry from an earlier call must stay in front: the function appends to the caller's
        // list and does not clear it.
        created.Add(u"earlier");
        EXPECT_EQ(ForceDirectoriesRecordedWith(c.folder, created, calls), c.result);
        Lines want{u"earlier"};
        want.insert(want.end(), c.created.begin(), c.created.end());
        // A refused level is not recorded, but the parents made before it are. For C:\a\b\c with
        // C:\a\b refused, the list gains just C:\a, which is what really exists and may need
        // removing.
        EXPECT_EQ(created.Lines(), want);
        // Nothing is tried past a level that failed.
        if (!c.result) EXPECT_EQ(Show(tried.back()), Show(*c.refused.begin()));
    }
}

TEST(ForceDirectoriesRecorded, AnEmptyFolderRaisesTheInputOutputError) {
    FolderCalls calls;
    // These callbacks would let any folder be created, so the error can only come from the empty
    // name itself.
    calls.folderExists = [](const Text&) { return false; };
    calls.createFolder = [](const Text&) { return true; };
    TStringList created;
    try {
        ForceDirectoriesRecordedWith(u"", created, calls);
        // Without this, a call that returned normally would skip the checks in the handler and the
        // test would still pass.
        ADD_FAILURE() << "nothing raised";
    } catch (const EInOutErrorCode& e) {
        EXPECT_EQ(e.Message(), u"Unable to create directory");
        EXPECT_EQ(e.ErrorCode(), 3);
    }
    // The error must come before anything is recorded.
    EXPECT_TRUE(created.Empty());
}

}  // namespace
}  // namespace qiv
