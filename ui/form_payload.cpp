/*
 * Decodes the binary payloads of pictures, glyphs, PNG images and tree nodes into file bytes or
 * node trees, builds picture payloads, and unpacks string lists. The binary parsers read front to
 * back through a PayloadReader, which holds the position and raises the errors. Pictures and
 * glyphs share SizedFile for the size prefix and Check for the signature. Tree nodes carry no
 * layout mark, so ParseTreeNodes runs a new TreeParser for each candidate layout until one fits
 * the payload exactly.
 */
#include "ui/form_payload.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "ui/byte_cursor.h"

namespace qiv::ui {

namespace {

class PayloadReader : public ByteCursor {
public:
    explicit PayloadReader(std::span<const uint8_t> data) : ByteCursor(data, u"payload ends inside ") {}

    // Copies what is left, so the result no longer depends on the payload's memory.
    std::vector<uint8_t> Rest() {
        auto b = Bytes(Left(), "data");
        return {b.begin(), b.end()};
    }
};

bool StartsWith(std::span<const uint8_t> data, std::string_view sig) {
    // The length is tested first, so memcmp cannot read past data shorter than the signature.
    return data.size() >= sig.size() && std::memcmp(data.data(), sig.data(), sig.size()) == 0;
}

bool IsBmp(std::span<const uint8_t> f) { return StartsWith(f, "BM"); }
bool IsJpeg(std::span<const uint8_t> f) { return StartsWith(f, "\xFF\xD8"); }
bool IsPng(std::span<const uint8_t> f) { return StartsWith(f, "\x89PNG\r\n\x1A\n"); }
bool IsIcon(std::span<const uint8_t> f) {
    // The explicit length 4 is needed because the signature starts with a zero byte: taken as a C
    // string it would be empty, and an empty signature matches any data.
    return StartsWith(f, std::string_view("\0\0\1\0", 4)) || StartsWith(f, std::string_view("\0\0\2\0", 4));
}
bool IsMetafile(std::span<const uint8_t> f) {
    // Enhanced metafile: EMR_HEADER (type 1) with " EMF" at offset 40;
    // placeable metafile: its key; plain WMF: type 1 or 2 with a 9-word header.
    if (f.size() >= 44 && f[0] == 1 && f[1] == 0 && f[2] == 0 && f[3] == 0 &&
        std::memcmp(f.data() + 40, " EMF", 4) == 0)
        return true;
    if (StartsWith(f, "\xD7\xCD\xC6\x9A")) return true;
    return f.size() >= 18 && (f[0] == 1 || f[0] == 2) && f[1] == 0 && f[2] == 9 && f[3] == 0;
}

// The size-prefixed file of a bitmap, JPEG or metafile: the size must
// cover the rest of the payload exactly.
std::vector<uint8_t> SizedFile(PayloadReader& r, const char* what) {
    // Taken before the size is read, so a mismatch is reported at the size field and not after it.
    const size_t at = r.Pos();
    const uint64_t size = r.Little(4, "size");
    if (size != r.Left())
        r.Fail(u"size " + IntToText(int64_t(size)) + u" of the " + FromAscii(what) + u" does not match the " +
                   IntToText(int64_t(r.Left())) + u" bytes that follow",
               at);
    return r.Rest();
}

void Check(bool ok, PayloadReader& r, size_t at, const char* format) {
    // Here at is the offset of the file's first byte in the payload, which is 4 past the size
    // field for sized classes.
    if (!ok) r.Fail(u"data is not a " + FromAscii(format) + u" file", at);
}

// One tree-node record layout.
struct NodeLayout {
    bool wide;         // NodeData: UTF-16 text after a length byte
    bool expanded;     // ExpandedImageIndex and Enabled present
    size_t pointer;    // width of the Data field
    // Length of a record without its text and without the size field before it. The smallest
    // layout gives 16 + 4 + 4 + 1 = 25 bytes, the largest 20 + 8 + 4 + 1 + 1 = 34.
    size_t Header() const { return 4 * (expanded ? 5 : 4) + pointer + 4 + (expanded ? 1 : 0) + 1; }
};

// One attempt at one layout. It refers to the caller's payload and decoder without owning them,
// and its position and owed_ are used up by Parse, so each attempt needs a new object.
class TreeParser {
public:
    TreeParser(std::span<const uint8_t> data, NodeLayout layout, const AnsiDecoder& decode)
        : r_(data), layout_(layout), decode_(decode) {}

    std::vector<TreeNodeData> Parse() {
        const size_t at = r_.Pos();
        const uint32_t count = uint32_t(r_.Little(4, "node count"));
        std::vector<TreeNodeData> out;
        Siblings(count, at, out, 0);
        // Leftover bytes count as a failure, since a wrong layout could otherwise pass by stopping
        // early.
        if (r_.Left() != 0) r_.Fail(u"data left after the last tree node", r_.Pos());
        return out;
    }

private:
    void Siblings(uint32_t count, size_t at, std::vector<TreeNodeData>& out, int depth) {
        // Each node takes at least its size field and its header, and the
        // bytes left must hold these nodes together with those announced
        // on the levels above and not read yet: the room reserved on all
        // open levels then stays within what the payload can hold.
        if (uint64_t(count) + owed_ > r_.Left() / (4 + layout_.Header())) r_.Fail(u"node count runs past the end", at);
        // With a 25-byte header a node takes at least 29 bytes, so 58 bytes left admit two nodes
        // and a count of 3 has already failed.
        owed_ += count;
        out.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            // The node leaves the debt before it is read, because its own bytes are about to be
            // consumed. While the first of two siblings is read, owed_ is 1, and its child count
            // must fit together with that one.
            --owed_;
            out.push_back(Node(depth));
        }
    }

    TreeNodeData Node(int depth) {
        // Node and Siblings call each other, so this limit bounds the stack. Depths 0 to 255 pass.
        if (depth >= kMaxTreeNodeDepth) r_.Fail(u"tree nodes nested too deep", r_.Pos());
        const size_t at = r_.Pos();
        const uint64_t size = r_.Little(4, "node size");
        const size_t header = layout_.Header();
        if (size < header || size > r_.Left()) r_.Fail(u"node record size out of range", at);
        TreeNodeData n;
        auto i32 = [&] { return int32_t(r_.Little(4, "node")); };
        // The reads follow the field order of the record and must not be rearranged. The cast to a
        // signed value turns FF FF FF FF into -1.
        n.imageIndex = i32();
        n.selectedIndex = i32();
        if (layout_.expanded) n.expandedImageIndex = i32();
        n.stateIndex = i32();
        n.overlayIndex = i32();
        n.data = r_.Little(layout_.pointer, "node");
        // Kept so that a bad child count, found only after the text has been read, is reported at
        // its own field.
        const size_t countAt = r_.Pos();
        const uint32_t count = uint32_t(r_.Little(4, "node"));
        if (layout_.expanded) n.enabled = r_.Little(1, "node") != 0;
        const size_t length = size_t(r_.Little(1, "node"));
        const size_t textBytes = layout_.wide ? 2 * length : length;
        // This is the main test that tells layouts apart. "Home" in UTF-16 with a 25-byte header
        // needs a size of exactly 33; reading with another layout shifts the length byte and
        // normally breaks the sum.
        if (size != header + textBytes) r_.Fail(u"node record size does not match its text", at);
        const auto text = r_.Bytes(textBytes, "node text");
        if (layout_.wide) {
            n.text.resize(length);
            // Joins low and high byte by hand, so neither alignment nor the machine's byte order
            // matters: 41 00 gives "A".
            for (size_t k = 0; k < length; ++k) n.text[k] = char16_t(text[2 * k] | (text[2 * k + 1] << 8));
        } else {
            n.text = decode_(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
        }
        // The children follow the record and are not counted in its size, so they are read only
        // after the text.
        Siblings(count, countAt, n.children, depth + 1);
        return n;
    }

    PayloadReader r_;
    NodeLayout layout_;
    const AnsiDecoder& decode_;
    uint64_t owed_ = 0;  // nodes announced and not started yet, on every level
};

}  // namespace

PictureData ParsePictureData(std::span<const uint8_t> payload) {
    PayloadReader r(payload);
    PictureData out;
    const uint8_t n = uint8_t(r.Little(1, "class name"));
    const auto name = r.Bytes(n, "class name");
    out.className = FromUtf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    const size_t at = r.Pos();
    // Class names compare as the library's identifiers do, ignoring ASCII case.
    Text cls = out.className;
    // Only the copy is lowered; out.className keeps the spelling of the payload.
    for (char16_t& c : cls)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (cls == u"tbitmap") {
        out.file = SizedFile(r, "bitmap");
        Check(IsBmp(out.file), r, at + 4, "BMP");
    } else if (cls == u"tjpegimage") {
        out.file = SizedFile(r, "JPEG image");
        Check(IsJpeg(out.file), r, at + 4, "JPEG");
    } else if (cls == u"tmetafile") {
        out.file = SizedFile(r, "metafile");
        Check(IsMetafile(out.file), r, at + 4, "metafile");
    } else if (cls == u"ticon") {
        out.file = r.Rest();
        Check(IsIcon(out.file), r, at, "icon");
    } else if (cls == u"tpngimage" || cls == u"tpngobject") {
        out.file = r.Rest();
        Check(IsPng(out.file), r, at, "PNG");
    } else {
        out.file = r.Rest();
    }
    return out;
}

std::vector<uint8_t> MakePictureData(std::span<const uint8_t> file) {
    const char* cls = nullptr;
    bool sized = true;
    // The order of these tests does not decide the class, as the signatures differ in their first
    // byte or bytes. The class names written here are ones ParsePictureData recognises, so the
    // result can be read back.
    if (IsBmp(file)) {
        cls = "TBitmap";
    } else if (IsJpeg(file)) {
        cls = "TJPEGImage";
    } else if (IsMetafile(file)) {
        cls = "TMetafile";
    } else if (IsIcon(file)) {
        cls = "TIcon";
        sized = false;
    } else if (IsPng(file)) {
        cls = "TPngImage";
        sized = false;
    } else {
        throw EReadError(u"Unknown picture file format", 0);
    }
    std::vector<uint8_t> out;
    const std::string_view name(cls);
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    if (sized) {
        const uint32_t size = static_cast<uint32_t>(file.size());
        // Lowest byte first, as SizedFile reads it: a size of 0x1234 is written as 34 12 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    }
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

std::vector<uint8_t> ParseGlyphData(std::span<const uint8_t> payload) {
    PayloadReader r(payload);
    auto file = SizedFile(r, "bitmap");
    Check(IsBmp(file), r, 4, "BMP");
    return file;
}

std::vector<uint8_t> ParsePngImageData(std::span<const uint8_t> payload) {
    PayloadReader r(payload);
    // There is no size field, so the whole payload is checked as the file and errors point to
    // offset 0.
    Check(IsPng(payload), r, 0, "PNG");
    return r.Rest();
}

std::vector<TreeNodeData> ParseTreeNodes(std::span<const uint8_t> payload, TreeNodeFormat format,
                                         const AnsiDecoder& decode) {
    const bool wide = format == TreeNodeFormat::NodeData;
    // Order matters, since the first layout that parses wins and the first one's error is
    // reported. A payload of four zero bytes fits the first layout and gives no nodes.
    std::vector<NodeLayout> layouts;
    if (wide)
        layouts = {{true, false, 4}, {true, true, 4}, {true, false, 8}, {true, true, 8}};
    else
        layouts = {{false, false, 4}, {false, false, 8}};
    std::optional<EReadError> first;
    for (const NodeLayout& layout : layouts) {
        try {
            return TreeParser(payload, layout, decode).Parse();
        } catch (const EReadError& e) {
            // The first layout's error is the one reported: it is the
            // common one, and its offset names the first inconsistency.
            if (!first) first = e;
        }
    }
    // Reached only when every layout failed, and the list is never empty, so first holds an error.
    throw *first;
}

std::vector<Text> StringListItems(const FormValue& value) {
    if (value.kind != ValueKind::List) throw EReadError(u"string list expected", 0);
    std::vector<Text> out;
    out.reserve(value.list.size());
    for (size_t i = 0; i < value.list.size(); ++i) {
        const FormValue& e = value.list[i];
        switch (e.kind) {
        case ValueKind::String:
        case ValueKind::LString:
        case ValueKind::WString:
        case ValueKind::UTF8String:
            out.push_back(e.text);
            break;
        default:
            // The offset given here is the item's index in the list, not a byte position.
            throw EReadError(u"string list item is not a string", i);
        }
    }
    return out;
}

}  // namespace qiv::ui
