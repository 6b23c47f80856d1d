/*
 * Supplies the three retry questions with their texts, answers and timeout actions, and puts each
 * question through a replaceable table of window calls. The Show functions look at silent mode and
 * at the table entry first, and return a refusal without opening anything. The AnswerOf functions
 * turn a closing result into an answer, and RetryTimeoutActionOf gives the timed forms a result
 * that the same functions read as OK. The call table and the timeout interval are single values
 * shared by the whole run.
 */
#include "dialogs/retry_dialogs.h"

#include "core/engine_messages.h"
#include "core/run_state.h"
#include "ui/component.h"

namespace qiv {

// Returns a reference to the one shared value, so an assignment through it changes the interval
// for later readers.
unsigned& RetryDialogTimeout() {
    static unsigned interval = kRetryDialogTimeoutDefault;
    return interval;
}

bool GivesUp(RetryDownloadAnswer answer) { return answer == RetryDownloadAnswer::No; }

Text RetryFormResource(RetryForm form) {
    switch (form) {
        case RetryForm::Proxy: return u"TQIVPROXY";
        case RetryForm::ProxyEx: return u"TQIVPROXYEX";
        case RetryForm::Extract: return u"TQIVEXTRACT";
    }
    return {};
}

// The list is built anew on each call, so a language change shows only in lists requested
// afterwards.
std::vector<RetryFormText> RetryFormTexts(RetryForm form) {
    const EngineMessages& m = Messages();
    switch (form) {
        case RetryForm::Proxy:
            return {{u"", m.MsgRetryDownloadCaption},  {u"Label1", m.MsgRetryDownloadText},
                    {u"Label4", m.MsgRetryDownloadNoHint}, {u"GroupBox1", m.MsgProxyGroup},
                    {u"Label2", m.MsgProxyServer},         {u"Label3", m.MsgProxyPort},
                    {u"Label5", m.MsgProxyUser},           {u"Label6", m.MsgProxyPassword},
                    {u"BitBtn1", m.MsgYes},                {u"BitBtn2", m.MsgNo}};
        case RetryForm::ProxyEx:
            return {{u"", m.MsgRetryDownloadCaption},      {u"Label1", m.MsgResumeDownloadText},
                    {u"Label2", m.MsgWouldYouLike},         {u"Resume", m.MsgResumeDownload},
                    {u"NewCopy", m.MsgNewCopy},             {u"Label4", m.MsgResumeDownloadCancelHint},
                    {u"BitBtn1", m.MsgOK},                  {u"BitBtn2", m.MsgCancel}};
        case RetryForm::Extract:
            return {{u"", m.MsgRetryExtractCaption},     {u"Label1", m.MsgRetryExtractText},
                    {u"Download", m.MsgDownloadFreshCopy}, {u"Extract", m.MsgExtractAgain},
                    {u"Label4", m.MsgRetryExtractCancelHint}, {u"BitBtn1", m.MsgOK},
                    {u"BitBtn2", m.MsgCancel}};
    }
    return {};
}

// A closing result of 2 or 0 gives Cancel, which GivesUp does not count as a refusal.
RetryDownloadAnswer ProxyAnswerOf(int modalResult) {
    if (modalResult == kRetryResultYes) return RetryDownloadAnswer::Yes;
    if (modalResult == kRetryResultNo) return RetryDownloadAnswer::No;
    return RetryDownloadAnswer::Cancel;
}

// The selection is passed on even when ok is false, so ok has to be tested first.
ProxyExAnswer ProxyExAnswerOf(int modalResult, bool resumeSelected) {
    return {modalResult == kRetryResultOk, resumeSelected};
}

ExtractAnswer ExtractAnswerOf(int modalResult, bool downloadSelected) {
    return {modalResult == kRetryResultOk, downloadSelected};
}

// An unanswered ProxyEx form closes as OK with its current choice kept, while Extract is switched
// to Download first. The zero result of Proxy stands for no action.
RetryTimeoutAction RetryTimeoutActionOf(RetryForm form) {
    switch (form) {
        case RetryForm::Proxy: return {};
        case RetryForm::ProxyEx: return {kRetryResultOk, false};
        case RetryForm::Extract: return {kRetryResultOk, true};
    }
    return {};
}

Text RetryFirstChoice(RetryForm form) {
    switch (form) {
        case RetryForm::Proxy: return {};
        case RetryForm::ProxyEx: return u"Resume";
        case RetryForm::Extract: return u"Download";
    }
    return {};
}

void RegisterRetryFormClasses() {
    using ui::PropertyDef;
    using ui::PropType;
    // Built once, by the static initializer; the parent is looked up at that moment, so TComponent
    // has to be known to the form model by the first call.
    static const ui::ClassInfo* timer = [] {
        static ui::ClassInfo cls;
        cls.name = u"TTimer";
        cls.parent = ui::FindClassInfo(u"TComponent");
        cls.published = {
            PropertyDef{u"Enabled", PropType::Boolean, &ui::BooleanType(), nullptr, nullptr, {}, 1, {}},
            PropertyDef{u"Interval", PropType::Integer, nullptr, nullptr, nullptr, {}, 1000, {}},
            PropertyDef{u"OnTimer", PropType::Event, nullptr, nullptr, nullptr, {}, 0, {}},
        };
        ui::FinishClass(cls);
        return &cls;
    }();
    // Runs on every call, unlike the building of the class above.
    ui::RegisterClass(timer);
}

RetryDialogCalls& RetryDialogSystem() {
    static RetryDialogCalls calls = MakeRetryDialogSystem();
    return calls;
}

RetryDownloadAnswer ShowProxyDialog(ProxySettings& proxy) {
    const RetryDialogCalls& calls = RetryDialogSystem();
    // The entry is tested before use because calling an empty std::function throws.
    if (Run().SilentMode || !calls.ShowProxyDialog) return RetryDownloadAnswer::No;
    return calls.ShowProxyDialog(proxy);
}

ProxyExAnswer ShowProxyExDialog() {
    const RetryDialogCalls& calls = RetryDialogSystem();
    // The false is the refusal; the true merely repeats the struct's default choice.
    if (Run().SilentMode || !calls.ShowProxyExDialog) return ProxyExAnswer{false, true};
    return calls.ShowProxyExDialog();
}

ExtractAnswer ShowExtractDialog() {
    const RetryDialogCalls& calls = RetryDialogSystem();
    if (Run().SilentMode || !calls.ShowExtractDialog) return ExtractAnswer{false, true};
    return calls.ShowExtractDialog();
}

}  // namespace qiv
