/*
 * Builds small PE images in memory and checks the size StubSizeFromHeaders derives from them: the
 * largest raw pointer plus raw size in the section table, zero without sections, and EInOutError
 * when the headers do not fit into the given length.
 */
#include "core/stub_size.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"

namespace qiv {
namespace {

// A minimal image: NT headers at 0x80, sections given as (raw size, raw pointer).
std::vector<uint8_t> Image(std::initializer_list<std::pair<uint32_t, uint32_t>> sections) {
    const size_t nt = 0x80;
    std::vector<uint8_t> img(nt + kSectionTableOffset + sections.size() * kSectionHeaderSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) img.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(kNtHeadersOffsetField, nt);
    img[nt + kSectionCountOffset] = static_cast<uint8_t>(sections.size());
    size_t at = nt + kSectionTableOffset;
    for (auto [raw, ptr] : sections) {
        put32(at + 16, raw);
        put32(at + 20, ptr);
        at += kSectionHeaderSize;
    }
    return img;
}

TEST(StubSize, LargestSectionEndWinsWhateverTheOrder) {
    // The ends are 0x600, 0x3000 and 0xC00, so the winner is neither the first nor the last entry.
    auto img = Image({{0x200, 0x400}, {0x1000, 0x2000}, {0x600, 0x600}});
    EXPECT_EQ(StubSizeFromHeaders(img.data(), img.size()), 0x3000u);
}

TEST(StubSize, NoSectionsGivesZero) {
    auto img = Image({});
    EXPECT_EQ(StubSizeFromHeaders(img.data(), img.size()), 0u);
}

TEST(StubSize, TruncatedHeadersRaiseInputError) {
    auto img = Image({{0x200, 0x400}, {0x200, 0x600}});
    // The last cut leaves the second section header a single byte short.
    for (size_t cut : {size_t{0}, size_t{0x3F}, size_t{0x80 + 100}, img.size() - 1}) {
        EXPECT_THROW(StubSizeFromHeaders(img.data(), cut), EInOutError) << "cut at " << cut;
    }
    // NT headers offset pointing far beyond the buffer.
    img[kNtHeadersOffsetField + 3] = 0xFF;
    // The field is little-endian, so its highest byte makes the offset 0xFF000080.
    EXPECT_THROW(StubSizeFromHeaders(img.data(), img.size()), EInOutError);
}

}  // namespace
}  // namespace qiv
