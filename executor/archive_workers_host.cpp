// Host back-end of the archive workers: the host has no archive library,
// so every archive call fails with an error text saying so (tests replace
// the entries); folders are the host's own.
#include <filesystem>
#include <system_error>

#include "core/host_path.h"
#include "executor/archive_workers.h"

namespace qiv {

ArchiveWorkerFunctions PlatformArchiveWorkerCalls() {
    ArchiveWorkerFunctions table;
    const auto noLibrary = [](Text& errorText) {
        errorText = u"no archive library on this host";
        return false;
    };
    table.Test = [noLibrary](const Text&, const Text&, Text& errorText, const ArchiveProgressCall&) {
        return noLibrary(errorText);
    };
    table.Extract = [noLibrary](const Text&, const Text&, const Text&, bool, bool, Text& errorText,
                                const ArchiveProgressCall&) { return noLibrary(errorText); };
    table.Create = [noLibrary](const Text&, const Text&, const Text&, int32_t, int32_t, Text& errorText, TStringList&,
                               TStringList&, const ArchiveProgressCall&) { return noLibrary(errorText); };
    table.Delete = [noLibrary](const Text&, const Text&, Text& errorText, const TStringList&,
                               const ArchiveProgressCall&) { return noLibrary(errorText); };
    table.List = [noLibrary](const Text&, const Text&, Text& errorText, TStringList&) { return noLibrary(errorText); };
    table.ForceDirectories = [](const Text& folder) {
        std::error_code ec;
        std::filesystem::create_directories(HostPath(folder), ec);
        return !ec;
    };
    table.DirectoryExists = [](const Text& folder) {
        std::error_code ec;
        return std::filesystem::is_directory(HostPath(folder), ec);
    };
    table.RedirectionOff = [](bool) {};
    table.RedirectionBack = [](bool) {};
    table.WakeWindow = [](intptr_t) {};
    return table;
}

}  // namespace qiv
