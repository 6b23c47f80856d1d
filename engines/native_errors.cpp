/*
 * Turns a failed operation or an already existing target into a decision: go on, try again, keep
 * the old file or abort. Policies come from script variables read anew for each decision. When the
 * policy is to ask, the question runs on the main thread through TThread::Synchronize, and its
 * text and answers travel in the fields of the object the caller passes. A "to All" answer is
 * written back to the policy variable, so later decisions of that kind need no question. Both
 * processors answer true only for an abort; the other outcomes come back through their reference
 * parameters.
 */
#include "engines/native_errors.h"

#include <tuple>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/run_state.h"
#include "core/setter_tags.h"
#include "core/setup_log.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/worker_thread.h"

namespace qiv {

namespace {

constexpr TextView kErrorPolicyVariable = u"NATIVE_ERROR";
constexpr TextView kOverwritePolicyVariable = u"NATIVE_OVERWRITE";
constexpr TextView kOverwriteOlderVariable = u"NATIVE_OVERWRITE_OLDER";
constexpr TextView kCancelledVariable = u"QUAV_IsCancelled";
constexpr TextView kAbortedOnErrorVariable = u"ABORTEDONERROR";

bool PolicyIs(const Text& value, TextView word) { return TextEqual(value, word, true); }

// This only records the cancel in a script variable. The function that calls it must still answer
// true to make its own caller stop.
void MarkCancelled() { SetVariable(kCancelledVariable, u"TRUE", kTagNativeErrorProcessor); }

NativeAnswer Ask(NativeQuestionKind kind, Text message, Text caption) {
    const NativeQuestionAsker& hook = NativeQuestionHook();
    // With no asker installed the question counts as cancelled, so nothing is overwritten or
    // retried without an answer.
    if (!hook) return NativeAnswer::Cancel;
    return hook(NativeQuestion{kind, std::move(message), std::move(caption)});
}

// The five buttons read the same way in both questions.
struct AnswerMeaning {
    bool Remember, Yes, Abort;
};
// NoToAll gives Remember alone, YesToAll gives Remember and Yes, and Cancel gives Abort alone. A
// plain No leaves all three false, which means to go on without retrying or writing.
AnswerMeaning MeaningOf(NativeAnswer answer) {
    return {answer == NativeAnswer::NoToAll || answer == NativeAnswer::YesToAll,
            answer == NativeAnswer::Yes || answer == NativeAnswer::YesToAll, answer == NativeAnswer::Cancel};
}

// A "to All" answer becomes the policy of the rest of the run; a cancel is
// passed on to the run as well. Answers the abort.
bool TakeAnswer(bool remember, bool yes, bool abort, TextView policyVariable, TextView yesPolicy,
                TextView noPolicy, TextView tag) {
    // Cancel never comes with Remember, so cancelling leaves the policy variable as it was.
    if (remember) SetVariable(policyVariable, yes ? yesPolicy : noPolicy, tag);
    if (abort) MarkCancelled();
    return abort;
}

bool HasVersion(const FileVersionNumbers& v) {
    return v.Major != 0 || v.Minor != 0 || v.Release != 0 || v.Build != 0;
}

auto Ordered(const FileVersionNumbers& v) { return std::tie(v.Major, v.Minor, v.Release, v.Build); }

Text VersionText(const FileVersionNumbers& v) {
    if (!HasVersion(v)) return Messages().MsgNoVersionInformation;
    return IntToText(v.Major) + u"." + IntToText(v.Minor) + u"." + IntToText(v.Release) + u"." +
           IntToText(v.Build);
}

}  // namespace

NativeQuestionAsker& NativeQuestionHook() {
    // Until another asker is put in, each question is answered with Cancel and so aborts.
    static NativeQuestionAsker hook = [](const NativeQuestion&) { return NativeAnswer::Cancel; };
    return hook;
}

ErrorPolicy GetErrorPolicy() {
    const Text value = GetVariable(kErrorPolicyVariable);
    ErrorPolicy policy;
    if (PolicyIs(value, u"ABORT")) {
        policy.Abort = true;
    } else if (PolicyIs(value, u"RETRY")) {
        policy.Retry = true;
    } else if (PolicyIs(value, u"IGNORE")) {
        policy.Ignore = true;
    } else {
        // An empty or unknown word means to ask, so exactly one of the four flags gets set here.
        policy.Ask = true;
    }
    return policy;
}

OverwritePolicy GetOverwritePolicy() {
    const Text value = GetVariable(kOverwritePolicyVariable);
    OverwritePolicy policy;
    if (PolicyIs(value, u"ALWAYS")) {
        policy.Always = true;
    } else if (PolicyIs(value, u"NEVER")) {
        policy.Never = true;
    } else {
        policy.Ask = true;
    }
    // Read independently of the policy above, so it can accompany Always, Never or Ask.
    policy.Older = PolicyIs(GetVariable(kOverwriteOlderVariable), u"TRUE");
    return policy;
}

bool ProcessError(NativeQuestionFields& thread, const Text& message, bool& retry, int32_t code) {
    // Cleared first, so that an early return of false tells the caller to go on without repeating
    // the operation.
    retry = false;
    if (code == 0) return false;

    // Logged before the policy is consulted, so that ignored and retried errors leave a trace too.
    AppendLogLine(u"        <NATIVE ERROR>");
    AppendLogLine(u"          < " + message + u" >");
    AppendLogLine(u"        </NATIVE ERROR>");

    const ErrorPolicy policy = GetErrorPolicy();
    if (policy.Retry) {
        retry = true;
        return false;
    }
    if (policy.Ignore) return false;
    if (policy.Abort) {
        MarkCancelled();
        return true;
    }
    // Asked: nobody to ask in a silent run, and no question while a cancel
    // is already under way.
    if (Run().SilentMode || TextToBoolean(GetVariable(kAbortedOnErrorVariable))) return false;

    thread.ErrorQuestion = message;
    // Synchronize returns only after the main thread has run the question. That makes the captured
    // reference valid and lets the answers be read right below without a lock.
    TThread::Synchronize([&thread] { AskErrorAction(thread); });
    retry = thread.ErrorRetry;
    // YesToAll, for example, sets NATIVE_ERROR to RETRY and answers false with `retry` true;
    // Cancel marks the run cancelled and answers true.
    return TakeAnswer(thread.ErrorRemember, retry, thread.ErrorAbort, kErrorPolicyVariable, u"RETRY", u"IGNORE",
                      kTagNativeErrorProcessor);
}

// Runs on the main thread and leaves its result in the thread's fields, since a synchronized call
// has no return value to carry it.
void AskErrorAction(NativeQuestionFields& thread) {
    const EngineMessages& messages = Messages();
    const AnswerMeaning answer = MeaningOf(Ask(
        NativeQuestionKind::Error, thread.ErrorQuestion + u"\r\r" + messages.MsgTryAgain, messages.MsgError));
    thread.ErrorRemember = answer.Remember;
    thread.ErrorRetry = answer.Yes;
    thread.ErrorAbort = answer.Abort;
}

// For callers that do not need to know whether the target was there before.
bool ProcessOverwrite(NativeQuestionFields& thread, const Text& source, const Text& target, bool& write) {
    bool targetExists = false;
    return ProcessOverwrite(thread, source, target, write, targetExists);
}

bool ProcessOverwrite(NativeQuestionFields& thread, const Text& source, const Text& target, bool& write,
                      bool& targetExists) {
    // Writing is the default, and the branches below withdraw it where the old file must stay. A
    // target that does not exist is written under any policy, NEVER included.
    write = true;
    targetExists = NativeFileFacts().FileExists(target);
    if (!targetExists) return false;

    const OverwritePolicy policy = GetOverwritePolicy();
    // Tested before the files are compared, so NEVER holds for newer sources too and overrides the
    // wish to hear about older ones.
    if (policy.Never) {
        write = false;
        return false;
    }
    // With both set, the outcome no longer depends on which file is newer, so the comparison is
    // skipped.
    if (policy.Older && policy.Always) return false;

    const FileComparison files = IsSourceNewer(source, target);
    // From here ALWAYS covers newer sources only. With source 1.5 and target 2.0, ALWAYS without
    // NATIVE_OVERWRITE_OLDER keeps the target; with source 2.1 it is overwritten.
    if (files.Newer && policy.Always) return false;
    // The same or an older file stays, silently, unless the script wants to
    // hear about those too.
    if (!files.Newer && !policy.Older) {
        write = false;
        return false;
    }

    // Nobody can answer in a silent run: the question's default button,
    // Yes, writes the file (and is not remembered).
    if (Run().SilentMode) return false;

    const EngineMessages& messages = Messages();
    thread.OverwriteQuestion = target + u"\r\r" + messages.MsgOldFileVersion + files.TargetVersion + u"\r" +
                               messages.MsgOldFileDate + files.TargetDate + u"\r\r" + messages.MsgNewFileVersion +
                               files.SourceVersion + u"\r" + messages.MsgNewFileDate + files.SourceDate;
    TThread::Synchronize([&thread] { AskOverwrite(thread); });
    write = thread.OverwriteYes;
    // A plain No gives `write` false and the answer false: this file is skipped and the run
    // continues. Only Cancel answers true.
    return TakeAnswer(thread.OverwriteRemember, write, thread.OverwriteAbort, kOverwritePolicyVariable, u"ALWAYS",
                      u"NEVER", kTagNativeOverwriteProcessor);
}

// The main-thread half of ProcessOverwrite, which must have filled in OverwriteQuestion
// beforehand.
void AskOverwrite(NativeQuestionFields& thread) {
    const EngineMessages& messages = Messages();
    const AnswerMeaning answer =
        MeaningOf(Ask(NativeQuestionKind::Confirmation,
                      thread.OverwriteQuestion + u"\r\r" + messages.MsgOverwriteQuestion, messages.MsgOverwrite));
    thread.OverwriteRemember = answer.Remember;
    thread.OverwriteYes = answer.Yes;
    thread.OverwriteAbort = answer.Abort;
}

FileComparison IsSourceNewer(const Text& source, const Text& target) {
    const NativeFileFactsFunctions& facts = NativeFileFacts();
    const FileVersionNumbers sourceVersion = facts.FileVersion(source);
    const FileVersionNumbers targetVersion = facts.FileVersion(target);
    FileComparison result;
    result.SourceVersion = VersionText(sourceVersion);
    result.TargetVersion = VersionText(targetVersion);
    result.SourceDate = FileDateText(source);
    result.TargetDate = FileDateText(target);
    // The target decides the measure. If it has no version the dates are compared, even when the
    // source has one, so a versioned source with an older date is not newer.
    if (!HasVersion(targetVersion)) {
        // An age that cannot be read is -1, older than any other.
        result.Newer = facts.FileAge(source) > facts.FileAge(target);
    } else if (HasVersion(sourceVersion)) {
        result.Newer = Ordered(sourceVersion) > Ordered(targetVersion);
    }
    return result;
}

// Builds "date time" from the packed file age. A negative age or an empty date or time text turns
// the whole result into the unknown-date message, so no half-finished text is shown.
Text FileDateText(const Text& file) {
    const NativeFileFactsFunctions& facts = NativeFileFacts();
    const Text unknown = Messages().MsgUnknownDate;
    const int64_t age = facts.FileAge(file);
    if (age < 0) return unknown;
    Text text = facts.ShortDateText(age);
    if (text.empty()) return unknown;
    // The time is left out at midnight exactly.
    if ((age & 0xFFFF) != 0) {
        // The low 16 bits of the age hold the time of day, which is why the test above masks with
        // 0xFFFF.
        const Text time = facts.LongTimeText(age);
        if (time.empty()) return unknown;
        text += u" " + time;
    }
    return text;
}

}  // namespace qiv
