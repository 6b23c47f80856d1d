// The eight exports of qiv.lib. Each runs its work inside one guard that
// turns every failure into the answer 0 and the error number that
// GetLastArchiveError reports; nothing is thrown across the boundary.
#define QIV_LIB_BUILDING
#include "archive/qiv_lib.h"

#include <atomic>
#include <new>

#include "archive/archive_failure.h"
#include "archive/win/extract_win.h"
#include "archive/win/listing_win.h"
#include "archive/win/seven_zip_win.h"
#include "archive/win/update_win.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

// One number for the whole process, not one per thread. A success does not reset it, so it tells
// something only right after a call that answered 0.
std::atomic<int32_t> g_lastError{kArchiveErrorNone};

// Only the number of an ArchiveFailure survives; its message is dropped here. The bool becomes the
// exports' 1 or 0.
template <class Work>
bool Guarded(Work&& work) {
    try {
        work();
        return true;
    } catch (const ArchiveFailure& e) {
        g_lastError = e.Number();
    } catch (const std::bad_alloc&) {
        g_lastError = kArchiveErrorOutOfMemory;
    } catch (...) {
        // Whatever else was thrown must end here too, since the caller on the other side of the
        // boundary cannot be expected to catch C++ exceptions.
        g_lastError = kArchiveErrorInternal;
    }
    return false;
}

// Null and empty are refused alike. It throws, so it is called only inside Guarded.
Text RequiredPath(const wchar_t* path, const char16_t* what) {
    if (!path || !*path) throw ArchiveFailure(kArchiveErrorArgument, Text(u"No ") + what);
    return FromW(path);
}

// A null list or a count of 0 is valid and gives an empty vector, whatever Files holds. The names
// are copied into Text, so the requests do not depend on the caller's array.
std::vector<Text> FileList(const TSZW_TARGETFILES* list) {
    std::vector<Text> out;
    if (!list || list->Count == 0) return out;
    // A negative count must be refused before reserve, which would take it as a huge size.
    if (list->Count < 0 || !list->Files) throw ArchiveFailure(kArchiveErrorArgument, u"Malformed file list");
    out.reserve(list->Count);
    for (int32_t i = 0; i < list->Count; ++i) {
        if (!list->Files[i]) throw ArchiveFailure(kArchiveErrorArgument, u"Malformed file list");
        out.push_back(FromW(list->Files[i]));
    }
    return out;
}

}  // namespace
}  // namespace qiv

using namespace qiv;

// The current library is let go before the new folder is even checked, so after a failure the
// setting stays null instead of falling back to the former one.
int32_t QIV_LIB_CALL Set7zipDllDirectory(const wchar_t* folder) {
    return Guarded([&] {
        SetBoundSevenZip(nullptr);
        SetBoundSevenZip(SevenZipLibrary::Bind(RequiredPath(folder, u"folder")));
    });
}

void* QIV_LIB_CALL OpenListArchive(const wchar_t* archive, uint32_t, ArchivePasswordProc passwordCallback, uint32_t,
                                   uint32_t, uint32_t, const wchar_t* password, ArchiveListEntry** first,
                                   int32_t* count) {
    // Guarded's answer is not needed here: the handle stays null unless OpenListing returned one.
    Listing* listing = nullptr;
    // Cleared before any work, so that a failed call leaves no stale pointer or count with the
    // caller.
    if (first) *first = nullptr;
    if (count) *count = 0;
    Guarded([&] {
        // Checked inside the guard, so that a missing place is reported as an error number like
        // other bad arguments.
        if (!first || !count) throw ArchiveFailure(kArchiveErrorArgument, u"No place for the listing");
        // The entries handed out are the listing's own storage, not a copy. They are to be used
        // only until the handle goes to CloseListArchive.
        listing = OpenListing(RequiredPath(archive, u"archive"), password, passwordCallback);
        *first = listing->entries.data();
        *count = static_cast<int32_t>(listing->entries.size());
    });
    return listing;
}

// CloseListing decides whether the handle is one of its listings; a no becomes
// kArchiveErrorHandle.
int32_t QIV_LIB_CALL CloseListArchive(void* handle) {
    return Guarded([&] {
        if (!CloseListing(handle)) throw ArchiveFailure(kArchiveErrorHandle, u"Not a listing handle");
    });
}

// The arguments are checked in order, and the first bad one ends the call before the archive is
// opened. The password pointer is passed on uncopied, which is enough because ExtractItems
// finishes before this returns.
int32_t QIV_LIB_CALL ExtractArchive(const wchar_t* archive, uint32_t, const wchar_t* targetFolder,
                                    TSZW_TARGETFILES* files, uint32_t mode, const wchar_t* password,
                                    ArchivePasswordProc passwordCallback, ArchiveProgressProc progress,
                                    ArchiveQueryProc query, ArchiveOverwriteProc overwrite) {
    return Guarded([&] {
        ExtractRequest r;
        r.archive = RequiredPath(archive, u"archive");
        r.targetFolder = RequiredPath(targetFolder, u"target folder");
        r.names = FileList(files);
        // ExtractItems compares only with kExtractNoPaths, so an unknown mode would otherwise pass
        // as full paths.
        if (mode != kExtractFullPaths && mode != kExtractNoPaths)
            throw ArchiveFailure(kArchiveErrorArgument, u"Unknown extraction mode");
        r.mode = mode;
        r.password = password;
        r.passwordCallback = passwordCallback;
        r.progress = progress;
        r.query = query;
        r.overwrite = overwrite;
        ExtractItems(r);
    });
}

// `first` holds the files to pack and `second` those to leave out. The format and mode codes are
// passed on unchecked by this function. There is no password callback, so the password can only
// come from the argument.
int32_t QIV_LIB_CALL CreateArchive(const wchar_t* archive, int32_t formatCode, TSZW_TARGETFILES* first,
                                   TSZW_TARGETFILES* second, int32_t modeCode, const wchar_t* switches,
                                   const wchar_t* password, ArchiveProgressProc progress, ArchiveQueryProc query,
                                   uint32_t) {
    return Guarded([&] {
        CreateRequest r;
        r.archive = RequiredPath(archive, u"archive");
        r.formatCode = formatCode;
        r.sources = FileList(first);
        r.exclusions = FileList(second);
        r.modeCode = modeCode;
        r.switches = FromW(switches);
        r.password = password;
        r.progress = progress;
        r.query = query;
        CreateArchiveFile(r);
    });
}

// Like CreateArchive it has no password callback: an archive that needs a password must get it in
// the argument.
int32_t QIV_LIB_CALL DeleteFromArchive(const wchar_t* archive, uint32_t, TSZW_TARGETFILES* files, uint32_t,
                                       uint32_t, uint32_t, const wchar_t* password, uint32_t,
                                       ArchiveProgressProc progress, ArchiveQueryProc query) {
    return Guarded([&] {
        DeleteRequest r;
        r.archive = RequiredPath(archive, u"archive");
        r.names = FileList(files);
        r.password = password;
        r.progress = progress;
        r.query = query;
        DeleteFromArchiveFile(r);
    });
}

// Testing is an extraction without outputs: with testOnly set, ExtractItems needs no target folder
// and asks the handler to test instead of extract. No names are set, so the whole archive is
// covered.
int32_t QIV_LIB_CALL TestArchive(const wchar_t* archive, uint32_t, uint32_t, uint32_t, uint32_t,
                                 const wchar_t* password, ArchivePasswordProc passwordCallback,
                                 ArchiveProgressProc progress) {
    return Guarded([&] {
        ExtractRequest r;
        r.archive = RequiredPath(archive, u"archive");
        r.testOnly = true;
        r.password = password;
        r.passwordCallback = passwordCallback;
        r.progress = progress;
        ExtractItems(r);
    });
}

// Reading does not clear the number; it stays until the next failure replaces it.
int32_t QIV_LIB_CALL GetLastArchiveError() { return g_lastError; }
