// The one exception type inside the archive library: a failure with the
// library's error number (qiv_lib.h), turned into the answer 0 and the
// number of GetLastArchiveError at the export boundary.
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/errors.h"

namespace qiv {

class ArchiveFailure : public Exception {
public:
    ArchiveFailure(int32_t number, Text message) : Exception(std::move(message)), number_(number) {}
    int32_t Number() const noexcept { return number_; }
    const char16_t* ClassName() const noexcept override { return u"ArchiveFailure"; }

private:
    int32_t number_;
};

}  // namespace qiv
