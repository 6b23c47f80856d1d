// The archive statements on the real archive library of the build folder,
// over the archives that the Linux 7-Zip made at test time
// (tests/executor/win/fixtures/make-worker-media.sh): extracting with and
// without paths and over changed files, testing a good and a damaged
// archive, compressing in two formats and reading the archives back,
// deleting a name and listing, the progress reports, and a cancel in the
// middle of a large extraction.
#include "executor/archive_statements.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "executor/archive_workers.h"
#include "executor/command_table.h"
#include "media/win/archive.h"
#include "media/win/archive_library.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/archive_library.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// Each test runs real statements against process-wide state: the variables, the library and worker
// function tables and the silent flag. The member initialisers run before SetUp, so the guards are
// built on the values as they were before SetUp changes them, and they are destroyed only after
// TearDown.
class ArchiveStatementsWin : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs, with
        // folder_ still empty.
        module_ = test::LoadBuildArchiveLibrary(ArchiveLibraryApi());
        ASSERT_TRUE(module_);
        InitArchiveWorkFolder();
        media_ = test::BuildPath("worker-media") + u"\\";
        // The GUID gives each test its own folder. The trailing backslash matters because names
        // are appended directly, both here and in parameters such as "$OUT$full".
        folder_ = test::TempFolder() + u"qiv-archive-statements-" + NewGuidString() + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr));
        // Clearing has to come before the settings below, or it would wipe them.
        ClearVariables();
        SetCancel(u"FALSE");
        SetVariable(u"MEDIA", media_, u"Test");
        SetVariable(u"OUT", folder_, u"Test");
        qiv::Run().SilentMode = true;
        LastArchiveCreationSettings() = {};
        // Every progress report wakes the windows: counted here.
        const auto wake = ArchiveWorkerSystem().WakeWindow;
        // The replacement counts and then passes the call on to the function that was in the table
        // before. It captures this, so it must not be called once the fixture is gone.
        ArchiveWorkerSystem().WakeWindow = [this, wake](intptr_t window) {
            // fetch_add returns the count before the increment, so only the first report sees 0
            // and can cancel. It stands first in the condition so that reports are counted in the
            // tests that do not cancel too.
            if (reports_.fetch_add(1) == 0 && cancelAtFirstReport_) SetCancel(u"TRUE");
            wake(window);
        };
    }
    void TearDown() override {
        ClearVariables();
        if (!folder_.empty()) test::DeleteTree(folder_);
    }

    static void SetCancel(const Text& value) {
        SetVariable(u"QUAV_IsCancelled", value, u"Test");
        SetVariable(u"QUAV_thCancelled", value, u"Test");
    }

    // Returns the variable RESULT, so the parameters must name RESULT where the command expects
    // its result variable: third for extract, test and list, fourth for delete, tenth for
    // compress. RESULT is not cleared here before the dispatch.
    Text RunOne(const Text& command, std::initializer_list<Text> params) {
        OneStatement statement(command, params);
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next) << ToUtf8(command);
        return GetVariable(u"RESULT");
    }

    Text Source(const Text& name) const { return media_ + u"src\\" + name; }
    // The attribute check makes a missing first file a mismatch before any content is compared.
    static bool SameFile(const Text& a, const Text& b) {
        return ::GetFileAttributesW(W(a)) != INVALID_FILE_ATTRIBUTES && ReadWholeFile(a) == ReadWholeFile(b);
    }

    Text media_, folder_;
    std::atomic<int> reports_{0};
    // Read when the first report arrives, so a test must set it before it runs the statement.
    bool cancelAtFirstReport_ = false;
    ScopedValue<ArchiveLibraryFunctions> library_{ArchiveLibraryApi()};
    UniqueModule module_;
    ScopedValue<ArchiveWorkerFunctions> table_{ArchiveWorkerSystem()};
    ScopedValue<bool> silent_{qiv::Run().SilentMode};
};

TEST_F(ArchiveStatementsWin, ExtractsWithAndWithoutPathsAndOverChangedFiles) {
    EXPECT_EQ(RunOne(u"Extract 7Zip Archive", {u"$MEDIA$plain.7z", u"$OUT$full", u"RESULT", u"", u"FALSE", u"FALSE"}),
              u"SUCCESS");
    for (const Text name : {u"a.txt", u"sub\\b.txt", u"name with blank.txt"})
        EXPECT_TRUE(SameFile(folder_ + u"full\\" + name, Source(name))) << ToUtf8(name);
    EXPECT_GT(reports_.load(), 0);

    // Parameter 6 true: every file straight into the target folder.
    EXPECT_EQ(RunOne(u"Extract 7Zip Archive", {u"$MEDIA$plain.7z", u"$OUT$flat", u"RESULT", u"", u"FALSE", u"TRUE"}),
              u"SUCCESS");
    EXPECT_TRUE(SameFile(folder_ + u"flat\\b.txt", Source(u"sub\\b.txt")));
    // The file must not also appear under its archived path.
    EXPECT_EQ(::GetFileAttributesW(W(folder_ + u"flat\\sub\\b.txt")), INVALID_FILE_ATTRIBUTES);

    // Changed files are replaced, with and without the overwrite-all answer.
    for (const Text all : {u"TRUE", u"FALSE"}) {
        // Spoiled again on each pass, because the pass before has already put the right content
        // back.
        test::WriteAll(folder_ + u"full\\a.txt", "changed");
        EXPECT_EQ(RunOne(u"Extract 7Zip Archive", {u"$MEDIA$plain.7z", u"$OUT$full", u"RESULT", u"", all, u"FALSE"}),
                  u"SUCCESS");
        EXPECT_TRUE(SameFile(folder_ + u"full\\a.txt", Source(u"a.txt"))) << ToUtf8(all);
    }
}

TEST_F(ArchiveStatementsWin, TestsAGoodAndADamagedArchive) {
    EXPECT_EQ(RunOne(u"Test 7Zip Archive", {u"$MEDIA$plain.7z", u"", u"RESULT"}), u"SUCCESS");
    const std::string bytes = ReadWholeFile(media_ + u"plain.7z");
    // Bytes 64 to 127 become X while the length stays the same, so the 32-byte 7z start header and
    // the end of the file are untouched. The archive must have at least 128 bytes, or substr(128)
    // throws.
    test::WriteAll(folder_ + u"damaged.7z", bytes.substr(0, 64) + std::string(64, 'X') + bytes.substr(128));
    const Text result = RunOne(u"Test 7Zip Archive", {u"$OUT$damaged.7z", u"", u"RESULT"});
    EXPECT_EQ(result.substr(0, 1), u"#") << ToUtf8(result);
    const Text listed = RunOne(u"List 7Zip Archive", {u"$OUT$missing.7z", u"", u"RESULT"});
    // The prefix is seven characters long, and the size check below requires some text after it.
    EXPECT_EQ(listed.substr(0, 7), u"#ERROR\\") << ToUtf8(listed);
    EXPECT_GT(listed.size(), 7u);
}

TEST_F(ArchiveStatementsWin, CompressesInTwoFormatsAndReadsThemBack) {
    // Format numbers 0 (7z) and 6 (zip), a new archive each (parameter 8);
    // the second file list leaves the file with a blank out.
    for (const Text format : {u"0", u"6"}) {
        SCOPED_TRACE(ToUtf8(format));
        // The extension is the same for both formats, so only the format number tells them apart.
        const Text archive = u"$OUT$made" + format + u".arc";
        EXPECT_EQ(RunOne(u"Compress 7Zip Archive",
                         {archive, u"", u"$MEDIA$src\\*", u"\"$MEDIA$src\\name with blank.txt\"", format, u"",
                          u"FALSE", u"TRUE", u"FALSE", u"RESULT"}),
                  u"SUCCESS");
        TStringList names;
        // Names are separated by "|" and quoted when they hold a blank, so the list is split with
        // both characters. IndexOf gives a negative number for a name that is absent.
        names.SetDelimitedText(RunOne(u"List 7Zip Archive", {archive, u"", u"RESULT"}), u'|', u'"');
        EXPECT_GE(names.IndexOf(u"a.txt"), 0) << ToUtf8(names.CommaText());
        EXPECT_GE(names.IndexOf(u"sub\\b.txt"), 0) << ToUtf8(names.CommaText());
        EXPECT_LT(names.IndexOf(u"name with blank.txt"), 0) << ToUtf8(names.CommaText());
        const Text out = u"$OUT$back" + format;
        // With both flags left empty the paths are kept, as the check on sub\b.txt shows.
        EXPECT_EQ(RunOne(u"Extract 7Zip Archive", {archive, out, u"RESULT", u"", u"", u""}), u"SUCCESS");
        EXPECT_TRUE(SameFile(folder_ + u"back" + format + u"\\sub\\b.txt", Source(u"sub\\b.txt")));
    }
    // The two archives differ in format: a zip starts with "PK".
    EXPECT_EQ(ReadWholeFile(folder_ + u"made6.arc").substr(0, 2), "PK");
    EXPECT_EQ(ReadWholeFile(folder_ + u"made0.arc").substr(0, 2), "7z");
}

TEST_F(ArchiveStatementsWin, DeletesANameAndListsWhatIsLeftWithTheBlankNameQuoted) {
    // Deleting rewrites the archive, so the test works on a copy and leaves the shared media
    // unchanged.
    ASSERT_TRUE(::CopyFileW(W(media_ + u"plain.7z"), W(folder_ + u"copy.7z"), FALSE));
    const Text before = RunOne(u"List 7Zip Archive", {u"$OUT$copy.7z", u"", u"RESULT"});
    EXPECT_NE(before.find(u"|\"name with blank.txt\""), Text::npos) << ToUtf8(before);
    EXPECT_NE(before.find(u"a.txt|"), Text::npos) << ToUtf8(before);
    EXPECT_EQ(RunOne(u"Delete 7Zip Archive", {u"$OUT$copy.7z", u"", u"a.txt", u"RESULT"}), u"SUCCESS");
    const Text after = RunOne(u"List 7Zip Archive", {u"$OUT$copy.7z", u"", u"RESULT"});
    EXPECT_EQ(after.find(u"a.txt|"), Text::npos) << ToUtf8(after);
    EXPECT_NE(after.find(u"\"name with blank.txt\""), Text::npos) << ToUtf8(after);
    EXPECT_NE(after.find(u"sub\\b.txt"), Text::npos) << ToUtf8(after);
}

TEST_F(ArchiveStatementsWin, ACancelStopsALargeExtractionAndMarksTheAbort) {
    cancelAtFirstReport_ = true;
    // Preset to FALSE so that the TRUE expected below can only come from this run.
    SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
    SetVariable(u"ABORTONERROR", u"FALSE", u"Test");
    const Text result =
        RunOne(u"Extract 7Zip Archive", {u"$MEDIA$large.7z", u"$OUT$large", u"RESULT", u"", u"FALSE", u"FALSE"});
    EXPECT_NE(result, u"SUCCESS");
    EXPECT_FALSE(result.empty());
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
    // Only an upper bound is checked, since files written before the cancel takes effect may
    // remain.
    EXPECT_LT(test::FilesIn(folder_ + u"large\\").size(), 48u);
    SetCancel(u"FALSE");
}

}  // namespace
}  // namespace qiv
