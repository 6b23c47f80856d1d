/*
 * Runs the statements that ask the user something or play a sound, through the replaceable system
 * table. The three dialog statements share one course: read the texts, leave in a silent run, show
 * the dialog under a taskbar hold, then write the answer to the result variable. The hold sits in
 * an inner block so that it has ended before the variable is written. The sound statement writes
 * no result.
 */
#include "executor/prompt_statements.h"

#include "core/path_text.h"
#include "core/run_state.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

constexpr char16_t kAllFilesFilter[] = u"All files (*.*)|*.*";

// Compared exactly: "systemhand" is taken for a file name.
constexpr TextView kSystemSounds[] = {
    u"SystemAsterisk", u"SystemDefault", u"SystemExclamation", u"SystemExit",
    u"SystemHand",     u"SystemQuestion", u"SystemStart",      u"SystemWelcome",
};

}  // namespace

Text FileDialogFilter(const Text& filter) { return filter.empty() ? Text(kAllFilesFilter) : filter; }

uint32_t SoundFlags(TextView sound, bool loop) {
    bool alias = false;
    for (TextView name : kSystemSounds) alias = alias || sound == name;
    // "SystemHand" with loop gives 0x10000 + 0x1 + 0x8 = 0x10009; "ding.wav" without loop gives
    // 0x20001.
    return (alias ? kSndAlias : kSndFilename) | kSndAsync | (loop ? kSndLoop : 0);
}

StatementOutcome RunPromptForText(ExecutorRun& run) {
    StatementParams params(run);
    const Text caption = params.Translated(1);
    const Text prompt = params.Translated(3);
    if (Run().SilentMode) return StatementOutcome::Next;
    Text value;
    {
        const ScopedTaskbarHold taskbar(false);
        // Cleared on cancel, so that text the box may have left in the value does not reach the
        // variable.
        if (!PromptStatementSystem().InputBox(caption, prompt, value)) value.clear();
    }
    WriteResultCreating(params.ResultName(2), value, StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunBrowseForFolder(ExecutorRun& run) {
    StatementParams params(run);
    const Text caption = params.Translated(1);
    if (Run().SilentMode) return StatementOutcome::Next;
    Text folder;
    {
        const ScopedTaskbarHold taskbar(false);
        // A drive root already ends with its backslash; nothing chosen
        // stays empty.
        folder = AddBackslash(PromptStatementSystem().BrowseForFolder(caption, params.Path(2)));
    }
    WriteResultCreating(params.ResultName(3), folder, StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunBrowseForFile(ExecutorRun& run) {
    StatementParams params(run);
    FileDialogOptions request;
    request.Title = params.Translated(1);
    request.Filter = FileDialogFilter(params.Translated(7));
    if (Run().SilentMode) return StatementOutcome::Next;
    // The parameters from here on are read only when a dialog will be shown; title and filter are
    // translated even in a silent run.
    request.Save = TextToBoolean(params.Raw(3));
    request.DefaultExtension = params.Expanded(5);
    request.InitialFolder = params.Path(6);
    Text fileName;
    {
        const ScopedTaskbarHold taskbar(false);
        fileName = PromptStatementSystem().BrowseForFile(request);
    }
    WriteResultCreating(params.ResultName(4), fileName, StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunPlaySound(ExecutorRun& run) {
    if (Run().SilentMode) return StatementOutcome::Next;
    StatementParams params(run);
    PromptStatementSystemFunctions& system = PromptStatementSystem();
    // Stopping wins over playing: the sound name and the loop parameter are then not read.
    if (TextToBoolean(params.Raw(4))) {
        system.PlaySound(nullptr, 0);
        return StatementOutcome::Next;
    }
    // SoundFlags sees the expanded text, so a variable may hold a system sound name and still play
    // as an alias.
    const Text sound = ExpandPath(params.Translated(1));
    system.PlaySound(&sound, SoundFlags(sound, TextToBoolean(params.Raw(3))));
    return StatementOutcome::Next;
}

}  // namespace qiv
