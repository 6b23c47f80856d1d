// Opening an archive with the handler of its format, and reading the
// properties of its items.
#pragma once

#include <memory>
#include <optional>
#include <vector>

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

// Opens the archive with the first handler that takes it, tried in this
// order: those whose signature is at the start of the file (those of the
// file name's extension first); the others of the extension (an old tar
// has no signature, a zip may have data in front of it); those that know
// their archive by its content at the start; those that can find their
// archive further in (behind a self-extractor's stub or other data), the
// one whose signature comes first in the file first; last the program
// formats whose signature is at the start (a stub without an archive).
// The handler learns the archive's file name through the open callback.
// Raises ArchiveFailure: kArchiveErrorMissing, kArchiveErrorNotArchive,
// kArchiveErrorPassword, kArchiveErrorOutOfMemory.
OpenArchive OpenArchiveFile(const Text& path, PasswordSource& password);

// Opens the archive only with the given format's handler (S_FALSE of the
// handler: kArchiveErrorNotArchive).
OpenArchive OpenArchiveAs(const Text& path, const ArchiveFormat& format, PasswordSource& password,
                          std::shared_ptr<SevenZipLibrary> library);

// Raises the failure that the open archive's error flags report: cut
// short (kArchiveErrorData), broken headers or a missing start
// (kArchiveErrorNotArchive), and so on. Data after the end of the archive
// is no failure of the archive.
void RaiseIfDamaged(IInArchive* handler, const Text& archivePath);

struct ItemInfo {
    Text path;  // as the archive names it, "\" between folders
    Text hardLink;  // a hard link: the path of the item whose bytes it shares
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

// Every item's properties, in the archive's order.
std::vector<ItemInfo> ReadItems(const OpenArchive& archive, const Text& archivePath);

}  // namespace qiv
