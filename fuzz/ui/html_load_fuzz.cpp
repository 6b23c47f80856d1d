// The HTML viewer's load path on arbitrary bytes: decoding, the caps,
// litehtml's parse and styles, a layout at two widths, a link hit test and
// a paint through the drawing calls. Nothing may crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/html_document.h"

namespace {

class Measurer : public qiv::ui::HtmlMeasurer {
public:
    qiv::ui::HtmlFontMetrics Metrics(const qiv::ui::HtmlFont& font) override {
        return {font.size, font.size * 4 / 5, font.size - font.size * 4 / 5, font.size / 2};
    }
    int TextWidth(const qiv::ui::HtmlFont& font, qiv::TextView text) override {
        return static_cast<int>(text.size()) * (font.size / 2 + 1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qiv::ui;
    Measurer measurer;
    HtmlDocument doc(measurer);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks the viewer's charset.
    doc.Options().charset = size ? data[0] : 1;
    doc.LoadFromBytes(bytes, u"C:\\fuzz\\page.htm");
    const int height = doc.Layout(640, 480);
    doc.Layout(37, 480);
    doc.LinkAt(10, height / 2);
    doc.Draw(0, 0, 0, litehtml::position(0, 0, 640, 480));
    (void)doc.DocumentTitle();
    return 0;
}
