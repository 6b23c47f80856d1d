// The Win32 back-end of the Windows Installer run under Wine: the hand-off
// file written afresh over a planted one, the user's temporary folder, the
// short names and the user name. (What access list the file gets cannot
// be read back under Wine; only that the file is ours and whole.)
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/win/wide.h"
#include "engines/msi_run.h"

namespace qiv {
namespace {

std::string ReadAll(const Text& path) {
    std::ifstream in(W(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MsiRunWinTest, TheHandOffFileReplacesAPlantedFileWithTheWholeText) {
    const MsiRunFunctions system = PlatformMsiRun();
    const Text temp = system.UserTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), u'\\');
    const Text path = temp + u"{1C2D3E4F-0000-4000-8000-QIVMSIRUNWIN2}";
    {
        std::ofstream planted(W(path), std::ios::binary);
        planted << "planted by someone else, longer than the real content";
    }
    system.WriteOwnerOnlyFile(path, "SourceDir\r\nC:\\data\\\r\n$ex\r\n");
    EXPECT_EQ(ReadAll(path), "SourceDir\r\nC:\\data\\\r\n$ex\r\n");
    EXPECT_TRUE(system.FileExists(path));
    EXPECT_TRUE(system.DeleteFile(path));
    EXPECT_FALSE(system.FileExists(path));
    // A folder that does not exist gives no file and an error.
    EXPECT_ANY_THROW(system.WriteOwnerOnlyFile(temp + u"no such folder\\file", "x"));
}

TEST(MsiRunWinTest, ShortNamesUserAndVersionAreTheSystems) {
    const MsiRunFunctions system = PlatformMsiRun();
    const Text temp = system.UserTempFolder();
    const Text shortForm = system.ShortPathName(temp);
    EXPECT_FALSE(shortForm.empty());
    EXPECT_EQ(shortForm.find(u' '), Text::npos);
    EXPECT_TRUE(system.ShortPathName(temp + u"missing-qiv-folder\\").empty());
    const Text user = system.UserName();
    EXPECT_NE(user.find(u'\\'), Text::npos);
    EXPECT_GE(system.WindowsVersion(), 501u);
    EXPECT_FALSE(system.SystemErrorText(1603).empty());
}

}  // namespace
}  // namespace qiv
