// The pinning table's system calls on a real shortcut in the prefix: the
// shell's automation object lists its verbs (Wine offers no pin verbs, so
// a pin caption is put in place of the resources and the invocation is
// recorded instead of done), the property writes load, set and save the
// link without harming it (Wine's property store keeps nothing, so what
// is written is checked as calls in the portable tests), the language
// files are found below a folder, and the Quick Launch folder is the
// user's.
#include "system/shell_pinning.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "core/run_state.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

using test::ScopedValue;

constexpr CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct LinkFacts {
    Text target;
    Text arguments;
};

void SaveLink(const Text& path, const LinkFacts& facts) {
    UniqueCom<IShellLinkW> link;
    ASSERT_EQ(::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW),
                                 reinterpret_cast<void**>(link.Put())),
              S_OK);
    link.Get()->SetPath(W(facts.target));
    link.Get()->SetArguments(W(facts.arguments));
    UniqueCom<IPersistFile> file;
    ASSERT_EQ(link.Get()->QueryInterface(__uuidof(IPersistFile), reinterpret_cast<void**>(file.Put())), S_OK);
    ASSERT_EQ(file.Get()->Save(W(path), TRUE), S_OK);
}

LinkFacts LoadLink(const Text& path) {
    UniqueCom<IShellLinkW> link;
    ::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW),
                       reinterpret_cast<void**>(link.Put()));
    UniqueCom<IPersistFile> file;
    if (!link || FAILED(link.Get()->QueryInterface(__uuidof(IPersistFile), reinterpret_cast<void**>(file.Put()))) ||
        FAILED(file.Get()->Load(W(path), STGM_READ)))
        return {u"<not loaded>", Text()};
    wchar_t target[MAX_PATH] = {}, arguments[MAX_PATH] = {};
    link.Get()->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    link.Get()->GetArguments(arguments, MAX_PATH);
    return {FromW(target), FromW(arguments)};
}

// The real shell's verbs of a file; an invocation is noted, not done.
class NotedVerbs final : public ShellVerbList {
public:
    NotedVerbs(std::unique_ptr<ShellVerbList> real, std::vector<Text>& noted) : real_(std::move(real)), noted_(noted) {}
    int Count() override { return real_->Count(); }
    Text Name(int index) override { return real_->Name(index); }
    void Invoke(int index) override { noted_.push_back(real_->Name(index)); }

private:
    std::unique_ptr<ShellVerbList> real_;
    std::vector<Text>& noted_;
};

class ShellPinningWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitialize(nullptr);
        std::random_device random;
        folder_ = test::TempFolder() + u"qiv-pin-" + IntToText(random() % 1000000) + u"\\";
        std::filesystem::create_directories(std::filesystem::path(folder_));
        link_ = folder_ + u"Notes.lnk";
        SaveLink(link_, {u"C:\\windows\\notepad.exe", u"/a b.txt"});
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(folder_), ec);
        ::CoUninitialize();
    }

    Text folder_;
    Text link_;
    ScopedValue<ShellPinningFunctions> table_{ShellPinningSystem()};
    ScopedValue<TStringList> pinned_{PinnedPaths(), TStringList()};
};

TEST_F(ShellPinningWinTest, TheShellListsTheVerbsOfARealShortcut) {
    const std::unique_ptr<ShellVerbList> verbs = ShellPinningSystem().OpenVerbs(link_);
    ASSERT_NE(verbs, nullptr);
    std::vector<Text> names;
    for (int i = 0; i < verbs->Count(); ++i) names.push_back(verbs->Name(i));
    EXPECT_NE(std::find(names.begin(), names.end(), u"&Open"), names.end());
    EXPECT_EQ(ShellPinningSystem().OpenVerbs(folder_ + u"missing.lnk"), nullptr);
}

TEST_F(ShellPinningWinTest, APinReachesTheShortcutsRealVerbByItsCaptionWithoutTheAccelerator) {
    std::vector<Text> noted;
    ShellPinningFunctions& t = ShellPinningSystem();
    t.Version = [] { return ShellPinVersion{6, 1}; };
    // The taskbar's pin caption of this "system" is the shell's "Open".
    t.FindFilesBelow = [this](const Text&, const Text&) {
        TStringList files;
        files.Add(folder_ + u"shell32.dll.mui");
        return files;
    };
    t.ReadStringResource = [](const Text&, uint32_t id) { return id == 5386 ? Text(u"Open") : Text(); };
    t.OpenVerbs = [&noted, open = t.OpenVerbs](const Text& path) -> std::unique_ptr<ShellVerbList> {
        std::unique_ptr<ShellVerbList> real = open(path);
        return real ? std::make_unique<NotedVerbs>(std::move(real), noted) : nullptr;
    };
    EXPECT_EQ(PinShortcutNoRedirect(link_, u"", {true, false, false}, PinMode::Pin, nullptr), u"");
    EXPECT_EQ(noted, std::vector<Text>{u"&Open"});
    EXPECT_EQ(qiv::Run().PlatformName, u"Win32");
}

TEST_F(ShellPinningWinTest, PropertyWritesSaveTheShortcutUnharmed) {
    ShellPinningFunctions& t = ShellPinningSystem();
    const LinkPropertyValue values[] = {
        {kPropertyAppUserModelId, kVtLpwstr, u"Maker.Notes", 0},
        {kPropertyPreventPinning, kVtBool, Text(), -1},
        {kPropertyStartPinOption, kVtUi4, Text(), 1},
    };
    for (const LinkPropertyValue& value : values) {
        SCOPED_TRACE(testing::Message() << "property " << value.Property);
        EXPECT_TRUE(t.WriteLinkProperty(link_, value));
        const LinkFacts facts = LoadLink(link_);
        EXPECT_EQ(facts.target, u"C:\\windows\\notepad.exe");
        EXPECT_EQ(facts.arguments, u"/a b.txt");
    }
    EXPECT_TRUE(t.AddLinkDataFlags(link_, kLinkRunAsUser));
    EXPECT_EQ(LoadLink(link_).target, u"C:\\windows\\notepad.exe");
    // A thread that never entered COM writes too (the Marechal timer's and
    // a silent run's main thread may not have).
    bool written = false, flagged = false;
    std::thread([&] {
        written = t.WriteLinkProperty(link_, values[0]);
        flagged = t.AddLinkDataFlags(link_, kLinkRunAsUser);
    }).join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(flagged);
    // A file that is no shortcut is not touched.
    const Text text = folder_ + u"plain.lnk";
    std::ofstream(std::filesystem::path(text)) << "not a link";
    EXPECT_FALSE(t.WriteLinkProperty(text, values[0]));
    EXPECT_FALSE(t.AddLinkDataFlags(text, kLinkRunAsUser));
    EXPECT_EQ(test::ReadAll(text), "not a link");
}

TEST_F(ShellPinningWinTest, LanguageFilesAreFoundAnywhereBelowTheFolder) {
    for (const Text& sub : {Text(u"en-US"), Text(u"de-DE\\inner"), Text(u"empty")})
        std::filesystem::create_directories(std::filesystem::path(folder_ + sub));
    std::ofstream(std::filesystem::path(folder_ + u"en-US\\shell32.dll.mui")) << "x";
    std::ofstream(std::filesystem::path(folder_ + u"de-DE\\inner\\shell32.dll.mui")) << "x";
    std::ofstream(std::filesystem::path(folder_ + u"empty\\other.mui")) << "x";
    TStringList found = ShellPinningSystem().FindFilesBelow(folder_, u"shell32.dll.mui");
    std::vector<Text> files = found.Lines();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<Text>{folder_ + u"de-DE\\inner\\shell32.dll.mui", folder_ + u"en-US\\shell32.dll.mui"}));
    EXPECT_EQ(ShellPinningSystem().ReadStringResource(folder_ + u"en-US\\shell32.dll.mui", 5386), u"");
}

TEST_F(ShellPinningWinTest, TheQuickLaunchFolderLiesInTheUsersApplicationData) {
    wchar_t appData[MAX_PATH] = {};
    ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData), S_OK);
    EXPECT_EQ(QuickLaunchFolder(), FromW(appData) + u"\\Microsoft\\Internet Explorer\\Quick Launch\\");
}

}  // namespace
}  // namespace qiv
