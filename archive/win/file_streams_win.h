// File streams handed to 7z.dll: reading an archive or a file to add,
// writing an archive or an extracted file.
#pragma once

#include "archive/win/com_object_win.h"
#include "core/text.h"
#include "core/win/handle.h"

namespace qiv {

class InFileStream final : public ComObject<IInStream, IStreamGetSize> {
public:
    explicit InFileStream(UniqueKernelHandle file) : file_(std::move(file)) {}

    HRESULT STDMETHODCALLTYPE Read(void* data, UInt32 size, UInt32* processed) noexcept override;
    HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 origin, UInt64* position) noexcept override;
    HRESULT STDMETHODCALLTYPE GetSize(UInt64* size) noexcept override;

private:
    UniqueKernelHandle file_;
};

class OutFileStream final : public ComObject<IOutStream> {
public:
    explicit OutFileStream(UniqueKernelHandle file) : file_(std::move(file)) {}

    HRESULT STDMETHODCALLTYPE Write(const void* data, UInt32 size, UInt32* processed) noexcept override;
    HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 origin, UInt64* position) noexcept override;
    HRESULT STDMETHODCALLTYPE SetSize(UInt64 size) noexcept override;

    HANDLE Handle() const { return file_.Get(); }
    // Closes the file now (the object may live on in 7z.dll a little longer).
    void Close() { file_.Reset(); }

private:
    UniqueKernelHandle file_;
};

// Opens an existing file for reading; share is the share mode.
UniqueKernelHandle OpenForReading(const Text& path, DWORD share);

}  // namespace qiv
