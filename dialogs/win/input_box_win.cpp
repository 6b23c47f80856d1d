#include "dialogs/win/input_box_win.h"

#include <utility>
#include <vector>

#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// The layout in dialog units: the prompt's width, the margins, the gaps
// and the two buttons below the edit.
constexpr short kWidth = 180;
constexpr short kMargin = 8;
constexpr short kPromptLine = 8;
constexpr short kEditHeight = 12;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kOkLeft = 38;
constexpr short kCancelLeft = 92;
constexpr short kEditTop = kMargin + kPromptLine + 5;
constexpr short kButtonTop = kEditTop + kEditHeight + 15;
constexpr short kHeight = kButtonTop + kButtonHeight + 13;
constexpr int kMaxLength = 255;

constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;

// An in-memory dialog template: DLGTEMPLATE and its items, each on a DWORD
// boundary, texts as UTF-16 with their terminator.
class DialogTemplate {
public:
    DialogTemplate(DWORD style, const Text& caption, short cx, short cy, WORD items) {
        DLGTEMPLATE header{};
        header.style = style;
        header.cdit = items;
        header.cx = cx;
        header.cy = cy;
        AddRecord(header);
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the default class
        AddText(caption);
        words_.push_back(8);  // point size of the font (DS_SETFONT)
        AddText(u"MS Shell Dlg");
    }

    void AddItem(WORD windowClass, int id, DWORD style, short x, short y, short cx, short cy, const Text& text) {
        Align();
        DLGITEMTEMPLATE item{};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        item.id = static_cast<WORD>(id);
        AddRecord(item);
        words_.push_back(0xFFFF);
        words_.push_back(windowClass);
        AddText(text);
        words_.push_back(0);  // no creation data
    }

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    template <class Record>
    void AddRecord(const Record& record) {
        static_assert(sizeof(Record) % sizeof(WORD) == 0);
        const auto* p = reinterpret_cast<const WORD*>(&record);
        words_.insert(words_.end(), p, p + sizeof(Record) / sizeof(WORD));
    }
    void AddText(const Text& text) {
        words_.insert(words_.end(), text.begin(), text.end());
        words_.push_back(0);
    }
    void Align() {
        if (words_.size() % 2 != 0) words_.push_back(0);
    }

    // WORDs from a vector's storage, which is aligned for any DWORD.
    std::vector<WORD> words_;
};

struct BoxState {
    const Text* prompt;
    Text value;
};

// The box being shown on this thread. A window's own user data is open to
// every process of the desktop, so the state is never kept there.
thread_local BoxState* shownBox = nullptr;

// Moves a child window down by `dy` pixels.
void MoveDown(HWND dialog, int id, int dy) {
    const HWND child = ::GetDlgItem(dialog, id);
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    ::SetWindowPos(child, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The prompt gets the height its text needs within its width; everything
// below it moves down, and the box grows and is centred again.
void FitPrompt(HWND dialog, const Text& prompt) {
    const HWND label = ::GetDlgItem(dialog, kInputBoxPromptId);
    RECT labelRect;
    ::GetWindowRect(label, &labelRect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&labelRect), 2);
    RECT needed{0, 0, labelRect.right - labelRect.left, 0};
    {
        UniqueWindowDc dc(label);
        const UniqueSelectObject font(dc.Get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(dialog, WM_GETFONT, 0, 0)));
        ::DrawTextW(dc.Get(), W(prompt), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    }
    const int dy = (needed.bottom - needed.top) - (labelRect.bottom - labelRect.top);
    if (dy > 0) {
        ::SetWindowPos(label, nullptr, 0, 0, labelRect.right - labelRect.left, needed.bottom - needed.top,
                       SWP_NOMOVE | SWP_NOZORDER);
        for (int id : {kInputBoxEditId, IDOK, IDCANCEL}) MoveDown(dialog, id, dy);
    }
    RECT box;
    ::GetWindowRect(dialog, &box);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top + (dy > 0 ? dy : 0);
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER);
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        ::SendDlgItemMessageW(dialog, kInputBoxEditId, EM_LIMITTEXT, kMaxLength, 0);
        if (shownBox) FitPrompt(dialog, *shownBox->prompt);
        return TRUE;  // the focus goes to the edit, the first tab stop
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            wchar_t buffer[kMaxLength + 1] = {};
            ::GetDlgItemTextW(dialog, kInputBoxEditId, buffer, kMaxLength + 1);
            if (shownBox) shownBox->value = FromW(buffer);
            ::EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            ::EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

}  // namespace

bool InputBox(const Text& caption, const Text& prompt, Text& value, HWND owner) {
    DialogTemplate box(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, caption, kWidth, kHeight, 4);
    box.AddItem(kStaticClass, kInputBoxPromptId, SS_LEFT | SS_NOPREFIX, kMargin, kMargin, kWidth - 2 * kMargin,
                kPromptLine, prompt);
    box.AddItem(kEditClass, kInputBoxEditId, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kMargin, kEditTop,
                kWidth - 2 * kMargin, kEditHeight, Text());
    box.AddItem(kButtonClass, IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, kOkLeft, kButtonTop, kButtonWidth, kButtonHeight,
                u"OK");
    box.AddItem(kButtonClass, IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, kCancelLeft, kButtonTop, kButtonWidth,
                kButtonHeight, u"Cancel");
    BoxState state{&prompt, Text()};
    BoxState* const outer = std::exchange(shownBox, &state);
    const auto restore = MakeScopeExit([outer] { shownBox = outer; });
    const INT_PTR answer = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), box.Get(), owner, BoxProc, 0);
    if (answer != IDOK) return false;
    value = state.value;
    return true;
}

}  // namespace qiv
