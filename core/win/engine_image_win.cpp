/*
 * Tells whether the running program file is longer than its stub, by comparing the file's size on
 * disk with the stub size worked out from the headers already mapped in memory.
 */
#include "core/win/engine_image.h"

#include <vector>

#include "core/stub_size.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/wide.h"

namespace qiv {

uint32_t GetStubSize(HMODULE module) {
    // The headers of a mapped image lie in its first page, which is always
    // committed; the section table of the engine fits well inside it.
    MEMORY_BASIC_INFORMATION info{};
    ThrowLastErrorIf(::VirtualQuery(module, &info, sizeof(info)) == 0, u"Cannot read the program image");
    // Counts from module to the end of the region, not from the region's base, and so bounds what
    // the header parser may read.
    const size_t readable =
        reinterpret_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize -
        reinterpret_cast<const uint8_t*>(module);
    return StubSizeFromHeaders(reinterpret_cast<const uint8_t*>(module), readable);
}

Text ProgramFilePath() {
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return Text();
        // A result equal to the buffer size means the path was cut. The buffer then doubles from
        // 260 units up to 33280, the last size tried.
        if (n < buffer.size()) return FromW(buffer.data(), n);
        if (buffer.size() >= 32768) return Text();
        buffer.assign(buffer.size() * 2, L'\0');
    }
}

bool HasAppendedData() {
    const Text path = ProgramFilePath();
    if (path.empty()) return false;
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) return false;
    // A file that ends exactly at the stub has nothing appended.
    return static_cast<uint64_t>(size.QuadPart) > GetStubSize(::GetModuleHandleW(nullptr));
}

}  // namespace qiv
