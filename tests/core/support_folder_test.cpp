// Choosing the support folder's name: the first number whose creation
// succeeds, passing over names that exist, never over other failures; and
// telling a file directly inside such a folder by its path.
#include <gtest/gtest.h>

#include <set>

#include "core/errors.h"
#include "core/support_folder.h"

namespace qiv {
namespace {

TEST(SupportFolder, FirstCreatableNumberAfterTakenNames) {
    struct Case {
        const char* name;
        std::set<Text> taken;
        Text expected;
        size_t tries;  // each number is tried once, up to the first free one
    } cases[] = {
        {"nothing there", {}, u"T:\\qiv1\\", 1},
        {"file qiv1, folder qiv2", {u"T:\\qiv1", u"T:\\qiv2"}, u"T:\\qiv3\\", 3},
        {"a gap is used", {u"T:\\qiv1", u"T:\\qiv3"}, u"T:\\qiv2\\", 2},
        {"ten and more", {u"T:\\qiv1", u"T:\\qiv2", u"T:\\qiv3", u"T:\\qiv4", u"T:\\qiv5", u"T:\\qiv6", u"T:\\qiv7",
                          u"T:\\qiv8", u"T:\\qiv9"},
         u"T:\\qiv10\\", 10},
    };
    for (const Case& c : cases) {
        std::vector<Text> tried;
        const Text folder = ClaimSupportFolder(u"T:\\", [&](const Text& candidate) {
            tried.push_back(candidate);
            return c.taken.count(candidate) ? FolderCreation::Exists : FolderCreation::Created;
        });
        EXPECT_EQ(folder, c.expected) << c.name;
        EXPECT_EQ(tried.size(), c.tries) << c.name;
    }
}

TEST(SupportFolder, OtherFailureRaisesInsteadOfTakingTheName) {
    int calls = 0;
    try {
        ClaimSupportFolder(u"T:\\", [&](const Text& candidate) {
            ++calls;
            return candidate == u"T:\\qiv1" ? FolderCreation::Exists : FolderCreation::Failed;
        });
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), u"Unable to create directory T:\\qiv2");
    }
    EXPECT_EQ(calls, 2);
}

TEST(SupportFolder, SupportFolderOfAFileDirectlyInsideOne) {
    const Text temp = u"C:\\Users\\me\\Temp\\";
    const struct {
        Text path;
        Text expected;  // empty: not a file directly inside a support folder
    } cases[] = {
        {temp + u"qiv1\\{request}", temp + u"qiv1\\"},
        {temp + u"qiv2147483647\\r", temp + u"qiv2147483647\\"},
        {u"c:\\users\\ME\\temp\\QIV12\\r", u"c:\\users\\ME\\temp\\QIV12\\"},  // letter case ignored
        {temp + u"qiv2147483648\\r", u""},  // beyond the numbers a claim tries
        {temp + u"qiv99999999999\\r", u""},
        {temp + u"qiv0\\r", u""},
        {temp + u"qiv01\\r", u""},  // no claim makes a leading zero
        {temp + u"qiv\\r", u""},
        {temp + u"qiv1a\\r", u""},
        {temp + u"qiv-1\\r", u""},
        {temp + u"xqiv1\\r", u""},
        {temp + u"qiv1\\", u""},           // no file name
        {temp + u"qiv1", u""},              // the folder itself
        {temp + u"qiv1\\sub\\r", u""},     // deeper down
        {temp + u"r", u""},
        {u"C:\\Users\\me\\Temp2\\qiv1\\r", u""},
        {u"C:\\Users\\me\\qiv1\\r", u""},
        {u"D:\\Users\\me\\Temp\\qiv1\\r", u""},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(SupportFolderOf(c.path, temp), c.expected) << ToUtf8(c.path);
    // A base without its trailing backslash names no folder to be inside.
    EXPECT_EQ(SupportFolderOf(temp + u"qiv1\\r", u"C:\\Users\\me\\Temp"), u"");
    EXPECT_EQ(SupportFolderOf(u"qiv1\\r", u""), u"");
}

}  // namespace
}  // namespace qiv
