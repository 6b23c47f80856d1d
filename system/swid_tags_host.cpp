// The tags' file-system calls on the host: the host's file system (engine
// backslashes read as slashes), with a folder below the temporary folder
// standing in for the common application data folder.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/host_path.h"
#include "system/swid_tags.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

SwidTagFunctions MakeHostTable() {
    SwidTagFunctions table;
    table.CommonAppDataFolder = [] {
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        if (ec) return Text();
        return (temp / "qiv-common-appdata").u16string();
    };
    table.ForceFolder = [](const Text& folder) {
        std::error_code ec;
        fs::create_directories(HostPath(folder), ec);
    };
    table.FolderExists = [](const Text& folder) {
        std::error_code ec;
        return fs::is_directory(HostPath(folder), ec);
    };
    table.WriteFile = [](const Text& file, const std::string& bytes) {
        std::ofstream out(HostPath(file), std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out.flush());
    };
    table.DeleteFile = [](const Text& file) {
        std::error_code ec;
        if (fs::is_regular_file(HostPath(file), ec)) fs::remove(HostPath(file), ec);
    };
    table.RemoveEmptyFolder = [](const Text& folder) {
        std::error_code ec;
        if (fs::is_directory(HostPath(folder), ec) && fs::is_empty(HostPath(folder), ec) && !ec)
            fs::remove(HostPath(folder), ec);
    };
    return table;
}

}  // namespace

SwidTagFunctions& SwidTagSystem() {
    static SwidTagFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
