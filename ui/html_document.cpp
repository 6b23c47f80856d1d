/*
 * Turns the bytes or text of an HTML page into a litehtml document and serves as the container
 * that litehtml calls back for fonts, text widths, stylesheets, images and media data. Loading
 * runs in one direction: bytes are decoded to UTF-16, turned into UTF-8, cut to size, tag and
 * nesting caps, and handed to litehtml with a master stylesheet built from the options. The
 * callbacks already run while the document is being built, so the folder and default font name are
 * set first. Layout must follow a load before heights, link lookups or drawing mean anything.
 * Fonts and images gathered for a page live until the next load clears them.
 */
#include "ui/html_document.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "ui/form_stream.h"
#include "ui/pool_template.h"

namespace qiv::ui {

namespace {

// Changes A to Z only, whatever the locale, so bytes of multi-byte UTF-8 characters pass through
// unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Keeps the length, so an offset found in the lowered copy is also valid in the source text.
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

// The five characters HTML counts as white space; the vertical tab is not among them.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Returns a view into the caller's buffer, so the result lives no longer than that buffer. Text
// made up of spaces alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// UTF-16 little- or big-endian bytes as text (an odd last byte dropped).
Text DecodeUtf16(std::string_view bytes, bool bigEndian) {
    // The caller has already removed the byte order mark. Units are copied one by one, so a
    // surrogate pair simply stays two units: bytes 41 00 read little-endian give U+0041.
    Text text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<uint8_t>(bytes[i]);
        const auto b = static_cast<uint8_t>(bytes[i + 1]);
        text.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return text;
}

// The longest prefix of `utf8` of at most `limit` bytes that does not end
// inside a character.
std::string_view CutUtf8(std::string_view utf8, size_t limit) {
    if (utf8.size() <= limit) return utf8;
    // The byte at the limit exists because the text is longer than that. While it is a
    // continuation byte (10xxxxxx) the cut would split a character, so it moves back to the lead
    // byte: "a" C3 A9 with limit 2 steps from A9 to C3 and keeps just "a".
    size_t end = limit;
    while (end > 0 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
}

// ---- the nesting cap

// Gumbo's allocations for one parse, all released together: the tree is
// then never walked by gumbo's recursive destruction.
class ParseArena {
public:
    ~ParseArena() {
        for (void* block : blocks_) std::free(block);
    }
    static void* Allocate(void* self, size_t size) {
        // malloc(0) may return null, so one byte is asked for instead; a null result then always
        // means that memory ran out.
        void* block = std::malloc(size ? size : 1);
        if (!block) std::abort();
        static_cast<ParseArena*>(self)->blocks_.insert(block);
        return block;
    }
    static void Release(void* self, void* block) {
        // Only a block still in the set is freed. Erasing it here keeps the destructor from
        // freeing it a second time.
        if (block && static_cast<ParseArena*>(self)->blocks_.erase(block)) std::free(block);
    }

private:
    // Blocks handed out and not yet released; the arena owns them.
    std::unordered_set<void*> blocks_;
};

// The source offset of the first node (document order) nested deeper than
// kMaxHtmlDepth, or npos when the page stays within it.
size_t FirstTooDeep(std::string_view utf8) {
    // Declared before the parse and destroyed on every return, so the gumbo tree must not be used
    // once this function ends. This is also why no gumbo destroy call appears.
    ParseArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::Allocate;
    options.deallocator = &ParseArena::Release;
    options.userdata = &arena;
    // Parse errors are of no interest here, so gumbo keeps none of them.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
    // An explicit stack takes the place of recursion, so a deep page cannot exhaust the call
    // stack. The root element counts as depth 1.
    std::vector<std::pair<const GumboNode*, int>> stack{{output->root, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > kMaxHtmlDepth) {
            const GumboSourcePosition& at =
                node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE ? node->v.element.start_pos
                                                                                       : node->v.text.start_pos;
            // The position is clamped to the text so that the caller can cut at it directly.
            return std::min<size_t>(at.offset, utf8.size());
        }
        // Only elements and templates have a child vector; for other node types that member of the
        // union must not be read.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboVector& children = node->v.element.children;
        // Children are pushed last to first, so the first child is popped next and nodes are
        // visited in document order. The first node found too deep is therefore the earliest one.
        for (unsigned i = children.length; i-- > 0;)
            stack.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
    return std::string_view::npos;
}

// The offset must lie inside the text. In "3 < 4" the "<" is followed by a space and does not
// count, nor does a "<" as the last byte.
bool StartsTag(std::string_view text, size_t at) {
    if (text[at] != '<' || at + 1 >= text.size()) return false;
    const char c = text[at + 1];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
}

// The offsets of the tags ("<" then a letter, "/", "!" or "?") of the page.
std::vector<size_t> TagOffsets(std::string_view text) {
    // Offsets come out in ascending order, which the cuts in Capped depend on.
    std::vector<size_t> tags;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
        if (StartsTag(text, at)) tags.push_back(at);
    return tags;
}

// The page cut to the caps: its length, its number of tags, then its
// nesting. The parser's work grows with the number of tags times the
// depth (and a hostile page can make it reopen many elements at every
// tag), so the nesting is checked on prefixes that grow by
// kHtmlDepthStep tags: a prefix that stays within the cap bounds the work
// of the next one, and the page ends where the first prefix goes deeper.
constexpr size_t kMaxHtmlTags = 8192;
constexpr size_t kHtmlDepthStep = 256;

// Numeric character references whose digits no code point has ("&#"
// then more than 7 digits, or "&#x" then more than 6 hexadecimal digits,
// leading zeros aside) become U+FFFD's: the parser would add their digits
// past the range of its integer.
std::string BoundedReferences(std::string_view text) {
    std::string out;
    // End of the source already written to the output. It stays 0 until the first replacement,
    // which is how the end of the function knows that nothing changed.
    size_t copied = 0;
    for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
        size_t i = at + 2;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        while (i < text.size() && text[i] == '0') ++i;
        size_t j = i;
        while (j < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[j])) != 0
                                       : (text[j] >= '0' && text[j] <= '9')))
            ++j;
        // The largest code point is 1114111, or 10FFFF in hexadecimal: 7 and 6 digits.
        // "&#x00000041" has 2 digits after its zeros and is kept, while "&#99999999" has 8 and is
        // replaced.
        if (j - i <= (hex ? 6u : 7u)) continue;
        out.append(text.substr(copied, at - copied));
        // No semicolon is written: if the source has one, it follows with the next copied piece.
        // The character at j is never a digit, so it cannot extend the new number.
        out += "&#65533";
        copied = j;
        // The loop adds 2 before searching again, so the next search starts exactly at j.
        at = j - 2;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

// Takes UTF-8 and returns the part of it to be parsed. References are bounded before the first
// gumbo parse, since FirstTooDeep already reads them.
std::string Capped(std::string utf8) {
    utf8 = BoundedReferences(CutUtf8(utf8, kMaxHtmlBytes));
    std::vector<size_t> tags = TagOffsets(utf8);
    if (tags.size() > kMaxHtmlTags) {
        // Cuts just before the first tag over the cap, so exactly kMaxHtmlTags tags remain and the
        // offsets still match the text.
        utf8.resize(tags[kMaxHtmlTags]);
        tags.resize(kMaxHtmlTags);
    }
    // Each prefix ends just before a tag, and the last one is the whole page. With 600 tags the
    // checks cover 256 tags, 512 tags and then everything; at the cap of 8192 tags there are at
    // most 32 parses.
    for (size_t step = kHtmlDepthStep;; step += kHtmlDepthStep) {
        const size_t end = step < tags.size() ? tags[step] : utf8.size();
        const size_t deep = FirstTooDeep(std::string_view(utf8).substr(0, end));
        if (deep != std::string_view::npos) {
            // The offset comes from the parser, so the cut is moved back to a character boundary
            // if needed.
            utf8.resize(CutUtf8(utf8, deep).size());
            return utf8;
        }
        if (end == utf8.size()) return utf8;
    }
}

// "#RRGGBB" of a COLORREF.
std::string CssColor(uint32_t color) {
    static const char digits[] = "0123456789abcdef";
    std::string css = "#";
    // A COLORREF holds red in its lowest byte, so shifts 0, 8 and 16 give the CSS order red,
    // green, blue: 0x336699 becomes "#996633".
    for (const int shift : {0, 8, 16}) {
        const unsigned v = (color >> shift) & 0xFF;
        css += digits[v >> 4];
        css += digits[v & 15];
    }
    return css;
}

// Quotes, backslashes and line breaks are dropped, not escaped, because any of them could end or
// alter the quoted string and break the rest of the master stylesheet.
std::string CssString(const Text& text) {
    std::string css = "\"";
    for (const char c : ToUtf8(text))
        if (c != '"' && c != '\\' && c != '\n' && c != '\r') css += c;
    return css + "\"";
}

// An empty path or any exception during the read gives nullopt, so a missing stylesheet or image
// does not stop the page from loading.
std::optional<std::string> ReadResource(const Text& path) {
    if (path.empty()) return std::nullopt;
    try {
        return ReadWholeFile(path, FileSharing::ReadWrite, kMaxHtmlResourceBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// ---------------------------------------------------------------- charsets

Text DecodeHtmlPortable(int codePage, std::string_view bytes) {
    // Knows two encodings only: every code page other than 65001 (UTF-8) is read as Windows-1252.
    // DecodeHtmlBytes uses it when no decoder was supplied.
    return codePage == 65001 ? FromUtf8(bytes) : DecodeWindows1252(bytes);
}

// Maps a Windows font charset number to its code page, such as 204 to 1251. A charset outside the
// table gives 0, which DecodeHtmlBytes passes on to the decoder unless the page declares a known
// charset.
int CodePageOfCharset(int charset) {
    static const std::pair<int, int> table[] = {
        {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},  {161, 1253}, {162, 1254},
        {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250},
    };
    for (const auto& [set, page] : table)
        if (set == charset) return page;
    return 0;
}

// Letter case and surrounding spaces are ignored. Known names are tried first, then a prefix
// followed by digits: "windows-1251" and "x-cp1251" both give 1251.
std::optional<int> CodePageOfCharsetName(std::string_view name) {
    const std::string n = LowerAscii(Trimmed(name));
    static const std::pair<const char*, int> table[] = {
        {"utf-8", 65001},      {"utf8", 65001},       {"us-ascii", 1252},    {"ascii", 1252},
        {"iso-8859-1", 1252},  {"latin1", 1252},      {"iso-8859-2", 28592}, {"iso-8859-5", 28595},
        {"iso-8859-7", 28597}, {"iso-8859-9", 1254},  {"iso-8859-15", 28605}, {"koi8-r", 20866},
        {"koi8-u", 21866},     {"shift_jis", 932},    {"shift-jis", 932},    {"sjis", 932},
        {"euc-jp", 20932},     {"gb2312", 936},       {"gbk", 936},          {"gb18030", 54936},
        {"big5", 950},         {"euc-kr", 949},       {"ks_c_5601-1987", 949}, {"tis-620", 874},
        {"utf-16", 1200},      {"utf-16le", 1200},    {"utf-16be", 1201},
    };
    for (const auto& [known, page] : table)
        if (n == known) return page;
    for (const char* prefix : {"windows-", "cp", "x-cp"}) {
        const std::string_view p = prefix;
        // At least one and at most five digits must follow the prefix, so atoi gets a plain number
        // that fits an int.
        if (n.size() > p.size() && n.compare(0, p.size(), p) == 0 &&
            std::all_of(n.begin() + static_cast<ptrdiff_t>(p.size()), n.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            n.size() - p.size() <= 5)
            return std::atoi(n.c_str() + p.size());
    }
    return std::nullopt;
}

// Looks through the first 1024 bytes, before the encoding is known, which works because the markup
// sought is ASCII. It finds both the charset attribute and "charset=" inside a content attribute.
// The name comes back in lower case, or empty when none is declared.
std::string DeclaredCharset(std::string_view bytes) {
    const std::string head = LowerAscii(bytes.substr(0, 1024));
    for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        // A tag with no ">" in the searched part ends where that part ends.
        const size_t end = std::min(head.find('>', at), head.size());
        const std::string_view tag = std::string_view(head).substr(at, end - at);
        const size_t key = tag.find("charset");
        if (key == std::string_view::npos) continue;
        size_t i = key + 7;
        while (i < tag.size() && IsSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        // Skipping quotes as well as spaces lets charset="utf-8" and content="text/html;
        // charset=utf-8" go through the same code.
        ++i;
        while (i < tag.size() && (IsSpace(tag[i]) || tag[i] == '"' || tag[i] == '\'')) ++i;
        size_t j = i;
        while (j < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[j])) || tag[j] == '-' ||
                                  tag[j] == '_' || tag[j] == ':' || tag[j] == '.'))
            ++j;
        if (j > i) return std::string(tag.substr(i, j - i));
    }
    return {};
}

// A byte order mark wins over everything, then a charset declared in the page, then the charset
// from the options.
Text DecodeHtmlBytes(std::string_view bytes, int charset, const HtmlDecoder& decode) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return FromUtf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
    int codePage = CodePageOfCharset(charset);
    // A declared name that is not recognised leaves the code page from the options in place.
    if (const std::string declared = DeclaredCharset(bytes); !declared.empty())
        if (const std::optional<int> page = CodePageOfCharsetName(declared)) codePage = *page;
    // A page saying UTF-16 in its own 8-bit bytes is not UTF-16.
    if (codePage == 1200 || codePage == 1201) codePage = 65001;
    if (codePage == 65001) return FromUtf8(bytes);
    return decode ? decode(codePage, bytes) : DecodeHtmlPortable(codePage, bytes);
}

// ---------------------------------------------------------------- refresh and names

std::optional<HtmlMetaRefresh> ParseMetaRefresh(std::string_view content) {
    std::string_view rest = Trimmed(content);
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // Without a leading number the content is not a refresh at all, and Parse goes on to the next
    // meta element.
    if (digits == 0) return std::nullopt;
    HtmlMetaRefresh refresh;
    // Nine digits always fit an int, so a longer number is cut and not overflowed: "12345678901"
    // gives 123456789. All its digits are still removed from the rest.
    const std::string_view number = rest.substr(0, std::min<size_t>(digits, 9));
    refresh.delay = std::atoi(std::string(number).c_str());
    // What remains of a fraction is skipped next, so "0.5; url=a.htm" gives delay 0 and URL
    // "a.htm".
    rest.remove_prefix(digits);
    while (!rest.empty() && (rest.front() == '.' || (rest.front() >= '0' && rest.front() <= '9'))) rest.remove_prefix(1);
    rest = Trimmed(rest);
    // A delay alone is a valid refresh; its URL stays empty.
    if (rest.empty()) return refresh;
    if (rest.front() != ';' && rest.front() != ',') return refresh;
    rest = Trimmed(rest.substr(1));
    if (rest.size() >= 3 && LowerAscii(rest.substr(0, 3)) == "url") {
        std::string_view after = Trimmed(rest.substr(3));
        // Without the "=" the text is kept whole, so a target whose name merely begins with "url"
        // is still found.
        if (!after.empty() && after.front() == '=') rest = Trimmed(after.substr(1));
    }
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        const char quote = rest.front();
        rest.remove_prefix(1);
        // With no closing quote, find returns npos and the whole rest is taken.
        rest = rest.substr(0, rest.find(quote));
    }
    refresh.url = FromUtf8(Trimmed(rest));
    return refresh;
}

// Turns a link, stylesheet or image name into a full path. For folder "C:\docs\" and name
// "../img/a.png" the joined path is "C:\docs\..\img\a.png" and the result "C:\img\a.png". The
// folder must end in a backslash, since none is added when joining.
Text ExpandHtmlFileName(TextView name, TextView folder) {
    if (name.empty()) return Text();
    const size_t colon = name.find(u':');
    // A colon at index 1 belongs to a drive letter, so only longer prefixes count as a scheme.
    // Names with a scheme other than "file" are returned unchanged.
    if (colon != TextView::npos && colon >= 2) {
        const Text scheme = LowerCase(name.substr(0, colon));
        if (scheme != u"file") return Text(name);
    }
    Text path = HtmlUrlToPath(name);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    const bool unc = path.starts_with(u"\\\\");
    const bool drive = path.size() >= 2 && path[1] == u':';
    if (!unc && !drive) {
        // With no folder there is nothing to resolve against, so the path is returned without
        // handling its "." and ".." steps.
        if (folder.empty()) return path;
        if (path.starts_with(u"\\"))
            path = DrivePart(folder) + path;
        else
            path = Text(folder) + path;
    }
    // "." and ".." steps, never above the root (the drive or the share).
    size_t rootEnd = 0;
    // For a share the root covers both server and share name: in "\\srv\data\x" it ends after
    // "data". If the share name is missing or ends the path, the whole path is the root.
    if (path.starts_with(u"\\\\"))
        if (const size_t server = path.find(u'\\', 2); server != Text::npos)
            rootEnd = std::min(path.find(u'\\', server + 1), path.size());
        else
            rootEnd = path.size();
    else if (path.size() >= 2 && path[1] == u':')
        rootEnd = 2;
    std::vector<Text> parts;
    size_t at = rootEnd;
    // The end of the path is included, so a root with nothing after it still takes one pass, with
    // an empty part that is skipped.
    while (at <= path.size()) {
        size_t next = path.find(u'\\', at);
        if (next == Text::npos) next = path.size();
        const Text part = path.substr(at, next - at);
        if (part == u"..") {
            // A ".." with no part left to remove is ignored, which keeps the path below its root.
            if (!parts.empty()) parts.pop_back();
        } else if (part != u"." && !part.empty()) {
            parts.push_back(part);
        }
        at = next + 1;
    }
    Text result = path.substr(0, rootEnd);
    for (const Text& part : parts) result += u"\\" + part;
    // A trailing backslash is kept when parts remain; a bare root gets exactly one from the next
    // line.
    if (path.ends_with(u"\\") && !parts.empty()) result += u"\\";
    if (parts.empty()) result += u"\\";
    return result;
}

// ---------------------------------------------------------------- the document

HtmlDocument::HtmlDocument(HtmlMeasurer& measurer, HtmlDecoder decode)
    : measurer_(measurer), decode_(std::move(decode)) {}

// Clearing here, while the members still exist, lets litehtml call back into this container as its
// document is destroyed.
HtmlDocument::~HtmlDocument() { Clear(); }

void HtmlDocument::Clear() {
    // The document goes first: on destruction litehtml returns its fonts through the container,
    // and its elements hold handles into the font list.
    document_.reset();
    fonts_.clear();
    images_.clear();
    currentFile_.clear();
    folder_.clear();
    title_.clear();
    refresh_.reset();
}

void HtmlDocument::LoadFromFile(const Text& path) {
    // The file is read before anything is cleared, so if the read throws, the page loaded before
    // stays in place.
    LoadFromBytes(ReadWholeFile(path, FileSharing::ReadWrite, kMaxHtmlFileBytes), path);
}

void HtmlDocument::LoadFromBytes(std::string_view bytes, const Text& path) {
    Parse(ToUtf8(DecodeHtmlBytes(bytes, options_.charset, decode_)), path, ExtractFilePath(path));
}

// The text has no file of its own, so the current file stays empty and relative names are resolved
// against the given folder.
void HtmlDocument::LoadFromString(TextView text, const Text& folder) { Parse(ToUtf8(text), Text(), folder); }

// Colours, margins and the fixed-width font are taken from the options at load time; changing
// those options later affects the page only after another load.
std::string HtmlDocument::MasterStyles() const {
    // The viewer's defaults come first, so that the page's own styles
    // override them.
    std::string css = litehtml::master_css;
    css += "\nhtml { color: " + CssColor(options_.fontColor) + "; background-color: " +
           CssColor(options_.background) + "; }\n";
    css += "body { margin: " + std::to_string(options_.marginHeight) + "px " + std::to_string(options_.marginWidth) +
           "px; }\n";
    css += "a:link, a:visited { color: " + CssColor(options_.hotSpotColor) + "; }\n";
    css += "pre, code, kbd, samp, tt, xmp, listing, plaintext { font-family: " + CssString(options_.preFontName) +
           "; }\n";
    return css;
}

void HtmlDocument::Parse(std::string utf8, const Text& file, const Text& folder) {
    Clear();
    currentFile_ = file;
    folder_ = folder;
    // Must be set before the document is created, because get_default_font_name hands litehtml a
    // pointer into this string.
    defaultFontName_ = ToUtf8(options_.defaultFontName);
    const std::string page = Capped(std::move(utf8));
    const std::string master = MasterStyles();
    // Building the document already calls set_caption, import_css and create_font on this object,
    // so everything they read must be set by now.
    document_ = litehtml::document::createFromString(page.c_str(), this, master.c_str());
    if (!document_ || !document_->root()) return;
    for (const litehtml::element::ptr& meta : document_->root()->select_all("meta")) {
        const char* equiv = meta->get_attr("http-equiv");
        const char* content = meta->get_attr("content");
        if (!equiv || !content || LowerAscii(Trimmed(equiv)) != "refresh") continue;
        // The first refresh that can be parsed wins; one with unusable content is passed over.
        if ((refresh_ = ParseMetaRefresh(content))) break;
    }
}

Text HtmlDocument::ExpandFileName(TextView name) const { return ExpandHtmlFileName(name, folder_); }

// Returns the page height at the given width, or 0 without a document. The size is stored either
// way, so a page loaded later sees it in its media queries.
int HtmlDocument::Layout(int width, int height) {
    viewportWidth_ = std::max(width, 1);
    viewportHeight_ = std::max(height, 1);
    if (!document_) return 0;
    // Media queries depend on the viewport, so they are evaluated again before the render that
    // uses their styles.
    document_->media_changed();
    document_->render(viewportWidth_);
    return document_->height();
}

int HtmlDocument::DocumentHeight() const { return document_ ? document_->height() : 0; }
int HtmlDocument::DocumentWidth() const { return document_ ? document_->width() : 0; }

// Returns the href as written in the page, not expanded, or empty text when the point is on no
// link. It also moves litehtml's hover state to that point and drops the resulting redraw areas.
Text HtmlDocument::LinkAt(int x, int y) {
    if (!document_) return Text();
    litehtml::position::vector redraw;
    document_->on_mouse_over(x, y, x, y, redraw);
    // The element under the point is often text or an image inside the link, so the search climbs
    // through its parents. An "a" without an href does not end it.
    for (litehtml::element::ptr el = std::const_pointer_cast<litehtml::element>(document_->get_over_element()); el;
         el = el->parent()) {
        const char* tag = el->get_tagName();
        if (tag && LowerAscii(tag) == "a")
            if (const char* href = el->get_attr("href")) return FromUtf8(href);
    }
    return Text();
}

void HtmlDocument::Draw(uintptr_t dc, int x, int y, const litehtml::position& clip) {
    if (document_) document_->draw(dc, x, y, &clip);
}

// ---------------------------------------------------------------- fonts and text

Text HtmlDocument::FamilyFace(std::string_view families) const {
    std::string_view first = families.substr(0, families.find(','));
    first = Trimmed(first);
    if (first.size() >= 2 && (first.front() == '"' || first.front() == '\'') && first.back() == first.front())
        first = Trimmed(first.substr(1, first.size() - 2));
    const std::string generic = LowerAscii(first);
    if (first.empty() || generic == "serif") return options_.defaultFontName;
    if (generic == "sans-serif") return u"Arial";
    if (generic == "monospace") return options_.preFontName;
    if (generic == "cursive") return u"Comic Sans MS";
    if (generic == "fantasy") return u"Impact";
    return FromUtf8(first);
}

litehtml::uint_ptr HtmlDocument::create_font(const char* faceName, int size, int weight, litehtml::font_style italic,
                                             unsigned int decoration, litehtml::font_metrics* fm) {
    HtmlFont font;
    font.face = FamilyFace(faceName ? faceName : "");
    // The clamps keep sizes and weights from a page's CSS within bounds before they reach the
    // measurer.
    font.size = std::clamp(size, 1, 2000);
    font.weight = std::clamp(weight, 1, 1000);
    font.italic = italic == litehtml::font_style_italic;
    font.underline = (decoration & litehtml::font_decoration_underline) != 0;
    font.strikeOut = (decoration & litehtml::font_decoration_linethrough) != 0;
    const HtmlFontMetrics metrics = measurer_.Metrics(font);
    if (fm) {
        fm->height = metrics.height;
        fm->ascent = metrics.ascent;
        fm->descent = metrics.descent;
        fm->x_height = metrics.xHeight;
        // Spaces need drawing only when a line runs under or through them; otherwise the line
        // would break between words.
        fm->draw_spaces = font.underline || font.strikeOut;
    }
    fonts_.push_back(std::move(font));
    // The handle is the index plus one, so 0 never names a font. FontOf relies on this numbering.
    return static_cast<litehtml::uint_ptr>(fonts_.size());
}

// An unknown handle gives a default font instead of an out-of-range access. The reference points
// into the font list, so it must not be kept across a create_font call.
const HtmlFont& HtmlDocument::FontOf(litehtml::uint_ptr font) const {
    static const HtmlFont none;
    return font >= 1 && font <= fonts_.size() ? fonts_[font - 1] : none;
}

int HtmlDocument::text_width(const char* text, litehtml::uint_ptr font) {
    return text ? measurer_.TextWidth(FontOf(font), FromUtf8(text)) : 0;
}

// A point is 1/72 inch and the division drops the fraction: at 96 pixels per inch, 12 pt gives 16
// and 10 pt gives 13.
int HtmlDocument::pt_to_px(int pt) const { return pt * options_.pixelsPerInch / 72; }

int HtmlDocument::get_default_font_size() const { return pt_to_px(std::clamp(options_.defaultFontSize, 1, 500)); }

const char* HtmlDocument::get_default_font_name() const { return defaultFontName_.c_str(); }

void HtmlDocument::set_caption(const char* caption) { title_ = caption ? FromUtf8(caption) : Text(); }

// The text goes through UTF-16 so that letters beyond ASCII change case too. Other transforms
// leave it as it is.
void HtmlDocument::transform_text(litehtml::string& text, litehtml::text_transform tt) {
    if (tt == litehtml::text_transform_uppercase) text = ToUtf8(UpperCase(FromUtf8(text)));
    if (tt == litehtml::text_transform_lowercase) text = ToUtf8(LowerCase(FromUtf8(text)));
}

// When the stylesheet cannot be read, the text stays as litehtml passed it. The base URL is not
// changed, so names inside the stylesheet are resolved against the page's folder.
void HtmlDocument::import_css(litehtml::string& text, const litehtml::string& url, litehtml::string& baseurl) {
    if (const std::optional<std::string> css = ReadResource(ExpandFileName(FromUtf8(url))))
        text = CutUtf8(*css, kMaxHtmlBytes);
}

void HtmlDocument::get_client_rect(litehtml::position& client) const {
    // At least 1 by 1, since a page can be parsed before the first Layout call.
    client = litehtml::position(0, 0, std::max(viewportWidth_, 1), std::max(viewportHeight_, 1));
}

void HtmlDocument::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = std::max(viewportWidth_, 1);
    media.height = media.device_height = std::max(viewportHeight_, 1);
    // Bits per colour component, as CSS media queries count them.
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = options_.pixelsPerInch;
}

void HtmlDocument::get_language(litehtml::string& language, litehtml::string& culture) const {
    language = "en";
    culture.clear();
}

// ---------------------------------------------------------------- images

const Bitmap* HtmlDocument::ImageOf(const char* src, const char* baseurl) {
    if (!options_.viewImages || !src || !*src) return nullptr;
    Text name = FromUtf8(src);
    // A fragment is not part of the file name: "icons.svg#home" is looked up as "icons.svg".
    name = name.substr(0, name.find(u'#'));
    const Text path = ExpandFileName(name);
    // The entry is made before the read and stays empty on failure, so a broken image is tried
    // once per page and not on every layout. The expanded path is the key, so "a.png" and
    // "./a.png" share one entry when the page has a folder.
    auto [it, fresh] = images_.try_emplace(path);
    if (fresh) {
        if (const std::optional<std::string> bytes = ReadResource(path)) {
            try {
                it->second = DecodeImage(ImageData(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
            } catch (const std::exception&) {
            }
        }
    }
    return it->second ? &*it->second : nullptr;
}

// Only fills the cache; the result is fetched again when a size is asked for.
void HtmlDocument::load_image(const char* src, const char* baseurl, bool) { ImageOf(src, baseurl); }

// A missing or disabled image measures 0 by 0. The call loads the image itself if load_image has
// not run for it.
void HtmlDocument::get_image_size(const char* src, const char* baseurl, litehtml::size& sz) {
    const Bitmap* image = ImageOf(src, baseurl);
    sz.width = image ? image->width : 0;
    sz.height = image ? image->height : 0;
}

}  // namespace qiv::ui
