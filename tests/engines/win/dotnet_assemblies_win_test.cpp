// The assembly cache road under Wine against the recording Fusion.dll of
// the tests (tests/engines/win/fixtures/fake_fusion.cpp): fake framework
// keys point the install root at a temporary folder holding the fixture as
// v4.0.30319\Fusion.dll, and every call through the engine's own
// IAssemblyCache declaration must arrive with its flags, path and install
// reference intact; also the native "Install Assembly" operation and the
// undo of its element.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/win/wide.h"
#include "engines/dotnet_assemblies.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "system/registry.h"
#include "tests/engines/native_undo_fixture.h"
#include "tests/support/win/process.h"

// Under Wine the fixture loads only with the override "fusion=n" (Wine
// prefers its built-in fusion.dll); the test's environment sets it.
namespace qiv {
namespace {

constexpr TextView kFrameworkKey = u"SOFTWARE\\Microsoft\\.NETFramework";
constexpr TextView kReference =
    u"ref 32 0 {2ec93463-b0c3-45e1-8364-327e96aea856} {PRODUCT} Quillantrove";

class DotNetAssembliesWinTest : public test::NativeUndoFixture {
protected:
    void SetUp() override {
        NativeUndoFixture::SetUp();
        uint32_t error = 0;
        // A machine with a framework already would be changed by the test.
        ASSERT_FALSE(RegKeyExists(kHkeyLocalMachine, Text(kFrameworkKey), u""))
            << "this machine has a .NET Framework";
        ownKeys_ = true;
        root_ = folderText_ + u"framework\\";
        fusionFolder_ = root_ + u"v4.0.30319\\";
        ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(fusionFolder_)));
        ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, Text(kFrameworkKey), u"InstallRoot", u"", error, root_));
        ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, Text(kFrameworkKey) + u"\\Policy\\v4.0", u"30319", u"",
                                   error, u"30319-30319"));
        ResetDotNetFolders();
        media_ = folderText_ + u"media\\";
        ::CreateDirectoryW(W(media_), nullptr);
        qiv::Run().MediaFolder = media_;
        ScriptVariables().SetItem(u"PRODUCTCODE", u"{PRODUCT}");
    }
    void TearDown() override {
        uint32_t error = 0;
        if (ownKeys_) RegRemoveKeyTree(kHkeyLocalMachine, Text(kFrameworkKey), u"", error);
        ResetDotNetFolders();
        NativeUndoFixture::TearDown();
    }
    void PlaceFusion() {
        ASSERT_TRUE(::CopyFileW(W(test::BuildPath("test-servers/fusion/Fusion.dll")), W(fusionFolder_ + u"Fusion.dll"),
                                FALSE));
    }
    // The fixture's record of the calls, one a line.
    std::vector<Text> Calls() const {
        std::ifstream in(std::filesystem::path(fusionFolder_ + u"Fusion.dll.txt"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Text text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
        std::vector<Text> lines;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find(u"\r\n", start);
            if (end == Text::npos) break;
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    void ForgetCalls() const { ::DeleteFileW(W(fusionFolder_ + u"Fusion.dll.txt")); }

    bool ownKeys_ = false;
    Text root_, fusionFolder_, media_;
};

TEST_F(DotNetAssembliesWinTest, CallsReachTheCacheWithTheirFlagsNamesAndReference) {
    PlaceFusion();
    const Text ref(kReference);
    struct Case {
        const char* what;
        bool install;
        Text target;
        bool option;  // force for an install, without reference for an uninstall
        bool succeeds;
        Text call;
    };
    const Case cases[] = {
        {"refresh", true, u"C:\\m\\a.dll", false, true, u"install 1 C:\\m\\a.dll " + ref},
        {"force refresh", true, u"C:\\m\\b.dll", true, true, u"install 2 C:\\m\\b.dll " + ref},
        {"failing install", true, u"C:\\m\\fail.dll", true, false, u"install 2 C:\\m\\fail.dll " + ref},
        {"referenced uninstall", false, u"A, Version=1.0.0.0", false, true,
         u"uninstall 0 A, Version=1.0.0.0 " + ref + u" none"},
        {"unreferenced uninstall", false, u"B", true, true, u"uninstall 0 B no reference none"},
        {"failing uninstall", false, u"failing", false, false, u"uninstall 0 failing " + ref + u" none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetCalls();
        {
            TAssemblyCacheInfo cache;
            ASSERT_TRUE(cache.HasCache());
            const bool result = c.install ? cache.InstallAssembly(c.target, u"{PRODUCT}", c.option)
                                          : cache.UninstallAssembly(c.target, u"{PRODUCT}", c.option);
            EXPECT_EQ(result, c.succeeds);
        }
        // The cache is made with reserved 0 and released once, before the
        // library goes.
        EXPECT_EQ(Calls(), (std::vector<Text>{u"create 0", c.call, u"release 0"}));
    }
    // Every cache let the library go: the fixture can be deleted.
    EXPECT_TRUE(::DeleteFileW(W(fusionFolder_ + u"Fusion.dll")));
}

TEST_F(DotNetAssembliesWinTest, WithoutFusionOrFrameworkThereIsNoCache) {
    // The framework folder without Fusion.dll.
    {
        TAssemblyCacheInfo cache;
        EXPECT_FALSE(cache.HasCache());
        EXPECT_FALSE(cache.InstallAssembly(u"C:\\m\\a.dll", u"{PRODUCT}", false));
        EXPECT_FALSE(cache.UninstallAssembly(u"A", u"{PRODUCT}", true));
    }
    // Fusion.dll present, but no policy key: no framework folder.
    PlaceFusion();
    uint32_t error = 0;
    ASSERT_TRUE(RegRemoveKeyTree(kHkeyLocalMachine, Text(kFrameworkKey) + u"\\Policy", u"", error));
    ResetDotNetFolders();
    {
        TAssemblyCacheInfo cache;
        EXPECT_FALSE(cache.HasCache());
        EXPECT_FALSE(cache.InstallAssembly(u"C:\\m\\a.dll", u"{PRODUCT}", false));
    }
    EXPECT_TRUE(Calls().empty());
}

TEST_F(DotNetAssembliesWinTest, InstallAssemblyOperationAndItsUndoGoThroughTheCache) {
    PlaceFusion();
    {
        std::ofstream(std::filesystem::path(media_ + u"asm.dll"), std::ios::binary) << "assembly";
    }
    THashedStringList& table = Script().NativeFileTable;
    for (const Text& line : {Text(u"H1"), Text(), Text(u"asm.dll"), Text(u"Asm, Version=1.0.0.0")}) table.Add(line);
    ScriptVariables().SetItem(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
    TStringList fields;
    for (const Text& field : {Text(u"H1"), folderText_ + u"app\\", Text(u"TRUE")}) fields.Add(field);
    TNativeThread thread;
    ASSERT_TRUE(RunOperation(thread, kNativeInstallAssembly, fields));
    EXPECT_EQ(Calls(), (std::vector<Text>{u"create 0", u"install 2 " + media_ + u"asm.dll " + Text(kReference),
                                          u"release 0"}));
    EXPECT_TRUE(Logged(u"        < GAC: asm.dll >"));

    // The recorded element removes the assembly by its name, with the
    // setup's reference.
    ForgetCalls();
    Text created;
    AppendNativeLogs(base_, created);
    ClearPending();
    ASSERT_EQ(Undo(), 1);
    EXPECT_EQ(Calls(), (std::vector<Text>{u"create 0", u"uninstall 0 Asm, Version=1.0.0.0 " + Text(kReference) +
                                                           u" none",
                                          u"release 0"}));
    EXPECT_TRUE(Logged(u"        < GAC: Asm, Version=1.0.0.0 >"));
}

TEST_F(DotNetAssembliesWinTest, TheUndoFailsQuietlyWithoutACache) {
    // No framework Fusion.dll: the undo falls back to the system folder's,
    // which Wine does not have; the element is done without its log line.
    test::NativeUndoFixture::Record(kUndoRemoveAssembly, u"Asm, Version=1.0.0.0");
    ClearPending();
    ASSERT_EQ(Undo(), 1);
    EXPECT_FALSE(Logged(u"        < GAC: Asm, Version=1.0.0.0 >"));
}

}  // namespace
}  // namespace qiv
