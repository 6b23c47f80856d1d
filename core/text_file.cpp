#include "core/text_file.h"

#include <filesystem>
#include <fstream>
#include <limits>

#include "core/errors.h"
#include "core/file_utils.h"

namespace qiv {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

[[noreturn]] void EndOfData() { throw EInOutError(u"Read beyond end of file"); }

[[noreturn]] void NotANumber() { throw EInOutError(u"Invalid numeric input"); }

// The decimal integer at the start of `line` (after blanks); the rest of the
// line is ignored.
int64_t ParseNumber(TextView line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == u'+' || line[i] == u'-')) {
        negative = line[i] == u'-';
        ++i;
    }
    // Accumulated as a magnitude, so that INT64_MIN is reachable.
    const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{std::numeric_limits<int64_t>::max()};
    uint64_t magnitude = 0;
    const size_t firstDigit = i;
    for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i) {
        const uint64_t digit = line[i] - u'0';
        if (magnitude > (limit - digit) / 10) NotANumber();
        magnitude = magnitude * 10 + digit;
    }
    if (i == firstDigit) NotANumber();
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace

TextReader::TextReader(std::string bytes) : bytes_(std::move(bytes)) {
    if (std::string_view(bytes_).substr(0, kBom.size()) == kBom) pos_ = kBom.size();
}

TextReader TextReader::FromFile(const Text& path) { return TextReader(ReadWholeFile(path)); }

Text TextReader::ReadLine() {
    if (AtEnd()) EndOfData();
    // CR and LF bytes never occur inside a UTF-8 sequence, so the line can be
    // cut before it is decoded.
    const size_t end = bytes_.find_first_of("\r\n", pos_);
    const size_t stop = end == std::string::npos ? bytes_.size() : end;
    Text line = FromUtf8(std::string_view(bytes_).substr(pos_, stop - pos_));
    pos_ = stop;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
    // LF after CR belongs to the same break; after anything else it is one.
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    return line;
}

std::vector<Text> TextReader::ReadBlock() {
    std::vector<Text> lines;
    for (;;) {
        Text line = ReadLine();
        if (line == u"$") return lines;
        lines.push_back(std::move(line));
    }
}

void TextReader::ReadBlock(TStringList& list) {
    std::vector<Text> lines = ReadBlock();
    list.BeginUpdate();
    for (Text& line : lines) list.Add(std::move(line));
    list.EndUpdate();
}

int64_t TextReader::ReadNumber() { return ParseNumber(ReadLine()); }

TextWriter::TextWriter(bool withBom) {
    if (withBom) bytes_.assign(kBom);
}

void TextWriter::WriteLine(TextView line) {
    bytes_.append(ToUtf8(line));
    bytes_.append("\r\n");
}

void TextWriter::WriteBlock(const std::vector<Text>& lines) {
    for (const Text& line : lines) WriteLine(line);
    WriteLine(u"$");
}

void TextWriter::SaveToFile(const Text& path) const {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    if (!out) throw EFileStreamError(FormatMessageText(u"Cannot create file \"%s\"", {path}));
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    out.flush();
    if (!out) throw EFileStreamError(u"Stream write error");
}

}  // namespace qiv
