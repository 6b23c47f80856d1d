// ArchiveExtract against the in-process double of the library: the
// arguments handed over, the retry after an out-of-memory failure, and the
// request files written for the fresh process (whose start is replaced
// here; tests that start a real child are in archive_child_process_test).
#include "media/win/archive.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/win/files.h"

#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/win/wide.h"
#include "media/archive_request.h"
#include "media/win/archive_internal.h"
#include "media/win/data_protection.h"
#include "tests/media/win/archive_double.h"

namespace qiv {
namespace {

using test::TempFolder;
using test::FilesIn;

using test::Double;
using test::ScopedLibraryDouble;

TStringList ListOf(std::initializer_list<const char16_t*> lines) {
    TStringList list;
    for (const char16_t* l : lines) list.Add(l);
    return list;
}

// A support folder of its own for a test; removed afterwards.
class ScopedSupportDir {
public:
    // The name contains only the process id, so test programs running side by side get separate
    // folders, but two of these objects alive at once in one process would share a folder and the
    // first destructor would empty it.
    ScopedSupportDir() : saved_(qiv::Run().SupportDir) {
        path_ = TempFolder() + u"qiv-extract-test-" + IntToText(::GetCurrentProcessId()) + u"\\";
        ::CreateDirectoryW(W(path_), nullptr);
        qiv::Run().SupportDir = path_;
    }
    // RemoveDirectoryW removes only an empty folder, so the files go first. FilesIn gives bare
    // names, hence the path in front of each.
    ~ScopedSupportDir() {
        for (const Text& f : FilesIn(path_)) ::DeleteFileW(W(path_ + f));
        ::RemoveDirectoryW(W(path_));
        qiv::Run().SupportDir = saved_;
    }
    const Text& Path() const { return path_; }

private:
    Text saved_;
    Text path_;
};

// What a replaced child saw of the request.
struct SeenRequest {
    // The fields are filled while the child runs, because ArchiveExtract deletes the request and
    // its item list before it returns.
    Text requestPath;
    std::string requestBytes;
    ExtractionRequest request;
    Text password;
    TStringList items;
};

// A child that reads the request as the real one would, then writes
// `reply` and ends with `exitCode`.
std::function<long(const Text&, const Text&)> ChildThatReplies(SeenRequest& seen, Text reply, long exitCode) {
    // seen is captured by reference and must live until ArchiveExtract has returned. reply and
    // exitCode are copied, since the lambda runs long after this function has ended.
    return [&seen, reply, exitCode](const Text&, const Text& parameters) -> long {
        const Text prefix = u"OutOfProcessExtract \"";
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // lambda that returns long.
        EXPECT_EQ(parameters.substr(0, prefix.size()), prefix);
        EXPECT_EQ(parameters.back(), u'"');
        // Cuts the path out from between the quotes. The prefix has 21 characters, so for a path
        // of 10 the parameters have 32, and 32 - 21 - 1 = 10 leaves out the closing quote.
        seen.requestPath = parameters.substr(prefix.size(), parameters.size() - prefix.size() - 1);
        seen.requestBytes = ReadWholeFile(seen.requestPath);
        seen.request = ParseRequestFile(seen.requestBytes);
        // An empty password travels as an empty field. There is nothing to decode then, and
        // seen.password stays empty.
        if (!seen.request.protectedPassword.empty())
            seen.password = UnprotectForCurrentUser(Base64Decode(seen.request.protectedPassword));
        ParseItemList(ReadWholeFile(ItemListPath(seen.requestPath)), seen.items);
        // The reply replaces the request in the same file, so this must come after the request has
        // been read.
        archive_detail::WriteFileBytes(seen.requestPath, ReplyBytes(reply));
        return exitCode;
    };
}

TEST(ArchiveExtract, HandsOverItsArguments_ViaSeam) {
    struct Case {
        bool flag, overwriteAll;
        uint32_t mode;
        int32_t overwriteAnswer;
    };
    // A true flag gives mode 0 and a false one mode 1; overwriteAll makes the unit's callback
    // answer 4, otherwise 1. The third row sets the two apart, which shows that neither result
    // depends on the other argument.
    for (const Case& c : {Case{true, true, 0, 4}, Case{false, false, 1, 1}, Case{true, false, 0, 1}}) {
        ScopedLibraryDouble library;
        const TStringList items = ListOf({u"b\\*.*", u"a.txt", u"\u03A9.txt"});
        // A leftover text, to show that success clears the error instead of leaving it alone.
        Text error = u"stale";
        ASSERT_TRUE(ArchiveExtract(u"C:\\m\\data.7z", u"pw", u"C:\\target", c.flag, c.overwriteAll, error, &items));
        EXPECT_EQ(error, u"");
        ASSERT_EQ(Double().extracts.size(), 1u);
        const test::ExtractCall& x = Double().extracts[0];
        EXPECT_EQ(x.archive, u"C:\\m\\data.7z");
        // The target was given without a closing backslash; the library gets it with one.
        EXPECT_EQ(x.target, u"C:\\target\\");
        EXPECT_EQ(x.password, u"pw");
        EXPECT_EQ(x.mode, c.mode);
        EXPECT_EQ(x.items.paths, items.Lines()) << "items go unchanged and in order";
        EXPECT_EQ(x.overwriteAnswer, c.overwriteAnswer);
        EXPECT_EQ(x.progress, &ArchiveNullProgress);
        EXPECT_EQ(x.query, &ArchiveQueryCallback);
        // The password reaches the library in two ways, as an argument and through the callback.
        // at(0) throws when the callback was never asked, so the test fails instead of reading
        // past the end.
        EXPECT_EQ(Double().passwordRequests.at(0).password, u"pw");
        EXPECT_TRUE(Double().lists.empty()) << "no listing when items are given";
    }
}

// Answers 7, which differs from the 4 and 1 expected of the unit's own callback, so the record
// shows which of the two was called.
int32_t WINAPI NeverOverwrite(const wchar_t*, uint32_t, uint32_t, uint32_t, uint32_t, const wchar_t*, uint32_t,
                              uint32_t, uint32_t, uint32_t) {
    return 7;
}

TEST(ArchiveExtract, OwnOverwriteCallbackLeavesTheFlagAlone_ViaSeam) {
    ScopedLibraryDouble library;
    const TStringList items = ListOf({u"a"});
    Text error;
    ASSERT_TRUE(ArchiveExtract(u"a.7z", u"", u"t\\", true, true, error, &items, nullptr, &NeverOverwrite));
    EXPECT_EQ(Double().extracts.at(0).overwriteAnswer, 7);
    // overwriteAll was passed as true, yet the unit's flag keeps the false that
    // ScopedLibraryDouble gave it, because the caller brought a callback of its own.
    EXPECT_FALSE(ArchiveUnit().overwriteAll);
}

TEST(ArchiveExtract, WithoutItemsTheListedNamesAreExtracted_ViaSeam) {
    ScopedLibraryDouble library;
    Double().AddEntry(L"a.txt");
    Double().AddEntry(L"dir\\b c.txt");
    Text error;
    // Null items mean the whole archive: the names are listed first and then handed over as if the
    // caller had given them. The space in the second name must not split it.
    ASSERT_TRUE(ArchiveExtract(u"C:\\data.7z", u"", u"C:\\t\\", true, false, error, nullptr));
    EXPECT_EQ(Double().lists, (std::vector<Text>{u"C:\\data.7z"}));
    EXPECT_EQ(Double().extracts.at(0).items.paths, (std::vector<Text>{u"a.txt", u"dir\\b c.txt"}));
}

TEST(ArchiveExtract, AFailedListingIsTheResult_ViaSeam) {
    ScopedLibraryDouble library;
    // An extraction that fails with 1018 is tried again, but here the number comes from the
    // listing that supplies the names, so the call ends before the first extraction.
    Double().listError = 1018;
    Text error;
    EXPECT_FALSE(ArchiveExtract(u"C:\\data.7z", u"", u"C:\\t\\", true, false, error, nullptr));
    EXPECT_EQ(error, u"#1018");
    EXPECT_TRUE(Double().extracts.empty());
}

TEST(ArchiveExtract, OnlyOutOfMemoryIsRetried_ViaSeam) {
    struct Case {
        std::vector<int32_t> errors;
        bool requestMode;
        bool ok;
        const char16_t* error;
        size_t calls;
        int trims;
    };
    // In the row {1018, 9} the first try fails with 1018, the working set is trimmed once, and the
    // second try fails with 9. That number is reported, and since it is not 1018, no child
    // follows.
    const Case cases[] = {
        {{1018, 0}, false, true, u"", 2, 1},         // second try succeeds: no child
        {{2}, false, false, u"#2", 1, 0},            // never retried
        {{1017}, false, false, u"#1017", 1, 0},
        {{1019}, false, false, u"#1019", 1, 0},
        {{1018, 9}, false, false, u"#9", 2, 1},      // the second failure is another error
        {{1018, 1018}, true, false, u"#1018", 2, 1}, // a child starts no further child
        {{1018, 0}, true, true, u"", 2, 1},
    };
    for (const Case& c : cases) {
        // A new double for each row, so calls and trims count from zero again.
        ScopedLibraryDouble library;
        // Must follow the double's constructor, which sets requestMode to false.
        ArchiveUnit().requestMode = c.requestMode;
        Double().extractErrors = c.errors;
        const TStringList items = ListOf({u"a"});
        Text error = u"stale";
        EXPECT_EQ(ArchiveExtract(u"C:\\d.7z", u"", u"C:\\t", true, false, error, &items), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Double().extracts.size(), c.calls);
        EXPECT_EQ(Double().trims, c.trims);
        EXPECT_TRUE(Double().childRuns.empty()) << "no child for " << ToUtf8(c.error);
    }
}

TEST(ArchiveExtract, TwiceOutOfMemoryWritesTheRequestForTheChild_ViaSeam) {
    ScopedLibraryDouble library;
    ScopedSupportDir support;
    // Uses up both tries in this process, so that the child is the only way left.
    Double().extractErrors = {1018, 1018};
    SeenRequest seen;
    Double().child = ChildThatReplies(seen, u"", 0);
    // The double's constructor does not touch childProgram, but its destructor restores it with
    // the rest of the unit's state.
    ArchiveUnit().childProgram = u"C:\\setup\\engine.exe";
    const TStringList items = ListOf({u"\u65E5\u672C\u8A9E.txt", u"\u0394\\x y.bin", u"plain.txt"});
    Text error = u"stale";
    ASSERT_TRUE(ArchiveExtract(u"C:\\m\\data.7z", u"p\u00E4ss w\u00F6rd", u"C:\\target", false, true, error, &items));
    EXPECT_EQ(error, u"");

    ASSERT_EQ(Double().childRuns.size(), 1u);
    EXPECT_EQ(Double().childRuns[0].program, u"C:\\setup\\engine.exe");
    // The request lies in the support folder, named by a braced GUID.
    ASSERT_EQ(seen.requestPath.substr(0, support.Path().size()), support.Path());
    const Text name = seen.requestPath.substr(support.Path().size());
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(name.size(), 38u);
    EXPECT_EQ(name.front(), u'{');
    EXPECT_EQ(name.back(), u'}');
    EXPECT_NE(seen.requestBytes.substr(0, 3), "\xEF\xBB\xBF") << "no byte-order mark";
    EXPECT_EQ(seen.request.archive, u"C:\\m\\data.7z");
    EXPECT_EQ(seen.request.targetFolder, u"C:\\target\\");
    EXPECT_FALSE(seen.request.flag);
    EXPECT_TRUE(seen.request.overwriteAll);
    EXPECT_EQ(seen.password, u"p\u00E4ss w\u00F6rd") << "protected for this user and readable by it";
    // The search runs over the decoded bytes, since the password's raw bytes could not be
    // recognised in the Base64 text. Each char16_t takes two bytes, hence the size times 2.
    const std::string blob = Base64Decode(seen.request.protectedPassword);
    const Text plain = u"p\u00E4ss w\u00F6rd";
    EXPECT_EQ(blob.find(std::string(reinterpret_cast<const char*>(plain.data()), plain.size() * 2)), std::string::npos)
        << "the password is not carried in the clear";
    // The item names include Japanese and Greek letters, so equality shows that the list file
    // carries text beyond the system's code page.
    EXPECT_EQ(seen.items.Lines(), items.Lines());
    EXPECT_TRUE(FilesIn(support.Path()).empty()) << "request and item list are deleted";
}

TEST(ArchiveExtract, RequestWithoutItemsListsEveryListedName_ViaSeam) {
    ScopedLibraryDouble library;
    ScopedSupportDir support;
    Double().AddEntry(L"one.txt");
    Double().AddEntry(L"sub\\two.txt");
    Double().AddEntry(L"\u00FCber.txt");
    // The double fails both extractions but not the listing, so the names listed for the first try
    // are at hand when the request is written.
    Double().extractErrors = {1018, 1018};
    SeenRequest seen;
    Double().child = ChildThatReplies(seen, u"", 0);
    Text error;
    ASSERT_TRUE(ArchiveExtract(u"C:\\data.7z", u"", u"C:\\t\\", true, false, error, nullptr));
    EXPECT_EQ(seen.items.Lines(), (std::vector<Text>{u"one.txt", u"sub\\two.txt", u"\u00FCber.txt"}));
    // Five lines in fixed order: archive, password, target, flag, overwriteAll. An empty password
    // keeps its line, otherwise every later field would move up by one.
    EXPECT_EQ(seen.requestBytes, "C:\\data.7z\r\n\r\nC:\\t\\\r\nTRUE\r\nFALSE\r\n") << "empty password line";
}

TEST(ArchiveExtract, TheChildsReplyOrExitCodeDecides_ViaSeam) {
    struct Case {
        const char16_t* reply;
        // A failure can be negative as well as positive: 0xC0000005 turned into a 32-bit long is
        // -1073741819. A test for codes above zero would miss it, and the -1 of a failed start
        // too.
        long exitCode;
        bool ok;
        const char16_t* error;
    };
    // With exit code 0 the reply decides: an empty one is success, and other text becomes the
    // error as it stands. With another exit code and an empty reply the error is #1016.
    const Case cases[] = {
        {u"", 0, true, u""},
        {u"#1018", 0, false, u"#1018"},
        {u"#2", 0, false, u"#2"},
        {u"", 1, false, u"#1016"},
        {u"", 2, false, u"#1016"},
        {u"", -1, false, u"#1016"},            // did not start
        {u"", static_cast<long>(0xC0000005u), false, u"#1016"},  // crashed
    };
    for (const Case& c : cases) {
        ScopedLibraryDouble library;
        ScopedSupportDir support;
        Double().extractErrors = {1018, 1018};
        SeenRequest seen;
        Double().child = ChildThatReplies(seen, c.reply, c.exitCode);
        const TStringList items = ListOf({u"a"});
        Text error;
        EXPECT_EQ(ArchiveExtract(u"C:\\d.7z", u"", u"C:\\t", true, false, error, &items), c.ok);
        EXPECT_EQ(error, c.error) << "exit " << c.exitCode;
        // Both files must be gone after each outcome, also when the child did not start or
        // crashed.
        EXPECT_TRUE(FilesIn(support.Path()).empty()) << "exit " << c.exitCode;
    }
}

TEST(ArchiveExtract, WithoutSupportFolderTheRequestGoesToTheTemporaryFolder_ViaSeam) {
    ScopedLibraryDouble library;
    // Saved by hand because ScopedSupportDir would create the folder, and this test needs one that
    // does not exist.
    const Text savedSupport = qiv::Run().SupportDir;
    qiv::Run().SupportDir = u"C:\\no such support folder\\";
    Double().extractErrors = {1018, 1018};
    SeenRequest seen;
    Double().child = ChildThatReplies(seen, u"", 0);
    const TStringList items = ListOf({u"a"});
    Text error;
    // EXPECT and not ASSERT: a return at this point would skip the next line and leave the missing
    // folder set for the tests that follow.
    EXPECT_TRUE(ArchiveExtract(u"C:\\d.7z", u"", u"C:\\t", true, false, error, &items));
    qiv::Run().SupportDir = savedSupport;
    const Text temp = TempFolder();
    ASSERT_EQ(seen.requestPath.substr(0, temp.size()), temp);
    // No backslash after the temporary folder's own path, so the file lies directly in it and not
    // in a subfolder.
    EXPECT_EQ(seen.requestPath.find(u'\\', temp.size()), Text::npos);
    EXPECT_EQ(::GetFileAttributesW(W(seen.requestPath)), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(::GetFileAttributesW(W(ItemListPath(seen.requestPath))), INVALID_FILE_ATTRIBUTES);
}

TEST(ArchiveExtract, ByDefaultTheChildIsThisProgram_ViaSeam) {
    ScopedLibraryDouble library;
    ScopedSupportDir support;
    Double().extractErrors = {1018, 1018};
    const TStringList items = ListOf({u"a"});
    Text error;
    // Neither child nor childProgram is set here. The double then answers -1, which is reported as
    // #1016, but the start is still recorded with the program the unit chose.
    EXPECT_FALSE(ArchiveExtract(u"C:\\d.7z", u"", u"C:\\t", true, false, error, &items));
    EXPECT_EQ(error, u"#1016") << "the replaced start answers -1";
    wchar_t self[MAX_PATH];
    // A null module asks for the path of the running executable; n is its length without the
    // terminating null.
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_EQ(Double().childRuns.size(), 1u);
    EXPECT_EQ(Double().childRuns[0].program, FromW(self, n));
}

}  // namespace
}  // namespace qiv
