// form_viewer <dialog file> [--screenshot <out.bmp>] [--close-after <ms>]
//
// Loads a dialog file into a form and shows it: a wizard page (a file whose
// form is a TPoolTemplate) through the page form class, any other form as
// a plain form. It runs until the window is closed, a page decides its
// result, or --close-after milliseconds have passed. With --screenshot it
// waits until the window has painted, writes a 24-bit bitmap of the
// window's client area with its child controls (a copy of the screen
// where the client area lies: printing a top-level window draws no
// children under Wine) and exits.
// Exit codes: 0 done, 1 the file could not be loaded or the picture not
// written, 2 usage.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/win/application_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tools/win/screen_bitmap.h"
#include "ui/form_stream.h"
#include "ui/win/form_win.h"
#include "ui/win/pool_template.h"

namespace {

using qiv::Text;

// The class of the root component of a dialog file; empty when it is no
// component stream.
Text RootClass(const Text& path) {
    qiv::UniqueKernelHandle file(::CreateFileW(qiv::W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    unsigned char head[5 + 256] = {};
    DWORD read = 0;
    if (!::ReadFile(file.Get(), head, sizeof(head), &read, nullptr) || read < 5) return {};
    if (head[0] != 'T' || head[1] != 'P' || head[2] != 'F' || head[3] != '0') return {};
    size_t at = 4;
    if ((head[at] & 0xF0) == 0xF0) ++at;  // component flags
    const size_t length = head[at];
    if (at + 1 + length > read) return {};
    return Text(head + at + 1, head + at + 1 + length);
}

// Handles the thread's messages for up to `ms` milliseconds, or until
// `stop` says so.
template <typename Stop>
void PumpFor(DWORD ms, Stop stop) {
    const DWORD start = ::GetTickCount();
    while (!stop()) {
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= ms) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed < 50 ? ms - elapsed : 50, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            qiv::TApplication::RaiseKeptException();
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    Text file, screenshot;
    DWORD closeAfter = 0;
    for (int i = 1; i < argc; ++i) {
        const Text arg = qiv::FromW(argv[i]);
        if (arg == u"--screenshot" && i + 1 < argc) {
            screenshot = qiv::FromW(argv[++i]);
        } else if (arg == u"--close-after" && i + 1 < argc) {
            closeAfter = static_cast<DWORD>(_wtoi(argv[++i]));
        } else if (file.empty() && !arg.starts_with(u"--")) {
            file = arg;
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: form_viewer <dialog file> [--screenshot <out.bmp>] [--close-after <ms>]\n");
        return 2;
    }

    std::unique_ptr<qiv::ui::TForm> form;
    qiv::ui::TPoolTemplate* page = nullptr;
    try {
        if (qiv::TextEqual(RootClass(file), u"TPoolTemplate", true)) {
            auto pool = std::make_unique<qiv::ui::TPoolTemplate>(file);
            // The viewer's close button closes the page without the cancel question.
            pool->SetCanCloseWindow(true);
            page = pool.get();
            form = std::move(pool);
        } else {
            form = qiv::ui::LoadDialogFile(file);
        }
        form->Show();
    } catch (const qiv::Exception& e) {
        std::fprintf(stderr, "form_viewer: %s\n", e.what());
        return 1;
    }
    const HWND window = form->Handle();
    auto finished = [&] {
        return !::IsWindow(window) || !::IsWindowVisible(window) ||
               (page && page->DialogResult() != qiv::ui::drUndecided);
    };

    if (!screenshot.empty()) {
        // Let the window and its controls paint: a bounded pump, then every
        // pending paint of the window tree done at once.
        PumpFor(500, [] { return false; });
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpFor(200, [] { return false; });
        if (!qiv::tools::WriteClientBitmap(window, screenshot)) {
            std::fprintf(stderr, "form_viewer: cannot write the picture\n");
            return 1;
        }
        return 0;
    }
    PumpFor(closeAfter ? closeAfter : INFINITE, finished);
    return 0;
}
