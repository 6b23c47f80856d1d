// Pieces shared by the archive unit's own files; not for other callers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "media/win/archive.h"

namespace qiv::archive_detail {

// A library entry point that must be bound; raises EOSError naming it
// when the table lacks it.
template <class Fn>
Fn Require(Fn fn, const char16_t* name) {
    if (fn == nullptr) throw EOSError(Text(u"The archive library has no entry point ") + name);
    return fn;
}

// "#" and the library's last error number.
Text LastArchiveErrorText();

// The library's table for a call into it: a work folder that waits for
// its first use (PrepareArchiveWorkFolderOnFirstUse) is made first.
ArchiveLibraryFunctions& LibraryForCall();

// A file list for the library: every path kept in a buffer of its own for
// as long as the list lives.
class TargetFileList {
public:
    explicit TargetFileList(std::vector<Text> paths);
    TargetFileList(const TargetFileList&) = delete;
    TargetFileList& operator=(const TargetFileList&) = delete;
    TSZW_TARGETFILES* Record() { return &record_; }

private:
    std::vector<Text> paths_;
    std::vector<wchar_t*> pointers_;
    TSZW_TARGETFILES record_{};
};

// Runs a wrapper's body with errorText emptied first; an exception raised
// inside becomes errorText and the answer false.
template <class Body>
bool Guarded(Text& errorText, Body&& body) {
    errorText.clear();
    try {
        return body();
    } catch (const std::exception&) {
        errorText = ExceptionText(std::current_exception());
    }
    return false;
}

// The defaults of ArchiveUnitState's replaceable steps.
long StartHiddenAndWait(const Text& program, const Text& parameters);
void TrimOwnWorkingSet();
unsigned SystemProcessorCount();

// The whole-file write of the request files (ReadWholeFile reads them).
// Raises EFileStreamError when the file cannot be created or written.
void WriteFileBytes(const Text& path, const std::string& bytes);

bool IsExistingFile(const Text& path);
bool IsExistingFolder(const Text& path);

// This process's program file.
Text OwnProgramPath();

// `path` made absolute (GetFullPathNameW: "." and ".." resolved, "/" read as
// "\"); `path` itself when that fails.
Text FullPathName(const Text& path);

}  // namespace qiv::archive_detail
