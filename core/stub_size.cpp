/*
 * Walks the section headers of a program image in a byte buffer and keeps the highest raw-data
 * end, checking each range against the buffer size before reading it.
 */
#include "core/stub_size.h"

#include "core/errors.h"

namespace qiv {

namespace {

// Assembles little-endian bytes one by one, so `p` needs no alignment.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

[[noreturn]] void Truncated() { throw EInOutError(u"Invalid program image: headers truncated"); }

}  // namespace

uint32_t StubSizeFromHeaders(const uint8_t* image, size_t size) {
    if (size < kNtHeadersOffsetField + 4) Truncated();
    // Held in 64 bits so that adding offsets to a large stored value cannot wrap past the checks
    // below.
    const uint64_t nt = Read32(image + kNtHeadersOffsetField);
    if (nt + kSectionTableOffset > size) Truncated();
    const uint16_t sections = Read16(image + nt + kSectionCountOffset);
    const uint64_t table = nt + kSectionTableOffset;
    if (table + static_cast<uint64_t>(sections) * kSectionHeaderSize > size) Truncated();
    // Stays 0 when there are no sections.
    uint32_t stub = 0;
    for (uint16_t i = 0; i < sections; ++i) {
        const uint8_t* h = image + table + static_cast<uint64_t>(i) * kSectionHeaderSize;
        const uint32_t end = Read32(h + 16) + Read32(h + 20);  // 32-bit, as the image stores them
        if (end > stub) stub = end;
    }
    return stub;
}

}  // namespace qiv
