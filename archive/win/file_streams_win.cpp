/*
 * Lets the archive engine read, write, seek and resize plain Win32 files through its stream
 * interfaces. Both stream classes use the file pointer of the handle they own, so a Read or Write
 * goes on where the previous call or Seek left off. A failed call answers an HRESULT made from the
 * thread's last error.
 */
#include "archive/win/file_streams_win.h"

#include "core/win/wide.h"

namespace qiv {
namespace {

// Call this straight after the failed API call. An error code of 0 still has to answer a failure,
// because HRESULT_FROM_WIN32(0) is S_OK.
HRESULT LastError() {
    const DWORD e = ::GetLastError();
    return e == 0 ? E_FAIL : HRESULT_FROM_WIN32(e);
}

HRESULT SeekFile(HANDLE file, Int64 offset, UInt32 origin, UInt64* position) {
    if (origin > 2) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER move, now;
    move.QuadPart = offset;
    if (!::SetFilePointerEx(file, move, &now, origin)) return LastError();
    if (position) *position = static_cast<UInt64>(now.QuadPart);
    return S_OK;
}

}  // namespace

UniqueKernelHandle OpenForReading(const Text& path, DWORD share) {
    return UniqueKernelHandle(::CreateFileW(W(path), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

HRESULT InFileStream::Read(void* data, UInt32 size, UInt32* processed) noexcept {
    if (processed) *processed = 0;
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with got at 0, so the caller sees S_OK and no
    // bytes.
    if (size != 0 && !::ReadFile(file_.Get(), data, size, &got, nullptr)) return LastError();
    if (processed) *processed = got;
    return S_OK;
}

HRESULT InFileStream::Seek(Int64 offset, UInt32 origin, UInt64* position) noexcept {
    return SeekFile(file_.Get(), offset, origin, position);
}

HRESULT InFileStream::GetSize(UInt64* size) noexcept {
    LARGE_INTEGER n;
    if (!::GetFileSizeEx(file_.Get(), &n)) return LastError();
    *size = static_cast<UInt64>(n.QuadPart);
    return S_OK;
}

HRESULT OutFileStream::Write(const void* data, UInt32 size, UInt32* processed) noexcept {
    if (processed) *processed = 0;
    DWORD written = 0;
    if (size != 0 && !::WriteFile(file_.Get(), data, size, &written, nullptr)) return LastError();
    if (processed) *processed = written;
    return S_OK;
}

HRESULT OutFileStream::Seek(Int64 offset, UInt32 origin, UInt64* position) noexcept {
    return SeekFile(file_.Get(), offset, origin, position);
}

// SetEndOfFile cuts or extends at the file pointer, so the pointer moves to the new size and then
// back. At position 100, SetSize(40) leaves 40 bytes and the pointer at 100.
HRESULT OutFileStream::SetSize(UInt64 size) noexcept {
    LARGE_INTEGER now{}, zero{}, target;
    if (!::SetFilePointerEx(file_.Get(), zero, &now, FILE_CURRENT)) return LastError();
    target.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(file_.Get(), target, nullptr, FILE_BEGIN) || !::SetEndOfFile(file_.Get()))
        return LastError();
    return ::SetFilePointerEx(file_.Get(), now, nullptr, FILE_BEGIN) ? S_OK : LastError();
}

}  // namespace qiv
