// The child side of an out-of-process extraction: a fresh engine process
// extracts one archive for the process that wrote the request, writes the
// reply into the request file and ends.
#include <windows.h>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/win/long_paths_win.h"
#include "core/win/support_folder_win.h"
#include "core/win/wide.h"
#include "media/archive_request.h"
#include "media/win/archive.h"
#include "media/win/archive_internal.h"
#include "media/win/data_protection.h"

namespace qiv {

using namespace archive_detail;

int RunExtractionRequest(const Text& requestPath) {
    ArchiveUnitState& unit = ArchiveUnit();
    // Whatever the command line says, this process now answers a request
    // and must not hand it on again.
    unit.requestMode = true;

    if (requestPath.empty() || !IsExistingFile(requestPath)) return kRequestFileMissing;
    // A request is answered only from a support folder of this user that
    // nobody else can write (an elevated engine's folder not even the same
    // user unelevated): one from anywhere else could make this process
    // extract any archive into any folder with its rights.
    if (!IsInProtectedSupportFolder(FullPathName(requestPath), GetTempFolder())) return kRequestFileMissing;
    ExtractionRequest request;
    try {
        request = ParseRequestFile(ReadWholeFile(requestPath));
    } catch (const Exception&) {
        return kRequestFileMissing;  // there, but not readable: no request to answer
    }

    // The requester always writes an item list; one that is there but
    // cannot be read is no request to answer, never "the whole archive".
    TStringList items;
    const Text itemsPath = ItemListPath(requestPath);
    if (::GetFileAttributesW(W(itemsPath)) != INVALID_FILE_ATTRIBUTES) {
        try {
            ParseItemList(ReadWholeFile(itemsPath), items);
        } catch (const Exception&) {
            return kRequestFileMissing;
        }
    }

    // The request file stays as it was when the archive is missing.
    if (!IsExistingFile(request.archive)) return kRequestArchiveMissing;

    Text errorText;
    try {
        const Text password = request.protectedPassword.empty()
                                  ? Text()
                                  : UnprotectForCurrentUser(Base64Decode(request.protectedPassword));
        // An empty list means the whole archive.
        ArchiveExtract(request.archive, password, request.targetFolder, request.flag, request.overwriteAll,
                       errorText, items.Empty() ? nullptr : &items);
    } catch (const Exception&) {
        // A password line that cannot be read is this request's failure.
        errorText = ExceptionText(std::current_exception());
    }
    try {
        WriteFileBytes(requestPath, ReplyBytes(errorText));
    } catch (const Exception&) {
        // The requester reads the request back as the reply; it cannot be
        // told apart from an answer, so end as a failed child would.
        return kRequestFileMissing;
    }
    return kRequestDone;
}

}  // namespace qiv
