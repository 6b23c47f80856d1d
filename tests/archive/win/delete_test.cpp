// Removing items from archives through qiv.lib.
#include <gtest/gtest.h>

#include <set>

#include "core/win/wide.h"
#include "tests/archive/win/archive_test_support.h"

namespace qiv::test {
namespace {

std::set<Text> Names(const Text& archive, const wchar_t* password) {
    ArchiveListEntry* first = nullptr;
    int32_t count = 0;
    void* h = ::OpenListArchive(W(archive), 0, nullptr, 0, 0, 0, password, &first, &count);
    EXPECT_NE(h, nullptr) << Show(archive) << " error " << ::GetLastArchiveError();
    std::set<Text> names;
    for (int32_t i = 0; h && i < count; ++i) names.insert(FromW(first[i].Name));
    if (h) ::CloseListArchive(h);
    return names;
}

Text CopyOf(const Text& fixture) {
    const Text copy = NewWorkFolder(u"delete") + u"\\" + fixture;
    EXPECT_TRUE(::CopyFileW(W(FixturePath(fixture)), W(copy), FALSE));
    return copy;
}

uint32_t g_queryKind = 0;
Text g_queryPath;
int32_t QIV_LIB_CALL Query(uint32_t kind, const wchar_t* path) {
    g_queryKind = kind;
    g_queryPath = FromW(path);
    return 1;
}

class ArchiveDelete : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FixturePath(Text()).empty()) << "QIV_ARCHIVE_FIXTURES is set by the ctest fixture";
        BindSevenZipOnce();
    }
};

TEST_F(ArchiveDelete, NamedItemsAndFoldersGoTheRestStays) {
    const struct {
        const char16_t* fixture;
        const wchar_t* password;
    } cases[] = {{u"solid.7z", L""}, {u"bcj2.7z", L""}, {u"aes.7z", L"Secret1"}, {u"aes-he.7z", L"Secret1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.fixture));
        const Text archive = CopyOf(c.fixture);
        std::set<Text> expected = Names(archive, c.password);
        for (const char16_t* gone : {u"readme.txt", u"data", u"data\\random.bin", u"data\\zeros.bin"})
            expected.erase(gone);
        FileList names({u"README.TXT", u"data"});
        ASSERT_EQ(::DeleteFromArchive(W(archive), 1, names.Get(), 0, 0, 0, c.password, 0, nullptr, nullptr), 1)
            << ::GetLastArchiveError();
        EXPECT_EQ(Names(archive, c.password), expected);
        const Text target = NewWorkFolder(u"after-delete");
        ASSERT_EQ(::ExtractArchive(W(archive), 1, W(target), nullptr, 0, c.password, nullptr, nullptr, nullptr,
                                   nullptr),
                  1)
            << ::GetLastArchiveError();
        EXPECT_TRUE(ReadBytes(target + u"\\bin\\tool.exe") == ReadBytes(FixturePath(u"src\\bin\\tool.exe")));
        const std::string unix = UnixPath(archive);
        EXPECT_NE(Run7zz("t -pSecret1 " + unix).find("Everything is Ok"), std::string::npos);
    }
    // The item list stays encrypted where it was.
    const Text he = CopyOf(u"aes-he.7z");
    FileList names({u"readme.txt"});
    ASSERT_EQ(::DeleteFromArchive(W(he), 1, names.Get(), 0, 0, 0, L"Secret1", 0, nullptr, nullptr), 1);
    const std::string wrong = Run7zz("l -pwrong " + UnixPath(he));
    EXPECT_NE(wrong.find("Wrong password"), std::string::npos) << wrong;
    EXPECT_EQ(wrong.find("tool.exe"), std::string::npos) << wrong;
}

TEST_F(ArchiveDelete, FailuresGiveTheLibrarysErrorNumbers) {
    const Text archive = CopyOf(u"solid.7z");
    const std::string before = ReadBytes(archive);
    g_queryKind = 0;
    FileList missing({u"not-there.txt"});
    EXPECT_EQ(::DeleteFromArchive(W(archive), 1, missing.Get(), 0, 0, 0, L"", 0, nullptr, &Query), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorNotFound);
    EXPECT_EQ(g_queryKind, kQueryItemNotFound);
    EXPECT_EQ(Show(g_queryPath), "not-there.txt");
    EXPECT_TRUE(ReadBytes(archive) == before) << "nothing to remove leaves the file alone";

    const Text he = CopyOf(u"aes-he.7z");
    FileList names({u"readme.txt"});
    EXPECT_EQ(::DeleteFromArchive(W(he), 1, names.Get(), 0, 0, 0, L"", 0, nullptr, nullptr), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorPassword);
    // Solid data encrypted: removing one item repacks the others, which
    // needs the password.
    const Text aes = CopyOf(u"aes.7z");
    EXPECT_EQ(::DeleteFromArchive(W(aes), 1, names.Get(), 0, 0, 0, L"", 0, nullptr, nullptr), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorPassword);
    EXPECT_EQ(::DeleteFromArchive(W(FixturePath(u"missing.7z")), 1, names.Get(), 0, 0, 0, L"", 0, nullptr, nullptr),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorMissing);

    // A one-file stream has nothing to remove an item from.
    const Text gz = NewWorkFolder(u"delete-gz") + u"\\r.gz";
    FileList one({FixturePath(u"src\\readme.txt")});
    ASSERT_EQ(::CreateArchive(W(gz), kFormatGzip, one.Get(), nullptr, kModeNew, L"", L"", nullptr, nullptr, 0), 1);
    FileList readme({u"readme.txt"});
    EXPECT_EQ(::DeleteFromArchive(W(gz), 1, readme.Get(), 0, 0, 0, L"", 0, nullptr, nullptr), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorUnsupported);
}

}  // namespace
}  // namespace qiv::test
