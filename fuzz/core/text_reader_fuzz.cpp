// Drives the text reader with a small sequence of operations over arbitrary
// data until the data ends or an item fails; every read must either consume
// data or raise, so the run always ends.
//
// Input: the first byte gives the number of operation bytes (0 to 7, low
// three bits); those bytes follow, each choosing line, block, number or
// block into a hashed list; the rest is the data. The operations repeat in a
// cycle.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/string_list.h"
#include "core/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t opCount = data[0] & 7;
    if (opCount == 0) opCount = 1;
    if (size < 1 + opCount) return 0;
    const uint8_t* ops = data + 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 1 + opCount), size - 1 - opCount);

    qiv::TextReader reader(bytes);
    qiv::THashedStringList list;
    // Each operation consumes at least one line, so there can be no more
    // operations than bytes (plus the one that meets the end).
    size_t steps = 0;
    int errors = 0;
    for (size_t i = 0;; ++i) {
        if (++steps > bytes.size() + 2) {
            std::fprintf(stderr, "text reader made no progress\n");
            std::abort();
        }
        const bool atEnd = reader.AtEnd();
        try {
            switch (ops[i % opCount] & 3) {
                case 0: (void)reader.ReadLine(); break;
                case 1: (void)reader.ReadBlock(); break;
                case 2: (void)reader.ReadNumber(); break;
                case 3: reader.ReadBlock(list); break;
            }
        } catch (const qiv::EInOutError&) {
            // A bad number consumes its line and reading goes on (for a few
            // errors: raising is what costs time here); at the end every item
            // raises.
            if (reader.AtEnd() || ++errors > 4) break;
            continue;
        }
        if (atEnd) {
            std::fprintf(stderr, "an item was read past the end of the data\n");
            std::abort();
        }
    }
    // The block reader never hands on its closing line.
    if (list.IndexOf(u"$") >= 0) {
        std::fprintf(stderr, "a block kept its closing line\n");
        std::abort();
    }
    return 0;
}
