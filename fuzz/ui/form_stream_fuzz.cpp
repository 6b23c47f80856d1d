// Component stream reader on arbitrary bytes: it either raises EReadError
// or gives a tree; the payload parsers run on that tree's binary
// properties; and the writer's bytes of the tree read back and write again
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/form_payload.h"
#include "ui/form_stream.h"

namespace {

using namespace qiv;
using namespace qiv::ui;

bool EndsWith(const Text& s, std::u16string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void Payloads(const std::vector<FormProperty>& props);

void Payload(const FormProperty& p) {
    const FormValue& v = p.Value();
    try {
        if (v.kind == ValueKind::Binary) {
            if (EndsWith(p.name, u"Picture.Data")) ParsePictureData(v.bytes);
            if (EndsWith(p.name, u"Glyph.Data")) ParseGlyphData(v.bytes);
            if (EndsWith(p.name, u"PngImage.Data")) ParsePngImageData(v.bytes);
            if (EndsWith(p.name, u"Items.NodeData")) ParseTreeNodes(v.bytes, TreeNodeFormat::NodeData);
            if (EndsWith(p.name, u"Items.Data")) ParseTreeNodes(v.bytes, TreeNodeFormat::Data);
            // Every binary value also through each parser, whatever its name.
            ParseTreeNodes(v.bytes, TreeNodeFormat::NodeData);
        }
    } catch (const EReadError&) {
    }
    try {
        if (v.kind == ValueKind::Binary) ParsePictureData(v.bytes);
    } catch (const EReadError&) {
    }
    try {
        if (v.kind == ValueKind::List) StringListItems(v);
    } catch (const EReadError&) {
    }
    for (const CollectionItem& item : v.items) Payloads(item.properties);
}

void Payloads(const std::vector<FormProperty>& props) {
    for (const FormProperty& p : props) Payload(p);
}

void Walk(const FormNode& node) {
    Payloads(node.properties);
    for (const FormNode& child : node.children) Walk(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FormNode root;
    try {
        root = ReadFormStream({data, size});
    } catch (const EReadError&) {
        return 0;
    }
    Walk(root);
    std::vector<uint8_t> once;
    try {
        once = WriteFormStream(root);
    } catch (const EArgumentException&) {
        // A name whose invalid UTF-8 grew past 255 bytes when repaired.
        return 0;
    }
    if (WriteFormStream(ReadFormStream(once)) != once) __builtin_trap();
    return 0;
}
