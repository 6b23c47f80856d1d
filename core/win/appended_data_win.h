// Copying the data appended to a program file (the engine's setup data, the
// language file after the archive library's image) into a file of its own.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/text.h"
#include "core/win/handle.h"

namespace qiv {

// Copies every byte of `sourceFile` after its first S bytes into
// `targetFile` (created or overwritten), where S is `size` when it is not 0
// and GetStubSize(`module`) otherwise. The source is opened for reading
// only. Answers the target still open, for reading and writing and shared
// with nobody: while that handle lives no other handle can write, rename,
// replace or delete the copy, so what is read back through it
// (ReadOpenFile) is what was copied. Answers an empty handle, creating no
// target, when the source holds no byte after S. Raises EInOutError
// (EFileStreamError) when the source cannot be opened, the target cannot be
// created, or a read or write fails.
UniqueKernelHandle CopyAppendedData(const Text& sourceFile, const Text& targetFile, HMODULE module, uint32_t size);

}  // namespace qiv
