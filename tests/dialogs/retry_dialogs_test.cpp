// The retry questions of media acquisition without windows: the form
// resources carry the components, kinds and answers each question needs;
// every visible text comes from its engine message (the built-in texts are
// the design texts, a language file replaces them); modal results map to
// answers; the timers' automatic answers; silent mode and a build without
// windows answer the refusal without asking.
#include "dialogs/retry_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/engine_messages.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/text_file.h"
#include "tests/support/scoped_value.h"
#include "ui/form_loader.h"
#include "ui/form_stream.h"
#include "ui/form_text.h"

namespace qiv {
namespace {

// The model form of ui/forms/<file>.txt, compiled and loaded as the
// program loads its resource.
std::unique_ptr<ui::Form> LoadFormText(const std::string& file) {
    // Without the variable there is no source tree to read and the result is null. The tests
    // dereference the result directly and rely on the fixture having skipped them in that case.
    const char* source = std::getenv("QIV_SOURCE_DIR");
    if (source == nullptr) return nullptr;
#ifdef _WIN32
    // The drive is put in front of the variable's value, so /src becomes Z:/src; the variable
    // itself must not name a drive.
    const std::string root = std::string("Z:") + source;
#else
    const std::string root = source;
#endif
    // The text is compiled to the binary stream and read back from it below, so a mistake in
    // either step shows up in the tests, not just one in the form text.
    const std::vector<uint8_t> bytes = ui::CompileFormText(ReadWholeFile(FromUtf8(root + "/ui/forms/" + file + ".txt")));
    // The classes used by the retry forms are registered before LoadForm creates the components.
    RegisterRetryFormClasses();
    auto form = std::make_unique<ui::Form>(u"TForm");
    ui::LoadForm(*form, ui::ReadFormStream(bytes));
    return form;
}

// Ties a question to the base name of its form text and to the resource name the program asks for.
struct FormFile {
    RetryForm form;
    const char* file;
    const char16_t* resource;
};
const FormFile kForms[] = {{RetryForm::Proxy, "retry_proxy", u"TQIVPROXY"},
                           {RetryForm::ProxyEx, "retry_proxy_ex", u"TQIVPROXYEX"},
                           {RetryForm::Extract, "retry_extract", u"TQIVEXTRACT"}};

// Keeps the messages, the run mode, the window table and the timeout of
// the process.
class RetryDialogsTest : public testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, which protects the lookups on a form that
    // could not be loaded.
    void SetUp() override {
        if (!std::getenv("QIV_SOURCE_DIR")) GTEST_SKIP() << "QIV_SOURCE_DIR names no source tree";
    }

private:
    // These values belong to the whole process and the tests write to them through references. The
    // test framework builds a new fixture for each test, so changes made in one do not reach the
    // next.
    test::ScopedValue<EngineMessages> messages_{Messages()};
    // The qualification is needed: testing::Test has a member named Run, which would hide the
    // function of the namespace.
    test::ScopedValue<bool> silent_{qiv::Run().SilentMode};
    test::ScopedValue<RetryDialogCalls> calls_{RetryDialogSystem()};
    test::ScopedValue<unsigned> timeout_{RetryDialogTimeout()};
};

TEST_F(RetryDialogsTest, FormsCarryTheComponentsKindsAndAnswersOfTheirQuestion) {
    struct Part {
        const char* file;
        const char16_t* name;
        const char16_t* kind;
        int modalResult;  // buttons; -1 for other components
    };
    // The proxy buttons carry 6 and 7 while the other two forms use 1 and 2, matching the
    // different answer functions tested further down. A row with -1 only checks that the component
    // exists and has the right class.
    const Part parts[] = {
        {"retry_proxy", u"Image1", u"TImage", -1},          {"retry_proxy", u"Image2", u"TImage", -1},
        {"retry_proxy", u"Label1", u"TLabel", -1},          {"retry_proxy", u"Label4", u"TLabel", -1},
        {"retry_proxy", u"GroupBox1", u"TGroupBox", -1},    {"retry_proxy", u"Label2", u"TLabel", -1},
        {"retry_proxy", u"Server", u"TEdit", -1},           {"retry_proxy", u"Label3", u"TLabel", -1},
        {"retry_proxy", u"Port", u"TEdit", -1},             {"retry_proxy", u"Label5", u"TLabel", -1},
        {"retry_proxy", u"User", u"TEdit", -1},             {"retry_proxy", u"Label6", u"TLabel", -1},
        {"retry_proxy", u"Password", u"TEdit", -1},         {"retry_proxy", u"BitBtn1", u"TBitBtn", 6},
        {"retry_proxy", u"BitBtn2", u"TBitBtn", 7},         {"retry_proxy_ex", u"Label1", u"TLabel", -1},
        {"retry_proxy_ex", u"Label2", u"TLabel", -1},       {"retry_proxy_ex", u"Resume", u"TRzRadioButton", -1},
        {"retry_proxy_ex", u"NewCopy", u"TRzRadioButton", -1}, {"retry_proxy_ex", u"Label4", u"TLabel", -1},
        {"retry_proxy_ex", u"Image2", u"TImage", -1},       {"retry_proxy_ex", u"Image3", u"TImage", -1},
        {"retry_proxy_ex", u"BitBtn1", u"TBitBtn", 1},      {"retry_proxy_ex", u"BitBtn2", u"TBitBtn", 2},
        {"retry_proxy_ex", u"Timer", u"TTimer", -1},        {"retry_extract", u"Label1", u"TLabel", -1},
        {"retry_extract", u"Download", u"TRzRadioButton", -1}, {"retry_extract", u"Extract", u"TRzRadioButton", -1},
        {"retry_extract", u"Label4", u"TLabel", -1},        {"retry_extract", u"Image1", u"TImage", -1},
        {"retry_extract", u"Image2", u"TImage", -1},        {"retry_extract", u"BitBtn1", u"TBitBtn", 1},
        {"retry_extract", u"BitBtn2", u"TBitBtn", 2},       {"retry_extract", u"Timer", u"TTimer", -1},
    };
    // The loaded forms are kept because the component table and the proxy checks after the first
    // loop look into them again.
    std::map<std::string, std::unique_ptr<ui::Form>> forms;
    for (const FormFile& f : kForms) {
        SCOPED_TRACE(f.file);
        forms[f.file] = LoadFormText(f.file);
        const ui::Form& form = *forms[f.file];
        EXPECT_EQ(form.GetText(u"BorderStyle"), u"bsDialog");
        EXPECT_EQ(form.GetText(u"Color"), u"clWhite");
        EXPECT_EQ(form.GetText(u"Position"), u"poOwnerFormCenter");
        // Default button first, cancel button second.
        const ui::Component& first = *form.FindComponent(u"BitBtn1");
        const ui::Component& second = *form.FindComponent(u"BitBtn2");
        EXPECT_TRUE(first.Bool(u"Default"));
        EXPECT_FALSE(first.Bool(u"Cancel"));
        EXPECT_TRUE(second.Bool(u"Cancel"));
        // The default button has to come before the cancel button when the user moves through the
        // form with the Tab key.
        EXPECT_LT(first.Number(u"TabOrder"), second.Number(u"TabOrder"));
        EXPECT_EQ(RetryFormResource(f.form), f.resource);
        // Wrapping without automatic sizing keeps these labels at their designed size, so a longer
        // translation breaks into lines within it instead of resizing the label.
        for (const char16_t* wrapped : {u"Label1", u"Label4"}) {
            EXPECT_TRUE(form.FindComponent(wrapped)->Bool(u"WordWrap")) << ToUtf8(wrapped);
            EXPECT_FALSE(form.FindComponent(wrapped)->Bool(u"AutoSize")) << ToUtf8(wrapped);
        }
        // An empty name marks a question without a choice. The timer is looked up only for the
        // others, as the proxy form has none.
        const Text choice = RetryFirstChoice(f.form);
        if (!choice.empty()) {
            EXPECT_TRUE(form.FindComponent(choice)->Bool(u"Checked")) << "the first choice is selected at start";
            const ui::Component& timer = *form.FindComponent(u"Timer");
            EXPECT_FALSE(timer.Bool(u"Enabled")) << "off until shown";
            // In milliseconds, so one minute; the same value is expected of RetryDialogTimeout in
            // the timer test.
            EXPECT_EQ(timer.Number(u"Interval"), 60000);
        }
    }
    for (const Part& p : parts) {
        SCOPED_TRACE(testing::Message() << p.file << " " << ToUtf8(p.name));
        const ui::Component* c = forms[p.file]->FindComponent(p.name);
        // An assertion rather than an expectation, because the lines after it dereference the
        // component.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Class().name, p.kind);
        if (p.modalResult >= 0) {
            EXPECT_EQ(c->Number(u"ModalResult"), p.modalResult);
        }
    }
    const ui::Form& proxy = *forms["retry_proxy"];
    // A password character of zero shows the typed text as it is, so the password edit needs
    // another value and the remaining edits need zero.
    EXPECT_NE(proxy.FindComponent(u"Password")->Number(u"PasswordChar"), 0) << "the password edit masks its characters";
    for (const char16_t* edit : {u"Server", u"Port", u"User"}) EXPECT_EQ(proxy.FindComponent(edit)->Number(u"PasswordChar"), 0);
    // The labels and edits have to be children of the group box, not merely drawn over it: their
    // positions count from its corner, and they move, hide and disable with it.
    for (const char16_t* inGroup : {u"Label2", u"Server", u"Label3", u"Port", u"Label5", u"User", u"Label6", u"Password"})
        EXPECT_EQ(proxy.FindComponent(inGroup)->Parent(), proxy.FindComponent(u"GroupBox1")) << ToUtf8(inGroup);
    EXPECT_EQ(proxy.FindComponent(u"Timer"), nullptr) << "the proxy question has no timer";
}

TEST_F(RetryDialogsTest, BuiltInTextsAreTheDesignTexts) {
    // Starts from freshly built messages, so texts loaded earlier in the process cannot influence
    // the comparison.
    Messages() = EngineMessages();
    for (const FormFile& f : kForms) {
        SCOPED_TRACE(f.file);
        const std::unique_ptr<ui::Form> form = LoadFormText(f.file);
        const std::vector<RetryFormText> texts = RetryFormTexts(f.form);
        // With an empty list the loop below would pass without checking a single text.
        EXPECT_FALSE(texts.empty());
        bool caption = false;
        for (const RetryFormText& t : texts) {
            SCOPED_TRACE(ToUtf8(t.component));
            // An empty component name stands for the form itself, whose caption is the window
            // title.
            const ui::Component* target = t.component.empty() ? form.get() : form->FindComponent(t.component);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->String(u"Caption"), t.text);
            caption = caption || t.component.empty();
        }
        EXPECT_TRUE(caption) << "the caption is among the texts";
    }
}

TEST_F(RetryDialogsTest, ALanguageFileReplacesEveryVisibleText) {
    // A block whose line n reads "Zeile n": each text names its line.
    std::string block;
    for (int line = 1; line <= kLanguageBlockLines; ++line) block += "Zeile " + std::to_string(line) + "\r\n";
    TextReader reader(block);
    ReadLanguageBlock(reader, Messages());
    struct Row {
        RetryForm form;
        const char16_t* component;
        int line;
    };
    // Some lines serve two questions: 25 is the title of both proxy forms, and 38 and 39 label the
    // buttons of ProxyEx and Extract. Changing such a line in a language file changes both.
    const Row rows[] = {
        {RetryForm::Proxy, u"", 25},          {RetryForm::Proxy, u"Label1", 26},   {RetryForm::Proxy, u"GroupBox1", 27},
        {RetryForm::Proxy, u"Label2", 28},    {RetryForm::Proxy, u"Label3", 29},   {RetryForm::Proxy, u"Label4", 30},
        {RetryForm::Proxy, u"BitBtn1", 31},   {RetryForm::Proxy, u"BitBtn2", 32},  {RetryForm::Proxy, u"Label5", 41},
        {RetryForm::Proxy, u"Label6", 42},    {RetryForm::ProxyEx, u"", 25},       {RetryForm::ProxyEx, u"Label1", 49},
        {RetryForm::ProxyEx, u"Label2", 50},  {RetryForm::ProxyEx, u"Resume", 51}, {RetryForm::ProxyEx, u"NewCopy", 52},
        {RetryForm::ProxyEx, u"Label4", 53},  {RetryForm::ProxyEx, u"BitBtn1", 38}, {RetryForm::ProxyEx, u"BitBtn2", 39},
        {RetryForm::Extract, u"", 33},        {RetryForm::Extract, u"Label1", 34}, {RetryForm::Extract, u"Download", 35},
        {RetryForm::Extract, u"Extract", 36}, {RetryForm::Extract, u"Label4", 37}, {RetryForm::Extract, u"BitBtn1", 38},
        {RetryForm::Extract, u"BitBtn2", 39},
    };
    // Counts the rows of each form for the completeness check at the end.
    std::map<RetryForm, size_t> perForm;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(r.form) << " " << ToUtf8(r.component));
        ++perForm[r.form];
        // Stays in place when no text matches, so a component absent from the list fails with a
        // readable value instead of an empty one.
        Text found = u"(missing)";
        for (const RetryFormText& t : RetryFormTexts(r.form))
            if (t.component == r.component) found = t.text;
        EXPECT_EQ(found, u"Zeile " + FromUtf8(std::to_string(r.line)));
    }
    // The rows alone would not notice a text the table does not know. Comparing the counts, 10 for
    // Proxy, 8 for ProxyEx and 7 for Extract, makes an added text fail until it gets its row here.
    for (const FormFile& f : kForms) EXPECT_EQ(RetryFormTexts(f.form).size(), perForm[f.form]) << f.file;
}

TEST_F(RetryDialogsTest, ModalResultsAndChoicesGiveTheAnswers) {
    struct ProxyRow {
        int modalResult;
        RetryDownloadAnswer answer;
        bool givesUp;
    };
    // Closing the form without a button gives the same answer as result 2. Only No gives up;
    // Cancel is a separate answer that does not, so callers cannot treat the two alike.
    const ProxyRow proxyRows[] = {{6, RetryDownloadAnswer::Yes, false},
                                  {7, RetryDownloadAnswer::No, true},
                                  {2, RetryDownloadAnswer::Cancel, false},
                                  {0, RetryDownloadAnswer::Cancel, false}};
    for (const ProxyRow& r : proxyRows) {
        SCOPED_TRACE(r.modalResult);
        EXPECT_EQ(ProxyAnswerOf(r.modalResult), r.answer);
        EXPECT_EQ(GivesUp(ProxyAnswerOf(r.modalResult)), r.givesUp);
    }
    struct ChoiceRow {
        int modalResult;
        bool firstSelected;
        bool ok;
    };
    // The selection is passed on whatever the result: with result 2 and the first choice selected,
    // ok is false but resume and download are still true. A caller therefore has to look at ok
    // before it uses the choice.
    const ChoiceRow choiceRows[] = {{1, true, true}, {1, false, true}, {2, true, false}, {2, false, false}, {0, true, false}};
    for (const ChoiceRow& r : choiceRows) {
        SCOPED_TRACE(testing::Message() << r.modalResult << " " << r.firstSelected);
        const ProxyExAnswer ex = ProxyExAnswerOf(r.modalResult, r.firstSelected);
        EXPECT_EQ(ex.ok, r.ok);
        EXPECT_EQ(ex.resume, r.firstSelected);
        const ExtractAnswer extract = ExtractAnswerOf(r.modalResult, r.firstSelected);
        EXPECT_EQ(extract.ok, r.ok);
        EXPECT_EQ(extract.download, r.firstSelected);
    }
}

TEST_F(RetryDialogsTest, UnansweredTimerFormsCloseWithOk) {
    EXPECT_EQ(RetryDialogTimeout(), 60000u);
    // ProxyEx keeps the user's choice, Extract selects Download first.
    const RetryTimeoutAction ex = RetryTimeoutActionOf(RetryForm::ProxyEx);
    EXPECT_EQ(ex.modalResult, kRetryResultOk);
    EXPECT_FALSE(ex.selectFirstChoice);
    // If the user had switched to Extract and then left the form alone, the timeout goes back to
    // Download before it answers OK. Under ProxyEx the same wait would accept whatever is
    // selected.
    const RetryTimeoutAction extract = RetryTimeoutActionOf(RetryForm::Extract);
    EXPECT_EQ(extract.modalResult, kRetryResultOk);
    EXPECT_TRUE(extract.selectFirstChoice);
    EXPECT_EQ(RetryFirstChoice(RetryForm::Extract), u"Download");
    // Zero is the result that stands for no automatic close.
    EXPECT_EQ(RetryTimeoutActionOf(RetryForm::Proxy).modalResult, 0) << "no timer, no automatic answer";
}

TEST_F(RetryDialogsTest, SilentModeAndMissingWindowsAnswerTheRefusalWithoutAsking) {
    int asked = 0;
    // The calls stand in the order proxy, proxy-ex, extract. Each one counts itself and gives an
    // answer that differs from the refusal, so an answer that came from asking cannot be mistaken
    // for one given without it.
    RetryDialogSystem() = RetryDialogCalls{
        [&](ProxySettings& p) {
            ++asked;
            p.server = u"proxy.example";
            return RetryDownloadAnswer::Yes;
        },
        [&] {
            ++asked;
            return ProxyExAnswer{true, false};
        },
        [&] {
            ++asked;
            return ExtractAnswer{true, false};
        }};
    ProxySettings proxy{u"old", u"8080", u"me", u"secret"};

    // The calls are installed at this point, so the refusals below can only come from silent mode.
    qiv::Run().SilentMode = true;
    EXPECT_EQ(ShowProxyDialog(proxy), RetryDownloadAnswer::No);
    EXPECT_FALSE(ShowProxyExDialog().ok);
    EXPECT_FALSE(ShowExtractDialog().ok);
    // Proves that the calls were not made at all, rather than made and their answers dropped.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(proxy.server, u"old") << "a refusal leaves the proxy values alone";

    qiv::Run().SilentMode = false;
    EXPECT_EQ(ShowProxyDialog(proxy), RetryDownloadAnswer::Yes);
    // The question receives the caller's settings by reference, so the server entered in it is
    // visible here after the answer.
    EXPECT_EQ(proxy.server, u"proxy.example");
    EXPECT_TRUE(ShowProxyExDialog().ok);
    EXPECT_FALSE(ShowProxyExDialog().resume);
    EXPECT_FALSE(ShowExtractDialog().download);
    // One proxy question, two proxy-ex questions and one extract question. The second proxy-ex
    // call asks again, so no answer is remembered between calls.
    EXPECT_EQ(asked, 4);

    // An empty call table is what a build without windows has. Silent mode is off by now, so these
    // refusals come from the absent calls alone.
    RetryDialogSystem() = RetryDialogCalls{};
    EXPECT_EQ(ShowProxyDialog(proxy), RetryDownloadAnswer::No);
    EXPECT_FALSE(ShowProxyExDialog().ok);
    EXPECT_FALSE(ShowExtractDialog().ok);
}

}  // namespace
}  // namespace qiv
