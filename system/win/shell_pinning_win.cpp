// Win32 back-end of the pinning table: the shell link object with its
// property store and data list for the property writes, the shell's
// automation object ("Shell.Application") for a file's verbs, string
// resources of the system's shell32 files for the verb captions.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <propsys.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/win/application_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/platform_mode.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "system/shell_pinning.h"

namespace qiv {

namespace {

// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}: the shell's application properties.
constexpr GUID kAppPropertiesFormat = {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};
constexpr CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr CLSID kShellApplicationClass = {0x13709620, 0xC279, 0x11CE, {0xA4, 0x9E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Ownership rules for UniqueHandle: null is the empty state, and a held string is released with
// SysFreeString.
struct BstrTraits {
    using Type = BSTR;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept { ::SysFreeString(h); }
};
using UniqueBstr = UniqueHandle<BstrTraits>;

// Turns a failed HRESULT into an EOSError that carries it as its code. Success codes other than
// S_OK, such as S_FALSE, pass, so a call that can succeed without an object needs its own null
// test.
void Check(HRESULT result, const char16_t* what) {
    if (FAILED(result)) throw EOSError(Text(what), static_cast<uint32_t>(result));
}

// The reference that QueryInterface adds belongs to the returned pointer.
template <class Interface>
UniqueCom<Interface> Query(IUnknown* object, const char16_t* what) {
    UniqueCom<Interface> result;
    Check(object->QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(result.Put())), what);
    return result;
}

// COM for the calling thread while a property write runs, balanced when
// this call started it: the writes also come from threads that never
// entered COM (a silent run has no taskbar list that would have).
class ScopedApartment {
public:
    // A thread already in a single-threaded apartment answers S_FALSE, which also counts as an
    // entry and must be balanced. A thread in the other apartment model gets a failure, and the
    // destructor then leaves its COM state alone.
    ScopedApartment() : entered_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ScopedApartment() {
        if (SUCCEEDED(entered_)) ::CoUninitialize();
    }
    ScopedApartment(const ScopedApartment&) = delete;
    ScopedApartment& operator=(const ScopedApartment&) = delete;

private:
    HRESULT entered_;
};

// The shortcut as a shell link object, loaded read-write.
UniqueCom<IShellLinkW> LoadLink(const Text& path, UniqueCom<IPersistFile>& file) {
    UniqueCom<IShellLinkW> link;
    Check(::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW),
                             reinterpret_cast<void**>(link.Put())),
          u"The shell link object cannot be created");
    // Handed back to the caller because Save has to go through the same object that was loaded and
    // changed.
    file = Query<IPersistFile>(link.Get(), u"The shell link has no file interface");
    Check(file.Get()->Load(W(path), STGM_READWRITE), u"The shortcut cannot be loaded");
    return link;
}

using PropVariantClearCall = HRESULT(WINAPI*)(PROPVARIANT*);
using StrDupCall = HRESULT(WINAPI*)(LPCWSTR, LPWSTR*);

template <class Fn>
Fn SystemEntry(const wchar_t* library, const char* name) {
    // A library that is already loaded is used without taking a reference. One loaded here stays
    // loaded, so the returned pointer remains valid.
    const HMODULE loaded = ::GetModuleHandleW(library);
    return BindProc<std::remove_pointer_t<Fn>>(loaded != nullptr ? loaded : ::LoadLibraryW(library), name);
}

// Loads the shortcut, sets one application property in its store, commits it and saves the file. A
// missing system entry, a failed COM step or a failed save gives false; the EOSError of a step
// does not leave this function.
bool WriteProperty(const Text& path, const LinkPropertyValue& value) {
    // Looked up at each call, as the writers have always needed them.
    const auto clear = SystemEntry<PropVariantClearCall>(L"ole32.dll", "PropVariantClear");
    const auto duplicate = SystemEntry<StrDupCall>(L"shlwapi.dll", "SHStrDupW");
    // The string copier is required only for string values; other types can be written without it.
    if (clear == nullptr || (value.Type == kVtLpwstr && duplicate == nullptr)) return false;
    // Declared outside the try block so that the interface pointers inside it are released before
    // COM is left, also when a step throws.
    const ScopedApartment apartment;
    try {
        UniqueCom<IPersistFile> file;
        const UniqueCom<IShellLinkW> link = LoadLink(path, file);
        const UniqueCom<IPropertyStore> store = Query<IPropertyStore>(link.Get(), u"The shortcut has no property store");
        PROPVARIANT variant;
        ::ZeroMemory(&variant, sizeof(variant));
        // Registered before the value is filled in, so a copied string is freed on every way out.
        // The zeroed variant is VT_EMPTY, for which clearing does nothing.
        const auto cleared = MakeScopeExit([&variant, clear] { clear(&variant); });
        // The type decides which union member is read and whether clear frees a string. A boolean
        // Number of 1 becomes VARIANT_TRUE, which is -1; types other than string and boolean are
        // stored as an unsigned 32-bit number.
        variant.vt = value.Type;
        if (value.Type == kVtLpwstr)
            Check(duplicate(W(value.String), &variant.pwszVal), u"The identity cannot be copied");
        else if (value.Type == kVtBool)
            variant.boolVal = value.Number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        else
            variant.ulVal = static_cast<ULONG>(value.Number);
        // A property is addressed by its format identifier together with its number in that
        // format.
        const PROPERTYKEY key{kAppPropertiesFormat, value.Property};
        Check(store.Get()->SetValue(key, variant), u"The shortcut property cannot be set");
        Check(store.Get()->Commit(), u"The shortcut property cannot be committed");
        // Commit only updates the link object; Save is what writes the shortcut file.
        return SUCCEEDED(file.Get()->Save(W(path), TRUE));
    } catch (const EOSError&) {
        return false;
    }
}

// Adds flags without removing existing ones: with 0x80 set and 0x02 asked for, 0x82 is written.
// Errors give false, as in WriteProperty.
bool AddDataFlags(const Text& path, uint32_t flags) {
    // Outside the try block for the same reason as in WriteProperty: the pointers go first, then
    // COM.
    const ScopedApartment apartment;
    try {
        UniqueCom<IPersistFile> file;
        const UniqueCom<IShellLinkW> link = LoadLink(path, file);
        const UniqueCom<IShellLinkDataList> data =
            Query<IShellLinkDataList>(link.Get(), u"The shortcut has no data list");
        DWORD current = 0;
        Check(data.Get()->GetFlags(&current), u"The shortcut's flags cannot be read");
        Check(data.Get()->SetFlags(current | flags), u"The shortcut's flags cannot be set");
        return SUCCEEDED(file.Get()->Save(W(path), TRUE));
    } catch (const EOSError&) {
        return false;
    }
}

// A file's verbs as the shell's automation object lists them.
class AutomationVerbs final : public ShellVerbList {
public:
    explicit AutomationVerbs(UniqueCom<FolderItemVerbs> verbs) : verbs_(std::move(verbs)) {}
    // A failed count reads as 0, so the list then looks empty; Name and Invoke throw instead.
    int Count() override {
        LONG count = 0;
        return SUCCEEDED(verbs_.Get()->get_Count(&count)) ? static_cast<int>(count) : 0;
    }
    Text Name(int index) override {
        UniqueBstr name;
        Check(Item(index).Get()->get_Name(name.Put()), u"The verb's name cannot be read");
        // A null BSTR is a valid empty string, so it becomes empty text and not an error.
        return name ? FromW(name.Get()) : Text();
    }
    void Invoke(int index) override { Check(Item(index).Get()->DoIt(), u"The verb cannot be invoked"); }

private:
    // Fetches the verb anew for each call. The index is zero-based and goes to the shell as a
    // 32-bit integer variant.
    UniqueCom<FolderItemVerb> Item(int index) {
        VARIANT at;
        ::VariantInit(&at);
        at.vt = VT_I4;
        at.lVal = index;
        UniqueCom<FolderItemVerb> verb;
        Check(verbs_.Get()->Item(at, verb.Put()), u"The verb cannot be had");
        // Guards against a success code that comes without an object, which Check lets through and
        // the callers would dereference.
        if (!verb) throw EOSError(u"The verb cannot be had", static_cast<uint32_t>(E_POINTER));
        return verb;
    }
    UniqueCom<FolderItemVerbs> verbs_;
};

// Walks from the shell object to the folder, the item and its verbs; a failure on the way gives
// null. COM is not entered here, so the calling thread must have done so, for instance through
// InitializeCom. The returned list holds COM pointers and must be destroyed before the matching
// UninitializeCom.
std::unique_ptr<ShellVerbList> OpenFileVerbs(const Text& path) {
    try {
        UniqueCom<IShellDispatch> shell;
        Check(::CoCreateInstance(kShellApplicationClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellDispatch),
                                 reinterpret_cast<void**>(shell.Put())),
              u"The shell's automation object cannot be created");
        // The shell wants folder and item separately: C:\Links\App.lnk is split into C:\Links and
        // App.lnk.
        const UniqueBstr folderName(::SysAllocString(W(RemoveBackslash(ExtractFilePath(path)))));
        const UniqueBstr fileName(::SysAllocString(W(ExtractFileName(path))));
        VARIANT folderArgument;
        ::VariantInit(&folderArgument);
        folderArgument.vt = VT_BSTR;
        // Borrowed from folderName, which frees it. Clearing the variant as well would free the
        // string twice.
        folderArgument.bstrVal = folderName.Get();
        UniqueCom<Folder> folder;
        Check(shell.Get()->NameSpace(folderArgument, folder.Put()), u"The shortcut's folder cannot be had");
        // NameSpace can report success without a folder, so the pointer is tested apart from the
        // result.
        if (!folder) return nullptr;
        UniqueCom<FolderItem> item;
        Check(folder.Get()->ParseName(fileName.Get(), item.Put()), u"The shortcut's item cannot be had");
        if (!item) return nullptr;
        UniqueCom<FolderItemVerbs> verbs;
        Check(item.Get()->Verbs(verbs.Put()), u"The shortcut's verbs cannot be had");
        if (!verbs) return nullptr;
        return std::make_unique<AutomationVerbs>(std::move(verbs));
    } catch (const EOSError&) {
        return nullptr;
    }
}

Text StringResource(const Text& file, uint32_t id) {
    UniqueModule module(::LoadLibraryW(W(file)));
    // A file that cannot be loaded as code, such as one for another processor, can still be mapped
    // as data, which is enough for LoadStringW.
    if (!module) module.Reset(::LoadLibraryExW(W(file), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return Text();
    // Room for 259 characters and the terminating null; a longer string is cut. A missing string
    // has length 0 and gives empty text.
    wchar_t buffer[260] = {};
    const int length = ::LoadStringW(module.Get(), id, buffer, 260);
    return length > 0 ? FromW(buffer) : Text();
}

// Looked up at run time because older Windows versions lack the function; without it the answer is
// false. The native machine is compared, not the process's own, so an emulated x86 or x64 process
// on ARM64 also gets true.
bool NativeArm64() {
    using IsWow64Process2Call = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    const auto query = BindProc<std::remove_pointer_t<IsWow64Process2Call>>(::GetModuleHandleW(L"kernel32.dll"),
                                                                            "IsWow64Process2");
    USHORT process = 0, native = 0;
    return query != nullptr && query(::GetCurrentProcess(), &process, &native) && native == 0xAA64;
}

ShellPinningFunctions MakeSystemTable() {
    ShellPinningFunctions table;
    table.Version = [] {
        const WindowsVersion version = Facts().version();
        return ShellPinVersion{version.major, version.minor};
    };
    table.IsWow64 = [] { return IsWow64(); };
    table.IsNativeArm64 = NativeArm64;
    // A folder of that name does not count as a file.
    table.FileExists = [](const Text& path) {
        const DWORD attributes = ::GetFileAttributesW(W(path));
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    };
    table.SystemFolder = [] {
        wchar_t buffer[MAX_PATH + 1] = {};
        const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
        // On success the length excludes the null; if the buffer is too small it is the size
        // needed. Both 0 and a length of MAX_PATH or more therefore give empty text.
        return length > 0 && length < MAX_PATH ? AddBackslash(FromW(buffer)) : Text();
    };
    // The two parts are joined without a separator, so folder must end in a backslash, as the
    // result of SystemFolder does.
    table.FindFilesBelow = [](const Text& folder, const Text& name) { return ListFiles(folder + name, true); };
    table.ReadStringResource = StringResource;
    table.WriteLinkProperty = WriteProperty;
    table.AddLinkDataFlags = AddDataFlags;
    table.OpenVerbs = OpenFileVerbs;
    table.MoveFile = [](const Text& from, const Text& to) { return ::MoveFileW(W(from), W(to)) != FALSE; };
    // Also true when the thread had already entered COM, so each true needs one UninitializeCom.
    // After false there is nothing to balance.
    table.InitializeCom = [] { return SUCCEEDED(::CoInitialize(nullptr)); };
    table.UninitializeCom = [] { ::CoUninitialize(); };
    table.DisableFsRedirection = [] { qiv::DisableFsRedirection(false); };
    table.RevertFsRedirection = [] { qiv::RevertFsRedirection(false); };
    table.ProcessMessages = [] { TApplication::ProcessMessages(); };
    return table;
}

}  // namespace

// Made on the first call; replacing an entry through the reference affects later users of the
// table.
ShellPinningFunctions& ShellPinningSystem() {
    static ShellPinningFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
