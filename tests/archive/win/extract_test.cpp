// Extraction, testing and listing of archives that the Linux 7-Zip made,
// through qiv.lib and the carried 7z.dll.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/win/wide.h"
#include "tests/archive/win/archive_test_support.h"
#include "tests/core/win/temp_tree.h"

namespace qiv::test {
namespace {

class ArchiveExtract : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FixturePath(Text()).empty()) << "QIV_ARCHIVE_FIXTURES is set by the ctest fixture";
        BindSevenZipOnce();
        source_ = ReadTree(FixturePath(u"src"));
        ASSERT_GT(source_.size(), 10u);
    }
    std::map<Text, std::string> source_;
};

struct ArchiveCase {
    const char16_t* archive;
    const wchar_t* password;
};

// sfx.exe: a Windows program with lzma2.7z appended, as a self-extractor.
const ArchiveCase kGoodArchives[] = {
    {u"lzma2.7z", L""},      {u"bcj2.7z", L""},         {u"solid.7z", L""},
    {u"aes.7z", L"Secret1"}, {u"aes-he.7z", L"Secret1"}, {u"sfx.exe", L""},
};

TEST_F(ArchiveExtract, WholeArchivesComeOutByteIdentical) {
    for (const auto& c : kGoodArchives) {
        const Text target = NewWorkFolder(u"whole");
        ASSERT_EQ(::ExtractArchive(W(FixturePath(c.archive)), 1, W(target), nullptr, kExtractFullPaths, c.password,
                                   nullptr, nullptr, nullptr, nullptr),
                  1)
            << Show(c.archive) << " error " << ::GetLastArchiveError();
        const auto tree = ReadTree(target);
        EXPECT_EQ(tree.size(), source_.size()) << Show(c.archive);
        for (const auto& [path, bytes] : source_) {
            auto it = tree.find(path);
            ASSERT_NE(it, tree.end()) << Show(c.archive) << ": missing " << Show(path);
            EXPECT_TRUE(it->second == bytes) << Show(c.archive) << ": differs " << Show(path);
        }
    }
}

TEST_F(ArchiveExtract, TestAcceptsEveryGoodArchive) {
    for (const auto& c : kGoodArchives)
        EXPECT_EQ(::TestArchive(W(FixturePath(c.archive)), 0, 0, 0, 0, c.password, nullptr, nullptr), 1)
            << Show(c.archive) << " error " << ::GetLastArchiveError();
}

TEST_F(ArchiveExtract, ListingHoldsEveryItemWithSizesTimesAndAttributes) {
    for (const auto& c : kGoodArchives) {
        ArchiveListEntry* first = nullptr;
        int32_t count = -1;
        void* handle = ::OpenListArchive(W(FixturePath(c.archive)), 0, nullptr, 0, 0, 0, c.password, &first, &count);
        ASSERT_NE(handle, nullptr) << Show(c.archive) << " error " << ::GetLastArchiveError();
        std::set<Text> names;
        uint64_t packed = 0;
        for (int32_t i = 0; i < count; ++i) {
            const ArchiveListEntry& e = first[i];
            const Text name = FromW(e.Name);
            const bool dir = (e.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            names.insert(dir ? name + u"\\" : name);
            auto it = source_.find(dir ? name + u"\\" : name);
            ASSERT_NE(it, source_.end()) << Show(c.archive) << ": " << Show(name);
            EXPECT_EQ(e.Size, static_cast<int64_t>(it->second.size())) << Show(name);
            packed += static_cast<uint64_t>(e.PackedSize);
            // 2021-03-04 05:06:08 UTC, as the fixture script set it.
            const uint64_t t = (uint64_t(e.TimeHigh) << 32) | e.TimeLow;
            EXPECT_EQ(t, 132593079680000000ull) << Show(name);
        }
        EXPECT_EQ(names.size(), source_.size()) << Show(c.archive);
        EXPECT_GT(packed, 0u);
        EXPECT_EQ(::CloseListArchive(handle), 1);
        EXPECT_EQ(::CloseListArchive(handle), 0) << "a handle closes once";
        EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorHandle);
    }
}

// Password callbacks: the answers and how often the library asked.
int g_passwordAsks = 0;
int32_t QIV_LIB_CALL RightPassword(wchar_t* buffer) {
    ++g_passwordAsks;
    wcscpy(buffer, L"Secret1");
    return 1;
}
int32_t QIV_LIB_CALL NoPassword(wchar_t*) {
    ++g_passwordAsks;
    return 0;
}

TEST_F(ArchiveExtract, PasswordCallbackIsAskedOnceWhenNoPasswordIsGiven) {
    for (const char16_t* archive : {u"aes.7z", u"aes-he.7z"}) {
        g_passwordAsks = 0;
        const Text target = NewWorkFolder(u"callback");
        EXPECT_EQ(::ExtractArchive(W(FixturePath(archive)), 1, W(target), nullptr, 0, L"", &RightPassword, nullptr,
                                   nullptr, nullptr),
                  1)
            << Show(archive) << " error " << ::GetLastArchiveError();
        EXPECT_EQ(g_passwordAsks, 1) << Show(archive);
        EXPECT_TRUE(ReadBytes(target + u"\\readme.txt") == source_[u"readme.txt"]);

        g_passwordAsks = 0;
        EXPECT_EQ(::TestArchive(W(FixturePath(archive)), 0, 0, 0, 0, L"", &NoPassword, nullptr), 0);
        EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorPassword) << Show(archive);
        EXPECT_EQ(g_passwordAsks, 1) << Show(archive);
    }
}

TEST_F(ArchiveExtract, FailuresGiveTheLibrarysErrorNumbers) {
    const struct {
        const char16_t* archive;
        const wchar_t* password;
        int32_t error;
    } cases[] = {
        {u"aes.7z", L"wrong", kArchiveErrorPassword},
        {u"aes-he.7z", L"wrong", kArchiveErrorPassword},
        {u"aes.7z", L"", kArchiveErrorPassword},
        {u"aes-he.7z", L"", kArchiveErrorPassword},
        {u"corrupt.7z", L"", kArchiveErrorData},
        {u"truncated.7z", L"", kArchiveErrorNotArchive},
        {u"truncated-sfx.exe", L"", kArchiveErrorNotArchive},  // not the stub alone
        {u"missing.7z", L"", kArchiveErrorMissing},
        {u"src\\readme.txt", L"", kArchiveErrorNotArchive},
    };
    for (const auto& c : cases) {
        const Text archive = FixturePath(c.archive);
        const Text target = NewWorkFolder(u"fail");
        EXPECT_EQ(::ExtractArchive(W(archive), 1, W(target), nullptr, 0, c.password, nullptr, nullptr, nullptr,
                                   nullptr),
                  0)
            << Show(c.archive);
        EXPECT_EQ(::GetLastArchiveError(), c.error) << "extract " << Show(c.archive);
        EXPECT_EQ(::TestArchive(W(archive), 0, 0, 0, 0, c.password, nullptr, nullptr), 0) << Show(c.archive);
        EXPECT_EQ(::GetLastArchiveError(), c.error) << "test " << Show(c.archive);
    }
    // A listing needs the password only where the item list is encrypted.
    ArchiveListEntry* first = nullptr;
    int32_t count = 0;
    EXPECT_EQ(::OpenListArchive(W(FixturePath(u"aes-he.7z")), 0, nullptr, 0, 0, 0, L"wrong", &first, &count), nullptr);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorPassword);
    void* h = ::OpenListArchive(W(FixturePath(u"aes.7z")), 0, nullptr, 0, 0, 0, L"", &first, &count);
    EXPECT_NE(h, nullptr);
    ::CloseListArchive(h);
    EXPECT_EQ(::OpenListArchive(W(FixturePath(u"missing.7z")), 0, nullptr, 0, 0, 0, L"", &first, &count), nullptr);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorMissing);
}

int g_progressCalls = 0;
int32_t QIV_LIB_CALL StopAtOnce(const wchar_t*, int64_t, int64_t) {
    ++g_progressCalls;
    return 0;
}
int64_t g_lastDone = 0, g_lastTotal = 0;
int32_t QIV_LIB_CALL GoOn(const wchar_t*, int64_t done, int64_t total) {
    ++g_progressCalls;
    g_lastDone = done;
    g_lastTotal = total;
    return 1;
}

TEST_F(ArchiveExtract, ProgressAnswerZeroStopsTheExtraction) {
    g_progressCalls = 0;
    const Text target = NewWorkFolder(u"stop");
    EXPECT_EQ(::ExtractArchive(W(FixturePath(u"lzma2.7z")), 1, W(target), nullptr, 0, L"", nullptr, &StopAtOnce,
                               nullptr, nullptr),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorCancelled);
    EXPECT_EQ(g_progressCalls, 1) << "nothing is reported after the stop";
    const auto tree = ReadTree(target);
    size_t complete = 0;
    for (const auto& [path, bytes] : tree)
        if (!bytes.empty() && source_[path] == bytes) ++complete;
    EXPECT_LT(complete, 3u) << "the extraction went on after the stop";

    g_progressCalls = 0;
    EXPECT_EQ(::TestArchive(W(FixturePath(u"solid.7z")), 0, 0, 0, 0, L"", nullptr, &StopAtOnce), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorCancelled);
    EXPECT_EQ(g_progressCalls, 1);

    g_progressCalls = 0;
    EXPECT_EQ(::TestArchive(W(FixturePath(u"solid.7z")), 0, 0, 0, 0, L"", nullptr, &GoOn), 1);
    EXPECT_GT(g_progressCalls, 0);
    EXPECT_EQ(g_lastDone, g_lastTotal);
    EXPECT_GT(g_lastTotal, 1000000);
}

TEST_F(ArchiveExtract, ItemsThatLeaveTheTargetAreNotWritten) {
    // evil.7z: good.txt, "..\\evil.txt", "\\evil2.txt", "C:\\evil3.txt",
    // "dir\\..\\..\\evil4.txt".
    const Text parent = NewWorkFolder(u"evil");
    const Text target = parent + u"\\target";
    for (const wchar_t* planted : {L"C:\\evil3.txt", L"C:\\evil2.txt", L"Z:\\evil2.txt"}) ::DeleteFileW(planted);
    EXPECT_EQ(::ExtractArchive(W(FixturePath(u"evil.7z")), 1, W(target), nullptr, 0, L"", nullptr, nullptr, nullptr,
                               nullptr),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorUnsafePath);
    EXPECT_EQ(ReadBytes(target + u"\\good.txt"), "good\n") << "the safe item is still written";
    const auto tree = ReadTree(parent);
    EXPECT_EQ(tree.size(), 2u) << "only target\\ and target\\good.txt";
    for (const auto& [path, bytes] : tree) EXPECT_EQ(path.find(u"evil"), Text::npos) << Show(path);
    for (const char16_t* planted : {u"C:\\evil3.txt", u"C:\\evil2.txt", u"Z:\\evil2.txt"})
        EXPECT_FALSE(Exists(planted)) << Show(planted);
    EXPECT_TRUE(ReadTree(FixturePath(u"work")).count(u"evil.txt") == 0);
    // The same names selected one by one are refused as well.
    FileList items({u"..\\evil.txt", u"C:\\evil3.txt"});
    EXPECT_EQ(::ExtractArchive(W(FixturePath(u"evil.7z")), 1, W(target), items.Get(), 0, L"", nullptr, nullptr,
                               nullptr, nullptr),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorUnsafePath);
    EXPECT_EQ(ReadTree(parent).size(), 2u);
    // Testing reads the items without writing, so it has nothing to refuse.
    EXPECT_EQ(::TestArchive(W(FixturePath(u"evil.7z")), 0, 0, 0, 0, L"", nullptr, nullptr), 1);
}

TEST_F(ArchiveExtract, NothingIsWrittenThroughALinkInsideTheTarget) {
    // solid.7z holds deep\a\b\c.txt (with its folders), readme.txt and
    // data\... . A Unix link planted inside the target folder, pointing to
    // a folder outside, must not carry an item there: the items below it
    // fail as output errors, the others are written.
    const struct {
        const char* name;
        std::vector<Text> folders;  // made inside the target first
        const char16_t* link;       // the link inside the target
    } cases[] = {
        {"an item's own folder", {}, u"deep"},
        {"a folder further down", {u"deep", u"deep\\a"}, u"deep\\a\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Text target = NewWorkFolder(u"linked");
        const Text outside = NewWorkFolder(u"outside");
        for (const Text& folder : c.folders) ASSERT_TRUE(::CreateDirectoryW(W(target + u"\\" + folder), nullptr));
        ASSERT_TRUE(MakeUnixLink(outside, target + u"\\" + c.link));
        EXPECT_EQ(::ExtractArchive(W(FixturePath(u"solid.7z")), 1, W(target), nullptr, kExtractFullPaths, L"",
                                   nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorOutput);
        EXPECT_TRUE(ReadTree(outside).empty()) << "nothing went through the link";
        EXPECT_TRUE(ReadBytes(target + u"\\readme.txt") == source_[u"readme.txt"]);
        EXPECT_TRUE(ReadBytes(target + u"\\data\\zeros.bin") == source_[u"data\\zeros.bin"]);
        RunUnix("rm -f " + ShellQuoted(UnixPathOf(target + u"\\" + c.link)));
    }
}

uint32_t g_queryKind = 0;
Text g_queryPath;
int32_t QIV_LIB_CALL RecordQuery(uint32_t kind, const wchar_t* path) {
    g_queryKind = kind;
    g_queryPath = FromW(path);
    return 1;
}

TEST_F(ArchiveExtract, ListedItemsOnlyAndFoldersWithTheirContent) {
    const Text target = NewWorkFolder(u"listed");
    FileList items({u"deep", u"README.TXT", u"data\\zeros.bin"});
    ASSERT_EQ(::ExtractArchive(W(FixturePath(u"solid.7z")), 1, W(target), items.Get(), kExtractFullPaths, L"",
                               nullptr, nullptr, nullptr, nullptr),
              1)
        << ::GetLastArchiveError();
    const auto tree = ReadTree(target);
    const std::set<Text> expected{u"deep\\",       u"deep\\a\\", u"deep\\a\\b\\", u"deep\\a\\b\\c.txt",
                                  u"readme.txt",   u"data\\",    u"data\\zeros.bin"};
    std::set<Text> got;
    for (const auto& [path, bytes] : tree) got.insert(path);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(tree.at(u"data\\zeros.bin") == source_[u"data\\zeros.bin"]);

    g_queryKind = 0;
    FileList withMissing({u"readme.txt", u"not-there.txt"});
    EXPECT_EQ(::ExtractArchive(W(FixturePath(u"solid.7z")), 1, W(NewWorkFolder(u"missing-item")), withMissing.Get(),
                               0, L"", nullptr, nullptr, &RecordQuery, nullptr),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorNotFound);
    EXPECT_EQ(g_queryKind, kQueryItemNotFound);
    EXPECT_EQ(Show(g_queryPath), "not-there.txt");
}

TEST_F(ArchiveExtract, WithoutPathsFilesGoStraightIntoTheTarget) {
    const Text target = NewWorkFolder(u"flat");
    ASSERT_EQ(::ExtractArchive(W(FixturePath(u"lzma2.7z")), 1, W(target), nullptr, kExtractNoPaths, L"", nullptr,
                               nullptr, nullptr, nullptr),
              1)
        << ::GetLastArchiveError();
    const auto tree = ReadTree(target);
    for (const auto& [path, bytes] : tree) EXPECT_EQ(path.find(u'\\'), Text::npos) << Show(path);
    EXPECT_TRUE(tree.at(u"c.txt") == source_[u"deep\\a\\b\\c.txt"]);
    EXPECT_TRUE(tree.at(u"random.bin") == source_[u"data\\random.bin"]);
}

int g_overwriteAsks = 0;
int32_t g_overwriteAnswer = 0;
// What the query told about readme.txt: the existing file's path and size,
// the item's path and size.
Text g_overwriteExisting, g_overwriteItem;
uint32_t g_overwriteExistingSize = 0, g_overwriteItemSize = 0;
int32_t QIV_LIB_CALL Overwrite(const wchar_t* existing, uint32_t existingSizeLow, uint32_t, uint32_t, uint32_t,
                               const wchar_t* item, uint32_t itemSizeLow, uint32_t, uint32_t, uint32_t) {
    ++g_overwriteAsks;
    if (FromW(item) == u"readme.txt") {
        g_overwriteExisting = FromW(existing);
        g_overwriteItem = FromW(item);
        g_overwriteExistingSize = existingSizeLow;
        g_overwriteItemSize = itemSizeLow;
    }
    return g_overwriteAnswer;
}

TEST_F(ArchiveExtract, OverwriteQueryAnswers) {
    const struct {
        int32_t answer;
        int asks;         // for two existing files
        bool replaced;    // the existing files now hold the archive's bytes
        bool succeeds;
    } cases[] = {
        {kOverwriteYes, 2, true, true},
        {99, 2, false, true},  // an unknown answer keeps the file
        {kOverwriteAll, 1, true, true},
        {kOverwriteSkip, 2, false, true},
        {kOverwriteSkipAll, 1, false, true},
        {kOverwriteStop, 1, false, false},
    };
    for (const auto& c : cases) {
        const Text target = NewWorkFolder(u"overwrite");
        ::CreateDirectoryW(W(target + u"\\deep"), nullptr);
        WriteBytes(target + u"\\readme.txt", "old");
        WriteBytes(target + u"\\empty.txt", "old");
        // The second one is read-only: an overwrite must still get through.
        ::SetFileAttributesW(W(target + u"\\empty.txt"), FILE_ATTRIBUTE_READONLY);
        g_overwriteAsks = 0;
        g_overwriteAnswer = c.answer;
        FileList items({u"readme.txt", u"empty.txt"});
        EXPECT_EQ(::ExtractArchive(W(FixturePath(u"lzma2.7z")), 1, W(target), items.Get(), 0, L"", nullptr, nullptr,
                                   nullptr, &Overwrite),
                  c.succeeds ? 1 : 0)
            << c.answer;
        if (!c.succeeds) {
            EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorCancelled);
        }
        EXPECT_EQ(g_overwriteAsks, c.asks) << c.answer;
        EXPECT_EQ(ReadBytes(target + u"\\readme.txt") == source_[u"readme.txt"], c.replaced) << c.answer;
        EXPECT_EQ(ReadBytes(target + u"\\empty.txt").empty(), c.replaced) << c.answer;
    }
    EXPECT_NE(g_overwriteExisting.find(u"\\overwrite-"), Text::npos) << Show(g_overwriteExisting);
    EXPECT_NE(g_overwriteExisting.find(u"\\readme.txt"), Text::npos) << Show(g_overwriteExisting);
    EXPECT_EQ(Show(g_overwriteItem), "readme.txt");
    EXPECT_EQ(g_overwriteExistingSize, 3u);
    EXPECT_EQ(g_overwriteItemSize, source_[u"readme.txt"].size());
}

TEST_F(ArchiveExtract, MalformedArgumentsAreRefused) {
    TSZW_TARGETFILES negative{nullptr, -1};
    TSZW_TARGETFILES noArray{nullptr, 2};
    const Text target = NewWorkFolder(u"args");
    EXPECT_EQ(::ExtractArchive(W(FixturePath(u"lzma2.7z")), 1, W(target), &negative, 0, L"", nullptr, nullptr,
                               nullptr, nullptr),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorArgument);
    EXPECT_EQ(::ExtractArchive(W(FixturePath(u"lzma2.7z")), 1, W(target), &noArray, 0, L"", nullptr, nullptr, nullptr,
                               nullptr),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorArgument);
    EXPECT_EQ(::ExtractArchive(nullptr, 1, W(target), nullptr, 0, L"", nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorArgument);
    EXPECT_EQ(::ExtractArchive(W(FixturePath(u"lzma2.7z")), 1, W(target), nullptr, 7, L"", nullptr, nullptr, nullptr,
                               nullptr),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorArgument);
    EXPECT_EQ(::CloseListArchive(reinterpret_cast<void*>(0x1234)), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorHandle);
}

}  // namespace
}  // namespace qiv::test
