// What the HTML viewer (ui/win/control_html_viewer.cpp) hands to the
// shell: a link that no OnHotSpotClick handler took and that is an http:,
// https: or mailto: address. Tests replace the call to record it.
#pragma once

#include <functional>

#include "core/text.h"

namespace qiv::ui {

struct HtmlShellCalls {
    std::function<void(const Text& url)> open;  // ShellExecute with the default verb
};
HtmlShellCalls& HtmlShellApi();

// The link is an http:, https: or mailto: address (any case).
bool OpensThroughShell(TextView url);

}  // namespace qiv::ui
