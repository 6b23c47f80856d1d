/*
 * Runs StubSizeFromHeaders on arbitrary bytes; EInOutError is the one exception it may raise.
 */
#include <cstddef>
#include <cstdint>

#include "core/errors.h"
#include "core/stub_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)qiv::StubSizeFromHeaders(data, size);
    } catch (const qiv::EInOutError&) {
    }
    return 0;
}
