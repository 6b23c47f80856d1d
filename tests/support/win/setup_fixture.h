// Setups made inside a Windows test: a copy of the built engine with setup
// data appended (from a setup description), the archive library beside it
// (optionally with a language file appended), and a resource archive made
// with the cross-built 7-Zip console program; and a run of such a setup
// that answers its message boxes.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "core/win/handle.h"

namespace qiv::test {

// Writes `folder`\`baseName`.exe: the engine followed by the setup data of
// `description` (the setup builder's description form). An empty
// description writes the engine alone. Copies qiv.lib beside it, with
// `languageFile` appended when that is not empty.
// `includes` gives the files that the description includes, by name.
Text MakeSetupProgram(const Text& folder, const Text& baseName, const std::string& description,
                      const std::string& languageFile = std::string(),
                      const std::map<Text, std::string>& includes = {});

// Packs the files (relative name, content) into a 7z archive at `archive`.
void MakeResourceArchive(const Text& archive, const std::vector<std::pair<Text, std::string>>& files);

// A message box that a run showed: its caption and text.
struct SeenBox {
    Text caption;
    Text text;
};

struct SetupRun {
    long exitCode = -1;
    std::vector<SeenBox> boxes;  // every box, answered with OK
};

// A started setup: its process and main thread.
struct StartedSetup {
    UniqueKernelHandle process;
    UniqueKernelHandle thread;
    DWORD processId = 0;
};

// Starts the command line with the environment variables TMP and TEMP set
// to `tempFolder` (when not empty); a failure to start is a test failure
// and leaves `process` empty.
StartedSetup StartSetup(const Text& commandLine, const Text& tempFolder);

// Runs the command line with the environment variables TMP and TEMP set to
// `tempFolder` (when not empty), answers every message box of the process
// with OK, and waits for the end (at most `timeoutMs`).
// `whileBoxShown`, when given, is called with the process id while a box is
// on screen, before it is answered.
SetupRun RunSetup(const Text& commandLine, const Text& tempFolder, DWORD timeoutMs = 60000,
                  const std::function<void(DWORD processId)>& whileBoxShown = nullptr);

// The lines of a setup log (UTF-16LE, CR LF); empty when there is none.
std::vector<Text> ReadLogLines(const Text& path);

}  // namespace qiv::test
