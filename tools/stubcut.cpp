// stubcut <image>: cuts a program file to its stub size (the end of its
// last section), so that nothing follows the last section. Run on the
// engine after it is stripped.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/stub_size.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: stubcut <image>\n";
        return 2;
    }
    std::string bytes;
    try {
        bytes = qiv::ReadWholeFile(qiv::FromUtf8(argv[1]));
    } catch (const qiv::Exception&) {
        std::cerr << "stubcut: cannot read " << argv[1] << "\n";
        return 1;
    }
    try {
        const uint32_t stub =
            qiv::StubSizeFromHeaders(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (stub > bytes.size()) {
            std::cerr << "stubcut: sections end beyond the file (" << stub << " > " << bytes.size() << ")\n";
            return 1;
        }
        std::filesystem::resize_file(argv[1], stub);
    } catch (const std::exception& e) {
        std::cerr << "stubcut: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
