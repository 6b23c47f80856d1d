// form_compile <form.txt> <form.dfm>: compiles the text form of a component
// stream (ui/form_text.h) to its binary form. The build runs it over the
// engine's own form resources before the resource compiler carries them.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/text.h"
#include "ui/form_text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: form_compile <form.txt> <form.dfm>\n";
        return 2;
    }
    std::string source;
    try {
        source = qiv::ReadWholeFile(qiv::FromUtf8(argv[1]));
    } catch (const qiv::Exception&) {
        std::cerr << "form_compile: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<uint8_t> binary;
    try {
        binary = qiv::ui::CompileFormText(source);
    } catch (const qiv::Exception& e) {
        std::cerr << argv[1] << ": " << qiv::ToUtf8(e.Message()) << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
    out.close();
    if (!out) {
        std::cerr << "form_compile: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
