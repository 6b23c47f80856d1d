// Choosing the support folder's name: the first number whose creation
// succeeds, passing over names that exist, never over other failures.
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

}  // namespace
}  // namespace qiv
