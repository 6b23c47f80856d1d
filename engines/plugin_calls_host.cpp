// Host back-end of the plug-in calls: the host loads no Windows library, so
// every plug-in is missing; texts pass as UTF-8, the system is taken as
// Windows 7 or later and there is no redirection.
#include "engines/plugin_calls.h"

namespace qiv {

PluginCallFunctions PlatformPluginCalls() {
    PluginCallFunctions table;
    table.Load = [](const Text&) -> std::unique_ptr<PluginLibrary> { return nullptr; };
    table.ToAnsi = [](const Text& text) { return ToUtf8(text); };
    table.FromAnsi = [](const std::string& bytes) { return FromUtf8(bytes); };
    table.IsWindows7OrLater = [] { return true; };
    table.DisableFsRedirection = [](bool) {};
    table.RevertFsRedirection = [](bool) {};
    return table;
}

}  // namespace qiv
