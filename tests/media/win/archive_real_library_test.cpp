// The wrappers over the real archive library "qiv.lib" of the build folder
// (loaded here by its full path), on archives made by the Linux 7-Zip
// (tests/media/win/fixtures/make-archives.sh).
#include "media/win/archive.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/file_utils.h"
#include "core/win/handle.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "media/win/archive_internal.h"
#include "tests/media/win/archive_double.h"
#include "tests/support/win/archive_library.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tests/support/win/scoped_support_folder.h"

namespace qiv {
namespace {

using test::DeleteTree;

using archive_detail::IsExistingFile;

// Written with an escape, so the name does not depend on the encoding the compiler assumes for the
// source.
const Text kUmlautName = u"\u00FCber name.txt";

class RealLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // Put in force first, for its saving and restoring of the unit. The load below then
        // overwrites its table with the real functions, while the replaced trim and child start
        // stay.
        double_ = std::make_unique<test::ScopedLibraryDouble>();
        ArchiveLibraryFunctions& t = ArchiveUnit().library;
        library_ = test::LoadBuildArchiveLibrary(t);
        // A failed ASSERT here skips the test body, but TearDown still runs, so it has to cope
        // with a fixture that is only half set up.
        ASSERT_TRUE(library_);
        ASSERT_NE(t.ExtractArchive, nullptr);
        InitArchiveWorkFolder();
        ASSERT_FALSE(ArchiveUnit().workFolder.empty());

        fixtures_ = test::BuildPath("media-archives") + u"\\";
        ASSERT_TRUE(IsExistingFile(fixtures_ + u"plain.7z")) << ToUtf8(fixtures_);
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
        // GetTempPathW ends its result with a backslash, so the name can follow directly. The GUID
        // gives each test a folder of its own, even when test programs run at the same time.
        out_ = FromW(temp, n) + u"qiv-real-" + NewGuidString() + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(out_), nullptr));
    }
    void TearDown() override {
        // out_ is still empty when SetUp stopped early, and DeleteTree must not be given an empty
        // path.
        if (!out_.empty()) DeleteTree(out_);
        double_.reset();
    }

    bool SameAsSource(const Text& relative) const {
        const Text extracted = out_ + relative;
        // Existence is checked first, so a missing file counts as a difference whatever
        // ReadWholeFile returns for it.
        return IsExistingFile(extracted) && ReadWholeFile(extracted) == ReadWholeFile(fixtures_ + u"src\\" + relative);
    }

    // Declared before double_: members are destroyed in reverse order, so the unit's table is
    // restored before the module it points into is released.
    UniqueModule library_;
    std::unique_ptr<test::ScopedLibraryDouble> double_;
    Text fixtures_, out_;
};

TEST_F(RealLibrary, ListsEveryEntryOfThe7zzArchive) {
    TStringList names, attributes, sizes, packed, times;
    Text error;
    ASSERT_TRUE(ArchiveList(fixtures_ + u"plain.7z", u"", error, &names, &attributes, &sizes, &packed, &times))
        << ToUtf8(error);
    // Sorted, so the test does not depend on the order of entries in the archive. The comparison
    // goes by code unit, which puts the name beginning with U+00FC behind the ASCII ones.
    std::vector<Text> sorted = names.Lines();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<Text>{u"a.txt", u"sub", u"sub\\b.txt", kUmlautName}));
    // The lists run parallel, so the index of a name also finds its size, attributes and time.
    const int a = names.IndexOf(u"a.txt");
    const int sub = names.IndexOf(u"sub");
    ASSERT_GE(a, 0);
    ASSERT_GE(sub, 0);
    EXPECT_EQ(sizes[a], u"7");
    EXPECT_EQ(sizes[names.IndexOf(u"sub\\b.txt")], u"228894");
    // The attributes come as decimal text. Only the directory bit is tested, because other bits
    // may be set as well.
    EXPECT_NE(std::stoul(ToUtf8(attributes[sub])) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(times[a].empty());
    EXPECT_EQ(packed.Count(), names.Count());
}

TEST_F(RealLibrary, ExtractsTheWholeArchiveByteForByte) {
    Text error;
    ASSERT_TRUE(ArchiveExtract(fixtures_ + u"plain.7z", u"", out_, true, true, error, nullptr)) << ToUtf8(error);
    EXPECT_EQ(error, u"");
    for (const Text& name : {Text(u"a.txt"), Text(u"sub\\b.txt"), kUmlautName})
        EXPECT_TRUE(SameAsSource(name)) << ToUtf8(name);
    // The table is real here but the child start is still the double's, so its record shows that
    // the extraction succeeded within this process.
    EXPECT_TRUE(double_ != nullptr && test::Double().childRuns.empty());
}

TEST_F(RealLibrary, ExtractsOnlyTheListedItems) {
    TStringList items;
    items.Add(u"sub\\b.txt");
    Text error;
    ASSERT_TRUE(ArchiveExtract(fixtures_ + u"plain.7z", u"", out_, true, false, error, &items)) << ToUtf8(error);
    EXPECT_TRUE(SameAsSource(u"sub\\b.txt"));
    // Without this check an extraction that ignored the list and wrote everything would pass too.
    EXPECT_FALSE(IsExistingFile(out_ + u"a.txt"));
}

TEST_F(RealLibrary, EncryptedHeadersOpenWithThePassword) {
    Text error;
    EXPECT_TRUE(ArchiveTest(fixtures_ + u"secret.7z", u"secret", error)) << ToUtf8(error);
    // Null items mean that the names are listed first, so the password has to work for the listing
    // as well as for the extraction.
    ASSERT_TRUE(ArchiveExtract(fixtures_ + u"secret.7z", u"secret", out_, true, true, error, nullptr))
        << ToUtf8(error);
    EXPECT_TRUE(SameAsSource(kUmlautName));
    EXPECT_TRUE(ArchiveTest(fixtures_ + u"plain.7z", u"", error)) << ToUtf8(error);
}

TEST_F(RealLibrary, FailuresGiveHashAndTheLibrarysNumber) {
    // kExtractAll passes no items, so a listing comes first and its failure is the result.
    // kExtractItem skips the listing and gets its number from the extraction itself. Both ways
    // must report the same error.
    enum Op { kTest, kList, kExtractAll, kExtractItem };
    struct Case {
        Op op;
        const char16_t* archive;
        const char16_t* password;
        const char16_t* error;
    };
    // The library's numbers: 1003 missing archive, 1005 wrong password,
    // 1006 damaged data.
    const Case cases[] = {
        {kTest, u"secret.7z", u"wrong", u"#1005"},      {kList, u"secret.7z", u"wrong", u"#1005"},
        {kExtractAll, u"secret.7z", u"wrong", u"#1005"}, {kExtractItem, u"secret.7z", u"wrong", u"#1005"},
        {kTest, u"damaged.7z", u"", u"#1006"},          {kExtractItem, u"damaged.7z", u"", u"#1006"},
        {kTest, u"missing.7z", u"", u"#1003"},          {kList, u"missing.7z", u"", u"#1003"},
        {kExtractAll, u"missing.7z", u"", u"#1003"},     {kExtractItem, u"missing.7z", u"", u"#1003"},
    };
    for (const Case& c : cases) {
        const Text archive = fixtures_ + c.archive;
        TStringList names, items;
        items.Add(u"sub\\b.txt");
        Text error;
        // Starts as true, so an operation the switch did not handle would fail the check below
        // instead of passing as a failure.
        bool ok = true;
        switch (c.op) {
            case kTest: ok = ArchiveTest(archive, c.password, error); break;
            case kList: ok = ArchiveList(archive, c.password, error, &names, nullptr, nullptr, nullptr, nullptr); break;
            case kExtractAll: ok = ArchiveExtract(archive, c.password, out_, true, true, error, nullptr); break;
            case kExtractItem: ok = ArchiveExtract(archive, c.password, out_, true, true, error, &items); break;
        }
        EXPECT_FALSE(ok) << c.op << " " << ToUtf8(c.archive);
        EXPECT_EQ(error, c.error) << c.op << " " << ToUtf8(c.archive);
    }
    EXPECT_TRUE(test::Double().childRuns.empty()) << "no failure here is an out-of-memory one";
}

TEST_F(RealLibrary, DeletesItemsNamedAsInsideTheArchive) {
    const Text copy = out_ + u"copy.7z";
    // Deleting changes the archive, so the test works on a copy and leaves the shared fixture as
    // it is for the others.
    ASSERT_TRUE(::CopyFileW(W(fixtures_ + u"plain.7z"), W(copy), FALSE));
    TStringList gone;
    gone.Add(u"sub\\b.txt");
    Text error;
    ASSERT_TRUE(ArchiveDelete(copy, u"", error, &gone)) << ToUtf8(error);
    TStringList names;
    ASSERT_TRUE(ArchiveList(copy, u"", error, &names, nullptr, nullptr, nullptr, nullptr)) << ToUtf8(error);
    EXPECT_EQ(names.IndexOf(u"sub\\b.txt"), -1);
    // The other entries must still be there; an archive that had lost everything would pass the
    // check above.
    EXPECT_GE(names.IndexOf(u"a.txt"), 0);
    EXPECT_GE(names.IndexOf(kUmlautName), 0);
}

TEST_F(RealLibrary, AFreshEngineProcessExtractsWithTheLibrary_ViaSeam) {
    // The in-process double runs out of memory twice; a copy of the engine
    // with the library beside it then extracts for real, while this process
    // holds the same work folder's 7z.dll. The request lies in a support
    // folder made as the engine makes it, which an unelevated child trusts
    // (see archive_child_process_test.cpp).
    test::ScopedSupportFolder support;
    const Text engine = out_ + u"engine\\setup.exe";
    // CopyFileW does not create folders, so this one must exist before the two copies.
    ASSERT_TRUE(::CreateDirectoryW(W(out_ + u"engine"), nullptr));
    ASSERT_TRUE(::CopyFileW(W(test::BuildPath("qivengine.exe")), W(engine), FALSE));
    ASSERT_TRUE(::CopyFileW(W(test::BuildPath("qiv.lib")), W(out_ + u"engine\\qiv.lib"), FALSE));
    // A copy and not a reference, since the table is overwritten two lines below and the listing
    // functions are still needed after that.
    const ArchiveLibraryFunctions real = ArchiveUnit().library;
    ArchiveUnitState& unit = ArchiveUnit();
    unit.library = test::DoubleTable();
    unit.library.OpenListArchive = real.OpenListArchive;  // the names come from the real listing
    unit.library.CloseListArchive = real.CloseListArchive;
    test::Double().extractErrors = {1018, 1018};
    // Replaces the double's own child start, so childRuns stays empty here and cannot serve as
    // proof that a child ran.
    unit.runChild = &test::StartUnelevatedAndWait;
    unit.childProgram = engine;

    Text error;
    // The folder "files" has not been created, so this also shows that the extraction makes its
    // target folder.
    ASSERT_TRUE(ArchiveExtract(fixtures_ + u"secret.7z", u"secret", out_ + u"files", true, true, error, nullptr))
        << ToUtf8(error);
    // Both tries in this process went to the double, which writes no files. What is compared below
    // can therefore only come from the child.
    EXPECT_EQ(test::Double().extracts.size(), 2u);
    for (const Text& name : {Text(u"a.txt"), Text(u"sub\\b.txt"), kUmlautName}) {
        const Text extracted = out_ + u"files\\" + name;
        EXPECT_TRUE(IsExistingFile(extracted) && ReadWholeFile(extracted) == ReadWholeFile(fixtures_ + u"src\\" + name))
            << ToUtf8(name);
    }
}

}  // namespace
}  // namespace qiv
