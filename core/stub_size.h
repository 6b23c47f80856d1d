// Where a program file's own image ends and appended data begins: the
// largest PointerToRawData + SizeOfRawData over the section headers.
// Portable: reads the headers from a byte buffer (the loaded image, or the
// start of a file).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qiv {

// Offsets fixed by the 32-bit image layout the engine is built with.
constexpr size_t kNtHeadersOffsetField = 0x3C;
constexpr size_t kSectionCountOffset = 6;
constexpr size_t kSectionTableOffset = 248;
constexpr size_t kSectionHeaderSize = 40;

// The stub size of the image whose headers start at `image`. Raises
// EInOutError when the headers do not fit into `size` bytes.
uint32_t StubSizeFromHeaders(const uint8_t* image, size_t size);

}  // namespace qiv
