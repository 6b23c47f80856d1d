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

// Decimal text, with a minus sign for negative values.
Text Int64ToText(int64_t value);

}  // namespace qiv
