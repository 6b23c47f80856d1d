// The setup description: the small text form in which a setup is written
// for the setup builder, read into a script model that the builder then
// appends to a copy of the engine. The builder fills in what the author
// does not write: a GUID per statement, the parallel blocks, the source
// positions and include information of every statement.
// Portable: includes no OS header.
//
// Form (UTF-8, an optional byte-order mark, any line ends). One thing per
// line; blank lines and lines whose first non-blank character is "#" are
// skipped.
//
//   title = Demo Setup                  product title
//   product code = {GUID}               random when not given
//   revision code = {GUID}              random when not given
//   version = 1.0                       product version
//   publisher = ...   contact = ...   help link = ...   update info = ...
//   comments = ...
//   language = English                  default language name
//   language dialog = yes | no          offer the language choice (default no)
//   media kind = 2                      32-bit integer (default 0)
//   native progress total = 12345       64-bit integer (default 0)
//   plugin = My Plugin Command          a plug-in command name (repeatable)
//   setting NAME = value                a setup setting (name without "#")
//   web media NAME = value              a Web Media Block value, in its
//                                       stored (scrambled) form
//                                       (media/web_media.h); "offline" is
//                                       the password of the deferred
//                                       extraction archive
//   component Main\Docs = 1024          a component size in bytes
//   media file "name" "path" "folder\"  a media table entry
//   native file "header" "source" "target"
//                                       a native file table pair; the pairs
//                                       of one header id form one record, in
//                                       the order of first appearance
//   native folder "header" "folder"     a native file table pair for every
//                                       file below a folder of the media
//                                       folder (the builder's --data or
//                                       --deferred folder; "" for all of
//                                       it), in name order: the source is
//                                       the file's path relative to the
//                                       media folder, the target its
//                                       sub-folder below "folder" ("" for a
//                                       file directly in it); "\" or "/"
//                                       separate folders
//   include "file" [RESULT]             the statements of another description
//                                       file, read where the line stands
//   > [options] Command "p1" "p2" ...   a statement and its parameters
//
// A value is the rest of the line after "=", blanks around it trimmed; a
// value in double quotes is taken exactly ("" stands for one quote). A
// statement's command is the text between ">" (and its options) and the
// first quoted parameter; parameters are double-quoted, "" inside standing
// for a quote. Options, each in brackets before the command:
//   [guid={GUID}]     the statement's GUID; statements may share one, and the
//                     parameters of the first entry of a shared GUID are the
//                     ones found (every statement with parameters still gets
//                     its own entry)
//   [disabled]        the statement carries the flag "C"
//   [media=Disk1\]    the statement's media folder
//   [header=ID]       a command header owned by the statement (repeatable)
//
// Media. The builder writes the setup's media in one of two forms from a
// folder given on its command line: "--data <folder>" copies the folder's
// tree to "data\" beside the setup; "--deferred <folder>" packs it under
// "data\" into the 7z archive <setup name>.7z, which the engine started with
// "/m=<that archive>" and "setting MIN_EXTRACT = AUTO" extracts beside itself
// when it first needs its media ("--deferred-password <password>", or a
// "web media offline" line, encrypts it). Both forms hold the media marker
// file, an empty file named by the product code.
//
// Source positions: the description file's path as it was opened (an
// included file's path is its name joined to the including file's folder
// unless it is absolute), "*", and the statement's 0-based line in that file.
// Include information: "0*0" for the statements of the main file; for an
// included file at depth N (1 for a file included by the main file) the name
// of the variable that receives the included script's return value, empty
// when the include line names none, then "*" and N.
#pragma once

#include <functional>
#include <random>
#include <vector>

#include "core/errors.h"
#include "core/script_model.h"
#include "core/text.h"
#include "core/text_file.h"

namespace qiv {

// A fault in a description, with its place: "<path>(<1-based line>): <what>".
class EDescriptionError : public Exception {
public:
    using Exception::Exception;
    const char16_t* ClassName() const noexcept override { return u"EDescriptionError"; }
};

// Opens a description file (the main one and every included one).
using DescriptionLoader = std::function<TextReader(const Text& path)>;
// Answers a new GUID text ("{" 8-4-4-4-12 upper-case hexadecimal "}").
using GuidMaker = std::function<Text()>;

// Answers the files below `folder` of the media folder (relative to it,
// "\"-separated, no leading or trailing "\"; empty for the whole media
// folder) as paths relative to the media folder, "\"-separated, in the
// order of their table lines. Raises EInOutError when the folder is not
// there.
using MediaFolderLister = std::function<std::vector<Text>(const Text& folder)>;

// Reads the description at `path` and its includes into `model`, which
// should be fresh. Raises EDescriptionError for a malformed line, an include
// cycle, an included file that cannot be opened, or a "native folder" line
// when `listMedia` is empty (no media folder) or fails; what `load` raises
// for the main file passes through.
void ParseSetupDescription(const Text& path, const DescriptionLoader& load, const GuidMaker& newGuid,
                           ScriptModel& model, const MediaFolderLister& listMedia = {});

// A random (version 4) GUID text drawn from `random`.
Text RandomGuidText(std::mt19937_64& random);

}  // namespace qiv
