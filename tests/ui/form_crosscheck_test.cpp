// Our form text compiler and stream reader against an independent
// converter: the host build runs Free Pascal's ObjectTextToBinary over the
// fixture texts (tests/ui/fixtures/*.txt) and passes the folders in
// QIV_FORM_FIXTURES / QIV_FORM_FIXTURE_BIN. Builds without them (Wine, or
// no fpc at configure time) report the test as skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/form_payload.h"
#include "ui/form_stream.h"
#include "ui/form_text.h"

namespace qiv::ui {
namespace {

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened records
// a failure and gives an empty string, since EXPECT does not stop the caller. Builds without the
// fixture folders have no caller, hence maybe_unused.
[[maybe_unused]] std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Fixture {
    std::string text;
    std::vector<uint8_t> independent;  // bytes of the independent converter
};

// Without the fixture folders this gives an empty Fixture, which the test bodies do not get to see
// because SetUp skips them first.
Fixture Load(const std::string& stem) {
#if defined(QIV_FORM_FIXTURES) && defined(QIV_FORM_FIXTURE_BIN)
    Fixture f;
    f.text = ReadFile(std::string(QIV_FORM_FIXTURES) + "/" + stem + ".txt");
    const std::string bin = ReadFile(std::string(QIV_FORM_FIXTURE_BIN) + "/" + stem + ".bin");
    f.independent.assign(bin.begin(), bin.end());
    return f;
#else
    (void)stem;
    return {};
#endif
}

class FormCrossCheck : public ::testing::TestWithParam<const char*> {
protected:
    // A skip in SetUp keeps the test body from running, so this one place covers all tests of the
    // class, parameterised or not.
    void SetUp() override {
#if !defined(QIV_FORM_FIXTURES) || !defined(QIV_FORM_FIXTURE_BIN)
        GTEST_SKIP() << "no fixture binaries from the independent converter in this build (host build with fpc only)";
#endif
    }
};

TEST_P(FormCrossCheck, CompilerBytesEqualIndependentConverter) {
    const Fixture f = Load(GetParam());
    ASSERT_FALSE(f.independent.empty());
    const std::vector<uint8_t> ours = CompileFormText(f.text);
    // Counts the bytes both streams share from the start, so that a failure names an offset. If
    // one stream is only a shorter copy of the other, i equals the smaller size and the size check
    // is the one that fails.
    size_t i = 0;
    while (i < ours.size() && i < f.independent.size() && ours[i] == f.independent[i]) ++i;
    EXPECT_EQ(ours.size(), f.independent.size());
    EXPECT_EQ(i, std::min(ours.size(), f.independent.size())) << "first difference at offset " << i;
}

TEST_P(FormCrossCheck, ReaderTreeEqualsCompilerTree) {
    const Fixture f = Load(GetParam());
    ASSERT_FALSE(f.independent.empty());
    // The tree comes from the independent bytes, not from ours, so a mistake that our writer and
    // reader share cannot cancel itself out.
    const FormNode read = ReadFormStream(f.independent);
    EXPECT_TRUE(read == ParseFormText(f.text));
    // Our writer gives the independent bytes back from the tree it read.
    EXPECT_TRUE(WriteFormStream(read) == f.independent);
}

// The other direction: the independent converter's ObjectBinaryToText reads
// our bytes, and its text compiles to the same bytes again.
TEST_P(FormCrossCheck, IndependentConverterReadsOurBytes) {
#if defined(QIV_FORM_FIXTURES) && defined(QIV_FORM_FIXTURE_BIN)
    const Fixture f = Load(GetParam());
    const std::vector<uint8_t> ours = CompileFormText(f.text);
    const std::string base = std::string(QIV_FORM_FIXTURE_BIN) + "/ours-" + GetParam();
    {
        // The block closes the file, and so writes out its last bytes, before the converter opens
        // it.
        std::ofstream out(base + ".bin", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(ours.data()), std::streamsize(ours.size()));
    }
    // The quotes keep a folder name with blanks in one shell argument.
    const std::string command = "'" + std::string(QIV_FORM_FIXTURE_BIN) + "/form_convert' binary '" + base +
                                ".bin' '" + base + ".txt'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Bytes are compared, not texts: two texts may differ in layout and still compile to the same
    // stream.
    EXPECT_TRUE(CompileFormText(ReadFile(base + ".txt")) == ours);
#endif
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FormCrossCheck,
                         ::testing::Values("values", "strings", "inherited", "pictures", "tree_nodes"));

// Returns a reference into the node, so the tree has to outlive it. A missing name throws, which
// gtest reports as a failure of the test.
const FormProperty& Prop(const FormNode& node, std::u16string_view name) {
    for (const FormProperty& p : node.properties)
        if (p.name == name) return p;
    throw std::runtime_error("property missing: " + ToUtf8(name));
}

// The payloads in the converter's bytes are what the fixture generator put
// together: each picture class with its file, the three tree layouts.
TEST_F(FormCrossCheck, PayloadsOfIndependentBytesParse) {
    const FormNode pictures = ReadFormStream(Load("pictures").independent);
    // The icon and metafile signatures contain zero bytes, so their length is given; a plain
    // literal would end at the first zero.
    const std::vector<std::pair<std::u16string, std::string>> expected = {
        {u"TBitmap", "BM"}, {u"TJPEGImage", "\xFF\xD8"}, {u"TPngImage", "\x89PNG"},
        {u"TIcon", std::string("\0\0\1\0", 4)}, {u"TMetafile", std::string("\1\0\0\0", 4)}};
    // Five pictures, then a glyph at index 5 and a PNG image at index 6, whose payloads must hold
    // the same files as children 0 and 2.
    ASSERT_EQ(pictures.children.size(), expected.size() + 2);
    for (size_t i = 0; i < expected.size(); ++i) {
        const PictureData pic = ParsePictureData(Prop(pictures.children[i], u"Picture.Data").Value().bytes);
        EXPECT_EQ(pic.className, expected[i].first);
        EXPECT_EQ(std::string(pic.file.begin(), pic.file.begin() + expected[i].second.size()), expected[i].second);
    }
    EXPECT_EQ(ParseGlyphData(Prop(pictures.children[5], u"Glyph.Data").Value().bytes),
              ParsePictureData(Prop(pictures.children[0], u"Picture.Data").Value().bytes).file);
    EXPECT_EQ(ParsePngImageData(Prop(pictures.children[6], u"PngImage.Data").Value().bytes),
              ParsePictureData(Prop(pictures.children[2], u"Picture.Data").Value().bytes).file);

    const FormNode trees = ReadFormStream(Load("tree_nodes").independent);
    ASSERT_EQ(trees.children.size(), 3u);
    const auto old = ParseTreeNodes(Prop(trees.children[0], u"Items.Data").Value().bytes, TreeNodeFormat::Data);
    const auto v1 = ParseTreeNodes(Prop(trees.children[1], u"Items.NodeData").Value().bytes, TreeNodeFormat::NodeData);
    const auto v2 = ParseTreeNodes(Prop(trees.children[2], u"Items.NodeData").Value().bytes, TreeNodeFormat::NodeData);
    for (const auto* t : {&old, &v1, &v2}) {
        ASSERT_EQ(t->size(), 2u);
        EXPECT_EQ((*t)[0].text, u"Root");
        ASSERT_EQ((*t)[0].children.size(), 2u);
        EXPECT_EQ((*t)[0].children[0].text, u"Child \u00e9");
        EXPECT_EQ((*t)[0].children[1].children.at(0).text, u"Leaf");
        EXPECT_EQ((*t)[0].children[1].children.at(0).imageIndex, 3);
        EXPECT_EQ((*t)[1].text, u"Second");
        EXPECT_EQ((*t)[1].selectedIndex, 5);
    }
    // Only the second NodeData layout stores an expanded index; the reader gives -1 where the
    // record has none.
    EXPECT_EQ(v1[1].expandedImageIndex, -1);
    EXPECT_EQ(v2[1].expandedImageIndex, 6);
}

}  // namespace
}  // namespace qiv::ui
