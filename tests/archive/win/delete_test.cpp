// Removing items from archives through qiv.lib.
#include <gtest/gtest.h>

#include <set>

#include "core/win/wide.h"
#include "tests/archive/win/archive_test_support.h"

namespace qiv::test {
namespace {

Text CopyOf(const Text& fixture) {
    const Text copy = NewWorkFolder(u"delete") + u"\\" + fixture.substr(fixture.find_last_of(u'\\') + 1);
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
        std::set<Text> expected = ListedNames(archive, c.password);
        for (const char16_t* gone : {u"readme.txt", u"data", u"data\\random.bin", u"data\\zeros.bin"})
            expected.erase(gone);
        FileList names({u"README.TXT", u"data"});
        ASSERT_EQ(::DeleteFromArchive(W(archive), 1, names.Get(), 0, 0, 0, c.password, 0, nullptr, nullptr), 1)
            << ::GetLastArchiveError();
        EXPECT_EQ(ListedNames(archive, c.password), expected);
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
    // Removing an item of a solid block decodes the block to pack the others
    // again: what cannot be decoded there (solid data encrypted and no or
    // the wrong password, broken data) fails the call with the number of
    // its cause, and the archive stays as it was.
    const struct {
        const char16_t* fixture;
        const char16_t* item;
        const wchar_t* password;
        int32_t error;
    } repacked[] = {
        {u"aes.7z", u"readme.txt", L"", kArchiveErrorPassword},
        {u"aes.7z", u"readme.txt", L"wrong", kArchiveErrorPassword},
        {u"other\\bad-end.7z", u"f10.txt", L"", kArchiveErrorData},  // broken after the last item of its block
    };
    for (const auto& c : repacked) {
        SCOPED_TRACE(Show(c.fixture) + " password " + Show(FromW(c.password)));
        const Text copy = CopyOf(c.fixture);
        const std::string original = ReadBytes(copy);
        FileList item({c.item});
        EXPECT_EQ(::DeleteFromArchive(W(copy), 1, item.Get(), 0, 0, 0, c.password, 0, nullptr, nullptr), 0);
        EXPECT_EQ(::GetLastArchiveError(), c.error);
        EXPECT_TRUE(ReadBytes(copy) == original);
        EXPECT_EQ(ReadTree(copy.substr(0, copy.rfind(u'\\'))).size(), 1u) << "no temporary file is left";
    }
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
