// Texts read back from native windows: a window's text, an item of a list
// or combo box, and the items of a sorting list taken into the model; and
// the text a multi-line window shows for lines.
#pragma once

#include <windows.h>

#include "core/string_list.h"
#include "core/text.h"
#include "core/win/wide.h"
#include "ui/component.h"

namespace qiv::ui {

inline Text WindowText(HWND window) {
    const int n = ::GetWindowTextLengthW(window);
    Text text(static_cast<size_t>(n) + 1, u'\0');
    const int got = ::GetWindowTextW(window, W(text.data()), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// What a multi-line window shows for lines: joined by CR LF, without a
// line break after the last one.
inline Text JoinLines(const TStringList& lines) {
    Text text;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i) text += u"\r\n";
        text += lines[i];
    }
    return text;
}

// The messages of one kind of item list (LB_... or CB_...); both answer
// -1 (LB_ERR, CB_ERR) for an item that is not there.
struct ItemListMessages {
    UINT count, textLength, text;
};
inline constexpr ItemListMessages kListBoxItems{LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT};
inline constexpr ItemListMessages kComboBoxItems{CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT};

inline Text ItemText(HWND window, const ItemListMessages& m, int index) {
    const LRESULT n = ::SendMessageW(window, m.textLength, static_cast<WPARAM>(index), 0);
    if (n < 0) return {};
    Text text(static_cast<size_t>(n) + 1, u'\0');
    const LRESULT got = ::SendMessageW(window, m.text, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return text;
}

// After the window was filled from the model's "Items.Strings": a sorting
// window's order becomes the model's, and an ItemIndex past the items reads
// back as -1 (it selects nothing).
inline void TakeWindowItems(Component& c, HWND window, const ItemListMessages& m) {
    constexpr TextView kItems = u"Items.Strings";
    if (c.Bool(u"Sorted")) {
        TStringList sorted;
        const int count = static_cast<int>(::SendMessageW(window, m.count, 0, 0));
        for (int i = 0; i < count; ++i) sorted.Add(ItemText(window, m, i));
        if (sorted.Lines() != c.Strings(kItems).Lines()) c.SetStrings(kItems, sorted);
    }
    if (c.Number(u"ItemIndex") >= c.Strings(kItems).Count()) c.SetNumber(u"ItemIndex", -1);
}

}  // namespace qiv::ui
