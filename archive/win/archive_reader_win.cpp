/*
 * Opens an archive file with the handlers of the 7-Zip library and reads the properties of its
 * items. OpenArchiveFile plans the formats to try from the file's first bytes, its extension and
 * the formats' flags, then tries them on one shared stream until a handler accepts the file.
 * OpenArchiveAs makes a single attempt with a format its caller names. Success goes through Finish
 * and a refused open through FailOpen. The password source is shared by all attempts: once it has
 * been asked, a failed attempt ends the search. ReadItems and RaiseIfDamaged then work on the open
 * handler.
 */
#include "archive/win/archive_reader_win.h"

#include <algorithm>

#include "archive/archive_failure.h"
#include "archive/win/file_streams_win.h"
#include "core/case_map.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

// What a handler calls back while it opens the file: the archive's name, a password, further
// volumes. Progress is accepted and ignored, so it never stops an open.
class OpenCallback final
    : public ComObject<IArchiveOpenCallback, IArchiveOpenVolumeCallback, ICryptoGetTextPassword> {
public:
    OpenCallback(PasswordSource& password, Text fileName) : password_(password), fileName_(std::move(fileName)) {}
    HRESULT STDMETHODCALLTYPE SetTotal(const UInt64*, const UInt64*) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64*, const UInt64*) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) noexcept override {
        return password_.Get(password);
    }
    // The archive's file name, the one property asked for (the tar handler
    // takes a file of nothing but end blocks for an empty tar only under a
    // ".tar" name). No other volume is offered.
    HRESULT STDMETHODCALLTYPE GetProperty(PROPID id, PROPVARIANT* value) noexcept override {
        // Any other property is answered with S_OK and the value left as the handler passed it in.
        if (id != kpidName) return S_OK;
        value->bstrVal = ::SysAllocStringLen(W(fileName_), static_cast<UINT>(fileName_.size()));
        if (!value->bstrVal) return E_OUTOFMEMORY;
        // The type is set only after the allocation succeeded, so the handler never sees a VT_BSTR
        // with a null string. The string then belongs to the handler, which frees it.
        value->vt = VT_BSTR;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStream(const wchar_t*, IInStream** stream) noexcept override {
        *stream = nullptr;
        return S_FALSE;
    }

private:
    // Held by reference: the source must outlive the handler's use of this callback.
    PasswordSource& password_;
    Text fileName_;
};

Text FileName(const Text& path) {
    const size_t sep = path.find_last_of(u"\\/");
    return sep == Text::npos ? path : path.substr(sep + 1);
}

// Without the dot and in lower case, as PlanOpen compares it with the formats' extensions:
// "A.tar.GZ" gives "gz", a name without a dot gives an empty text.
Text Extension(const Text& path) {
    const Text name = FileName(path);
    const size_t dot = name.rfind(u'.');
    return dot == Text::npos ? Text() : LowerCase(name.substr(dot + 1));
}

UniqueCom<IInStream> OpenStream(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ArchiveFailure(kArchiveErrorMissing, u"The archive does not exist: " + path);
    // With FILE_SHARE_READ alone other programs may read the archive meanwhile, but not open it
    // for writing.
    UniqueKernelHandle file = OpenForReading(path, FILE_SHARE_READ);
    if (!file) throw ArchiveFailure(kArchiveErrorMissing, u"Cannot open the archive: " + path);
    return MakeCom<IInStream, InFileStream>(std::move(file));
}

// The first bytes of the stream, fewer than size when the file is shorter or a read fails. It
// loops because one Read may deliver less than it was asked for.
std::string Head(IInStream* stream, size_t size) {
    std::string bytes(size, '\0');
    size_t at = 0;
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    while (at < size) {
        UInt32 got = 0;
        if (stream->Read(bytes.data() + at, static_cast<UInt32>(size - at), &got) != S_OK || got == 0) break;
        at += got;
    }
    bytes.resize(at);
    return bytes;
}

bool Has(const ArchiveFormat& f, uint32_t flags) { return (f.flags & flags) != 0; }

// True when one of the format's signatures stands in the bytes for an
// archive that starts at `at`.
bool SignatureAt(const ArchiveFormat& f, const std::string& bytes, size_t at) {
    // The length test must come first: compare throws when its start lies beyond the end of the
    // bytes, as it can with a short file.
    for (const std::string& sig : f.signatures)
        if (bytes.size() >= at + f.signatureOffset + sig.size() &&
            bytes.compare(at + f.signatureOffset, sig.size(), sig) == 0)
            return true;
    return false;
}

// One handler to try: at the start of the file only, or searching the file
// for the start of its archive.
struct Attempt {
    const ArchiveFormat* format;
    bool search;
};

// The handlers to try (see OpenArchiveFile), in their order.
struct OpenPlan {
    std::vector<Attempt> first;
    std::vector<const ArchiveFormat*> finders;  // searching the file
    std::vector<const ArchiveFormat*> stubs;    // at the start only
};

// Sorts the formats into groups from the likeliest to the least likely. A format enters at most
// one group, and the order of the loops below sets the order of the attempts.
OpenPlan PlanOpen(const SevenZipLibrary& lib, const Text& path, IInStream* stream) {
    // Grows to reach the end of the furthest signature: 5 bytes at offset 257 need 262. The read
    // is capped at 65536 bytes, and a signature beyond that does not match here.
    size_t headSize = 64;
    for (const ArchiveFormat& f : lib.Formats())
        for (const std::string& sig : f.signatures) headSize = std::max<size_t>(headSize, f.signatureOffset + sig.size());
    const std::string head = Head(stream, std::min<size_t>(headSize, 1 << 16));
    const Text ext = Extension(path);

    OpenPlan plan;
    // Formats are told apart by their address in the library's list, so that list must stay in
    // place while the plan is used. The finders need no check, as they are filled last.
    auto planned = [&](const ArchiveFormat& f) {
        return std::any_of(plan.first.begin(), plan.first.end(), [&](const Attempt& a) { return a.format == &f; }) ||
               std::find(plan.stubs.begin(), plan.stubs.end(), &f) != plan.stubs.end();
    };
    auto ofExtension = [&](const ArchiveFormat& f) {
        return std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end();
    };
    // Formats whose signature stands at the start: pass 0 takes those that also have the file's
    // extension, pass 1 the others. Formats flagged kPreArc can be a mere front part of another
    // archive, such as a program stub, and wait until the end.
    for (int pass = 0; pass < 2; ++pass)
        for (const ArchiveFormat& f : lib.Formats()) {
            if ((pass == 0) != ofExtension(f) || !SignatureAt(f, head, 0)) continue;
            if (Has(f, NArcInfoFlags::kPreArc)) plan.stubs.push_back(&f);
            else plan.first.push_back({&f, false});
        }
    // The extension fits but the signature is not at the start, perhaps because other data stands
    // before it; the handler may search for it if its format allows that.
    for (const ArchiveFormat& f : lib.Formats())
        if (ofExtension(f) && !planned(f)) plan.first.push_back({&f, Has(f, NArcInfoFlags::kFindSignature)});
    // Formats that can be tried at the start without a signature match, except those that are to
    // be opened by extension only.
    for (const ArchiveFormat& f : lib.Formats())
        if (Has(f, NArcInfoFlags::kStartOpen | NArcInfoFlags::kPureStartOpen) &&
            !Has(f, NArcInfoFlags::kByExtOnlyOpen) && !planned(f))
            plan.first.push_back({&f, false});
    for (const ArchiveFormat& f : lib.Formats())
        if (Has(f, NArcInfoFlags::kFindSignature) && !planned(f)) plan.finders.push_back(&f);
    return plan;
}

// The formats ordered by where in the first kSearchSpan bytes of the file
// their first signature stands; those not found there follow in their
// order.
constexpr uint64_t kSearchSpan = 1 << 22;

// Reads the file in chunks into a sliding window and notes for each format the earliest archive
// start that a signature implies.
std::vector<const ArchiveFormat*> BySignaturePosition(std::vector<const ArchiveFormat*> formats, IInStream* stream) {
    // Counts the signature's offset too, so the part of the window that is kept is long enough for
    // any signature.
    size_t longest = 1;
    for (const ArchiveFormat* f : formats)
        for (const std::string& sig : f->signatures) longest = std::max(longest, f->signatureOffset + sig.size());
    // UINT64_MAX stands for "not found" and so sorts behind every real position.
    std::vector<uint64_t> first(formats.size(), UINT64_MAX);
    constexpr UInt32 kChunk = 1 << 16;
    std::string window;  // the file's bytes from windowStart on
    uint64_t windowStart = 0, read = 0;
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    for (;;) {
        const size_t old = window.size();
        window.resize(old + kChunk);
        UInt32 got = 0;
        if (stream->Read(window.data() + old, kChunk, &got) != S_OK) got = 0;
        window.resize(old + got);
        read += got;
        for (size_t i = 0; i < formats.size(); ++i)
            for (const std::string& sig : formats[i]->signatures)
                for (size_t at = window.find(sig); at != std::string::npos; at = window.find(sig, at + 1)) {
                    // Such a hit would put the archive's start before the file's and wrap the
                    // subtraction below; the search goes on behind it.
                    if (windowStart + at < formats[i]->signatureOffset) continue;
                    // Example: with windowStart 65275, a hit at 300 and a signature offset of 257,
                    // the archive would start at 65575 - 257 = 65318.
                    first[i] = std::min(first[i], windowStart + at - formats[i]->signatureOffset);
                    break;
                }
        // Stops at the end of the file or a failed read, after 4 MiB (64 full chunks), or once
        // every format has a position.
        if (got == 0 || read >= kSearchSpan ||
            std::find(first.begin(), first.end(), UINT64_MAX) == first.end())
            break;
        // The end of the window stays, for a signature across the boundary.
        const size_t keep = std::min(window.size(), longest - 1);
        // Must precede the erase, as both use the old size. With longest 262, a first window of
        // 65536 bytes keeps 261 and windowStart becomes 65275.
        windowStart += window.size() - keep;
        window.erase(0, window.size() - keep);
    }
    std::vector<size_t> order(formats.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so formats with equal positions, and those not found, keep the order of the plan.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return first[a] < first[b]; });
    std::vector<const ArchiveFormat*> out;
    for (size_t i : order) out.push_back(formats[i]);
    return out;
}

// A handler without this property, or with one of another type, counts as reporting no errors.
uint32_t ErrorFlags(IInArchive* handler) {
    PropVariant v;
    if (handler->GetArchiveProperty(kpidErrorFlags, v.Put()) != S_OK || v->vt != VT_UI4) return 0;
    return v->ulVal;
}

// One attempt: S_OK and the open handler, S_FALSE when it is not this
// format, an error otherwise.
HRESULT TryOpen(const SevenZipLibrary& lib, const ArchiveFormat& f, IInStream* stream, bool searchStart,
                PasswordSource& password, const Text& path, UniqueCom<IInArchive>& out) {
    // Each attempt gets a handler and a callback of its own, so nothing is left over from a failed
    // one.
    UniqueCom<IInArchive> handler = lib.CreateInArchive(f);
    UniqueCom<IArchiveOpenCallback> callback = MakeCom<IArchiveOpenCallback, OpenCallback>(password, FileName(path));
    // The stream is shared, and the attempt or scan before has left it at some other place.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    // Open takes a pointer to how far from the start it may look for the archive: 0 holds it to
    // the start, a null pointer sets no limit.
    const UInt64 noSearch = 0;
    const HRESULT hr = handler.Get()->Open(stream, searchStart ? nullptr : &noSearch, callback.Get());
    if (hr == S_OK) out = std::move(handler);
    else handler.Get()->Close();
    return hr;
}

// Turns a failed open into an ArchiveFailure. Once the password was asked for, every failure
// counts as a password error, whatever the handler answered.
[[noreturn]] void FailOpen(HRESULT hr, const PasswordSource& password, const Text& path) {
    if (password.Asked())
        throw ArchiveFailure(kArchiveErrorPassword, u"Wrong or missing password for " + path);
    const int32_t n = ErrorNumberOf(hr, kArchiveErrorNotArchive);
    // SetTotal and SetCompleted never stop an open, so a result that maps to "cancelled" is
    // reported as not an archive.
    throw ArchiveFailure(n == kArchiveErrorCancelled ? kArchiveErrorNotArchive : n,
                         u"Cannot open the archive: " + path);
}

OpenArchive Finish(std::shared_ptr<SevenZipLibrary> lib, const ArchiveFormat& f, UniqueCom<IInArchive> handler,
                   const PasswordSource& password) {
    OpenArchive a;
    a.library = std::move(lib);
    // A bare pointer: the format must live as long as the result. The library is stored beside it
    // to keep the list it comes from alive.
    a.format = &f;
    // A password asked for during the open itself means that the headers could not be read without
    // it.
    a.headersEncrypted = password.Asked();
    // Stays 0 when the call below fails, which gives an archive without items.
    UInt32 n = 0;
    handler.Get()->GetNumberOfItems(&n);
    a.itemCount = n;
    a.handler = std::move(handler);
    return a;
}

}  // namespace

OpenArchive OpenArchiveFile(const Text& path, PasswordSource& password) {
    std::shared_ptr<SevenZipLibrary> lib = BoundSevenZip();
    UniqueCom<IInStream> stream = OpenStream(path);
    const OpenPlan plan = PlanOpen(*lib, path, stream.Get());

    // Keeps the last real error, so that a plain "not this format" from a later handler does not
    // hide it.
    HRESULT last = S_FALSE;
    std::optional<OpenArchive> opened;
    auto attempt = [&](const ArchiveFormat& f, bool searchStart) {
        UniqueCom<IInArchive> handler;
        const HRESULT hr = TryOpen(*lib, f, stream.Get(), searchStart, password, path, handler);
        if (hr == S_OK) {
            opened.emplace(Finish(lib, f, std::move(handler), password));
            return true;
        }
        if (hr != S_FALSE) last = hr;
        // No other handler is tried after a password request or when memory ran out, so that this
        // cause is the one reported.
        if (password.Asked() || ErrorNumberOf(hr, 0) == kArchiveErrorOutOfMemory) FailOpen(hr, password, path);
        return false;
    };
    for (const Attempt& a : plan.first)
        if (attempt(*a.format, a.search)) return std::move(*opened);
    // The file is read for signatures only when the handlers before failed.
    if (!plan.finders.empty())
        for (const ArchiveFormat* f : BySignaturePosition(plan.finders, stream.Get()))
            if (attempt(*f, true)) return std::move(*opened);
    // Last, so that a program with an archive inside opens as that archive, and as a program only
    // when none was found.
    for (const ArchiveFormat* f : plan.stubs)
        if (attempt(*f, false)) return std::move(*opened);
    FailOpen(last, password, path);
}

OpenArchive OpenArchiveAs(const Text& path, const ArchiveFormat& format, PasswordSource& password,
                          std::shared_ptr<SevenZipLibrary> library) {
    UniqueCom<IInStream> stream = OpenStream(path);
    UniqueCom<IInArchive> handler;
    // Tried at the start of the file only; the format must come from the given library, which
    // creates the handler from it.
    const HRESULT hr = TryOpen(*library, format, stream.Get(), false, password, path, handler);
    if (hr != S_OK) FailOpen(hr, password, path);
    return Finish(std::move(library), format, std::move(handler), password);
}

void RaiseIfDamaged(IInArchive* handler, const Text& archivePath) {
    // The order decides when several flags are set, as the first row that matches is raised:
    // encrypted headers that fail give the password error even if the general header flag is set
    // too.
    static constexpr struct {
        uint32_t flag;
        int32_t number;
        const char16_t* what;
    } kDamage[] = {
        {kpv_ErrorFlags_EncryptedHeadersError, kArchiveErrorPassword, u"Wrong password or broken encrypted headers: "},
        {kpv_ErrorFlags_IsNotArc, kArchiveErrorNotArchive, u"Not an archive: "},
        {kpv_ErrorFlags_HeadersError, kArchiveErrorNotArchive, u"Broken headers in the archive "},
        {kpv_ErrorFlags_UnavailableStart, kArchiveErrorNotArchive, u"The start of the archive is missing: "},
        {kpv_ErrorFlags_UnconfirmedStart, kArchiveErrorNotArchive, u"The start of the archive is not confirmed: "},
        {kpv_ErrorFlags_UnexpectedEnd, kArchiveErrorData, u"The archive is cut short: "},
        {kpv_ErrorFlags_UnsupportedMethod, kArchiveErrorMethod, u"Unsupported method in the archive "},
        {kpv_ErrorFlags_UnsupportedFeature, kArchiveErrorMethod, u"Unsupported feature in the archive "},
        {kpv_ErrorFlags_DataError, kArchiveErrorData, u"Data error in the archive "},
        {kpv_ErrorFlags_CrcError, kArchiveErrorData, u"Checksum error in the archive "},
    };
    const uint32_t flags = ErrorFlags(handler);
    for (const auto& d : kDamage)
        if (flags & d.flag) throw ArchiveFailure(d.number, d.what + archivePath);
}

ItemInfo ReadItem(IInArchive* handler, uint32_t index, const Text& archivePath) {
    ItemInfo item;
    PropVariant v;
    // A path property, "\" between its folders.
    auto path = [&](PROPID id, Text& out) {
        // The type is tested besides the result, because a handler may answer S_OK with an empty
        // value for a property it does not have.
        if (handler->GetProperty(index, id, v.Put()) == S_OK && v->vt == VT_BSTR && v->bstrVal)
            out = FromW(v->bstrVal, ::SysStringLen(v->bstrVal));
        std::replace(out.begin(), out.end(), u'/', u'\\');
    };
    path(kpidPath, item.path);
    path(kpidHardLink, item.hardLink);
    // One-file streams may carry no name, so the item takes the archive's without its last
    // extension: "notes.txt.gz" gives "notes.txt". A dot at the very start is no extension, and
    // ".gz" stays whole.
    if (item.path.empty()) {
        Text name = FileName(archivePath);
        const size_t dot = name.rfind(u'.');
        if (dot != Text::npos && dot > 0) name.resize(dot);
        item.path = name;
    }
    if (handler->GetProperty(index, kpidIsDir, v.Put()) == S_OK && v->vt == VT_BOOL)
        item.isDir = v->boolVal != VARIANT_FALSE;
    if (handler->GetProperty(index, kpidEncrypted, v.Put()) == S_OK && v->vt == VT_BOOL)
        item.encrypted = v->boolVal != VARIANT_FALSE;
    // Handlers deliver numbers in different widths; a missing property or another type leaves the
    // target as it was.
    auto number = [&](PROPID id, uint64_t& out) {
        if (handler->GetProperty(index, id, v.Put()) != S_OK) return;
        switch (v->vt) {
        case VT_UI8: out = v->uhVal.QuadPart; break;
        case VT_UI4: out = v->ulVal; break;
        case VT_I8: out = static_cast<uint64_t>(v->hVal.QuadPart); break;
        default: break;
        }
    };
    number(kpidSize, item.size);
    number(kpidPackSize, item.packedSize);
    // Example for the mask below: 0x81A48020 becomes 0x0020, without the mode and the flag bit
    // 0x8000.
    uint64_t attributes = 0;
    number(kpidAttrib, attributes);
    // Archives made on Unix keep the mode in the high word behind a flag
    // bit; the low word still holds the Windows attributes.
    item.attributes = static_cast<uint32_t>(attributes) & 0x7FFF;
    // Set here because a handler can report a folder without giving it the Windows attribute.
    if (item.isDir) item.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (handler->GetProperty(index, kpidMTime, v.Put()) == S_OK && v->vt == VT_FILETIME) item.mtime = v->filetime;
    return item;
}

// No item is skipped, so an item's place in the result is also its index in the handler.
std::vector<ItemInfo> ReadItems(const OpenArchive& archive, const Text& archivePath) {
    std::vector<ItemInfo> items;
    items.reserve(archive.itemCount);
    for (uint32_t i = 0; i < archive.itemCount; ++i) items.push_back(ReadItem(archive.handler.Get(), i, archivePath));
    return items;
}

}  // namespace qiv
