// Small text routines for paths and numbers that many statements share.
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace qiv {

// `path` with one backslash appended unless it already ends with one; an
// empty text stays empty.
Text AddBackslash(TextView path);

// The file name part of `path` (the text after the last "\" or ":")
// without its extension (the text from the name's last dot on); a name
// without a dot is returned whole.
Text ExtractFileTitle(TextView path);

// `text` with every double quote removed.
Text StripQuotes(TextView text);

// StripQuotes(path), then one trailing backslash removed when there is one.
Text UnquotePath(TextView path);

// True when `name` names exactly one entry below the folder or key it is
// appended to: not empty, without "\", "/" or ":", without a NUL (the
// system call would see the text before it), and not made of dots and
// blanks alone. The file system drops trailing dots and blanks from a
// name, so "...", ". ." or ".. " would name the folder itself or its
// parent like "." and "..".
bool IsSinglePathComponent(TextView name);

// IsSinglePathComponent(name); when it is not, the setup log gets the line
// `<what> "<name>" refused: not a single path component` first.
bool AcceptPathComponent(TextView what, TextView name);

// Decimal text, with a minus sign for negative values.
Text Int64ToText(int64_t value);

}  // namespace qiv
