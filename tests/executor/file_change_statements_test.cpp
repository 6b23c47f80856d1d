// The file-changing statements run through the executor's dispatch on a
// folder of their own: what they leave in it, byte for byte, and that the
// deletions stop at links, empty paths and roots.
#include "executor/file_change_statements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/host_path.h"
#include "core/variable_access.h"
#include "engines/find_files.h"
#include "executor/file_read_statements.h"
#include "tests/executor/file_statement_fixture.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::FileStatementTest;
using test::StatementRun;

// The fixture drives each statement by its script name through the executor's dispatch and then
// looks at the folder on disk. Most tests use its Run; those that depend on what the executor
// remembers between statements, or expect an exception, hold a StatementRun of their own.
class FileChangeTest : public FileStatementTest {
protected:
    // Builds a new StatementRun for each call, so nothing the executor remembers, such as the open
    // text file, reaches the next call.
    void Run(const Text& command, std::initializer_list<Text> params) {
        StatementRun run;
        run.Run(command, params);
    }
    // Makes `link` (relative) a symbolic link to the folder `target`; false
    // where the test process cannot make one (a Windows program under
    // Wine: see tests/executor/win/file_statements_win_test.cpp).
    bool FolderLink(const Text& target, TextView link) {
        // With an error_code a refusal comes back as a value instead of an exception, so the
        // caller can skip its test rather than fail it.
        std::error_code error;
        std::filesystem::create_directory_symlink(HostPath(target), HostPath(Path(link)), error);
        return !error && Exists(link);
    }
};

// The data replaces bytes and never shifts them: "xy" at offset 1 takes the place of B and C in
// ABCDE. At offset 7 the gap at positions 5 and 6 is filled with zeros, giving 5 + 2 + 2 = 9
// bytes. A negative offset writes nothing.
TEST_F(FileChangeTest, WriteToBinaryFileOverwritesAtTheOffsetAndGrowsTheFile) {
    const struct {
        const char* name;
        const char16_t* data;
        const char16_t* offset;
        const char16_t* appendZero;
        // Rows whose bytes include a zero give their length, because a std::string made from a
        // bare literal ends at the first zero.
        std::string expected;
    } cases[] = {
        {"inside", u"xy", u"1", u"FALSE", "AxyDE"},
        {"at the end", u"xy", u"5", u"FALSE", "ABCDExy"},
        {"past the end", u"xy", u"7", u"FALSE", std::string("ABCDE\0\0xy", 9)},
        {"a zero after the data", u"xy", u"0", u"TRUE", std::string("xy\0DE", 5)},
        {"nothing but the zero", u"", u"4", u"TRUE", std::string("ABCD\0", 5)},
        {"a negative offset", u"xy", u"-1", u"FALSE", "ABCDE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for every row, so that each offset counts from the same five bytes and no
        // row builds on the one before.
        const Text path = File(u"five.bin", "ABCDE");
        Run(u"Write to Binary File", {path, c.data, c.offset, c.appendZero});
        EXPECT_EQ(Bytes(u"five.bin"), c.expected);
    }
    // The statement changes existing files only; a missing one is not created.
    Run(u"Write to Binary File", {Path(u"missing.bin"), u"xy", u"0", u"FALSE"});
    EXPECT_FALSE(Exists(u"missing.bin"));
    // An offset that is no number leaves the dispatch as an exception; it is not read as 0.
    StatementRun run;
    EXPECT_THROW(run.Run(u"Write to Binary File", {Path(u"five.bin"), u"xy", u"one", u"FALSE"}), EConvertError);
}

// The whole file is written again with CR LF line ends, so "a\nb" comes back as two complete lines
// even though only a third was added. A mark at the start stays in front of an inserted line, a
// file without a mark gets none, and a new file starts with the UTF-8 one.
TEST_F(FileChangeTest, WriteToTextFileKeepsTheFileEncoding) {
    const struct {
        const char* name;
        std::string before;  // empty: no file
        const char16_t* first;
        // The UTF-16LE results count 22 bytes: 2 for the mark, 6 for "a" with its line end and 14
        // for the five new characters with theirs. Literals are split before an "a" that follows a
        // hex escape, since the escape would otherwise take it in as another digit.
        std::string after;
    } cases[] = {
        {"a new file", "", u"FALSE", "\xEF\xBB\xBFnew \xC3\xA9\r\n"},
        {"UTF-8 with its mark, appended", "\xEF\xBB\xBF" "a\r\nb\r\n", u"FALSE",
         "\xEF\xBB\xBF" "a\r\nb\r\nnew \xC3\xA9\r\n"},
        {"UTF-8 with its mark, inserted", "\xEF\xBB\xBF" "a\r\nb\r\n", u"TRUE",
         "\xEF\xBB\xBFnew \xC3\xA9\r\na\r\nb\r\n"},
        {"UTF-8 without a mark", "a\nb", u"FALSE", "a\r\nb\r\nnew \xC3\xA9\r\n"},
        {"UTF-16LE", std::string("\xFF\xFE" "a\0\r\0\n\0", 8), u"FALSE",
         std::string("\xFF\xFE" "a\0\r\0\n\0n\0e\0w\0 \0\xE9\0\r\0\n\0", 22)},
        {"UTF-16LE, inserted", std::string("\xFF\xFE" "a\0", 4), u"TRUE",
         std::string("\xFF\xFEn\0e\0w\0 \0\xE9\0\r\0\n\0" "a\0\r\0\n\0", 22)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Text path = Path(u"lines.txt");
        // The previous row's file has to go first, or the row with an empty "before" would append
        // to it instead of making a new file.
        std::filesystem::remove(HostPath(path));
        if (!c.before.empty()) File(u"lines.txt", c.before);
        Run(u"Write to Text File", {path, u"new \u00E9", c.first});
        EXPECT_EQ(Bytes(u"lines.txt"), c.after);
    }
}

TEST_F(FileChangeTest, WriteToTextFileLeavesAnAnsiFileInTheAnsiCodePage) {
    // Bytes that are no UTF-8: appending must not turn them into U+FFFD
    // or into their UTF-8 forms.
    const std::string ansi = System().TextToAnsi(u"caf\u00E9");
    // The test needs a code page that stores the accented letter in one byte. Under UTF-8 the text
    // would take 5 bytes and be valid UTF-8, and the ANSI branch would not be reached.
    ASSERT_EQ(ansi.size(), 4u);
    const Text path = File(u"ansi.txt", ansi + "\r\n");
    Run(u"Write to Text File", {path, u"cr\u00E8me", u"FALSE"});
    EXPECT_EQ(Bytes(u"ansi.txt"), ansi + "\r\n" + System().TextToAnsi(u"cr\u00E8me") + "\r\n");
}

// The flag is expanded before it is read, and "true" counts in lower case too: "a" lands above
// "b".
TEST_F(FileChangeTest, WriteToTextFileTakesTheFirstFlagExpandedAndLeavesAnUnreadableFileAlone) {
    SetVariable(u"FIRST", u"true", u"test");
    const Text path = File(u"lines.txt", "b\r\n");
    Run(u"Write to Text File", {path, u"a", u"$FIRST$"});
    EXPECT_EQ(Bytes(u"lines.txt"), "a\r\nb\r\n");

    // When the old content cannot be read the statement gives up, because writing would then leave
    // the new line alone in the file.
    System().ReadWholeFile = [](const Text&, std::string&) { return false; };
    Run(u"Write to Text File", {path, u"lost", u"FALSE"});
    EXPECT_EQ(Bytes(u"lines.txt"), "a\r\nb\r\n");
}

TEST_F(FileChangeTest, WriteToTextFileMakesAReadOnlyFileNormal) {
    const Text path = File(u"locked.txt", "a\r\n");
    std::vector<uint32_t> attributes;
    // Kept before the replacement below, so that the recorder can pass calls on and the test can
    // set the file read-only without recording that itself.
    const auto real = System().SetAttributes;
    System().SetAttributes = [&](const Text& p, uint32_t a) {
        if (p == path) attributes.push_back(a);
        return real(p, a);
    };
    ASSERT_TRUE(real(path, kFileAttributeReadOnly));
    Run(u"Write to Text File", {path, u"b", u"FALSE"});
    // Exactly one change is expected: the file is made normal for the write and is not set back to
    // read-only afterwards.
    EXPECT_EQ(attributes, std::vector<uint32_t>{kFileAttributeNormal});
    EXPECT_EQ(Bytes(u"locked.txt"), "a\r\nb\r\n");
}

TEST_F(FileChangeTest, WriteToTextFileOnTheOpenFileMakesTheNextReadStartAgain) {
    const Text path = File(u"read.txt", "1\r\n2\r\n3\r\n");
    const Text other = File(u"other.txt", "x\r\n");
    // One run for the whole test, since the open file and its reading position live in it.
    StatementRun run;
    run.Run(u"Read from Text File", {path, u"line", u"eof"});
    run.Run(u"Read from Text File", {path, u"line", u"eof"});
    EXPECT_EQ(GetVariable(u"LINE"), u"2");
    // Another file leaves the open one as it is.
    run.Run(u"Write to Text File", {other, u"y", u"FALSE"});
    run.Run(u"Read from Text File", {path, u"line", u"eof"});
    EXPECT_EQ(GetVariable(u"LINE"), u"3");
    run.Run(u"Read from Text File", {path, u"line", u"eof"});
    EXPECT_EQ(GetVariable(u"LINE"), u"1");
    run.Run(u"Write to Text File", {path, u"4", u"FALSE"});
    // The write to the open file closes it for the reader by emptying its path; the write to the
    // other file above did not.
    EXPECT_EQ(run.Executor().OpenTextPath, u"");
    run.Run(u"Read from Text File", {path, u"line", u"eof"});
    EXPECT_EQ(GetVariable(u"LINE"), u"1");
}

// ---- Deletions -------------------------------------------------------------

TEST(EmptyOrRootPath, TellsRootsFromFolders) {
    const struct {
        const char16_t* path;
        bool root;
    } cases[] = {
        {u"", true},
        {u"   ", true},
        {u"C:", true},
        {u"C:\\", true},
        {u"c:/", true},
        {u"\\", true},
        {u"\\\\", true},
        {u"\\\\server", true},
        {u"\\\\server\\share", true},
        {u"\\\\server\\share\\", true},
        {u"\\\\?\\C:\\", true},
        {u"\\\\?\\UNC\\server\\share\\", true},
        {u"C:\\Temp\\..", true},
        {u"C:\\Temp\\..\\..\\", true},
        {u"C:\\.", true},
        {u"C:\\...", true},
        {u".", true},
        {u"sub\\..", true},
        {u"C:\\Temp", false},
        {u"C:\\Temp\\", false},
        {u"C:Temp", false},
        {u"\\Temp", false},
        {u"\\\\server\\share\\folder", false},
        {u"\\\\?\\C:\\Temp", false},
        {u"sub", false},
        {u"..", false},
        {u"/tmp/qiv", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsEmptyOrRootPath(c.path), c.root) << ToUtf8(c.path);
}

TEST_F(FileChangeTest, EmptyPathsAndRootsDeleteNothing) {
    // Every call that could touch a file fails the test; the search is
    // watched too, so that not even a listing starts.
    std::vector<Text> touched;
    // Answers false without passing the call on, so even a statement that got this far would
    // change nothing on the disk.
    const auto record = [&](const Text& path) {
        touched.push_back(path);
        return false;
    };
    System().RemoveFile = record;
    System().RemoveFolder = record;
    System().SetAttributes = [&](const Text& path, uint32_t) { return record(path); };
    // The search has its own function table, apart from System(). It must be put back at the end,
    // because the replacement refers to locals of this test.
    test::ScopedValue<FindFilesFunctions> search(FindFilesSystem());
    FindFilesSystem().List = [&](const Text& pattern, std::vector<FoundEntry>&) { return record(pattern); };
    SetVariable(u"EMPTY", u"", u"test");
    // The variable forms check that the test for a root comes after expansion: $EMPTY$\.. looks
    // like a path below a folder until it becomes \.. and names the root.
    for (const Text path : {u"", u"$EMPTY$", u"C:", u"C:\\", u"\\", u"\\\\server\\share\\", u"$EMPTY$\\.."}) {
        SCOPED_TRACE(ToUtf8(path));
        Run(u"Remove Directory", {path});
        Run(u"Delete Files Recursive", {path});
        Run(u"Delete Files Recursive", {path + u"\\*.*"});
        EXPECT_EQ(touched, std::vector<Text>{});
        // Cleared so that a failure is reported for the path that caused it and not again for the
        // ones after it.
        touched.clear();
    }
    // A mask without a folder must not fall back on the current folder.
    Run(u"Delete Files Recursive", {u"*.*"});
    EXPECT_EQ(touched, std::vector<Text>{});
}

// The pattern applies at every depth. The folders deep and only lose their last file and go too,
// while sub stays because d.log is still in it.
TEST_F(FileChangeTest, DeleteFilesRecursiveTakesTheMatchingFilesAndTheFoldersLeftEmpty) {
    Folder(u"tree\\sub\\deep");
    Folder(u"tree\\only");
    for (const Text file : {u"tree\\a.txt", u"tree\\b.log", u"tree\\sub\\c.txt", u"tree\\sub\\d.log",
                            u"tree\\sub\\deep\\e.txt", u"tree\\only\\f.txt"})
        File(file);
    // A read-only file that matches must be deleted like the others.
    System().SetAttributes(Path(u"tree\\sub\\c.txt"), kFileAttributeReadOnly);
    Run(u"Delete Files Recursive", {Path(u"tree\\*.txt")});
    for (const Text gone : {u"tree\\a.txt", u"tree\\sub\\c.txt", u"tree\\sub\\deep", u"tree\\only"})
        EXPECT_FALSE(Exists(gone)) << ToUtf8(gone);
    for (const Text kept : {u"tree", u"tree\\b.log", u"tree\\sub\\d.log"}) EXPECT_TRUE(Exists(kept)) << ToUtf8(kept);
}

// Files are made read-only at several depths, so the removal has to clear the attribute all the
// way down and not just at the top.
TEST_F(FileChangeTest, RemoveDirectoryRemovesTheWholeTreeWithItsReadOnlyFiles) {
    Folder(u"tree\\one\\two\\three");
    for (const Text file : {u"tree\\top.txt", u"tree\\one\\a.bin", u"tree\\one\\two\\three\\deep.txt"}) {
        File(file);
        System().SetAttributes(Path(file), kFileAttributeReadOnly);
    }
    Run(u"Remove Directory", {Path(u"tree")});
    EXPECT_FALSE(Exists(u"tree"));
    // A trailing backslash names the same folder.
    Folder(u"again\\sub");
    File(u"again\\sub\\x.txt");
    Run(u"Remove Directory", {Path(u"again\\")});
    EXPECT_FALSE(Exists(u"again"));
}

TEST_F(FileChangeTest, DeletionsRemoveAFolderLinkAndNeverWhatItPointsTo) {
    Folder(u"outside");
    File(u"outside\\keep.txt", "keep me");
    Folder(u"tree\\sub");
    File(u"tree\\sub\\x.txt");
    if (!FolderLink(Path(u"outside"), u"tree\\sub\\link") || !FolderLink(Path(u"outside"), u"direct-link"))
        GTEST_SKIP() << "this process cannot make symbolic links (the Wine test makes them from Linux)";
    // Attributes are never set through a link (they would land on its target).
    std::vector<Text> attributed;
    // The real function still runs, so the deletions behave as usual while the paths are
    // collected.
    const auto real = System().SetAttributes;
    System().SetAttributes = [&](const Text& path, uint32_t attributes) {
        attributed.push_back(path);
        return real(path, attributes);
    };
    // Called after each deletion. The collected paths are never cleared, so each call checks all
    // of them since the start. The check goes by name: a link added to this test needs "link" in
    // its name to be covered.
    const auto outsideIntact = [&] {
        for (const Text& path : attributed) EXPECT_EQ(path.find(u"link"), Text::npos) << ToUtf8(path);
        EXPECT_EQ(Bytes(u"outside\\keep.txt"), "keep me");
        EXPECT_TRUE(std::filesystem::is_directory(HostPath(Path(u"outside"))));
    };
    // The mask's folder itself a link: nothing behind it is touched.
    Run(u"Delete Files Recursive", {Path(u"direct-link\\*.*")});
    outsideIntact();
    EXPECT_TRUE(Exists(u"direct-link"));
    // A link in the tree goes like an empty folder, whatever the pattern;
    // the folders left empty follow it.
    Run(u"Delete Files Recursive", {Path(u"tree\\*.txt")});
    outsideIntact();
    EXPECT_FALSE(Exists(u"tree\\sub"));
    // The folder named in the mask stays, even though nothing is left in it now.
    EXPECT_TRUE(Exists(u"tree"));
    // The first link went with tree\sub, so Remove Directory needs a new one to meet inside the
    // tree.
    ASSERT_TRUE(FolderLink(Path(u"outside"), u"tree\\link2"));
    Run(u"Remove Directory", {Path(u"tree")});
    outsideIntact();
    EXPECT_FALSE(Exists(u"tree"));
    // A folder that is a link goes as the link alone.
    Run(u"Remove Directory", {Path(u"direct-link")});
    outsideIntact();
    EXPECT_FALSE(Exists(u"direct-link"));
}

// ---- Attributes and names --------------------------------------------------

TEST_F(FileChangeTest, SetFileAttributesSumsTheFlagsOrMakesTheFileNormal) {
    const Text path = File(u"file.txt");
    uint32_t seen = 0;
    Text seenPath;
    // Stores the value instead of applying it, so the result does not depend on which attributes
    // the host's file system can hold.
    System().SetAttributes = [&](const Text& p, uint32_t attributes) {
        seenPath = p;
        seen = attributes;
        return true;
    };
    const struct {
        const char16_t* readOnly;
        const char16_t* archive;
        const char16_t* hidden;
        const char16_t* system;
        // Only "true" in any letter case and "-1" switch a flag on; "yes", "1" and an empty text
        // do not. All four together give 1 + 2 + 4 + 0x20 = 0x27. Neighbouring rows need different
        // values: `seen` is not reset, so a call left out would otherwise go unnoticed.
        uint32_t expected;
    } cases[] = {
        {u"FALSE", u"FALSE", u"FALSE", u"FALSE", kFileAttributeNormal},
        {u"TRUE", u"FALSE", u"FALSE", u"FALSE", kFileAttributeReadOnly},
        {u"FALSE", u"TRUE", u"FALSE", u"FALSE", kFileAttributeArchive},
        {u"FALSE", u"FALSE", u"true", u"FALSE", kFileAttributeHidden},
        {u"FALSE", u"FALSE", u"FALSE", u"-1", kFileAttributeSystem},
        {u"TRUE", u"TRUE", u"TRUE", u"TRUE", 0x27},
        {u"yes", u"1", u"", u"FALSE", kFileAttributeNormal},
    };
    for (const auto& c : cases) {
        Run(u"Set File Attributes", {path, c.readOnly, c.archive, c.hidden, c.system});
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(seenPath, path);
    }
}

TEST_F(FileChangeTest, RenameFileFolderMovesFilesAndFoldersAndLeavesAnExistingTarget) {
    File(u"old.txt", "old");
    Folder(u"oldfolder\\inner");
    File(u"taken.txt", "taken");
    Run(u"Rename File/Folder", {Path(u"old.txt"), Path(u"new.txt")});
    Run(u"Rename File/Folder", {Path(u"oldfolder"), Path(u"newfolder")});
    EXPECT_FALSE(Exists(u"old.txt"));
    EXPECT_EQ(Bytes(u"new.txt"), "old");
    // The folder moves with its content, not as a new empty one.
    EXPECT_TRUE(Exists(u"newfolder\\inner"));
    // An existing target is not overwritten: the rename does nothing and both files keep their
    // names and bytes.
    Run(u"Rename File/Folder", {Path(u"new.txt"), Path(u"taken.txt")});
    EXPECT_EQ(Bytes(u"new.txt"), "old");
    EXPECT_EQ(Bytes(u"taken.txt"), "taken");
}

}  // namespace
}  // namespace qiv
