/*
 * Checks, loads and describes the 7z.dll that this module carries as a resource. Bind compares the
 * file in the given folder with the resource, writes it anew if it differs, loads it while an open
 * handle keeps it from changing, and confirms that the loaded module is that same file.
 * ReadFormats then fills the format table, whose entries tell CreateInArchive and CreateOutArchive
 * which class to ask the DLL for. SetBoundSevenZip and BoundSevenZip share one process-wide
 * library pointer under a mutex.
 */
#include "archive/win/seven_zip_win.h"

#include <cstring>
#include <mutex>
#include <optional>

#include "archive/archive_failure.h"
#include "archive/qiv_lib.h"
#include "archive/win/carried_dll.h"
#include "archive/win/loaded_module_win.h"
#include "archive/win/work_folder_lock.h"
#include "core/case_map.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

// Finds the module by the address of a function inside it, which works whether this code sits in a
// DLL or in the program itself. The reference count stays as it was, so the handle must not be
// freed.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&CarriedSevenZip), &module);
    return module;
}

[[noreturn]] void FailFile(const Text& what, const Text& path) {
    throw ArchiveFailure(kArchiveErrorLibraryFile, what + u": " + path);
}

// Opens the file for reading while nobody may write, rename or delete it,
// and answers the handle only when its content is exactly the carried copy.
UniqueKernelHandle OpenIfCarriedCopy(const Text& path, std::span<const uint8_t> carried) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    // Pipes and devices are turned away, and a different size settles the matter before any
    // content is read.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.Get(), &size) ||
        static_cast<uint64_t>(size.QuadPart) != carried.size())
        return {};
    std::vector<uint8_t> buffer(1 << 16);
    size_t at = 0;
    while (at < carried.size()) {
        // With 150000 carried bytes the reads ask for 65536, 65536 and 18928.
        const DWORD want = static_cast<DWORD>(std::min(buffer.size(), carried.size() - at));
        DWORD got = 0;
        // A read of 0 bytes means that the file ended early; without this test the loop would
        // never finish.
        if (!::ReadFile(file.Get(), buffer.data(), want, &got, nullptr) || got == 0) return {};
        if (std::memcmp(buffer.data(), carried.data() + at, got) != 0) return {};
        at += got;
    }
    return file;
}

void WriteCarriedCopy(const Text& path, std::span<const uint8_t> carried) {
    // Whatever lies there (a stale copy, a planted file or a link) goes
    // first; a new file is then made, never an existing one opened.
    ::SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(W(path));
    // The results of the two calls above go unchecked because CREATE_NEW covers them: if the old
    // file is still there, this open fails and the failure is raised.
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) FailFile(u"Cannot write 7z.dll", path);
    size_t at = 0;
    while (at < carried.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(carried.size() - at, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(file.Get(), carried.data() + at, chunk, &written, nullptr) || written == 0)
            FailFile(u"Cannot write 7z.dll", path);
        at += written;
    }
}

Text FullPath(const Text& path) {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = ::GetFullPathNameW(W(path), MAX_PATH * 4, buffer, nullptr);
    // When the buffer is too small, the call answers the size it needs instead of a length, so a
    // large n means that nothing usable was stored. The path then goes back unchanged.
    return n == 0 || n >= MAX_PATH * 4 ? path : FromW(buffer, n);
}

Text BstrText(const PROPVARIANT& v) {
    return v.vt == VT_BSTR && v.bstrVal ? FromW(v.bstrVal, ::SysStringLen(v.bstrVal)) : Text();
}

// A BSTR carries its length in bytes, so binary values such as class IDs and signatures come
// through whole, zero bytes included.
std::string BstrBytes(const PROPVARIANT& v) {
    if (v.vt != VT_BSTR || !v.bstrVal) return {};
    return std::string(reinterpret_cast<const char*>(v.bstrVal), ::SysStringByteLen(v.bstrVal));
}

bool SameAsciiNoCase(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x += 32;
        if (y >= u'A' && y <= u'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

std::mutex g_boundLock;
std::shared_ptr<SevenZipLibrary>& Bound() {
    // Lives for the whole process: never destroyed while the loader lock
    // is held at unload.
    static auto* bound = new std::shared_ptr<SevenZipLibrary>();
    return *bound;
}

}  // namespace

// The span points into the module's own mapped resource: nothing is copied or freed, and it holds
// only while the module stays loaded. An empty span means that the resource could not be found or
// loaded.
std::span<const uint8_t> CarriedSevenZip() {
    const HMODULE module = ThisModule();
    const HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(QIV_CARRIED_7Z_RESOURCE), MAKEINTRESOURCEW(10));
    if (!info) return {};
    const HGLOBAL data = ::LoadResource(module, info);
    const void* bytes = data ? ::LockResource(data) : nullptr;
    if (!bytes) return {};
    return {static_cast<const uint8_t*>(bytes), ::SizeofResource(module, info)};
}

std::shared_ptr<SevenZipLibrary> SevenZipLibrary::Bind(const Text& folder) {
    const std::span<const uint8_t> carried = CarriedSevenZip();
    if (carried.empty()) throw ArchiveFailure(kArchiveErrorLibraryFile, u"qiv.lib carries no 7z.dll");
    Text path = folder;
    if (path.empty()) throw ArchiveFailure(kArchiveErrorLibraryFile, u"No folder for 7z.dll");
    if (path.back() != u'\\' && path.back() != u'/') path.push_back(u'\\');
    path += u"7z.dll";
    // Until this run holds its checked copy open (and loaded), no other run
    // may delete or rewrite it.
    const SevenZipCopyLock lock(path);
    // LOAD_WITH_ALTERED_SEARCH_PATH needs an absolute path, and the name of the loaded module is
    // compared with this one further down.
    path = FullPath(path);

    std::shared_ptr<SevenZipLibrary> lib(new SevenZipLibrary());
    lib->path_ = path;
    // A copy that is already there and cannot change is used as it is: the
    // engine of an out-of-process extraction finds the one that its parent
    // has loaded, which it can neither delete nor rewrite.
    lib->file_ = OpenIfCarriedCopy(path, carried);
    if (!lib->file_) {
        WriteCarriedCopy(path, carried);
        // The writing handle is closed by now, and the file could have changed before this open,
        // so the content is compared once more in full.
        lib->file_ = OpenIfCarriedCopy(path, carried);
        if (!lib->file_) FailFile(u"7z.dll changed after it was written", path);
    }
    // Read from the held handle and not from the path, so it belongs to the very file whose
    // content was compared.
    const std::optional<FileIdentity> checked = IdentityOf(lib->file_.Get());
    if (!checked) FailFile(u"Cannot read the identity of 7z.dll", path);
    lib->module_.Reset(::LoadLibraryExW(W(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!lib->module_) FailFile(u"Cannot load 7z.dll", path);
    wchar_t loaded[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(lib->module_.Get(), loaded, MAX_PATH * 4);
    // The loader may answer with a module from another place, so its own file name must lead back
    // to the requested path. An n as large as the buffer means a cut name, which counts as a
    // mismatch.
    if (n == 0 || n >= MAX_PATH * 4 || !TextEqual(FullPath(FromW(loaded, n)), path, true))
        FailFile(u"A different 7z.dll is loaded", FromW(loaded, n));
    // The mapped file must be the checked one, which the held handle keeps
    // as it is; otherwise the module goes with `lib`.
    if (!IsModuleOfFile(lib->module_.Get(), *checked)) FailFile(u"A different 7z.dll is loaded", path);
    // The function pointer is good only while module_ stays loaded, so objects made through it
    // must not outlive this library.
    lib->createObject_ = reinterpret_cast<Func_CreateObject>(
        reinterpret_cast<void*>(::GetProcAddress(lib->module_.Get(), "CreateObject")));
    if (!lib->createObject_) FailFile(u"7z.dll has no object factory", path);
    lib->ReadFormats();
    return lib;
}

// A format needs a name and a class ID to be listed, and is skipped without them. The other
// properties are optional: one that is missing or has an unexpected type leaves the field at its
// default.
void SevenZipLibrary::ReadFormats() {
    auto getNumber = reinterpret_cast<Func_GetNumberOfFormats>(
        reinterpret_cast<void*>(::GetProcAddress(module_.Get(), "GetNumberOfFormats")));
    auto getProperty = reinterpret_cast<Func_GetHandlerProperty2>(
        reinterpret_cast<void*>(::GetProcAddress(module_.Get(), "GetHandlerProperty2")));
    UInt32 count = 0;
    if (!getNumber || !getProperty || getNumber(&count) != S_OK) FailFile(u"7z.dll lists no formats", path_);
    for (UInt32 i = 0; i < count; ++i) {
        ArchiveFormat f;
        PropVariant v;
        if (getProperty(i, NArchive::NHandlerPropID::kName, v.Put()) != S_OK) continue;
        f.name = BstrText(*v);
        if (getProperty(i, NArchive::NHandlerPropID::kClassID, v.Put()) != S_OK) continue;
        const std::string id = BstrBytes(*v);
        // The class ID arrives as the raw bytes of a GUID, so any length other than 16 cannot be
        // copied into classId.
        if (id.size() != sizeof(GUID)) continue;
        std::memcpy(&f.classId, id.data(), sizeof(GUID));
        if (getProperty(i, NArchive::NHandlerPropID::kExtension, v.Put()) == S_OK) {
            const Text exts = LowerCase(BstrText(*v));
            size_t start = 0;
            while (start < exts.size()) {
                size_t end = exts.find(u' ', start);
                if (end == Text::npos) end = exts.size();
                // Doubled spaces yield no empty entry: "gz  tgz" gives "gz" at 0 to 2, nothing at
                // 3, then "tgz" at 4 to 7.
                if (end > start) f.extensions.push_back(exts.substr(start, end - start));
                start = end + 1;
            }
        }
        if (getProperty(i, NArchive::NHandlerPropID::kUpdate, v.Put()) == S_OK && v->vt == VT_BOOL)
            f.canUpdate = v->boolVal != VARIANT_FALSE;
        if (getProperty(i, NArchive::NHandlerPropID::kFlags, v.Put()) == S_OK && v->vt == VT_UI4)
            f.flags = v->ulVal;
        if (getProperty(i, NArchive::NHandlerPropID::kSignatureOffset, v.Put()) == S_OK && v->vt == VT_UI4)
            f.signatureOffset = v->ulVal;
        if (getProperty(i, NArchive::NHandlerPropID::kSignature, v.Put()) == S_OK) {
            std::string sig = BstrBytes(*v);
            if (!sig.empty()) f.signatures.push_back(std::move(sig));
        }
        if (getProperty(i, NArchive::NHandlerPropID::kMultiSignature, v.Put()) == S_OK) {
            // Each signature is preceded by its length in one byte.
            const std::string all = BstrBytes(*v);
            size_t at = 0;
            while (at < all.size()) {
                // The cast keeps lengths above 127 from turning negative. The bytes 02 50 4B 03 41
                // 42 43 give one signature of two bytes and one of three; a length that is 0 or
                // runs past the end stops the loop, and the signatures found so far stay.
                const size_t len = static_cast<unsigned char>(all[at++]);
                if (len == 0 || at + len > all.size()) break;
                f.signatures.push_back(all.substr(at, len));
                at += len;
            }
        }
        formats_.push_back(std::move(f));
    }
}

// The result points into formats_, so it is valid only as long as the library object lives. Null
// means that no format has this name, compared without regard to ASCII case.
const ArchiveFormat* SevenZipLibrary::FindFormat(TextView name) const {
    for (const ArchiveFormat& f : formats_)
        if (SameAsciiNoCase(f.name, name)) return &f;
    return nullptr;
}

UniqueCom<IInArchive> SevenZipLibrary::CreateInArchive(const ArchiveFormat& format) const {
    void* out = nullptr;
    const HRESULT hr = createObject_(&format.classId, &IID_IInArchive, &out);
    if (hr == E_OUTOFMEMORY) throw ArchiveFailure(kArchiveErrorOutOfMemory, u"Out of memory");
    if (hr != S_OK || !out) throw ArchiveFailure(kArchiveErrorInternal, u"7z.dll cannot make a reader of " + format.name);
    // The object comes back with a reference that the caller owns, and UniqueCom takes it over.
    // The cast matches the interface ID that was asked for.
    return UniqueCom<IInArchive>(static_cast<IInArchive*>(out));
}

// A refusal is reported as an unsupported format here, while CreateInArchive reports it as an
// internal error.
UniqueCom<IOutArchive> SevenZipLibrary::CreateOutArchive(const ArchiveFormat& format) const {
    void* out = nullptr;
    const HRESULT hr = createObject_(&format.classId, &IID_IOutArchive, &out);
    if (hr == E_OUTOFMEMORY) throw ArchiveFailure(kArchiveErrorOutOfMemory, u"Out of memory");
    if (hr != S_OK || !out)
        throw ArchiveFailure(kArchiveErrorUnsupported, u"7z.dll cannot write the format " + format.name);
    return UniqueCom<IOutArchive>(static_cast<IOutArchive*>(out));
}

void SetBoundSevenZip(std::shared_ptr<SevenZipLibrary> library) {
    // Declared outside the inner block so that it outlives the lock: dropping the last reference
    // may unload the DLL, and other threads should not wait for that.
    std::shared_ptr<SevenZipLibrary> old;
    {
        std::lock_guard lock(g_boundLock);
        old = std::exchange(Bound(), std::move(library));
    }
    // The previous binding (if no call still holds it) is released here,
    // outside the lock.
}

std::shared_ptr<SevenZipLibrary> BoundSevenZip() {
    std::lock_guard lock(g_boundLock);
    if (!Bound()) throw ArchiveFailure(kArchiveErrorNoLibrary, u"7z.dll is not bound");
    // The caller gets its own shared reference, so the library stays loaded for the length of its
    // work even if SetBoundSevenZip replaces the binding meanwhile.
    return Bound();
}

}  // namespace qiv
