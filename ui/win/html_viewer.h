// What the HTML viewer (ui/win/control_html_viewer.cpp) and the page's
// link handler hand to the system: a link that no OnHotSpotClick handler
// took and that is an http:, https: or mailto: address (open); the page's
// local programs and addresses (execute) and sounds (playSound). Tests
// replace the calls to record them.
#pragma once

#include <functional>

#include "core/text.h"

namespace qiv::ui {

struct HtmlShellCalls {
    std::function<void(const Text& url)> open;  // ShellExecute with the default verb
    // ShellExecute of `file` with `verb` (empty: the default) and the
    // show command.
    std::function<void(const Text& verb, const Text& file, int show)> execute;
    // sndPlaySound of the file, asynchronously.
    std::function<void(const Text& file)> playSound;
};
HtmlShellCalls& HtmlShellApi();

// The link is an http:, https: or mailto: address (any case).
bool OpensThroughShell(TextView url);

}  // namespace qiv::ui
