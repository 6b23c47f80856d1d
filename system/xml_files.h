// XML files read and changed by the script: element texts and attribute
// values along a backslash-separated element path, XPath steps with four
// result kinds, and edits (create, change, add, remove elements and
// attributes) with an optional numbered backup copy of the file. The parser,
// the tree, XPath 1.0 and the writer are pugixml's (in its UTF-8 mode); this
// file maps the engine's texts and rules onto it.
//
// Loading keeps the declaration, processing instructions, comments and the
// document type. A file loads only when it is well-formed enough to be
// written back whole: pugixml's own errors, text outside the document
// element and a second top-level element all fail the load, so that no
// edit ever rewrites a file that is not XML. A file without any element
// (empty, or only a declaration) loads as a document without a document
// element.
//
// Writing keeps the file's encoding (UTF-8 with or without its byte-order
// mark, UTF-16 or UTF-32 in either byte order with one, ISO-8859-1) and its
// line breaks (CR LF when the file had any CR LF, else LF; a new file gets
// CR LF). Output formats: 0 writes the tree as it is, 1 puts every node on a
// line of its own, 2 also indents each level by two spaces; numbers below 0
// count as 0, numbers above 2 as 2.
//
// The file calls go through one replaceable table (system/win/xml_files_win.cpp,
// system/xml_files_host.cpp); a file is read whole with ReadWholeFile.
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/errors.h"
#include "core/text.h"

namespace qiv {

// Raised when a document does not load, a query is not a valid XPath
// expression selecting nodes, a name cannot be written as XML, or a file
// cannot be backed up or written.
class EXmlError : public Exception {
public:
    using Exception::Exception;
    const char16_t* ClassName() const noexcept override { return u"EXmlError"; }
};

// Attribute (name, value) pairs, already expanded.
using XmlAttributeList = std::vector<std::pair<Text, Text>>;

// A loaded document with what its writing needs to know of its file.
struct XmlDocument {
    pugi::xml_document Tree;
    pugi::xml_encoding Encoding = pugi::encoding_utf8;
    bool ByteOrderMark = false;
    bool CrLf = true;
};

// Parses `bytes` (any encoding pugixml recognises; UTF-8 without a
// byte-order mark or declaration). `preserveWhitespace` keeps text nodes
// that are only white space. Raises EXmlError when the document does not
// load (see above).
void LoadXmlDocument(const std::string& bytes, bool preserveWhitespace, XmlDocument& document);

// A new document for a file that does not exist yet: the declaration
// version="1.0" encoding="<encoding>" as its first node, written in that
// encoding when it is one of UTF-8, UTF-16 (little-endian unless "UTF-16BE"),
// UTF-32 or ISO-8859-1 (names ignoring case), else in UTF-8.
void NewXmlDocument(TextView encoding, XmlDocument& document);

// The document's bytes in output format `format`. When the format is not 0
// and `preserveWhitespace` is false, the first writing is parsed again
// without white-space text and written again, so that the whole file is laid
// out anew rather than only the nodes added since it was loaded.
std::string SaveXmlDocument(const XmlDocument& document, int format, bool preserveWhitespace);

// ---- Node facts ----------------------------------------------------------

// The text of a node: for an element or the document the text of every
// text and CDATA node below it in document order, for other nodes their
// value.
Text XmlNodeText(const pugi::xml_node& node);

// The result kinds of an XPath query.
enum class XmlResultKind { Markup = 0, Name = 1, Value = 2, Text = 3 };

// One piece of a selected node (an element, another node, or an attribute):
// its markup, its name ("#text", "#cdata-section", "#comment", "#document"
// for those nodes), its value (empty for elements and the document) or its
// text.
Text XmlNodePiece(const pugi::xpath_node& node, XmlResultKind kind);

// True when the element's text, each line feed turned into CR LF, equals
// `text`, and its attributes are exactly the listed ones: as many as the
// list has items, each listed name present with the listed value.
bool XmlNodeMatches(const pugi::xml_node& node, TextView text, const XmlAttributeList& attributes);

// ---- The three operations over a document --------------------------------

// The element path split at backslashes; empty components dropped.
std::vector<Text> SplitXmlElementPath(TextView path);

// The element texts (empty `attribute`) or the values of that attribute of
// the elements that `path` reaches, joined with "$NEWLINE$": the first
// component names the document element, each further one its child
// elements of that name (names compared exactly); below the first match in
// document order at every level but the last, all matches at the last, in
// reverse document order. In a text, each line feed and then each CR LF
// becomes "$NEWLINE$". Empty when nothing matches.
Text ReadXmlElementPath(const XmlDocument& document, TextView path, TextView attribute);

// The query split at each "+" into XPath steps (trimmed), evaluated in turn
// from the document element, each next step from the first node (in
// document order) that the previous one selected; the pieces of `kind` of
// every node of the last step, in document order, joined with "$NEWLINE$".
// Empty when the document has no document element or a step selects
// nothing. Raises EXmlError for an expression that is not valid or does not
// select nodes.
Text EvaluateXmlQuery(const XmlDocument& document, TextView query, XmlResultKind kind);

// The operations of an edit.
enum class XmlEditOperation {
    Set = 0,              // create missing elements; set text and attributes
    Change = 1,           // only what exists: no element or attribute added
    Add = 2,              // always append a new last element
    RemoveElement = 3,    // delete the matching last elements
    RemoveAttributes = 4  // remove the listed (or all) attributes
};
// The operation of a statement's number: 1 to 4 as numbered, any other Set.
XmlEditOperation XmlEditOperationOf(int number);

struct XmlEdit {
    Text ElementPath;
    Text ElementText;
    XmlAttributeList Attributes;
    XmlEditOperation Operation = XmlEditOperation::Set;
    bool AllMatches = false;
};

// Applies the edit to the document; false when the document is to be left
// unsaved (its root does not match the path for Change, RemoveElement and
// RemoveAttributes, or Add with AllMatches found the element already
// there). Raises EXmlError for an element or attribute name that cannot be
// written as XML.
bool EditXmlDocument(XmlDocument& document, const XmlEdit& edit);

// ---- The three operations over files -------------------------------------

// ReadXmlElementPath over the file; empty when the file does not exist.
Text GetXmlFileSettings(const Text& file, TextView path, TextView attribute);

// EvaluateXmlQuery over the file; empty when the file does not exist.
Text EvaluateXPathQuery(const Text& file, TextView query, XmlResultKind kind);

struct XmlFileEdit {
    Text File;
    Text Encoding;  // of a new file
    int Format = 0;
    bool PreserveWhitespace = false;
    bool Backup = false;
    XmlEdit Edit;
};

// The backup name of `file` for number n: the file name + ".backup. " + n.
Text XmlBackupName(const Text& file, int n);

// Edits the file. A file that does not exist starts a new document (see
// NewXmlDocument). An existing file that does not load, or whose document
// type declares entities (their references would be written back as text),
// raises EXmlError and stays as it is; with Backup it is first copied to the backup name of
// the smallest number whose file does not exist (a failing copy raises and
// leaves the file as it is). The file is written whole in one step (never
// half written) unless EditXmlDocument asks to leave it.
void EditXmlFile(const XmlFileEdit& request);

// ---- Back-end --------------------------------------------------------------

struct XmlFileFunctions {
    // True when `path` names an existing file (not a folder).
    std::function<bool(const Text& path)> FileExists;
    // Copies `from` to `to`, replacing a file there; false on failure.
    std::function<bool(const Text& from, const Text& to)> CopyReplacing;
    // Puts a file with these bytes in place of `path` (made beside it and
    // moved over it, so that a failure leaves the old file whole); false on
    // failure.
    std::function<bool(const Text& path, const std::string& bytes)> WriteReplacing;
};
XmlFileFunctions& XmlFileSystem();

}  // namespace qiv
