// Win32 back-end of "Apply Changes": the engine cache of core/win, files
// through the long-path helpers, the shell's association notice.
#include <windows.h>
#include <shlobj.h>

#include "core/errors.h"
#include "core/text_file.h"
#include "core/win/engine_cache_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/platform_facts.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "executor/apply_changes.h"

namespace qiv {

// Each entry wraps one system or helper call and reports failure as its result or not at all;
// `WriteLines` also turns the program's own exceptions into false.
ApplyChangesFunctions PlatformApplyChanges() {
    ApplyChangesFunctions table;
    table.EngineCacheFolder = [](bool perMachine) { return EngineCacheFolder(perMachine); };
    table.WindowsMajorVersion = [] { return static_cast<uint32_t>(Facts().version().major); };
    table.FileExists = [](const Text& path) { return IsExistingFile(path); };
    table.FolderExists = [](const Text& path) { return IsExistingFolder(path); };
    // A failed creation still counts as success when the folder exists afterwards, since the
    // caller needs the folder and not the act of making it.
    table.ForceFolders = [](const Text& folder) { return ForceDirectoriesLong(folder) || IsExistingFolder(folder); };
    table.SetCompression = [](const Text& path, bool on) { SetCompression(path, on); };
    table.CopyFile = [](const Text& from, const Text& to) {
        ::SetFileAttributesW(W(to), FILE_ATTRIBUTE_NORMAL);
        // FALSE allows overwriting, but CopyFileW refuses a hidden or read-only target, so the
        // attributes are reset first. When there is no target yet, that reset fails without
        // effect.
        return ::CopyFileW(W(from), W(to), FALSE) != FALSE;
    };
    table.WriteLines = [](const Text& path, const std::vector<Text>& lines) {
        try {
            TextWriter out(false);
            for (const Text& line : lines) out.WriteLine(line);
            // The lines are gathered in the writer and saved in one call, so a failure there comes
            // back as false.
            out.SaveToFile(path);
            return true;
        } catch (const Exception&) {
            return false;
        }
    };
    table.DeleteFile = [](const Text& path) {
        ::SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
        // DeleteFileW refuses a read-only file, hence the attribute reset before it.
        return ::DeleteFileW(W(path)) != FALSE;
    };
    table.DeleteContent = [](const Text& folder) { DeleteTree(folder, true); };
    // Windows removes only an empty folder, so the content has to be deleted before this call; the
    // result is not reported.
    table.RemoveFolder = [](const Text& folder) { ::RemoveDirectoryW(W(folder)); };
    // Unlike `CopyFile`, this does not replace an existing target: the move fails and gives false.
    table.MoveFile = [](const Text& from, const Text& to) { return ::MoveFileW(W(from), W(to)) != FALSE; };
    table.DeleteOnReboot = [](const Text& path) { DeleteOnReboot(path); };
    table.SaveSetupState = [](const Text& path) { SaveSetupState(path, false, true); };
    table.AnnounceAssociationChange = [] { ::SHChangeNotify(SHCNE_ASSOCCHANGED, 0, nullptr, nullptr); };
    return table;
}

}  // namespace qiv
