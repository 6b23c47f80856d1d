// A bounds-checked reading position in a byte span, shared by the readers
// of component streams and of their binary payloads. Every read checks
// what is left first and raises EReadError with the position.
// Portable: includes no OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/text.h"
#include "ui/form_stream.h"

namespace qiv::ui {

class ByteCursor {
public:
    // `endsInside` starts the message of a read past the end ("stream ends
    // inside "), followed by what was being read.
    ByteCursor(std::span<const uint8_t> data, TextView endsInside) : data_(data), endsInside_(endsInside) {}

    size_t Pos() const { return pos_; }
    size_t Left() const { return data_.size() - pos_; }

    [[noreturn]] void Fail(TextView what, size_t at) const { throw EReadError(what, at); }
    [[noreturn]] void Fail(TextView what) const { Fail(what, pos_); }

    void Need(size_t n, const char* what) const {
        if (n > Left()) Fail(Text(endsInside_) + FromAscii(what));
    }
    uint8_t U8(const char* what) {
        Need(1, what);
        return data_[pos_++];
    }
    uint8_t Peek(const char* what) const {
        Need(1, what);
        return data_[pos_];
    }
    std::span<const uint8_t> Bytes(size_t n, const char* what) {
        Need(n, what);
        auto out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    // An unsigned little-endian number of `n` bytes (at most 8).
    uint64_t Little(size_t n, const char* what) {
        const auto b = Bytes(n, what);
        uint64_t v = 0;
        for (size_t i = n; i-- > 0;) v = (v << 8) | b[i];
        return v;
    }

protected:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;

private:
    TextView endsInside_;
};

}  // namespace qiv::ui
