// Reads arbitrary bytes as the four files of an undo journal, then checks
// what every reader relies on: the lists come out equal in length, every
// data line splits (and splits again, boundedly) into items that a data
// line writes back and reads back unchanged, and a repair leaves the
// journal reading as it did, with files of equal length.
//
// Input: the bytes of the elements, data, weight and bitness files in
// that order, separated by the byte 0xFE; a file after the last separator
// given does not exist.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "engines/native_journal.h"

namespace {

using qiv::Text;

std::map<Text, std::string>& Files() {
    static std::map<Text, std::string> files;
    return files;
}

// The journal's system calls over the files above.
void UseMemoryFiles() {
    static bool done = false;
    if (done) return;
    done = true;
    qiv::NativeJournalFunctions& table = qiv::NativeJournalSystem();
    table.FileExists = [](const Text& path) { return Files().count(path) > 0; };
    table.FolderExists = [](const Text&) { return true; };
    table.ReadFile = [](const Text& path) {
        const auto it = Files().find(path);
        if (it == Files().end()) throw qiv::EFileStreamError(u"Cannot open file");
        return it->second;
    };
    table.WriteFileFlushed = [](const Text& path, const std::string& bytes) { Files()[path] = bytes; };
    table.ReplaceFile = [](const Text& from, const Text& to) {
        Files()[to] = Files()[from];
        Files().erase(from);
    };
}

[[noreturn]] void Fail(const char* what, const Text& line) {
    std::fprintf(stderr, "journal check failed (%s) at: %s\n", what, qiv::ToUtf8(line).c_str());
    std::abort();
}

struct Read {
    std::vector<Text> elements, data, weights, bitness;
    bool operator==(const Read&) const = default;
};

Read ReadBack(const Text& base) {
    const qiv::NativeLogLists logs = qiv::ReadNativeLogs(base);
    const int n = logs.Elements.Count();
    if (logs.Data.Count() != n || logs.Weights.Count() != n || logs.Bitness.Count() != n)
        Fail("lists of unequal length", base);
    return {logs.Elements.Lines(), logs.Data.Lines(), logs.Weights.Lines(), logs.Bitness.Lines()};
}

void CheckDataLine(const Text& element, const Text& line) {
    const std::vector<Text> nested = qiv::SplitNativeLogData(line);
    const std::vector<Text> items = qiv::NativeLogDataItems(element, line);
    const std::vector<Text> once = qiv::SplitNativeLogDataOnce(line);
    if (!qiv::NativeLogDataNests(element) && items != once) Fail("plain data split again", line);
    for (const std::vector<Text>* list : {&nested, &once}) {
        const Text written = qiv::JoinNativeLogData(*list);
        if (written.find_first_of(u"\r\n") != Text::npos) Fail("a line break in a data line", written);
        if (qiv::SplitNativeLogDataOnce(written) != *list) Fail("items do not read back", written);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseMemoryFiles();
    Files().clear();
    const Text base = u"J:\\journal";
    const qiv::NativeLogFiles names = qiv::NativeLogFileNames(base);
    const Text paths[] = {names.Elements, names.Data, names.Weights, names.Bitness};
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (const Text& path : paths) {
        const size_t end = input.find('\xFE', start);
        Files()[path] = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        start = end + 1;
    }

    const Read first = ReadBack(base);
    for (size_t i = 0; i < first.elements.size(); ++i) CheckDataLine(first.elements[i], first.data[i]);

    qiv::RepairNativeLogFiles(paths[0], paths[1], paths[2], paths[3], false);
    if (ReadBack(base) != first) Fail("a repair changed what the journal reads", base);
    size_t lines = SIZE_MAX;
    for (const Text& path : paths) {
        if (Files().count(path) == 0) continue;
        const size_t count = qiv::ParseNativeLogLines(Files()[path]).size();
        if (lines != SIZE_MAX && count != lines) Fail("repaired files of unequal length", path);
        lines = count;
    }
    return 0;
}
