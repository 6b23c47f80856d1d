// Host back-end of the file-installing calls: the host's file system
// (engine paths with backslashes read as slashes). Files have no
// attributes; there are no registration programs and no assembly cache.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/host_path.h"
#include "engines/native_copy.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorRequestAborted = 1235;

// Only a missing file is translated to the Windows number. Other failures keep the host's own
// value, so an error 13 from the host is reported as 13.
uint32_t CodeOf(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory ? kErrorFileNotFound : static_cast<uint32_t>(error.value());
}

bool Copy(const Text& source, const Text& target, uint32_t& error) {
    std::error_code failure;
    fs::copy_file(HostPath(source), HostPath(target), fs::copy_options::overwrite_existing, failure);
    error = failure ? CodeOf(failure) : 0;
    return !failure;
}

Text Backslashed(Text path) {
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    return path;
}

}  // namespace

// RegisterExeServer, IsNonX86Executable and InstallAssembly stay unset here. NativeFileCalls fills
// in the first two; the third stays empty, which means that installing an assembly fails.
NativeFileCallsTable PlatformNativeFileCalls() {
    NativeFileCallsTable table;
    table.CopyWithProgress = [](const Text& source, const Text& target, const NativeCopyProgressRoutine& progress,
                                const int32_t* cancel, uint32_t flags, uint32_t& error) {
        std::error_code failure;
        if ((cancel != nullptr && *cancel != 0) ||
            ((flags & kCopyFailIfExists) != 0 && fs::exists(HostPath(target), failure))) {
            // The cancel is tested again to choose the code: a cancelled copy onto an existing
            // target reports 1235, not 183. The flag is read only before the copy starts.
            error = (cancel != nullptr && *cancel != 0) ? kErrorRequestAborted : 183;
            return false;
        }
        if (!Copy(source, target, error)) return false;
        // The whole file in one step, as a copy of one chunk reports it.
        if (progress && progress(fs::file_size(HostPath(target), failure)) == kCopyProgressCancel) {
            // The copy is already complete when `progress` is asked, so a cancel at this point
            // changes the answer and the code but leaves the target on disk.
            error = kErrorRequestAborted;
            return false;
        }
        return true;
    };
    table.PlainCopy = Copy;
    // A plain rename: `progress` is not called and the flags are not looked at. A rename cannot
    // cross file systems, so such a move answers false even with kMoveCopyAllowed.
    table.MoveWithProgress = [](const Text& source, const Text& target, const NativeCopyProgressRoutine&, uint32_t,
                                uint32_t& error) {
        std::error_code failure;
        fs::rename(HostPath(source), HostPath(target), failure);
        error = failure ? CodeOf(failure) : 0;
        return !failure;
    };
    table.CreateHardLink = [](const Text& target, const Text& source, uint32_t& error) {
        std::error_code failure;
        // The entry takes the new name first, as CreateHardLinkW does, while the library call
        // takes the existing file first, hence the swap. An existing target makes it fail, and
        // NativeCopyFile then copies instead.
        fs::create_hard_link(HostPath(source), HostPath(target), failure);
        error = failure ? CodeOf(failure) : 0;
        return !failure;
    };
    table.SetAttributes = [](const Text& path, uint32_t, uint32_t& error) {
        std::error_code failure;
        const bool exists = fs::exists(HostPath(path), failure);
        error = exists ? 0 : kErrorFileNotFound;
        return exists;
    };
    table.ForceFolders = [](const Text& folder, uint32_t& error) {
        std::error_code failure;
        fs::create_directories(HostPath(folder), failure);
        // Success is judged by the folder being there afterwards, because create_directories also
        // answers false when the whole chain existed already.
        const bool made = fs::is_directory(HostPath(folder), failure);
        // The probe above has overwritten the creation's error. Code 3 covers the case where the
        // probe itself met no error, for instance when a regular file already has that name.
        error = made ? 0 : (failure ? CodeOf(failure) : 3);
        return made;
    };
    table.LastError = [] { return uint32_t{0}; };
    table.UserProfileFolder = [] {
        const char* home = std::getenv("HOME");
        return home == nullptr ? Text() : Backslashed(fs::path(home).u16string()) + u"\\";
    };
    table.SystemFolder = [] { return Text(); };
    table.RunAndWait = [](const Text&, const Text&, const Text&) { return false; };
    return table;
}

}  // namespace qiv
