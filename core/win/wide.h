// The one place where UTF-16 text meets the Win32 wide-character API.
#pragma once

#include <cwchar>
#include <string>

#include "core/text.h"

// The helpers below only recast pointers, so a platform with a wider wchar_t must stop at compile
// time.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide characters are UTF-16 units");

namespace qiv {

inline const wchar_t* W(const Text& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
// A view need not end in a zero, so its length has to be passed along with this pointer.
inline const wchar_t* W(TextView s) { return reinterpret_cast<const wchar_t*>(s.data()); }

inline Text FromW(const wchar_t* s) {
    return s ? Text(reinterpret_cast<const char16_t*>(s), std::wcslen(s)) : Text();
}
// Takes exactly `n` units, zeros included.
inline Text FromW(const wchar_t* s, size_t n) {
    return s ? Text(reinterpret_cast<const char16_t*>(s), n) : Text();
}

}  // namespace qiv
