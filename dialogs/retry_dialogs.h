// The three questions of media acquisition after a failed step: retry a
// web download with optional proxy settings (TqivProxy), resume a broken
// download or fetch a new copy (TqivProxyEx), download a fresh copy or
// extract again (TqivExtract).
//
// Here: the texts each form takes from the engine messages of the current
// language, the mapping of a form's modal result and choice to the answer,
// what a form's timer does when the user leaves it unanswered, and the
// replaceable table of the three windows. The windows themselves are
// dialogs/win/retry_dialogs_win.cpp (the form resources TQIVPROXY,
// TQIVPROXYEX and TQIVEXTRACT). In silent mode, or without windows (the
// host build), no form is shown and each question answers its refusal.
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <vector>

#include "core/text.h"

namespace qiv {

enum class RetryForm { Proxy, ProxyEx, Extract };

// Modal results of the forms' buttons beyond OK (1) and Cancel (2).
inline constexpr int kRetryResultOk = 1, kRetryResultCancel = 2, kRetryResultYes = 6, kRetryResultNo = 7;

// The interval of the ProxyEx and Extract timers before they answer by
// themselves: 60000 ms unless a test shortens it.
inline constexpr unsigned kRetryDialogTimeoutDefault = 60000;
unsigned& RetryDialogTimeout();

// The proxy values that TqivProxy shows in its four edits and gives back.
struct ProxySettings {
    Text server;
    Text port;
    Text user;
    Text password;
};

// TqivProxy: Yes and No by their buttons; the close button gives Cancel,
// which goes on like Yes (only No gives up).
enum class RetryDownloadAnswer { Yes, No, Cancel };
bool GivesUp(RetryDownloadAnswer answer);

// TqivProxyEx: OK goes on, resuming the broken download when `resume`.
struct ProxyExAnswer {
    bool ok = false;
    bool resume = true;
};

// TqivExtract: OK goes on, downloading a fresh copy when `download`, else
// extracting the existing data again.
struct ExtractAnswer {
    bool ok = false;
    bool download = true;
};

// The form resource name of a form ("TQIVPROXY", ...).
Text RetryFormResource(RetryForm form);

// One visible text of a form: the component it goes to (empty for the
// form's caption) and the engine message it shows.
struct RetryFormText {
    Text component;
    Text text;
};
// Every visible text of `form`, from the engine messages in force.
std::vector<RetryFormText> RetryFormTexts(RetryForm form);

// The answer a closed form gives: its modal result and, for the two forms
// with a choice, whether the first choice (Resume, Download) is selected.
RetryDownloadAnswer ProxyAnswerOf(int modalResult);
ProxyExAnswer ProxyExAnswerOf(int modalResult, bool resumeSelected);
ExtractAnswer ExtractAnswerOf(int modalResult, bool downloadSelected);

// What a form's timer does once it fires: the modal result the form
// closes with and whether the first choice is selected first. TqivProxy
// has no timer (closes with nothing).
struct RetryTimeoutAction {
    int modalResult = 0;
    bool selectFirstChoice = false;
};
RetryTimeoutAction RetryTimeoutActionOf(RetryForm form);

// The radio button of the first choice ("Resume", "Download"); empty for
// TqivProxy, which has none.
Text RetryFirstChoice(RetryForm form);

// Registers the non-visual class the timer forms carry (TTimer: Enabled,
// Interval, OnTimer) with the form model, so that their resources load.
void RegisterRetryFormClasses();

// The windows behind the questions, replaceable by tests and by the media
// acquisition's own seam. An empty entry answers the refusal.
struct RetryDialogCalls {
    std::function<RetryDownloadAnswer(ProxySettings&)> ShowProxyDialog;
    std::function<ProxyExAnswer()> ShowProxyExDialog;
    std::function<ExtractAnswer()> ShowExtractDialog;
};
RetryDialogCalls& RetryDialogSystem();
// The platform's table: the Win32 forms, or empty entries on the host.
RetryDialogCalls MakeRetryDialogSystem();

// The questions as media acquisition asks them. In silent mode no window
// is shown: TqivProxy answers No, the other two Cancel.
RetryDownloadAnswer ShowProxyDialog(ProxySettings& proxy);
ProxyExAnswer ShowProxyExDialog();
ExtractAnswer ShowExtractDialog();

}  // namespace qiv
