#include "core/win/os_error.h"

#include "core/errors.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv {

Text SystemErrorText(DWORD code) {
    LPWSTR raw = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
    UniqueLocalMemory owner(raw);
    Text text = FromW(raw, length);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
    return text;
}

void RaiseOSError(DWORD code) {
    throw EOSError(u"System Error.  Code: " + IntToText(code) + u".\r\n" + SystemErrorText(code));
}

void RaiseLastOSError() { RaiseOSError(::GetLastError()); }

}  // namespace qiv
