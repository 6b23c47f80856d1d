// The run wrapper with an executor double (one that returns and one that
// raises) over a real engine cache in a temporary tree (OVERRIDECACHE
// points there): the web media clean-up, the state save and its
// conditions.
#include "app/win/run_wrapper_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setup_state.h"
#include "core/text_file.h"
#include "core/win/engine_cache_win.h"
#include "core/variable_access.h"
#include "core/win/engine_image.h"
#include "core/win/file_utils_win.h"
#include "core/win/long_paths_win.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "executor/executor_platform.h"
#include "executor/executor_run.h"
#include "tests/core/win/temp_tree.h"
#include "tests/support/log_lines.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

using test::Exists;
using test::ReadAll;
using test::TempTree;
using Lines = std::vector<Text>;

// Turns Text into UTF-8, so that a failed comparison prints readable characters.
std::string Show(TextView t) { return ToUtf8(t); }

// Replaces the content instead of adding to it, so a table of cases can refill the same global
// list. Settings are given as a name line followed by its value line, and empty `lines` leave the
// list empty, which is the "no setting" case.
void Fill(TStringList& list, const Lines& lines) {
    list.Clear();
    for (const Text& line : lines) list.Add(line);
}

// An executor double that runs `body` (which may raise) and returns true.
ExecutorEntry Executor(std::function<void()> body = [] {}) {
    // `body` is copied into the closure, so a temporary lambda may be passed in. A body that
    // raises leaves before the return, and the wrapper then sees the exception and no result.
    return [body](ScriptStatements, const StatementCallback&, const Text&, bool) {
        body();
        return true;
    };
}

// Gives each test a temporary cache root and fresh GUID names over process-wide state: the
// variables, Globals(), Script() and qiv::Run(). The tests change those globals directly, call
// RunScript and then look at the folders and files below tree_.
class RunWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first: it clears the variables and the two script names that the next lines
        // set.
        Reset();
        revision_ = NewGuidText();
        Script().ProductGuid = NewGuidText();
        Script().SetupCacheName = revision_;
        // The value ends in a backslash, and the state text expected for kept variables repeats it
        // in that form.
        SetVariable(u"OVERRIDECACHE", tree_.Root() + u"\\", u"Test");
        tree_.Folder(u"support");
        msi_ = tree_.Path(u"support\\Setup.msi");
        stateFile_ = tree_.Path(revision_ + u"\\Setup.dat");
    }
    void TearDown() override { Reset(); }

    // Runs before and after each test, because these objects outlive the fixture. A test that
    // changes a global not listed here must restore it itself, as the logging test does with
    // ScopedValue for the log name and the support folder.
    static void Reset() {
        ClearVariables();
        ExecutorGlobals& g = Globals();
        g.PersistedVariables.Clear();
        g.Components.clear();
        g.ApplyInstallWasCalled = false;
        g.EngineCacheRemoved = false;
        ScriptModel& script = Script();
        script.SetupSettings.Clear();
        script.ComponentSizes.Clear();
        script.ProductGuid.clear();
        script.SetupCacheName.clear();
        script.MediaKind = 0;
        // The qualification is needed: testing::Test has a member called Run, which would hide the
        // function of the namespace inside this class.
        RunState& run = qiv::Run();
        run.PatchCacheName.clear();
        run.MediaFolder.clear();
        run.PlatformName = u"Win32";
    }

    // Reads the members at the time of the call, so a test may change them up to this point. It
    // passes an empty statement callback, no parameter lists and false for check-only.
    void RunScript(const ExecutorEntry& executor) {
        RunSetupScript(executor, {commands_, guids_, flags_, mediaFolders_, lists_}, StatementCallback(), msi_, false);
    }

    // Web media in the setup's cache folder: two media folders and the
    // OFFLINE folder, and a file of the cache itself.
    void MakeWebMedia() {
        tree_.Folder(revision_);
        tree_.Folder(revision_ + u"\\OFFLINE");
        tree_.File(revision_ + u"\\OFFLINE\\keep.bin");
        tree_.Folder(revision_ + u"\\disk1");
        tree_.File(revision_ + u"\\disk1\\a.bin");
        tree_.Folder(revision_ + u"\\disk1\\sub");
        // Read-only and one level down on purpose: DeleteFile refuses such a file, so disk1
        // disappears only if the clean-up deals with the attribute and goes into subfolders.
        tree_.File(revision_ + u"\\disk1\\sub\\b.bin", "data", FILE_ATTRIBUTE_READONLY);
        tree_.Folder(revision_ + u"\\Disk2");
        tree_.File(revision_ + u"\\Disk2\\c.bin");
        tree_.File(revision_ + u"\\Setup.exe");
    }
    // Not the opposite of WebMediaGone: if disk1 were removed and Disk2 left, both would return
    // false, so a half-done clean-up fails whichever of the two a test expects.
    bool WebMediaThere() const {
        return Exists(tree_.Path(revision_ + u"\\disk1")) && Exists(tree_.Path(revision_ + u"\\Disk2\\c.bin"));
    }
    bool WebMediaGone() const {
        return !Exists(tree_.Path(revision_ + u"\\disk1")) && !Exists(tree_.Path(revision_ + u"\\Disk2"));
    }
    bool CacheItselfThere() const {
        return Exists(tree_.Path(revision_ + u"\\OFFLINE\\keep.bin")) && Exists(tree_.Path(revision_ + u"\\Setup.exe"));
    }

    // Builds the expected bytes with WriteSetupState from the globals as they are now. Call it
    // while they still hold what the run saw; a change in between would alter the expectation and
    // not the file.
    static std::string FreshState() {
        TextWriter out(false);
        WriteSetupState(out, ShortPathText(qiv::Run().MediaFolder));
        return out.Bytes();
    }

    TempTree tree_;
    Text revision_;
    Text msi_;
    Text stateFile_;
    TStringList commands_, guids_, flags_, mediaFolders_;
    std::vector<const TStringList*> lists_;
};

TEST_F(RunWrapper, TheExecutorGetsTheArgumentsAsGiven) {
    std::vector<const TStringList*> parameters{&commands_};
    // The expectations inside the lambda count only if it runs, so the call itself is recorded and
    // checked afterwards.
    bool called = false;
    int asked = 0;
    const StatementCallback callback = [&](int index) {
        asked = index;
        return true;
    };
    RunSetupScript(
        [&](ScriptStatements s, const StatementCallback& cb, const Text& msi, bool checkOnly) {
            called = true;
            // Addresses are compared, not contents: the lists have to arrive as the caller's own
            // objects, and an equal copy would fail here.
            EXPECT_EQ(&s.Commands, &commands_);
            EXPECT_EQ(&s.Guids, &guids_);
            EXPECT_EQ(&s.Flags, &flags_);
            EXPECT_EQ(&s.MediaFolders, &mediaFolders_);
            EXPECT_EQ(&s.ParameterLists, &parameters);
            EXPECT_EQ(Show(msi), Show(msi_));
            EXPECT_TRUE(checkOnly);
            EXPECT_TRUE(cb(7));
            return false;
        },
        {commands_, guids_, flags_, mediaFolders_, parameters}, callback, msi_, true);
    EXPECT_TRUE(called);
    EXPECT_EQ(asked, 7);
}

// ---- Web media ---------------------------------------------------------------

TEST_F(RunWrapper, UncachedWebMediaAreRemovedExceptOffline) {
    struct Case {
        const char* what;
        Lines settings;
        int mediaKind;
        bool removed;
    };
    // Removal takes both a setting that reads "false" in any letter case and media kind 2. An
    // empty or absent setting keeps the media, and so does "false" with kind 0.
    const Case cases[] = {
        {"false with web media", {u"CACHESOURCES", u"false"}, 2, true},
        {"FaLsE with web media", {u"CACHESOURCES", u"FaLsE"}, 2, true},
        {"an empty setting", {u"CACHESOURCES", u""}, 2, false},
        {"no setting", {}, 2, false},
        {"true", {u"CACHESOURCES", u"TRUE"}, 2, false},
        {"false without web media", {u"CACHESOURCES", u"false"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new cache folder for each case, so that what an earlier case left or removed cannot
        // decide this one. stateFile_ still names the folder from SetUp, but this test does not
        // look at it.
        revision_ = NewGuidText();
        Script().SetupCacheName = revision_;
        MakeWebMedia();
        Fill(Script().SetupSettings, c.settings);
        Script().MediaKind = c.mediaKind;
        RunScript(Executor());
        EXPECT_TRUE(c.removed ? WebMediaGone() : WebMediaThere());
        EXPECT_TRUE(CacheItselfThere());
    }
}

// ---- The state save ----------------------------------------------------------

TEST_F(RunWrapper, NoStateFileWithoutKeptVariablesOrAnInstallation) {
    RunScript(Executor());
    EXPECT_FALSE(Exists(stateFile_));
    EXPECT_FALSE(Exists(tree_.Path(revision_))) << "the cache folder is not created either";
}

TEST_F(RunWrapper, AnInstallationInThisRunWritesAFreshStateFile) {
    Globals().ApplyInstallWasCalled = true;
    Globals().AppendComponents({u"QUAV-PREDEF-COMPONENT"}, {u"TRUE"});
    // A folder name with blanks is one that ShortPathText can shorten where the volume keeps short
    // names. FreshState sends the same folder through the same function, so the comparison holds
    // either way.
    qiv::Run().MediaFolder = tree_.Folder(u"Setup Media Folder") + u"\\";
    RunScript(Executor());
    ASSERT_TRUE(Exists(stateFile_));
    EXPECT_EQ(ReadAll(stateFile_), FreshState());
    EXPECT_FALSE(Exists(stateFile_ + u".dat"));

    // The folder existed for the second run, which marks it hidden.
    RunScript(Executor());
    EXPECT_NE(::GetFileAttributesW(W(tree_.Path(revision_))) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(RunWrapper, KeptVariablesUpdateAnExistingStateFileOnly) {
    Fill(Globals().PersistedVariables, {u"CHOICE"});
    SetVariable(u"CHOICE", u"custom", u"Test");
    RunScript(Executor());
    EXPECT_FALSE(Exists(stateFile_)) << "an update needs a file to update";
    EXPECT_TRUE(Exists(tree_.Path(revision_))) << "the state file's folder is made before the update looks";

    // Eleven lines from "A" to "M", then one name and value pair, OLD with x. The update should
    // keep the eleven lines and replace the pair: CHOICE comes first with its current value,
    // followed by four further pairs that PersistedVariables does not name. NATIVE_ENGINE has an
    // empty value, hence the blank line.
    tree_.File(revision_ + u"\\Setup.dat", "A\r\n$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nM\r\nOLD\r\nx\r\n");
    RunScript(Executor());
    EXPECT_EQ(ReadAll(stateFile_),
              "A\r\n$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nM\r\nCHOICE\r\ncustom\r\nQUAV64WOW\r\nWin32\r\n"
              "OVERRIDECACHE\r\n" +
                  ToUtf8(tree_.Root()) + "\\\r\nNATIVE_ENGINE\r\n\r\nANAPPLYINSTALLWASCALLED\r\nFALSE\r\n");
}

// The removed cache outweighs the installation, which alone would cause a save. The folder is
// checked too, since making it for the state file would bring back part of the cache.
TEST_F(RunWrapper, ARemovedEngineCacheGetsNoStateFile) {
    Globals().ApplyInstallWasCalled = true;
    Globals().EngineCacheRemoved = true;
    RunScript(Executor());
    EXPECT_FALSE(Exists(stateFile_));
    EXPECT_FALSE(Exists(tree_.Path(revision_)));
}

// With a patch cache name and media kind 3, the state goes to that name's folder under the same
// cache root, and the folder of SetupCacheName gets no state file.
TEST_F(RunWrapper, APatchSetupSavesUnderThePatchCacheName) {
    const Text patchName = NewGuidText();
    qiv::Run().PatchCacheName = patchName;
    Script().MediaKind = 3;
    Globals().ApplyInstallWasCalled = true;
    RunScript(Executor());
    EXPECT_TRUE(Exists(tree_.Path(patchName + u"\\Setup.dat")));
    EXPECT_FALSE(Exists(stateFile_));
}

TEST_F(RunWrapper, BothDutiesRunWhenTheExecutorRaisesAndTheExceptionGoesOn) {
    MakeWebMedia();
    Fill(Script().SetupSettings, {u"CACHESOURCES", u"FALSE"});
    Script().MediaKind = 2;
    Globals().ApplyInstallWasCalled = true;
    try {
        RunScript(Executor([] { throw EConvertError(u"'x' is not a valid integer value"); }));
        ADD_FAILURE() << "nothing raised";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'x' is not a valid integer value");
    }
    EXPECT_TRUE(WebMediaGone());
    EXPECT_TRUE(CacheItselfThere());
    // The state is saved in full although the executor raised, because the installation had
    // already been marked as called.
    EXPECT_EQ(ReadAll(stateFile_), FreshState());
}

TEST_F(RunWrapper, AStateFileThatCannotBeWrittenRaisesAfterTheExecutorsOutcome) {
    // A folder where the state file belongs: the replacing rename fails.
    tree_.Folder(revision_);
    tree_.Folder(revision_ + u"\\Setup.dat");
    Globals().ApplyInstallWasCalled = true;
    EXPECT_THROW(RunScript(Executor()), EOSError);
    // The name with the second ".dat" is where a half-finished save would show; a failed rename
    // must not leave it behind.
    EXPECT_FALSE(Exists(stateFile_ + u".dat"));
    // After a raising executor, its exception is the one that arrives.
    EXPECT_THROW(RunScript(Executor([] { throw ENotSupportedException(u"stop"); })), ENotSupportedException);
}

TEST_F(RunWrapper, EveryFailedStateSaveIsLoggedWithItsError) {
    // A folder where the state file belongs makes the replacing rename fail;
    // a file where the cache folder belongs leaves no folder to save into.
    // The saves: the wrapper's after either outcome of the executor, and the
    // one of the end with removed setup media.
    enum class Blocked { StateFile, CacheFolder };
    enum class Save { AfterReturn, AfterRaise, RemovedMediaEnd };
    struct Case {
        const char* what;
        Blocked blocked;
        Save save;
    };
    const Case cases[] = {
        {"rename, returning executor", Blocked::StateFile, Save::AfterReturn},
        {"rename, raising executor", Blocked::StateFile, Save::AfterRaise},
        {"rename, removed media", Blocked::StateFile, Save::RemovedMediaEnd},
        {"folder, returning executor", Blocked::CacheFolder, Save::AfterReturn},
        {"folder, raising executor", Blocked::CacheFolder, Save::AfterRaise},
        {"folder, removed media", Blocked::CacheFolder, Save::RemovedMediaEnd},
    };
    const Text log = tree_.Path(u"run.log");
    // Reset does not touch these two fields, so the scoped values put them back even when an
    // ASSERT leaves the test early.
    test::ScopedValue<Text> logName(qiv::Run().LogFileName, log);
    test::ScopedValue<Text> supportDir(qiv::Run().SupportDir, Text());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        revision_ = NewGuidText();
        Script().SetupCacheName = revision_;
        // stateFile_ has to follow the new revision_, because the direct save and the last check
        // of the loop both use it.
        stateFile_ = tree_.Path(revision_ + u"\\Setup.dat");
        Text error;
        if (c.blocked == Blocked::StateFile) {
            tree_.Folder(revision_);
            tree_.Folder(revision_ + u"\\Setup.dat");
            // Provokes the same rename failure directly to learn its message, which the wrapper's
            // save is then expected to raise or log. The assertion afterwards makes sure that the
            // save did fail.
            try {
                SaveSetupState(stateFile_, false, true);
            } catch (const Exception& e) {
                error = e.Message();
            }
            ASSERT_FALSE(error.empty());
        } else {
            tree_.File(revision_);
            error = u"Unable to create directory " + tree_.Path(revision_) + u"\\";
        }
        Globals().ApplyInstallWasCalled = true;
        // Emptied after the direct save above, so that nothing logged by it or by an earlier case
        // can satisfy the search below.
        test::WriteAll(log, "");

        // The same failure reaches the caller in three ways. After a returning executor the save's
        // error is raised, after a raising one the executor's exception arrives instead, and at
        // the end with removed media nothing is raised. In the last two the log is where the error
        // can still be seen.
        switch (c.save) {
            case Save::AfterReturn:
                try {
                    RunScript(Executor());
                    ADD_FAILURE() << "the failed save did not go on";
                } catch (const Exception& e) {
                    EXPECT_EQ(Show(e.Message()), Show(error));
                }
                break;
            case Save::AfterRaise:
                EXPECT_THROW(RunScript(Executor([] { throw ENotSupportedException(u"stop"); })),
                             ENotSupportedException);
                break;
            case Save::RemovedMediaEnd: {
                ExecutorRun run({commands_, guids_, flags_, mediaFolders_, lists_});
                run.MsiPath = msi_;
                EXPECT_NO_THROW(ExecutorPlatform().FinishWithRemovedMedia(run));
                break;
            }
        }
        // The error's own line breaks end log lines.
        TStringList logged;
        // SetText splits the message into lines as the log does. The search wants them in a row
        // and unchanged, while other log lines may stand before and after them.
        logged.SetText(u"Setup state not saved: " + error);
        const std::vector<Text> lines = test::ReadLogFile(std::filesystem::path(log));
        EXPECT_NE(std::search(lines.begin(), lines.end(), logged.Lines().begin(), logged.Lines().end()), lines.end())
            << "not in the log: " << Show(error);
        EXPECT_FALSE(Exists(stateFile_ + u".dat"));
    }
}

}  // namespace
}  // namespace qiv
