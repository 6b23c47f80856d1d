// The four-page wizard of tests/dialogs/fixtures/wizard, built by the
// ctest fixture with the host form compiler and setup builder
// (scripts/make-wizard-setup.sh), run as a user would run it: the engine
// shows its pages under Xvfb and the test drives them with real input
// (mouse clicks at the controls' places on screen and key presses through
// the system's input queue), reads the controls back from their windows,
// takes a picture of every page and compares it with the reference picture
// of the fixture (tests/dialogs/win/setup_run_support.h). The exit code
// says how the wizard ended and what it left in its variables (see
// wizard.setup).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "core/engine_messages.h"
#include "tests/dialogs/win/setup_run_support.h"

namespace qiv {
namespace {

using namespace setup_run;

// Keys held together: every key of `keys` pressed in order, then released
// in the opposite order.
void PressChord(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) inputs.push_back(ui::test::KeyInput(key, false));
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) inputs.push_back(ui::test::KeyInput(*key, true));
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    ui::test::HandleInput();
}

long ProgressPosition(HWND bar) {
    DWORD_PTR position = 0;
    if (!::SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &position)) return -1;
    return static_cast<long>(position);
}

constexpr wchar_t kNext[] = L"&Next >";
constexpr wchar_t kBack[] = L"< &Back";
constexpr wchar_t kCancel[] = L"Cancel";
constexpr const char16_t* kCancelQuestion = u"Are you sure you want to cancel?";
// The folder the tests type into the folder page's edit (wizard.setup
// ends with 25 when TARGETDIR holds it).
constexpr char kTypedFolder[] = "C:\\Wizard Test\\Typed";

class WizardRun : public SetupRun {
protected:
    WizardRun() : SetupRun("wizard-setup", "tests/dialogs/fixtures/wizard") {}

    // Ticks the welcome page's box and goes on with Next.
    void AcceptAndGoOn() {
        HWND welcome = WaitForPage(u"Welcome");
        Click(FindControl(welcome, L"Button", L"I accept the terms"));
        HWND next = FindControl(welcome, L"Button", kNext);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(next); }));
        Click(next);
    }
};

// Welcome: Next waits for the ticked box. Folder: Back and Next, the
// folder picker, a typed folder. Progress: the bar grows while the sleeps
// wait. Finish: Next ends the run with the typed folder in TARGETDIR.
TEST_F(WizardRun, RealInputWalksThePagesAndEachPageLooksAsItsPicture) {
    Start();
    HWND welcome = WaitForPage(u"Welcome");
    ASSERT_NE(welcome, nullptr);
    HWND next = FindControl(welcome, L"Button", kNext);
    HWND box = FindControl(welcome, L"Button", L"I accept the terms");
    ASSERT_NE(box, nullptr);
    // The page's rules hold Next while the box is clear: its window is
    // disabled and a click on it does nothing.
    EXPECT_FALSE(::IsWindowEnabled(next));
    EXPECT_FALSE(::IsWindowEnabled(FindControl(welcome, L"Button", kBack)));
    ExpectPicture(welcome, "Welcome");
    Click(next);
    ::Sleep(1500);
    EXPECT_EQ(Page(u"Destination Folder"), nullptr);
    EXPECT_EQ(Page(u"Welcome"), welcome);
    // The click on the box ticks it, and the rules enable Next.
    Click(box);
    EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(next); }));
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    Click(next);

    HWND folder = WaitForPage(u"Destination Folder");
    ExpectPicture(folder, "Folder");
    // Back shows the welcome page again, its box still ticked from
    // ACCEPTED and its Next enabled by the rules at once.
    Click(FindControl(folder, L"Button", kBack));
    welcome = WaitForPage(u"Welcome");
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(::SendMessageW(FindControl(welcome, L"Button", L"I accept the terms"), BM_GETCHECK, 0, 0), BST_CHECKED);
    next = FindControl(welcome, L"Button", kNext);
    EXPECT_TRUE(::IsWindowEnabled(next));
    Click(next);
    folder = WaitForPage(u"Destination Folder");
    ASSERT_NE(folder, nullptr);
    HWND edit = FindControl(folder, L"Edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(ControlText(edit), u"C:\\Program Files\\Maker\\Product");

    // The browse button opens the folder picker; Escape closes it and the
    // folder stays.
    Click(FindControl(folder, L"Button", L"B&rowse..."));
    HWND picker = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (picker = FindProcessWindow(setup_.processId, L"#32770", Text())) != nullptr; }))
        << "no folder picker";
    ::Sleep(500);
    ::SetForegroundWindow(picker);
    ui::test::PressKey(VK_ESCAPE);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(picker) || !::IsWindowVisible(picker); })) << "the picker stays";
    EXPECT_EQ(ControlText(edit), u"C:\\Program Files\\Maker\\Product");

    // A folder typed over the edit's text; every change writes TARGETDIR.
    Click(edit);
    PressChord({VK_END});
    PressChord({VK_SHIFT, VK_HOME});
    ui::test::TypeKeys(kTypedFolder);
    EXPECT_EQ(ControlText(edit), FromUtf8(kTypedFolder));
    Click(FindControl(folder, L"Button", kNext));

    // The progress page stays on screen while the sleeps wait: its timer
    // shows PROGRESS, 20 during the first sleep and 60 during the second.
    HWND progress = WaitForPage(u"Installing");
    ASSERT_NE(progress, nullptr);
    HWND bar = FindControl(progress, L"msctls_progress32");
    ASSERT_NE(bar, nullptr);
    const long first = ProgressPosition(bar);
    EXPECT_EQ(first, 20);
    ExpectPicture(progress, "Progress");
    long later = first;
    EXPECT_TRUE(WaitUntil([&] { return (later = ProgressPosition(bar)) != first || !Page(u"Installing"); }, 10000));
    EXPECT_EQ(later, 60);

    HWND finish = WaitForPage(u"Finished");
    EXPECT_EQ(Page(u"Installing"), nullptr);
    ExpectPicture(finish, "Finish");
    Click(FindControl(finish, L"Button", L"&Finish"));
    // Every page answered Next and TARGETDIR holds the typed folder.
    EXPECT_EQ(WaitForEnd(), 25);
}

// The page of every control class a dialog file may name, in a running
// setup: it looks as its picture, and its Next button ends the run.
TEST_F(WizardRun, ThePageOfEveryClassShowsAndAnswers) {
    Start(u"EVERYCLASS:TRUE");
    HWND page = WaitForPage(u"Every class");
    ASSERT_NE(page, nullptr);
    // The classes over a native window have it on the page.
    for (const wchar_t* cls : {L"RICHEDIT50W", L"msctls_trackbar32", L"msctls_updown32", L"SysAnimate32",
                               L"SysTabControl32", L"SysTreeView32", L"SysListView32" /* the shell list */, L"ComboBoxEx32", L"ListBox",
                               L"QivHtmlViewer"})
        EXPECT_NE(FindControl(page, cls), nullptr) << ToUtf8(FromW(cls));
    ExpectPicture(page, "EveryClass");
    Click(FindControl(page, L"Button", kNext));
    EXPECT_EQ(WaitForEnd(), 26);
}

// The Cancel button asks, and so does the page's close (Alt+F4); No keeps
// the page, Yes ends the run.
TEST_F(WizardRun, CancelAsksAndEndsTheRunWhenTheUserSaysYes) {
    Start();
    AcceptAndGoOn();
    HWND folder = WaitForPage(u"Destination Folder");
    ASSERT_NE(folder, nullptr);
    Click(FindControl(folder, L"Button", kCancel));
    AnswerBox(kCancelQuestion, IDNO);
    folder = WaitForPage(u"Destination Folder");
    ASSERT_NE(folder, nullptr);
    Click(folder);  // an empty spot of the page: it is the active window
    PressChord({VK_MENU, VK_F4});
    AnswerBox(kCancelQuestion, IDYES);
    EXPECT_EQ(WaitForEnd(), 22);
}

// The finish page's custom button ends the wizard with its name in the
// page's result variable.
TEST_F(WizardRun, TheCustomButtonsNameReachesItsVariable) {
    Start();
    AcceptAndGoOn();
    Click(FindControl(WaitForPage(u"Destination Folder"), L"Button", kNext));
    HWND finish = WaitForPage(u"Finished");
    Click(FindControl(finish, L"Button", L"&More info"));
    EXPECT_EQ(WaitForEnd(), 21);
}

// A cancel clicked during the ten-minute sleep: the sleeping worker does
// not stop, its watchdog ends it, the "Setup cancelled" box follows within
// seconds and, once answered, the run goes on to its end.
TEST_F(WizardRun, ACancelDuringALongSleepIsEndedByTheWatchdogAndTheRunEnds) {
    Start(u"WATCHDOG:TRUE");
    AcceptAndGoOn();
    Click(FindControl(WaitForPage(u"Destination Folder"), L"Button", kNext));
    HWND progress = WaitForPage(u"Installing");
    ASSERT_NE(progress, nullptr);
    HWND cancel = FindControl(progress, L"Button", kCancel);
    Click(cancel);
    AnswerBox(kCancelQuestion, IDYES);
    const DWORD answered = ::GetTickCount();
    // The page stays alive meanwhile, its Cancel button disabled.
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindowEnabled(cancel); }, 3000));
    HWND box = WaitForBox(Messages().MsgSetupCancelled);
    ASSERT_NE(box, nullptr);
    EXPECT_LE(::GetTickCount() - answered, 12000u) << "the watchdog fires 5 s after the cancel";
    ::Sleep(300);
    Click(::GetDlgItem(box, IDOK));
    EXPECT_EQ(WaitForEnd(), 24);
}

TEST_F(WizardRun, ASilentRunWalksEveryPageAsNext) {
    Start(u"/s");
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_EQ(FindProcessWindow(setup_.processId, L"TPoolTemplate", Text()), nullptr);
}

// ---- The component page of tests/dialogs/fixtures/components

// A tree view of the setup's process, its nodes read through a buffer in
// that process (the tree's messages carry pointers, which no other
// process can follow).
class RemoteTree {
public:
    RemoteTree(HANDLE process, HWND tree)
        : process_(process), tree_(tree),
          buffer_(static_cast<uint8_t*>(::VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
    ~RemoteTree() {
        if (buffer_) ::VirtualFreeEx(process_, buffer_, 0, MEM_RELEASE);
    }
    RemoteTree(const RemoteTree&) = delete;
    RemoteTree& operator=(const RemoteTree&) = delete;

    HTREEITEM Next(HTREEITEM item, WPARAM relation) const {
        return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }

    struct Item {
        Text text;
        int image = -1;
    };
    Item Read(HTREEITEM item) const {
        TVITEMW info{};
        info.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_HANDLE;
        info.hItem = item;
        info.pszText = reinterpret_cast<wchar_t*>(buffer_ + sizeof(TVITEMW));
        info.cchTextMax = 256;
        ::WriteProcessMemory(process_, buffer_, &info, sizeof(info), nullptr);
        Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buffer_));
        wchar_t text[256] = {};
        ::ReadProcessMemory(process_, buffer_, &info, sizeof(info), nullptr);
        ::ReadProcessMemory(process_, buffer_ + sizeof(TVITEMW), text, sizeof(text) - sizeof(wchar_t), nullptr);
        return Item{FromW(text), info.iImage};
    }

    RECT TextRect(HTREEITEM item) const {
        RECT rect{};
        std::memcpy(&rect, &item, sizeof(item));
        ::WriteProcessMemory(process_, buffer_, &rect, sizeof(rect), nullptr);
        Send(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(buffer_));
        ::ReadProcessMemory(process_, buffer_, &rect, sizeof(rect), nullptr);
        return rect;
    }

    // Every node depth first: its text indented by two blanks a level and
    // its image index.
    std::vector<std::pair<Text, int>> Outline() const {
        std::vector<std::pair<Text, int>> out;
        Walk(Next(nullptr, TVGN_ROOT), 0, [&](HTREEITEM item, int depth) {
            const Item seen = Read(item);
            out.emplace_back(Text(static_cast<size_t>(depth) * 2, u' ') + seen.text, seen.image);
        });
        return out;
    }

    HTREEITEM Find(const Text& text) const {
        HTREEITEM found = nullptr;
        Walk(Next(nullptr, TVGN_ROOT), 0, [&](HTREEITEM item, int) {
            if (!found && Read(item).text == text) found = item;
        });
        return found;
    }

    // A real click on the node's icon, just left of its text.
    void ClickIcon(const Text& text) const {
        const HTREEITEM item = Find(text);
        ASSERT_NE(item, nullptr) << ToUtf8(text);
        const RECT r = TextRect(item);
        ui::test::ClickAt(tree_, r.left - 8, (r.top + r.bottom) / 2);
    }

private:
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(tree_, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &result);
        return static_cast<LRESULT>(result);
    }
    void Walk(HTREEITEM first, int depth, const std::function<void(HTREEITEM, int)>& visit) const {
        for (HTREEITEM item = first; item; item = Next(item, TVGN_NEXT)) {
            visit(item, depth);
            Walk(Next(item, TVGN_CHILD), depth + 1, visit);
        }
    }

    HANDLE process_;
    HWND tree_;
    uint8_t* buffer_;
};

class ComponentPageRun : public SetupRun {
protected:
    ComponentPageRun() : SetupRun("component-setup", "tests/dialogs/fixtures/components") {}
    // The install-option menu of the setup's process, null when none is open.
    HWND Menu() const { return FindProcessWindow(setup_.processId, L"#32768", Text()); }
};

// The page fills its tree from the setup's components, expanded, the first
// one selected and described. A release over the icon of a locked
// component opens no menu; over the icon of App\Tools it opens the
// install-option menu, whose "Entire feature" choice ticks Tools and the
// unlocked Grep below it (the locked Pinned keeps its state), and the
// required space follows; the context-menu key opens the menu for the
// selected Docs. The script then finds the states chosen.
TEST_F(ComponentPageRun, AClickOnAFeaturesIconTicksItsUnlockedChildrenAndTheRequiredSpaceFollows) {
    Start();
    HWND page = WaitForPage(u"Select Features");
    ASSERT_NE(page, nullptr);
    HWND treeWindow = FindControl(page, L"SysTreeView32");
    ASSERT_NE(treeWindow, nullptr);
    RemoteTree tree(setup_.process.Get(), treeWindow);
    using Outline = std::vector<std::pair<Text, int>>;
    EXPECT_EQ(tree.Outline(), (Outline{{u"App", 1},
                                      {u"  Tools", 0},
                                      {u"    Grep", 0},
                                      {u"    Pinned", 0},
                                      {u"  Docs", 0},
                                      {u"Extras", 1}}));
    EXPECT_EQ(tree.Read(tree.Next(nullptr, TVGN_CARET)).text, u"App") << "the first node is selected";
    HWND space = FindControl(page, L"Static", L"1,280 KB");
    EXPECT_NE(space, nullptr) << "App and Extras need 1,280 KB";
    EXPECT_NE(FindControl(page, L"Static", L"The application"), nullptr) << "the selected component's description";

    tree.ClickIcon(u"Pinned");
    ::Sleep(800);
    EXPECT_EQ(Menu(), nullptr) << "a locked component opens no menu";
    EXPECT_EQ(tree.Read(tree.Next(nullptr, TVGN_CARET)).text, u"Pinned");
    EXPECT_NE(FindControl(page, L"Static", L"A tool the setup keeps out"), nullptr);

    tree.ClickIcon(u"Tools");
    HWND menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (menu = Menu()) != nullptr; }, 5000)) << "no install-option menu";
    ::Sleep(300);
    ui::test::PressKey('E');  // "&Entire feature will be installed on local hard drive"
    EXPECT_TRUE(WaitUntil([&] { return tree.Read(tree.Find(u"Grep")).image == 1; }, 5000));
    EXPECT_EQ(tree.Outline(), (Outline{{u"App", 1},
                                      {u"  Tools", 1},
                                      {u"    Grep", 1},
                                      {u"    Pinned", 0},
                                      {u"  Docs", 0},
                                      {u"Extras", 1}}));
    ASSERT_NE(space, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return ControlText(space) == u"6,400 KB"; }, 3000)) << ToUtf8(ControlText(space));
    ExpectPicture(page, "Components");

    // A click on a node's text opens no menu; the context-menu key opens it
    // for the selected node, and "Will be installed" marks Docs alone.
    const RECT docs = tree.TextRect(tree.Find(u"Docs"));
    ui::test::ClickAt(treeWindow, docs.left + 4, (docs.top + docs.bottom) / 2);
    ::Sleep(800);
    EXPECT_EQ(Menu(), nullptr) << "the text is not the icon";
    EXPECT_EQ(tree.Read(tree.Next(nullptr, TVGN_CARET)).text, u"Docs");
    ui::test::PressKey(VK_APPS);
    ASSERT_TRUE(WaitUntil([&] { return Menu() != nullptr; }, 5000)) << "no menu for the context-menu key";
    ::Sleep(300);
    ui::test::PressKey('I');  // "Will be &installed on local hard drive"
    EXPECT_TRUE(WaitUntil([&] { return tree.Read(tree.Find(u"Docs")).image == 1; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return ControlText(space) == u"6,912 KB"; }, 3000)) << ToUtf8(ControlText(space));

    Click(FindControl(page, L"Button", kNext));
    EXPECT_EQ(WaitForEnd(), 30);
}

}  // namespace
}  // namespace qiv
