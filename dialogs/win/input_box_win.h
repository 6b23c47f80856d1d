// The standard input box: a modal dialog with a caption, a prompt above an
// empty edit field (at most 255 characters) and OK and Cancel buttons,
// centred on the screen. The dialog grows with a prompt of several lines.
#pragma once

#include <windows.h>

#include "core/text.h"

namespace qiv {

// True and the edit's text in `value` when the user pressed OK; false (and
// `value` unchanged) for Cancel, the close button, Esc, or a box that could
// not be made.
bool InputBox(const Text& caption, const Text& prompt, Text& value, HWND owner);

// The identifiers of the box's prompt and edit.
inline constexpr int kInputBoxPromptId = 100;
inline constexpr int kInputBoxEditId = 101;

}  // namespace qiv
