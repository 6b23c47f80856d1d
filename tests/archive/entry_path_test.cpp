// Where an extracted item may be written below the target folder.
#include "archive/entry_path.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

constexpr const char* kRefused = "(refused)";

std::string Show(const std::optional<Text>& p) { return p ? ToUtf8(*p) : kRefused; }

struct Case {
    TextView item;
    const char* expected;
};

TEST(SafeEntryPath, RelativePathsStayBelowTheTarget) {
    const Case cases[] = {
        {u"a.txt", "a.txt"},
        {u"dir/sub/a.txt", "dir\\sub\\a.txt"},
        {u"dir\\sub\\a.txt", "dir\\sub\\a.txt"},
        {u"dir\\.\\a.txt", "dir\\a.txt"},
        {u"dir\\\\a.txt", "dir\\a.txt"},
        {u"dir\\", "dir"},
        {u"dir\\..\\a.txt", "a.txt"},
        {u"dir\\sub\\..\\..\\a.txt", "a.txt"},
        {u"..a.txt", "..a.txt"},
        {u"a..txt", "a..txt"},
        {u"dir\\.hidden", "dir\\.hidden"},
        {u".", ""},
        {u"dir\\..", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Show(SafeEntryPath(c.item)), c.expected) << ToUtf8(c.item);
}

TEST(SafeEntryPath, RefusesPathsThatLeaveTheTarget) {
    const TextView cases[] = {
        u"..\\evil.txt",
        u"../evil.txt",
        u"..",
        u"dir\\..\\..\\evil.txt",
        u"dir/../../evil.txt",
        u"C:\\evil.txt",
        u"C:evil.txt",
        u"c:/evil.txt",
        u"\\evil.txt",
        u"/etc/evil",
        u"\\\\server\\share\\evil.txt",
        u"//server/share/evil.txt",
        u"\\\\?\\C:\\evil.txt",
        u"\\\\.\\PhysicalDrive0",
        u"a.txt:stream",
        u"dir\\a.txt::$DATA",
        u"...\\evil.txt",
        u"dir\\...\\evil.txt",
        u".. \\evil.txt",
        u"dir\\. .\\evil.txt",
        u" \\evil.txt",
        u"dir\\ \\evil.txt",
    };
    for (TextView item : cases) EXPECT_EQ(Show(SafeEntryPath(item)), kRefused) << ToUtf8(item);
}

}  // namespace
}  // namespace qiv
