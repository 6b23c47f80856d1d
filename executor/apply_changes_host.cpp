// Host back-end of "Apply Changes": the host's file system (engine paths
// through HostPath), the engine-cache root OVERRIDECACHE, a setup state
// written over the portable writer; the host has no compression, no
// restart and no shell to notify.
#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/host_path.h"
#include "core/setup_state.h"
#include "core/text_file.h"
#include "core/variable_access.h"
#include "executor/apply_changes.h"

namespace qiv {

namespace fs = std::filesystem;

// The std::filesystem calls here use the error_code overloads, so a failed call comes back as
// false or is dropped instead of being thrown.
ApplyChangesFunctions PlatformApplyChanges() {
    ApplyChangesFunctions table;
    // The argument is ignored because the host has one cache root. The trailing backslash lets a
    // caller append a folder name directly.
    table.EngineCacheFolder = [](bool) { return IncludeBackslash(GetVariable(u"OVERRIDECACHE")); };
    table.WindowsMajorVersion = [] { return 10u; };
    table.FileExists = [](const Text& path) {
        std::error_code ec;
        return fs::is_regular_file(HostPath(path), ec);
    };
    table.FolderExists = [](const Text& path) {
        std::error_code ec;
        return fs::is_directory(HostPath(path), ec);
    };
    table.ForceFolders = [](const Text& folder) {
        std::error_code ec;
        fs::create_directories(HostPath(folder), ec);
        // create_directories answers false for a folder that already exists, so the result comes
        // from a fresh look at the folder instead.
        return fs::is_directory(HostPath(folder), ec);
    };
    table.SetCompression = [](const Text&, bool) {};
    table.CopyFile = [](const Text& from, const Text& to) {
        std::error_code ec;
        // Without overwrite_existing, a target that is already there would make the copy fail.
        return fs::copy_file(HostPath(from), HostPath(to), fs::copy_options::overwrite_existing, ec);
    };
    table.WriteLines = [](const Text& path, const std::vector<Text>& lines) {
        try {
            TextWriter out(false);
            for (const Text& line : lines) out.WriteLine(line);
            out.SaveToFile(HostPath(path).u16string());
            return true;
        } catch (const Exception&) {
            return false;
        }
    };
    table.DeleteFile = [](const Text& path) {
        std::error_code ec;
        // remove also answers false when there was nothing to delete, so false does not prove that
        // a file is still there.
        return fs::remove(HostPath(path), ec);
    };
    table.DeleteContent = [](const Text& folder) {
        std::error_code ec;
        // A folder that cannot be opened gives an empty iteration. Subfolders go with all they
        // hold, while the folder itself stays.
        for (const fs::directory_entry& entry : fs::directory_iterator(HostPath(folder), ec))
            fs::remove_all(entry.path(), ec);
    };
    table.RemoveFolder = [](const Text& folder) {
        std::error_code ec;
        // remove takes away an empty folder only, so a filled one needs DeleteContent first.
        fs::remove(HostPath(folder), ec);
    };
    table.MoveFile = [](const Text& from, const Text& to) {
        std::error_code ec;
        fs::rename(HostPath(from), HostPath(to), ec);
        // rename returns nothing, so success is read from the error code.
        return !ec;
    };
    table.DeleteOnReboot = [](const Text&) {};
    table.SaveSetupState = [](const Text& path) {
        // Nothing is caught here, unlike in WriteLines, so an exception from the writer reaches
        // the caller.
        TextWriter out(false);
        WriteSetupState(out, Text());
        out.SaveToFile(HostPath(path).u16string());
    };
    table.AnnounceAssociationChange = [] {};
    return table;
}

}  // namespace qiv
