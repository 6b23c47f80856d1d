/*
 * Reads, queries and edits XML files by way of a pugixml tree. Loading parses the bytes and
 * records their encoding, byte-order mark and line-break style beside the tree, and saving uses
 * these again, so an edited file keeps its form. In between, names and values are UTF-8 in the
 * tree and are converted to and from Text at the edges. The file operations wrap the document
 * operations: a missing file reads as an empty result, while an edit may start a new document.
 * Existence tests, backups and writes go through the shared table of XmlFileSystem, and malformed
 * XML or refused names throw EXmlError.
 */
#include "system/xml_files.h"

#include <algorithm>
#include <string_view>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/text_helpers.h"

namespace qiv {

namespace {

// Everything pugixml can keep of a file, so that writing it back loses
// nothing; a fragment so that text outside the document element is seen
// (and refused) rather than dropped.
constexpr unsigned kLoadFlags = pugi::parse_full | pugi::parse_fragment;

// The bytes of one ASCII character in an output encoding.
std::string UnitBytes(pugi::xml_encoding encoding, char c) {
    // For example, a line feed is 0A 00 in UTF-16 little-endian and 00 00 00 0A in UTF-32
    // big-endian. UTF-8 and ISO-8859-1 fall to the default of one byte.
    switch (encoding) {
        case pugi::encoding_utf16_le: return std::string{c, '\0'};
        case pugi::encoding_utf16_be: return std::string{'\0', c};
        case pugi::encoding_utf32_le: return std::string{c, '\0', '\0', '\0'};
        case pugi::encoding_utf32_be: return std::string{'\0', '\0', '\0', c};
        default: return std::string(1, c);
    }
}

// The byte-order mark of an encoding (none for ISO-8859-1).
std::string ByteOrderMarkOf(pugi::xml_encoding encoding) {
    switch (encoding) {
        case pugi::encoding_utf8: return "\xEF\xBB\xBF";
        case pugi::encoding_utf16_le: return "\xFF\xFE";
        case pugi::encoding_utf16_be: return "\xFE\xFF";
        // The explicit length is needed because the mark contains zero bytes. Built from the bare
        // literal, the string would stop after FF FE, which is the UTF-16 mark.
        case pugi::encoding_utf32_le: return std::string("\xFF\xFE\0\0", 4);
        case pugi::encoding_utf32_be: return std::string("\0\0\xFE\xFF", 4);
        default: return std::string();
    }
}

// True when `bytes` hold CR LF as whole units of the encoding.
bool HasCrLf(const std::string& bytes, pugi::xml_encoding encoding) {
    const std::string pair = UnitBytes(encoding, '\r') + UnitBytes(encoding, '\n');
    // The pair is two units of equal size, so half its length is the unit size, for instance 4 / 2
    // = 2 in UTF-16.
    const size_t unit = pair.size() / 2;
    // A hit that does not start on a unit boundary is made of parts of other characters and is
    // passed over. In UTF-16LE the units U+0D41 U+0A00 U+4100 hold the bytes 0D 00 0A 00 at offset
    // 1, and 1 % 2 is not 0.
    for (size_t at = bytes.find(pair); at != std::string::npos; at = bytes.find(pair, at + 1))
        if (at % unit == 0) return true;
    return false;
}

// pugixml's writer collecting the bytes.
class StringWriter : public pugi::xml_writer {
public:
    // pugixml delivers its output in several pieces, already in the output encoding, so each one
    // is appended.
    void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
    std::string bytes;
};

// Every LF unit of `bytes` (whole units of the encoding) preceded by CR.
std::string WithCrLf(const std::string& bytes, pugi::xml_encoding encoding) {
    const std::string lf = UnitBytes(encoding, '\n');
    const std::string cr = UnitBytes(encoding, '\r');
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    // Moving by whole units keeps a 0A byte that is half of another character from being taken for
    // a line feed. A byte-order mark passes through unchanged.
    for (size_t at = 0; at < bytes.size(); at += lf.size()) {
        if (bytes.compare(at, lf.size(), lf) == 0) out += cr;
        out.append(bytes, at, lf.size());
    }
    return out;
}

// Format numbers outside the range take the nearest end: -1 becomes 0 and 7 becomes 2.
int ClampedFormat(int format) { return std::clamp(format, 0, 2); }

// Format 0 writes the tree with no added white space, 1 puts nodes on lines of their own without
// indentation, and 2 indents by two spaces. CRs are added last, to the encoded bytes, because the
// tree holds plain line feeds.
std::string Write(const pugi::xml_document& tree, int format, pugi::xml_encoding encoding, bool bom, bool crLf) {
    // This flag only stops pugixml from adding a declaration of its own; a declaration node
    // already in the tree is still written.
    unsigned flags = pugi::format_no_declaration | (format == 0 ? pugi::format_raw : pugi::format_indent);
    if (bom) flags |= pugi::format_write_bom;
    StringWriter writer;
    tree.save(writer, format == 2 ? "  " : "", flags, encoding);
    return crLf ? WithCrLf(writer.bytes, encoding) : std::move(writer.bytes);
}

Text FromPugi(const char* text) { return FromUtf8(text ? text : ""); }

bool NameIs(const pugi::xml_node& node, const std::string& name) {
    // Names are compared byte by byte in UTF-8, so case matters.
    return node.type() == pugi::node_element && name == node.name();
}

// True for a name that reads back as one XML name: a letter, "_", ":" or
// a character beyond ASCII first, then also digits, "-" and ".".
bool IsXmlName(TextView name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        const bool start = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' || c >= 0x80;
        const bool more = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        // Digits, "-" and "." count only after the first character: "a1" passes and "1a" is
        // refused at index 0.
        if (!start && !(i > 0 && more)) return false;
    }
    return true;
}

// Guards names about to be put into the tree, because pugixml writes names without escaping them.
// Lookups use plain ToUtf8 instead, since a malformed name there simply matches nothing.
std::string XmlName(TextView name) {
    if (!IsXmlName(name)) throw EXmlError(u"Invalid XML name \"" + Text(name) + u"\"");
    return ToUtf8(name);
}

// The text and CDATA nodes below `top`, in document order; walked without
// recursion, so that no depth of nesting exhausts the stack.
void AppendTexts(const pugi::xml_node& top, std::string& out) {
    for (pugi::xml_node node = top.first_child(); node;) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) out += node.value();
        if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // At the last sibling the walk climbs until an ancestor has a next one. The test against
        // `top` comes before that ancestor's siblings are looked at, so the walk never leaves the
        // subtree. For <a>x<b>y</b>z</a> the result is "xyz".
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == top) return;
        }
        node = node.next_sibling();
    }
}

// The element's children replaced by one text node; its line breaks stored
// as the parser stores those of a loaded file (LF).
void SetElementText(pugi::xml_node& element, TextView text) {
    // This removes child elements and comments as well, not just the old text.
    element.remove_children();
    // CR LF is replaced before the lone CR; the other way round each pair would turn into two line
    // feeds.
    Text normal = ReplaceAll(ReplaceAll(text, u"\r\n", u"\n"), u"\r", u"\n");
    element.append_child(pugi::node_pcdata).set_value(ToUtf8(normal).c_str());
}

// Escapes what would break a value standing between double quotes, and writes control characters
// as numeric references, a tab as &#9;. A bare tab or line break would read back as a space.
Text EscapedAttributeValue(TextView value) {
    Text out;
    for (char16_t c : value) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'"': out += u"&quot;"; break;
            default:
                if (c < 32) out += u"&#" + IntToText(c) + u";";
                else out += c;
        }
    }
    return out;
}

Text Markup(const pugi::xpath_node& node) {
    // An XPath result holds either an attribute or a node. pugixml prints only nodes, so the
    // attribute form is put together here.
    if (const pugi::xml_attribute attribute = node.attribute())
        return FromPugi(attribute.name()) + u"=\"" + EscapedAttributeValue(FromPugi(attribute.value())) + u"\"";
    StringWriter writer;
    node.node().print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return FromUtf8(writer.bytes);
}

Text NodeName(const pugi::xml_node& node) {
    switch (node.type()) {
        case pugi::node_document: return u"#document";
        case pugi::node_pcdata: return u"#text";
        case pugi::node_cdata: return u"#cdata-section";
        case pugi::node_comment: return u"#comment";
        case pugi::node_doctype: {
            // The type's name: the first word of its declaration.
            const std::string value = node.value();
            // For a declaration such as "note [...]" this gives "note". With no separator the
            // search answers npos and the whole value is the name.
            return FromUtf8(value.substr(0, value.find_first_of(" \t\r\n[")));
        }
        default: return FromPugi(node.name());
    }
}

Text NodeValue(const pugi::xml_node& node) {
    switch (node.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi: return FromPugi(node.value());
        case pugi::node_declaration: {
            Text data;
            // pugixml keeps a declaration's content as attributes, so the text is rebuilt from
            // them, for example version="1.0" encoding="UTF-8".
            for (const pugi::xml_attribute& a : node.attributes())
                data += (data.empty() ? u"" : u" ") + FromPugi(a.name()) + u"=\"" + FromPugi(a.value()) + u"\"";
            return data;
        }
        default: return Text();
    }
}

// The document loaded from the file, or false when there is no file.
bool LoadXmlFile(const Text& file, XmlDocument& document) {
    // Absence is an ordinary answer here, not an error; a file that exists but does not parse
    // throws. White space between elements is dropped, as the readers have no use for it.
    if (!XmlFileSystem().FileExists(file)) return false;
    LoadXmlDocument(ReadWholeFile(file), false, document);
    return true;
}

}  // namespace

// ---- Documents -------------------------------------------------------------

void LoadXmlDocument(const std::string& bytes, bool preserveWhitespace, XmlDocument& document) {
    // Without the extra flag pugixml drops text nodes that hold only white space, and with them
    // the layout of the file.
    const unsigned flags = kLoadFlags | (preserveWhitespace ? pugi::parse_ws_pcdata : 0u);
    const pugi::xml_parse_result result = document.Tree.load_buffer(bytes.data(), bytes.size(), flags);
    if (!result)
        throw EXmlError(FromUtf8(result.description()) + u" at offset " + IntToText(result.offset));
    // Fragment parsing accepts several top-level elements and loose text, so the one-root rule is
    // enforced here. A document without any element passes: readers then find nothing, and an edit
    // can create the root.
    int elements = 0;
    for (const pugi::xml_node& node : document.Tree.children()) {
        if (node.type() == pugi::node_element && ++elements > 1)
            throw EXmlError(u"More than one document element at offset " + IntToText(node.offset_debug()));
        if ((node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) &&
            std::string_view(node.value()).find_first_not_of(" \t\r\n") != std::string_view::npos)
            throw EXmlError(u"Text outside the document element at offset " + IntToText(node.offset_debug()));
    }
    // These facts are set only after the checks. If one of them throws, the tree already holds the
    // new content while these fields keep their previous values.
    document.Encoding = result.encoding;
    const std::string bom = ByteOrderMarkOf(result.encoding);
    // The empty test matters for ISO-8859-1, which has no mark: comparing zero characters would
    // otherwise succeed and report one.
    document.ByteOrderMark = !bom.empty() && bytes.compare(0, bom.size(), bom) == 0;
    document.CrLf = HasCrLf(bytes, result.encoding);
}

void NewXmlDocument(TextView encoding, XmlDocument& document) {
    static const struct {
        const char16_t* name;
        pugi::xml_encoding encoding;
    } kEncodings[] = {
        {u"UTF-16", pugi::encoding_utf16_le},   {u"UTF-16LE", pugi::encoding_utf16_le},
        {u"UNICODE", pugi::encoding_utf16_le},  {u"UTF-16BE", pugi::encoding_utf16_be},
        {u"UTF-32", pugi::encoding_utf32_le},   {u"UTF-32LE", pugi::encoding_utf32_le},
        {u"UTF-32BE", pugi::encoding_utf32_be}, {u"ISO-8859-1", pugi::encoding_latin1},
        {u"LATIN1", pugi::encoding_latin1},
    };
    document.Tree.reset();
    // UTF-8 stands unless the requested name is found in the table.
    document.Encoding = pugi::encoding_utf8;
    for (const auto& known : kEncodings)
        if (TextEqual(encoding, known.name, true)) document.Encoding = known.encoding;
    // The 16-bit and 32-bit encodings get a mark, which tells a reader their byte order; the
    // single-byte and UTF-8 forms go without.
    document.ByteOrderMark = document.Encoding != pugi::encoding_utf8 && document.Encoding != pugi::encoding_latin1;
    document.CrLf = true;
    // The declaration is added first because it must open the document; EditXmlDocument appends
    // the root element after it.
    pugi::xml_node declaration = document.Tree.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value(ToUtf8(encoding).c_str());
}

std::string SaveXmlDocument(const XmlDocument& document, int format, bool preserveWhitespace) {
    format = ClampedFormat(format);
    // Format 0 adds no layout and preserved white space must stay, so in both cases the tree is
    // written as it stands.
    if (format == 0 || preserveWhitespace)
        return Write(document.Tree, format, document.Encoding, document.ByteOrderMark, document.CrLf);
    // For a fresh layout the tree is written and parsed again without the white-space flag, which
    // drops the old indentation nodes that an edit kept on loading. Left in, they would mix with
    // the new indentation. This first pass is only an intermediate, so it carries no mark and no
    // CRs.
    const std::string first = Write(document.Tree, format, pugi::encoding_utf8, false, false);
    pugi::xml_document again;
    const pugi::xml_parse_result result =
        again.load_buffer(first.data(), first.size(), kLoadFlags, pugi::encoding_utf8);
    if (!result) throw EXmlError(u"The document does not read back: " + FromUtf8(result.description()));
    return Write(again, format, document.Encoding, document.ByteOrderMark, document.CrLf);
}

// ---- Node facts ------------------------------------------------------------

Text XmlNodeText(const pugi::xml_node& node) {
    // Comments, text and similar nodes answer their own value; an element or document answers all
    // the text below it joined together.
    if (node.type() != pugi::node_element && node.type() != pugi::node_document) return FromPugi(node.value());
    std::string text;
    AppendTexts(node, text);
    return FromUtf8(text);
}

Text XmlNodePiece(const pugi::xpath_node& node, XmlResultKind kind) {
    // Tested first in each case, because for an attribute result node() is empty.
    const pugi::xml_attribute attribute = node.attribute();
    switch (kind) {
        case XmlResultKind::Markup: return Markup(node);
        case XmlResultKind::Name: return attribute ? FromPugi(attribute.name()) : NodeName(node.node());
        case XmlResultKind::Value: return attribute ? FromPugi(attribute.value()) : NodeValue(node.node());
        case XmlResultKind::Text: return attribute ? FromPugi(attribute.value()) : XmlNodeText(node.node());
    }
    return Text();
}

// True only for an exact match: the same full text and the same set of attributes, in any order,
// with none left over. The tree stores line feeds, so `text` must spell its line breaks as CR LF:
// a stored "a\nb" matches "a\r\nb".
bool XmlNodeMatches(const pugi::xml_node& node, TextView text, const XmlAttributeList& attributes) {
    if (ReplaceAll(XmlNodeText(node), u"\n", u"\r\n") != text) return false;
    const auto range = node.attributes();
    if (static_cast<size_t>(std::distance(range.begin(), range.end())) != attributes.size()) return false;
    for (const auto& [name, value] : attributes) {
        const pugi::xml_attribute attribute = node.attribute(ToUtf8(name).c_str());
        if (!attribute || FromPugi(attribute.value()) != value) return false;
    }
    return true;
}

// ---- The three operations over a document ------------------------------------

std::vector<Text> SplitXmlElementPath(TextView path) { return SplitSkippingEmpty(path, u'\\'); }

// Follows a path such as a\b\c, in which the first part must name the root. On the way down it
// enters the first matching child of each level; at the last level it collects all matches, last
// one first. For <r><i>1</i><i>2</i></r> the path r\i gives 2, the newline token, then 1.
Text ReadXmlElementPath(const XmlDocument& document, TextView path, TextView attribute) {
    const pugi::xml_node root = document.Tree.document_element();
    const std::vector<Text> parts = SplitXmlElementPath(path);
    if (!root || parts.empty() || !NameIs(root, ToUtf8(parts[0]))) return Text();

    std::vector<pugi::xml_node> found;
    if (parts.size() == 1) found.push_back(root);
    pugi::xml_node current = root;
    for (size_t level = 1; level < parts.size(); ++level) {
        const std::string name = ToUtf8(parts[level]);
        const bool last = level + 1 == parts.size();
        pugi::xml_node next;
        // The scan runs backwards and keeps overwriting `next`, which therefore ends as the first
        // match in document order.
        for (pugi::xml_node child = current.last_child(); child; child = child.previous_sibling()) {
            if (!NameIs(child, name)) continue;
            next = child;
            if (last) found.push_back(child);
        }
        if (!next) break;
        current = next;
    }

    const std::string attributeName = ToUtf8(attribute);
    Text result;
    // A flag is used and not a test for an empty result, because an empty piece counts too: two
    // empty elements must still give one separator.
    bool first = true;
    const auto append = [&](const Text& piece) {
        if (!first) result += kNewlineToken;
        result += piece;
        first = false;
    };
    for (const pugi::xml_node& element : found) {
        if (!attribute.empty()) {
            // An element without the attribute adds nothing, while one whose attribute is empty
            // adds an empty piece.
            if (const pugi::xml_attribute a = element.attribute(attributeName.c_str())) append(FromPugi(a.value()));
        } else {
            append(ReplaceAll(ReplaceAll(XmlNodeText(element), u"\n", kNewlineToken), u"\r\n", kNewlineToken));
        }
    }
    return result;
}

// The query is a chain of XPath steps joined by "+". Each step is evaluated from the first node
// that the one before it selected, starting at the document element, and only the last step's
// nodes reach the result. Every "+" splits, so a step cannot use it as an XPath operator.
Text EvaluateXmlQuery(const XmlDocument& document, TextView query, XmlResultKind kind) {
    pugi::xpath_node context = document.Tree.document_element();
    if (!context) return Text();
    pugi::xpath_node_set selected;
    for (TextView rest = query;;) {
        const size_t plus = rest.find(u'+');
        // At the last step `plus` is npos, and substr then takes all that is left.
        const Text step = TrimText(rest.substr(0, plus));
        try {
            const pugi::xpath_query compiled(ToUtf8(step).c_str());
            // This throws for an expression that does not yield nodes, such as count(//a), so such
            // queries end as an EXmlError like those that do not compile.
            selected = compiled.evaluate_node_set(context);
        } catch (const pugi::xpath_exception& e) {
            throw EXmlError(u"Invalid XPath query \"" + step + u"\": " + FromUtf8(e.what()));
        }
        if (selected.empty()) return Text();
        // XPath results come in no promised order; sorting puts the pieces in document order.
        selected.sort();
        if (plus == TextView::npos) break;
        context = selected.first();
        rest = rest.substr(plus + 1);
    }
    Text result;
    for (size_t i = 0; i < selected.size(); ++i) {
        if (i > 0) result += kNewlineToken;
        result += XmlNodePiece(selected[i], kind);
    }
    return result;
}

XmlEditOperation XmlEditOperationOf(int number) {
    // Numbers outside 1 to 4, such as 0 or 9, act as Set.
    return number >= 1 && number <= 4 ? static_cast<XmlEditOperation>(number) : XmlEditOperation::Set;
}

// Finds or creates the elements named by the path, then applies text and attributes to them. False
// means there is nothing to write and the file can stay as it is. True does not promise a change:
// a removal that matches nothing below the root still returns true.
bool EditXmlDocument(XmlDocument& document, const XmlEdit& edit) {
    using enum XmlEditOperation;
    const XmlEditOperation op = edit.Operation;
    // These operations never create an element; a path that does not exist gives them nothing to
    // work on.
    const bool onlyExisting = op == Change || op == RemoveElement || op == RemoveAttributes;
    const std::vector<Text> parts = SplitXmlElementPath(edit.ElementPath);
    pugi::xml_node root = document.Tree.document_element();
    const bool rootMatches = root && !parts.empty() && NameIs(root, ToUtf8(parts[0]));
    if (!rootMatches) {
        if (onlyExisting) return false;
        // The name is checked before the tree is touched. An empty path ends here too, because an
        // empty name is refused.
        const std::string name = XmlName(parts.empty() ? Text() : parts[0]);
        // A root of another name is discarded with everything in it. The new one is inserted
        // before the old one is removed, so it takes the same place among the comments and
        // declarations at the top level.
        pugi::xml_node fresh = root ? document.Tree.insert_child_before(pugi::node_element, root)
                                    : document.Tree.append_child(pugi::node_element);
        fresh.set_name(name.c_str());
        if (root) document.Tree.remove_child(root);
        root = fresh;
    }

    std::vector<pugi::xml_node> kept;
    if (parts.size() == 1) {
        // For a path of one part the root is removed by name alone; the text and attributes of the
        // edit are not compared.
        if (op == RemoveElement) {
            document.Tree.remove_child(root);
            return true;
        }
        kept.push_back(root);
    }
    pugi::xml_node current = root;
    for (size_t level = 1; level < parts.size(); ++level) {
        const std::string name = ToUtf8(parts[level]);
        const bool last = level + 1 == parts.size();
        pugi::xml_node next;
        // Scans from the last child backwards. Without AllMatches the first hit ends the scan, so
        // the last matching element is the one used. With it, every match at the last level is
        // kept, and at higher levels the descent goes through the first one in document order.
        for (pugi::xml_node child = current.last_child(); child;) {
            // Taken before the child can be removed, since a removed node no longer leads to its
            // siblings.
            const pugi::xml_node previous = child.previous_sibling();
            if (!NameIs(child, name)) {
                child = previous;
                continue;
            }
            if (last && op == RemoveElement) {
                if (XmlNodeMatches(child, edit.ElementText, edit.Attributes)) {
                    current.remove_child(child);
                    if (!edit.AllMatches) break;
                }
            } else if (last && op == Add) {
                // A new element is appended whatever exists; with all
                // matches an equal one already there leaves the file alone.
                if (edit.AllMatches && XmlNodeMatches(child, edit.ElementText, edit.Attributes)) return false;
                // Without AllMatches the siblings do not matter: `next` stays empty, and the code
                // after the scan appends the new element.
                if (!edit.AllMatches) break;
            } else {
                if (last) kept.push_back(child);
                next = child;
                if (!edit.AllMatches) break;
            }
            child = previous;
        }
        if (last && op == RemoveElement) break;
        if (!next) {
            // `kept` is still empty at this point, so the loop at the end does nothing for these
            // operations.
            if (onlyExisting) break;
            next = current.append_child(pugi::node_element);
            next.set_name(XmlName(parts[level]).c_str());
            if (last) kept.push_back(next);
        }
        current = next;
    }

    for (pugi::xml_node& element : kept) {
        // An empty ElementText means "leave the text alone", so this path cannot be used to clear
        // an element.
        if (!edit.ElementText.empty() && op != RemoveElement && op != RemoveAttributes)
            SetElementText(element, edit.ElementText);
        // RemoveAttributes with no names given strips them all; with names it removes just those,
        // whatever their values.
        if (edit.Attributes.empty() && op == RemoveAttributes) element.remove_attributes();
        for (const auto& [name, value] : edit.Attributes) {
            const std::string utf8Name = ToUtf8(name);
            // For an attribute that exists, Set and Change overwrite the value and Add leaves it.
            // For one that is missing, Set and Add create it and Change does nothing. The name is
            // validated only when it is created.
            if (pugi::xml_attribute attribute = element.attribute(utf8Name.c_str())) {
                if (op == RemoveAttributes) element.remove_attribute(attribute);
                else if (op == Set || op == Change) attribute.set_value(ToUtf8(value).c_str());
            } else if (op == Set || op == Add) {
                element.append_attribute(XmlName(name).c_str()).set_value(ToUtf8(value).c_str());
            }
        }
    }
    return true;
}

// ---- The three operations over files ---------------------------------------

Text GetXmlFileSettings(const Text& file, TextView path, TextView attribute) {
    XmlDocument document;
    return LoadXmlFile(file, document) ? ReadXmlElementPath(document, path, attribute) : Text();
}

Text EvaluateXPathQuery(const Text& file, TextView query, XmlResultKind kind) {
    XmlDocument document;
    return LoadXmlFile(file, document) ? EvaluateXmlQuery(document, query, kind) : Text();
}

// The number follows a space that is part of the name, so the first backup of a.xml is
// "a.xml.backup. 0".
Text XmlBackupName(const Text& file, int n) { return file + u".backup. " + IntToText(n); }

// The steps run in a fixed order: load and check, back up, edit in memory, serialise, replace. A
// file that is refused is thrown out before a backup is made, and a failing edit or serialisation
// never reaches the write, so the original stays whole.
void EditXmlFile(const XmlFileEdit& request) {
    XmlFileFunctions& files = XmlFileSystem();
    XmlDocument document;
    if (files.FileExists(request.File)) {
        // White space is kept on loading: an edit written as it is (output
        // format 0) leaves the rest of the file's layout alone.
        LoadXmlDocument(ReadWholeFile(request.File), true, document);
        // pugixml keeps references to entities of the document's own
        // declarations as text and would write them back escaped.
        for (const pugi::xml_node& node : document.Tree.children()) {
            if (node.type() == pugi::node_doctype && std::string_view(node.value()).find("<!ENTITY") != std::string::npos)
                throw EXmlError(u"\"" + request.File + u"\" declares entities, which an edit cannot keep");
        }
        if (request.Backup) {
            // Takes the first free number, so earlier backups are not overwritten: with 0 and 1
            // present the copy becomes 2. The backup is made before the edit is tried and remains
            // even if the edit then changes nothing.
            int n = 0;
            while (files.FileExists(XmlBackupName(request.File, n))) ++n;
            if (!files.CopyReplacing(request.File, XmlBackupName(request.File, n)))
                throw EXmlError(u"Cannot back up \"" + request.File + u"\" to \"" + XmlBackupName(request.File, n) +
                                u"\"");
        }
    } else {
        // Only Set and Add can fill this new document; the other operations find no root, return
        // false below, and no file is created.
        NewXmlDocument(request.Encoding, document);
    }
    if (!EditXmlDocument(document, request.Edit)) return;
    const std::string bytes = SaveXmlDocument(document, request.Format, request.PreserveWhitespace);
    if (!files.WriteReplacing(request.File, bytes)) throw EXmlError(u"Cannot write \"" + request.File + u"\"");
}

}  // namespace qiv
