// The start-up road end to end: setups made from descriptions, run as their
// own processes under Wine, with the temporary folder pointed at a folder of
// the test. Exit codes, error boxes, the log's line sequence, the support
// folder and the files that the run reads beside the program.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tests/support/win/setup_fixture.h"
#include "ui/form_text.h"

namespace qiv {
namespace {

const std::vector<Text> kLinesBeforeExecutor = {
    u"<Quillantrove>",       u"    <SupportDir>",    u"    </SupportDir>",    u"    <StubSize>",
    u"    </StubSize>",      u"    <StubData>",      u"    </StubData>",      u"    <GlobalLists>",
    u"  <SetupSplash>",      u"    </GlobalLists>",  u"    <ExtractArchive>", u"    </ExtractArchive>",
    u"    <ResourcePath>",   u"    </ResourcePath>", u"    <Dialogs>",        u"    </Dialogs>",
    u"  </SetupSplash>",     u"  <RunScript>",
};
const std::vector<Text> kLinesAfterExecutor = {
    u"  </RunScript>", u"  <Free>", u"  </Free>", u"  <CachedSupportDir>", u"  </CachedSupportDir>",
    u"</Quillantrove>",
};

const char kPlainScript[] =
    "title = Start-up Test\n"
    "> Comment \"nothing to do\"\n"
    "> Comment \"and nothing more\"\n";

bool Exists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

std::vector<Text> SupportFolders(const Text& temp) {
    std::vector<Text> found;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileW(W(temp + u"qiv*"), &data));
    if (!find) return found;
    do found.push_back(FromW(data.cFileName));
    while (::FindNextFileW(find.Get(), &data));
    return found;
}

class MainBlock : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = test::TempFolder() + u"startup-" + IntToText(random() % 1000000) + u"\\";
        setup_ = root_ + u"setup\\";
        temp_ = root_ + u"tmp\\";
        ::CreateDirectoryW(W(root_), nullptr);
        ::CreateDirectoryW(W(setup_), nullptr);
        ::CreateDirectoryW(W(temp_), nullptr);
        log_ = root_ + u"setup.log";
    }
    void TearDown() override { test::DeleteTree(root_); }

    Text MakeSetup(const std::string& description, bool withResource = true,
                   const std::string& languageFile = std::string()) {
        const Text program = test::MakeSetupProgram(setup_, u"demo", description, languageFile);
        if (withResource) test::MakeResourceArchive(setup_ + u"demo.res", {{u"readme.txt", "from the archive\r\n"}});
        return program;
    }
    test::SetupRun Start(const Text& program, const Text& switches) {
        return test::RunSetup(u"\"" + program + u"\" " + switches + u" \"/l=" + log_ + u"\"", temp_);
    }
    std::vector<Text> Log() const { return test::ReadLogLines(log_); }

    Text root_, setup_, temp_, log_;
};

TEST_F(MainBlock, NormalSilentRunEndsWithZeroAndLogsTheWholeRoad) {
    const Text program = MakeSetup(kPlainScript);
    const test::SetupRun run = Start(program, u"/s");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty());

    const std::vector<Text> log = Log();
    ASSERT_GE(log.size(), kLinesBeforeExecutor.size() + kLinesAfterExecutor.size());
    EXPECT_EQ(std::vector<Text>(log.begin(), log.begin() + kLinesBeforeExecutor.size()), kLinesBeforeExecutor);
    EXPECT_EQ(std::vector<Text>(log.end() - kLinesAfterExecutor.size(), log.end()), kLinesAfterExecutor);
    // Between the brackets stand the executor's own lines only.
    const std::vector<Text> executor(log.begin() + kLinesBeforeExecutor.size(), log.end() - kLinesAfterExecutor.size());
    ASSERT_FALSE(executor.empty());
    EXPECT_EQ(executor.front(), u"    <Variables>");
    EXPECT_EQ(executor.back(), u"    </ExitScript>");

    // The support folder and every per-run copy are gone after the run.
    EXPECT_TRUE(SupportFolders(temp_).empty());
    EXPECT_TRUE(test::FilesIn(temp_).empty());
}

TEST_F(MainBlock, SupportFolderSkipsTakenNamesAndCarriesTheArchiveAndInstallerFiles) {
    // A file qiv1 and a folder qiv2 are taken; the dialog's form file names
    // the support folder the run chose. Dialogs are registered under their
    // 0-based statement index; a disabled one is not registered. (The
    // resource archive carries no dialog file, so the registration fails
    // and says why; the run ends before the dialog statement.)
    std::ofstream(W(temp_ + u"qiv1")) << "taken";
    ::CreateDirectoryW(W(temp_ + u"qiv2"), nullptr);
    std::ofstream(W(setup_ + u"demo.msi"), std::ios::binary) << "package";
    const Text program = MakeSetup(
        "title = Dialogs\n"
        "> Comment \"one\"\n"
        "> [disabled] Display Dialog \"Hidden\" \"\" \"\" \"\"\n"
        "> Comment \"three\"\n"
        "> Terminate Install\n"
        "> Display Dialog \"Welcome\" \"\" \"\" \"\"\n");
    EXPECT_EQ(Start(program, u"/s").exitCode, 0);

    const std::vector<Text> log = Log();
    std::vector<Text> dialogLines;
    for (const Text& line : log)
        if (line.rfind(u"Dialog ", 0) == 0) dialogLines.push_back(line);
    ASSERT_EQ(dialogLines.size(), 1u);
    const Text form = temp_ + u"qiv3\\Welcome.dfm";
    EXPECT_EQ(dialogLines[0], u"Dialog 4 not loaded from " + form + u": Cannot open file \"" + form + u"\"");
    // qiv3 is removed; the names that were taken before stay.
    EXPECT_TRUE(Exists(temp_ + u"qiv1"));
    EXPECT_TRUE(Exists(temp_ + u"qiv2"));
    EXPECT_FALSE(Exists(temp_ + u"qiv3"));
}

// A dialog statement of a silent run shows nothing but leaves the dialogs'
// folder, the support folder, the process's current one: the end of the
// run removes the folder all the same.
TEST_F(MainBlock, ASilentRunThatReachesADialogRemovesItsSupportFolder) {
    const Text program = MakeSetup(
        "title = Dialogs\n"
        "> Display Dialog \"Welcome\" \"R1\" \"\" \"\"\n"
        "> Terminate with Exit Code \"5\"\n",
        false);
    const std::vector<uint8_t> form = ui::CompileFormText("object Welcome: TPoolTemplate\n  Caption = 'Welcome'\nend");
    test::MakeResourceArchive(setup_ + u"demo.res", {{u"Welcome.dfm", std::string(form.begin(), form.end())}});
    EXPECT_EQ(Start(program, u"/s").exitCode, 5);
    EXPECT_TRUE(SupportFolders(temp_).empty());
}

TEST_F(MainBlock, EarlyEndsGiveTheirExitCodesAndBoxesUnlessSilent) {
    struct Case {
        const char* name;
        std::string description;  // empty: the engine without setup data
        int resource;             // 0 none, 1 a real archive, 2 a damaged one
        long exitCode;
        Text boxText;
    } cases[] = {
        {"no setup data", "", 1, 13, u"For internal use only"},
        {"no resource archive", kPlainScript, 0, 14, u"Setup resource not found"},
        {"damaged resource archive", kPlainScript, 2, 15, u"Setup resource decompression failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Text program = test::MakeSetupProgram(setup_, u"demo", c.description);
        ::DeleteFileW(W(setup_ + u"demo.res"));
        if (c.resource == 1) test::MakeResourceArchive(setup_ + u"demo.res", {{u"a.txt", "a"}});
        if (c.resource == 2) std::ofstream(W(setup_ + u"demo.res"), std::ios::binary) << "7z? not really";

        const test::SetupRun silent = Start(program, u"/s");
        EXPECT_EQ(silent.exitCode, c.exitCode);
        EXPECT_TRUE(silent.boxes.empty());
        // The run ends at once: no closing lines; its support folder goes
        // all the same.
        const std::vector<Text> log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back(), u"</Quillantrove>");
        EXPECT_EQ(log[1], u"    <SupportDir>") << "the run had a support folder";
        EXPECT_TRUE(SupportFolders(temp_).empty());
        test::DeleteTree(temp_);
        ::CreateDirectoryW(W(temp_), nullptr);

        const test::SetupRun shown = Start(program, u"");
        EXPECT_EQ(shown.exitCode, c.exitCode);
        ASSERT_EQ(shown.boxes.size(), 1u);
        EXPECT_EQ(shown.boxes[0].text, c.boxText);
        EXPECT_TRUE(SupportFolders(temp_).empty());
        test::DeleteTree(temp_);
        ::CreateDirectoryW(W(temp_), nullptr);
    }
}

TEST_F(MainBlock, ExceptionInsideTheRunIsARuntimeErrorWithCleanUp) {
    // Setup data cut off inside its first block cannot be read.
    const Text program = MakeSetup(kPlainScript);
    {
        std::string bytes;
        {
            std::ifstream in(W(program), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t cut = bytes.find("nothing to do");
        ASSERT_NE(cut, std::string::npos);
        bytes.resize(cut + 5);
        std::ofstream(W(program), std::ios::binary | std::ios::trunc) << bytes;
    }
    const test::SetupRun shown = Start(program, u"");
    EXPECT_EQ(shown.exitCode, 11);
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].text.rfind(u"Runtime error in install: ", 0), 0u) << ToUtf8(shown.boxes[0].text);
    EXPECT_GT(shown.boxes[0].text.size(), Text(u"Runtime error in install: ").size());

    const test::SetupRun silent = Start(program, u"/s");
    EXPECT_EQ(silent.exitCode, 11);
    EXPECT_TRUE(silent.boxes.empty());
    // The clean-up still runs; before it, the log holds what the box said.
    const std::vector<Text> log = Log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<Text>(log.end() - 4, log.end()),
              (std::vector<Text>{shown.boxes[0].text, u"  <CachedSupportDir>", u"  </CachedSupportDir>",
                                 u"</Quillantrove>"}));
    EXPECT_TRUE(SupportFolders(temp_).empty());
}

TEST_F(MainBlock, LanguageFileAfterTheLibraryReplacesTheMessages) {
    // Lines 1 and 2 of a language block; line 2 is the missing-resource text.
    const Text program = MakeSetup(kPlainScript, false, "\xEF\xBB\xBFline one\r\nRessource fehlt\r\n");
    const test::SetupRun shown = Start(program, u"");
    EXPECT_EQ(shown.exitCode, 14);
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].text, u"Ressource fehlt");
    // The copy of the language file does not outlive the run's reading of it.
    for (const Text& folder : SupportFolders(temp_))
        for (const Text& file : test::FilesIn(temp_ + folder + u"\\")) EXPECT_EQ(file.find(u".loc"), Text::npos);
}

TEST_F(MainBlock, TwoSetupsStartedTogetherUseTheirOwnSupportFolders) {
    // A resource archive large enough that the two runs overlap; each run
    // names its support folder through the form file of its dialog.
    std::string big(48 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : big) c = static_cast<char>(random());
    test::MakeSetupProgram(setup_, u"demo", "title = Twins\n> Terminate Install\n> Display Dialog \"Twin\" \"\" \"\" \"\"\n");
    test::MakeResourceArchive(setup_ + u"demo.res", {{u"big.bin", big}});
    const Text program = setup_ + u"demo.exe";
    const Text logA = root_ + u"a.log", logB = root_ + u"b.log";
    auto a = std::async(std::launch::async, [&] {
        return test::RunSetup(u"\"" + program + u"\" /s \"/l=" + logA + u"\"", temp_).exitCode;
    });
    auto b = std::async(std::launch::async, [&] {
        return test::RunSetup(u"\"" + program + u"\" /s \"/l=" + logB + u"\"", temp_).exitCode;
    });
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
    auto folderOf = [&](const Text& log) {
        for (const Text& line : test::ReadLogLines(log))
            if (line.rfind(u"Dialog 1 not loaded", 0) == 0) return line.substr(line.find(temp_));
        return Text();
    };
    const Text folderA = folderOf(logA), folderB = folderOf(logB);
    EXPECT_FALSE(folderA.empty());
    EXPECT_FALSE(folderB.empty());
    EXPECT_NE(folderA, folderB);
    EXPECT_TRUE(SupportFolders(temp_).empty());
}

bool ReadRegistryValue(HKEY root, const Text& key, const Text& name, DWORD& type, std::string& data) {
    UniqueRegKey opened;
    if (::RegOpenKeyExW(root, W(key), 0, KEY_READ, opened.Put()) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    if (::RegQueryValueExW(opened.Get(), W(name), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    data.assign(size, '\0');
    return ::RegQueryValueExW(opened.Get(), W(name), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
           ERROR_SUCCESS;
}

TEST_F(MainBlock, CompatibilityValuesFollowTheWindowsVersion) {
    const Text persisted =
        u"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";
    // Windows 10 (the prefix's own version): the host-application value.
    const Text program = MakeSetup(kPlainScript);
    EXPECT_EQ(Start(program, u"/s").exitCode, 0);
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(ReadRegistryValue(HKEY_CLASSES_ROOT, u"Applications\\demo.exe", u"IsHostApp", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, persisted, program, type, data));

    // The same setup named vista.exe, which Wine runs as Windows Vista: the
    // compatibility assistant's value, named by the program's full path.
    const Text vista = setup_ + u"vista.exe";
    ASSERT_TRUE(::CopyFileW(W(program), W(vista), FALSE));
    ASSERT_TRUE(::CopyFileW(W(setup_ + u"demo.res"), W(setup_ + u"vista.res"), FALSE));
    {
        UniqueRegKey appDefaults;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\vista.exe", 0, nullptr, 0,
                                    KEY_SET_VALUE, nullptr, appDefaults.Put(), nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(appDefaults.Get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"vista"),
                         6 * sizeof(wchar_t));
    }
    EXPECT_EQ(Start(vista, u"/s").exitCode, 0);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\vista.exe");
    ASSERT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, persisted, vista, type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(data.data()), 32u);
    EXPECT_FALSE(ReadRegistryValue(HKEY_CLASSES_ROOT, u"Applications\\vista.exe", u"IsHostApp", type, data));
}

TEST_F(MainBlock, SystemLibrariesPlantedBesideTheProgramAreNotLoaded) {
    // Copies of real system libraries under their own names, beside the
    // program; the run stops at its error box while the test looks at the
    // modules the process has loaded. (Not version.dll: Wine's own user32
    // imports it, so the loader resolves it from the program's folder before
    // the engine's first instruction runs; Windows keeps user32 and its
    // imports among the known system libraries.)
    const Text program = MakeSetup(kPlainScript, false);
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const Text planted[] = {u"uxtheme.dll",  u"dwmapi.dll",   u"userenv.dll", u"propsys.dll",
                            u"setupapi.dll", u"comctl32.dll", u"oleacc.dll",  u"apphelp.dll"};
    for (const Text& name : planted)
        ASSERT_TRUE(::CopyFileW(W(FromW(system) + u"\\" + name), W(setup_ + name), FALSE)) << ToUtf8(name);

    std::vector<Text> fromSetupFolder;
    bool looked = false;
    const test::SetupRun run = test::RunSetup(u"\"" + program + u"\"", temp_, 60000, [&](DWORD processId) {
        UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
        if (snapshot.Get() == INVALID_HANDLE_VALUE) return;
        MODULEENTRY32W module{};
        module.dwSize = sizeof(module);
        for (BOOL more = ::Module32FirstW(snapshot.Get(), &module); more; more = ::Module32NextW(snapshot.Get(), &module)) {
            looked = true;
            const Text path = FromW(module.szExePath);
            if (TextEqual(path.substr(0, setup_.size()), setup_, true)) fromSetupFolder.push_back(FromW(module.szModule));
        }
    });
    EXPECT_EQ(run.exitCode, 14);
    ASSERT_TRUE(looked);
    for (Text& name : fromSetupFolder) name = LowerCase(name);
    std::sort(fromSetupFolder.begin(), fromSetupFolder.end());
    EXPECT_EQ(fromSetupFolder, (std::vector<Text>{u"demo.exe", u"qiv.lib"}));
}

}  // namespace
}  // namespace qiv
