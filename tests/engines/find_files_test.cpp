// The file search: its order over a fixture tree (through an in-memory
// listing whose order is fixed), its stop, and the real file system of the
// build's platform (a folder link is listed but not entered).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "engines/find_files.h"
#include "tests/engines/fake_tree.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::FakeTree;
using test::FindFilesFixture;

std::vector<Text> Lines(const TStringList& list) { return list.Lines(); }

TEST(FindAllFiles, ListsEachLevelsFoldersAfterTheirContentsAndTheLevelsFilesLast) {
    const FakeTree tree = FindFilesFixture();
    test::ScopedValue table(FindFilesSystem(), tree.Table());
    struct Case {
        const char16_t* mask;
        bool recurse, folders;
        std::vector<Text> expected;
    };
    const Case cases[] = {
        {u"C:\\top\\*.txt", false, false, {u"C:\\top\\b.txt", u"C:\\top\\a.txt"}},
        {u"C:\\top\\*.txt", true, false,
         {u"C:\\top\\one\\deep\\y.txt", u"C:\\top\\one\\x.txt", u"C:\\top\\b.txt", u"C:\\top\\a.txt"}},
        {u"C:\\top\\*.txt", true, true,
         {u"C:\\top\\one\\deep\\y.txt", u"C:\\top\\one\\deep", u"C:\\top\\one\\x.txt", u"C:\\top\\one",
          u"C:\\top\\link", u"C:\\top\\two", u"C:\\top\\b.txt", u"C:\\top\\a.txt"}},
        // Folders are listed whatever the pattern.
        {u"C:\\top\\*.none", false, true, {u"C:\\top\\one", u"C:\\top\\link", u"C:\\top\\two"}},
        {u"C:\\top\\z.dat", true, false, {u"C:\\top\\two\\z.dat"}},
        {u"C:\\missing\\*.*", true, true, {}},
        // Without a folder part: the current folder, bare names.
        {u"*.txt", false, true, {u"folder", u"bare.txt"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(FindAllFiles(c.mask, c.recurse, c.folders)), c.expected) << "case " << (&c - cases);
}

TEST(FindAllFiles, StopsWhereTheWorkerIsAskedToAndReportsItsProgress) {
    const FakeTree tree = FindFilesFixture();
    test::ScopedValue table(FindFilesSystem(), tree.Table());
    FindFilesProgressCounter() = 99;
    std::vector<int> positions;
    std::vector<Text> files;
    int stopAfter = 0;
    FindFilesProgress progress;
    progress.FolderEntered = [&](int position) { positions.push_back(position); };
    progress.FileFound = [&](const Text& path) { files.push_back(path); };
    progress.StopRequested = [&] { return files.size() >= static_cast<size_t>(stopAfter); };

    stopAfter = 100;
    EXPECT_EQ(FindAllFilesInThread(u"C:\\top\\*.txt", true, true, progress).Count(), 8);
    // top, one, deep, two (the link is not entered); the bar wraps at 100.
    EXPECT_EQ(positions, (std::vector<int>{100, 0, 1, 2}));
    EXPECT_EQ(files, (std::vector<Text>{u"C:\\top\\one\\deep\\y.txt", u"C:\\top\\one\\x.txt", u"C:\\top\\b.txt",
                                        u"C:\\top\\a.txt"}));

    // Stopped at the first file: the deep folder's name, the rest of "one"
    // and everything of the top level are left out.
    files.clear();
    stopAfter = 1;
    EXPECT_EQ(Lines(FindAllFilesInThread(u"C:\\top\\*.txt", true, true, progress)),
              (std::vector<Text>{u"C:\\top\\one\\deep\\y.txt"}));
    // Stopped after the second: "one" merged, its own name left out.
    files.clear();
    stopAfter = 2;
    EXPECT_EQ(Lines(FindAllFilesInThread(u"C:\\top\\*.txt", true, true, progress)),
              (std::vector<Text>{u"C:\\top\\one\\deep\\y.txt", u"C:\\top\\one\\deep", u"C:\\top\\one\\x.txt"}));
}

// The platform's own listing over a real tree. A folder link (made where the
// platform can make one) is listed but its target is not searched.
TEST(FindAllFiles, SearchesARealTreeWithoutEnteringAFolderLink) {
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path root = fs::temp_directory_path() / ("qiv-find-" + std::to_string(random()));
    const fs::path outside = fs::temp_directory_path() / ("qiv-find-outside-" + std::to_string(random()));
    fs::create_directories(root / "sub with blank" / "deep");
    fs::create_directories(outside);
    for (const fs::path& file : {root / "a.txt", root / "sub with blank" / "b.txt",
                                 root / "sub with blank" / "deep" / "c.txt", root / "other.dat", outside / "d.txt"})
        std::ofstream(file) << "x";
    std::error_code error;
    fs::create_directory_symlink(outside, root / "link", error);
    const bool linked = !error && fs::exists(root / "link" / "d.txt", error);

    Text base = root.u16string();
    for (char16_t& c : base)
        if (c == u'/') c = u'\\';
    const TStringList found = FindAllFiles(base + u"\\*.txt", true, true);
    std::vector<Text> names = found.Lines();
    std::sort(names.begin(), names.end());
    std::vector<Text> expected = {base + u"\\a.txt", base + u"\\sub with blank", base + u"\\sub with blank\\b.txt",
                                  base + u"\\sub with blank\\deep", base + u"\\sub with blank\\deep\\c.txt"};
    if (linked) expected.push_back(base + u"\\link");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The folder with a blank comes back quoted in the "|"-joined text.
    EXPECT_NE(found.DelimitedText(u'|').find(u"\"" + base + u"\\sub with blank\""), Text::npos);

    fs::remove_all(root, error);
    fs::remove_all(outside, error);
}

}  // namespace
}  // namespace qiv
