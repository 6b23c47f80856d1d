/*
 * Reads an archive's items into a heap-allocated Listing and later frees it. OpenListing enters
 * the finished pointer in a process-wide set under a mutex, and CloseListing deletes only a
 * pointer that it could take out of that set.
 */
#include "archive/win/listing_win.h"

#include <memory>
#include <mutex>
#include <unordered_set>

#include "archive/win/archive_reader_win.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

std::mutex g_lock;
std::unordered_set<Listing*>& OpenListings() {
    static auto* open = new std::unordered_set<Listing*>();
    return *open;
}

}  // namespace

Listing* OpenListing(const Text& archive, const wchar_t* password, ArchivePasswordProc passwordCallback) {
    PasswordSource source(password, passwordCallback);
    OpenArchive opened = OpenArchiveFile(archive, source);
    auto listing = std::make_unique<Listing>();
    const std::vector<ItemInfo> items = ReadItems(opened, archive);
    // The names first, so that the records can point into them.
    listing->names.reserve(items.size());
    for (const ItemInfo& item : items) listing->names.push_back(item.path);
    listing->entries.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        ArchiveListEntry& e = listing->entries[i];
        e = ArchiveListEntry{};
        // Name borrows the characters held in names, so that vector must stay unchanged for as
        // long as the listing lives.
        e.Name = W(listing->names[i]);
        e.Size = static_cast<int64_t>(items[i].size);
        e.PackedSize = static_cast<int64_t>(items[i].packedSize);
        if (items[i].mtime) {
            e.TimeLow = items[i].mtime->dwLowDateTime;
            e.TimeHigh = items[i].mtime->dwHighDateTime;
        }
        e.Attributes = items[i].attributes;
    }
    std::lock_guard lock(g_lock);
    // Registered before release(): if the insert throws, the unique_ptr still frees the listing.
    OpenListings().insert(listing.get());
    return listing.release();
}

bool CloseListing(void* handle) {
    Listing* listing = static_cast<Listing*>(handle);
    {
        std::lock_guard lock(g_lock);
        // Only the pointer's value is looked up, so an unknown handle is never dereferenced, and
        // of two simultaneous closes just one reaches the delete.
        if (OpenListings().erase(listing) == 0) return false;
    }
    delete listing;
    return true;
}

}  // namespace qiv
