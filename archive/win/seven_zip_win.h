// The binding of 7-Zip's library 7z.dll: the copy that qiv.lib carries,
// written into the work folder and loaded only when the file there is
// exactly that copy and is held open against writes, and kept only when
// the module that the loader mapped is that very file; its object factory
// and the table of its archive formats.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/win/com_object_win.h"
#include "core/text.h"
#include "core/win/handle.h"

namespace qiv {

struct ArchiveFormat {
    Text name;                            // as 7z.dll names it: "7z", "zip", "gzip", ...
    GUID classId{};
    std::vector<Text> extensions;         // lower case, without the dot
    std::vector<std::string> signatures;  // bytes at signatureOffset
    uint32_t signatureOffset = 0;
    uint32_t flags = 0;                   // NArcInfoFlags
    bool canUpdate = false;
};

// The bytes of the 7z.dll in qiv.lib's resources.
std::span<const uint8_t> CarriedSevenZip();

class SevenZipLibrary {
public:
    // Makes sure that Folder holds exactly the carried 7z.dll and binds it.
    // Raises ArchiveFailure (kArchiveErrorLibraryFile) when the file cannot
    // be written, differs from the carried copy, or does not load, when the
    // module loaded is not that file (IsModuleOfFile; it is freed again),
    // or when the copy lock cannot be had (SevenZipCopyLock).
    static std::shared_ptr<SevenZipLibrary> Bind(const Text& folder);

    SevenZipLibrary(const SevenZipLibrary&) = delete;
    SevenZipLibrary& operator=(const SevenZipLibrary&) = delete;

    const Text& Path() const { return path_; }
    const std::vector<ArchiveFormat>& Formats() const { return formats_; }
    // The format of that name (ignoring ASCII case), or nullptr.
    const ArchiveFormat* FindFormat(TextView name) const;

    // A new handler object of the format; raises ArchiveFailure.
    UniqueCom<IInArchive> CreateInArchive(const ArchiveFormat& format) const;
    UniqueCom<IOutArchive> CreateOutArchive(const ArchiveFormat& format) const;

private:
    SevenZipLibrary() = default;
    void ReadFormats();

    Text path_;
    // Held open without write or delete sharing for as long as the library
    // is bound, so that the loaded file cannot be replaced under it.
    UniqueKernelHandle file_;
    UniqueModule module_;
    Func_CreateObject createObject_ = nullptr;
    std::vector<ArchiveFormat> formats_;
};

// The binding in force for the process. Operations take a reference for
// their whole run, so that a new Set7zipDllDirectory never unloads 7z.dll
// under a running call.
void SetBoundSevenZip(std::shared_ptr<SevenZipLibrary> library);
// Raises ArchiveFailure (kArchiveErrorNoLibrary) when nothing is bound.
std::shared_ptr<SevenZipLibrary> BoundSevenZip();

}  // namespace qiv
