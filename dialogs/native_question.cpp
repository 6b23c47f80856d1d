/*
 * Keeps the question's fixed button table and computes its layout from measured sizes. The table
 * gives the button order, the match from a modal result back to a button and the number of buttons
 * in the row. The message has to be measured, wrapped within QuestionTextLimit, before
 * LayoutQuestion runs, since the layout only does arithmetic on the sizes it gets.
 */
#include "dialogs/native_question.h"

#include <algorithm>

namespace qiv {

namespace {

// The modal results of the buttons, as forms number them.
constexpr int kMrCancel = 2, kMrYes = 6, kMrNo = 7, kMrNoToAll = 9, kMrYesToAll = 10;

constexpr std::array<QuestionButtonInfo, 5> kButtons{{
    {QuestionButton::Yes, u"Yes", u"&Yes", kMrYes},
    {QuestionButton::No, u"No", u"&No", kMrNo},
    {QuestionButton::Cancel, u"Cancel", u"Cancel", kMrCancel},
    {QuestionButton::NoToAll, u"NoToAll", u"N&o to All", kMrNoToAll},
    {QuestionButton::YesToAll, u"YesToAll", u"Yes to &All", kMrYesToAll},
}};

// Dialog units of the layout.
constexpr int kMargin = 8;         // around everything
constexpr int kSpacing = 10;       // between the icon and the text, the text and the buttons
constexpr int kButtonWidth = 50;   // the standard button
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;
constexpr int kCaptionPadding = 8;  // beside a caption inside its button

}  // namespace

std::span<const QuestionButtonInfo, 5> QuestionButtons() { return kButtons; }

QuestionButton QuestionAnswerOf(int modalResult) {
    for (const QuestionButtonInfo& b : kButtons)
        if (b.modalResult == modalResult) return b.button;
    return QuestionButton::Cancel;
}

int QuestionTextLimit(int screenWidth) { return std::max(screenWidth / 2, 1); }

QuestionLayout LayoutQuestion(const QuestionMetrics& m) {
    const int across = std::max(m.averageCharWidth, 1), down = std::max(m.charHeight, 1);
    // Multiplying before dividing keeps the fraction: at character width 7, x(10) is 70 / 4 = 17.
    // Zero metrics count as 1.
    auto x = [&](int units) { return units * across / 4; };
    auto y = [&](int units) { return units * down / 8; };

    QuestionLayout l;
    l.icon = {x(kMargin), y(kMargin), m.iconSize, m.iconSize};
    l.text = {l.icon.Right() + x(kSpacing), y(kMargin), m.textWidth, m.textHeight};

    // At character width 8 the standard button is 100 pixels; a widest caption of 80 plus 2 * 16
    // padding makes every button 112.
    const int buttonWidth = std::max(x(kButtonWidth), m.widestCaption + 2 * x(kCaptionPadding));
    const int buttonHeight = y(kButtonHeight);
    const int count = static_cast<int>(kButtons.size());
    const int row = count * buttonWidth + (count - 1) * x(kButtonGap);

    l.clientWidth = std::max(l.text.Right(), x(kMargin) + row) + x(kMargin);
    const int buttonTop = std::max(l.icon.Bottom(), l.text.Bottom()) + y(kSpacing);
    // The row starts at the left margin when it sets the width, and is centred under a wider text.
    int left = (l.clientWidth - row) / 2;
    for (QuestionRect& b : l.buttons) {
        b = {left, buttonTop, buttonWidth, buttonHeight};
        left += buttonWidth + x(kButtonGap);
    }
    l.clientHeight = buttonTop + buttonHeight + y(kMargin);
    return l;
}

}  // namespace qiv
