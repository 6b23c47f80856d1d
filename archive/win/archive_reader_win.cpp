#include "archive/win/archive_reader_win.h"

#include <algorithm>

#include "archive/archive_failure.h"
#include "archive/win/file_streams_win.h"
#include "core/case_map.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

class OpenCallback final : public ComObject<IArchiveOpenCallback, ICryptoGetTextPassword> {
public:
    explicit OpenCallback(PasswordSource& password) : password_(password) {}
    HRESULT STDMETHODCALLTYPE SetTotal(const UInt64*, const UInt64*) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64*, const UInt64*) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) noexcept override {
        return password_.Get(password);
    }

private:
    PasswordSource& password_;
};

Text FileName(const Text& path) {
    const size_t sep = path.find_last_of(u"\\/");
    return sep == Text::npos ? path : path.substr(sep + 1);
}

Text Extension(const Text& path) {
    const Text name = FileName(path);
    const size_t dot = name.rfind(u'.');
    return dot == Text::npos ? Text() : LowerCase(name.substr(dot + 1));
}

UniqueCom<IInStream> OpenStream(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ArchiveFailure(kArchiveErrorMissing, u"The archive does not exist: " + path);
    UniqueKernelHandle file = OpenForReading(path, FILE_SHARE_READ);
    if (!file) throw ArchiveFailure(kArchiveErrorMissing, u"Cannot open the archive: " + path);
    return MakeCom<IInStream, InFileStream>(std::move(file));
}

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

bool SignatureMatches(const ArchiveFormat& f, const std::string& head) {
    for (const std::string& sig : f.signatures)
        if (head.size() >= f.signatureOffset + sig.size() && head.compare(f.signatureOffset, sig.size(), sig) == 0)
            return true;
    return false;
}

// One attempt: S_OK and the open handler, S_FALSE when it is not this
// format, an error otherwise.
HRESULT TryOpen(const SevenZipLibrary& lib, const ArchiveFormat& f, IInStream* stream, bool searchStart,
                PasswordSource& password, UniqueCom<IInArchive>& out) {
    UniqueCom<IInArchive> handler = lib.CreateInArchive(f);
    UniqueCom<IArchiveOpenCallback> callback = MakeCom<IArchiveOpenCallback, OpenCallback>(password);
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    const UInt64 noSearch = 0;
    const HRESULT hr = handler.Get()->Open(stream, searchStart ? nullptr : &noSearch, callback.Get());
    if (hr == S_OK) out = std::move(handler);
    else handler.Get()->Close();
    return hr;
}

[[noreturn]] void FailOpen(HRESULT hr, const PasswordSource& password, const Text& path) {
    if (password.Asked())
        throw ArchiveFailure(kArchiveErrorPassword, u"Wrong or missing password for " + path);
    const int32_t n = ErrorNumberOf(hr, kArchiveErrorNotArchive);
    throw ArchiveFailure(n == kArchiveErrorCancelled ? kArchiveErrorNotArchive : n,
                         u"Cannot open the archive: " + path);
}

OpenArchive Finish(std::shared_ptr<SevenZipLibrary> lib, const ArchiveFormat& f, UniqueCom<IInArchive> handler,
                   const PasswordSource& password) {
    OpenArchive a;
    a.library = std::move(lib);
    a.format = &f;
    a.headersEncrypted = password.Asked();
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

    size_t headSize = 64;
    for (const ArchiveFormat& f : lib->Formats())
        for (const std::string& sig : f.signatures) headSize = std::max<size_t>(headSize, f.signatureOffset + sig.size());
    const std::string head = Head(stream.Get(), std::min<size_t>(headSize, 1 << 16));

    // Formats whose signature is at the start of the file, those of the
    // file name's extension first. Program formats (a self-extractor's stub)
    // come last: the 7z archive behind the stub is what is wanted.
    const Text ext = Extension(path);
    std::vector<const ArchiveFormat*> candidates, stubs;
    for (int pass = 0; pass < 2; ++pass) {
        for (const ArchiveFormat& f : lib->Formats()) {
            const bool byExtension = std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end();
            if ((pass == 0) != byExtension || !SignatureMatches(f, head)) continue;
            ((f.flags & NArcInfoFlags::kPreArc) ? stubs : candidates).push_back(&f);
        }
    }
    HRESULT last = S_FALSE;
    auto attempt = [&](const ArchiveFormat& f, bool searchStart, std::optional<OpenArchive>& out) {
        UniqueCom<IInArchive> handler;
        const HRESULT hr = TryOpen(*lib, f, stream.Get(), searchStart, password, handler);
        if (hr == S_OK) {
            out.emplace(Finish(lib, f, std::move(handler), password));
            return;
        }
        if (hr != S_FALSE) last = hr;
        if (password.Asked() || ErrorNumberOf(hr, 0) == kArchiveErrorOutOfMemory) FailOpen(hr, password, path);
    };
    std::optional<OpenArchive> opened;
    for (const ArchiveFormat* f : candidates) {
        attempt(*f, false, opened);
        if (opened) return std::move(*opened);
    }
    // A 7z archive behind a program stub, or anywhere after the start.
    if (const ArchiveFormat* sevenZip = lib->FindFormat(u"7z")) {
        attempt(*sevenZip, true, opened);
        if (opened) return std::move(*opened);
    }
    for (const ArchiveFormat* f : stubs) {
        attempt(*f, false, opened);
        if (opened) return std::move(*opened);
    }
    FailOpen(last, password, path);
}

OpenArchive OpenArchiveAs(const Text& path, const ArchiveFormat& format, PasswordSource& password,
                          std::shared_ptr<SevenZipLibrary> library) {
    UniqueCom<IInStream> stream = OpenStream(path);
    UniqueCom<IInArchive> handler;
    const HRESULT hr = TryOpen(*library, format, stream.Get(), false, password, handler);
    if (hr != S_OK) FailOpen(hr, password, path);
    return Finish(std::move(library), format, std::move(handler), password);
}

ItemInfo ReadItem(IInArchive* handler, uint32_t index, const Text& archivePath) {
    ItemInfo item;
    PropVariant v;
    if (handler->GetProperty(index, kpidPath, v.Put()) == S_OK && v->vt == VT_BSTR && v->bstrVal)
        item.path = FromW(v->bstrVal, ::SysStringLen(v->bstrVal));
    if (item.path.empty()) {
        Text name = FileName(archivePath);
        const size_t dot = name.rfind(u'.');
        if (dot != Text::npos && dot > 0) name.resize(dot);
        item.path = name;
    }
    std::replace(item.path.begin(), item.path.end(), u'/', u'\\');
    if (handler->GetProperty(index, kpidIsDir, v.Put()) == S_OK && v->vt == VT_BOOL)
        item.isDir = v->boolVal != VARIANT_FALSE;
    if (handler->GetProperty(index, kpidEncrypted, v.Put()) == S_OK && v->vt == VT_BOOL)
        item.encrypted = v->boolVal != VARIANT_FALSE;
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
    uint64_t attributes = 0;
    number(kpidAttrib, attributes);
    // Archives made on Unix keep the mode in the high word behind a flag
    // bit; the low word still holds the Windows attributes.
    item.attributes = static_cast<uint32_t>(attributes) & 0x7FFF;
    if (item.isDir) item.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (handler->GetProperty(index, kpidMTime, v.Put()) == S_OK && v->vt == VT_FILETIME) item.mtime = v->filetime;
    return item;
}

}  // namespace qiv
