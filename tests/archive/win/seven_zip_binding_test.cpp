// Set7zipDllDirectory: the work folder gets exactly the 7z.dll that qiv.lib
// carries, and only that file, held against writes, is loaded.
#include <gtest/gtest.h>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/archive/win/archive_test_support.h"
#include "tests/support/win/process.h"

namespace qiv::test {
namespace {

// The folder a child process binds (set by the parent for the child role).
constexpr const wchar_t* kChildFolderVariable = L"QIV_CHILD_7Z_FOLDER";

class SevenZipBinding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FixturePath(Text()).empty()) << "QIV_ARCHIVE_FIXTURES is set by the ctest fixture";
        carried_ = ReadBytes(WinePathOf("QIV_SEVEN_ZIP_DLL"));
        ASSERT_GT(carried_.size(), 100000u) << "QIV_SEVEN_ZIP_DLL names the build's 7z.dll";
    }
    void TearDown() override { BindingChanged(); }

    // Whether archives can be read through the binding in force.
    static int32_t ListWorks() {
        ArchiveListEntry* first = nullptr;
        int32_t count = 0;
        void* h = ::OpenListArchive(W(FixturePath(u"lzma2.7z")), 0, nullptr, 0, 0, 0, L"", &first, &count);
        if (!h) return ::GetLastArchiveError();
        ::CloseListArchive(h);
        return count > 0 ? 0 : -1;
    }

    std::string carried_;
};

TEST_F(SevenZipBinding, FreshFolderGetsTheCarriedCopyHeldAgainstWrites) {
    const Text folder = NewWorkFolder(u"fresh");
    const Text dll = folder + u"\\7z.dll";
    ASSERT_EQ(::Set7zipDllDirectory(W(folder)), 1) << ::GetLastArchiveError();
    EXPECT_TRUE(ReadBytes(dll) == carried_);
    EXPECT_EQ(ListWorks(), 0);
    // While bound, nobody can change, delete or rename the file.
    EXPECT_FALSE(UniqueKernelHandle(::CreateFileW(W(dll), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                  FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr)));
    EXPECT_FALSE(::DeleteFileW(W(dll)));
    EXPECT_FALSE(::MoveFileW(W(dll), W(folder + u"\\moved.dll")));
    // The module in the process is that file.
    const HMODULE module = ::GetModuleHandleW(L"7z.dll");
    ASSERT_NE(module, nullptr);
    wchar_t path[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(module, path, MAX_PATH), 0u);
    EXPECT_EQ(Show(FromW(path)), Show(dll));
}

TEST_F(SevenZipBinding, PlantedFilesAreReplacedByTheCarriedCopy) {
    const struct {
        const char* what;
        std::string bytes;
        DWORD attributes;
    } cases[] = {
        {"garbage", "MZ this is no library", FILE_ATTRIBUTE_NORMAL},
        {"empty", "", FILE_ATTRIBUTE_NORMAL},
        {"truncated copy", carried_.substr(0, carried_.size() / 2), FILE_ATTRIBUTE_NORMAL},
        {"one byte changed", [&] {
             std::string b = carried_;
             b[b.size() / 2] ^= 0x01;
             return b;
         }(), FILE_ATTRIBUTE_NORMAL},
        {"longer copy", carried_ + "tail", FILE_ATTRIBUTE_NORMAL},
        {"read-only garbage", "MZ", FILE_ATTRIBUTE_READONLY},
    };
    for (const auto& c : cases) {
        const Text folder = NewWorkFolder(u"planted");
        WriteBytes(folder + u"\\7z.dll", c.bytes);
        ::SetFileAttributesW(W(folder + u"\\7z.dll"), c.attributes);
        ASSERT_EQ(::Set7zipDllDirectory(W(folder)), 1) << c.what << ": " << ::GetLastArchiveError();
        EXPECT_TRUE(ReadBytes(folder + u"\\7z.dll") == carried_) << c.what;
        EXPECT_EQ(ListWorks(), 0) << c.what;
    }
}

TEST_F(SevenZipBinding, FileThatCannotBeMadeTheCarriedCopyIsNotLoaded) {
    const struct {
        const char* what;
        bool exact;       // the planted bytes are the carried copy
        DWORD access;     // of the handle that someone else keeps open
        DWORD share;
    } cases[] = {
        // Someone who may still write could change the file after the check.
        {"exact copy open for writing", true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"other file open for writing", false, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        // Cannot be deleted or rewritten, and is not the carried copy.
        {"other file held for reading", false, GENERIC_READ, FILE_SHARE_READ},
    };
    for (const auto& c : cases) {
        const Text folder = NewWorkFolder(u"held");
        const Text dll = folder + u"\\7z.dll";
        WriteBytes(dll, c.exact ? carried_ : std::string("MZ planted"));
        UniqueKernelHandle held(::CreateFileW(W(dll), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held) << c.what;
        EXPECT_EQ(::Set7zipDllDirectory(W(folder)), 0) << c.what;
        EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorLibraryFile) << c.what;
        EXPECT_EQ(ListWorks(), kArchiveErrorNoLibrary) << c.what << ": nothing is bound after a failed binding";
    }
    EXPECT_EQ(::Set7zipDllDirectory(nullptr), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorArgument);
    EXPECT_EQ(::Set7zipDllDirectory(W(FixturePath(u"work\\no-such-folder"))), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorLibraryFile);
}

TEST_F(SevenZipBinding, CarriedCopyHeldByAnotherLoaderIsUsed) {
    // In this process: a read handle without write or delete sharing, as a
    // process that has the file loaded keeps it.
    const Text folder = NewWorkFolder(u"shared");
    WriteBytes(folder + u"\\7z.dll", carried_);
    {
        UniqueKernelHandle held(::CreateFileW(W(folder + u"\\7z.dll"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        ASSERT_EQ(::Set7zipDllDirectory(W(folder)), 1) << ::GetLastArchiveError();
        EXPECT_EQ(ListWorks(), 0);
    }
    // Across processes, as the out-of-process extraction meets it: this
    // process keeps the folder bound while a child binds the same folder.
    ASSERT_TRUE(::SetEnvironmentVariableW(kChildFolderVariable, W(folder)));
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const long code = RunAndWait(u"\"" + FromW(self) + u"\" --gtest_filter=SevenZipBinding.ChildRoleBindsTheSameFolder");
    ::SetEnvironmentVariableW(kChildFolderVariable, nullptr);
    EXPECT_EQ(code, 0) << "the child could not bind the copy that this process holds";
    EXPECT_TRUE(ReadBytes(folder + u"\\7z.dll") == carried_);
}

// Runs only as the child of CarriedCopyHeldByAnotherLoaderIsUsed, which
// names the folder in the environment.
TEST_F(SevenZipBinding, ChildRoleBindsTheSameFolder) {
    wchar_t folder[MAX_PATH];
    if (::GetEnvironmentVariableW(kChildFolderVariable, folder, MAX_PATH) == 0)
        GTEST_SKIP() << "child role of CarriedCopyHeldByAnotherLoaderIsUsed";
    // The parent's copy can be neither deleted nor rewritten from here.
    EXPECT_FALSE(::DeleteFileW((std::wstring(folder) + L"\\7z.dll").c_str()));
    ASSERT_EQ(::Set7zipDllDirectory(folder), 1) << ::GetLastArchiveError();
    EXPECT_EQ(ListWorks(), 0);
}

}  // namespace
}  // namespace qiv::test
