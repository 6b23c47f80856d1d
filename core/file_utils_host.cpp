// Host back-end of the whole-file read: a binary file stream (engine
// backslashes read as slashes).
#include <filesystem>
#include <fstream>

#include "core/file_utils.h"
#include "core/host_path.h"

namespace qiv {

std::string ReadWholeFile(const Text& path, FileSharing /*sharing*/, uint64_t limit) {
    std::ifstream in(HostPath(path), std::ios::binary);
    if (!in) throw EFileStreamError(FormatMessageText(u"Cannot open file \"%s\"", {path}));
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > limit) throw EFileStreamError(u"Stream read error");
    in.seekg(0, std::ios::beg);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && !in.read(bytes.data(), size)) throw EFileStreamError(u"Stream read error");
    return bytes;
}

}  // namespace qiv
