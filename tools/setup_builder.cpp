// setup_builder: turns a setup description into a runnable setup.
//
//   setup_builder <engine.exe> <description> <output.exe>
//       writes a copy of the engine, cut to its stub size (the end of its last
//       section), with the setup data appended
//   setup_builder --data-only <description> <output.dat>
//       writes the setup data alone
//
// The description form is documented in core/setup_description.h. Every
// statement without an explicit GUID gets a random one, as do a missing
// product code and revision code, so two builds of one description differ
// in those GUIDs. Exit code 0 on success, 1 on a failed build, 2 on a usage
// error.
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/script_model.h"
#include "core/setup_data.h"
#include "core/setup_description.h"
#include "core/stub_size.h"
#include "core/text_file.h"

namespace {

struct BuildJob {
    std::string engine;       // empty with --data-only
    std::string description;
    std::string output;
};

// The things a build writes, in order. A setup is made of the program file
// now; files beside it (the language file, the resource archive) become
// further steps.
struct OutputStep {
    const char* what;
    std::function<void(const qiv::ScriptModel&, const BuildJob&)> run;
};

std::vector<char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw qiv::EFileStreamError(qiv::FromUtf8("Cannot open file \"" + path + "\""));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw qiv::EFileStreamError(u"Stream read error");
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<char>& head, const std::string& tail) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw qiv::EFileStreamError(qiv::FromUtf8("Cannot create file \"" + path + "\""));
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    out.flush();
    if (!out) throw qiv::EFileStreamError(u"Stream write error");
}

std::string SetupDataBytes(const qiv::ScriptModel& model) {
    qiv::TextWriter writer;
    qiv::WriteAppendedSetupData(model, writer);
    return writer.Bytes();
}

void WriteSetupProgram(const qiv::ScriptModel& model, const BuildJob& job) {
    std::vector<char> engine = ReadBytes(job.engine);
    const uint32_t stub =
        qiv::StubSizeFromHeaders(reinterpret_cast<const uint8_t*>(engine.data()), engine.size());
    if (stub > engine.size())
        throw qiv::EInOutError(qiv::FromUtf8("the engine's sections end beyond its file: " + job.engine));
    // Anything after the last section (a symbol table, an old signature or
    // old data) would sit between the image and the new data.
    engine.resize(stub);
    WriteBytes(job.output, engine, SetupDataBytes(model));
}

void WriteDataFile(const qiv::ScriptModel& model, const BuildJob& job) {
    WriteBytes(job.output, {}, SetupDataBytes(model));
}

int Usage() {
    std::cerr << "usage: setup_builder <engine.exe> <description> <output.exe>\n"
                 "       setup_builder --data-only <description> <output.dat>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    BuildJob job;
    std::vector<OutputStep> steps;
    if (std::string(argv[1]) == "--data-only") {
        steps.push_back({"setup data", WriteDataFile});
    } else {
        job.engine = argv[1];
        steps.push_back({"setup program", WriteSetupProgram});
    }
    job.description = argv[2];
    job.output = argv[3];

    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    std::mt19937_64 random(seed);

    const char* step = "description";
    try {
        qiv::ScriptModel model;
        qiv::ParseSetupDescription(qiv::FromUtf8(job.description), qiv::TextReader::FromFile,
                                   [&] { return qiv::RandomGuidText(random); }, model);
        for (const OutputStep& s : steps) {
            step = s.what;
            s.run(model, job);
        }
    } catch (const std::exception& e) {
        std::cerr << "setup_builder: " << step << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
