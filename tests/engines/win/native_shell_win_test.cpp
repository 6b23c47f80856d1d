// The shell operations of the native engine against the real system: a
// shortcut made through the shell's link object and read back through
// IShellLinkW, then removed by the uninstall; the environment change
// broadcast reaching a top-level window; a file type's verbs read back
// through the registry and removed again.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/scope_exit.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "engines/native_shell_operations.h"
#include "system/registry.h"
#include "tests/engines/native_undo_fixture.h"

namespace qiv {
namespace {

// The operations read their fields by position, so the order of the braces matters, and a field
// without a value is passed as an empty text to keep the later ones in place.
TStringList Fields(std::initializer_list<Text> fields) {
    TStringList list;
    for (const Text& field : fields) list.Add(field);
    return list;
}

// A shell link as IShellLinkW reads it back.
struct LinkReadBack {
    Text target, arguments, workingFolder, description, iconFile;
    int iconIndex = 0;
    int showCommand = 0;
};

// Answers false when the link object cannot be made, lacks IPersistFile or cannot load the file;
// out is filled only after a successful load.
bool ReadLink(const Text& path, LinkReadBack& out) {
    // A thread that already has this apartment answers S_FALSE, which is a success and must be
    // balanced too. A thread in another mode gets a failure, and uninitializing then would undo
    // somebody else's call.
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto end = MakeScopeExit([apartment] {
        if (SUCCEEDED(apartment)) ::CoUninitialize();
    });
    // Declared after the scope exit so that both interfaces are released before CoUninitialize
    // runs.
    UniqueCom<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.Put()))))
        return false;
    // The same object seen through a second interface: loading the file here fills what the
    // getters of link answer.
    UniqueCom<IPersistFile> file;
    if (FAILED(link.Get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Put())))) return false;
    if (FAILED(file.Get()->Load(W(path), STGM_READ))) return false;
    // One buffer serves all the getters, so each text is taken out before the next call overwrites
    // it.
    wchar_t buffer[MAX_PATH * 2] = {};
    // SLGP_RAWPATH gives the path as stored, with environment variables left unexpanded.
    link.Get()->GetPath(buffer, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
    out.target = FromW(buffer);
    link.Get()->GetArguments(buffer, MAX_PATH * 2);
    out.arguments = FromW(buffer);
    link.Get()->GetWorkingDirectory(buffer, MAX_PATH * 2);
    out.workingFolder = FromW(buffer);
    link.Get()->GetDescription(buffer, MAX_PATH * 2);
    out.description = FromW(buffer);
    link.Get()->GetIconLocation(buffer, MAX_PATH * 2, &out.iconIndex);
    out.iconFile = FromW(buffer);
    link.Get()->GetShowCmd(&out.showCommand);
    return true;
}

// The show command in a link file's header (offset 0x3C of the 76-byte
// ShellLinkHeader); -1 when the file cannot be read.
int ShowCommandOfFile(const Text& path) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    unsigned char header[76] = {};
    DWORD read = 0;
    // A file shorter than the header counts as unreadable; -1 equals none of the show commands
    // compared with it.
    if (!file || !::ReadFile(file.Get(), header, sizeof(header), &read, nullptr) || read != sizeof(header)) return -1;
    DWORD show = 0;
    // Bytes 60 to 63 of the header; copied, because a byte array need not be aligned for a DWORD.
    std::memcpy(&show, header + 0x3C, sizeof(show));
    return static_cast<int>(show);
}

class NativeShellWinTest : public test::NativeUndoFixture {
protected:
    bool Run(TextView kind, const TStringList& fields) { return RunOperation(thread_, kind, fields); }
    // An ASSERT returns from the function it stands in, so a failure here ends this helper but the
    // calling test still runs its remaining checks.
    void AppendAndUndo() {
        Text created;
        AppendNativeLogs(base_, created);
        ASSERT_EQ(Undo(), 1);
    }
    // Fresh for each test, since the fixture is built anew, but shared by all the operations
    // within one.
    TNativeThread thread_;
};

TEST_F(NativeShellWinTest, AShortcutReadsBackThroughTheShellLinkAndTheUninstallRemovesIt) {
    struct Case {
        TextView state;
        int shown;
    };
    // The state field is not the show command itself: 0, 1 and 2 must arrive in the file as 1, 3
    // and 7.
    const Case cases[] = {{u"0", SW_SHOWNORMAL}, {u"1", SW_SHOWMAXIMIZED}, {u"2", SW_SHOWMINNOACTIVE}};
    // Two levels below the test folder, so that the undo has a parent folder to remove as well.
    const Text folder = folderText_ + u"Start Menu\\Qiv Tools";
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.state));
        ASSERT_TRUE(Run(kNativeCreateShortcut,
                        Fields({u"Qiv Tool", u"The Qiv tool", folder, u"C:\\windows\\notepad.exe", u"/p \"a b.txt\"",
                                u"C:\\windows", u"C:\\windows\\notepad.exe", u"2", Text(c.state)})));
        const Text link = folder + u"\\Qiv Tool.lnk";
        LinkReadBack read;
        ASSERT_TRUE(ReadLink(link, read));
        EXPECT_EQ(ToUtf8(read.target), "C:\\windows\\notepad.exe");
        EXPECT_EQ(ToUtf8(read.arguments), "/p \"a b.txt\"");
        // Handed over without the trailing backslash, stored with it.
        EXPECT_EQ(ToUtf8(read.workingFolder), "C:\\windows\\");
        EXPECT_EQ(ToUtf8(read.description), "The Qiv tool");
        EXPECT_EQ(ToUtf8(read.iconFile), "C:\\windows\\notepad.exe");
        EXPECT_EQ(read.iconIndex, 2);
        // Wine's link object reads every show command back as the normal
        // one; the file's header holds what was saved.
        EXPECT_EQ(ShowCommandOfFile(link), c.shown);
        AppendAndUndo();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(link)));
        // The folders the shortcut needed went with it.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folderText_ + u"Start Menu")));
        // The cases share one fixture, so the next must not start with what this one left pending.
        ClearPending();
    }
}

// The top-level window that notes the environment broadcasts it receives.
struct SettingWatcher {
    // Static because a window procedure is a plain function without an object; a test must
    // therefore reset it before counting.
    static inline int environmentChanges = 0;
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The message may come with a null lParam, which must be ruled out before a string is
        // built from it. Broadcasts about other settings are not counted.
        if (message == WM_SETTINGCHANGE && lParam != 0 &&
            std::wstring(reinterpret_cast<const wchar_t*>(lParam)) == L"Environment")
            ++environmentChanges;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
};

TEST_F(NativeShellWinTest, AnEnvironmentChangeIsBroadcastToTheTopLevelWindows) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = SettingWatcher::Procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QivSettingWatcher";
    ::RegisterClassW(&windowClass);
    // Without a parent it is a top-level window, which a broadcast needs: a message-only window
    // would receive none. It is never shown.
    UniqueWindow window(::CreateWindowExW(0, L"QivSettingWatcher", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                          nullptr, windowClass.hInstance, nullptr));
    ASSERT_TRUE(window);
    // Takes the folder's name from its twelfth character on, which ties the variable to this
    // test's folder; substr throws if the name has fewer than 11 characters.
    const Text name = u"QIV_WIN_" + folder_.filename().u16string().substr(11);
    SettingWatcher::environmentChanges = 0;
    ASSERT_TRUE(Run(kNativeSetEnvironment, Fields({name, u"%SystemRoot%\\qiv", u"0", u"1", u"TRUE", u"FALSE"})));
    MSG message;
    // Messages sent from another thread reach the procedure only while this thread pumps. Up to 50
    // rounds of 10 ms give about half a second, and the loop ends as soon as one change is
    // counted.
    for (int i = 0; i < 50 && SettingWatcher::environmentChanges == 0; ++i) {
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        ::Sleep(10);
    }
    EXPECT_EQ(SettingWatcher::environmentChanges, 1);
    Text value;
    uint32_t error = 0;
    EXPECT_TRUE(RegReadString(kHkeyCurrentUser, Text(kUserEnvironmentKey), name, error, value));
    // The reference to SystemRoot must survive as written, not expanded.
    EXPECT_EQ(value, u"%SystemRoot%\\qiv");
    // The uninstall removes it and tells the windows again.
    AppendAndUndo();
    // The count is not reset, so this waits for it to go from 1 to 2.
    for (int i = 0; i < 50 && SettingWatcher::environmentChanges == 1; ++i) {
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        ::Sleep(10);
    }
    EXPECT_EQ(SettingWatcher::environmentChanges, 2);
    EXPECT_FALSE(RegValueExists(kHkeyCurrentUser, Text(kUserEnvironmentKey), name, u""));
}

TEST_F(NativeShellWinTest, AFileTypeOfTheMachineIsSeenUnderTheClassesRootAndGoesWithTheUninstall) {
    const Text progId = u"Qiv.WinDoc." + folder_.filename().u16string().substr(11);
    const Text extension = u".qw" + folder_.filename().u16string().substr(11);
    // Packed twice: each verb is a pair of name and parameters, and the pairs together form a
    // single field.
    const Text verbs = test::Comma({test::Comma({u"open", u"\"%1\""}), test::Comma({u"edit", u"/e \"%1\""})});
    ASSERT_TRUE(Run(kNativeCreateFileType, Fields({progId, u"C:\\Qiv\\app.exe", u"Qiv Win Doc", u"", u"", u"FALSE",
                                                   u"FALSE", u"TRUE", u"TRUE", u"FALSE", extension, verbs})));
    // The machine's classes show through HKEY_CLASSES_ROOT.
    for (const auto& [key, value] : std::vector<std::pair<Text, Text>>{
             {extension, progId},
             {progId, u"Qiv Win Doc"},
             {progId + u"\\Shell\\open\\Command", u"\"C:\\Qiv\\app.exe\" \"%1\""},
             {progId + u"\\Shell\\edit\\Command", u"\"C:\\Qiv\\app.exe\" /e \"%1\""}}) {
        SCOPED_TRACE(ToUtf8(key));
        Text read;
        uint32_t error = 0;
        // The empty name reads the key's default value.
        EXPECT_TRUE(RegReadString(kHkeyClassesRoot, key, u"", error, read));
        EXPECT_EQ(ToUtf8(read), ToUtf8(value));
    }
    AppendAndUndo();
    // This root merges the classes of the machine and of the user, so a missing key here is
    // missing from both.
    EXPECT_FALSE(RegKeyExists(kHkeyClassesRoot, progId, u""));
    EXPECT_FALSE(RegKeyExists(kHkeyClassesRoot, extension, u""));
}

}  // namespace
}  // namespace qiv
