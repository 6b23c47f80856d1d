/*
 * Turns an extraction request, an item list and a reply into the bytes of line-based text files
 * and back, and converts between raw bytes and Base64 text. Request fields are known by their line
 * position alone, so RequestFileBytes and ParseRequestFile must keep the same order. The functions
 * work on bytes in memory and keep no state between calls.
 */
#include "media/archive_request.h"

#include "core/case_map.h"
#include "core/errors.h"
#include "core/text_file.h"

namespace qiv {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reading past the end would raise, so a short or empty file gives empty texts for its missing
// lines instead.
Text NextLine(TextReader& reader) { return reader.AtEnd() ? Text() : reader.ReadLine(); }

// Any other text counts as false, a missing line included.
bool ReadTrue(TextView line) { return TextEqual(line, u"TRUE", true); }

int Base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

}  // namespace

std::string RequestFileBytes(const ExtractionRequest& request) {
    TextWriter writer(false);
    writer.WriteLine(request.archive);
    writer.WriteLine(request.protectedPassword);
    writer.WriteLine(request.targetFolder);
    writer.WriteLine(request.flag ? u"TRUE" : u"FALSE");
    writer.WriteLine(request.overwriteAll ? u"TRUE" : u"FALSE");
    return writer.Bytes();
}

ExtractionRequest ParseRequestFile(std::string bytes) {
    TextReader reader(std::move(bytes));
    ExtractionRequest request;
    request.archive = NextLine(reader);
    request.protectedPassword = NextLine(reader);
    request.targetFolder = NextLine(reader);
    request.flag = ReadTrue(NextLine(reader));
    request.overwriteAll = ReadTrue(NextLine(reader));
    return request;
}

Text ItemListPath(TextView requestPath) { return Text(requestPath) + u"items"; }

std::string ItemListBytes(const TStringList& items) {
    TextWriter writer(true);
    for (const Text& item : items.Lines()) writer.WriteLine(item);
    return writer.Bytes();
}

void ParseItemList(std::string bytes, TStringList& items) {
    // Drops earlier entries, so the list ends up with the file's lines only.
    items.Clear();
    TextReader reader(std::move(bytes));
    while (!reader.AtEnd()) items.Add(reader.ReadLine());
}

std::string ReplyBytes(TextView errorText) {
    TextWriter writer(false);
    writer.WriteLine(errorText);
    return writer.Bytes();
}

Text ReadReplyLine(std::string bytes) {
    TextReader reader(std::move(bytes));
    return NextLine(reader);
}

Text Base64Encode(std::string_view bytes) {
    Text out;
    // Each started group of three bytes takes four symbols: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts a byte of 0x80 or more could widen to a negative value where char is
        // signed, and spoil the bits of its neighbours.
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64Alphabet[(v >> shift) & 63]);
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero bits: the single byte 0x41 gives the values 16 and 16,
        // so "QQ==".
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : u'=');
        out.push_back(u'=');
    }
    return out;
}

std::string Base64Decode(TextView text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    size_t symbols = 0;
    size_t padding = 0;
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
        if (c == u'=') {
            ++padding;
            ++symbols;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0 || padding > 0) throw EConvertError(u"Invalid Base64 text");
        // Old bits may shift out at the top; at most 12 are pending here, so none still needed is
        // lost.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Padding counts as symbols, so "QQ" fails where "QQ==" passes; empty text decodes to no
    // bytes.
    if (symbols % 4 != 0 || padding > 2) throw EConvertError(u"Invalid Base64 text");
    return out;
}

}  // namespace qiv
