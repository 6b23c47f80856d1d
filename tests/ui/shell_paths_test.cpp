// The shell controls' decisions that need no shell: the form of their
// folder paths, the list's order of items and the change kind of a list
// item change.
#include "ui/shell_paths.h"

#include <gtest/gtest.h>

namespace qiv::ui {
namespace {

TEST(ShellPaths, FolderPathsKeepNoTrailingBackslashButARoots) {
    struct Row {
        const char16_t* path;
        const char16_t* kept;
    };
    const Row kept[] = {
        {u"C:\\a\\b\\", u"C:\\a\\b"}, {u"C:\\", u"C:\\"}, {u"C:", u"C:\\"}, {u"C:\\a", u"C:\\a"},
        {u"\\\\srv\\share\\", u"\\\\srv\\share"}, {u"", u""},
    };
    for (const Row& row : kept) EXPECT_EQ(ShellFolderPath(row.path), row.kept) << ToUtf8(row.path);
}

TEST(ShellPaths, FoldersComeFirstEachGroupByName) {
    const std::vector<ShellEntry> entries{
        {u"zeta.txt", false}, {u"beta", true}, {u"Alpha.txt", false}, {u"alpha", true}, {u"ALPHA", true},
        {u"Gamma", true},
    };
    EXPECT_EQ(FoldersFirstOrder(entries), (std::vector<size_t>{3, 4, 1, 5, 2, 0}))
        << "names equal but for case keep their order";
    EXPECT_TRUE(FoldersFirstOrder({}).empty());
}

TEST(ShellPaths, TheStateWinsOverTheImageAndTheImageOverTheText) {
    struct Row {
        uint32_t members;
        std::optional<int32_t> kind;
    };
    const Row rows[] = {
        {kListMemberText, 0},
        {kListMemberImage, 1},
        {kListMemberState, 2},
        {kListMemberText | kListMemberImage, 1},
        {kListMemberState | kListMemberImage | kListMemberText, 2},
        {0x4 /* lParam only */, std::nullopt},
        {0, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(ListChangeKind(row.members), row.kind) << row.members;
}

}  // namespace
}  // namespace qiv::ui
