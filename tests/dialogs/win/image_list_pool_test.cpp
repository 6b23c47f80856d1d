// The hidden pool form on a real window, made when it is first asked for:
// its components as the engine reaches them, its one-shot timers firing
// through the window's messages (the pin queue, the taskbar restore), the
// component tree's menu items as commands sent to the window, and the tray
// click that brings the wizard back.
#include "dialogs/win/image_list_pool_win.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_messages.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "dialogs/component_tree_menu.h"
#include "core/no_pin_queue.h"
#include "dialogs/taskbar_state.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/version_facts.h"
#include "tests/support/win/files.h"
#include "ui/win/system_calls.h"

namespace qiv {
namespace {

using test::ScopedValue;

// Serves the messages of this thread until `done` or `ms` have passed.
template <class Done>
void PumpUntil(Done done, DWORD ms = 5000) {
    const DWORD start = ::GetTickCount();
    while (!done() && ::GetTickCount() - start < ms) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
}

BOOL CALLBACK CountPoolWindow(HWND window, LPARAM counter) {
    wchar_t name[64];
    if (::GetClassNameW(window, name, 64) > 0 && ::lstrcmpW(name, L"TImageListPool") == 0)
        ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

// The pool forms' windows of this thread.
int PoolWindowsOfThisThread() {
    int count = 0;
    ::EnumThreadWindows(::GetCurrentThreadId(), CountPoolWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

TEST(ImageListPoolMaking, TheFormsWindowIsMadeOnlyWhenTheFormIsFirstAskedFor) {
    CreateImageListPool();
    EXPECT_EQ(PoolWindowsOfThisThread(), 0) << "announced, not made";
    TImageListPool* pool = ImageListPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(PoolWindowsOfThisThread(), 1);
    CreateImageListPool();
    EXPECT_EQ(ImageListPool(), pool) << "made once";
    FreeImageListPool();
    EXPECT_EQ(PoolWindowsOfThisThread(), 0);

    // Announced and freed without being asked for: nothing was made.
    CreateImageListPool();
    FreeImageListPool();
    EXPECT_EQ(ImageListPool(), nullptr);
    EXPECT_EQ(PoolWindowsOfThisThread(), 0);
}

class ImageListPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        CreateImageListPool();
        ASSERT_NE(ImageListPool(), nullptr);
    }
    void TearDown() override {
        FreeImageListPool();
        ClearVariables();
    }
    ScopedValue<PoolFormHookFunctions> hooks_{PoolFormHooks()};
    ScopedValue<ComponentModelCalls> model_{PoolComponentModel()};
};

TEST_F(ImageListPoolTest, TheFormHoldsItsHiddenWindowImageListsMenuAndDisabledTimers) {
    TImageListPool& pool = *ImageListPool();
    EXPECT_TRUE(::IsWindow(pool.Handle()));
    EXPECT_FALSE(::IsWindowVisible(pool.Handle()));
    CreateImageListPool();
    EXPECT_EQ(ImageListPool(), &pool);

    const std::map<std::string, UINT> intervals = {
        {"thzTimer", 5000}, {"thyTimer", 5000}, {"thxTimer", 5000},  {"tdemTimer", 5000},  {"tcemTimer", 5000},
        {"teemTimer", 5000}, {"tfafTimer", 5000}, {"tfahTimer", 5000}, {"plugTimer", 5000}, {"spoolTimer", 5000},
        {"thrmTimer", 5000}, {"traTimer", 5000},  {"traxTimer", 5000}, {"tcfTimer", 5000},  {"sTimer", 5000},
        {"Win7Timer", 1000}, {"TimerWin7", 314},  {"Marechal", 100}};
    std::map<std::string, UINT> seen;
    for (const auto& timer : pool.Timers()) {
        seen[ToUtf8(timer->Name())] = timer->Interval();
        EXPECT_FALSE(timer->Enabled()) << ToUtf8(timer->Name());
    }
    EXPECT_EQ(seen, intervals);
    EXPECT_EQ(pool.FindTimer(u"STIMER"), pool.FindTimer(u"sTimer"));
    EXPECT_EQ(pool.FindTimer(u"trsTimer"), nullptr);

    const ui::CommonControlsFunctions& api = ui::CommonControlsApi();
    ASSERT_NE(api.ImageList_GetImageCount, nullptr);
    EXPECT_EQ(api.ImageList_GetImageCount(pool.ImageList()), 6);
    EXPECT_EQ(api.ImageList_GetImageCount(pool.ImageList7()), 1);
    using IconSize = BOOL(WINAPI*)(HIMAGELIST, int*, int*);
    const auto iconSize = reinterpret_cast<IconSize>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"comctl32.dll"), "ImageList_GetIconSize")));
    ASSERT_NE(iconSize, nullptr);
    int width = 0, height = 0;
    iconSize(pool.ImageList(), &width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 16);
    iconSize(pool.ImageList7(), &width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);

    // The visible items with the captions of the engine messages; the
    // separator between them.
    const HMENU popup = pool.Popup();
    ASSERT_EQ(::GetMenuItemCount(popup), 4);
    const std::pair<UINT, Text> items[] = {{kInstallComponentOnly1, Messages().MsgFeatureLocal},
                                           {kInstallComponentwithSubComponents1, Messages().MsgFeatureEntireLocal},
                                           {kEntirefeaturewillbeunavailable1, Messages().MsgFeatureUnavailable}};
    for (const auto& [id, caption] : items) {
        wchar_t text[128] = {};
        ::GetMenuStringW(popup, id, text, 128, MF_BYCOMMAND);
        EXPECT_EQ(FromW(text), caption);
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_BITMAP;
        ::GetMenuItemInfoW(popup, id, FALSE, &info);
        EXPECT_NE(info.hbmpItem, nullptr);
    }
    EXPECT_EQ(::GetMenuState(popup, 2, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));

    FreeImageListPool();
    EXPECT_EQ(ImageListPool(), nullptr);
    EXPECT_EQ(ActiveTaskbarButton(), nullptr);
    CreateImageListPool();
}

TEST_F(ImageListPoolTest, TheMarechalTimerPinsOnlyShortcutsThatExistAndKeepsTheOthersQueued) {
    const Text folder = test::TempFolder() + u"marechal\\";
    ::CreateDirectoryW(W(folder), nullptr);
    const Text missing = folder + u"later.lnk";
    const Text present = folder + u"now.lnk";
    test::WriteAll(present, "link");
    std::vector<Text> pinned;
    PoolFormHooks().setNoPinOnInstall = [&pinned](const Text& path) { pinned.push_back(path); };

    // Before Windows 8 the tick stops the timer for good.
    {
        ScopedFacts seven(test::FactsWithVersion(6, 1));
        NoPinOnInstallJobs().Add(present);
        PoolTimer& timer = ImageListPool()->Marechal();
        timer.SetEnabled(true);
        PumpUntil([&] { return !timer.Enabled(); });
        EXPECT_FALSE(timer.Enabled());
        EXPECT_TRUE(pinned.empty());
        EXPECT_EQ(NoPinOnInstallJobs().Snapshot(), std::vector<Text>{present});
        NoPinOnInstallJobs().Remove({present});
    }

    ScopedFacts eight(test::FactsWithVersion(6, 2));
    NoPinOnInstallJobs().Add(missing);
    NoPinOnInstallJobs().Add(present);
    PoolTimer& timer = ImageListPool()->Marechal();
    timer.SetEnabled(true);
    PumpUntil([&] { return !pinned.empty(); });
    EXPECT_EQ(pinned, std::vector<Text>{present});
    EXPECT_EQ(NoPinOnInstallJobs().Snapshot(), std::vector<Text>{missing});
    // The timer goes on for the shortcut still to come.
    EXPECT_TRUE(timer.Enabled());
    test::WriteAll(missing, "link");
    PumpUntil([&] { return pinned.size() == 2; });
    EXPECT_EQ(pinned, (std::vector<Text>{present, missing}));
    EXPECT_TRUE(NoPinOnInstallJobs().Snapshot().empty());
    timer.SetEnabled(false);
    test::DeleteTree(folder);
}

TEST_F(ImageListPoolTest, TheWin7TimerRestoresTheProgressModeAfterABalloonsTime) {
    ScopedValue<TaskbarRequests> requests(RememberedTaskbarRequests(), TaskbarRequests{});
    ScriptVariables().SetItem(u"PROGRESSMODE", u"MARQUEE");
    SetTaskbarProgressState(true, false, false);
    EXPECT_EQ(ScriptVariables().GetItem(u"PROGRESSMODE"), u"PAUSE");
    PoolTimer& timer = ImageListPool()->Win7Timer();
    timer.SetInterval(50);
    timer.SetEnabled(true);
    PumpUntil([&] { return !timer.Enabled(); });
    EXPECT_EQ(ScriptVariables().GetItem(u"PROGRESSMODE"), u"MARQUEE");
}

// A tree node of the test: its images and its place.
class Node : public PopupTreeNode {
public:
    Node(int32_t data, Node* parent) : data_(data), parent_(parent) {
        if (parent) parent->children_.push_back(this);
    }
    int32_t Data() const override { return data_; }
    void SetImages(int image) override { image_ = image; }
    PopupTreeNode* Parent() const override { return parent_; }
    std::vector<PopupTreeNode*> Children() const override { return {children_.begin(), children_.end()}; }
    int image_ = -1;

private:
    int32_t data_;
    Node* parent_;
    std::vector<Node*> children_;
};

TEST_F(ImageListPoolTest, TheMenuItemsMarkTheNodeItsChildrenAndItsAncestors) {
    // root(1) > feature(2) > { plain(3), locked(4) > under(5) }, and a
    // grouping node without a component between feature and plain.
    Node root(1, nullptr);
    Node feature(2, &root);
    Node group(0, &feature);
    Node plain(3, &group);
    Node locked(4, &feature);
    Node under(5, &locked);
    std::map<int32_t, bool> selected;
    int changes = 0;
    PoolComponentModel().setSelected = [&](int32_t index, bool on) { selected[index] = on; };
    PoolComponentModel().lockedOrParentLocked = [](int32_t index) { return index == 3 || index == 4; };
    PoolComponentModel().treeChanged = [&] { ++changes; };

    struct Case {
        UINT command;
        std::map<int32_t, bool> selected;  // component index -> selection
    };
    const Case cases[] = {
        {kInstallComponentwithSubComponents1, {{0, true}, {1, true}, {2, true}}},
        {kInstallComponentOnly1, {{0, true}, {1, true}}},
        {kEntirefeaturewillbeunavailable1, {{1, false}, {2, false}}},
        {kDoNotInstallComponentorSubComponents1, {{1, false}, {2, false}}},
        {kDoNotInstallComponentOnly1, {{1, false}}},
    };
    PopupNode() = &feature;
    int expectedChanges = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        selected.clear();
        ::SendMessageW(ImageListPool()->Handle(), WM_COMMAND, c.command, 0);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(changes, ++expectedChanges);
        EXPECT_EQ(feature.image_, c.selected.at(1) ? 1 : 0);
    }
    EXPECT_EQ(group.image_, -1);
    EXPECT_EQ(locked.image_, -1);
    EXPECT_EQ(under.image_, -1);

    // Without a node the items do nothing.
    PopupNode() = nullptr;
    ::SendMessageW(ImageListPool()->Handle(), WM_COMMAND, kInstallComponentOnly1, 0);
    EXPECT_EQ(changes, expectedChanges);
}

// Finds the visible pop-up menu window of this process.
BOOL CALLBACK FindMenuWindow(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process == ::GetCurrentProcessId() && std::wstring(name) == L"#32768" && ::IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

TEST_F(ImageListPoolTest, AnItemPickedWithTheKeysFromTheOpenedMenuReachesItsHandler) {
    Node root(1, nullptr);
    Node leaf(2, &root);
    Node below(3, &leaf);
    std::map<int32_t, bool> selected;
    PoolComponentModel().setSelected = [&](int32_t index, bool on) { selected[index] = on; };
    PopupNode() = &leaf;
    // Picks the second item (down twice from no selection, then Enter)
    // once the menu is on screen.
    std::thread picker([] {
        HWND menu = nullptr;
        for (int i = 0; i < 250 && menu == nullptr; ++i) {
            ::Sleep(20);
            ::EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&menu));
        }
        for (const WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
            ::PostMessageW(menu, WM_KEYDOWN, key, 0);
            ::PostMessageW(menu, WM_KEYUP, key, 0xC0000000);
        }
    });
    ImageListPool()->ShowPopup(POINT{100, 100});
    picker.join();
    PumpUntil([&] { return !selected.empty(); }, 2000);
    // "Entire feature will be installed": the node, the one below it and
    // its ancestor (the first item would have left the one below alone).
    EXPECT_EQ(selected, (std::map<int32_t, bool>{{0, true}, {1, true}, {2, true}}));
    EXPECT_EQ(leaf.image_, 1);
    EXPECT_EQ(below.image_, 1);
    EXPECT_EQ(root.image_, 1);
    PopupNode() = nullptr;
}

TEST_F(ImageListPoolTest, ATrayClickBringsTheWizardBackAndDoesNothingWithoutOne) {
    // No wizard window: nothing happens, in the tray or not.
    bool inTray = true;
    PoolFormHooks().wizardInTray = [&] { return inTray; };
    PoolFormHooks().clearWizardInTray = [&] { inTray = false; };
    RestoreFromTray();
    EXPECT_FALSE(inTray);
    RestoreFromTray();

    // A hidden, minimised wizard window comes back. (Made minimised and
    // never shown: Wine waits for the X server at each minimising of a
    // window on screen.)
    auto hiddenMinimised = [] {
        return ::CreateWindowExW(0, L"STATIC", L"wizard", WS_OVERLAPPEDWINDOW | WS_MINIMIZE, 10, 10, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    };
    const HWND wizard = hiddenMinimised();
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(::IsIconic(wizard));
    HWND current = wizard;
    PoolFormHooks().wizardWindow = [&] { return current; };
    inTray = true;
    RestoreFromTray();
    EXPECT_FALSE(inTray);
    EXPECT_TRUE(::IsWindowVisible(wizard));
    EXPECT_FALSE(::IsIconic(wizard));

    // Not in the tray: shown again, not restored from its minimised state.
    const HWND other = hiddenMinimised();
    current = other;
    RestoreFromTray();
    EXPECT_TRUE(::IsWindowVisible(other));
    EXPECT_TRUE(::IsIconic(other));

    // A deferred dialog is shown and becomes the wizard window.
    ui::TForm deferred;
    bool cleared = false;
    PoolFormHooks().deferredDialog = [&]() -> ui::TForm* { return cleared ? nullptr : &deferred; };
    PoolFormHooks().clearDeferredDialog = [&] { cleared = true; };
    PoolFormHooks().setWizardWindow = [&](HWND window) { current = window; };
    inTray = true;
    RestoreFromTray();
    EXPECT_TRUE(cleared);
    ASSERT_TRUE(deferred.HandleAllocated());
    EXPECT_EQ(current, deferred.Handle());
    EXPECT_TRUE(::IsWindowVisible(deferred.Handle()));
    deferred.Hide();
    ::DestroyWindow(wizard);
    ::DestroyWindow(other);
}

}  // namespace
}  // namespace qiv
