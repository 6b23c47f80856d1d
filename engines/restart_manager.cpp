/*
 * Shuts down the programs that use given files and restarts them later, through a table of system
 * calls. RmLoad and RmRelease keep the library bound while anyone counts as a user, under one
 * lock. RunRestartRequest does the work without checking that binding, so its caller holds a count
 * around it. The session number it returns as text is what a later restart run parses back.
 */
#include "engines/restart_manager.h"

#include <mutex>

#include "core/number_text.h"
#include "core/string_list.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"

namespace qiv {

namespace {

struct RestartBinding {
    std::mutex Lock;
    int Users = 0;
    bool Loaded = false;
};

RestartBinding& Binding() {
    static RestartBinding binding;
    return binding;
}

constexpr TextView kError = u"ERROR";

}  // namespace

RestartManagerCallsTable& RestartManagerCalls() {
    static RestartManagerCallsTable table = PlatformRestartManagerCalls();
    return table;
}

bool RmLoad() {
    RestartBinding& binding = Binding();
    const std::lock_guard<std::mutex> hold(binding.Lock);
    // Counted before the load is tried, so a false answer still needs its RmRelease; a load that
    // failed is tried again by the next call.
    ++binding.Users;
    RestartManagerCallsTable& calls = RestartManagerCalls();
    if (!binding.Loaded && calls.WindowsMajor() > 5) binding.Loaded = calls.Load();
    return binding.Loaded;
}

void RmRelease() {
    RestartBinding& binding = Binding();
    const std::lock_guard<std::mutex> hold(binding.Lock);
    if (binding.Users > 0) --binding.Users;
    // The Loaded test keeps Free from being called for a library that did not load.
    if (binding.Users == 0 && binding.Loaded) {
        RestartManagerCalls().Free();
        binding.Loaded = false;
    }
}

int RmUseCount() {
    const std::lock_guard<std::mutex> hold(Binding().Lock);
    return Binding().Users;
}

bool RmLoaded() {
    const std::lock_guard<std::mutex> hold(Binding().Lock);
    return Binding().Loaded;
}

std::vector<Text> RestartResourceNames(const Text& files, bool wow64, const Text& platform,
                                       const Text& windowsFolder) {
    TStringList lines;
    lines.SetText(files);
    std::vector<Text> names;
    const bool alias = wow64 && platform != u"Win32";
    for (int i = 0; i < lines.Count(); ++i) {
        Text line = lines[i];
        if (alias) line = ReplaceIgnoreCase(line, windowsFolder + u"system32\\", windowsFolder + u"sysnative\\");
        names.push_back(std::move(line));
    }
    return names;
}

bool ParseRestartSession(const Text& text, uint32_t& session) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
        // Tested after each digit, so value cannot grow enough to overflow 64 bits: 4294967295
        // passes, 4294967296 does not, and session is then left untouched.
        if (value > 0xFFFFFFFFull) return false;
    }
    session = static_cast<uint32_t>(value);
    return true;
}

Text RunRestartRequest(const RestartRequest& request, const RestartProgress& progress) {
    RestartManagerCallsTable& calls = RestartManagerCalls();
    if (!request.Shutdown) {
        uint32_t session = 0;
        // The text ERROR from a failed shutdown run does not parse, so nothing is restarted for
        // it.
        if (ParseRestartSession(request.SessionText, session)) {
            calls.Restart(session, progress);
            calls.EndSession(session);
        }
        return Text();
    }
    uint32_t session = 0;
    if (calls.StartSession(session) != 0) return Text(kError);
    const std::vector<Text> names =
        RestartResourceNames(ExpandPath(request.Files), calls.IsWow64(), request.Platform, calls.WindowsFolder());
    if (calls.RegisterResources(session, names) != 0) {
        calls.EndSession(session);
        return Text(kError);
    }
    const uint32_t flags = request.Force ? kRmForceShutdown : kRmShutdownOnlyRegistered;
    // Success leaves the session open, as the restart run needs it; the wider integer keeps
    // numbers above 2147483647 positive.
    if (calls.Shutdown(session, flags, progress) == 0) return IntToText(static_cast<int64_t>(session));
    // Whatever the failed shutdown had stopped comes back.
    calls.Restart(session, progress);
    calls.EndSession(session);
    return Text(kError);
}

}  // namespace qiv
