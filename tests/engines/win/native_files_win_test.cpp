// A setup made by the setup builder with the native engine on, run
// silently under Wine (tests/engines/fixtures/native/files.setup): its
// "Install Files" statements copy the media files into nested sub-folders
// of the prefix with their attributes, count a shared library under
// SharedDlls, register a real COM server DLL through regsvr32, and, run a
// second time while the shared library is held open by this process,
// schedule its replacement for the next restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/engines/win/native_run_support.h"

namespace qiv {
namespace {

using namespace native_run;

constexpr char16_t kTarget[] = u"C:\\QivNativeFiles\\";
constexpr char16_t kSharedDlls[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
constexpr char16_t kSessionManager[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char16_t kSelfRegKey[] = u"Software\\QivNative\\SelfReg";

// The NUL-separated items of a multi-string value.
std::vector<Text> Items(const Value& value) {
    std::vector<Text> items;
    Text text = TextOf(value);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(u'\0', at);
        const Text item = text.substr(at, end == Text::npos ? Text::npos : end - at);
        if (item.empty()) break;
        items.push_back(item);
        if (end == Text::npos) break;
        at = end + 1;
    }
    return items;
}

bool Mentions(const Text& item, const Text& part) {
    Text a = item, b = part;
    ::CharUpperBuffW(reinterpret_cast<wchar_t*>(a.data()), static_cast<DWORD>(a.size()));
    ::CharUpperBuffW(reinterpret_cast<wchar_t*>(b.data()), static_cast<DWORD>(b.size()));
    return a.find(b) != Text::npos;
}

// The restart renames that name `part`, each as "from -> to".
std::vector<Text> PendingRenamesOf(const Text& part) {
    std::vector<Text> pairs;
    const std::optional<Value> value =
        ReadValue(HKEY_LOCAL_MACHINE, kSessionManager, u"PendingFileRenameOperations", View::Bits64);
    if (!value) return pairs;
    const std::vector<Text> items = Items(*value);
    for (size_t i = 0; i + 1 < items.size(); i += 2)
        if (Mentions(items[i], part) || Mentions(items[i + 1], part)) pairs.push_back(items[i] + u" -> " + items[i + 1]);
    return pairs;
}

// Takes this test's renames out of the value again.
void DropPendingRenamesOf(const Text& part) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(kSessionManager), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, key.Put()) != 0)
        return;
    const std::optional<Value> value =
        ReadValue(HKEY_LOCAL_MACHINE, kSessionManager, u"PendingFileRenameOperations", View::Bits64);
    if (!value) return;
    const std::vector<Text> items = Items(*value);
    Text kept;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (Mentions(items[i], part) || Mentions(items[i + 1], part)) continue;
        kept += items[i] + u'\0' + items[i + 1] + u'\0';
    }
    if (kept.empty()) {
        ::RegDeleteValueW(key.Get(), L"PendingFileRenameOperations");
        return;
    }
    kept += u'\0';
    ::RegSetValueExW(key.Get(), L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(kept.data()), static_cast<DWORD>(kept.size() * sizeof(char16_t)));
}

void DropSharedCount(const Text& file) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(kSharedDlls), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.Put()) == 0)
        ::RegDeleteValueW(key.Get(), W(file));
}

std::optional<DWORD> SharedCount(const Text& file) {
    const std::optional<Value> value = ReadValue(HKEY_LOCAL_MACHINE, kSharedDlls, file, View::Bits32);
    if (!value || value->type != REG_DWORD || value->bytes.size() != 4) return std::nullopt;
    DWORD count = 0;
    std::memcpy(&count, value->bytes.data(), 4);
    return count;
}

void Clean() {
    const Text shared = Text(kTarget) + u"shared.dll";
    DropSharedCount(shared);
    DropPendingRenamesOf(kTarget);
    DeleteKeyTree(HKEY_CURRENT_USER, kSelfRegKey, View::Bits32);
    for (const Text name : {u"docs\\en\\readme.txt", u"docs\\en\\more\\notes.txt"})
        ::SetFileAttributesW(W(Text(kTarget) + name), FILE_ATTRIBUTE_NORMAL);
    test::DeleteTree(kTarget);
}

class NativeFilesRun : public ::testing::Test {
protected:
    void SetUp() override {
        Clean();
        const Text data = folder_.Root() + u"data\\";
        ::CreateDirectoryW(W(data), nullptr);
        ::CreateDirectoryW(W(data + u"docs"), nullptr);
        test::WriteAll(data + u"docs\\readme.txt", "read me");
        test::WriteAll(data + u"docs\\notes.txt", "notes");
        test::WriteAll(data + u"shared.dll", "shared, first");
        ASSERT_TRUE(::CopyFileW(W(test::BuildPath("native_fixtures/selfreg.dll")), W(data + u"selfreg.dll"), FALSE));
        program_ = folder_.Make(u"files", Fixture("files.setup"));
    }
    void TearDown() override { Clean(); }

    test::SetupRun Run() { return test::RunSetup(folder_.CommandLine(program_, u"/S"), folder_.Root()); }

    NativeSetupFolder folder_{u"native-files"};
    Text program_;
};

TEST_F(NativeFilesRun, InstallsCountsRegistersAndReplacesAFileInUseAtTheNextRestart) {
    const Text readme = Text(kTarget) + u"docs\\en\\readme.txt";
    const Text notes = Text(kTarget) + u"docs\\en\\more\\notes.txt";
    const Text shared = Text(kTarget) + u"shared.dll";
    const Text server = Text(kTarget) + u"bin\\selfreg.dll";
    ASSERT_FALSE(SharedCount(shared));

    test::SetupRun run = Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(test::ReadAll(readme), "read me");
    EXPECT_EQ(test::ReadAll(notes), "notes");
    for (const Text& file : {readme, notes}) {
        const DWORD attributes = ::GetFileAttributesW(W(file));
        EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
            << ToUtf8(file);
    }
    EXPECT_EQ(::GetFileAttributesW(W(shared)) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    EXPECT_EQ(SharedCount(shared), std::optional<DWORD>(1));
    // regsvr32 ran the installed DLL's registration entry.
    const std::optional<Value> registered = ReadValue(HKEY_CURRENT_USER, kSelfRegKey, u"Registered", View::Bits32);
    ASSERT_TRUE(registered);
    EXPECT_TRUE(Mentions(TextOf(*registered), server));
    EXPECT_TRUE(PendingRenamesOf(kTarget).empty());

    // The second run meets the shared library held open by this process.
    test::WriteAll(folder_.Root() + u"data\\shared.dll", "shared, second");
    {
        UniqueKernelHandle held(::CreateFileW(W(shared), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.Valid());
        run = Run();
    }
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(test::ReadAll(shared), "shared, first");
    // Counted once more, and the new copy waits in the engine cache for the
    // restart that puts it in place.
    EXPECT_EQ(SharedCount(shared), std::optional<DWORD>(2));
    const std::vector<Text> renames = PendingRenamesOf(kTarget);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_TRUE(Mentions(renames[0], u"move.0 -> "));
    EXPECT_TRUE(Mentions(renames[0], u"!\\??\\" + shared));
    const Text copy = folder_.Cache() + u"{E3A1C9B2-4D5F-4A6E-8B7C-9D0E1F2A3B4C}\\move.0";
    EXPECT_EQ(test::ReadAll(copy), "shared, second");
}

}  // namespace
}  // namespace qiv
