// The statements that put the system's standard dialogs in front of the
// user or play a sound: "Prompt for Text", "Browse for Folder", "Browse for
// File" and "Play Sound". In a silent run none shows anything or writes a
// variable. A cancelled dialog writes the empty text. The taskbar progress
// is paused while a dialog waits for the user.
//
// What the statements need of the system goes through one replaceable
// table; the Win32 back-end is executor/win/prompt_statements_win.cpp, the
// host back-end executor/prompt_statements_host.cpp.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"
#include "dialogs/file_dialog.h"
#include "executor/executor_run.h"

namespace qiv {

// The PlaySoundW flags the statement uses.
inline constexpr uint32_t kSndAsync = 0x0001;
inline constexpr uint32_t kSndLoop = 0x0008;
inline constexpr uint32_t kSndAlias = 0x10000;
inline constexpr uint32_t kSndFilename = 0x20000;

struct PromptStatementSystemFunctions {
    // The input box: `caption` as its window caption, `prompt` above an
    // empty edit, OK and Cancel. True and the edit's text in `value` on OK.
    std::function<bool(const Text& caption, const Text& prompt, Text& value)> InputBox;
    // The engine's folder picker with the file-system redirection off: the
    // chosen folder, empty when none was chosen.
    std::function<Text(const Text& caption, const Text& startFolder)> BrowseForFolder;
    // The open or save dialog with the redirection off: the chosen full
    // path, empty when cancelled.
    std::function<Text(const FileDialogOptions& options)> BrowseForFile;
    // PlaySoundW(sound, no module, flags) with the redirection off; a null
    // sound stops the one playing. The answer is not looked at.
    std::function<void(const Text* sound, uint32_t flags)> PlaySound;
};

// The table in force (the platform's own unless a test replaced entries).
PromptStatementSystemFunctions& PromptStatementSystem();

// 1 caption, translated (1); 2 result variable; 3 prompt, translated (2).
StatementOutcome RunPromptForText(ExecutorRun& run);
// 1 caption, translated (1); 2 start folder (path form); 3 result variable:
// the chosen folder with one trailing backslash.
StatementOutcome RunBrowseForFolder(ExecutorRun& run);
// 1 title, translated (1); 3 save dialog when true; 4 result variable; 5
// default extension; 6 initial folder (path form); 7 filter, translated (2).
StatementOutcome RunBrowseForFile(ExecutorRun& run);
// 1 system sound name or sound file, translated (1), path form; 3 loop
// when true; 4 stop the sound playing when true.
StatementOutcome RunPlaySound(ExecutorRun& run);

// The filter of the file dialog: the statement's, or every file when it is
// empty.
Text FileDialogFilter(const Text& filter);
// The PlaySoundW flags for `sound`: one of the eight system sound names
// (compared case-sensitively) plays as an alias, anything else as a file;
// always asynchronous, looping when `loop`.
uint32_t SoundFlags(TextView sound, bool loop);

}  // namespace qiv
