// The identification tags with the system's own calls: the vendor tag goes
// to the common application data folder the shell names, and both tags and
// the emptied vendor folder go again.
#include "system/swid_tags.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/script_model.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "core/win/wide.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

// A missing path gives false here and in IsFolder alike, so a false answer from one does not imply
// true from the other.
bool IsFile(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included. Without the first
    // comparison a missing path would count as a folder, and the checks after removal would fail.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(SwidTagsWin, TheVendorTagLivesInTheCommonApplicationDataFolder) {
    wchar_t common[MAX_PATH + 1] = {};
    ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common), S_OK);
    std::random_device random;
    const Text regId = u"regid.2008-01.org.qiv-test-" + IntToText(random() % 1000000);
    const Text vendor = FromW(common) + u"\\" + regId + u"\\";
    const Text product = test::TempFolder() + u"qiv-swid-" + IntToText(random() % 1000000) + u"\\";
    const Text name = regId + u"_Tools & Co.swidtag";

    // The settings are global to the process, so a full copy is kept and put back at the end for
    // later tests.
    const THashedStringList savedSettings = Script().SetupSettings;
    Script().SetupSettings.Clear();
    Script().SetupSettings.Add(u"SWID");
    Script().SetupSettings.Add(regId);
    // These stay set until the test ends, so writing and removing work out the same paths.
    const test::ScopedVariable target(u"TARGETDIR", product);
    const test::ScopedVariable title(u"TITLE", u"Tools & Co");
    const test::ScopedVariable version(u"VERSION", u"2.5");
    const test::ScopedVariable company(u"COMPANY", u"Maker");

    WriteSwidTags();
    EXPECT_TRUE(IsFile(product + name));
    EXPECT_TRUE(IsFile(vendor + name));
    EXPECT_EQ(test::ReadAll(vendor + name), test::ReadAll(product + name));
    // The ampersand is escaped inside the XML, while the file name above keeps it as it is.
    EXPECT_NE(test::ReadAll(vendor + name).find("<swid:product_title>Tools &amp; Co</swid:product_title>\r\n"),
              std::string::npos);

    RemoveSwidTags();
    EXPECT_FALSE(IsFolder(vendor));
    // The test never creates the product folder itself: writing makes it, and removing has to take
    // it away again.
    EXPECT_FALSE(IsFolder(product));

    Script().SetupSettings = savedSettings;
    // Clears up what a failed expectation may have left behind.
    test::DeleteTree(vendor);
    test::DeleteTree(product);
}

}  // namespace
}  // namespace qiv
