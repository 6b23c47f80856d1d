// "Prompt for Text", "Browse for Folder", "Browse for File" and "Play Sound"
// run through the dispatch against a system table that records what the
// statements ask of it and answers as the user would.
#include "executor/prompt_statements.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

constexpr char16_t kTag[] = u"Test";

using TaskbarCall = std::tuple<bool, bool, bool>;

// One recorded call. stop notes a null sound pointer, which would otherwise look the same as an
// empty name.
struct Sound {
    bool stop;
    Text sound;
    uint32_t flags;
};

// Each test dispatches single statements. The fakes put in by SetUp record what they are asked and
// answer from typed and picked, so a test sets those first and reads the recorded lists
// afterwards.
class PromptStatementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        PromptStatementSystemFunctions& system = PromptStatementSystem();
        // A cancel returns false and leaves value alone, so what the variable gets then is the
        // statement's own doing.
        system.InputBox = [this](const Text& caption, const Text& prompt, Text& value) {
            asked.push_back(caption + u"|" + prompt);
            if (!typed) return false;
            value = *typed;
            return true;
        };
        // A folder dialog has no separate sign for a cancel: an empty picked stands for it, as in
        // the file dialog below.
        system.BrowseForFolder = [this](const Text& caption, const Text& start) {
            asked.push_back(caption + u"|" + start);
            return picked;
        };
        system.BrowseForFile = [this](const FileDialogOptions& options) {
            files.push_back(options);
            return picked;
        };
        system.PlaySound = [this](const Text* sound, uint32_t flags) {
            sounds.push_back({sound == nullptr, sound ? *sound : Text(), flags});
        };
        ExecutorPlatform().SetTaskbarProgressState = [this](bool force, bool error, bool restore) {
            taskbar.emplace_back(force, error, restore);
        };
    }
    void TearDown() override { ClearVariables(); }

    // The statement's lists point into the OneStatement itself, so it has to live until the
    // dispatch returns. Next is expected every time: a cancelled dialog or a silent run does not
    // stop the script.
    static void Dispatch(const Text& command, std::initializer_list<Text> params) {
        OneStatement s(command, params);
        EXPECT_EQ(DispatchStatement(s.run), StatementOutcome::Next);
    }

    // Members are built before SetUp runs, so these hold the tables as they were before the fakes,
    // which capture this, are put in.
    ScopedValue<PromptStatementSystemFunctions> system_{PromptStatementSystem()};
    ScopedValue<ExecutorPlatformFunctions> platform_{ExecutorPlatform()};
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
    ScopedValue<Text> language_{qiv::Run().CurrentLanguage, Text()};

    std::optional<Text> typed;  // empty: the user cancels the input box
    Text picked;                // what a browse dialog answers
    std::vector<Text> asked;
    std::vector<FileDialogOptions> files;
    std::vector<Sound> sounds;
    std::vector<TaskbarCall> taskbar;
};

// The taskbar is held before the dialog and let go after it, with no error or restore asked for.
const std::vector<TaskbarCall> kPausedAndBack = {{true, false, false}, {false, false, false}};

TEST_F(PromptStatementsTest, PromptForTextWritesTheTypedTextOrTheEmptyTextForCancel) {
    SetVariable(u"WHO", u"Ann", kTag);
    typed = u"Serial 42";
    // The parameters are caption, variable and prompt. $WHO$ is expanded in both texts, and the
    // name Serial is read back as SERIAL.
    Dispatch(u"Prompt for Text", {u"Hello $WHO$", u"Serial", u"Enter the serial of $WHO$"});
    EXPECT_EQ(asked, (std::vector<Text>{u"Hello Ann|Enter the serial of Ann"}));
    EXPECT_EQ(GetVariable(u"SERIAL"), u"Serial 42");
    EXPECT_EQ(taskbar, kPausedAndBack);

    // SERIAL still holds "Serial 42" here, so the empty text shows that a cancel overwrites the
    // old value but keeps the variable defined.
    typed.reset();
    Dispatch(u"Prompt for Text", {u"c", u"SERIAL", u"p"});
    EXPECT_TRUE(IsVariableDefined(u"SERIAL"));
    EXPECT_EQ(GetVariable(u"SERIAL"), u"");
}

TEST_F(PromptStatementsTest, BrowseForFolderEndsTheChosenFolderWithOneBackslash) {
    SetVariable(u"PF", u"C:\\Program Files", kTag);
    // A drive root already ends in a backslash and gets no second one, and the empty answer of a
    // cancel must stay empty and not become a lone backslash.
    const struct {
        Text chosen;
        Text written;
    } cases[] = {
        {u"C:\\Program Files\\Maker", u"C:\\Program Files\\Maker\\"},
        {u"D:\\", u"D:\\"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.chosen));
        asked.clear();
        picked = c.chosen;
        // The start folder reaches the statement with two backslashes before Maker; the dialog
        // must be given one.
        Dispatch(u"Browse for Folder", {u"Pick a folder", u"$PF$\\\\Maker", u"Target"});
        EXPECT_EQ(asked, (std::vector<Text>{u"Pick a folder|C:\\Program Files\\Maker"}));
        EXPECT_EQ(GetVariable(u"TARGET"), c.written);
    }
}

TEST_F(PromptStatementsTest, BrowseForFileAsksForAnOpenOrSaveDialog) {
    SetVariable(u"DOCS", u"C:\\Users\\root\\Documents", kTag);
    picked = u"C:\\Users\\root\\Documents\\notes.txt";
    // The third parameter chooses between opening and saving, the fourth names the variable;
    // extension, start folder and filter follow.
    Dispatch(u"Browse for File",
             {u"Open a file", u"unused", u"FALSE", u"PICKED", u"txt", u"$DOCS$", u"Text files|*.txt"});
    Dispatch(u"Browse for File", {u"Save as", u"", u"TRUE", u"SAVED", u"", u"", u""});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_FALSE(files[0].Save);
    EXPECT_EQ(files[0].Title, u"Open a file");
    EXPECT_EQ(files[0].Filter, u"Text files|*.txt");
    EXPECT_EQ(files[0].DefaultExtension, u"txt");
    EXPECT_EQ(files[0].InitialFolder, u"C:\\Users\\root\\Documents");
    EXPECT_TRUE(files[1].Save);
    // An empty filter offers every file.
    EXPECT_EQ(files[1].Filter, u"All files (*.*)|*.*");
    EXPECT_EQ(GetVariable(u"PICKED"), picked);
    EXPECT_EQ(GetVariable(u"SAVED"), picked);
    // Two dialogs, each with one call to hold the taskbar and one to let it go.
    EXPECT_EQ(taskbar.size(), 4u);

    // PICKED was filled by the first dialog, so a cancel is seen to empty it.
    picked.clear();
    Dispatch(u"Browse for File", {u"t", u"", u"", u"PICKED", u"", u"", u""});
    EXPECT_EQ(GetVariable(u"PICKED"), u"");
}

TEST_F(PromptStatementsTest, PlaySoundTellsSystemSoundsFromFiles) {
    SetVariable(u"SUPPORTDIR", u"C:\\Temp\\qiv1\\", kTag);
    const struct {
        Text sound, loop;
        Text played;
        // Sum of the sound bits: 0x10000 for a system sound or 0x20000 for a file, 1 for playing
        // without waiting and 8 for a loop. A looping system sound is thus 0x10009.
        uint32_t flags;
    } cases[] = {
        {u"SystemAsterisk", u"", u"SystemAsterisk", 0x10001},
        {u"SystemWelcome", u"TRUE", u"SystemWelcome", 0x10009},
        // Another letter case is a file name.
        {u"systemasterisk", u"FALSE", u"systemasterisk", 0x20001},
        {u"$SUPPORTDIR$\\chime.wav", u"true", u"C:\\Temp\\qiv1\\chime.wav", 0x20009},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.sound));
        sounds.clear();
        Dispatch(u"Play Sound", {c.sound, u"", c.loop, u"FALSE"});
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_FALSE(sounds[0].stop);
        EXPECT_EQ(sounds[0].sound, c.played);
        EXPECT_EQ(sounds[0].flags, c.flags);
    }
}

// Looping is asked for as well, yet a stop passes a null sound and no flags at all.
TEST_F(PromptStatementsTest, PlaySoundWithStopStopsWhateverParameterOneNames) {
    Dispatch(u"Play Sound", {u"SystemExit", u"", u"TRUE", u"TRUE"});
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_TRUE(sounds[0].stop);
    EXPECT_EQ(sounds[0].flags, 0u);
}

TEST_F(PromptStatementsTest, NothingShowsOrPlaysInASilentRunAndNoVariableIsWritten) {
    qiv::Run().SilentMode = true;
    SetVariable(u"KEPT", u"before", kTag);
    // Both fakes have an answer ready, so a dialog that did open would change KEPT.
    typed = u"x";
    picked = u"C:\\x";
    Dispatch(u"Prompt for Text", {u"c", u"KEPT", u"p"});
    Dispatch(u"Browse for Folder", {u"c", u"", u"KEPT"});
    Dispatch(u"Browse for File", {u"t", u"", u"", u"KEPT", u"", u"", u""});
    Dispatch(u"Play Sound", {u"SystemStart", u"", u"", u"TRUE"});
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(taskbar.empty());
    EXPECT_EQ(GetVariable(u"KEPT"), u"before");
    // In a silent run the variable is not even created, unlike a cancel, which defines it as
    // empty.
    Dispatch(u"Prompt for Text", {u"c", u"NEWONE", u"p"});
    EXPECT_FALSE(IsVariableDefined(u"NEWONE"));
}

TEST_F(PromptStatementsTest, SoundFlagsTable) {
    for (const Text name : {u"SystemAsterisk", u"SystemDefault", u"SystemExclamation", u"SystemExit", u"SystemHand",
                            u"SystemQuestion", u"SystemStart", u"SystemWelcome"}) {
        EXPECT_EQ(SoundFlags(name, false), kSndAlias | kSndAsync) << ToUtf8(name);
        EXPECT_EQ(SoundFlags(name, true), kSndAlias | kSndAsync | kSndLoop) << ToUtf8(name);
    }
    // The match is exact: a trailing blank, capitals or an empty name all make it a file.
    for (const Text name : {u"SystemStart ", u"SYSTEMHAND", u"", u"ding.wav"})
        EXPECT_EQ(SoundFlags(name, false), kSndFilename | kSndAsync) << ToUtf8(name);
}

}  // namespace
}  // namespace qiv
