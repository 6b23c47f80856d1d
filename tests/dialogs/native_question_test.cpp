// The native engine's question form without a window: its buttons and
// their answers, and the layout that follows the text, the captions and
// the font.
#include "dialogs/native_question.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace qiv {
namespace {

// The table is matched by position, so reordering the buttons fails the test even if each keeps
// its caption. The two sets drop duplicates, which makes a shared result or name show up as a
// smaller count.
TEST(NativeQuestionButtons, StandInTheirOrderWithThePlatformsCaptionsAndAnswerBack) {
    const struct {
        QuestionButton button;
        const char16_t* caption;
    } expected[] = {
        {QuestionButton::Yes, u"&Yes"},
        {QuestionButton::No, u"&No"},
        {QuestionButton::Cancel, u"Cancel"},
        {QuestionButton::NoToAll, u"N&o to All"},
        {QuestionButton::YesToAll, u"Yes to &All"},
    };
    const auto buttons = QuestionButtons();
    std::set<int> results;
    std::set<Text> names;
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].button, expected[i].button) << i;
        EXPECT_EQ(Text(buttons[i].caption), expected[i].caption) << i;
        EXPECT_NE(buttons[i].modalResult, 0) << "a button without a result leaves the form open";
        // The round trip ties the two directions together: the result a button closes the form
        // with must lead back to that same button.
        EXPECT_EQ(QuestionAnswerOf(buttons[i].modalResult), buttons[i].button) << i;
        results.insert(buttons[i].modalResult);
        names.insert(buttons[i].name);
    }
    EXPECT_EQ(results.size(), buttons.size()) << "two buttons share a result";
    EXPECT_EQ(names.size(), buttons.size()) << "two buttons share a name";
}

// Together with the round trip above, this means that none of these numbers may be given to a
// button other than Cancel.
TEST(NativeQuestionButtons, AFormClosedWithoutAButtonAnswersCancel) {
    for (int result : {0, 1, 3, 4, 5, 8, 11, -1}) EXPECT_EQ(QuestionAnswerOf(result), QuestionButton::Cancel) << result;
}

TEST(NativeQuestionLayout, TheTextIsWrappedWithinHalfTheScreen) {
    EXPECT_EQ(QuestionTextLimit(1024), 512);
    // Half of 1281 is 640.5 and is rounded down.
    EXPECT_EQ(QuestionTextLimit(1281), 640);
    // A screen width of zero must still leave a usable limit.
    EXPECT_GT(QuestionTextLimit(0), 0);
}

// The last four numbers of each case are the text width, the text height, the widest caption and
// the icon size; the first two are the font's character width and height. Each case stretches a
// different one, so another part decides the layout.
TEST(NativeQuestionLayout, EveryPartStandsInsideTheFormApartFromTheOthers) {
    const struct {
        const char* what;
        QuestionMetrics m;
    } cases[] = {
        {"a short line", {6, 13, 40, 13, 30, 32}},
        {"a wide text", {6, 13, 500, 26, 30, 32}},
        {"a tall text", {6, 13, 300, 260, 30, 32}},
        {"wide captions", {6, 13, 60, 13, 140, 32}},
        {"a large font", {12, 26, 200, 52, 60, 48}},
        {"no icon", {7, 15, 120, 15, 40, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QuestionLayout l = LayoutQuestion(c.m);
        EXPECT_EQ(l.text.width, c.m.textWidth);
        EXPECT_EQ(l.text.height, c.m.textHeight);
        EXPECT_EQ(l.icon.width, c.m.iconSize);
        EXPECT_GT(l.icon.left, 0);
        EXPECT_GT(l.icon.top, 0);
        // Holds without an icon too: its rectangle then has no width, but the text still starts
        // further right.
        EXPECT_GT(l.text.left, l.icon.Right()) << "the text stands right of the icon";
        EXPECT_EQ(l.text.top, l.icon.top);
        EXPECT_LT(l.text.Right(), l.clientWidth);
        const QuestionRect& first = l.buttons.front();
        const QuestionRect& last = l.buttons.back();
        EXPECT_GT(first.top, l.text.Bottom()) << "the buttons stand below the text";
        // Needed beside the text check because either can be the lower one: the short line is 13
        // high next to an icon of 32, while the tall text reaches 260.
        EXPECT_GT(first.top, l.icon.Bottom()) << "the buttons stand below the icon";
        EXPECT_GT(first.left, 0);
        EXPECT_LT(last.Right(), l.clientWidth);
        EXPECT_LT(first.Bottom(), l.clientHeight);
        // One pixel of difference is allowed for an odd remainder, such as 10 on the left and 11
        // on the right.
        EXPECT_LE(std::abs(first.left - (l.clientWidth - last.Right())), 1) << "the row is centred";
        // With wide captions this asks for at least 140 + 6 = 146.
        EXPECT_GE(first.width, c.m.widestCaption + c.m.averageCharWidth) << "the widest caption fits";
        for (size_t i = 1; i < l.buttons.size(); ++i) {
            EXPECT_EQ(l.buttons[i].top, first.top);
            EXPECT_EQ(l.buttons[i].width, first.width);
            EXPECT_EQ(l.buttons[i].height, first.height);
            EXPECT_GT(l.buttons[i].left, l.buttons[i - 1].Right()) << i;
        }
    }
}

TEST(NativeQuestionLayout, TheFormGrowsWithItsTextAndNeverNarrowsBelowTheButtons) {
    const QuestionMetrics shortText{6, 13, 40, 13, 30, 32};
    QuestionMetrics wideText = shortText;
    wideText.textWidth = 600;
    QuestionMetrics tallText = shortText;
    tallText.textHeight = 130;
    const QuestionLayout s = LayoutQuestion(shortText), w = LayoutQuestion(wideText), t = LayoutQuestion(tallText);
    EXPECT_EQ(s.clientWidth, t.clientWidth) << "a short text leaves the width to the buttons";
    EXPECT_GT(w.clientWidth, s.clientWidth);
    EXPECT_EQ(w.clientWidth - w.text.Right(), w.icon.left) << "a wide text sets the width, with the margin";
    EXPECT_GT(t.clientHeight, s.clientHeight);
    // Text and icon share their top edge, so the first 32 pixels of text cost no height. Growing
    // from 13 to 130 therefore adds 130 - 32 = 98, not 117.
    EXPECT_EQ(t.clientHeight - s.clientHeight, tallText.textHeight - shortText.iconSize)
        << "the part of the text below the icon adds its height";
    // Only the width differs between these two, so the rows must stay where they were.
    EXPECT_EQ(w.clientHeight, s.clientHeight);
}

TEST(NativeQuestionLayout, ButtonsAreAsWideAsTheStandardButtonOrTheirWidestCaption) {
    const QuestionMetrics narrow{8, 16, 100, 16, 10, 32};
    QuestionMetrics wide = narrow;
    wide.widestCaption = 200;
    const QuestionLayout n = LayoutQuestion(narrow), w = LayoutQuestion(wide);
    // Dialog units: a quarter of the character width across and an eighth of the character height
    // down. Here that gives 50 * 8 / 4 = 100 by 14 * 16 / 8 = 28, and the caption of 10 fits
    // easily.
    EXPECT_EQ(n.buttons[0].width, 50 * narrow.averageCharWidth / 4) << "the standard button";
    EXPECT_EQ(n.buttons[0].height, 14 * narrow.charHeight / 8);
    // A caption of 200 exceeds the standard 100 and takes over; the strict comparison demands some
    // room around it. The whole row widens with it, and so does the form.
    EXPECT_GT(w.buttons[0].width, wide.widestCaption);
    EXPECT_GT(w.clientWidth, n.clientWidth);
}

}  // namespace
}  // namespace qiv
