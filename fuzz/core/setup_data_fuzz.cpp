// Reads arbitrary bytes as appended setup data. The read must end on every
// input, either with a model or with an input error. A model that was read
// must be writable, and what is written must read back to the same model:
// writing it once more gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/script_model.h"
#include "core/setup_data.h"
#include "core/text_file.h"

namespace {

std::string Written(const qiv::ScriptModel& model) {
    qiv::TextWriter writer;
    qiv::WriteAppendedSetupData(model, writer);
    return writer.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qiv::ScriptModel model;
    try {
        qiv::TextReader reader(std::string(reinterpret_cast<const char*>(data), size));
        qiv::ReadAppendedSetupData(reader, model);
    } catch (const qiv::EInOutError&) {
        return 0;
    }
    const std::string once = Written(model);
    qiv::ScriptModel again;
    qiv::TextReader reader(once);
    qiv::ReadAppendedSetupData(reader, again);
    if (Written(again) != once || again.InitialTitle != model.InitialTitle ||
        again.DefaultLanguageName != model.DefaultLanguageName) {
        std::fprintf(stderr, "setup data did not read back as written\n");
        std::abort();
    }
    return 0;
}
