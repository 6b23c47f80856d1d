/*
 * Builds the item list of a new archive, has a 7z.dll handler write it to a temporary file in the
 * archive's folder, and moves that file into place last. SourceCollector turns the creation list
 * into SourceItems; CreateArchiveFile merges these with the items of an old archive into
 * UpdateEntry rows, while DeleteFromArchiveFile makes rows only for the items that stay.
 * UpdateCallback answers the handler's questions from these rows by index and collects failures.
 * When UpdateItems fails, FailUpdate picks the error to raise from what the callback, the password
 * source and the progress sink recorded. The old archive must be released before
 * TempArchive::Commit.
 */
#include "archive/win/update_win.h"

#include <optional>
#include <unordered_map>

#include "archive/archive_failure.h"
#include "archive/name_match.h"
#include "archive/switch_text.h"
#include "archive/win/archive_reader_win.h"
#include "archive/win/file_streams_win.h"
#include "core/case_map.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

// Format codes: the format 7z.dll writes for each, and whether it is a
// one-file stream.
struct FormatCodeRow {
    int32_t code;
    const char16_t* name;
    // True for formats whose stream holds one file: CreateArchiveFile never merges these with an
    // existing archive, and DeleteFromArchiveFile refuses them.
    bool oneFile;
};
constexpr FormatCodeRow kFormatCodes[] = {
    {kFormat7z, u"7z", false},     {kFormatZip, u"zip", false},    {kFormatTar, u"tar", false},
    {kFormatWim, u"wim", false},   {kFormatXz, u"xz", true},       {kFormatGzip, u"gzip", true},
    {kFormatBzip2, u"bzip2", true},
};

struct SourceItem {
    // Opened only when the handler asks for the data in GetStream, so a file can still turn out
    // unreadable after it was collected.
    Text source;  // full path on disk
    Text name;    // path in the archive
    bool isDir = false;
    uint64_t size = 0;
    uint32_t attributes = 0;
    FILETIME ctime{}, atime{}, mtime{};
};

// The key under which two names count as the same item. SourceCollector and the merge in
// CreateArchiveFile must both use it: a file "Readme.TXT" then meets an old item "README.txt"
// instead of being stored next to it.
Text FoldedName(TextView name) { return UpperCase(name); }

// Walks the creation list into the items to add.
class SourceCollector {
public:
    SourceCollector(const std::vector<Text>& exclusions, ArchiveQueryProc query, ItemFailures& failures)
        : exclusions_(exclusions), query_(query), failures_(failures) {}

    // Takes one line of the creation list. A plain path is stored under its last part, a wildcard
    // entry stores its matches without the folder in front. For example, "D:\src\lib" gives "lib"
    // and then "lib\a.c", while "D:\src\*" gives "lib", "lib\a.c" and so on.
    void Add(Text entry) {
        // Trailing separators go, so that "D:\src\" acts like "D:\src". The one after a colon
        // stays: for "D:\" the last part is then empty, the folder is "D:", and the root's
        // contents are listed with the pattern "*".
        while (entry.size() > 1 && (entry.back() == u'\\' || entry.back() == u'/') &&
               entry[entry.size() - 2] != u':')
            entry.pop_back();
        const size_t sep = entry.find_last_of(u"\\/");
        const Text last = sep == Text::npos ? entry : entry.substr(sep + 1);
        if (last.empty() || HasWildcard(last)) {
            // A wildcard without a folder, such as "*.txt", looks in the current directory.
            const Text folder = sep == Text::npos ? Text(u".") : entry.substr(0, sep);
            Enumerate(folder, last.empty() ? Text(u"*") : last, Text());
            return;
        }
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExW(W(entry), GetFileExInfoStandard, &data)) {
            SourceFailed(entry);
            return;
        }
        Found(entry, last, data.dwFileAttributes, (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
              data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime);
    }

    std::vector<SourceItem> Take() { return std::move(items_); }

private:
    // Notes the failure before asking, so that a refusal has something to raise. When the query
    // lets the run go on, the note stays and CreateArchiveFile raises it after the new archive is
    // in place.
    void SourceFailed(const Text& path) {
        failures_.Note(kArchiveErrorSource, u"Cannot read " + path);
        if (!QueryGoOn(query_, kQuerySourceUnreadable, path)) failures_.RaiseIfAny();
    }

    // Lists one folder and passes each match to Found, which calls back here for subfolders. The
    // prefix is the folder's path in the archive with a trailing backslash, and is empty only for
    // a wildcard entry of the creation list.
    void Enumerate(const Text& folder, const Text& pattern, const Text& prefix) {
        WIN32_FIND_DATAW fd;
        // The system is asked for everything and WildcardMatch does the choosing on the long name.
        // The system's own matching would also try short 8.3 names and could bring in files that
        // the pattern does not fit.
        UniqueFindHandle find(::FindFirstFileExW(W(folder + u"\\*"), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                                 nullptr, 0));
        if (!find) {
            if (prefix.empty() && ::GetLastError() != ERROR_FILE_NOT_FOUND) SourceFailed(folder);
            return;
        }
        do {
            const Text name = FromW(fd.cFileName);
            if (name == u"." || name == u"..") continue;
            if (!WildcardMatch(pattern, name)) continue;
            Found(folder + u"\\" + name, prefix + name, fd.dwFileAttributes,
                  (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow, fd.ftCreationTime, fd.ftLastAccessTime,
                  fd.ftLastWriteTime);
        } while (::FindNextFileW(find.Get(), &fd));
    }

    // Records one file or folder, then descends into a folder with the pattern "*": the wildcard
    // of an entry chooses at the top level only, and a folder it matches comes with its whole
    // contents.
    void Found(const Text& source, const Text& name, DWORD attributes, uint64_t size, FILETIME c, FILETIME a,
               FILETIME m) {
        // The exclusions are tested against the path on disk, not the name in the archive.
        // Returning here also skips the descent, so an excluded folder takes its whole tree with
        // it.
        if (!exclusions_.Empty() && exclusions_.Select(source)) return;
        SourceItem item;
        item.source = source;
        item.name = name;
        item.isDir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        item.size = item.isDir ? 0 : size;
        item.attributes = attributes;
        item.ctime = c;
        item.atime = a;
        item.mtime = m;
        Text key = FoldedName(name);
        // On a repeated name the item is overwritten at its old position, so the indexes already
        // in byName_ stay valid and items_ holds each folded name once.
        auto [it, added] = byName_.emplace(std::move(key), items_.size());
        if (added) items_.push_back(std::move(item));
        else items_[it->second] = std::move(item);  // the later entry wins
        // Linked folders are stored as folders, not followed.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            Enumerate(source, u"*", name + u"\\");
    }

    ItemSelection exclusions_;
    ArchiveQueryProc query_;
    ItemFailures& failures_;
    std::vector<SourceItem> items_;
    // Folded archive name to position in items_.
    std::unordered_map<Text, size_t> byName_;
};

// One item of the archive being written: kept from the old archive, or new.
struct UpdateEntry {
    bool fromArchive = false;
    // Index in the old archive; meaningful only when fromArchive is set.
    uint32_t archiveIndex = 0;
    // Points into the caller's vector of sources, which must not change until UpdateItems has
    // returned; null for a kept item.
    const SourceItem* source = nullptr;
};

// The items of the old archive, and the damage that the handler meets
// while it copies them (a solid block is decoded and packed again when an
// item of it goes): that fails the rewrite.
struct OldItems {
    Text archive;
    // In the order of the old archive, so that an archive index finds its item directly; empty
    // when no old archive is read.
    std::vector<ItemInfo> items;
    ItemFailures damage;
};

// The handler's view of the entry list. Indexes passed to GetUpdateItemInfo, GetProperty and
// GetStream count entries of the new archive; the one in ReportExtractResult can count items of
// the old. The object keeps references to its caller's locals, so it must be released before they
// go.
class UpdateCallback final : public ComObject<IArchiveUpdateCallback, IArchiveExtractCallbackMessage2,
                                              ICryptoGetTextPassword2, ICryptoGetTextPassword> {
public:
    UpdateCallback(const std::vector<UpdateEntry>& entries, OldItems& old, bool shareForWrite,
                   PasswordSource& password, ProgressSink& progress, ArchiveQueryProc query, ItemFailures& failures)
        : entries_(entries), old_(old), share_(FILE_SHARE_READ | (shareForWrite ? FILE_SHARE_WRITE : 0)),
          password_(password), progress_(progress), query_(query), failures_(failures) {}

    HRESULT STDMETHODCALLTYPE SetTotal(UInt64 total) noexcept override {
        progress_.SetTotal(total);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* done) noexcept override {
        return progress_.SetCompleted(done);
    }

    // Tells the handler whether to copy an item or to ask for it. A kept item answers 0 and 0 with
    // its old index, so both data and properties come from the old archive; a new one answers 1
    // and 1 with the index -1, for "not in the archive".
    HRESULT STDMETHODCALLTYPE GetUpdateItemInfo(UInt32 index, Int32* newData, Int32* newProps,
                                                UInt32* indexInArchive) noexcept override {
        if (index >= entries_.size()) return E_INVALIDARG;
        const UpdateEntry& e = entries_[index];
        if (newData) *newData = e.fromArchive ? 0 : 1;
        if (newProps) *newProps = e.fromArchive ? 0 : 1;
        if (indexInArchive) *indexInArchive = e.fromArchive ? e.archiveIndex : static_cast<UInt32>(-1);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetProperty(UInt32 index, PROPID id, PROPVARIANT* value) noexcept override {
        ::PropVariantInit(value);
        // The value stays VT_EMPTY for a kept item, whose properties the handler was told to copy.
        if (index >= entries_.size() || entries_[index].fromArchive) return S_OK;
        const SourceItem& s = *entries_[index].source;
        switch (id) {
        case kpidPath:
            value->vt = VT_BSTR;
            value->bstrVal = ::SysAllocStringLen(W(s.name), static_cast<UINT>(s.name.size()));
            if (!value->bstrVal) {
                value->vt = VT_EMPTY;
                return E_OUTOFMEMORY;
            }
            break;
        case kpidIsDir:
        // Shares the branch with kpidIsDir but is false for every entry: an anti-item would stand
        // for a deletion on unpacking.
        case kpidIsAnti:
            value->vt = VT_BOOL;
            value->boolVal = (id == kpidIsDir && s.isDir) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case kpidSize:
            value->vt = VT_UI8;
            value->uhVal.QuadPart = s.size;
            break;
        case kpidAttrib:
            value->vt = VT_UI4;
            value->ulVal = s.attributes;
            break;
        case kpidMTime:
        case kpidCTime:
        case kpidATime:
            value->vt = VT_FILETIME;
            value->filetime = id == kpidMTime ? s.mtime : id == kpidCTime ? s.ctime : s.atime;
            break;
        default: break;
        }
        return S_OK;
    }

    // Opens the source only now, so one file after another is opened rather than the whole list at
    // the start. A folder has no data and leaves the stream null with S_OK.
    HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialInStream** stream) noexcept override {
        *stream = nullptr;
        if (index >= entries_.size() || entries_[index].fromArchive) return S_OK;
        const SourceItem& s = *entries_[index].source;
        progress_.SetItem(s.name);
        if (s.isDir) return S_OK;
        try {
            UniqueKernelHandle file = OpenForReading(s.source, share_);
            if (!file) {
                failures_.Note(kArchiveErrorSource, u"Cannot read " + s.source);
                // S_FALSE tells the handler to leave this item out and carry on. E_ABORT ends
                // UpdateItems, and FailUpdate then raises the failure noted just above.
                return QueryGoOn(query_, kQuerySourceUnreadable, s.source) ? S_FALSE : E_ABORT;
            }
            *stream = MakeCom<ISequentialInStream, InFileStream>(std::move(file)).Release();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT STDMETHODCALLTYPE SetOperationResult(Int32) noexcept override { return S_OK; }

    // Damage of an old item (or of a block of them) met while copying it;
    // FailUpdate answers it when the rewrite fails. What 7z.dll lets pass
    // (data after the end of a block whose items came out whole) fails
    // nothing.
    HRESULT STDMETHODCALLTYPE ReportExtractResult(UInt32 indexType, UInt32 index, Int32 result) noexcept override {
        if (result == NArchive::NExtract::NOperationResult::kOK) return S_OK;
        // The index fits old_.items only when the handler says that it counts items of the old
        // archive. Otherwise, or when it is out of range, the failure names the archive itself.
        const ItemInfo* item =
            indexType == NArchive::NEventIndexType::kInArcIndex && index < old_.items.size() ? &old_.items[index]
                                                                                              : nullptr;
        try {
            const ResultFailure f = FailureOfResult(result, item && item->encrypted);
            old_.damage.Note(f.number, f.what + (item ? item->path : old_.archive));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The damage is only noted; success is returned so that the handler itself decides whether
        // the rewrite can go on.
        return S_OK;
    }

    // Asked for the password to encrypt new data with. Without a known one, defined stays 0 and
    // S_OK is returned, which means writing unencrypted rather than failing.
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword2(Int32* defined, BSTR* password) noexcept override {
        *password = nullptr;
        *defined = 0;
        if (!password_.Known()) return S_OK;
        const HRESULT hr = password_.Get(password);
        if (hr == S_OK) *defined = 1;
        return hr;
    }
    // Asked when old data must be decrypted, as when an encrypted solid block is packed again.
    // Here a password is required, so the result of Get is passed on as it is.
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) noexcept override {
        return password_.Get(password);
    }

private:
    const std::vector<UpdateEntry>& entries_;
    OldItems& old_;
    DWORD share_;
    PasswordSource& password_;
    ProgressSink& progress_;
    ArchiveQueryProc query_;
    ItemFailures& failures_;
};

// Hands the parsed switches to a handler through ISetProperties. With no properties it does
// nothing, so a format without that interface fails only when switches are really given.
void ApplyProperties(IUnknown* handler, const std::vector<SwitchProperty>& properties) {
    if (properties.empty()) return;
    ISetProperties* raw = nullptr;
    if (handler->QueryInterface(IID_ISetProperties, reinterpret_cast<void**>(&raw)) != S_OK || !raw)
        throw ArchiveFailure(kArchiveErrorSwitches, u"The format takes no switches");
    UniqueCom<ISetProperties> setter(raw);
    std::vector<const wchar_t*> names;
    std::vector<PropVariant> values(properties.size());
    for (size_t i = 0; i < properties.size(); ++i) {
        const SwitchProperty& p = properties[i];
        // Only the pointer is kept, so the properties must outlive the SetProperties call below.
        names.push_back(W(p.name));
        PROPVARIANT* v = values[i].Put();
        switch (p.kind) {
        case SwitchProperty::Kind::Empty: break;
        case SwitchProperty::Kind::Boolean:
            v->vt = VT_BOOL;
            v->boolVal = p.boolean ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case SwitchProperty::Kind::Number:
            // Numbers that fit go as 32 bits, larger ones as 64: 4294967295 becomes VT_UI4,
            // 4294967296 becomes VT_UI8.
            if (p.number <= 0xFFFFFFFFu) {
                v->vt = VT_UI4;
                v->ulVal = static_cast<ULONG>(p.number);
            } else {
                v->vt = VT_UI8;
                v->uhVal.QuadPart = p.number;
            }
            break;
        case SwitchProperty::Kind::Text:
            v->bstrVal = ::SysAllocStringLen(W(p.text), static_cast<UINT>(p.text.size()));
            // The type is set only after this check, so no value is marked as a string without
            // having one.
            if (!v->bstrVal) throw std::bad_alloc();
            v->vt = VT_BSTR;
            break;
        }
    }
    // One call with every property: the handler starts from its defaults.
    std::vector<PROPVARIANT> plain;
    // SetProperties wants a plain array, so the structures are copied bit by bit. The strings
    // still belong to values, and plain must not be cleared.
    for (const PropVariant& v : values) plain.push_back(*v);
    const HRESULT hr = setter.Get()->SetProperties(names.data(), plain.data(), static_cast<UInt32>(names.size()));
    // Running out of memory keeps its own number; any other refusal is put down to the switches.
    if (hr != S_OK) throw ArchiveFailure(ErrorNumberOf(hr, kArchiveErrorSwitches) == kArchiveErrorOutOfMemory
                                             ? kArchiveErrorOutOfMemory
                                             : kArchiveErrorSwitches,
                                         u"The format rejects the switches");
}

// The new archive, written beside the old one and moved over it at the end.
class TempArchive {
public:
    // The separator stays on the folder, so "D:\x.7z" gives the root "D:\" and not "D:", which
    // would mean the current directory of that drive. Using the archive's own folder lets the
    // final move be a rename on one volume.
    explicit TempArchive(const Text& archive) : archive_(archive) {
        const size_t sep = archive.find_last_of(u"\\/");
        const Text folder = sep == Text::npos ? Text(u".") : archive.substr(0, sep + 1);
        wchar_t path[MAX_PATH + 16];
        // With 0 as the number the system picks an unused name and creates the empty file, which
        // reserves it; Open therefore truncates an existing file.
        if (!::GetTempFileNameW(W(folder), L"qiv", 0, path))
            throw ArchiveFailure(kArchiveErrorWrite, u"Cannot write in the folder of " + archive);
        path_ = FromW(path);
    }
    TempArchive(const TempArchive&) = delete;
    TempArchive& operator=(const TempArchive&) = delete;
    ~TempArchive() {
        // The file is open without sharing, so it must be closed before it can be deleted. Closing
        // explicitly works even while the handler still holds a reference to the stream.
        if (stream_) stream_->Close();
        if (!committed_) ::DeleteFileW(W(path_));
    }

    ISequentialOutStream* Open() {
        UniqueKernelHandle file(::CreateFileW(W(path_), GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) throw ArchiveFailure(kArchiveErrorWrite, u"Cannot write " + path_);
        stream_ = new OutFileStream(std::move(file));
        holder_ = UniqueCom<IOutStream>(stream_);
        stream_->AddRef();
        return stream_;
    }

    // The old archive must be closed before this.
    void Commit() {
        stream_->Close();
        if (!::MoveFileExW(W(path_), W(archive_), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
            throw ArchiveFailure(kArchiveErrorWrite, u"Cannot replace " + archive_);
        // Set only after the move, so a failed move still has the destructor delete the temporary
        // file.
        committed_ = true;
    }

private:
    Text archive_;
    Text path_;
    OutFileStream* stream_ = nullptr;
    UniqueCom<IOutStream> holder_;
    bool committed_ = false;
};

// Turns a failed UpdateItems into the most telling error. The order matters: a missing password or
// a stop by the user also surfaces as a failed result, so these are tested first, then the
// recorded damage and source failures, and the bare HRESULT comes last.
[[noreturn]] void FailUpdate(HRESULT hr, const PasswordSource& password, const ProgressSink& progress,
                             const OldItems& old, const ItemFailures& failures, bool fromSwitches) {
    if (password.Missing()) throw ArchiveFailure(kArchiveErrorPassword, u"No password for the archive");
    if (progress.Stopped()) throw ArchiveFailure(kArchiveErrorCancelled, u"Stopped by the progress callback");
    old.damage.RaiseIfAny();
    failures.RaiseIfAny();
    if (fromSwitches && (hr == E_INVALIDARG || hr == E_NOTIMPL))
        throw ArchiveFailure(kArchiveErrorSwitches, u"The format cannot write with these switches");
    throw ArchiveFailure(ErrorNumberOf(hr, kArchiveErrorWrite), u"Cannot write the archive");
}

bool IsOneFileStream(const ArchiveFormat& format) {
    for (const FormatCodeRow& r : kFormatCodes)
        if (r.oneFile && format.name == r.name) return true;
    return false;
}

// Decides kModeUpdate: the file wins only when strictly later, so equal times keep the old item.
// An item without a time always gives way.
bool Newer(const FILETIME& a, const std::optional<FILETIME>& b) {
    if (!b) return true;
    return ::CompareFileTime(&a, &*b) > 0;
}

}  // namespace

void CreateArchiveFile(const CreateRequest& request) {
    const FormatCodeRow* row = nullptr;
    for (const FormatCodeRow& r : kFormatCodes)
        if (r.code == request.formatCode) row = &r;
    if (!row) throw ArchiveFailure(kArchiveErrorArgument, u"Unknown format code " + IntToText(request.formatCode));
    if (request.modeCode != kModeNew && request.modeCode != kModeAdd && request.modeCode != kModeUpdate)
        throw ArchiveFailure(kArchiveErrorArgument, u"Unknown mode code " + IntToText(request.modeCode));
    const SwitchText switches = ParseSwitchText(request.switches);
    std::shared_ptr<SevenZipLibrary> lib = BoundSevenZip();
    const ArchiveFormat* format = lib->FindFormat(row->name);
    if (!format) throw ArchiveFailure(kArchiveErrorUnsupported, Text(u"7z.dll has no format ") + row->name);

    ItemFailures failures;
    SourceCollector collector(request.exclusions, request.query, failures);
    for (const Text& entry : request.sources) collector.Add(entry);
    const std::vector<SourceItem> sources = collector.Take();

    PasswordSource password(request.password, nullptr);
    std::optional<OpenArchive> old;
    OldItems oldItems{request.archive, {}, {}};
    const DWORD existing = ::GetFileAttributesW(W(request.archive));
    // In kModeNew, and for one-file formats in every mode, an existing archive is not read; the
    // finished file simply replaces it.
    if (request.modeCode != kModeNew && !row->oneFile && existing != INVALID_FILE_ATTRIBUTES) {
        old.emplace(OpenArchiveAs(request.archive, *format, password, lib));
        // A cut or broken archive names fewer items than it held: written
        // again, it would lose the others.
        RaiseIfDamaged(old->handler.Get(), request.archive);
        oldItems.items = ReadItems(*old, request.archive);
    }

    std::vector<UpdateEntry> entries;
    // Marks a source that is left out because the old item of its name stays.
    std::vector<bool> replaced(sources.size(), false);
    std::unordered_map<Text, size_t> newByName;
    for (size_t i = 0; i < sources.size(); ++i) newByName.emplace(FoldedName(sources[i].name), i);
    // Kept items come first in their old order, then the new files. Say the archive holds a.txt of
    // 10:00 and b.txt, and the sources are a.txt of 9:00 and c.txt. In kModeUpdate the entries are
    // old a.txt, old b.txt and new c.txt; in kModeAdd they are old b.txt, new a.txt and new c.txt.
    if (old) {
        for (uint32_t i = 0; i < old->itemCount; ++i) {
            const ItemInfo& item = oldItems.items[i];
            auto it = newByName.find(FoldedName(item.path));
            if (it != newByName.end()) {
                const bool take = request.modeCode == kModeAdd || Newer(sources[it->second].mtime, item.mtime);
                if (take) continue;          // the file replaces the item
                replaced[it->second] = true;  // the item stays, the file is left out
            }
            entries.push_back({true, i, nullptr});
        }
    }
    for (size_t i = 0; i < sources.size(); ++i)
        if (!replaced[i]) entries.push_back({false, 0, &sources[i]});
    if (entries.empty()) {
        failures.RaiseIfAny();
        throw ArchiveFailure(kArchiveErrorSource, u"Nothing to put into " + request.archive);
    }
    // The source pointer can be used without a check: no old archive is opened for a one-file
    // format, so each entry here is new.
    if (row->oneFile && (entries.size() != 1 || entries[0].source->isDir))
        throw ArchiveFailure(kArchiveErrorUnsupported, Text(u"A ") + row->name + u" stream holds exactly one file");

    UniqueCom<IOutArchive> writer;
    if (old) {
        IOutArchive* raw = nullptr;
        // The writer must be the very handler that read the old archive, because the kept entries
        // refer to its items by index.
        if (old->handler.Get()->QueryInterface(IID_IOutArchive, reinterpret_cast<void**>(&raw)) != S_OK || !raw)
            throw ArchiveFailure(kArchiveErrorUnsupported, u"Cannot update " + request.archive);
        writer.Reset(raw);
    } else {
        writer = lib->CreateOutArchive(*format);
    }
    ApplyProperties(writer.Get(), switches.properties);

    TempArchive temp(request.archive);
    ProgressSink progress(request.progress);
    UniqueCom<IArchiveUpdateCallback> callback = MakeCom<IArchiveUpdateCallback, UpdateCallback>(
        entries, oldItems, switches.shareForWrite, password, progress, request.query, failures);
    const HRESULT hr = writer.Get()->UpdateItems(temp.Open(), static_cast<UInt32>(entries.size()), callback.Get());
    if (hr != S_OK) FailUpdate(hr, password, progress, oldItems, failures, true);
    // The callback and writer go first, then the old archive, which would otherwise keep its file
    // open and block the move over it.
    callback.Reset();
    writer.Reset();
    old.reset();
    temp.Commit();
    // Sources skipped with the query's consent are reported now, when the new archive is already
    // in place.
    failures.RaiseIfAny();
}

void DeleteFromArchiveFile(const DeleteRequest& request) {
    PasswordSource password(request.password, nullptr);
    std::optional<OpenArchive> old(OpenArchiveFile(request.archive, password));
    // Written again, a cut or broken archive would lose the items it no
    // longer names.
    RaiseIfDamaged(old->handler.Get(), request.archive);
    const ArchiveFormat& format = *old->format;
    IOutArchive* raw = nullptr;
    // The interface is asked for last, so no reference is obtained when one of the earlier tests
    // already refuses.
    if (!format.canUpdate || IsOneFileStream(format) || old->handler.Get()->QueryInterface(IID_IOutArchive, reinterpret_cast<void**>(&raw)) != S_OK ||
        !raw)
        throw ArchiveFailure(kArchiveErrorUnsupported, u"Cannot remove items from a " + format.name + u" archive");
    UniqueCom<IOutArchive> writer(raw);

    ItemFailures failures;
    ItemSelection selection(request.names);
    OldItems oldItems{request.archive, ReadItems(*old, request.archive), {}};
    std::vector<UpdateEntry> entries;
    for (uint32_t i = 0; i < old->itemCount; ++i)
        if (!selection.Select(oldItems.items[i].path)) entries.push_back({true, i, nullptr});
    // Unused() is meaningful only after every item went through Select above. A name that hit
    // nothing can stop the call here, before any file is written.
    for (const Text& name : selection.Unused()) {
        failures.Note(kArchiveErrorNotFound, u"Not in the archive: " + name);
        if (!QueryGoOn(request.query, kQueryItemNotFound, name)) failures.RaiseIfAny();
    }
    // All items stay, so the archive is left untouched instead of being rewritten. Removing every
    // item is different: it goes on and calls UpdateItems with no entries.
    if (entries.size() == old->itemCount) {
        failures.RaiseIfAny();
        return;  // nothing to remove
    }
    // The archive keeps its item list encrypted when it had it so.
    if (old->headersEncrypted && format.name == u"7z") {
        SwitchProperty he;
        he.name = u"he";
        he.kind = SwitchProperty::Kind::Text;
        he.text = u"on";
        ApplyProperties(writer.Get(), {he});
    }

    TempArchive temp(request.archive);
    ProgressSink progress(request.progress);
    UniqueCom<IArchiveUpdateCallback> callback = MakeCom<IArchiveUpdateCallback, UpdateCallback>(
        entries, oldItems, false, password, progress, request.query, failures);
    const HRESULT hr = writer.Get()->UpdateItems(temp.Open(), static_cast<UInt32>(entries.size()), callback.Get());
    // No switches came from the caller, so a refused argument is reported as a failure to write
    // and not blamed on switches.
    if (hr != S_OK) FailUpdate(hr, password, progress, oldItems, failures, false);
    callback.Reset();
    writer.Reset();
    old.reset();
    temp.Commit();
    failures.RaiseIfAny();
}

}  // namespace qiv
