/*
 * Sets NTFS or WOF compression on a file or folder without blocking the script's thread. The
 * handler turns the statement's flags into a mode, puts path and mode into a shared job and waits
 * through RunWorker while a worker thread does the change. The worker first asks who backs the
 * file, then sends the controls that suit the mode. Every system call goes through one replaceable
 * table, and the mode last chosen is kept between statements for those that set no flag.
 */
#include "executor/file_compression.h"

#include <exception>

#include "core/file_utils.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

// Mode and WOF algorithm, one row each.
struct WofRow {
    int mode;
    uint32_t algorithm;
};
// The two numberings do not run in parallel (mode 4 is algorithm 2, mode 6 is algorithm 1), so
// both directions search this table instead of adding an offset.
constexpr WofRow kWofAlgorithms[] = {
    {kCompressionXpress4k, 0},
    {kCompressionLzx, 1},
    {kCompressionXpress8k, 2},
    {kCompressionXpress16k, 3},
};

// An opened file, closed however the scope ends.
class OpenedFile {
public:
    OpenedFile(const Text& path, bool forChange)
        : file_(FileCompressionSystem().open(WithLongPathPrefix(path), forChange)) {}
    ~OpenedFile() {
        // 0 means that the open failed, so there is nothing to close.
        if (file_) FileCompressionSystem().close(file_);
    }
    // A copy would close the same handle a second time.
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    explicit operator bool() const { return file_ != 0; }
    uint32_t Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) const {
        return FileCompressionSystem().control(file_, code, in, inSize, out, outSize);
    }

private:
    intptr_t file_;
};

// Shares ownership of the job with the handler, so path and mode stay valid whichever side lets go
// first.
class TCompressFile : public TThread {
public:
    explicit TCompressFile(std::shared_ptr<CompressFileJob> job) : job_(std::move(job)) {}

protected:
    void Execute() override {
        FileCompressionFunctions& system = FileCompressionSystem();
        // Redirection belongs to a thread: what the handler switched off on its own thread does
        // not count here.
        system.redirectionOff(true);
        const bool folderModes = job_->Mode == kCompressionOff || job_->Mode == kCompressionNtfs;
        try {
            SetFileCompression(folderModes, job_->Path, job_->Mode);
        } catch (const std::exception&) {
            // Compression failures are silent.
        }
        system.redirectionBack(true);
        // Signalled last, after success and caught failure alike, so whoever waits sees the job
        // finished only when the work is over.
        job_->SignalFinished();
    }

private:
    std::shared_ptr<CompressFileJob> job_;
};

}  // namespace

int WofAlgorithmOfMode(int mode) {
    for (const WofRow& row : kWofAlgorithms)
        if (row.mode == mode) return static_cast<int>(row.algorithm);
    // Algorithm 0 is a real one, hence -1 for "none".
    return -1;
}

int ModeOfWofAlgorithm(uint32_t algorithm) {
    for (const WofRow& row : kWofAlgorithms)
        if (row.algorithm == algorithm) return row.mode;
    return -1;
}

FileCompressionFunctions& FileCompressionSystem() {
    static FileCompressionFunctions table = PlatformFileCompression();
    return table;
}

bool GetFileCompression(const Text& path, int& mode, bool query) {
    FileCompressionFunctions& system = FileCompressionSystem();
    if (!system.wofAvailable() || system.isFolder(path)) return false;
    const OpenedFile file(path, false);
    if (!file) return false;
    // With no output buffer the query cannot succeed: a backed file answers that the buffer is too
    // small, and that error is the yes.
    if (!query) return file.Control(kFsctlGetExternalBacking, nullptr, 0, nullptr, 0) == kErrorInsufficientBuffer;
    // The backing's WOF_EXTERNAL_INFO (version, provider), then the file
    // provider's own (version, algorithm, flags).
    uint32_t backing[12] = {};
    if (file.Control(kFsctlGetExternalBacking, nullptr, 0, backing, sizeof(backing)) != 0) return false;
    if (backing[1] != kWofProviderFile) return true;
    // Index 2 holds the file provider's version, index 3 its algorithm: a 1 there gives mode 6.
    mode = ModeOfWofAlgorithm(backing[3]);
    return false;
}

bool SetFileCompression(bool applyToFolders, const Text& path, int mode) {
    const bool folder = FileCompressionSystem().isFolder(path);
    int current = 0;
    // Another provider's backing is left alone.
    if (!folder && GetFileCompression(path, current, true)) return false;
    const OpenedFile file(path, true);
    if (!file) return false;
    if (mode > kCompressionNtfs) {
        const int algorithm = WofAlgorithmOfMode(mode);
        // A mode above 6 ends here, before any control is sent.
        if (algorithm < 0) return false;
        // WOF_EXTERNAL_INFO (version 1, the file provider), then
        // FILE_PROVIDER_EXTERNAL_INFO_V1 (version 1, algorithm, no flags).
        const uint32_t info[5] = {1, kWofProviderFile, 1, static_cast<uint32_t>(algorithm), 0};
        return file.Control(kFsctlSetExternalBacking, info, sizeof(info), nullptr, 0) == 0;
    }
    if (!folder && GetFileCompression(path, current, false)) {
        const uint32_t error = file.Control(kFsctlDeleteExternalBacking, nullptr, 0, nullptr, 0);
        // "Not backed" is as good as deleted: the backing is gone either way.
        if (error != 0 && error != kErrorNotExternallyBacked) return false;
    }
    if (folder && !applyToFolders) return false;
    // For modes 0 and 2 the mode is itself the NTFS format number (none, LZNT1), which the control
    // takes as 16 bits.
    const uint16_t format = static_cast<uint16_t>(mode);
    return file.Control(kFsctlSetCompression, &format, sizeof(format), nullptr, 0) == 0;
}

std::unique_ptr<TThread> NewCompressFileThread(std::shared_ptr<CompressFileJob> job) {
    return std::make_unique<TCompressFile>(std::move(job));
}

int& LastFileCompressionMode() {
    // Static rather than part of ExecutorRun, so the value outlives the statement that set it.
    static int mode = kCompressionOff;
    return mode;
}

StatementOutcome RunSetFileCompression(ExecutorRun& run) {
    FileCompressionFunctions& system = FileCompressionSystem();
    system.redirectionOff(false);
    const auto back = MakeScopeExit([&system] { system.redirectionBack(false); });
    StatementParams params(run);
    // Parameters 4 to 9, one mode each; the first true one wins.
    constexpr int kModeOfFlag[] = {kCompressionOff,       kCompressionNtfs,      kCompressionXpress4k,
                                   kCompressionXpress8k, kCompressionXpress16k, kCompressionLzx};
    // Flag i is parameter 4 + i: when parameter 6 is the first true one, i is 2 and the mode is 3.
    for (int i = 0; i < 6; ++i) {
        if (TextToBoolean(params.Raw(4 + i))) {
            LastFileCompressionMode() = kModeOfFlag[i];
            break;
        }
    }
    auto job = std::make_shared<CompressFileJob>();
    job->Path = params.RawPath(1);
    job->Mode = LastFileCompressionMode();
    bool cancelled = false;
    return RunWorker(kFileCompressionWorker, job, NewCompressFileThread(job), cancelled);
}

}  // namespace qiv
