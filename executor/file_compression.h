// "Set File Compression": NTFS compression, or compression by the Windows
// overlay filter (WOF), of a file or folder, set on a worker thread
// (TCompressFile) so that the wizard stays alive meanwhile.
//
// Modes: 0 NTFS compression off, 2 NTFS compression on (LZNT1), 3 to 6 WOF
// with XPRESS 4K, XPRESS 8K, XPRESS 16K and LZX. Failures are silent:
// nothing is reported to the script.
//
// The file-system controls go through a replaceable table (the Win32
// back-end: executor/win/file_compression_win.cpp; on the host nothing can
// be opened), so that the control sequence can be checked where the
// system answers none of them (Wine supports none).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/text.h"
#include "core/worker_thread.h"
#include "executor/executor_run.h"
#include "executor/worker_wait.h"

namespace qiv {

inline constexpr int kCompressionOff = 0;
inline constexpr int kCompressionNtfs = 2;
inline constexpr int kCompressionXpress4k = 3;
inline constexpr int kCompressionXpress8k = 4;
inline constexpr int kCompressionXpress16k = 5;
inline constexpr int kCompressionLzx = 6;

// The file-system control codes and the answers the logic looks at.
inline constexpr uint32_t kFsctlGetExternalBacking = 0x90310;
inline constexpr uint32_t kFsctlSetExternalBacking = 0x9030C;
inline constexpr uint32_t kFsctlDeleteExternalBacking = 0x90314;
inline constexpr uint32_t kFsctlSetCompression = 0x9C040;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorNotExternallyBacked = 342;
inline constexpr uint32_t kWofProviderFile = 2;

// The WOF algorithm of a mode of 3 to 6 (XPRESS 4K 0, LZX 1, XPRESS 8K 2,
// XPRESS 16K 3); -1 for any other mode. ModeOfWofAlgorithm is the reverse
// (-1 for an unknown algorithm).
int WofAlgorithmOfMode(int mode);
int ModeOfWofAlgorithm(uint32_t algorithm);

struct FileCompressionFunctions {
    // Windows 8 (6.2) or later: WOF exists.
    std::function<bool()> wofAvailable;
    // `path` names an existing folder.
    std::function<bool(const Text& path)> isFolder;
    // Opens `path` (already "\\?\"-prefixed), existing only, with backup
    // semantics: for changing, read and write access with read sharing;
    // else no access and all sharing. 0 when it cannot be opened.
    std::function<intptr_t(const Text& path, bool forChange)> open;
    std::function<void(intptr_t file)> close;
    // One control on an opened file; answers the last error (0: success).
    std::function<uint32_t(intptr_t file, uint32_t code, const void* in, uint32_t inSize, void* out,
                           uint32_t outSize)>
        control;
    // The calling thread's file-system redirection off and back (forced:
    // the worker's own thread).
    std::function<void(bool force)> redirectionOff;
    std::function<void(bool force)> redirectionBack;
};
FileCompressionFunctions& FileCompressionSystem();
// The platform's table.
FileCompressionFunctions PlatformFileCompression();

// Only for a file (not a folder) on Windows 8 and later. With `query`: true
// when the file's external backing belongs to another provider than the
// WOF file provider; for the file provider false with `mode` its WOF mode;
// false when there is no backing. Without `query`: true exactly when the
// file has an external backing.
bool GetFileCompression(const Text& path, int& mode, bool query);

// Sets `mode` on `path`; false when it could not. A file backed by another
// provider is left alone. WOF modes set the file provider's backing; modes
// 0 and 2 remove a WOF backing first and then set NTFS compression, on a
// folder only with `applyToFolders`.
bool SetFileCompression(bool applyToFolders, const Text& path, int mode);

struct CompressFileJob : WorkerJob {
    Text Path;
    int Mode = 0;
};

// The worker: redirection off on its thread, SetFileCompression (its
// result not kept, its errors ignored), redirection back, finished.
std::unique_ptr<TThread> NewCompressFileThread(std::shared_ptr<CompressFileJob> job);

// "Set File Compression": parameter 1 the path (path form of the raw
// parameter), parameters 4 to 9 one flag per mode (0, 2, 3, 4, 5, 6; the
// first true one wins; none: the mode of the previous statement of the
// run, 0 for the first). No result.
StatementOutcome RunSetFileCompression(ExecutorRun& run);

// The mode the next "Set File Compression" without a flag uses (tests).
int& LastFileCompressionMode();

}  // namespace qiv
