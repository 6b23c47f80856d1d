// The undo of the journal's elements against the prefix's real system: a
// file held open by another process left for deletion at restart (the
// session manager's pending renames), a real service deleted through the
// service control manager, a real environment value under
// HKEY_CURRENT_USER\Environment, the ODBC installer bound from the system
// folder, and the system folders of the registration tool.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/case_map.h"
#include "core/number_text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "engines/native_journal.h"
#include "engines/native_thread.h"
#include "engines/native_undo.h"
#include "system/registry.h"
#include "tests/engines/native_undo_fixture.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

using test::Comma;
using test::NativeUndoFixture;

constexpr wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";

// The pending renames of the session manager as one text, NULs as '|'.
Text PendingRenames() {
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ,
                     nullptr, nullptr, &size) != ERROR_SUCCESS)
        return Text();
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ,
                     nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        return Text();
    Text text = FromW(buffer.data(), size / sizeof(wchar_t));
    std::replace(text.begin(), text.end(), u'\0', u'|');
    return text;
}

// A service control manager or service handle, closed with the scope.
using ScHandle = std::unique_ptr<SC_HANDLE__, decltype(&CloseServiceHandle)>;
ScHandle Own(SC_HANDLE handle) { return ScHandle(handle, &CloseServiceHandle); }

using NativeUndoWin = NativeUndoFixture;

TEST_F(NativeUndoWin, AFileHeldByAnotherProcessIsLeftForDeletionAtRestart) {
    const Text path = folderText_ + u"held by child.dll";
    test::WriteAll(path, "held");
    Record(u"Create File", path);

    // The child inherits a handle that shares nothing and keeps it while it
    // waits for its input.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueKernelHandle file(
        CreateFileW(W(path), GENERIC_READ, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.Valid());
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    UniqueKernelHandle input(readEnd), feed(writeEnd);
    SetHandleInformation(feed.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    PROCESS_INFORMATION child{};
    std::wstring command = L"cmd.exe /q /k";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &child));
    UniqueKernelHandle process(child.hProcess), childThread(child.hThread);
    file.Reset();
    input.Reset();

    EXPECT_EQ(Undo(), 1);
    EXPECT_NE(GetFileAttributesW(W(path)), INVALID_FILE_ATTRIBUTES) << "still held";
    EXPECT_TRUE(NativeJob().RebootRequired);
    EXPECT_TRUE(Logged(u"          < " + path + u" >"));
    EXPECT_NE(UpperCase(PendingRenames()).find(UpperCase(u"\\??\\" + path + u"||")), Text::npos)
        << ToUtf8(PendingRenames());

    feed.Reset();  // end of input: the child ends
    if (WaitForSingleObject(process.Get(), 10000) != WAIT_OBJECT_0) TerminateProcess(process.Get(), 1);
}

TEST_F(NativeUndoWin, DeleteServiceRemovesARealService) {
    const Text name = u"QivUndoTest" + IntToText(GetCurrentProcessId());
    {
        const ScHandle manager = Own(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ASSERT_NE(manager, nullptr);
        // Never started: any program serves.
        const ScHandle service = Own(
            CreateServiceW(manager.get(), W(name), W(name), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, L"C:\\windows\\system32\\notepad.exe",
                           nullptr, nullptr, nullptr, nullptr, nullptr));
        ASSERT_NE(service, nullptr) << GetLastError();
    }
    Record(u"Create Service", name);
    // Once more: the second undo finds the service gone and counts it done.
    Record(u"Create Service", name);
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"ASK");
    qiv::Run().SilentMode = false;

    EXPECT_EQ(Undo(), 1);
    EXPECT_TRUE(Questions().empty());
    const ScHandle manager = Own(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ASSERT_NE(manager, nullptr);
    const ScHandle service = Own(OpenServiceW(manager.get(), W(name), SERVICE_QUERY_STATUS));
    const DWORD error = GetLastError();
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(error, kServiceDoesNotExist);
    // Each element's data line and its line of the deletion.
    const std::vector<Text> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"        < " + name + u" >"), 4);
}

TEST_F(NativeUndoWin, DeleteEnvironmentChangesTheUsersRealValue) {
    const Text name = u"QIV_UNDO_" + IntToText(GetCurrentProcessId());
    uint32_t error = 0;
    ASSERT_TRUE(RegWriteExpandString(kHkeyCurrentUser, u"Environment", name, u"", error, u"%SystemRoot%;C:\\qiv"));
    Record(u"Set Environment", Comma({IntToText(static_cast<int32_t>(kHkeyCurrentUser)), u"Environment", name,
                                      u";C:\\qiv", u"2", u"FALSE"}));

    EXPECT_EQ(Undo(), 1);
    uint32_t type = 0;
    Text value;
    EXPECT_TRUE(RegReadValueType(kHkeyCurrentUser, u"Environment", name, u"", type));
    EXPECT_EQ(type, kRegExpandSz);
    EXPECT_TRUE(RegReadExpandString(kHkeyCurrentUser, u"Environment", name, error, value));
    EXPECT_EQ(value, u"%SystemRoot%") << "kept unexpanded";
    EXPECT_TRUE(Logged(u"        < " + name + u"=%SystemRoot% >"));
    RegRemoveValue(kHkeyCurrentUser, u"Environment", name, u"", error);
}

TEST_F(NativeUndoWin, RemoveOdbcDsnCallsTheInstallerOfTheSystemFolder) {
    Record(u"Create ODBC DSN", Comma({u"Qiv Source", u"Qiv No Such Driver", u"TRUE"}));
    EXPECT_EQ(Undo(), 1);
    // The installer was bound and asked; it knows no such driver.
    EXPECT_NE(GetModuleHandleW(L"odbccp32.dll"), nullptr);
    EXPECT_FALSE(Logged(u"        < Qiv Source >"));
}

TEST_F(NativeUndoWin, TheRegistrationToolComesFromTheSystemFolderOfItsBitness) {
    wchar_t system[MAX_PATH] = {}, wow64[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    ASSERT_NE(GetSystemWow64DirectoryW(wow64, MAX_PATH), 0u);
    const NativeUndoFunctions& undo = NativeUndoSystem();
    EXPECT_TRUE(TextEqual(undo.SystemFolder(true), FromW(system) + u"\\", true));
    EXPECT_TRUE(TextEqual(undo.SystemFolder(false), FromW(wow64) + u"\\", true));
    EXPECT_NE(GetFileAttributesW(W(undo.SystemFolder(false) + u"regsvr32.exe")), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace qiv
