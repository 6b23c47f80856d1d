// The files through which an engine process hands an extraction to a
// fresh copy of itself: the request file (five lines), the item list
// beside it, and the reply that the child writes back into the request
// file. All three are UTF-8 text with CR LF line ends; readers skip a
// leading byte-order mark.
// Portable: includes no OS header.
#pragma once

#include <string>
#include <string_view>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// Parameter 1 of a child process: the process is a child and parameter 2
// names its request file.
inline constexpr char16_t kOutOfProcessExtractSwitch[] = u"OutOfProcessExtract";

// Exit codes of the child.
inline constexpr int kRequestDone = 0;            // extraction ran, reply written
// No request to answer: no request file, one outside a support folder that
// only the engine can write (core/win/support_folder_win.h), or a request
// file or item list that cannot be read. Nothing is extracted.
inline constexpr int kRequestFileMissing = 1;
inline constexpr int kRequestArchiveMissing = 2;

struct ExtractionRequest {
    Text archive;            // line 1, as the caller gave it
    Text protectedPassword;  // line 2, Base64 of the protected password; empty for none
    Text targetFolder;       // line 3, ending with a backslash
    bool flag = true;        // line 4, "TRUE" or "FALSE"
    bool overwriteAll = false;  // line 5
};

// The request file's bytes: five lines, no byte-order mark.
std::string RequestFileBytes(const ExtractionRequest& request);

// Reads a request file. Missing lines read as empty; lines 4 and 5 are
// true exactly when they are "TRUE" in any letter case.
ExtractionRequest ParseRequestFile(std::string bytes);

// The item list lives beside the request: its path followed by "items".
Text ItemListPath(TextView requestPath);

// The item list's bytes: one name per line, UTF-8 (names outside the
// system's ANSI code page survive), with a byte-order mark so that a name
// beginning with U+FEFF reads back whole.
std::string ItemListBytes(const TStringList& items);
void ParseItemList(std::string bytes, TStringList& items);

// The reply: the request file rewritten with one line, the child's error
// text (empty on success).
std::string ReplyBytes(TextView errorText);
// The first line of a reply file; empty for an empty file.
Text ReadReplyLine(std::string bytes);

// Base64 (standard alphabet, "=" padding) of the protected password.
Text Base64Encode(std::string_view bytes);
// Decodes Base64; blanks and line breaks are skipped. Raises EConvertError
// for any other character outside the alphabet or a wrong length.
std::string Base64Decode(TextView text);

}  // namespace qiv
