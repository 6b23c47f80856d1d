// Under Wine: "Is File Locked" on a file another process holds,
// "Is MSI Setup Installed" for a product msiexec installed and one that is
// missing, "Register Library" over the fixture COM server, and a .NET tool
// run through fake tools placed where the framework's would be (Wine has
// no .NET).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/scope_exit.h"
#include "core/variable_access.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "executor/command_table.h"
#include "tests/engines/win/fixtures/com_server.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/win/files.h"
#include "tests/support/win/installer_packages.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedVariable;

// Dispatches service statements while the tests change the real system around them: a second
// process holds a file, a package is installed, a COM server is registered, and a fake tool is put
// below the Windows folder. Most answers come back through RunForResult, which scopes RESULT to
// one call, so callers must name RESULT as the statement's output. Files go into a folder per test
// that TearDown deletes. Changes outside it are undone by scope exits, which also run when a
// failed ASSERT leaves the test early.
Text RunForResult(const Text& command, std::initializer_list<Text> params) {
    // Starts empty, so an answer left by an earlier statement cannot pass for this one's.
    ScopedVariable result(u"RESULT", u"");
    OneStatement statement(command, params);
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    // The returned text is built before the locals are destroyed, so it is read while RESULT is
    // still in scope.
    return GetVariable(u"RESULT");
}

class ServiceStatementsWin : public ::testing::Test {
protected:
    void SetUp() override {
        // The spaces in the name make the statements and the command lines below cope with paths
        // that need quotes.
        folder_ = test::TempFolder() + u"qiv stmts " + IntToText(std::random_device{}() % 1000000) + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr));
    }
    void TearDown() override { test::DeleteTree(folder_); }

    // Makes an empty file, replacing one of the same name. The handle closes on return, so the
    // caller gets a file that this process no longer holds.
    Text NewFile(const Text& name) {
        const Text path = folder_ + name;
        const UniqueKernelHandle file(
            ::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(file.Valid());
        return path;
    }

    Text folder_;
};

TEST_F(ServiceStatementsWin, AFileHeldByAnotherProcessIsLockedAndFreeAgainAfterwards) {
    const Text file = NewFile(u"held.dat");
    EXPECT_EQ(RunForResult(u"Is File Locked", {file, u"RESULT"}), u"FALSE");
    // A file that does not exist counts as not locked, not as an error.
    EXPECT_EQ(RunForResult(u"Is File Locked", {folder_ + u"missing.dat", u"RESULT"}), u"FALSE");

    // holdrun keeps the file open without sharing while its program runs;
    // the program's marker shows that holdrun has the file (it opens it
    // before it starts the program).
    const Text marker = folder_ + u"started.txt";
    // Five pings about a second apart keep the program alive for roughly four seconds after the
    // marker appears. The check for TRUE has to fall within that time.
    const Text command = u"\"" + test::BuildPath("holdrun.exe") + u"\" \"" + file +
                         u"\" cmd.exe /c \"echo x> \"" + marker + u"\" & ping -n 5 127.0.0.1\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into its command line, so it gets a modifiable copy. The cast holds
    // because wchar_t has 16 bits on Windows.
    std::u16string line = command;
    ASSERT_TRUE(::CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
    const UniqueKernelHandle process(info.hProcess);
    const UniqueKernelHandle thread(info.hThread);
    bool held = false;
    // Waits at most 200 times 50 ms, about ten seconds, and stops as soon as the marker is there.
    for (int i = 0; i < 200 && !held; ++i) {
        held = ::GetFileAttributesW(W(marker)) != INVALID_FILE_ATTRIBUTES;
        if (!held) ::Sleep(50);
    }
    // Read only for the failure message: 259 (STILL_ACTIVE) means holdrun runs but no marker came,
    // another value that it has already ended.
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    ASSERT_TRUE(held) << "holdrun: " << code;
    EXPECT_EQ(RunForResult(u"Is File Locked", {file, u"RESULT"}), u"TRUE");
    // The file is free only once holdrun has ended, so the last check must wait for the process.
    ASSERT_EQ(::WaitForSingleObject(process.Get(), 30000), WAIT_OBJECT_0);
    EXPECT_EQ(RunForResult(u"Is File Locked", {file, u"RESULT"}), u"FALSE");
}

TEST_F(ServiceStatementsWin, AnMsiProductInstalledByMsiexecIsInstalledAMissingOneIsNot) {
    const test::InstallerPackage package = test::FixturePackage("maintained");
    ASSERT_EQ(test::InstallQuietly(package), 0);
    // Set up only after the install succeeded; from here on the product is removed however the
    // test ends.
    const auto remove = MakeScopeExit([&package] { test::RemoveQuietly(package.productCode); });
    EXPECT_EQ(RunForResult(u"Is MSI Setup Installed", {package.productCode, u"RESULT"}), u"TRUE");
    EXPECT_EQ(RunForResult(u"Is MSI Setup Installed", {u"{5A1E0003-0000-4000-8000-000000000003}", u"RESULT"}),
              u"FALSE");
}

TEST_F(ServiceStatementsWin, RegisterLibraryRegistersAndUnregistersTheFixtureServer) {
    // The key is deleted before the first registration too, since one left by an earlier run would
    // make the first keyExists check pass by itself.
    const Text classKey = u"CLSID\\" + FromW(QIV_TEST_COMSERVER_CLSID);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, W(classKey));
    const auto clean = MakeScopeExit([&] { ::RegDeleteTreeW(HKEY_CLASSES_ROOT, W(classKey)); });
    const Text server = folder_ + u"server.dll";
    const Text failing = folder_ + u"failing.dll";
    ASSERT_TRUE(::CopyFileW(W(test::BuildPath("test-servers/qiv_test_comserver.dll")), W(server), FALSE));
    ASSERT_TRUE(::CopyFileW(W(test::BuildPath("test-servers/qiv_test_comserver_failing.dll")), W(failing), FALSE));
    // Opens the key anew on each call, so it sees the registry as the last statement left it.
    const auto keyExists = [&] {
        HKEY key = nullptr;
        const bool found = ::RegOpenKeyExW(HKEY_CLASSES_ROOT, W(classKey), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (found) ::RegCloseKey(key);
        return found;
    };
    EXPECT_EQ(RunForResult(u"Register Library", {server, u"TRUE", u"RESULT"}), u"TRUE");
    EXPECT_TRUE(keyExists());
    EXPECT_EQ(RunForResult(u"Register Library", {server, u"FALSE", u"RESULT"}), u"TRUE");
    EXPECT_FALSE(keyExists());
    // A library that is there but fails to register and a file that is missing both answer FALSE.
    EXPECT_EQ(RunForResult(u"Register Library", {failing, u"TRUE", u"RESULT"}), u"FALSE");
    EXPECT_EQ(RunForResult(u"Register Library", {folder_ + u"missing.dll", u"TRUE", u"RESULT"}), u"FALSE");
}

TEST_F(ServiceStatementsWin, AMissingVersion4ToolMovesTheRunOnToVersion2) {
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    const Text net = IncludeBackslash(FromW(windows)) + u"Microsoft.NET\\";
    const Text framework = net + u"Framework\\";
    const Text v2 = framework + u"v2.0.50727\\";
    // Only what this test makes goes again.
    const bool madeNet = ::CreateDirectoryW(W(net), nullptr) != FALSE;
    // CreateDirectoryW returns FALSE for a folder that already exists, so each flag is true only
    // for a folder made here. Parents come first, as the call makes one level at a time.
    const bool madeFramework = ::CreateDirectoryW(W(framework), nullptr) != FALSE;
    const bool madeV2 = ::CreateDirectoryW(W(v2), nullptr) != FALSE;
    const Text fake = v2 + u"ngen.exe";
    const auto clean = MakeScopeExit([&] {
        ::DeleteFileW(W(fake));
        // Innermost first, after the fake tool is deleted: RemoveDirectoryW takes only empty
        // folders.
        if (madeV2) ::RemoveDirectoryW(W(v2));
        if (madeFramework) ::RemoveDirectoryW(W(framework));
        if (madeNet) ::RemoveDirectoryW(W(net));
        ::SetEnvironmentVariableW(L"QIV_TOOLTRACE_LOG", nullptr);
    });
    // Stops when the version 2 folder was there before, so the fake never overwrites the ngen.exe
    // of an installed framework.
    ASSERT_TRUE(madeV2);
    ASSERT_TRUE(::CopyFileW(W(test::BuildPath("tooltrace.exe")), W(fake), FALSE));
    const Text log = folder_ + u"tools.log";
    ::SetEnvironmentVariableW(L"QIV_TOOLTRACE_LOG", W(log));
    const Text assembly = NewFile(u"lib.dll");
    OneStatement statement(u"Generate Native Images", {assembly});
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    // Binary mode keeps the carriage return that the comparison below expects. If no tool ran and
    // no log was made, the text stays empty and the comparison fails.
    std::ifstream in(std::filesystem::path(reinterpret_cast<const wchar_t*>(log.c_str())), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Version 4 is missing; version 2 answered 0, so version 1.1 (missing
    // too) was not tried.
    EXPECT_EQ(FromUtf8(text.str()), fake + u"|" + RemoveBackslash(folder_) + u"|install \"" + assembly + u"\"\r\n");
}

}  // namespace
}  // namespace qiv
