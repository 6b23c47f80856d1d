// Win32 back-end of the registry layer: the system's registry calls, every
// open and create in the calling thread's registry view.
#include <windows.h>

#include "core/win/handle.h"
#include "core/win/platform_mode.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "system/registry_backend.h"

namespace qiv {

namespace {

using registry_backend::KeyAccess;
using registry_backend::KeyPtr;

// A name of the calls: null for the empty name (the default value).
const wchar_t* NameOrNull(const Text& name) { return name.empty() ? nullptr : W(name); }

// RegDeleteKeyExW, which Windows XP (32-bit) lacks, from the loaded advapi32.
// A remote registry of such a system answers it with this code.
constexpr LSTATUS kProcedureOutOfRange = 1745;

using DeleteKeyEx = LSTATUS WINAPI(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved);

DeleteKeyEx* DeleteKeyExEntry() {
    static DeleteKeyEx* const entry = BindProc<DeleteKeyEx>(::GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW");
    return entry;
}

class WinKey : public registry_backend::Key {
public:
    // A predefined key of the local registry, which is never closed.
    explicit WinKey(HKEY predefined) : key_(predefined) {}
    // A key this object owns.
    explicit WinKey(UniqueRegKey owned) : owned_(std::move(owned)), key_(owned_.Get()) {}

    uint32_t Open(const Text& path, KeyAccess access, KeyPtr& out) override {
        const REGSAM rights = (access == KeyAccess::Read ? KEY_READ : KEY_WRITE) | RegistryViewFlag();
        UniqueRegKey opened;
        if (const LSTATUS error = ::RegOpenKeyExW(key_, W(path), 0, rights, opened.Put())) return error;
        out = std::make_unique<WinKey>(std::move(opened));
        return 0;
    }

    uint32_t Create(const Text& path, KeyPtr& out) override {
        UniqueRegKey created;
        if (const LSTATUS error = ::RegCreateKeyExW(key_, W(path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                    KEY_WRITE | RegistryViewFlag(), nullptr, created.Put(), nullptr))
            return error;
        out = std::make_unique<WinKey>(std::move(created));
        return 0;
    }

    uint32_t DeleteKey(const Text& path) override {
        if (DeleteKeyEx* deleteEx = DeleteKeyExEntry()) {
            const LSTATUS error = deleteEx(key_, W(path), RegistryViewFlag(), 0);
            if (error != kProcedureOutOfRange) return error;
        }
        return ::RegDeleteKeyW(key_, W(path));
    }

    uint32_t SetValue(const Text& name, uint32_t type, const void* data, uint32_t size) override {
        return ::RegSetValueExW(key_, NameOrNull(name), 0, type, static_cast<const BYTE*>(data), size);
    }

    uint32_t QueryValue(const Text& name, uint32_t& type, uint32_t& size, uint8_t* buffer) override {
        DWORD valueType = 0;
        DWORD bytes = size;
        const LSTATUS error = ::RegQueryValueExW(key_, NameOrNull(name), nullptr, &valueType, buffer, &bytes);
        type = valueType;
        size = bytes;
        return error;
    }

    uint32_t DeleteValue(const Text& name) override { return ::RegDeleteValueW(key_, NameOrNull(name)); }

    uint32_t EnumName(bool subKeys, uint32_t index, Text& name) override {
        wchar_t buffer[registry_backend::kNameRoom];
        DWORD length = registry_backend::kNameRoom;
        const LSTATUS error =
            subKeys ? ::RegEnumKeyExW(key_, index, buffer, &length, nullptr, nullptr, nullptr, nullptr)
                    : ::RegEnumValueW(key_, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_SUCCESS) name = FromW(buffer, length);
        return error;
    }

private:
    UniqueRegKey owned_;
    HKEY key_;
};

}  // namespace

namespace registry_backend {

uint32_t OpenRoot(uint32_t root, const Text& machine, KeyPtr& out) {
    // The predefined handles are sign-extended 32-bit values.
    const HKEY predefined = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
    if (machine.empty()) {
        out = std::make_unique<WinKey>(predefined);
        return 0;
    }
    UniqueRegKey connected;
    if (const LSTATUS error = ::RegConnectRegistryW(W(machine), predefined, connected.Put())) return error;
    out = std::make_unique<WinKey>(std::move(connected));
    return 0;
}

}  // namespace registry_backend

}  // namespace qiv
