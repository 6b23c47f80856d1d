// Self-registration for real under Wine: the test COM server DLL (and its
// failing variant), the test EXE server and type libraries made here with
// CreateTypeLib2, each registered and unregistered through
// RegisterLibrary, with the traces they leave in the registry checked; and
// the executable header test of the prefix's 64-bit and 32-bit programs.
#include "engines/com_registration.h"

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/run_state.h"
#include "core/path_text.h"
#include "core/win/handle.h"
#include "core/win/platform_mode.h"
#include "core/win/wide.h"
#include "engines/win/com_registration_win.h"
#include "tests/engines/win/fixtures/com_server.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

// Comparing and printing as UTF-8 lets a failed check show a readable path.
std::string Show(TextView t) { return ToUtf8(t); }

// The text value; false when the key or the value is missing.
bool ReadText(HKEY root, const Text& key, const wchar_t* name, Text& value) {
    // The buffer is zeroed and its size is given in bytes, one character short, so the text stays
    // terminated: 2048 - 2 = 2046 bytes. A longer value, or one that isn't REG_SZ, makes the call
    // fail and counts as missing. A null name reads the key's default value, and `value` is left
    // alone on failure.
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (::RegGetValueW(root, W(key), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return false;
    value = FromW(buffer);
    return true;
}

bool KeyExists(HKEY root, const Text& key) {
    UniqueRegKey opened;
    // Any reason the key can't be opened for reading counts as absent, not only a missing key.
    return ::RegOpenKeyExW(root, W(key), 0, KEY_READ, opened.Put()) == ERROR_SUCCESS;
}

Text CurrentFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryW(MAX_PATH, buffer);
    return FromW(buffer);
}

// Whether this thread has no OLE of its own left: a first initialisation
// answers S_OK (S_FALSE when one is still in force).
bool ThreadHasNoOle() {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE is a success too and adds to the thread's count, so both answers need their
    // CoUninitialize; without it the probe itself would leave OLE initialised and spoil the next
    // check. A thread already in another apartment model gives a failure, which must not be
    // balanced and answers false.
    if (SUCCEEDED(hr)) ::CoUninitialize();
    return hr == S_OK;
}

const Text kClassKey = u"CLSID\\" + FromW(QIV_TEST_COMSERVER_CLSID);
// Built from kClassKey, so it must stay below it: constants of one file are initialised in the
// order they are written.
const Text kServerKey = kClassKey + u"\\InprocServer32";

class ComRegistrationWin : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps the folders of separate runs apart. If the folder exists all the
        // same, the creation below fails and the test stops there.
        std::random_device random;
        // A blank in the folder: the servers' paths must survive it.
        folder_ = test::TempFolder() + u"qiv com " + IntToText(random() % 1000000) + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr));
        // Remembered before anything is registered, as each test compares against it. The two keys
        // are then deleted here as well as in TearDown, since an aborted run may have left them
        // behind and a leftover class key would make a registration look successful.
        startFolder_ = CurrentFolder();
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, W(kClassKey));
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\qiv-tests");
    }
    // The current folder is put back first, because Windows won't delete a folder that is some
    // process's current one, and a failed test may have left it there.
    void TearDown() override {
        ::SetCurrentDirectoryW(W(startFolder_));
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, W(kClassKey));
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\qiv-tests");
        test::DeleteTree(folder_);
    }

    // A copy of a built test server in the test's folder under `name`.
    Text Server(const char* built, const Text& name) {
        // Copying gives each server a path with a blank and lets a test pick the extension, which
        // decides how RegisterLibrary treats the file.
        const Text copy = folder_ + name;
        EXPECT_TRUE(::CopyFileW(W(test::BuildPath(std::string("test-servers/") + built)), W(copy), FALSE))
            << built;
        return copy;
    }

    // A type library file of its own GUID, with a help file named in
    // `helpFolder`.
    Text TypeLibrary(const Text& name, const GUID& guid, const Text& helpFolder) {
        const Text file = folder_ + name;
        UniqueCom<ICreateTypeLib2> library;
        EXPECT_EQ(::CreateTypeLib2(SYS_WIN32, W(file), library.Put()), S_OK);
        // A failed creation has already been reported by the EXPECT above; returning here avoids
        // calls through a null pointer.
        if (!library) return file;
        EXPECT_EQ(library.Get()->SetGuid(guid), S_OK);
        EXPECT_EQ(library.Get()->SetVersion(1, 0), S_OK);
        EXPECT_EQ(library.Get()->SetLcid(LOCALE_NEUTRAL), S_OK);
        // The interface takes a non-const string, hence the casts here and for the help file.
        EXPECT_EQ(library.Get()->SetName(const_cast<LPOLESTR>(L"QivTestTypes")), S_OK);
        const Text help = helpFolder + u"types.hlp";
        EXPECT_EQ(library.Get()->SetHelpFileName(const_cast<LPOLESTR>(W(help))), S_OK);
        // The file is complete on disk only after this call, so it has to come last, after all the
        // settings.
        EXPECT_EQ(library.Get()->SaveAllChanges(), S_OK);
        return file;
    }

    Text folder_;
    Text startFolder_;
};

// Waits up to 10 s for the EXE server's value to be there (or gone).
bool ExeServerValueBecomes(bool present, Text& value) {
    // 200 rounds of 50 ms make the 10 seconds. Comparing the read's success with `present` serves
    // both directions; when waiting for the value to go, `value` keeps the text of the last read
    // that worked.
    for (int i = 0; i < 200; ++i) {
        if (ReadText(HKEY_CURRENT_USER, FromW(QIV_TEST_EXESERVER_KEY), L"Registered", value) == present) return true;
        ::Sleep(50);
    }
    return false;
}

TEST_F(ComRegistrationWin, TheDllRoadAddsAndRemovesTheClassKey) {
    // ".OCX" and any other extension but TLB and EXE are DLL servers.
    for (const Text& name : {Text(u"server.dll"), Text(u"control.OCX")}) {
        const Text dll = Server("qiv_test_comserver.dll", name);
        ASSERT_TRUE(RegisterLibrary(dll, true)) << Show(name);
        Text registered;
        ASSERT_TRUE(ReadText(HKEY_CLASSES_ROOT, kServerKey, nullptr, registered)) << Show(name);
        // The default value of InprocServer32 must be the full path of this very copy, blank
        // included. Both copies share one class, so a path left by the first would fail here for
        // the second.
        EXPECT_EQ(Show(registered), Show(dll));
        // Registration must leave the process as it found it: the same current folder and no OLE
        // initialisation left on the thread. Both are checked after each direction, on failures
        // too.
        EXPECT_EQ(Show(CurrentFolder()), Show(startFolder_)) << Show(name);
        EXPECT_TRUE(ThreadHasNoOle()) << Show(name);

        ASSERT_TRUE(RegisterLibrary(dll, false)) << Show(name);
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey)) << Show(name);
        EXPECT_EQ(Show(CurrentFolder()), Show(startFolder_)) << Show(name);
        EXPECT_TRUE(ThreadHasNoOle()) << Show(name);
    }
}

TEST_F(ComRegistrationWin, AFailingDllServerGivesFalseAfterOneCall) {
    const Text dll = Server("qiv_test_comserver_failing.dll", u"failing.dll");
    EXPECT_FALSE(RegisterLibrary(dll, true));
    DWORD calls = 0, size = sizeof calls;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, QIV_TEST_COMSERVER_FAILING_KEY, L"RegisterCalls", RRF_RT_REG_DWORD,
                             nullptr, &calls, &size),
              ERROR_SUCCESS);
    // The server failed on its first call and was not asked a second time.
    EXPECT_EQ(calls, 1u);
    // The variant has no DllUnregisterServer.
    EXPECT_FALSE(RegisterLibrary(dll, false));
    EXPECT_EQ(Show(CurrentFolder()), Show(startFolder_));
    EXPECT_TRUE(ThreadHasNoOle());
}

TEST_F(ComRegistrationWin, FilesThatAreNoServerGiveFalse) {
    test::WriteAll(folder_ + u"text.dll", "no library at all\r\n");
    test::WriteAll(folder_ + u"text.tlb", "no type library either\r\n");
    // Files with the wrong content and files that don't exist fail at different steps, loading as
    // opposed to finding, and both must come out as false with the folder and OLE restored.
    const Text cases[] = {folder_ + u"text.dll", folder_ + u"missing.dll", folder_ + u"text.tlb",
                          folder_ + u"missing.tlb", folder_ + u"missing.exe"};
    for (const Text& file : cases) {
        for (const bool doRegister : {true, false}) {
            EXPECT_FALSE(RegisterLibrary(file, doRegister)) << Show(file);
            EXPECT_EQ(Show(CurrentFolder()), Show(startFolder_)) << Show(file);
            EXPECT_TRUE(ThreadHasNoOle()) << Show(file);
        }
    }
}

TEST_F(ComRegistrationWin, TypeLibrariesAreRegisteredWithTheirHelpFolder) {
    struct Case {
        const char16_t* name;
        GUID guid;
        const char16_t* guidText;
    };
    // The GUID is written twice, as bytes for the library and as text for the registry key, and
    // the two must be changed together. The libraries differ only in the last byte, 62 and 63, so
    // one can't pass on the key of the other. The extension is tried in both cases.
    const Case cases[] = {
        {u"upper.TLB", {0x6A1E0C3B, 0x2F4D, 0x4B8A, {0x9C, 0x11, 0x3E, 0x5D, 0x7F, 0x20, 0x41, 0x62}},
         u"{6A1E0C3B-2F4D-4B8A-9C11-3E5D7F204162}"},
        {u"lower.tlb", {0x6A1E0C3B, 0x2F4D, 0x4B8A, {0x9C, 0x11, 0x3E, 0x5D, 0x7F, 0x20, 0x41, 0x63}},
         u"{6A1E0C3B-2F4D-4B8A-9C11-3E5D7F204163}"},
    };
    // This folder differs from the one holding the library and is never created, so HELPDIR can
    // only come from the help file's path stored inside the library.
    const Text helpFolder = folder_ + u"help\\";
    for (const Case& c : cases) {
        const Text file = TypeLibrary(c.name, c.guid, helpFolder);
        const Text key = u"TypeLib\\" + Text(c.guidText);
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, W(key));

        ASSERT_TRUE(RegisterLibrary(file, true)) << Show(c.name);
        // The subkey 1.0 follows from SetVersion(1, 0) in TypeLibrary.
        EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, key + u"\\1.0")) << Show(c.name);
        Text helpDir;
        EXPECT_TRUE(ReadText(HKEY_CLASSES_ROOT, key + u"\\1.0\\HELPDIR", nullptr, helpDir)) << Show(c.name);
        // HELPDIR may be stored with or without its final backslash; adding one makes both forms
        // equal.
        EXPECT_EQ(Show(AddBackslash(helpDir)), Show(helpFolder)) << Show(c.name);
        EXPECT_EQ(Show(CurrentFolder()), Show(startFolder_)) << Show(c.name);

        ASSERT_TRUE(RegisterLibrary(file, false)) << Show(c.name);
        // The whole GUID key has to be gone, not just its version subkey.
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << Show(c.name);
        EXPECT_TRUE(ThreadHasNoOle()) << Show(c.name);
    }
}

TEST_F(ComRegistrationWin, WithoutUnRegisterTypeLibATypeLibraryStaysRegistered) {
    const GUID guid = {0x6A1E0C3B, 0x2F4D, 0x4B8A, {0x9C, 0x11, 0x3E, 0x5D, 0x7F, 0x20, 0x41, 0x64}};
    const Text key = u"TypeLib\\{6A1E0C3B-2F4D-4B8A-9C11-3E5D7F204164}";
    const Text file = TypeLibrary(u"kept.tlb", guid, folder_);
    ASSERT_TRUE(RegisterLibrary(file, true));
    {
        // The entry is null only inside this block and comes back at its end. Unregistering then
        // has to answer false and leave the key, instead of calling through the null pointer.
        test::ScopedValue<decltype(OleAutomationApi().UnRegisterTypeLib)> missing(
            OleAutomationApi().UnRegisterTypeLib, nullptr);
        EXPECT_FALSE(RegisterLibrary(file, false));
        EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, key));
    }
    // The same call succeeds once the function is back. It also cleans the registry, because
    // TearDown doesn't delete type library keys.
    EXPECT_TRUE(RegisterLibrary(file, false));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key));
}

TEST_F(ComRegistrationWin, TheExeServerIsStartedWithItsSwitchAndNotWaitedFor) {
    const Text exe = Server("qiv_test_exeserver.exe", u"server.EXE");
    Text registered;
    // True here means only that the server was started. Its registry value may appear later, so
    // the test has to poll for it.
    ASSERT_TRUE(RegisterLibrary(exe, true));
    ASSERT_TRUE(ExeServerValueBecomes(true, registered));
    EXPECT_TRUE(TextEqual(registered, exe, true)) << Show(registered);
    EXPECT_EQ(Show(CurrentFolder()), Show(startFolder_));

    // Started only after the first run's value was seen; otherwise the two processes could write
    // and delete the value in either order.
    ASSERT_TRUE(RegisterLibrary(exe, false));
    EXPECT_TRUE(ExeServerValueBecomes(false, registered));
    EXPECT_TRUE(ThreadHasNoOle());
}

TEST(IsNonX86ExecutableWin, TheSystemsOwnProgramsOfEachBitness) {
    wchar_t windows[MAX_PATH + 1] = {};
    ASSERT_NE(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    const Text folder = FromW(windows);
    {
        // Redirection goes off in a 64-bit run only.
        test::ScopedValue<Text> platform(qiv::Run().PlatformName, u"x64");
        // The platform must already be x64 when this object is made, or it would have no effect.
        // Without it a 32-bit process that names system32 is sent to syswow64 and would test the
        // 32-bit Notepad instead of the 64-bit one.
        ScopedFsRedirectionOff redirectionOff(true);
        EXPECT_TRUE(IsNonX86Executable(folder + u"\\system32\\notepad.exe"));
    }
    // Outside the block redirection is on again. syswow64 names the 32-bit programs directly, so
    // the answer doesn't depend on it.
    EXPECT_FALSE(IsNonX86Executable(folder + u"\\syswow64\\notepad.exe"));
    wchar_t self[MAX_PATH + 1] = {};
    ASSERT_NE(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // The test program and the DLL below are 32-bit x86 files themselves; the DLL shows that the
    // header decides, not the kind of file.
    EXPECT_FALSE(IsNonX86Executable(FromW(self)));
    EXPECT_FALSE(IsNonX86Executable(test::BuildPath("test-servers/qiv_test_comserver.dll")));
}

}  // namespace
}  // namespace qiv
