// The native engine's two questions as the program wires them: after the
// dialogs' collaborators are connected, the error and the overwrite
// question show the engine's own question form, and each button, clicked
// for real, lands in the thread's answer fields as it should.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/win/dialog_wiring_win.h"
#include "engines/native_errors.h"
#include "tests/dialogs/win/native_question_driver.h"

namespace qiv {
namespace {

using namespace question_driver;

TEST(NativeQuestionWiring, BothQuestionsShowTheFormAndEachButtonFillsTheAnswerFields) {
    const NativeQuestionAsker saved = NativeQuestionHook();
    ConnectDialogCollaborators();
    const struct {
        const wchar_t* button;
        bool remember, yes, abort;
    } cases[] = {
        {L"&Yes", false, true, false},       {L"&No", false, false, false},        {L"Cancel", false, false, true},
        {L"N&o to All", true, false, false}, {L"Yes to &All", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(FromW(c.button)));
        NativeQuestionFields fields;
        fields.ErrorQuestion = u"Access is denied.\r\rHKEY_CURRENT_USER\\Software\\Denied\\Value\\data";
        Seen error;
        Drive(u"Error", nullptr, [&] { AskErrorAction(fields); }, [&](HWND f) { ClickButton(f, c.button); }, error);
        ASSERT_NE(error.form, nullptr);
        EXPECT_EQ(error.text, fields.ErrorQuestion + u"\r\rWould you like to try again?");
        EXPECT_EQ(fields.ErrorRemember, c.remember);
        EXPECT_EQ(fields.ErrorRetry, c.yes);
        EXPECT_EQ(fields.ErrorAbort, c.abort);

        fields.OverwriteQuestion = u"C:\\target\\file.dll";
        Seen overwrite;
        Drive(u"Overwrite", nullptr, [&] { AskOverwrite(fields); }, [&](HWND f) { ClickButton(f, c.button); },
              overwrite);
        ASSERT_NE(overwrite.form, nullptr);
        EXPECT_EQ(overwrite.text, u"C:\\target\\file.dll\r\rWould you like to overwrite this file?");
        EXPECT_EQ(fields.OverwriteRemember, c.remember);
        EXPECT_EQ(fields.OverwriteYes, c.yes);
        EXPECT_EQ(fields.OverwriteAbort, c.abort);
    }
    NativeQuestionHook() = saved;
}

}  // namespace
}  // namespace qiv
