// The question form of the native engine: a modal message dialog on the
// form runtime with the error icon (a failed change) or the confirmation
// icon (an existing file), the text in the system's message font, the
// caption, and the five buttons of dialogs/native_question.h. Sized to its
// text, owned by `owner` and centred on it while it is on screen, else
// centred on the screen. Escape and the close box answer Cancel.
#pragma once

#include <windows.h>

#include "core/text.h"
#include "dialogs/native_question.h"

namespace qiv {

enum class QuestionIcon { Error, Confirmation };

QuestionButton ShowNativeQuestion(QuestionIcon icon, const Text& text, const Text& caption, HWND owner);

// The window a question belongs to: the wizard's window while it is on
// screen, else none.
HWND NativeQuestionOwner();

// The window class of the form, for those who look for it from outside.
inline constexpr wchar_t kNativeQuestionClass[] = L"TForm";

}  // namespace qiv
