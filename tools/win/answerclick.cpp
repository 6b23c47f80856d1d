// answerclick <step>... -- <program> [arguments...]: runs a program and
// answers its windows the way a user does, one step after the other:
//     <caption>=<label>[+<label>...]
//         waits for the next visible top-level window of the program titled
//         <caption> (a caption ending in "*": beginning so) and clicks, with the mouse (real input through
//         SendInput, so the click reaches the window under the pointer),
//         each of its controls whose text is <label> (mnemonic marks "&"
//         left aside), in order: a radio
//         button to choose it, the last one a button that closes the
//         window (clicked again while the window stays)
//     move:<from>><to>
//         renames the file <from> to <to>, replacing it, once the window of
//         the next window step has come and before it is answered
// Prints for each answered window
//     window "<caption>": "<text>" "<text>"...   (its static texts and
//                                                 buttons, in order)
// and at the end
//     exit code <n>
// Returns 0 when every step was done and the program ended by itself; 1
// when it could not be started, a window did not come within 120 s (the
// program is then ended) or it did not end within 120 s of the last step;
// 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"
#include "tools/win/mouse_click.h"
#include "tools/win/started_program.h"

namespace {

using qiv::tools::ClickWithMouse;

constexpr DWORD kPollMs = 50;
constexpr DWORD kLimitMs = 120000;

struct Step {
    std::wstring caption;              // a window step
    std::vector<std::wstring> labels;  //
    std::wstring from, to;             // a move step
};

std::optional<Step> ParseStep(const std::wstring& text) {
    Step step;
    if (text.rfind(L"move:", 0) == 0) {
        const size_t split = text.find(L'>', 5);
        if (split == std::wstring::npos) return std::nullopt;
        step.from = text.substr(5, split - 5);
        step.to = text.substr(split + 1);
        return step.from.empty() || step.to.empty() ? std::nullopt : std::optional<Step>(step);
    }
    const size_t equals = text.find(L'=');
    if (equals == std::wstring::npos || equals == 0) return std::nullopt;
    step.caption = text.substr(0, equals);
    for (size_t at = equals + 1;;) {
        const size_t plus = text.find(L'+', at);
        step.labels.push_back(text.substr(at, plus == std::wstring::npos ? std::wstring::npos : plus - at));
        if (step.labels.back().empty()) return std::nullopt;
        if (plus == std::wstring::npos) break;
        at = plus + 1;
    }
    return step;
}

std::wstring TextOf(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

struct WindowSearch {
    DWORD processId;
    const std::wstring* caption;
    HWND found = nullptr;
};

BOOL CALLBACK MatchCaption(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    const std::wstring& caption = *search.caption;
    const std::wstring text = TextOf(window);
    const bool matches = !caption.empty() && caption.back() == L'*'
                             ? text.compare(0, caption.size() - 1, caption, 0, caption.size() - 1) == 0
                             : text == caption;
    if (owner != search.processId || !::IsWindowVisible(window) || !matches) return TRUE;
    search.found = window;
    return FALSE;
}

HWND ProgramWindow(DWORD processId, const std::wstring& caption) {
    WindowSearch search{processId, &caption};
    ::EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct Children {
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectChild(HWND window, LPARAM parameter) {
    reinterpret_cast<Children*>(parameter)->windows.push_back(window);
    return TRUE;
}

std::vector<HWND> ChildrenOf(HWND window) {
    Children children;
    ::EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children.windows;
}

// A control's text without its mnemonic marks ("&&" stands for "&").
std::wstring WithoutMnemonics(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        out.push_back(text[i]);
    }
    return out;
}

// The visible control of `window` whose text is `label` (mnemonic marks
// left aside on both sides); null when none.
HWND Control(HWND window, const std::wstring& label) {
    for (HWND child : ChildrenOf(window))
        if (::IsWindowVisible(child) && WithoutMnemonics(TextOf(child)) == WithoutMnemonics(label)) return child;
    return nullptr;
}

// The window's caption and the texts of its labels and buttons.
void Report(HWND window, const std::wstring& caption) {
    std::printf("window \"%ls\":", caption.c_str());
    for (HWND child : ChildrenOf(window)) {
        const std::wstring cls = ClassOf(child), text = TextOf(child);
        if (text.empty() || !::IsWindowVisible(child)) continue;
        if (lstrcmpiW(cls.c_str(), L"Static") == 0 || lstrcmpiW(cls.c_str(), L"Button") == 0)
            std::printf(" \"%ls\"", text.c_str());
    }
    std::printf("\n");
}

bool Gone(HWND window) { return !::IsWindow(window) || !::IsWindowVisible(window); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<Step> steps;
    int i = 1;
    for (; i < argc && std::wcscmp(argv[i], L"--") != 0; ++i) {
        const std::optional<Step> step = ParseStep(argv[i]);
        if (!step) {
            std::fprintf(stderr, "answerclick: not a step: %ls\n", argv[i]);
            return 2;
        }
        steps.push_back(*step);
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: answerclick <caption>=<label>[+<label>...] | move:<from>><to> ... -- "
                             "<program> [arguments...]\n");
        return 2;
    }
    const std::wstring cmd = qiv::tools::SkipArguments(::GetCommandLineW(), i + 1);
    const std::optional<qiv::tools::StartedProgram> started = qiv::tools::StartProgram(cmd, "answerclick", "program");
    if (!started) return 1;
    const qiv::UniqueKernelHandle& process = started->process;
    auto giveUp = [&process](const char* why, const std::wstring& what) {
        std::fprintf(stderr, "answerclick: %s: %ls\n", why, what.c_str());
        ::TerminateProcess(process.Get(), 1);
        return 1;
    };

    std::vector<const Step*> moves;
    for (const Step& step : steps) {
        if (!step.from.empty()) {
            moves.push_back(&step);
            continue;
        }
        HWND window = nullptr;
        for (DWORD waited = 0; !(window = ProgramWindow(started->id, step.caption)); waited += kPollMs) {
            if (waited > kLimitMs) return giveUp("no window", step.caption);
            if (::WaitForSingleObject(process.Get(), kPollMs) != WAIT_TIMEOUT)
                return giveUp("the program ended before its window came", step.caption);
        }
        for (const Step* move : moves)
            if (!::MoveFileExW(move->from.c_str(), move->to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
                return giveUp("cannot move", move->from);
        moves.clear();
        // The window paints and takes the focus before it is answered.
        ::Sleep(300);
        Report(window, TextOf(window));
        for (size_t n = 0; n < step.labels.size(); ++n) {
            HWND control = Control(window, step.labels[n]);
            if (!control) return giveUp("no control", step.labels[n]);
            ClickWithMouse(control);
            ::Sleep(200);
        }
        // A click that missed the closing button is made again.
        for (DWORD waited = 0; !Gone(window); waited += kPollMs) {
            if (waited > kLimitMs) return giveUp("the window stays", step.caption);
            if (waited > 0 && waited % 2000 == 0) {
                if (HWND last = Control(window, step.labels.back())) ClickWithMouse(last);
            }
            ::Sleep(kPollMs);
        }
    }
    if (!moves.empty()) return giveUp("no window step after", moves.front()->from);
    if (::WaitForSingleObject(process.Get(), kLimitMs) != WAIT_OBJECT_0)
        return giveUp("the program did not end", L"after the last step");
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    std::printf("exit code %ld\n", static_cast<long>(static_cast<LONG>(code)));
    return 0;
}
