// The engine's own text files: UTF-8, lines ended by CR LF, an optional
// leading byte-order mark, blocks of lines closed by a line that is exactly
// "$". TextReader reads such data item by item from a byte buffer;
// TextWriter produces it.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

class TextReader {
public:
    // Reads `bytes`; a leading UTF-8 byte-order mark is skipped, data
    // without one is read from its first byte.
    explicit TextReader(std::string bytes);

    // Loads the whole file at `path`. A file that cannot be opened raises
    // EFileStreamError "Cannot open file "<path>"", a failing read
    // EFileStreamError "Stream read error".
    static TextReader FromFile(const Text& path);

    // True when no line is left. A final line break does not leave an empty
    // line behind it.
    bool AtEnd() const { return pos_ >= bytes_.size(); }

    // One line, taken whole (it may be empty). A line ends at CR LF, a lone
    // CR or a lone LF; invalid UTF-8 becomes U+FFFD.
    Text ReadLine();

    // Lines up to a line that is exactly "$"; that line is consumed and not
    // part of the block. ReadBlock(list) appends the lines to `list`, and
    // only when the whole block was read.
    std::vector<Text> ReadBlock();
    void ReadBlock(TStringList& list);

    // A decimal integer on one line: leading blanks (space, tab) skipped, an
    // optional sign, digits; the rest of the line is ignored. A line that
    // does not start so, or a number outside the 64-bit range, raises
    // EInOutError "Invalid numeric input".
    int64_t ReadNumber();

    // Every item above raises EInOutError "Read beyond end of file" when the
    // data ends before the item does (no line left, or a block without its
    // "$" line).

private:
    std::string bytes_;
    size_t pos_ = 0;
};

class TextWriter {
public:
    // The data starts with a UTF-8 byte-order mark unless `withBom` is false.
    explicit TextWriter(bool withBom = true);

    // Writes `line` and CR LF. The line must hold no line break of its own,
    // or it reads back as several lines.
    void WriteLine(TextView line);

    // Writes the lines and then the closing "$" line. A line that is exactly
    // "$" would end the block early when read; such lines must be escaped
    // by the caller.
    void WriteBlock(const std::vector<Text>& lines);
    void WriteBlock(const TStringList& list) { WriteBlock(list.Lines()); }

    const std::string& Bytes() const { return bytes_; }

    // Creates or overwrites the file at `path` with the bytes written so far.
    // Raises EFileStreamError "Cannot create file "<path>"" when the file
    // cannot be created and "Stream write error" when writing fails.
    void SaveToFile(const Text& path) const;

private:
    std::string bytes_;
};

}  // namespace qiv
