// The check whether the setup's own media went away during the run.
#include "core/win/variable_access_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_utils.h"
#include "core/path_text.h"
#include "core/variable_access.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

std::string Show(TextView t) { return ToUtf8(t); }

// GetTempPathW answers the length without the terminator, and the path it writes ends in a
// backslash, so a folder name can be appended directly.
Text TempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    return FromW(buffer, n);
}

// A folder that exists for the test's duration, standing in for EXEDIR.
class MediaFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // The process id in both names keeps test programs running at the same time apart. A
        // folder left over from an earlier run is accepted.
        folder_ = TempFolder() + u"qiv-media-" + IntToText(::GetCurrentProcessId()) + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        // Never created, and an empty leftover of that name is removed, so this path stands for a
        // folder that is gone.
        missing_ = TempFolder() + u"qiv-media-gone-" + IntToText(::GetCurrentProcessId()) + u"\\";
        ::RemoveDirectoryW(W(missing_));
    }
    // RemoveDirectoryW takes away empty folders only, which is enough because the tests put
    // nothing into folder_.
    void TearDown() override {
        ::RemoveDirectoryW(W(folder_));
        ClearVariables();
    }

    Text folder_;
    Text missing_;
};

TEST_F(MediaFolder, OnAFixedDriveTheMediaAreNeverRemoved) {
    // A precondition on the machine: with the temporary folder on another kind of drive the test
    // stops here.
    ASSERT_EQ(Facts().driveType(AddBackslash(DrivePart(folder_))), static_cast<UINT>(DRIVE_FIXED));
    for (const Text& dir : {folder_, missing_}) {
        SetVariable(u"EXEDIR", dir, kTagInitialization);
        EXPECT_FALSE(IsSetupMediaRemoved()) << Show(dir);
    }
}

TEST_F(MediaFolder, OtherDrivesAreRemovedWhenTheFolderIsGone_ViaSeam) {
    struct Case {
        UINT driveType;
        bool folderExists;
        bool removed;
    };
    const Case cases[] = {
        {DRIVE_REMOVABLE, true, false}, {DRIVE_REMOVABLE, false, true}, {DRIVE_CDROM, true, false},
        {DRIVE_CDROM, false, true},     {DRIVE_REMOTE, false, true},    {DRIVE_FIXED, false, false},
    };
    for (const auto& c : cases) {
        // Declared before the scope below, so the list outlives the facts in force that write to
        // it.
        std::vector<Text> asked;
        PlatformFacts facts = SystemFacts();
        facts.driveType = [&](const Text& root) {
            asked.push_back(root);
            return c.driveType;
        };
        ScopedFacts scope(facts);
        const Text dir = c.folderExists ? folder_ : missing_;
        SetVariable(u"EXEDIR", dir, kTagInitialization);
        EXPECT_EQ(IsSetupMediaRemoved(), c.removed) << Show(dir) << " type " << c.driveType;
        // The drive type is asked of the folder's drive root.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], dir.substr(0, 3));
    }
}

TEST_F(MediaFolder, ANetworkFolderIsAskedAboutItsShareRoot_ViaSeam) {
    struct Case {
        Text exeDir, root;
    };
    const Case cases[] = {
        {u"\\\\nosuchserver\\share\\setup\\", u"\\\\nosuchserver\\share\\"},
        {u"\\\\nosuchserver\\share", u"\\\\nosuchserver\\share\\"},
        {u"\\\\nosuchserver\\", u"\\\\nosuchserver\\"},
    };
    for (const auto& c : cases) {
        Text asked;
        PlatformFacts facts = SystemFacts();
        facts.driveType = [&](const Text& root) {
            asked = root;
            return static_cast<UINT>(DRIVE_REMOTE);
        };
        ScopedFacts scope(facts);
        SetVariable(u"EXEDIR", c.exeDir, kTagInitialization);
        // The folder cannot be found on the made-up server, and a remote drive without its folder
        // counts as removed.
        EXPECT_TRUE(IsSetupMediaRemoved()) << Show(c.exeDir);
        EXPECT_EQ(asked, c.root) << Show(c.exeDir);
    }
}

}  // namespace
}  // namespace qiv
