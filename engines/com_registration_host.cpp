// Self-registration on the host: there is no COM, so every road answers
// false; the current folder and the file reads are the host's own.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/host_path.h"
#include "engines/com_registration.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

ComRegistrationFunctions MakeHostTable() {
    ComRegistrationFunctions table;
    // Answering false tells RegisterLibrary that no UninitializeOle is owed, so the empty function
    // below is not called by it.
    table.InitializeOle = [] { return false; };
    table.UninitializeOle = [] {};
    table.CurrentFolder = [] {
        std::error_code ec;
        return fs::current_path(ec).u16string();
    };
    table.SetCurrentFolder = [](const Text& folder) {
        std::error_code ec;
        // With the error code passed in, a folder that cannot be entered leaves the current one in
        // place instead of throwing. An empty folder, as for a file name without a path, changes
        // nothing.
        if (!folder.empty()) fs::current_path(HostPath(folder), ec);
    };
    const auto noCom = [](const Text&, bool) { return false; };
    table.TypeLibrary = noCom;
    table.ExeServer = noCom;
    table.DllServer = noCom;
    table.ReadBytes = [](const Text& fileName, uint64_t offset, size_t count) {
        std::ifstream in(HostPath(fileName), std::ios::binary);
        if (!in || !in.seekg(static_cast<std::streamoff>(offset))) return std::string();
        std::string bytes(count, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(count));
        // Cuts the buffer to what was really read: 10 bytes left in the file for a `count` of 64
        // give a string of 10, not one padded with zeros. The size tests in IsNonX86Image depend
        // on this.
        bytes.resize(static_cast<size_t>(in.gcount()));
        return bytes;
    };
    return table;
}

}  // namespace

ComRegistrationFunctions& ComRegistrationSystem() {
    // Built on the first call and handed out by reference, so a function replaced in it stays
    // replaced for later callers.
    static ComRegistrationFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
