// The XML files' calls on the host: its file system (engine backslashes
// read as slashes); a file is replaced by a new one written beside it and
// renamed over it.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/host_path.h"
#include "system/xml_files.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

bool WriteNew(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

XmlFileFunctions MakeHostTable() {
    XmlFileFunctions table;
    table.FileExists = [](const Text& path) {
        std::error_code ec;
        return fs::is_regular_file(HostPath(path), ec);
    };
    table.CopyReplacing = [](const Text& from, const Text& to) {
        std::error_code ec;
        return fs::copy_file(HostPath(from), HostPath(to), fs::copy_options::overwrite_existing, ec) && !ec;
    };
    table.WriteReplacing = [](const Text& path, const std::string& bytes) {
        const fs::path target = HostPath(path);
        fs::path temporary = target;
        temporary += ".qiv-new";
        std::error_code ec;
        if (!WriteNew(temporary, bytes)) {
            fs::remove(temporary, ec);
            return false;
        }
        fs::rename(temporary, target, ec);
        if (!ec) return true;
        fs::remove(temporary, ec);
        return false;
    };
    return table;
}

}  // namespace

XmlFileFunctions& XmlFileSystem() {
    static XmlFileFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
