// Windows of another process against a form of the runtime. Any process of
// the desktop can send a form the messages its controls send (naming a
// window of its own as the control), and can read and write the
// properties of the form's windows. A second run of this program plays
// that process: it makes a window of its own carrying properties under the
// names a runtime would give its own ("QivControlPeer", "QivComboEditProc"),
// each holding the address of a page that this process keeps without
// access, and aims its messages at the form, or writes the same onto the
// form's windows. A call or a read through that value would fault on the
// page; the form reflects nothing to the other window and keeps working.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/win/handle.h"
#include "tests/support/win/scoped_environment.h"
#include "tests/ui/win/runtime_test_support.h"

namespace qiv::ui::test {
namespace {

constexpr wchar_t kChildRole[] = L"QIV_FOREIGN_WINDOW_CHILD";
constexpr wchar_t kForeignClass[] = L"QivTestForeignWindow";
// The names the other process writes, with the value it chose.
constexpr const wchar_t* kPropertyNames[] = {L"QivControlPeer", L"QivComboEditProc"};

Text SelfPath() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return FromW(self, n);
}

// The title the child gives its window once it has sent its messages.
Text HeldTitle(DWORD parentProcess) { return u"qiv foreign window of " + FromUtf8(std::to_string(parentProcess)); }

std::string Hex(const void* value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(value)));
    return text;
}

void* FromHex(const std::string& text) {
    return reinterpret_cast<void*>(static_cast<UINT_PTR>(std::stoul(text, nullptr, 16)));
}

// ------------------------------------------------------------ this process

// A page without access; faults whose address lies in it are counted.
class TrapPage {
public:
    TrapPage() : page_(::VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS)) {
        self_ = this;
        handler_ = ::AddVectoredExceptionHandler(1, &TrapPage::Handler);
    }
    ~TrapPage() {
        ::RemoveVectoredExceptionHandler(handler_);
        self_ = nullptr;
        ::VirtualFree(page_, 0, MEM_RELEASE);
    }
    TrapPage(const TrapPage&) = delete;
    TrapPage& operator=(const TrapPage&) = delete;

    void* Address() const { return page_; }
    LONG Faults() const { return faults_; }

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* e) {
        const EXCEPTION_RECORD& r = *e->ExceptionRecord;
        if (self_ && r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2) {
            const auto at = static_cast<UINT_PTR>(r.ExceptionInformation[1]);
            const auto page = reinterpret_cast<UINT_PTR>(self_->page_);
            if (at >= page && at < page + 4096) ::InterlockedIncrement(&self_->faults_);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    static inline TrapPage* self_ = nullptr;
    void* page_;
    void* handler_ = nullptr;
    LONG faults_ = 0;
};

// Records every message its parent reflects to it.
class RecordingPeer : public OwnerDrawnButtonPeer {
public:
    using OwnerDrawnButtonPeer::OwnerDrawnButtonPeer;
    bool OnCommand(WORD code, LRESULT& result) override {
        reflected.push_back(WM_COMMAND);
        return false;
    }
    bool OnNotify(NMHDR* header, LRESULT& result) override {
        reflected.push_back(WM_NOTIFY);
        return false;
    }
    bool OnDrawItem(DRAWITEMSTRUCT* item, LRESULT& result) override {
        reflected.push_back(WM_DRAWITEM);
        return false;
    }
    bool OnCtlColor(HDC dc, LRESULT& result) override {
        reflected.push_back(WM_CTLCOLORBTN);
        return WinControlPeer::OnCtlColor(dc, result);
    }
    std::vector<UINT> reflected;
};

constexpr char kForm[] = R"(object F: TForm
  ClientWidth = 240
  ClientHeight = 120
  object Go: TButton
    Left = 8
    Top = 8
    Width = 80
    Height = 25
    Caption = 'Go'
  end
  object Choice: TComboBox
    Left = 8
    Top = 40
    Width = 120
  end
  object Custom: TTrackBar
    Left = 8
    Top = 80
    Width = 60
    Height = 25
  end
end)";

HWND InnerEdit(HWND combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    return ::GetComboBoxInfo(combo, &info) ? info.hwndItem : nullptr;
}

class ForeignWindow : public ::testing::Test {
protected:
    void SetUp() override {
        form_ = FormFromText(kForm);
        Component& custom = *form_->FindComponent(u"Custom");
        custom.SetPeer(std::make_unique<RecordingPeer>(*form_, custom));
        recording_ = static_cast<RecordingPeer*>(custom.Peer());
        Count(*form_->FindComponent(u"Go"), u"OnClick", clicks_);
        form_->HandleNeeded();
        ASSERT_NE(InnerEdit(WindowOf(*form_, u"Choice")), nullptr);
    }

    // Runs the child `role` aimed at `targets` while this thread serves the
    // messages sent to its windows. `whileHeld` runs once the child has
    // sent its messages, with the child's window still there. Answers the
    // child's exit code.
    long RunChild(const std::string& role, const std::vector<HWND>& targets,
                  const std::function<void(HWND)>& whileHeld = {}) {
        std::string spec = role + " " + std::to_string(::GetCurrentProcessId()) + " " + Hex(trap_.Address());
        for (HWND target : targets) spec += " " + Hex(target);
        const qiv::test::ScopedEnvironment environment(kChildRole, FromUtf8(spec));
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        Text cmd = u"\"" + SelfPath() + u"\" --gtest_filter=ForeignWindowChild.*";
        if (!::CreateProcessW(nullptr, W(cmd.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            ADD_FAILURE() << "cannot start the child (error " << ::GetLastError() << ")";
            return -1;
        }
        UniqueKernelHandle process(pi.hProcess);
        UniqueKernelHandle thread(pi.hThread);
        const Text title = HeldTitle(::GetCurrentProcessId());
        bool held = false;
        for (int i = 0; i < 600; ++i) {
            const DWORD wait = ::MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 50, QS_ALLINPUT);
            Pump();
            if (wait == WAIT_OBJECT_0) break;
            if (held) continue;
            if (const HWND window = ::FindWindowW(kForeignClass, W(title))) {
                held = true;
                if (whileHeld) whileHeld(window);
                ::PostMessageW(window, WM_CLOSE, 0, 0);
            }
        }
        if (::WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
            ::TerminateProcess(pi.hProcess, 1);
            ADD_FAILURE() << role << ": the child did not end in time";
            return -1;
        }
        EXPECT_TRUE(held) << role << ": the child never held its window";
        DWORD code = 0;
        ::GetExitCodeProcess(pi.hProcess, &code);
        return static_cast<LONG>(code);
    }

    // The form still reflects to its own controls, clicks its button and
    // types into its combo box through the edit inside.
    void ExpectTheFormWorks(const char* what) {
        recording_->reflected.clear();
        ::SendMessageW(recording_->Handle(), BM_CLICK, 0, 0);
        EXPECT_EQ(recording_->reflected, std::vector<UINT>{WM_COMMAND}) << what;
        const int before = clicks_;
        ::SendMessageW(WindowOf(*form_, u"Go"), BM_CLICK, 0, 0);
        EXPECT_EQ(clicks_, before + 1) << what;
        Component& choice = *form_->FindComponent(u"Choice");
        const Text typed = choice.String(u"Text") + u"x";
        ::SendMessageW(InnerEdit(WindowOf(*form_, u"Choice")), WM_CHAR, L'x', 1);
        EXPECT_EQ(choice.String(u"Text"), typed) << what;
    }

    TrapPage trap_;
    std::unique_ptr<TForm> form_;
    RecordingPeer* recording_ = nullptr;
    int clicks_ = 0;
};

// Sends `message` to `window` from a thread of its own while this thread
// serves it, as a message of another thread arrives.
void SendFromAnotherThread(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::atomic<bool> done{false};
    std::thread sender([&] {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &result);
        done = true;
    });
    while (!done) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        Pump();
    }
    sender.join();
}

TEST_F(ForeignWindow, ItsMessagesAndPropertiesReachNothingAndTheFormWorksOn) {
    const HWND form = form_->Handle();
    const HWND go = WindowOf(*form_, u"Go");
    const HWND edit = InnerEdit(WindowOf(*form_, u"Choice"));
    // Wine carries neither WM_NOTIFY nor WM_CTLCOLOR* between processes
    // (the header of a notification is memory of the sender): this process
    // sends those itself, naming the other process's window, from a thread
    // of its own.
    const UniqueWindowDc dc(form);
    const auto notify = [&](HWND foreign) {
        NMHDR header{foreign, 101, 1234u};
        SendFromAnotherThread(form, WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&header));
    };
    const auto colours = [&](HWND foreign) {
        SendFromAnotherThread(form, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.Get()),
                              reinterpret_cast<LPARAM>(foreign));
    };
    struct Case {
        const char* what;
        std::string role;
        std::vector<HWND> targets;
        std::function<void(HWND)> whileHeld;
    };
    const Case cases[] = {
        {"a click of its window", "command", {form}, {}},
        {"the drawing of its window", "drawitem", {form}, {}},
        {"a notification from its window", "hold", {}, notify},
        {"the colours of its window", "hold", {}, colours},
        {"a creation message naming its value", "create", {form}, {}},
        {"its value written onto the form's windows", "mark", {form, go, edit}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording_->reflected.clear();
        const LONG faults = trap_.Faults();
        EXPECT_EQ(RunChild(c.role, c.targets, c.whileHeld), 0) << "the child's messages were delivered";
        EXPECT_EQ(trap_.Faults(), faults) << "a call or a read through the value the other process chose";
        EXPECT_TRUE(recording_->reflected.empty()) << "nothing reflected to a control of the form";
        ExpectTheFormWorks(c.what);
    }
}

BOOL CALLBACK AddWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The names of the properties whose value is one of `addresses`.
struct PropertyScan {
    const std::vector<HANDLE>* addresses;
    std::vector<std::string> named;
};

BOOL CALLBACK ScanProperty(HWND, LPWSTR name, HANDLE value, ULONG_PTR data) {
    auto& scan = *reinterpret_cast<PropertyScan*>(data);
    if (value && std::find(scan.addresses->begin(), scan.addresses->end(), value) != scan.addresses->end())
        scan.named.push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<UINT_PTR>(name))
                                                  : ToUtf8(FromW(name)));
    return TRUE;
}

TEST_F(ForeignWindow, NoWindowOfTheFormCarriesAnAddressOfTheRuntime) {
    // What the runtime would keep in a window: its peers and the procedure
    // that an edit of the combo box had before the runtime took its
    // messages (the edit class's).
    std::vector<HANDLE> addresses{static_cast<WinControlPeer*>(form_.get()), static_cast<ComponentPeer*>(form_.get())};
    for (const char16_t* name : {u"Go", u"Choice", u"Custom"}) {
        ComponentPeer* peer = form_->FindComponent(name)->Peer();
        addresses.push_back(peer);
        addresses.push_back(dynamic_cast<WinControlPeer*>(peer));
    }
    const HWND edit = InnerEdit(WindowOf(*form_, u"Choice"));
    addresses.push_back(reinterpret_cast<HANDLE>(::GetClassLongPtrW(edit, GCLP_WNDPROC)));
    std::vector<HWND> windows{form_->Handle()};
    ::EnumChildWindows(form_->Handle(), &AddWindow, reinterpret_cast<LPARAM>(&windows));
    ASSERT_NE(std::find(windows.begin(), windows.end(), edit), windows.end());
    PropertyScan scan{&addresses, {}};
    for (HWND window : windows) ::EnumPropsExW(window, &ScanProperty, reinterpret_cast<LPARAM>(&scan));
    EXPECT_EQ(scan.named, std::vector<std::string>{});
}

// ------------------------------------------------------------ the other process

LRESULT CALLBACK ForeignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Sends `message` and expects the receiver to have taken it.
void Deliver(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    EXPECT_NE(::SendMessageTimeoutW(target, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &result), 0)
        << "message " << message << " to " << Hex(target) << " (error " << ::GetLastError() << ")";
}

// The child role: "<role> <parent process> <value> <windows...>", the value
// and the windows in hex. It makes a window with every property name
// holding the value, does what the role says to the windows, then holds its
// window under the parent's held title until it is closed.
TEST(ForeignWindowChild, ActsAsTheParentSays) {
    wchar_t buffer[1024] = {};
    const DWORD n = ::GetEnvironmentVariableW(kChildRole, buffer, 1024);
    if (n == 0 || n >= 1024) GTEST_SKIP() << "child role of the foreign window tests";
    std::vector<std::string> words;
    for (const std::string& all = ToUtf8(FromW(buffer, n)); const char c : all) {
        if (c == ' ' || words.empty()) words.emplace_back();
        if (c != ' ') words.back().push_back(c);
    }
    ASSERT_GE(words.size(), 3u);
    const std::string role = words[0];
    const auto parentProcess = static_cast<DWORD>(std::stoul(words[1]));
    const auto value = static_cast<HANDLE>(FromHex(words[2]));
    std::vector<HWND> targets;
    for (size_t i = 3; i < words.size(); ++i) targets.push_back(static_cast<HWND>(FromHex(words[i])));

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &ForeignProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kForeignClass;
    ::RegisterClassW(&windowClass);
    const HWND own = ::CreateWindowExW(0, kForeignClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       windowClass.hInstance, nullptr);
    ASSERT_NE(own, nullptr);
    for (const wchar_t* name : kPropertyNames) ASSERT_TRUE(::SetPropW(own, name, value));

    const LPARAM named = reinterpret_cast<LPARAM>(own);
    for (HWND target : targets) {
        if (role == "command") {
            Deliver(target, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), named);
        } else if (role == "drawitem") {
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_BUTTON;
            item.CtlID = 101;
            item.itemAction = ODA_DRAWENTIRE;
            item.hwndItem = own;
            item.rcItem = RECT{0, 0, 10, 10};
            Deliver(target, WM_DRAWITEM, 101, reinterpret_cast<LPARAM>(&item));
        } else if (role == "create") {
            CREATESTRUCTW create{};
            create.lpCreateParams = value;
            Deliver(target, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create));
        } else if (role == "mark") {
            for (const wchar_t* name : kPropertyNames) EXPECT_TRUE(::SetPropW(target, name, value));
            Deliver(target, WM_GETTEXTLENGTH, 0, 0);
        } else {
            ADD_FAILURE() << "unknown role " << role;
        }
    }

    ::SetWindowTextW(own, W(HeldTitle(parentProcess)));
    MSG msg;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 30000, nullptr);
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.wParam == timer) {
            ADD_FAILURE() << "the parent never closed the window";
            break;
        }
        ::DispatchMessageW(&msg);
    }
}

}  // namespace
}  // namespace qiv::ui::test
