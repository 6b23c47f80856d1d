// Path texts and the retry decisions of the file utilities, run over fake
// system calls: which calls are made, in which order, with which path, and
// what the routine answers for each outcome.
#include "core/file_utils.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qiv {
namespace {

// Checks path splitting and prefixing with tables of expected texts, and folder creation, short
// names and file sizes with fakes passed into the routines ending in With. The fakes record the
// paths they receive, so a test can compare the order of attempts as well as the answer.
// FakeFolders keeps its folders and its call log in one object, which the routine under test
// changes through the callbacks. A plain path and its long-path form name the same folder there,
// so a retry finds the state left by earlier calls. Failed expectations print the UTF-16 path
// converted to UTF-8.
std::string Show(TextView t) { return ToUtf8(t); }

TEST(LongPathForm, PrefixesLocalAndUncPathsOnce) {
    struct Case {
        TextView path;
        TextView prefixed;  // WithLongPathPrefix
        TextView longForm;  // LongPathForm
    };
    const Case cases[] = {
        {u"C:\\Temp\\a.txt", u"\\\\?\\C:\\Temp\\a.txt", u"\\\\?\\C:\\Temp\\a.txt"},
        {u"\\\\server\\share\\a.txt", u"\\\\?\\\\\\server\\share\\a.txt", u"\\\\?\\UNC\\server\\share\\a.txt"},
        {u"\\\\?\\C:\\x", u"\\\\?\\C:\\x", u"\\\\?\\C:\\x"},
        {u"\\\\?\\UNC\\s\\h", u"\\\\?\\UNC\\s\\h", u"\\\\?\\UNC\\s\\h"},
        {u"\\\\.\\PhysicalDrive0", u"\\\\?\\\\\\.\\PhysicalDrive0", u"\\\\.\\PhysicalDrive0"},
        {u"relative\\x", u"\\\\?\\relative\\x", u"\\\\?\\relative\\x"},
        {u"", u"\\\\?\\", u"\\\\?\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithLongPathPrefix(c.path), c.prefixed) << Show(c.path);
        EXPECT_EQ(LongPathForm(c.path), c.longForm) << Show(c.path);
        // The expected answer comes from the first four characters of the input. Taking a
        // substring at position 0 is valid for an empty or shorter path too, so no row needs a
        // special case.
        EXPECT_EQ(HasLongPathPrefix(c.path), c.path.substr(0, 4) == u"\\\\?\\") << Show(c.path);
    }
}

TEST(PathParts, DriveFolderAndName) {
    struct Case {
        TextView path;
        TextView drive;
        TextView folder;
        TextView name;
    };
    const Case cases[] = {
        {u"C:\\Temp\\a.txt", u"C:", u"C:\\Temp\\", u"a.txt"},
        {u"C:a.txt", u"C:", u"C:", u"a.txt"},
        {u"c:\\", u"c:", u"c:\\", u""},
        {u"\\\\server\\share\\dir\\a.txt", u"\\\\server\\share", u"\\\\server\\share\\dir\\", u"a.txt"},
        {u"\\\\server\\share", u"\\\\server\\share", u"\\\\server\\", u"share"},
        {u"\\\\server\\", u"\\\\server\\", u"\\\\server\\", u""},
        {u"\\\\server", u"\\\\server", u"\\\\", u"server"},
        {u"\\\\", u"\\\\", u"\\\\", u""},
        {u"dir\\a.txt", u"", u"dir\\", u"a.txt"},
        {u"\\rooted\\a.txt", u"", u"\\rooted\\", u"a.txt"},
        {u"a.txt", u"", u"", u"a.txt"},
        {u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DrivePart(c.path), c.drive) << Show(c.path);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder) << Show(c.path);
        EXPECT_EQ(ExtractFileName(c.path), c.name) << Show(c.path);
    }
}

// The drive parts decide, not the folders below them. For UNC paths the share counts as well as
// the server, so \\srv\one and \\srv\two differ, and a share named c is not drive C:.
TEST(SameDrive, ComparesDriveLettersAndSharesIgnoringCase) {
    struct Case {
        TextView a;
        TextView b;
        bool same;
    };
    const Case cases[] = {
        {u"C:\\a\\x.txt", u"c:\\b\\y.txt", true},
        {u"C:\\a\\x.txt", u"D:\\a\\x.txt", false},
        {u"\\\\Srv\\Share\\x", u"\\\\srv\\SHARE\\other\\y", true},
        {u"\\\\srv\\one\\x", u"\\\\srv\\two\\x", false},
        {u"C:\\x", u"\\\\srv\\c\\x", false},
        {u"x.txt", u"y.txt", true},  // both relative: the current drive
    };
    for (const auto& c : cases) EXPECT_EQ(SameDrive(c.a, c.b), c.same) << Show(c.a) << " " << Show(c.b);
}

TEST(PathTexts, BackslashTitleAndExtension) {
    // An empty path must stay empty, since a lone backslash would turn "no folder" into the root
    // of the current drive.
    EXPECT_EQ(IncludeBackslash(u""), u"");
    EXPECT_EQ(IncludeBackslash(u"C:\\x"), u"C:\\x\\");
    EXPECT_EQ(IncludeBackslash(u"C:\\x\\"), u"C:\\x\\");
    // One call takes off a single backslash, so a path ending in two still ends in one.
    EXPECT_EQ(RemoveBackslash(u"C:\\x\\\\"), u"C:\\x\\");
    EXPECT_EQ(RemoveBackslash(u"C:\\x"), u"C:\\x");
    EXPECT_EQ(RemoveBackslash(u""), u"");

    struct Case {
        TextView path;
        TextView title;
        TextView extension;
    };
    // The last dot of the file name separates title from extension, so report.txt.bak gives
    // report.txt and bak. A dot in a folder name does not count: C:\v1.2\README has no extension.
    // A leading dot does count, which leaves .profile with an empty title.
    const Case cases[] = {
        {u"report.txt.bak", u"report.txt", u"bak"},
        {u"C:\\d\\a.txt.b.txt", u"a.txt.b", u"txt"},
        {u"archive.tar.gz", u"archive.tar", u"gz"},
        {u"C:\\v1.2\\README", u"README", u""},
        {u"name.", u"name", u""},
        {u"C:\\d\\.profile", u"", u"profile"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileTitle(c.path), c.title) << Show(c.path);
        EXPECT_EQ(ExtensionOf(c.path), c.extension) << Show(c.path);
    }
    EXPECT_EQ(BoolToTrueFalse(true), u"TRUE");
    EXPECT_EQ(BoolToTrueFalse(false), u"FALSE");
}

// A folder tree in memory. Plain creation fails for texts longer than
// `plainLimit` (the classic path limit); the long-path form takes any
// length. Every call is recorded as "create <path>" or "exists <path>".
struct FakeFolders {
    std::set<Text> existing;
    std::set<Text> refuse;  // folders whose creation always fails
    size_t plainLimit = 259;
    std::vector<std::string> calls;

    // Reduces both spellings of a path to one key, so a folder made through the long form is found
    // by its plain name. The UNC prefix has to be tested first because it also begins with \\?\;
    // the shorter test would turn \\?\UNC\srv\share into UNC\srv\share.
    static Text Key(const Text& path) {
        if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + path.substr(8);
        if (path.rfind(u"\\\\?\\", 0) == 0) return path.substr(4);
        return path;
    }
    // The callbacks hold a pointer to this object, so it must outlive the returned calls and stay
    // where it is.
    FolderCalls Calls() {
        FolderCalls c;
        c.createFolder = [this](const Text& path) {
            calls.push_back("create " + Show(path));
            const Text key = Key(path);
            const bool prefixed = key.size() != path.size();
            // An existing folder makes creation fail just as a refused one does. The caller needs
            // folderExists to tell the two apart.
            if (refuse.count(key) || existing.count(key) || (!prefixed && path.size() > plainLimit)) return false;
            const size_t sep = key.find_last_of(u'\\');
            // A name without a separator gets the empty text as its parent. A test with relative
            // paths must therefore list the empty text among the existing folders.
            const Text parent = sep == Text::npos ? Text() : key.substr(0, sep);
            // One call makes one level and fails when the parent is absent, so creating levels in
            // the wrong order shows up as a failure.
            if (!existing.count(parent)) return false;
            existing.insert(key);
            return true;
        };
        c.folderExists = [this](const Text& path) {
            calls.push_back("exists " + Show(path));
            return existing.count(Key(path)) != 0;
        };
        return c;
    }
};

TEST(CreateDirectoryLong, PlainThenLongFormThenExistence) {
    struct Case {
        const char* name;
        std::set<Text> existing;
        std::set<Text> refuse;
        size_t plainLimit;
        bool result;
        std::vector<std::string> calls;
    };
    // The last two rows expect the same three calls and differ in the answer alone: after both
    // creations fail, the existence check decides between true and false. With a limit of 3 the
    // six characters of C:\a\b are too long for the plain call, so the second attempt succeeds and
    // no existence check follows.
    const Case cases[] = {
        {"created plainly", {u"C:\\a"}, {}, 259, true, {"create C:\\a\\b"}},
        {"created through the long-path form",
         {u"C:\\a"},
         {},
         3,
         true,
         {"create C:\\a\\b", "create \\\\?\\C:\\a\\b"}},
        {"exists already",
         {u"C:\\a", u"C:\\a\\b"},
         {},
         259,
         true,
         {"create C:\\a\\b", "create \\\\?\\C:\\a\\b", "exists \\\\?\\C:\\a\\b"}},
        {"cannot be made",
         {u"C:\\a"},
         {u"C:\\a\\b"},
         259,
         false,
         {"create C:\\a\\b", "create \\\\?\\C:\\a\\b", "exists \\\\?\\C:\\a\\b"}},
    };
    for (const auto& c : cases) {
        FakeFolders fs;
        fs.existing = c.existing;
        fs.refuse = c.refuse;
        fs.plainLimit = c.plainLimit;
        EXPECT_EQ(CreateDirectoryLongWith(u"C:\\a\\b", fs.Calls()), c.result) << c.name;
        EXPECT_EQ(fs.calls, c.calls) << c.name;
    }
}

TEST(CreateDirectoryLong, UncFolderRetriesInTheUncLongForm) {
    FakeFolders fs;
    fs.existing = {u"\\\\srv\\share"};
    // The path has 15 characters, so a limit of 5 forces the retry.
    fs.plainLimit = 5;
    EXPECT_TRUE(CreateDirectoryLongWith(u"\\\\srv\\share\\new", fs.Calls()));
    EXPECT_EQ(fs.calls, (std::vector<std::string>{"create \\\\srv\\share\\new", "create \\\\?\\UNC\\srv\\share\\new"}));
}

// Keeps the creation attempts, failed ones included, and drops the existence checks. Tests that
// use it fix the order of creations but leave the number of existence checks open.
std::vector<std::string> Creations(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind("create ", 0) == 0) out.push_back(c.substr(7));
    return out;
}

TEST(ForceDirectoriesLong, CreatesMissingLevelsOutermostFirst) {
    FakeFolders fs;
    fs.existing = {u"C:", u"C:\\base"};
    // The trailing backslash must not produce an extra level: the last folder is created without
    // it.
    EXPECT_TRUE(ForceDirectoriesWith(u"C:\\base\\one\\two\\three\\", fs.Calls(), true));
    EXPECT_EQ(Creations(fs.calls),
              (std::vector<std::string>{"C:\\base\\one", "C:\\base\\one\\two", "C:\\base\\one\\two\\three"}));
    EXPECT_TRUE(fs.existing.count(u"C:\\base\\one\\two\\three"));
}

TEST(ForceDirectoriesLong, DoneWithoutCreatingForRootsAndExistingFolders) {
    const TextView done[] = {u"C:\\", u"C:", u"C:\\\\", u"\\", u"C:\\base", u"C:\\base\\"};
    for (TextView folder : done) {
        FakeFolders fs;
        fs.existing = {u"C:\\base"};
        EXPECT_TRUE(ForceDirectoriesWith(Text(folder), fs.Calls(), true)) << Show(folder);
        EXPECT_TRUE(Creations(fs.calls).empty()) << Show(folder);
    }
}

TEST(ForceDirectoriesLong, StopsAtTheFirstLevelThatFails) {
    FakeFolders fs;
    fs.existing = {u"C:\\base"};
    fs.refuse = {u"C:\\base\\one"};
    EXPECT_FALSE(ForceDirectoriesWith(u"C:\\base\\one\\two", fs.Calls(), true));
    // The search covers long-form attempts too, so no spelling of the inner folder may be tried
    // once its parent has failed.
    for (const auto& path : Creations(fs.calls)) EXPECT_EQ(path.find("two"), std::string::npos) << path;
    EXPECT_FALSE(fs.existing.count(u"C:\\base\\one\\two"));
}

TEST(ForceDirectoriesLong, LevelsBeyondThePathLimitGoThroughTheLongForm) {
    FakeFolders fs;
    fs.existing = {u"C:\\base"};
    // The levels are 18, 29 and 40 characters long, so the limit of 20 falls between the first and
    // the second.
    fs.plainLimit = 20;
    const Text deep = u"C:\\base\\aaaaaaaaaa\\bbbbbbbbbb\\cccccccccc";
    EXPECT_TRUE(ForceDirectoriesWith(deep, fs.Calls(), true));
    EXPECT_TRUE(fs.existing.count(deep));
    const auto made = Creations(fs.calls);
    // C:\base\aaaaaaaaaa fits the limit; the two deeper levels each fail
    // plainly first and are then made through "\\?\".
    EXPECT_EQ(made, (std::vector<std::string>{"C:\\base\\aaaaaaaaaa", "C:\\base\\aaaaaaaaaa\\bbbbbbbbbb",
                                              "\\\\?\\C:\\base\\aaaaaaaaaa\\bbbbbbbbbb",
                                              "C:\\base\\aaaaaaaaaa\\bbbbbbbbbb\\cccccccccc",
                                              "\\\\?\\C:\\base\\aaaaaaaaaa\\bbbbbbbbbb\\cccccccccc"}));
}

TEST(ForceDirectoriesLong, PlainChainMakesNoLongFormCalls) {
    FakeFolders fs;
    fs.existing = {u"C:\\base"};
    fs.plainLimit = 12;
    // The last argument turns the long form off. C:\base\longer has 14 characters against a limit
    // of 12, so the chain fails at that level instead of retrying. The loop below looks at
    // existence checks as well as creations.
    EXPECT_FALSE(ForceDirectoriesWith(u"C:\\base\\longer\\x", fs.Calls(), false));
    for (const auto& call : fs.calls) EXPECT_EQ(call.find("\\\\?\\"), std::string::npos) << call;
}

TEST(ForceDirectoriesLong, UncAndRelativeChains) {
    FakeFolders unc;
    unc.existing = {u"\\\\srv\\share"};
    // The upward walk has to end at the existing share; the server name above it is not a folder
    // that could be created.
    EXPECT_TRUE(ForceDirectoriesWith(u"\\\\srv\\share\\a\\b", unc.Calls(), true));
    EXPECT_EQ(Creations(unc.calls), (std::vector<std::string>{"\\\\srv\\share\\a", "\\\\srv\\share\\a\\b"}));

    // A relative name stands on the current folder: its chain ends there
    // instead of asking for an empty parent.
    FakeFolders relative;
    relative.existing = {u""};
    EXPECT_TRUE(ForceDirectoriesWith(u"abc\\def", relative.Calls(), true));
    EXPECT_EQ(Creations(relative.calls), (std::vector<std::string>{"abc", "abc\\def"}));
}

TEST(ForceDirectoriesLong, EmptyFolderRaisesWithCodeThree) {
    FakeFolders fs;
    try {
        ForceDirectoriesWith(u"", fs.Calls(), true);
        FAIL() << "no exception";
    } catch (const EInOutErrorCode& e) {
        EXPECT_EQ(e.ErrorCode(), 3);
        EXPECT_EQ(e.Message(), u"Unable to create directory");
        EXPECT_EQ(Text(e.ClassName()), u"EInOutError");
    }
    EXPECT_TRUE(fs.calls.empty());
}

// GetShortPathNameW over a table of known answers: a path maps to its
// short form; a path that is absent fails.
struct FakeShortNames {
    std::map<Text, Text> shortForms;
    std::vector<Text> asked;

    ShortNameCall Call() {
        return [this](const Text& path, char16_t* buffer, uint32_t length) -> uint32_t {
            asked.push_back(path);
            const auto it = shortForms.find(path);
            // Zero means failure. It is the one answer that leads to a retry.
            if (it == shortForms.end()) return 0;
            const Text& s = it->second;
            // A missing or too small buffer is left untouched, and the answer counts the
            // terminator. A successful copy answers the length without it: a 24-character name
            // needs a buffer of 25 but returns 24.
            if (buffer == nullptr || length < s.size() + 1) return static_cast<uint32_t>(s.size() + 1);
            std::copy(s.begin(), s.end(), buffer);
            buffer[s.size()] = u'\0';
            return static_cast<uint32_t>(s.size());
        };
    }
};

TEST(ShortPathName, FirstCallThenLongFormThenTheLongPathItself) {
    const Text longPath = u"C:\\Long Folder\\long file.txt";
    struct Case {
        const char* name;
        std::map<Text, Text> shortForms;
        uint32_t length;
        uint32_t answer;
        Text buffer;  // the buffer's text afterwards ("#" marks an untouched buffer)
        size_t calls;
    };
    const Text prefixedShort = u"\\\\?\\C:\\LONGFO~1\\LONGFI~1.TXT";
    const Case cases[] = {
        {"first call", {{longPath, u"C:\\LONGFO~1\\LONGFI~1.TXT"}}, 260, 24, u"C:\\LONGFO~1\\LONGFI~1.TXT", 1},
        {"long-form retry", {{u"\\\\?\\" + longPath, prefixedShort}}, 260, 28, prefixedShort, 2},
        {"needed size of the first call", {{longPath, u"C:\\LONGFO~1\\LONGFI~1.TXT"}}, 10, 25, u"#########", 1},
        {"needed size of the retry", {{u"\\\\?\\" + longPath, prefixedShort}}, 10, 29, u"#########", 2},
        {"both fail, long path fits", {}, 260, static_cast<uint32_t>(longPath.size()), longPath, 2},
        {"both fail, exactly fits", {}, static_cast<uint32_t>(longPath.size() + 1),
         static_cast<uint32_t>(longPath.size()), longPath, 2},
        {"both fail, one short", {}, static_cast<uint32_t>(longPath.size()),
         static_cast<uint32_t>(longPath.size() + 1), Text(longPath.size() - 1, u'#'), 2},
    };
    for (const auto& c : cases) {
        FakeShortNames fake;
        fake.shortForms = c.shortForms;
        std::vector<char16_t> buffer(c.length, u'#');
        // The terminator in the last place lets an untouched buffer be read as text: length 10
        // reads as nine # characters.
        if (!buffer.empty()) buffer.back() = u'\0';
        EXPECT_EQ(ShortPathNameWith(longPath, buffer.data(), c.length, fake.Call()), c.answer) << c.name;
        EXPECT_EQ(Text(buffer.data()), c.buffer) << c.name;
        // Stops the test on a wrong count, because the lines below index into the recorded paths.
        ASSERT_EQ(fake.asked.size(), c.calls) << c.name;
        EXPECT_EQ(fake.asked[0], longPath) << c.name;
        if (c.calls > 1) {
            EXPECT_EQ(fake.asked[1], u"\\\\?\\" + longPath) << c.name;
        }
    }
}

TEST(ShortPathName, WithoutBufferAnswersTheNeededSize) {
    FakeShortNames fake;
    // Nothing is known to the fake yet, so the size is that of the path itself, 14 characters plus
    // the terminator. The next query gets 12 from the short name, 11 plus one.
    EXPECT_EQ(ShortPathNameWith(u"C:\\missing.txt", nullptr, 0, fake.Call()), 15u);
    fake.shortForms = {{u"C:\\Program Files", u"C:\\PROGRA~1"}};
    EXPECT_EQ(ShortPathNameWith(u"C:\\Program Files", nullptr, 0, fake.Call()), 12u);
}

TEST(ShortPathName, UncPathRetriesInTheUncLongForm) {
    FakeShortNames fake;
    char16_t buffer[64];
    EXPECT_EQ(ShortPathNameWith(u"\\\\srv\\share\\f", buffer, 64, fake.Call()), 13u);
    EXPECT_EQ(fake.asked, (std::vector<Text>{u"\\\\srv\\share\\f", u"\\\\?\\UNC\\srv\\share\\f"}));
    // The fallback copies the path as the caller gave it, 13 characters without the prefix used
    // for the retry.
    EXPECT_EQ(Text(buffer), u"\\\\srv\\share\\f");
}

TEST(GetFileSize64, PrefixedSearchWithUncRetry) {
    // The first size does not fit in 32 bits, so losing the upper half would be noticed. The UNC
    // file is listed under its UNC long form alone, which makes the first search for it fail.
    const std::map<Text, uint64_t> files = {
        {u"\\\\?\\C:\\data\\big.bin", 0x123456789ull},
        {u"\\\\?\\UNC\\srv\\share\\f.txt", 42},
        {u"\\\\?\\C:\\data\\empty.txt", 0},
    };
    struct Case {
        TextView path;
        uint64_t size;
        std::vector<Text> searched;
    };
    // Only a UNC path is searched twice, first with the bare prefix and then in the UNC form. A
    // local or already prefixed path gets one search. A missing file answers 0, the same as an
    // empty one, so the size alone does not tell whether the file exists.
    const Case cases[] = {
        {u"C:\\data\\big.bin", 0x123456789ull, {u"\\\\?\\C:\\data\\big.bin"}},
        {u"\\\\?\\C:\\data\\big.bin", 0x123456789ull, {u"\\\\?\\C:\\data\\big.bin"}},
        {u"\\\\srv\\share\\f.txt", 42, {u"\\\\?\\\\\\srv\\share\\f.txt", u"\\\\?\\UNC\\srv\\share\\f.txt"}},
        {u"\\\\srv\\share\\missing", 0, {u"\\\\?\\\\\\srv\\share\\missing", u"\\\\?\\UNC\\srv\\share\\missing"}},
        {u"C:\\data\\missing", 0, {u"\\\\?\\C:\\data\\missing"}},
        {u"\\\\?\\C:\\data\\missing", 0, {u"\\\\?\\C:\\data\\missing"}},
        {u"C:\\data\\empty.txt", 0, {u"\\\\?\\C:\\data\\empty.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<Text> searched;
        const uint64_t size = GetFileSize64With(Text(c.path), [&](const Text& path, uint64_t& out) {
            searched.push_back(path);
            const auto it = files.find(path);
            // The size is left unset on failure, so the 0 expected for a missing file must come
            // from the routine.
            if (it == files.end()) return false;
            out = it->second;
            return true;
        });
        EXPECT_EQ(size, c.size) << Show(c.path);
        EXPECT_EQ(searched, c.searched) << Show(c.path);
    }
}

}  // namespace
}  // namespace qiv
