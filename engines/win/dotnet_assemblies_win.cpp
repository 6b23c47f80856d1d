// Win32 back-end of the .NET calls (engines/dotnet_assemblies.h): the
// framework keys of the registry, fusion.dll's assembly cache (bound at run
// time from the framework folder), the carried tool copies from the
// program's RCDATA resources and the hidden runs of the tools.
#include <windows.h>

#include "core/file_utils.h"
#include "core/win/handle.h"
#include "core/win/long_paths_win.h"
#include "core/win/platform_mode.h"
#include "core/win/run_program_win.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "engines/dotnet_assemblies.h"
#include "system/registry.h"

namespace qiv {

// FUSION_INSTALL_REFERENCE (32 bytes in a 32-bit process).
struct AssemblyInstallReference {
    DWORD cbSize;
    DWORD dwFlags;
    GUID guidScheme;
    LPCWSTR szIdentifier;
    LPCWSTR szNonCanonicalData;
};

// FUSION_REFCOUNT_OPAQUE_STRING_GUID.
constexpr GUID kOpaqueStringScheme = {0x2ec93463, 0xb0c3, 0x45e1, {0x83, 0x64, 0x32, 0x7e, 0x96, 0xae, 0xa8, 0x56}};

// IAssemblyCache as fusion.dll lays it out; only the two calls the engine
// makes are typed. Declared outside the unnamed namespace: an abstract
// class of internal linkage that nothing in this file implements lets GCC
// conclude that no object of it can exist and turn the calls into a jump
// to nowhere.
struct IAssemblyCacheCalls : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE UninstallAssembly(DWORD flags, LPCWSTR assemblyName,
                                                        const AssemblyInstallReference* reference,
                                                        ULONG* disposition) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryAssemblyInfo(DWORD flags, LPCWSTR assemblyName, void* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAssemblyCacheItem(DWORD flags, void* reserved, IUnknown** item,
                                                              LPCWSTR assemblyName) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAssemblyScavenger(IUnknown** scavenger) = 0;
    virtual HRESULT STDMETHODCALLTYPE InstallAssembly(DWORD flags, LPCWSTR manifestPath,
                                                      const AssemblyInstallReference* reference) = 0;
};

namespace {

class FusionCache final : public AssemblyCache {
public:
    FusionCache(UniqueModule library, IAssemblyCacheCalls* cache) : library_(std::move(library)), cache_(cache) {}
    ~FusionCache() override {
        // The interface goes before the library that holds its code.
        cache_.Reset();
    }

    bool Install(uint32_t flags, const Text& manifestPath, const Text& identifier) override {
        const AssemblyInstallReference reference = Reference(identifier);
        return SUCCEEDED(cache_.Get()->InstallAssembly(flags, W(manifestPath), &reference));
    }
    bool Uninstall(const Text& assemblyName, const Text& identifier, bool withReference) override {
        const AssemblyInstallReference reference = Reference(identifier);
        return SUCCEEDED(
            cache_.Get()->UninstallAssembly(0, W(assemblyName), withReference ? &reference : nullptr, nullptr));
    }

private:
    // Points into `identifier`, which outlives the call.
    static AssemblyInstallReference Reference(const Text& identifier) {
        return {sizeof(AssemblyInstallReference), 0, kOpaqueStringScheme, W(identifier),
                W(kAssemblyReferenceData.data())};
    }

    UniqueModule library_;
    UniqueCom<IAssemblyCacheCalls> cache_;
};

std::unique_ptr<AssemblyCache> OpenFusion(const Text& fusionPath) {
    UniqueModule library = LoadLibraryQuietly(fusionPath);
    if (!library) return nullptr;
    using CreateCache = HRESULT WINAPI(IAssemblyCacheCalls**, DWORD);
    CreateCache* create = BindProc<CreateCache>(library.Get(), "CreateAssemblyCache");
    if (create == nullptr) return nullptr;
    IAssemblyCacheCalls* cache = nullptr;
    if (FAILED(create(&cache, 0)) || cache == nullptr) return nullptr;
    return std::make_unique<FusionCache>(std::move(library), cache);
}

bool WriteProgramResource(const Text& resource, const Text& path) {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC info = ::FindResourceW(module, W(resource), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    const HGLOBAL data = info != nullptr ? ::LoadResource(module, info) : nullptr;
    const void* bytes = data != nullptr ? ::LockResource(data) : nullptr;
    if (bytes == nullptr) return false;
    const DWORD size = ::SizeofResource(module, info);
    const UniqueKernelHandle file(
        ::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return ::WriteFile(file.Get(), bytes, size, &written, nullptr) && written == size;
}

}  // namespace

DotNetFunctions PlatformDotNetCalls() {
    DotNetFunctions table;
    table.ReadMachineString = [](const Text& key, const Text& name, Text& value) {
        uint32_t error = 0;
        return RegReadString(kHkeyLocalMachine, key, name, error, value);
    };
    table.MachineKeyExists = [](const Text& key) { return RegKeyExists(kHkeyLocalMachine, key, Text()); };
    table.OpenAssemblyCache = OpenFusion;
    table.WriteResource = WriteProgramResource;
    table.RunAndWait = [](const Text& program, const Text& parameters, const Text& folder) {
        return static_cast<int32_t>(RunAndWait(program, parameters, folder, false, true));
    };
    table.WindowsFolder = [] {
        wchar_t buffer[MAX_PATH] = {};
        const UINT length = ::GetWindowsDirectoryW(buffer, MAX_PATH);
        return length == 0 || length >= MAX_PATH ? Text() : FromW(buffer);
    };
    table.IsWow64 = [] { return IsWow64(); };
    table.FileExists = [](const Text& path) { return LongPathFileExists(path); };
    table.Installer = []() -> MsiApiFunctions& { return MsiApi(); };
    return table;
}

}  // namespace qiv
