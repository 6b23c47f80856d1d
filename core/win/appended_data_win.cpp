/*
 * Copies the tail of one file into another, block by block through one buffer. The source is
 * opened and measured before the target is created, so an existing target stays untouched when
 * there is nothing to copy.
 */
#include "core/win/appended_data_win.h"

#include <vector>

#include "core/errors.h"
#include "core/win/engine_image.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

constexpr DWORD kChunk = 64 * 1024;

}  // namespace

UniqueKernelHandle CopyAppendedData(const Text& sourceFile, const Text& targetFile, HMODULE module, uint32_t size) {
    // The running program file is mapped by the loader; sharing reads and
    // writes lets it (and a library in use) be opened beside that mapping.
    UniqueKernelHandle source(::CreateFileW(W(sourceFile), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!source) throw EFileStreamError(FormatMessageText(u"Cannot open file \"%s\"", {sourceFile}));

    const uint64_t start = size != 0 ? size : GetStubSize(module);
    LARGE_INTEGER fileSize{};
    if (!::GetFileSizeEx(source.Get(), &fileSize)) throw EFileStreamError(u"Stream read error");
    // This also keeps the unsigned subtraction for `left` from wrapping when the file is shorter
    // than `start`.
    if (static_cast<uint64_t>(fileSize.QuadPart) <= start) return UniqueKernelHandle();

    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(start);
    if (!::SetFilePointerEx(source.Get(), offset, nullptr, FILE_BEGIN)) throw EFileStreamError(u"Stream read error");

    UniqueKernelHandle target(::CreateFileW(W(targetFile), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target) throw EFileStreamError(FormatMessageText(u"Cannot create file \"%s\"", {targetFile}));

    std::vector<char> buffer(kChunk);
    uint64_t left = static_cast<uint64_t>(fileSize.QuadPart) - start;
    while (left > 0) {
        // Compared in 64 bits before the cast, so a huge tail is not truncated; 150,000 bytes go
        // as 65,536, 65,536 and 18,928.
        const DWORD want = left < kChunk ? static_cast<DWORD>(left) : kChunk;
        DWORD got = 0;
        // At the end of a file ReadFile succeeds with 0 bytes; without that test a source that
        // shrank meanwhile would loop forever.
        if (!::ReadFile(source.Get(), buffer.data(), want, &got, nullptr) || got == 0)
            throw EFileStreamError(u"Stream read error");
        DWORD written = 0;
        if (!::WriteFile(target.Get(), buffer.data(), got, &written, nullptr) || written != got)
            throw EFileStreamError(u"Stream write error");
        left -= got;
    }
    // The file pointer now stands at the end of the copy.
    return target;
}

}  // namespace qiv
