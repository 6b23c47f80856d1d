#include "tests/support/win/dialog_driver.h"

#include <chrono>
#include <string>
#include <thread>

#include "core/case_map.h"
#include "core/win/wide.h"

namespace qiv::test {

namespace {

struct Search {
    DWORD process;
    HWND except;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM parameter) {
    auto& s = *reinterpret_cast<Search*>(parameter);
    if (window == s.except || !IsVisibleDialogOf(window, s.process)) return TRUE;
    s.found = window;
    return FALSE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM parameter) {
    auto& children = *reinterpret_cast<std::vector<ChildWindow>*>(parameter);
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    children.push_back({window, FromW(name), WindowTextOf(window), ::GetDlgCtrlID(window)});
    return TRUE;
}

}  // namespace

bool IsVisibleDialogOf(HWND window, DWORD processId) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    return owner == processId && std::wstring(name) == L"#32770" && ::IsWindowVisible(window);
}

HWND WaitForDialog(DWORD milliseconds, HWND except) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        Search search{::GetCurrentProcessId(), except, nullptr};
        ::EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

std::vector<ChildWindow> ChildWindows(HWND dialog) {
    std::vector<ChildWindow> children;
    ::EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

Text LabelOf(const Text& text) {
    Text label;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        label.push_back(text[i]);
    }
    return label;
}

HWND FindChild(HWND dialog, const Text& className, const Text& label) {
    HWND starting = nullptr;
    for (const ChildWindow& child : ChildWindows(dialog)) {
        if (!TextEqual(child.className, className, true) || !::IsWindowVisible(child.window)) continue;
        const Text own = LabelOf(child.text);
        if (own == label) return child.window;
        if (!starting && own.compare(0, label.size(), label) == 0) starting = child.window;
    }
    return starting;
}

std::vector<Text> LabelsOf(HWND dialog, const Text& className) {
    std::vector<Text> labels;
    for (const ChildWindow& child : ChildWindows(dialog))
        if (TextEqual(child.className, className, true)) labels.push_back(LabelOf(child.text));
    return labels;
}

Text WindowTextOf(HWND window) {
    wchar_t buffer[1024] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                          &copied);
    return FromW(buffer);
}

void PostClickAt(HWND window, int x, int y) {
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void PostClick(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    PostClickAt(window, client.right / 2, client.bottom / 2);
}

std::future<void> DriveNextDialog(std::function<void(HWND dialog)> drive, DWORD milliseconds) {
    return std::async(std::launch::async, [drive = std::move(drive), milliseconds] {
        drive(WaitForDialog(milliseconds));
    });
}

}  // namespace qiv::test
