// The task dialog's decisions that need no window: which clicked links may
// be opened, the identifiers the system is told and answers, and how an
// execution's answers land in the shared properties; the file dialogs'
// filter in the system's form.
#include "dialogs/task_dialog.h"

#include <gtest/gtest.h>

#include "dialogs/file_dialog.h"

namespace qiv {
namespace {

// The cases fix how a link is matched: letter case is ignored, the scheme must be complete and
// stand at the very first character. A leading space, a bare "http" and "httpx:" are refused, as
// are plain paths and the empty text.
TEST(TaskDialogLinks, OnlyWebAndMailLinksMayBeOpened) {
    const struct {
        Text url;
        bool opens;
    } cases[] = {
        {u"http://example.com/", true},
        {u"https://example.com/a?b=c", true},
        {u"HTTPS://EXAMPLE.COM", true},
        {u"mailto:support@example.com", true},
        {u"MailTo:x@y", true},
        {u"file:///C:/Windows/System32/calc.exe", false},
        {u"C:\\Windows\\System32\\cmd.exe", false},
        {u"\\\\server\\share\\setup.exe", false},
        {u"calc", false},
        {u"shell:startup", false},
        {u"javascript:alert(1)", false},
        {u"ms-settings:", false},
        {u" http://example.com", false},
        {u"httpx://example.com", false},
        {u"http", false},
        {u"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOpenableLink(c.url), c.opens) << ToUtf8(c.url);
}

TEST(TaskDialogIds, RadioButtonIdsNeverMeetAButtonsAndReadBack) {
    for (int i = 0; i < 50; ++i) {
        // Ids and indices are kept apart: custom buttons here carry multiples of ten as
        // ModalResult, so a radio button's id must not be one. The last check passes i as the
        // list's length, where the valid indices end at i - 1; at i = 0 the list is empty.
        const int id = RadioButtonId(i);
        EXPECT_NE(id % 10, 0) << "a custom button's ModalResult";
        for (int common : {kIdOk, kIdCancel, kIdRetry, kIdYes, kIdNo, kIdClose}) EXPECT_NE(id, common);
        EXPECT_EQ(RadioButtonIndex(id, 50), i);
        EXPECT_EQ(RadioButtonIndex(id, i), -1) << "beyond the list";
    }
    // Zero, common button ids, multiples of ten and negative numbers all read back as no radio
    // button, although a list of 50 has room for them.
    for (int id : {0, 1, 4, 10, 20, -5}) EXPECT_EQ(RadioButtonIndex(id, 50), -1) << id;
}

TEST(TaskDialogIds, TheDefaultButtonIsTheFirstMarkedCustomButtonElseTheCommonDefault) {
    TaskDialogProperties d;
    EXPECT_EQ(d.DefaultButtonId(), kIdOk);
    d.DefaultButton = tcbCancel;
    EXPECT_EQ(d.DefaultButtonId(), kIdCancel);
    // B and C are both marked: the first in list order wins, and its ModalResult 10 also beats the
    // tcbCancel still set from above.
    d.Buttons = {{u"A", u"", false, 0, false}, {u"B", u"", false, 10, true}, {u"C", u"", false, 20, true}};
    EXPECT_EQ(d.DefaultButtonId(), 10);
    EXPECT_EQ(d.DefaultRadioButton(), -1);
    d.RadioButtons = {{u"x", false}, {u"y", true}};
    EXPECT_EQ(d.DefaultRadioButton(), 1);
}

TEST(TaskDialogAnswers, AnExecutionsAnswersLandInTheProperties) {
    TaskDialogProperties d;
    d.RadioButtons = {{u"x", false}, {u"y", false}};
    d.TakeAnswers(10, RadioButtonId(1), true);
    EXPECT_EQ(d.ModalResult, 10);
    EXPECT_EQ(d.RadioButton, 1);
    EXPECT_TRUE(d.Has(tfVerificationFlagChecked));
    EXPECT_TRUE(d.Has(tfEnableHyperlinks)) << "the other flags stay";
    // A second execution overwrites the first: 0 is no radio button's id, so the index falls back
    // to -1, and false clears the flag instead of leaving it set.
    d.TakeAnswers(kIdOk, 0, false);
    EXPECT_EQ(d.RadioButton, -1);
    EXPECT_FALSE(d.Has(tfVerificationFlagChecked));
}

TEST(TaskDialogButtons, ACommandLinksNoteIsItsSecondLine) {
    EXPECT_EQ(ButtonText({u"Install", u"", false, 0, false}), u"Install");
    EXPECT_EQ(ButtonText({u"Install", u"Recommended", false, 0, false}), u"Install\nRecommended");
}

TEST(FileDialogFilter, PipesBecomeTerminatorsWithOneMoreAtTheEnd) {
    EXPECT_EQ(SystemFilterText(u""), u"");
    // The length is spelled out because the literal holds terminators, at the first of which a
    // plain pointer would end the text: 15 + 1 + 3 + 1 = 20, the last terminator counted.
    EXPECT_EQ(SystemFilterText(u"All files (*.*)|*.*"), Text(u"All files (*.*)\0*.*\0", 20));
    EXPECT_EQ(SystemFilterText(u"Text|*.txt|Logs|*.log;*.txt"), Text(u"Text\0*.txt\0Logs\0*.log;*.txt\0", 28));
}

}  // namespace
}  // namespace qiv
