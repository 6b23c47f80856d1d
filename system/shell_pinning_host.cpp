// Host back-end of the pinning table: the host's file system (engine
// backslashes read as slashes) for the shortcut files and the language
// files, and a shell that has neither string resources, property stores nor
// verbs, as a system without a desktop shell.
#include <filesystem>
#include <system_error>

#include "core/host_path.h"
#include "system/shell_pinning.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

ShellPinningFunctions MakeHostTable() {
    ShellPinningFunctions table;
    table.Version = [] { return ShellPinVersion{10, 0}; };
    table.IsWow64 = [] { return false; };
    table.IsNativeArm64 = [] { return false; };
    table.FileExists = [](const Text& path) {
        std::error_code ec;
        return fs::is_regular_file(HostPath(path), ec);
    };
    table.SystemFolder = [] { return Text(); };
    table.FindFilesBelow = [](const Text& folder, const Text& name) {
        TStringList files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(HostPath(folder), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && it->path().filename().u16string() == name)
                files.Add(it->path().u16string());
        return files;
    };
    table.ReadStringResource = [](const Text&, uint32_t) { return Text(); };
    table.WriteLinkProperty = [](const Text&, const LinkPropertyValue&) { return false; };
    table.AddLinkDataFlags = [](const Text&, uint32_t) { return false; };
    table.OpenVerbs = [](const Text&) { return std::unique_ptr<ShellVerbList>(); };
    table.MoveFile = [](const Text& from, const Text& to) {
        std::error_code ec;
        fs::rename(HostPath(from), HostPath(to), ec);
        return !ec;
    };
    table.InitializeCom = [] { return false; };
    table.UninitializeCom = [] {};
    table.DisableFsRedirection = [] {};
    table.RevertFsRedirection = [] {};
    table.ProcessMessages = [] {};
    return table;
}

}  // namespace

ShellPinningFunctions& ShellPinningSystem() {
    static ShellPinningFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
