/*
 * Assembles setup programs from built parts and runs them unattended. MakeSetupProgram turns a
 * description into setup data and appends it to a copy of the engine. RunSetup starts a command
 * line through StartSetup, then alternates short waits on the process with sweeps over the
 * top-level windows, in which AnswerBox records and confirms the dialogs of that process. The
 * sweeps run on the waiting thread itself, so the list of boxes needs no lock.
 */
#include "tests/support/win/setup_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "core/errors.h"
#include "core/script_model.h"
#include "core/setup_data.h"
#include "core/stub_size.h"
#include "core/text_file.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/log_lines.h"
#include "tests/support/win/dialog_driver.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tools/lib/setup_description.h"

namespace qiv::test {

namespace {

std::string SetupData(const std::string& description, const std::map<Text, std::string>& includes) {
    ScriptModel model;
    std::mt19937_64 random(std::random_device{}());
    ParseSetupDescription(
        u"setup.txt",
        [&](const Text& path) {
            // The description is served under this fixed name, and other names come from the map;
            // a name missing there throws, as a missing file would.
            if (path == u"setup.txt") return TextReader(description);
            const auto found = includes.find(path);
            if (found == includes.end()) throw EFileStreamError(u"no included file " + path);
            return TextReader(found->second);
        },
        [&] { return RandomGuidText(random); }, model);
    TextWriter writer;
    WriteAppendedSetupData(model, writer);
    return writer.Bytes();
}

// Carries RunSetup's state through the single LPARAM of EnumWindows. The pointers refer to
// RunSetup's locals and arguments, which outlive the synchronous enumeration.
struct BoxWatch {
    DWORD processId;
    std::vector<SeenBox>* boxes;
    const std::function<void(DWORD)>* whileBoxShown;
};

// Returns TRUE for skipped and answered windows alike, since FALSE would stop the enumeration
// before later windows were seen.
BOOL CALLBACK AnswerBox(HWND window, LPARAM parameter) {
    BoxWatch& watch = *reinterpret_cast<BoxWatch*>(parameter);
    if (!IsVisibleDialogOf(window, watch.processId)) return TRUE;
    wchar_t caption[512] = {}, text[4096] = {};
    ::GetWindowTextW(window, caption, 512);
    ::GetDlgItemTextW(window, 0xFFFF, text, 4096);
    watch.boxes->push_back({FromW(caption), FromW(text)});
    // The callback must come before the posted IDOK, while the box is still open; an empty
    // function is skipped, as calling it would throw.
    if (*watch.whileBoxShown) (*watch.whileBoxShown)(watch.processId);
    ::PostMessageW(window, WM_COMMAND, IDOK, 0);
    ::Sleep(200);  // let the box go before the next look
    return TRUE;
}

}  // namespace

Text MakeSetupProgram(const Text& folder, const Text& baseName, const std::string& description,
                      const std::string& languageFile, const std::map<Text, std::string>& includes) {
    const Text program = folder + baseName + u".exe";
    std::string bytes = ReadAll(BuildPath("qivengine.exe"));
    if (!description.empty()) bytes += SetupData(description, includes);
    WriteAll(program, bytes);
    // The library as the builder ships it: cut to the end of its image, the
    // language file after it.
    std::string library = ReadAll(BuildPath("qiv.lib"));
    library.resize(StubSizeFromHeaders(reinterpret_cast<const uint8_t*>(library.data()), library.size()));
    WriteAll(folder + u"qiv.lib", library + languageFile);
    return program;
}

void MakeResourceArchive(const Text& archive, const std::vector<std::pair<Text, std::string>>& files) {
    // For "a.7z" the files are staged in "a.7z.content\". Only that one folder is created, so a
    // file name with a subfolder in it would fail in WriteAll.
    const Text staging = archive + u".content\\";
    ::CreateDirectoryW(W(staging), nullptr);
    for (const auto& [name, content] : files) WriteAll(staging + name, content);
    ::DeleteFileW(W(archive));
    // The "a" command adds to an archive that already exists, which is why the old one is deleted
    // first.
    const Text command = u"\"" + SourcePath("build/deps/bin/7z.exe") + u"\" a -t7z -mx=0 -bso0 -bsp0 \"" + archive + u"\" \"" +
                         staging + u"*\"";
    EXPECT_EQ(RunAndWait(command), 0) << ToUtf8(command);
    DeleteTree(staging);
}

StartedSetup StartSetup(const Text& commandLine, const Text& tempFolder) {
    StartedSetup started;
    // The child's environment: this process's, with TMP and TEMP replaced.
    // (Changing this process's own variables would race with other runs.)
    std::wstring environment;
    {
        UniqueEnvironmentBlock block(::GetEnvironmentStringsW());
        // The block is a row of zero-terminated strings closed by an empty one, so each step moves
        // past a string and its zero.
        for (const wchar_t* entry = block.Get(); entry && *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text(entry);
            // The "=" is part of the comparison so that a name such as TMPDIR is kept; case is
            // ignored because Windows ignores it in variable names.
            const bool replaced = !tempFolder.empty() && (_wcsnicmp(entry, L"TMP=", 4) == 0 || _wcsnicmp(entry, L"TEMP=", 5) == 0);
            if (!replaced) environment += text + L'\0';
        }
        if (!tempFolder.empty()) {
            environment += L"TMP=" + std::wstring(W(tempFolder)) + L'\0';
            environment += L"TEMP=" + std::wstring(W(tempFolder)) + L'\0';
        }
        // This second zero after the last entry's own marks the end of the block.
        environment += L'\0';
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    Text cmd = commandLine;
    // Without CREATE_UNICODE_ENVIRONMENT the wide block would be read as ANSI text.
    if (!::CreateProcessW(nullptr, W(cmd.data()), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << ToUtf8(commandLine);
        return started;
    }
    started.process.Reset(pi.hProcess);
    started.thread.Reset(pi.hThread);
    started.processId = pi.dwProcessId;
    return started;
}

SetupRun RunSetup(const Text& commandLine, const Text& tempFolder, DWORD timeoutMs,
                  const std::function<void(DWORD processId)>& whileBoxShown) {
    SetupRun run;
    StartedSetup started = StartSetup(commandLine, tempFolder);
    if (!started.process) return run;
    UniqueKernelHandle& process = started.process;
    BoxWatch watch{started.processId, &run.boxes, &whileBoxShown};
    const DWORD start = ::GetTickCount();
    // Each 100 ms timeout means the process still runs and prompts another look for boxes.
    while (::WaitForSingleObject(process.Get(), 100) == WAIT_TIMEOUT) {
        ::EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&watch));
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is
        // 0x20, or 32 ms. Time spent in the callback and in AnswerBox's sleep counts towards the
        // limit.
        if (::GetTickCount() - start > timeoutMs) {
            ::TerminateProcess(process.Get(), 1);
            ADD_FAILURE() << ToUtf8(commandLine) << " did not end in time";
            return run;
        }
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    run.exitCode = static_cast<LONG>(code);
    return run;
}

std::vector<Text> ReadLogLines(const Text& path) { return SplitLogLines(ReadAll(path)); }

}  // namespace qiv::test
