// Loads arbitrary bytes as an XML file the way the XML statements do, then
// reads an element path found in the document, evaluates XPath steps with
// every result kind, applies an edit and writes the document in an output
// format. Whatever the input, only EXmlError may be raised, and a document
// that loaded and was edited must be written so that it loads again.
//
// Input: a mode byte (bit 0 keep white space, bits 1-2 the output format,
// bits 3-5 the edit operation, bit 6 all matches, bit 7 a new document in
// place of a failed load), then the file's bytes; text after the last byte
// 0xFF is one more XPath query (UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/xml_files.h"

namespace {

using namespace qiv;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "xml check failed (%s): %s\n", what, detail.c_str());
    std::abort();
}

// An element path down the document's first elements, as deep as `depth`.
Text PathOf(const XmlDocument& document, int depth) {
    Text path;
    for (pugi::xml_node node = document.Tree.document_element(); node && depth-- > 0;
         node = node.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; }))
        path += (path.empty() ? u"" : u"\\") + FromUtf8(node.name());
    return path;
}

void Queries(const XmlDocument& document, const std::string& extra) {
    static const char16_t* const kQueries[] = {u"//*", u"//@*", u"//text()", u"//* + *", u"/", u"..",
                                               u"//comment() | //processing-instruction()", u"* + @* + .."};
    for (int kind = 0; kind <= 3; ++kind) {
        for (const char16_t* query : kQueries) {
            try {
                EvaluateXmlQuery(document, query, static_cast<XmlResultKind>(kind));
            } catch (const EXmlError&) {
            }
        }
        if (!extra.empty()) {
            try {
                EvaluateXmlQuery(document, FromUtf8(extra), static_cast<XmlResultKind>(kind));
            } catch (const EXmlError&) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string extra;
    if (const size_t mark = bytes.rfind('\xFF'); mark != std::string::npos && mark + 1 < bytes.size() &&
                                                 bytes.size() - mark < 200) {
        extra = bytes.substr(mark + 1);
        bytes.resize(mark);
    }
    const bool preserve = (mode & 1) != 0;
    const int format = (mode >> 1) & 3;

    XmlDocument document;
    try {
        LoadXmlDocument(bytes, preserve, document);
    } catch (const EXmlError&) {
        if (!(mode & 0x80)) return 0;
        NewXmlDocument(u"utf-8", document);
    }

    const Text path = PathOf(document, 1 + (mode >> 3 & 3));
    ReadXmlElementPath(document, path, u"");
    ReadXmlElementPath(document, path + u"\\*", u"id");
    Queries(document, extra);

    XmlEdit edit;
    edit.ElementPath = path.empty() ? Text(u"r\\a") : path + u"\\new";
    edit.ElementText = (mode & 0x20) ? Text(u"line\r\nnext & <more>") : Text();
    edit.Attributes = {{u"id", u"1"}, {u"k", u"\"v\"\t"}};
    edit.Operation = XmlEditOperationOf((mode >> 3) & 7);
    edit.AllMatches = (mode & 0x40) != 0;
    try {
        if (!EditXmlDocument(document, edit)) return 0;
    } catch (const EXmlError&) {
        return 0;
    }
    std::string written;
    try {
        written = SaveXmlDocument(document, format, preserve);
    } catch (const EXmlError& e) {
        Fail("an edited document is not written", e.what());
    }
    XmlDocument again;
    try {
        LoadXmlDocument(written, preserve, again);
    } catch (const EXmlError& e) {
        Fail("a written document does not load", e.what() + std::string(" in: ") + written);
    }
    ReadXmlElementPath(again, edit.ElementPath, u"id");
    return 0;
}
