// Text rules of the archive wrappers: error text, duplicate names,
// wildcard entries, the rebuilt listing path, the user data folder choice.
#include "media/archive_names.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(ArchiveErrorText, HashAndDecimalNumber) {
    EXPECT_EQ(ArchiveErrorText(1018), u"#1018");
    EXPECT_EQ(ArchiveErrorText(kFreshProcessFailedError), u"#1016");
    EXPECT_EQ(ArchiveErrorText(0), u"#0");
    EXPECT_EQ(ArchiveErrorText(-2), u"#-2");
}

TEST(RemoveDuplicateNames, TheLastOccurrenceStaysWhereItWas) {
    struct Case {
        std::vector<Text> in, out;
    };
    const Case cases[] = {
        {{u"C:\\x\\File.txt", u"other", u"c:\\X\\file.TXT"}, {u"other", u"c:\\X\\file.TXT"}},
        {{u"a", u"B", u"A", u"b"}, {u"A", u"b"}},
        {{u"a", u"a", u"a"}, {u"a"}},
        {{u"\u00C4.txt", u"z", u"\u00E4.txt"}, {u"z", u"\u00E4.txt"}},
        {{u"one", u"two", u"three"}, {u"one", u"two", u"three"}},
        {{u"", u"x", u""}, {u"x", u""}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        TStringList list;
        for (const Text& s : c.in) list.Add(s);
        RemoveDuplicateNames(list);
        EXPECT_EQ(list.Lines(), c.out);
    }
}

TEST(LibraryPathPattern, FirstStarDotStarBecomesStar) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"C:\\src\\*.*", u"C:\\src\\*"},
        {u"C:\\a*.*b\\*.*", u"C:\\a*b\\*.*"},
        {u"C:\\src\\*.txt", u"C:\\src\\*.txt"},
        {u"C:\\src\\file.txt", u"C:\\src\\file.txt"},
        {u"*.*", u"*"},
        {u"", u""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(LibraryPathPattern(in), out) << ToUtf8(in);
}

TEST(NormaliseArchivePath, FolderWithBackslashAndName) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"C:\\media\\data.7z", u"C:\\media\\data.7z"},
        {u"C:data.7z", u"C:\\data.7z"},
        {u"data.7z", u"data.7z"},
        {u"\\\\server\\share\\data.7z", u"\\\\server\\share\\data.7z"},
        {u"C:\\media\\", u"C:\\media\\"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseArchivePath(in), out) << ToUtf8(in);
}

TEST(ChooseUserDataFolder, LocalThenRoamingThenBesideTheDesktop) {
    struct Case {
        const char16_t *local, *roaming, *desktop, *expected;
    };
    const Case cases[] = {
        {u"C:\\u\\Local\\", u"C:\\u\\Roaming\\", u"C:\\u\\Desktop\\", u"C:\\u\\Local\\"},
        {u"", u"C:\\u\\Roaming\\", u"C:\\u\\Desktop\\", u"C:\\u\\Roaming\\"},
        {u"", u"", u"C:\\u\\Desktop\\", u"C:\\u\\Application Data\\"},
        {u"", u"", u"C:\\Documents and Settings\\ann\\Desktop\\",
         u"C:\\Documents and Settings\\ann\\Application Data\\"},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseUserDataFolder(c.local, c.roaming, c.desktop), c.expected);
}

}  // namespace
}  // namespace qiv
