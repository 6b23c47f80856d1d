// Opening an archive with the handler of its format, and reading the
// properties of its items.
#pragma once

#include <memory>
#include <optional>

#include "archive/win/call_context_win.h"
#include "archive/win/seven_zip_win.h"

namespace qiv {

struct OpenArchive {
    OpenArchive() = default;
    OpenArchive(OpenArchive&&) = default;
    OpenArchive& operator=(OpenArchive&&) = default;
    ~OpenArchive() {
        if (handler) handler.Get()->Close();
    }

    // Declared first so that it is released last: 7z.dll stays loaded
    // until the handler is gone.
    std::shared_ptr<SevenZipLibrary> library;
    const ArchiveFormat* format = nullptr;
    UniqueCom<IInArchive> handler;
    uint32_t itemCount = 0;
    // The handler asked for a password while opening: the item list itself
    // is encrypted.
    bool headersEncrypted = false;
};

// Opens the archive. The format is found by the signatures at the start of
// the file (those of the file name's extension first); a 7z archive behind
// a stub (a self-extractor) is searched for when no signature matches.
// Raises ArchiveFailure: kArchiveErrorMissing, kArchiveErrorNotArchive,
// kArchiveErrorPassword, kArchiveErrorOutOfMemory.
OpenArchive OpenArchiveFile(const Text& path, PasswordSource& password);

// Opens the archive only with the given format's handler (S_FALSE of the
// handler: kArchiveErrorNotArchive).
OpenArchive OpenArchiveAs(const Text& path, const ArchiveFormat& format, PasswordSource& password,
                          std::shared_ptr<SevenZipLibrary> library);

struct ItemInfo {
    Text path;  // as the archive names it, "\" between folders
    bool isDir = false;
    bool encrypted = false;
    uint64_t size = 0;
    uint64_t packedSize = 0;
    uint32_t attributes = 0;  // Windows attributes
    std::optional<FILETIME> mtime;
};

// The item's properties; an item without a name (a one-file stream that
// keeps none) is named after the archive without its last extension.
ItemInfo ReadItem(IInArchive* handler, uint32_t index, const Text& archivePath);

}  // namespace qiv
