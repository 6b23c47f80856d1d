// The archive workers on the real archive library of the build folder and
// real archives made by the Linux 7-Zip at test time
// (tests/executor/win/fixtures/make-worker-media.sh): an extraction, a test
// that writes nothing, a cancel in the middle of a large extraction, and
// the deferred extraction of a setup built with a password, beside a copy
// of that setup in a folder of its own.
#include "executor/archive_workers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setup_data.h"
#include "core/stub_size.h"
#include "core/variable_access.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "executor/start_section.h"
#include "media/web_media.h"
#include "media/win/archive.h"
#include "media/win/archive_library.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/archive_library.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

using test::ScopedValue;

// A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, so without the first
// check it would pass the directory test and count as a folder.
bool IsFolder(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A missing path is neither a file nor a folder: both helpers answer false for it.
bool IsFile(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Gives each test the loaded archive library, a fresh folder of its own and variables that say
// "not cancelled". The ScopedValue members are built before SetUp changes the tables they hold, so
// a test may replace a table entry without putting it back by hand.
class ArchiveWorkersWin : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = test::LoadBuildArchiveLibrary(ArchiveLibraryApi());
        ASSERT_TRUE(module_);
        InitArchiveWorkFolder();
        ASSERT_FALSE(ArchiveUnit().workFolder.empty());
        media_ = test::BuildPath("worker-media") + u"\\";
        ASSERT_TRUE(IsFile(media_ + u"plain.7z")) << ToUtf8(media_);
        // The new GUID keeps runs apart, and CreateDirectoryW fails on a folder that already
        // exists. The closing backslash lets the tests append names directly.
        folder_ = test::TempFolder() + u"qiv-workers-" + NewGuidString() + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr));
        ClearVariables();
        // Has to follow ClearVariables, which would wipe the two values again.
        SetCancel(u"FALSE");
    }
    void TearDown() override {
        ClearVariables();
        // folder_ is still empty when an earlier assertion ended SetUp, since TearDown runs even
        // then; DeleteTree must not get an empty path.
        if (!folder_.empty()) test::DeleteTree(folder_);
    }

    // Sets both cancel variables together, so that they cannot disagree about whether the run is
    // cancelled.
    static void SetCancel(const Text& value) {
        SetVariable(u"QUAV_IsCancelled", value, u"Test");
        SetVariable(u"QUAV_thCancelled", value, u"Test");
    }

    // Compares the whole content byte for byte; a missing extracted file answers false before
    // anything is read.
    bool SameAs(const Text& extracted, const Text& source) const {
        return IsFile(extracted) && ReadWholeFile(extracted) == ReadWholeFile(source);
    }

    Text media_, folder_;
    // Declared before module_ and so destroyed after it: members go in reverse order, and the
    // table is held until the module object is gone.
    ScopedValue<ArchiveLibraryFunctions> library_{ArchiveLibraryApi()};
    UniqueModule module_;
    ScopedValue<ArchiveWorkerFunctions> table_{ArchiveWorkerSystem()};
};

TEST_F(ArchiveWorkersWin, ExtractsARealArchiveIntoAFolderItMakes) {
    auto job = std::make_shared<DirectExtractJob>();
    job->Archive = media_ + u"plain.7z";
    // Neither "deep" nor "er" exists in the fresh folder, so the worker has to make two levels.
    job->TargetFolder = folder_ + u"deep\\er\\";
    ASSERT_TRUE(RunDirectExtract(job)) << ToUtf8(job->ErrorText);
    // One file at the top, one in a subfolder and one with blanks in its name.
    for (const Text name : {u"a.txt", u"sub\\b.txt", u"name with blank.txt"})
        EXPECT_TRUE(SameAs(job->TargetFolder + name, media_ + u"src\\" + name)) << ToUtf8(name);
    EXPECT_EQ(job->Percent, 100);
    EXPECT_NE(job->ProgressText.find(u"% complete"), Text::npos) << ToUtf8(job->ProgressText);
}

TEST_F(ArchiveWorkersWin, TestOnlyNeverMakesTheTargetFolder) {
    for (const Text archive : {u"plain.7z", u"large.7z"}) {
        auto job = std::make_shared<DirectExtractJob>();
        job->Archive = media_ + archive;
        // The three jobs of this test share this target, so a folder made by one of them would
        // also show in the later checks.
        job->TargetFolder = folder_ + u"never\\";
        job->TestOnly = true;
        EXPECT_TRUE(RunDirectExtract(job)) << ToUtf8(archive) << ": " << ToUtf8(job->ErrorText);
        EXPECT_FALSE(IsFolder(job->TargetFolder)) << ToUtf8(archive);
    }
    // A damaged archive fails its test with the library's error text.
    const std::string bytes = ReadWholeFile(media_ + u"plain.7z");
    // Overwrites bytes 64 to 127 and keeps the length: 300 bytes become 64 + 64 + 172. The 32-byte
    // 7z signature header stays intact, so the file still begins as an archive. The source must
    // have at least 128 bytes, or substr throws.
    test::WriteAll(folder_ + u"damaged.7z", bytes.substr(0, 64) + std::string(64, 'X') + bytes.substr(128));
    auto job = std::make_shared<DirectExtractJob>();
    job->Archive = folder_ + u"damaged.7z";
    job->TargetFolder = folder_ + u"never\\";
    job->TestOnly = true;
    EXPECT_FALSE(RunDirectExtract(job));
    // On an empty text substr(0, 1) is empty too, so a missing error text fails the comparison
    // instead of throwing.
    EXPECT_EQ(job->ErrorText.substr(0, 1), u"#") << ToUtf8(job->ErrorText);
    EXPECT_FALSE(IsFolder(job->TargetFolder));
}

TEST_F(ArchiveWorkersWin, ACancelDuringALargeExtractionEndsTheWorkerWithFalse) {
    // The user cancels once the first report has been shown.
    std::atomic<int> reports{0};
    // Copied before the entry is replaced; calling through the table inside the hook would call
    // the hook itself without end.
    const auto wake = ArchiveWorkerSystem().WakeWindow;
    ArchiveWorkerSystem().WakeWindow = [&reports, wake](intptr_t window) {
        // fetch_add returns the count before the addition, so the first report alone sees 0 and
        // cancels; later ones are just counted and passed on.
        if (reports.fetch_add(1) == 0) SetCancel(u"TRUE");
        wake(window);
    };
    auto job = std::make_shared<DirectExtractJob>();
    job->Archive = media_ + u"large.7z";
    job->TargetFolder = folder_ + u"large\\";
    EXPECT_FALSE(RunDirectExtract(job));
    EXPECT_TRUE(job->Finished());
    EXPECT_FALSE(job->EndedByWatchdog());  // it stopped on its own, at the next report
    EXPECT_FALSE(job->ErrorText.empty());
    // The first report sets the cancel, so a second one shows that the worker went on until it
    // next reported.
    EXPECT_GE(reports.load(), 2);
    EXPECT_LT(test::FilesIn(job->TargetFolder).size(), 48u);
    SetCancel(u"FALSE");
}

// A copy of the built setup and its archive in a folder of its own, run as
// the engine would with "/m=<archive>".
class DeferredExtractionWin : public ArchiveWorkersWin {
protected:
    void SetUp() override {
        // Comes first because it sets media_ and creates folder_, which the copies below need.
        ArchiveWorkersWin::SetUp();
        const Text built = media_ + u"setup\\";
        ASSERT_TRUE(::CopyFileW(W(built + u"setup.exe"), W(folder_ + u"setup.exe"), FALSE));
        ASSERT_TRUE(::CopyFileW(W(built + u"setup.7z"), W(folder_ + u"setup.7z"), FALSE));
        // The web media values as the setup carries them.
        const std::string program = ReadWholeFile(folder_ + u"setup.exe");
        const uint32_t stub =
            StubSizeFromHeaders(reinterpret_cast<const uint8_t*>(program.data()), program.size());
        // What follows the stub is the appended setup data: with a stub of 1000 bytes in a program
        // of 5000, setup.dat gets the last 4000.
        test::WriteAll(folder_ + u"setup.dat", program.substr(stub));
        ScriptModel model;
        ReadAppendedSetupData(folder_ + u"setup.dat", model);
        // Kept because the extraction names its marker file in the data folder after it.
        product_ = model.ProductGuid;
        Script().WebMediaValues = model.WebMediaValues;
        qiv::Run().ExeFolder = folder_;
        qiv::Run().SfxPath = folder_ + u"setup.7z";
        StartValues().MinimalExtraction = true;
        StartValues().DeferredExtractionDone = false;
    }
    void TearDown() override {
        // Emptied by hand, as no ScopedValue member holds these values, unlike the folder, the
        // archive path and the start values.
        Script().WebMediaValues.Clear();
        ArchiveWorkersWin::TearDown();
    }

    Text product_;
    ScopedValue<Text> exeFolder_{qiv::Run().ExeFolder};
    ScopedValue<Text> sfxPath_{qiv::Run().SfxPath};
    ScopedValue<StartSectionValues> start_{StartValues()};
};

TEST_F(DeferredExtractionWin, UnpacksTheMediaBesideTheEngineWithTheStoredPassword) {
    // The setup carries the password scrambled, so the expected value is scrambled as well before
    // comparing.
    ASSERT_EQ(GetWebMediaValue(Script().WebMediaValues, u"offline"), ScrambleWebMediaValue(u"open sesame"));
    ASSERT_TRUE(DeferredExtractionPending());
    ASSERT_TRUE(WaitDeferredExtraction(true, true));
    EXPECT_TRUE(SameAs(folder_ + u"data\\app\\setup.ini", media_ + u"media\\app\\setup.ini"));
    EXPECT_TRUE(SameAs(folder_ + u"data\\app\\bin\\tool.dat", media_ + u"media\\app\\bin\\tool.dat"));
    EXPECT_TRUE(IsFile(folder_ + u"data\\" + product_));  // the media marker
    EXPECT_FALSE(DeferredExtractionPending());
    // SetUp cleared the variables, so an empty value means that nothing marked an abort.
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"");
}

TEST_F(DeferredExtractionWin, AWrongPasswordFailsAndMarksTheAbort) {
    Script().WebMediaValues.Clear();
    // The list is flat, a name followed by its value. The wrong password is scrambled like a real
    // one, so that the password itself is what fails.
    Script().WebMediaValues.Add(u"offline");
    Script().WebMediaValues.Add(ScrambleWebMediaValue(u"not it"));
    EXPECT_FALSE(WaitDeferredExtraction(false, true));
    EXPECT_FALSE(IsFile(folder_ + u"data\\app\\setup.ini"));
    // A failed extraction does not count as done and stays pending.
    EXPECT_TRUE(DeferredExtractionPending());
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
}

TEST_F(DeferredExtractionWin, ADataFolderBesideTheEngineAnswersTrueWithoutAThread) {
    // The archive is gone: a worker would fail.
    ASSERT_TRUE(::DeleteFileW(W(folder_ + u"setup.7z")));
    ASSERT_TRUE(::CreateDirectoryW(W(folder_ + u"data"), nullptr));
    bool madeWorker = false;
    // Declared after madeWorker and so destroyed before it: the hook, which refers to that local,
    // leaves the table while the local still exists.
    const ScopedValue<WorkerWaitFunctions> wait(WorkerWaitPlatform());
    const auto make = WorkerWaitPlatform().MakeWatchdog;
    WorkerWaitPlatform().MakeWatchdog = [&madeWorker, make](const WorkerKind& kind) {
        madeWorker = true;
        return make(kind);
    };
    EXPECT_TRUE(WaitDeferredExtraction(true, true));
    EXPECT_FALSE(madeWorker);
    // The folder's mere presence was enough: it is still empty, without even a marker file.
    EXPECT_TRUE(test::FilesIn(folder_ + u"data\\").empty());
}

}  // namespace
}  // namespace qiv
