/*
 * Turns a request to start a program into one call of the system table. The user value picks a
 * road, the window state and that road give the show command, and the environment text becomes a
 * block; RequestOf packs these for the entry called. RunAsByRoad goes on through RunDeElevated or
 * RunProcess unless the road is elevated. The int result of a start passes back unchanged.
 */
#include "engines/process_launch.h"

namespace qiv {

namespace {

constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;
constexpr int kSwShowMinimized = 2;
constexpr int kSwShowMaximized = 3;
constexpr int kSwShow = 5;
constexpr int kSwShowMinNoActive = 7;

LaunchRequest RequestOf(const Text& commandLine, const Text& environment, bool wait, int showType,
                        LaunchRoad road) {
    LaunchRequest request;
    request.CommandLine = commandLine;
    request.Environment = EnvironmentBlock(environment);
    request.ShowCommand = ShowCommandOf(showType, road);
    request.Wait = wait;
    return request;
}

}  // namespace

LaunchRoad RoadOfUser(TextView user) {
    if (user == kElevatedUser) return LaunchRoad::Elevated;
    if (user == kDeElevatedUser) return LaunchRoad::DeElevated;
    return user.empty() ? LaunchRoad::Plain : LaunchRoad::Logon;
}

int ShowCommandOf(int showType, LaunchRoad road) {
    switch (showType) {
        case 0: return kSwShow;
        case 1: return kSwHide;
        case 2: return kSwShowMaximized;
        case 3: return kSwShowMinimized;
        case 4: return kSwShowMinNoActive;
        default: break;
    }
    // Only a state outside 0 to 4 gets here: state 9 gives 1 on the logon road but 0, a hidden
    // window, on the plain one.
    switch (road) {
        case LaunchRoad::Elevated: return kSwShow;
        case LaunchRoad::Logon:
        case LaunchRoad::DeElevated: return kSwShowNormal;
        case LaunchRoad::Plain: break;
    }
    return kSwHide;
}

// For A=1 and B=2 on two lines the result is A=1, NUL, B=2, NUL, NUL: nine units.
std::u16string EnvironmentBlock(const Text& environment) {
    if (environment.empty()) return {};
    std::u16string block;
    size_t start = 0;
    for (;;) {
        const size_t end = environment.find(u"\r\n", start);
        block.append(environment, start, end == Text::npos ? Text::npos : end - start);
        block.push_back(u'\0');
        if (end == Text::npos) break;
        // Skips both characters of the separator; after a trailing CR LF start equals the length,
        // which find and append still accept.
        start = end + 2;
    }
    block.push_back(u'\0');
    return block;
}

Text LaunchCommandLine(const Text& program, const Text& parameters) {
    return u"\"" + program + u"\" " + parameters;
}

ProcessLaunchFunctions& ProcessLaunchSystem() {
    static ProcessLaunchFunctions table = PlatformProcessLaunch();
    return table;
}

int RunProcess(const Text& domain, const Text& user, const Text& password, const Text& commandLine,
               const Text& environment, bool wait, int showType) {
    // Any non-empty name takes the logon road here, the two markers included, so a caller must
    // sort those out first, as RunAsByRoad does.
    if (!user.empty()) return RunAsUser(domain, user, password, commandLine, environment, wait, showType);
    return ProcessLaunchSystem().startPlain(
        RequestOf(commandLine, environment, wait, showType, LaunchRoad::Plain));
}

int RunAsUser(const Text& domain, const Text& user, const Text& password, const Text& commandLine,
              const Text& environment, bool wait, int showType) {
    return ProcessLaunchSystem().startWithLogon(
        RequestOf(commandLine, environment, wait, showType, LaunchRoad::Logon), user, domain, password);
}

int RunDeElevated(const Text& commandLine, const Text& environment, bool wait, int showType) {
    ProcessLaunchFunctions& system = ProcessLaunchSystem();
    // The tests stop at the first that fails, so the debug privilege is asked for only when both
    // integrity levels match exactly; an unknown level, 0, leads to the plain start. There a state
    // outside 0 to 4 hides the window, while the token start shows it.
    if (system.vistaOrLater() && system.engineIntegrity() == kHighIntegrity &&
        system.shellIntegrity() == kMediumIntegrity && system.enableDebugPrivilege())
        return system.startWithShellToken(
            RequestOf(commandLine, environment, wait, showType, LaunchRoad::DeElevated));
    return RunProcess(Text(), Text(), Text(), commandLine, environment, wait, showType);
}

int RunAsByRoad(const RunAsRequest& request) {
    const Text commandLine = LaunchCommandLine(request.Program, request.Parameters);
    switch (RoadOfUser(request.User)) {
        // Program and parameters stay separate here, and only this road uses Folder; the
        // environment, domain and password are not passed on.
        case LaunchRoad::Elevated: {
            ElevatedRequest elevated;
            elevated.Program = request.Program;
            elevated.Parameters = request.Parameters;
            elevated.Folder = request.Folder;
            elevated.ShowCommand = ShowCommandOf(request.ShowType, LaunchRoad::Elevated);
            elevated.Wait = request.Wait;
            return ProcessLaunchSystem().startElevated(elevated);
        }
        case LaunchRoad::DeElevated:
            return RunDeElevated(commandLine, request.Environment, request.Wait, request.ShowType);
        case LaunchRoad::Plain:
        case LaunchRoad::Logon: break;
    }
    return RunProcess(request.Domain, request.User, request.Password, commandLine, request.Environment,
                      request.Wait, request.ShowType);
}

}  // namespace qiv
