#include "archive/win/extract_win.h"

#include <algorithm>
#include <unordered_map>

#include "archive/archive_failure.h"
#include "archive/entry_path.h"
#include "archive/name_match.h"
#include "archive/win/archive_reader_win.h"
#include "archive/win/file_streams_win.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

// One place where an item's bytes go: the item's own path, or that of a
// hard link to it.
struct Output {
    Text itemPath;  // in the archive
    Text target;    // full path
};

// What is done with one item of the archive.
struct Planned {
    bool selected = false;
    bool isDir = false;
    bool encrypted = false;
    Text itemPath;
    uint64_t size = 0;
    uint32_t attributes = 0;
    std::optional<FILETIME> mtime;
    // The item's own path (unless only hard links to it are selected), then
    // the selected hard links to it, each given the same bytes; none when
    // testing.
    std::vector<Output> outputs;
};

constexpr uint32_t kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// True when a part of `path` below `root` (the target folder, with its
// backslash) is a reparse point: a link planted in the target folder would
// send the item to where it points. The parts are looked at from the top;
// one that is not there yet has nothing below it.
bool PassesThroughLink(const Text& root, const Text& path) {
    for (size_t at = path.find(u'\\', root.size());; at = path.find(u'\\', at + 1)) {
        const Text part = at == Text::npos ? path : path.substr(0, at);
        const DWORD attributes = ::GetFileAttributesW(W(part));
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
        if (at == Text::npos || at + 1 == path.size()) return false;
    }
}

class ExtractCallback final
    : public ComObject<IArchiveExtractCallback, IArchiveExtractCallbackMessage2, ICryptoGetTextPassword> {
public:
    ExtractCallback(const ExtractRequest& request, const Text& root, std::vector<Planned>& plan,
                    PasswordSource& password, ProgressSink& progress, ItemFailures& failures)
        : request_(request), root_(root), plan_(plan), password_(password), progress_(progress), failures_(failures) {}

    HRESULT STDMETHODCALLTYPE SetTotal(UInt64 total) noexcept override {
        progress_.SetTotal(total);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* done) noexcept override {
        return progress_.SetCompleted(done);
    }
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) noexcept override {
        return password_.Get(password);
    }

    HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialOutStream** out, Int32 askMode) noexcept override {
        *out = nullptr;
        current_ = index < plan_.size() ? &plan_[index] : nullptr;
        file_.Reset();
        written_ = nullptr;
        if (!current_) return S_OK;
        progress_.SetItem(current_->itemPath);
        if (askMode != NArchive::NExtract::NAskMode::kExtract) return S_OK;
        try {
            return current_->isDir ? MakeFolder() : OpenTarget(out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE PrepareOperation(Int32) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOperationResult(Int32 result) noexcept override {
        const bool failed = result != NArchive::NExtract::NOperationResult::kOK;
        if (failed && current_) {
            const ResultFailure f = FailureOfResult(result, current_->encrypted);
            failures_.Note(f.number, f.what + current_->itemPath);
        }
        HRESULT hr = S_OK;
        if (file_) {
            try {
                hr = FinishFile(failed);
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            }
        }
        current_ = nullptr;
        return hr;
    }
    // Failures that the handler reports apart from an item's result: of a
    // block of several items, or of the archive itself.
    HRESULT STDMETHODCALLTYPE ReportExtractResult(UInt32 indexType, UInt32 index, Int32 result) noexcept override {
        if (result == NArchive::NExtract::NOperationResult::kOK) return S_OK;
        const Planned* item =
            indexType == NArchive::NEventIndexType::kInArcIndex && index < plan_.size() && plan_[index].selected
                ? &plan_[index]
                : nullptr;
        const ResultFailure f = FailureOfResult(result, item && item->encrypted);
        failures_.Note(f.number, f.what + (item ? item->itemPath : request_.archive));
        return S_OK;
    }

private:
    HRESULT MakeFolder() {
        const Output& folder = current_->outputs.front();
        if (PassesThroughLink(root_, folder.target))
            return ItemFailed(kArchiveErrorOutput, u"A link is in the way of ", folder);
        if (!MakeFolderTree(folder.target)) return ItemFailed(kArchiveErrorOutput, u"Cannot make the folder ", folder);
        return S_OK;
    }

    // Whether the bytes may go to the output: no link on its way, its folder
    // made, an existing file there replaced by the overwrite rule. A failure
    // or a stop leaves `hr` as ItemFailed answers (E_ABORT to stop).
    bool MayWrite(const Output& output, HRESULT& hr) {
        hr = S_OK;
        const Text& target = output.target;
        if (PassesThroughLink(root_, target)) {
            hr = ItemFailed(kArchiveErrorOutput, u"A link is in the way of ", output);
            return false;
        }
        const size_t sep = target.find_last_of(u'\\');
        if (sep != Text::npos && !MakeFolderTree(target.substr(0, sep + 1))) {
            hr = ItemFailed(kArchiveErrorOutput, u"Cannot make the folder for ", output);
            return false;
        }
        WIN32_FILE_ATTRIBUTE_DATA existing;
        if (!::GetFileAttributesExW(W(target), GetFileExInfoStandard, &existing)) return true;
        if (existing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            hr = ItemFailed(kArchiveErrorOutput, u"A folder is in the way of ", output);
            return false;
        }
        if (!MayOverwrite(existing, output)) {
            if (stopped_) hr = E_ABORT;
            return false;
        }
        if (existing.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            ::SetFileAttributesW(W(target), existing.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        return true;
    }

    // The file for the item's bytes: its first output that may be written.
    HRESULT OpenTarget(ISequentialOutStream** out) {
        for (const Output& output : current_->outputs) {
            HRESULT hr = S_OK;
            if (!MayWrite(output, hr)) {
                if (hr != S_OK) return hr;
                continue;
            }
            UniqueKernelHandle file(::CreateFileW(W(output.target), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) {
                hr = ItemFailed(kArchiveErrorOutput, u"Cannot write ", output);
                if (hr != S_OK) return hr;
                continue;
            }
            auto* stream = new OutFileStream(std::move(file));
            stream->AddRef();
            file_ = UniqueCom<ISequentialOutStream>(stream);
            fileObject_ = stream;
            written_ = &output;
            stream->AddRef();
            *out = stream;
            return S_OK;
        }
        return S_OK;
    }

    bool MayOverwrite(const WIN32_FILE_ATTRIBUTE_DATA& existing, const Output& output) {
        if (overwriteAll_ || !request_.overwrite) return true;
        if (skipAll_) return false;
        const uint64_t size = current_->size;
        const FILETIME t = current_->mtime.value_or(FILETIME{});
        const int32_t answer = request_.overwrite(W(output.target), existing.nFileSizeLow, existing.nFileSizeHigh,
                                                  existing.ftLastWriteTime.dwLowDateTime,
                                                  existing.ftLastWriteTime.dwHighDateTime, W(output.itemPath),
                                                  static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32),
                                                  t.dwLowDateTime, t.dwHighDateTime);
        switch (answer) {
        case kOverwriteYes: return true;
        case kOverwriteAll: overwriteAll_ = true; return true;
        case kOverwriteSkipAll: skipAll_ = true; return false;
        case kOverwriteStop:
            stopped_ = true;
            failures_.Note(kArchiveErrorCancelled, u"Stopped at the existing file " + output.target);
            return false;
        default: return false;
        }
    }

    // An output that cannot be written: the query decides whether the rest
    // goes on; the call fails either way.
    HRESULT ItemFailed(int32_t number, const Text& what, const Output& output) {
        failures_.Note(number, what + output.target);
        if (QueryGoOn(request_.query, kQueryOutputFailed, output.target)) return S_OK;
        stopped_ = true;
        return E_ABORT;
    }

    // Closes the written file: removed when the item failed, otherwise given
    // its time and attributes and copied to the outputs after it (hard
    // links), each under the rules of MayWrite.
    HRESULT FinishFile(bool failed) {
        const Text written = written_->target;
        const size_t copiesFrom = static_cast<size_t>(written_ - current_->outputs.data()) + 1;
        written_ = nullptr;
        if (!failed && current_->mtime) ::SetFileTime(fileObject_->Handle(), nullptr, nullptr, &*current_->mtime);
        fileObject_->Close();
        file_.Reset();
        fileObject_ = nullptr;
        if (failed) {
            ::DeleteFileW(W(written));
            return S_OK;
        }
        if (current_->attributes & kKeptAttributes)
            ::SetFileAttributesW(W(written), current_->attributes & kKeptAttributes);
        for (size_t i = copiesFrom; i < current_->outputs.size(); ++i) {
            const Output& copy = current_->outputs[i];
            HRESULT hr = S_OK;
            if (MayWrite(copy, hr) && !::CopyFileW(W(written), W(copy.target), FALSE))
                hr = ItemFailed(kArchiveErrorOutput, u"Cannot write ", copy);
            if (hr != S_OK) return hr;
        }
        return S_OK;
    }

    const ExtractRequest& request_;
    const Text& root_;
    std::vector<Planned>& plan_;
    PasswordSource& password_;
    ProgressSink& progress_;
    ItemFailures& failures_;
    Planned* current_ = nullptr;
    UniqueCom<ISequentialOutStream> file_;
    OutFileStream* fileObject_ = nullptr;
    const Output* written_ = nullptr;  // the output that file_ writes
    bool overwriteAll_ = false;
    bool skipAll_ = false;
    bool stopped_ = false;
};

Text LastPart(const Text& path) {
    const size_t sep = path.find_last_of(u'\\');
    return sep == Text::npos ? path : path.substr(sep + 1);
}

// The items whose bytes hard links take: the file item that a link names
// (both paths as SafeEntryPath writes them), through further links.
class HardLinkSources {
public:
    explicit HardLinkSources(const std::vector<ItemInfo>& items) : items_(items) {}

    // Nullopt when the link names no file item of the archive, or the links
    // go round in a circle.
    std::optional<uint32_t> SourceOf(uint32_t link) {
        if (byPath_.empty()) Index();
        uint32_t at = link;
        for (size_t step = 0; step < items_.size(); ++step) {
            const std::optional<Text> name = SafeEntryPath(items_[at].hardLink);
            const auto it = name ? byPath_.find(*name) : byPath_.end();
            if (it == byPath_.end()) return std::nullopt;
            at = it->second;
            if (items_[at].hardLink.empty()) return at;
        }
        return std::nullopt;
    }

private:
    void Index() {
        for (uint32_t i = 0; i < items_.size(); ++i)
            if (!items_[i].isDir)
                if (const std::optional<Text> path = SafeEntryPath(items_[i].path)) byPath_.emplace(*path, i);
    }

    const std::vector<ItemInfo>& items_;
    std::unordered_map<Text, uint32_t> byPath_;  // the first file item of each path
};

}  // namespace

void ExtractItems(const ExtractRequest& request) {
    PasswordSource password(request.password, request.passwordCallback);
    OpenArchive archive = OpenArchiveFile(request.archive, password);
    ItemFailures failures;

    ItemSelection selection(request.names);
    const Text target = request.testOnly ? Text() : FolderWithBackslash(request.targetFolder);
    std::vector<ItemInfo> items;
    items.reserve(archive.itemCount);
    for (uint32_t i = 0; i < archive.itemCount; ++i) items.push_back(ReadItem(archive.handler.Get(), i, request.archive));
    HardLinkSources links(items);
    std::vector<Planned> plan(archive.itemCount);
    // Hard links (the item whose bytes they take, their output) join that
    // item's outputs after its own.
    std::vector<std::pair<uint32_t, Output>> linked;
    for (uint32_t i = 0; i < archive.itemCount; ++i) {
        const ItemInfo& item = items[i];
        if (!selection.Empty() && !selection.Select(item.path)) continue;
        Planned& p = plan[i];
        if (!request.testOnly) {
            const std::optional<Text> relative = SafeEntryPath(item.path);
            if (!relative || (relative->empty() && !item.isDir)) {
                failures.Note(kArchiveErrorUnsafePath, u"Refused the item " + item.path);
                continue;
            }
            if (relative->empty()) continue;  // the target folder itself
            if (request.mode == kExtractNoPaths && item.isDir) continue;
            Output output{item.path, target + (request.mode == kExtractNoPaths ? LastPart(*relative) : *relative)};
            if (!item.hardLink.empty() && !item.isDir) {
                const std::optional<uint32_t> source = links.SourceOf(i);
                if (!source) {
                    failures.Note(kArchiveErrorData, u"The hard link's target is not in the archive: " + item.path);
                    continue;
                }
                linked.emplace_back(*source, std::move(output));
                continue;
            }
            p.outputs.push_back(std::move(output));
        }
        p.selected = true;
    }
    for (auto& [source, output] : linked) {
        plan[source].selected = true;
        plan[source].outputs.push_back(std::move(output));
    }
    std::vector<UInt32> indices;
    for (uint32_t i = 0; i < archive.itemCount; ++i) {
        Planned& p = plan[i];
        if (!p.selected) continue;
        const ItemInfo& item = items[i];
        p.isDir = item.isDir;
        p.encrypted = item.encrypted;
        p.itemPath = item.path;
        p.size = item.size;
        p.attributes = item.attributes;
        p.mtime = item.mtime;
        indices.push_back(i);
    }
    for (const Text& name : selection.Unused()) {
        failures.Note(kArchiveErrorNotFound, u"Not in the archive: " + name);
        if (!QueryGoOn(request.query, kQueryItemNotFound, name)) failures.RaiseIfAny();
    }
    if (!request.testOnly && !MakeFolderTree(target))
        throw ArchiveFailure(kArchiveErrorOutput, u"Cannot make the target folder " + target);

    ProgressSink progress(request.progress);
    UniqueCom<IArchiveExtractCallback> callback =
        MakeCom<IArchiveExtractCallback, ExtractCallback>(request, target, plan, password, progress, failures);
    HRESULT hr = S_OK;
    if (!indices.empty())
        hr = archive.handler.Get()->Extract(indices.data(), static_cast<UInt32>(indices.size()), request.testOnly ? 1 : 0,
                                      callback.Get());
    if (hr != S_OK) {
        if (password.Missing())
            throw ArchiveFailure(kArchiveErrorPassword, u"No password for " + request.archive);
        if (progress.Stopped()) throw ArchiveFailure(kArchiveErrorCancelled, u"Stopped by the progress callback");
        failures.RaiseIfAny();
        throw ArchiveFailure(ErrorNumberOf(hr, kArchiveErrorData), u"Cannot extract from " + request.archive);
    }
    failures.RaiseIfAny();
    // What the handler could not read (a cut or broken archive) fails the
    // call after the whole items are out.
    RaiseIfDamaged(archive.handler.Get(), request.archive);
}

}  // namespace qiv
