/*
 * Turns Win32 error codes and HRESULTs into EOSError exceptions that carry the code and the
 * caller's source location. RaiseLastOSError and the plain ThrowLastErrorIf end in RaiseOSError,
 * which builds its message from the system's text. GetLastError() is read before any message is
 * built, since later system calls could overwrite it.
 */
#include "core/win/os_error.h"

#include "core/errors.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

Text HexCode(uint32_t value) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    Text out = u"0x";
    // Goes from the top four bits down and keeps leading zeros: 0x0007000E gives "0x0007000E", not
    // "0x7000E".
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
    return out;
}

}  // namespace

Text SystemErrorText(DWORD code) {
    LPWSTR raw = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
    // FormatMessageW allocated this buffer with LocalAlloc, so it is freed here on every path;
    // after a failure raw is still null and length 0.
    UniqueLocalMemory owner(raw);
    Text text = FromW(raw, length);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
    return text;
}

void RaiseOSError(DWORD code, SourceLocation where) {
    throw EOSError(u"System Error.  Code: " + IntToText(code) + u".\r\n" + SystemErrorText(code), code, where);
}

void RaiseLastOSError(SourceLocation where) { RaiseOSError(::GetLastError(), where); }

void ThrowLastErrorIf(bool failed, SourceLocation where) {
    if (failed) RaiseOSError(::GetLastError(), where);
}

void ThrowLastErrorIf(bool failed, TextView message, SourceLocation where) {
    if (!failed) return;
    const DWORD code = ::GetLastError();
    throw EOSError(FormatMessageText(message, {IntToText(code)}), code, where);
}

void ThrowIfFailed(HRESULT hr, TextView message, SourceLocation where) {
    if (!FAILED(hr)) return;
    const uint32_t code = static_cast<uint32_t>(hr);
    throw EOSError(FormatMessageText(message, {HexCode(code)}), code, where);
}

}  // namespace qiv
