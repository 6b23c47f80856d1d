#include "core/win/engine_image.h"

#include "core/errors.h"
#include "core/stub_size.h"
#include "core/win/handle.h"

namespace qiv {

uint32_t GetStubSize(HMODULE module) {
    // The headers of a mapped image lie in its first page, which is always
    // committed; the section table of the engine fits well inside it.
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(module, &info, sizeof(info)) == 0)
        throw EOSError(u"Cannot read the program image");
    const size_t readable =
        reinterpret_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize -
        reinterpret_cast<const uint8_t*>(module);
    return StubSizeFromHeaders(reinterpret_cast<const uint8_t*>(module), readable);
}

bool HasAppendedData() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, sizeof(path) / sizeof(path[0]));
    if (n == 0 || n >= sizeof(path) / sizeof(path[0])) return false;
    UniqueKernelHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) return false;
    return static_cast<uint64_t>(size.QuadPart) > GetStubSize(::GetModuleHandleW(nullptr));
}

}  // namespace qiv
