// Where an extracted item may be written below the target folder.
#include "archive/entry_path.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

// Stands for an empty optional. It must differ from "", which is an accepted result: "." and
// "dir\.." resolve to the target folder itself.
constexpr const char* kRefused = "(refused)";

std::string Show(const std::optional<Text>& p) { return p ? ToUtf8(*p) : kRefused; }

struct Case {
    TextView item;
    const char* expected;
};

TEST(SafeEntryPath, RelativePathsStayBelowTheTarget) {
    // Accepted paths come back with backslashes and without empty or "." parts. A ".." takes away
    // the part before it: in "dir\sub\..\..\a.txt" two parts are added and two removed, which
    // leaves "a.txt".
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
        // Names that only look like devices.
        {u"CONSOLE.txt", "CONSOLE.txt"},
        {u"nul_.txt", "nul_.txt"},
        {u"a.con", "a.con"},
        {u"dir\\aux2\\prnd\\COM0", "dir\\aux2\\prnd\\COM0"},
        {u"COM10\\LPT\\lpt0.txt", "COM10\\LPT\\lpt0.txt"},
        {u"xCOM1.txt", "xCOM1.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(Show(SafeEntryPath(c.item)), c.expected) << ToUtf8(c.item);
}

TEST(SafeEntryPath, RefusesPathsThatLeaveTheTarget) {
    // A ".." is refused once no part is left to remove: in "dir\..\..\evil.txt" the first one uses
    // up "dir" and the second has nothing. Parts made only of dots and blanks, other than "." and
    // "..", are refused as well, and so is any colon. A device name counts even where a later ".."
    // would cancel it, as in "CON\..\a.txt". COM and LPT are refused with the digits 1 to 9, while
    // COM0 and COM10 pass in the table above.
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
        // Device names: alone, before an extension, in any letter case, as a
        // folder, and with the dots and blanks that Windows drops after them.
        u"CON",
        u"prn.txt",
        u"Aux.tar.gz",
        u"nul",
        u"com1",
        u"COM9.log",
        u"lpt1",
        u"LpT9.txt",
        u"dir\\NUL\\a.txt",
        u"dir/com5/a.txt",
        u"CON\\..\\a.txt",
        u"dir\\con.",
        u"dir\\aux ",
        u"nul. .",
        u"Con .log",
        u"lpt3 . txt",
    };
    for (TextView item : cases) EXPECT_EQ(Show(SafeEntryPath(item)), kRefused) << ToUtf8(item);
}

}  // namespace
}  // namespace qiv
