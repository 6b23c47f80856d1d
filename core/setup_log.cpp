/*
 * Encodes lines as UTF-16LE and appends them to a log file that is opened and closed again within
 * one call. The free functions at the end hand their text and Run().LogFileName to one shared
 * SetupLogWriter. Both of its append methods meet in AppendLines, which takes the lock, settles
 * the truncation and writes. The lock is not recursive, so code that runs under it must not call
 * back into the same writer.
 */
#include "core/setup_log.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "core/run_state.h"
#include "core/string_list.h"

namespace qiv {

namespace {

SetupLogWriter& ProcessLog() {
    static SetupLogWriter log;
    return log;
}

}  // namespace

void WriteUtf16Line(std::ostream& out, TextView line) {
    std::string bytes;
    bytes.reserve((line.size() + 2) * 2);
    // Splitting by hand puts the low byte first on any host: u'A' (0x0041) becomes 41 00, and "A"
    // with its CR LF takes (1 + 2) x 2 = 6 bytes.
    auto put = [&bytes](char16_t unit) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    };
    for (char16_t unit : line) put(unit);
    put(u'\r');
    put(u'\n');
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SetupLogWriter::Append(TextView fileName, TextView line) {
    if (fileName.empty()) return;
    const Text one[] = {Text(line)};
    AppendLines(fileName, one);
}

void SetupLogWriter::AppendText(TextView fileName, TextView text) {
    TStringList lines;
    lines.SetText(text);
    AppendLines(fileName, lines.Lines());
}

void SetupLogWriter::AppendLines(TextView fileName, std::span<const Text> lines) {
    if (fileName.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed truncation still counts as the first write.
    const bool truncate = std::exchange(firstWrite_, false);
    try {
        const std::filesystem::path path{Text(fileName)};
        // The stream lives only in this branch and is closed at its end, before the file is opened
        // again below.
        if (truncate) std::ofstream create(path, std::ios::binary | std::ios::trunc);
        // Opened for reading and writing, so a file that vanished since the
        // first write is not created again.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        if (!file) return;
        // Opening for input and output starts at offset 0; without this seek the new lines would
        // overwrite the oldest ones.
        file.seekp(0, std::ios::end);
        for (const Text& line : lines) WriteUtf16Line(file, line);
    } catch (const std::exception&) {
        // The line is lost; the run goes on.
    }
}

bool SetupLogWriter::FirstWrite() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstWrite_;
}

void SetupLogWriter::ClearFirstWrite() {
    std::lock_guard<std::mutex> lock(mutex_);
    firstWrite_ = false;
}

void AppendLogLine(TextView line) { ProcessLog().Append(Run().LogFileName, line); }

void AppendLogText(TextView text) { ProcessLog().AppendText(Run().LogFileName, text); }

bool LogFirstWrite() { return ProcessLog().FirstWrite(); }

void ClearLogFirstWrite() { ProcessLog().ClearFirstWrite(); }

}  // namespace qiv
