/*
 * Transfers files through a replaceable table of system calls. A copy first asks whether a hard
 * link may take its place, tries the link, and falls back to copying when the link cannot be made;
 * a move is handed straight to the table. Link and copy both end by resetting the target's
 * attributes through the journal's functions. The table is one static built on first use, so an
 * entry replaced later affects the calls that follow.
 */
#include "engines/native_copy.h"

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/variable_access.h"
#include "engines/com_registration.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_thread.h"

namespace qiv {

namespace {

constexpr uint32_t kErrorAlreadyExists = 183;

// `path` names something inside `folder` (not the folder itself), and
// climbs out of it through no ".." step.
bool LiesUnder(const Text& path, const Text& folder) {
    const Text root = IncludeBackslash(folder);
    if (root.empty() || path.size() <= root.size() || !TextEqual(TextView(path).substr(0, root.size()), root, true))
        return false;
    // The added backslashes let a ".." step match at either end as well as in the middle. With the
    // folder "C:\Cache\", the path "C:\Cache\.." leaves "\..\" and is refused, while
    // "C:\Cache\a..b" leaves "\a..b\" and passes.
    const Text rest = u"\\" + path.substr(root.size()) + u"\\";
    return rest.find(u"\\..\\") == Text::npos;
}

}  // namespace

NativeFileCallsTable& NativeFileCalls() {
    static NativeFileCallsTable table = [] {
        NativeFileCallsTable calls = PlatformNativeFileCalls();
        // Self-registration reaches the system through its own table.
        calls.RegisterExeServer = [](const Text& file) { return qiv::RegisterExeServer(file, true); };
        calls.IsNonX86Executable = [](const Text& file) { return qiv::IsNonX86Executable(file); };
        return calls;
    }();
    return table;
}

bool HardLinkAllowed(const Text& source, const Text& target) {
    if (!TextEqual(GetVariable(u"NATIVE_HARDLINK"), u"TRUE", true) || !SameDrive(source, target)) return false;
    const NativeFileCallsTable& calls = NativeFileCalls();
    if (LiesUnder(source, NativeJournalSystem().EngineCacheFolder(true))) return true;
    // With no profile entry in the table, only a source in the cache folder can permit a link.
    return calls.UserProfileFolder && LiesUnder(target, calls.UserProfileFolder());
}

bool NativeCopyFile(const Text& source, const Text& target, const NativeCopyProgressRoutine& progress,
                    uint32_t copyFlags, const int32_t* cancel, TNativeThread& thread, uint32_t& error) {
    error = 0;
    NativeFileCallsTable& calls = NativeFileCalls();
    NativeJournalFunctions& files = NativeJournalSystem();
    if (HardLinkAllowed(source, target)) {
        // Making a link takes no flags, so the fail-if-exists rule has to be checked by hand
        // before it.
        if ((copyFlags & kCopyFailIfExists) != 0 && files.FileExists(target)) {
            error = kErrorAlreadyExists;
            return false;
        }
        // Kept apart from `error`, so that a failed link leaves no code behind when the copy then
        // succeeds.
        uint32_t linkError = 0;
        if (calls.CreateHardLink(target, source, linkError)) {
            // A link transfers no bytes and never calls `progress`, so the whole size is counted
            // here in one step.
            thread.ProgressStep(u"$IGNORE$", static_cast<int64_t>(NativeEngineHost().FileSize(source)));
            files.SetNormalAttributes(target);
            return true;
        }
        // A link that cannot be made falls back to the copy.
    }
    if (!calls.CopyWithProgress(source, target, progress, cancel, copyFlags, error)) return false;
    // CopyFileExW carries the source's attributes over, so a read-only source would otherwise
    // leave a read-only target.
    files.SetNormalAttributes(target);
    return true;
}

bool NativeMoveFile(const Text& source, const Text& target, const NativeCopyProgressRoutine& progress, uint32_t flags,
                    uint32_t& error) {
    error = 0;
    return NativeFileCalls().MoveWithProgress(source, target, progress, flags, error);
}

}  // namespace qiv
