// Binary property payloads of dialog files: the vaBinary data of
// pictures, glyphs, PNG images and tree-view nodes, and string lists.
// Every parser is bounds-checked and raises EReadError (offset within the
// payload) on truncated or inconsistent data.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/text.h"
#include "ui/form_stream.h"
#include "ui/form_tree.h"

namespace qiv::ui {

// Picture.Data: the graphic class name as a short string, then the
// graphic's own data. TBitmap, TJPEGImage and TMetafile put a 4-byte size
// before their file; TIcon and the PNG classes write the file alone. The
// file of a known class must start with its format's signature; the data of
// another class is returned as it stands.
struct PictureData {
    Text className;
    std::vector<uint8_t> file;  // BMP, JPEG, EMF/WMF, ICO or PNG file bytes
};
PictureData ParsePictureData(std::span<const uint8_t> payload);

// The Picture.Data payload of a picture file, as the library stores it
// when a picture is loaded from a file: the graphic class by the file's
// format (TBitmap, TJPEGImage and TMetafile with the 4-byte size, TIcon and
// TPngImage without). Raises EReadError for data of no known format.
std::vector<uint8_t> MakePictureData(std::span<const uint8_t> file);

// Glyph.Data (a bitmap property): a 4-byte size and a BMP file.
std::vector<uint8_t> ParseGlyphData(std::span<const uint8_t> payload);

// PngImage.Data: the PNG file itself.
std::vector<uint8_t> ParsePngImageData(std::span<const uint8_t> payload);

// Tree-view items. Both forms are a 4-byte count of top-level nodes and
// the nodes depth-first, each a 4-byte record size, the record, and then
// its children. The record holds the image indexes, the node's data
// pointer (4 bytes from a 32-bit program, 8 from a 64-bit one), the child
// count and the text:
//  - Items.Data (older): ImageIndex, SelectedIndex, StateIndex,
//    OverlayIndex, Data, Count, then the text as an ANSI short string;
//  - Items.NodeData: the same fields, then a length byte and the text as
//    UTF-16; the newer layout adds ExpandedImageIndex after SelectedIndex
//    and an Enabled byte before the length byte.
// The layout is recognised from the record sizes: the one under which the
// whole payload parses exactly is taken.
enum class TreeNodeFormat { Data, NodeData };

struct TreeNodeData {
    int32_t imageIndex = -1;
    int32_t selectedIndex = -1;
    int32_t expandedImageIndex = -1;  // -1 where the layout has none
    int32_t stateIndex = -1;
    int32_t overlayIndex = -1;
    uint64_t data = 0;
    bool enabled = true;  // True where the layout has no Enabled byte
    Text text;
    std::vector<TreeNodeData> children;

    friend bool operator==(const TreeNodeData&, const TreeNodeData&) = default;
};

inline constexpr int kMaxTreeNodeDepth = 256;

std::vector<TreeNodeData> ParseTreeNodes(std::span<const uint8_t> payload, TreeNodeFormat format,
                                         const AnsiDecoder& decode = DecodeWindows1252);

// Items.Strings / Lines.Strings: a list of string values of any string
// kind. Raises EReadError when the value is not such a list.
std::vector<Text> StringListItems(const FormValue& value);

}  // namespace qiv::ui
