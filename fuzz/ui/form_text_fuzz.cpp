// Form text compiler on arbitrary text: it either raises EParserError or
// gives a tree whose compiled bytes read back into the same tree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/form_stream.h"
#include "ui/form_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qiv::ui;
    FormNode parsed;
    try {
        parsed = ParseFormText(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const EParserError&) {
        return 0;
    }
    if (!(ReadFormStream(WriteFormStream(parsed)) == parsed)) __builtin_trap();
    return 0;
}
