// Archives that tar and zip wrote (scripts/make-archive-fixtures.sh,
// other/): tar dialects, a tar without items, zips behind data of their
// own, damaged copies of each, tar hard links, items named after Windows
// devices and names that Windows takes for one file. Where 7zz can read
// them, the library must give what 7zz extracted (expect-<archive>/). The
// damaged copies are not written again.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <vector>

#include "core/win/wide.h"
#include "tests/archive/win/archive_test_support.h"

namespace qiv::test {
namespace {

Text Other(const Text& name) { return FixturePath(u"other\\" + name); }

int32_t Extract(const Text& archive, const Text& target, TSZW_TARGETFILES* items = nullptr,
                uint32_t mode = kExtractFullPaths, ArchiveOverwriteProc overwrite = nullptr) {
    return ::ExtractArchive(W(archive), 1, W(target), items, mode, L"", nullptr, nullptr, nullptr, overwrite);
}

int32_t TestOnly(const Text& archive) { return ::TestArchive(W(archive), 0, 0, 0, 0, L"", nullptr, nullptr); }

size_t FileCount(const std::map<Text, std::string>& tree) {
    size_t n = 0;
    for (const auto& [path, bytes] : tree)
        if (path.back() != u'\\') ++n;
    return n;
}

class ForeignArchive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FixturePath(Text()).empty()) << "QIV_ARCHIVE_FIXTURES is set by the ctest fixture";
        BindSevenZipOnce();
        source_ = ReadTree(Other(u"src"));
        ASSERT_GT(FileCount(source_), 20u);
    }

    // The files of the tree that hold exactly the bytes of the source file
    // of their path.
    size_t WholeFiles(const std::map<Text, std::string>& tree) {
        size_t n = 0;
        for (const auto& [path, bytes] : tree) {
            auto it = source_.find(path);
            if (path.back() != u'\\' && it != source_.end() && it->second == bytes) ++n;
        }
        return n;
    }

    std::map<Text, std::string> source_;
};

TEST_F(ForeignArchive, ValidArchivesOpenAndComeOutLike7zz) {
    const struct {
        const char16_t* archive;
        bool empty;  // holds no item
    } cases[] = {
        {u"gnu.tar", false},   {u"pax.tar", false},
        {u"v7.tar", false},    // no "ustar" magic: found by its extension
        {u"v7-tar.dat", false},  // the same under a name of no format: found by its content
        {u"empty.tar", true},  // nothing but the zero blocks of its end
        {u"plain.zip", false},
        {u"front.zip", false},    // text in front, offsets not adjusted
        {u"sfx-zip.exe", false},  // a program stub in front, offsets adjusted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.archive));
        const Text target = NewWorkFolder(u"valid");
        ASSERT_EQ(Extract(Other(c.archive), target), 1) << "error " << ::GetLastArchiveError();
        const auto tree = ReadTree(target);
        EXPECT_TRUE(tree == ReadTree(Other(u"expect-" + Text(c.archive)))) << "differs from what 7zz extracted";
        EXPECT_EQ(WholeFiles(tree), c.empty ? 0 : FileCount(source_));
        EXPECT_EQ(TestOnly(Other(c.archive)), 1) << "error " << ::GetLastArchiveError();

        ArchiveListEntry* first = nullptr;
        int32_t count = -1;
        void* listing = ::OpenListArchive(W(Other(c.archive)), 0, nullptr, 0, 0, 0, L"", &first, &count);
        ASSERT_NE(listing, nullptr) << "error " << ::GetLastArchiveError();
        size_t files = 0;
        for (int32_t i = 0; i < count; ++i)
            if ((first[i].Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++files;
        EXPECT_EQ(files, FileCount(tree));
        ::CloseListArchive(listing);
    }
    // A file of zero blocks is a tar only by its name.
    const Text zeros = NewWorkFolder(u"zeros") + u"\\zeros.bin";
    WriteBytes(zeros, ReadBytes(Other(u"empty.tar")));
    EXPECT_EQ(TestOnly(zeros), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorNotArchive);
}

TEST_F(ForeignArchive, DamagedCopiesFailAfterWritingTheWholeItems) {
    // half-*: cut in half (inside an item's data); cut-*: cut inside the
    // header of a member in the middle, so that every item that the
    // archive still names is whole; bad-*: one byte of that header inverted.
    // The library may write only whole files, and as many as 7zz did.
    const struct {
        const char16_t* archive;
        int32_t error;
    } cases[] = {
        {u"half-gnu.tar", kArchiveErrorData},     {u"cut-gnu.tar", kArchiveErrorData},
        {u"bad-gnu.tar", kArchiveErrorNotArchive}, {u"half-pax.tar", kArchiveErrorData},
        {u"cut-pax.tar", kArchiveErrorData},      {u"bad-pax.tar", kArchiveErrorNotArchive},
        {u"half-v7.tar", kArchiveErrorData},      {u"cut-v7.tar", kArchiveErrorData},
        {u"bad-v7.tar", kArchiveErrorNotArchive}, {u"half-plain.zip", kArchiveErrorData},
        {u"cut-plain.zip", kArchiveErrorData},    {u"bad-plain.zip", kArchiveErrorNotArchive},
        {u"half-front.zip", kArchiveErrorData},   {u"bad-front.zip", kArchiveErrorNotArchive},
        {u"half-sfx-zip.exe", kArchiveErrorData}, {u"bad-sfx-zip.exe", kArchiveErrorNotArchive},
        {u"bad-end.7z", kArchiveErrorData},  // every item whole, its solid block broken after them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.archive));
        const Text target = NewWorkFolder(u"damaged");
        EXPECT_EQ(Extract(Other(c.archive), target), 0);
        EXPECT_EQ(::GetLastArchiveError(), c.error);
        const auto tree = ReadTree(target);
        EXPECT_EQ(WholeFiles(tree), FileCount(tree));
        const size_t by7zz = WholeFiles(ReadTree(Other(u"expect-" + Text(c.archive))));
        EXPECT_EQ(FileCount(tree), by7zz);
        EXPECT_GT(by7zz, 0u);
        std::printf("%s: error %d, %zu of %zu files came out whole (7zz: %zu)\n", Show(c.archive).c_str(),
                    static_cast<int>(::GetLastArchiveError()), FileCount(tree), FileCount(source_), by7zz);

        EXPECT_EQ(TestOnly(Other(c.archive)), 0);
        EXPECT_EQ(::GetLastArchiveError(), c.error) << "test";
    }
}

// The first file that the archive's listing names, in the archive's order.
Text FirstListedFile(const Text& archive) {
    ArchiveListEntry* first = nullptr;
    int32_t count = 0;
    void* listing = ::OpenListArchive(W(archive), 0, nullptr, 0, 0, 0, L"", &first, &count);
    Text name;
    for (int32_t i = 0; listing && i < count && name.empty(); ++i)
        if ((first[i].Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) name = FromW(first[i].Name);
    if (listing) ::CloseListArchive(listing);
    return name;
}

TEST_F(ForeignArchive, DamagedCopiesAreNotRewritten) {
    // A damaged copy names fewer items than its archive held, or names them
    // from broken headers: adding a file to it or removing an item
    // from it fails with the number that extracting it gives, and leaves it
    // byte for byte as it was. The intact archives take both.
    const struct {
        const char16_t* archive;
        int32_t format;
        int32_t error;  // none: intact
    } cases[] = {
        {u"gnu.tar", kFormatTar, kArchiveErrorNone},
        {u"half-gnu.tar", kFormatTar, kArchiveErrorData},
        {u"cut-gnu.tar", kFormatTar, kArchiveErrorData},
        {u"bad-gnu.tar", kFormatTar, kArchiveErrorNotArchive},
        {u"pax.tar", kFormatTar, kArchiveErrorNone},
        {u"half-pax.tar", kFormatTar, kArchiveErrorData},
        {u"cut-pax.tar", kFormatTar, kArchiveErrorData},
        {u"bad-pax.tar", kFormatTar, kArchiveErrorNotArchive},
        {u"v7.tar", kFormatTar, kArchiveErrorNone},
        {u"half-v7.tar", kFormatTar, kArchiveErrorData},
        {u"cut-v7.tar", kFormatTar, kArchiveErrorData},
        {u"bad-v7.tar", kFormatTar, kArchiveErrorNotArchive},
        {u"plain.zip", kFormatZip, kArchiveErrorNone},
        {u"half-plain.zip", kFormatZip, kArchiveErrorData},
        {u"cut-plain.zip", kFormatZip, kArchiveErrorData},
        {u"bad-plain.zip", kFormatZip, kArchiveErrorNotArchive},
    };
    const Text added = NewWorkFolder(u"added") + u"\\added.txt";
    WriteBytes(added, "a file to add\n");
    for (const auto& c : cases) {
        for (const bool adding : {true, false}) {
            SCOPED_TRACE(Show(c.archive) + (adding ? " add" : " delete"));
            const Text work = NewWorkFolder(u"rewrite");
            const Text archive = work + u"\\" + c.archive;
            ASSERT_TRUE(::CopyFileW(W(Other(c.archive)), W(archive), FALSE));
            const std::string before = ReadBytes(archive);
            std::set<Text> expected = ListedNames(archive);
            // An item before the damage, which the copy still names.
            const Text item = FirstListedFile(archive);
            ASSERT_FALSE(item.empty());
            FileList files({added}), items({item});
            const int32_t result =
                adding ? ::CreateArchive(W(archive), c.format, files.Get(), nullptr, kModeAdd, L"", L"", nullptr,
                                         nullptr, 0)
                       : ::DeleteFromArchive(W(archive), 1, items.Get(), 0, 0, 0, L"", 0, nullptr, nullptr);
            if (c.error != kArchiveErrorNone) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(::GetLastArchiveError(), c.error);
                EXPECT_TRUE(ReadBytes(archive) == before) << "the damaged archive was rewritten";
                EXPECT_EQ(ReadTree(work).size(), 1u) << "no temporary file is left";
                continue;
            }
            ASSERT_EQ(result, 1) << "error " << ::GetLastArchiveError();
            if (adding) expected.insert(u"added.txt");
            else expected.erase(item);
            EXPECT_EQ(ListedNames(archive), expected);
        }
    }
}

TEST_F(ForeignArchive, TarHardLinksGetTheirTargetsBytes) {
    // links.tar: data.txt with its bytes, then sub/again.txt and copy.txt as
    // hard links to it.
    const std::string bytes = "the bytes of the linked file\n";
    const struct {
        const char* name;
        std::vector<Text> items;
        uint32_t mode;
        std::map<Text, std::string> expected;
    } cases[] = {
        {"whole archive",
         {},
         kExtractFullPaths,
         {{u"data.txt", bytes}, {u"sub\\", ""}, {u"sub\\again.txt", bytes}, {u"copy.txt", bytes}}},
        {"a link without its target", {u"sub\\again.txt"}, kExtractFullPaths, {{u"sub\\", ""}, {u"sub\\again.txt", bytes}}},
        {"two links without their target",
         {u"sub\\again.txt", u"copy.txt"},
         kExtractFullPaths,
         {{u"sub\\", ""}, {u"sub\\again.txt", bytes}, {u"copy.txt", bytes}}},
        {"without paths", {}, kExtractNoPaths, {{u"data.txt", bytes}, {u"again.txt", bytes}, {u"copy.txt", bytes}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Text target = NewWorkFolder(u"links");
        FileList items(c.items);
        ASSERT_EQ(Extract(Other(u"links.tar"), target, items.Get(), c.mode), 1) << "error " << ::GetLastArchiveError();
        EXPECT_TRUE(ReadTree(target) == c.expected);
    }
    EXPECT_EQ(TestOnly(Other(u"links.tar")), 1) << "error " << ::GetLastArchiveError();
}

TEST_F(ForeignArchive, ItemsNamedAfterDevicesAreRefused) {
    // NUL, COM1, AUX.txt, sub/COM1.log, lpt3 and "con .txt" beside good.txt.
    const std::map<Text, std::string> expected{{u"good.txt", "good.txt\n"}, {u"sub\\", ""}};
    for (const char16_t* archive : {u"devices.tar", u"devices.zip", u"devices.7z"}) {
        SCOPED_TRACE(Show(archive));
        const Text target = NewWorkFolder(u"devices");
        EXPECT_EQ(Extract(Other(archive), target), 0);
        EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorUnsafePath);
        EXPECT_TRUE(ReadTree(target) == expected);
        FileList one({u"COM1"});
        EXPECT_EQ(Extract(Other(archive), target, one.Get()), 0);
        EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorUnsafePath);
        EXPECT_TRUE(ReadTree(target) == expected);
        EXPECT_EQ(TestOnly(Other(archive)), 1) << "testing writes nothing, so nothing is refused";
    }
}

std::vector<Text> g_asked;
int32_t g_answer = kOverwriteYes;
int32_t QIV_LIB_CALL RecordOverwrite(const wchar_t*, uint32_t, uint32_t, uint32_t, uint32_t, const wchar_t* item,
                                     uint32_t, uint32_t, uint32_t, uint32_t) {
    g_asked.push_back(FromW(item));
    return g_answer;
}

TEST_F(ForeignArchive, NamesThatWindowsFoldsTogetherReachTheOverwriteRule) {
    // folded.*: "trail." (dot), "trail " (blank), "A.txt" (upper), "a.txt"
    // (lower), in this order; Windows writes the first two as "trail".
    const struct {
        const char* name;
        bool callback;
        int32_t answer;
        const char* trail;
        const char* letters;
    } cases[] = {
        {"kept", true, kOverwriteSkip, "dot", "upper"},
        {"replaced", true, kOverwriteYes, "blank", "lower"},
        {"no callback: replaced", false, 0, "blank", "lower"},
    };
    for (const char16_t* archive : {u"folded.tar", u"folded.zip"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(Show(archive) + " " + c.name);
            const Text target = NewWorkFolder(u"folded");
            g_asked.clear();
            g_answer = c.answer;
            ASSERT_EQ(Extract(Other(archive), target, nullptr, kExtractFullPaths, c.callback ? &RecordOverwrite : nullptr),
                      1)
                << "error " << ::GetLastArchiveError();
            if (c.callback) {
                EXPECT_EQ(g_asked, (std::vector<Text>{u"trail ", u"a.txt"}));
            }
            const auto tree = ReadTree(target);
            EXPECT_EQ(tree.size(), 2u);
            EXPECT_EQ(ReadBytes(target + u"\\trail"), c.trail);
            EXPECT_EQ(ReadBytes(target + u"\\a.txt"), c.letters);
        }
    }
}

}  // namespace
}  // namespace qiv::test
