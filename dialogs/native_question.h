// The five-button question of the native engine (retry after a failed
// change, overwrite an existing file): its buttons, what each answers, and
// the layout of the form sized to its text. The form itself is
// dialogs/win/native_question_win.h.
//
// Layout, in the font's dialog units (a quarter of the average character
// width across, an eighth of the character height down): the icon at the
// top left inside the margin, the text to its right wrapped within half the
// screen, and below both the row of buttons, centred, each as wide as the
// widest caption needs but never narrower than the standard button.
// Portable: includes no OS header.
#pragma once

#include <array>
#include <span>

#include "core/text.h"

namespace qiv {

enum class QuestionButton { Yes, No, Cancel, NoToAll, YesToAll };

struct QuestionButtonInfo {
    QuestionButton button;
    const char16_t* name;     // the component's name
    const char16_t* caption;  // with the accelerator's "&"
    int modalResult;
};

// The buttons as they stand, left to right. Yes is the default button,
// Cancel the one Escape presses.
std::span<const QuestionButtonInfo, 5> QuestionButtons();

// The button whose modal result `result` is; Cancel for any other (the
// form closed without a button).
QuestionButton QuestionAnswerOf(int modalResult);

// What the layout is built from, in pixels.
struct QuestionMetrics {
    int averageCharWidth = 0;  // of the form's font
    int charHeight = 0;
    int textWidth = 0;  // the message as drawn, wrapped within QuestionTextLimit
    int textHeight = 0;
    int widestCaption = 0;  // the widest button caption as drawn
    int iconSize = 0;
};

struct QuestionRect {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
};

struct QuestionLayout {
    QuestionRect icon;
    QuestionRect text;
    std::array<QuestionRect, 5> buttons;  // in the order of QuestionButtons
    int clientWidth = 0;
    int clientHeight = 0;
};

// The width within which the message is wrapped on a screen `screenWidth`
// pixels wide.
int QuestionTextLimit(int screenWidth);

QuestionLayout LayoutQuestion(const QuestionMetrics& metrics);

}  // namespace qiv
