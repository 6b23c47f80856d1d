// A silent run whose QUAV_IsCancelled turns "TRUE" while its files are
// being copied. The script of a setup (the setup builder's description
// form, read into the script model as the setup builder reads it) runs
// through the statement executor in this process, on the native engine's
// Win32 back-ends, with its media in a folder of the test; a watcher
// thread sets the variable through the variable store, the channel that a
// page's Cancel button and the workers use too, once a few hundred files
// are in the target. The run rolls back whether the files are copied by
// "Apply Changes" or by the statement itself: no file, no folder, no
// registry value, no Add/Remove Programs entry and nothing in the engine
// cache stay, and a silent run shows no box.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "executor/apply_changes.h"
#include "tests/engines/win/native_run_support.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using native_run::DeleteKeyTree;
using native_run::KeyExists;
using native_run::View;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr long kFiles = kFolders * kFilesPerFolder;
constexpr long kCancelAt = 200;
constexpr char kValuesKey[] = "Software\\QivSilentCancel";
constexpr char16_t kProductCode[] = u"{7D2F4A61-3C8B-4E95-B1A0-5E6C9D2F8B34}";

// What an install writes under HKEY_CURRENT_USER: the script's value, the
// Add/Remove Programs entries (by title and by product code) and the
// product's registration.
std::vector<Text> WrittenKeys() {
    return {FromUtf8(kValuesKey), Text(kUninstallKeyRoot) + u"Qiv Silent Cancel", Text(kUninstallKeyRoot) + kProductCode,
            Text(kIdentCacheKeyRoot) + kProductCode};
}

Text FolderName(int folder) { return u"d" + IntToText(folder / 10) + IntToText(folder % 10); }
Text FileName(int file) { return u"f" + IntToText(file / 100) + IntToText(file / 10 % 10) + IntToText(file % 10); }

// The files below `target` (the media's two levels), as the watcher
// counts them.
long InstalledFiles(const Text& target) {
    long count = 0;
    for (int d = 0; d < kFolders; ++d) count += static_cast<long>(test::FilesIn(target + FolderName(d) + u"\\").size());
    return count;
}

// Every file below `folder`, its sub-folders too.
long FilesBelow(const Text& folder) {
    WIN32_FIND_DATAW found;
    const UniqueFindHandle search(::FindFirstFileW(W(folder + u"*"), &found));
    if (!search.Valid()) return 0;
    long count = 0;
    do {
        const Text name = FromW(found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++count;
        else if (name != u"." && name != u"..") count += FilesBelow(folder + name + u"\\");
    } while (::FindNextFileW(search.Get(), &found));
    return count;
}

bool Exists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

class SilentCancel : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test::TempFolder() + u"silent-cancel-" + IntToText(std::random_device{}() % 1000000) + u"\\";
        for (const Text& folder : {root_, Media(), Cache()}) ASSERT_TRUE(::CreateDirectoryW(W(folder), nullptr));
        const std::string bytes(4096, 'q');
        for (int d = 0; d < kFolders; ++d) {
            ASSERT_TRUE(::CreateDirectoryW(W(Media() + FolderName(d)), nullptr));
            for (int f = 0; f < kFilesPerFolder; ++f)
                test::WriteAll(Media() + FolderName(d) + u"\\" + FileName(f) + u".dat", bytes);
        }
        Clear();
    }
    void TearDown() override {
        Clear();
        test::DeleteTree(root_);
    }
    void Clear() {
        for (const Text& key : WrittenKeys()) DeleteKeyTree(HKEY_CURRENT_USER, key, View::Bits32);
    }

    Text Media() const { return root_ + u"media\\"; }
    Text Cache() const { return root_ + u"cache\\"; }
    Text Target() const { return root_ + u"target\\"; }

    // The setup: a registry value and the media's files, through "Apply
    // Changes" when `delayed`, else each statement at once.
    std::string Script(bool delayed) const {
        std::string text = "title = Qiv Silent Cancel\nproduct code = " + ToUtf8(kProductCode) +
                           "\n"
                           "revision code = {E1B53C8A-9F24-4D67-A3B0-8C5D2E7F1A96}\n"
                           "version = 1.0\n";
        for (int d = 0; d < kFolders; ++d)
            for (int f = 0; f < kFilesPerFolder; ++f)
                text += "native file \"FILES\" \"" + ToUtf8(FolderName(d) + u"\\" + FileName(f)) + ".dat\" \"" +
                        ToUtf8(FolderName(d)) + "\"\n";
        text += "> Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
                "> Set Variable \"ALLUSERS\" \"FALSE\"\n"
                "> Set Variable \"ABORTONERROR\" \"TRUE\"\n"
                "> Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"" +
                std::string(delayed ? "TRUE" : "FALSE") + "\"\n" +
                "> Write Registry \"0\" \"1|\" \"" + kValuesKey + "\" \"Installed\" \"yes\" \"TRUE\" \"FALSE\"\n" +
                "> [header=FILES] Install Files \"\" \"\" \"" + ToUtf8(Target()) +
                "\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\" \"\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\"\n"
                "> Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
                "> Set Variable \"REACHED\" \"TRUE\"\n";
        return text;
    }

    Text root_;
};

TEST_F(SilentCancel, TheVariableTurningTrueDuringTheCopiesRollsTheRunBack) {
    const struct {
        const char* what;
        bool delayed;
        const char16_t* result;  // RESULT of "Apply Changes"; null: the run ended before it
        bool goesOn;             // the statement after "Apply Changes" runs
    } cases[] = {
        {"copied by Apply Changes", true, u"CANCEL", true},
        {"copied by the statement", false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScopedValue<bool> silent(qiv::Run().SilentMode, true);
        test::ScopedValue<Text> media(qiv::Run().MediaFolder, Media());
        TStringList overrides;
        overrides.Add(u"OVERRIDECACHE");
        overrides.Add(Cache());
        test::ScopedValue<TStringList> cache(qiv::Run().CmdLineOverridesEx, overrides);
        ExecutorRunner runner(Script(c.delayed));

        // The user's cancel, from another thread, once the copies are well
        // under way.
        std::atomic<bool> done{false};
        std::atomic<long> seenAtCancel{-1};
        std::thread watcher([&] {
            while (!done.load()) {
                const long files = InstalledFiles(Target());
                if (files >= kCancelAt) {
                    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Cancel Watcher");
                    seenAtCancel.store(files);
                    return;
                }
                ::Sleep(5);
            }
        });
        runner.Run(false);
        done.store(true);
        watcher.join();

        ASSERT_GE(seenAtCancel.load(), kCancelAt) << "the copies ended before the watcher saw " << kCancelAt;
        EXPECT_LT(seenAtCancel.load(), kFiles) << "the variable turned TRUE only after the last copy";
        if (c.result) {
            EXPECT_EQ(GetVariable(u"RESULT"), c.result);
            EXPECT_EQ(GetVariable(u"LASTERROR"), u"Setup cancelled");
        }
        EXPECT_EQ(GetVariable(u"REACHED") == u"TRUE", c.goesOn);
        EXPECT_TRUE(runner.Boxes().empty()) << "a silent run shows no box";
        const std::vector<Text> log = runner.LogLines();
        EXPECT_NE(std::find(log.begin(), log.end(), u"      <NATIVE ROLLBACK>"), log.end());

        EXPECT_FALSE(Exists(Target())) << "installed files or folders stay: " << FilesBelow(Target());
        for (const Text& key : WrittenKeys())
            EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key, View::Bits32)) << ToUtf8(key) << " stays";
        EXPECT_EQ(FilesBelow(Cache()), 0) << "files stay in the engine cache";
        EXPECT_EQ(InstalledFiles(Media()), kFiles) << "the media are untouched";
    }
}

}  // namespace
}  // namespace qiv
