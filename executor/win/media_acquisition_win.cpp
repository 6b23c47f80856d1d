// Win32 back-end of media acquisition: the engine's file helpers, the
// signature checks, SHA-256 through BCrypt, the web download thread and
// the retry dialogs.
#include <windows.h>

#include <bcrypt.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "core/file_utils.h"
#include "core/win/engine_cache_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/long_paths_win.h"
#include "core/win/system_library.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "dialogs/retry_dialogs.h"
#include "executor/grab_media.h"
#include "executor/media_acquisition.h"
#include "media/authenticode.h"
#include "media/http_download.h"

namespace qiv {

namespace {

// bcrypt.dll is no KnownDLL: it is bound at run time from the system
// folder; without it (or one of its entries) no digest is computed and a
// download that only its SHA-256 could vouch for is refused.
struct BcryptFunctions {
    // Keeps the library loaded; the pointers below are valid only as long as it is.
    UniqueModule Module;
    // decltype takes the signature from the header without calling the function, so no static
    // import of bcrypt.dll arises from it.
    decltype(&::BCryptCloseAlgorithmProvider) CloseAlgorithmProvider = nullptr;
    decltype(&::BCryptCreateHash) CreateHash = nullptr;
    decltype(&::BCryptDestroyHash) DestroyHash = nullptr;
    decltype(&::BCryptFinishHash) FinishHash = nullptr;
    decltype(&::BCryptHashData) HashData = nullptr;
    decltype(&::BCryptOpenAlgorithmProvider) OpenAlgorithmProvider = nullptr;
    // True only when all six entries were found; Sha256 tests it before it calls any of them.
    bool Complete = false;
};

// Binds the library on the first call and keeps the outcome for the life of the process, so a
// failed load is not tried again. The static initialisation makes a concurrent first call wait for
// the first one.
const BcryptFunctions& BcryptApi() {
    static const BcryptFunctions api = [] {
        BcryptFunctions api;
        api.Module = LoadSystemLibrary(L"bcrypt.dll");
        // BindProc wants the function type while the member is a pointer to it, hence the
        // remove_pointer.
        api.CloseAlgorithmProvider = BindProc<std::remove_pointer_t<decltype(api.CloseAlgorithmProvider)>>(api.Module.Get(), "BCryptCloseAlgorithmProvider");
        api.CreateHash = BindProc<std::remove_pointer_t<decltype(api.CreateHash)>>(api.Module.Get(), "BCryptCreateHash");
        api.DestroyHash = BindProc<std::remove_pointer_t<decltype(api.DestroyHash)>>(api.Module.Get(), "BCryptDestroyHash");
        api.FinishHash = BindProc<std::remove_pointer_t<decltype(api.FinishHash)>>(api.Module.Get(), "BCryptFinishHash");
        api.HashData = BindProc<std::remove_pointer_t<decltype(api.HashData)>>(api.Module.Get(), "BCryptHashData");
        api.OpenAlgorithmProvider = BindProc<std::remove_pointer_t<decltype(api.OpenAlgorithmProvider)>>(api.Module.Get(), "BCryptOpenAlgorithmProvider");
        api.Complete = api.CloseAlgorithmProvider && api.CreateHash && api.DestroyHash && api.FinishHash && api.HashData && api.OpenAlgorithmProvider;
        return api;
    }();
    return api;
}

// Tells UniqueHandle which value is empty and how to close the others. Close calls through the
// table without a null test, which holds because Sha256 creates handles only after Complete was
// found true.
struct AlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept { BcryptApi().CloseAlgorithmProvider(h, 0); }
};
struct HashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept { BcryptApi().DestroyHash(h); }
};

// Feeds the file to the hash piece by piece, so its size does not matter for memory, and returns
// the digest as hex text. Every failure, from the open to the last step, gives empty text, so a
// caller must take empty as "no digest" and never as a match.
Text Sha256(const Text& path) {
    // Sharing for reading only keeps others from opening the file for writing while it is being
    // hashed.
    UniqueKernelHandle file(CreateFileW(W(WithLongPathPrefix(path)), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file || !BcryptApi().Complete) return {};
    BCRYPT_ALG_HANDLE algorithmHandle = nullptr;
    // BCrypt calls return an NTSTATUS in which 0 is success, the reverse of the BOOL that ReadFile
    // returns below.
    if (BcryptApi().OpenAlgorithmProvider(&algorithmHandle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
    UniqueHandle<AlgorithmTraits> algorithm(algorithmHandle);
    BCRYPT_HASH_HANDLE hashHandle = nullptr;
    if (BcryptApi().CreateHash(algorithm.Get(), &hashHandle, nullptr, 0, nullptr, 0, 0) != 0) return {};
    // Declared after the algorithm, so it is destroyed first: the hash must go before the provider
    // it was created from.
    UniqueHandle<HashTraits> hash(hashHandle);
    std::vector<UCHAR> buffer(65536);
    // Ends at the first read of 0 bytes. A file of 150000 bytes gives reads of 65536, 65536 and
    // 18928 bytes, then 0. An empty file leaves at once and gets the digest of empty input.
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return {};
        if (read == 0) break;
        if (BcryptApi().HashData(hash.Get(), buffer.data(), read, 0) != 0) return {};
    }
    // A SHA-256 digest is 32 bytes, and BCryptFinishHash demands a buffer of just that size.
    UCHAR digest[32];
    if (BcryptApi().FinishHash(hash.Get(), digest, sizeof digest, 0) != 0) return {};
    return LowerHexDigest(digest, sizeof digest);
}

}  // namespace

// Many entries simply forward to the engine's helpers. Those that call Win32 directly, such as
// MoveFile, CopyFile and DeleteFile, pass the path as it is given, without the long-path prefix
// that RemoveEmptyFolder adds.
MediaAcquisitionFunctions PlatformMediaAcquisitionCalls() {
    MediaAcquisitionFunctions table;
    table.EngineCacheFolder = [](bool perMachine) { return EngineCacheFolder(perMachine); };
    table.FileExists = [](const Text& path) { return IsExistingFile(path); };
    table.DirectoryExists = [](const Text& folder) { return IsExistingFolder(folder); };
    table.ForceDirectories = [](const Text& folder) { return ForceDirectoriesLong(folder); };
    table.DeleteTree = [](const Text& folder, bool contentOnly) { DeleteTree(folder, contentOnly); };
    table.RemoveEmptyFolder = [](const Text& folder) {
        // RemoveDirectoryW refuses a folder that still has content, so a filled folder survives
        // the call and the result is false.
        return RemoveDirectoryW(W(WithLongPathPrefix(RemoveBackslash(folder)))) != 0;
    };
    table.ListFiles = [](const Text& folder) { return ListFilesW(IncludeBackslash(folder) + u"*", true); };
    table.ListFilesLong = [](const Text& folder) { return ListFilesEx(IncludeBackslash(folder) + u"*", true); };
    table.LongForm = LongPathText;
    table.ListSubFolders = [](const Text& folder) {
        TStringList names;
        const TStringList folders = ListFolders(folder, false);
        // Each path is cut to its last part: C:\Media\Disk1 is listed as Disk1.
        for (const Text& path : folders.Lines()) names.Add(ExtractFileName(path));
        return names;
    };
    table.MoveFile = [](const Text& source, const Text& target) {
        // MOVEFILE_COPY_ALLOWED lets a file move to another volume by copy and delete. Without the
        // replace flag an existing target makes the move fail, so the caller has to remove it
        // first.
        return MoveFileExW(W(source), W(target), MOVEFILE_COPY_ALLOWED) != 0;
    };
    table.CopyFile = [](const Text& source, const Text& target, bool failIfExists) {
        return CopyFileW(W(source), W(target), failIfExists) != 0;
    };
    table.CopyOrHardLink = [](const Text& source, const Text& target, bool failIfExists) {
        return CopyOrHardLinkFile(source, target, failIfExists);
    };
    table.DeleteFile = [](const Text& path) { return DeleteFileW(W(path)) != 0; };
    table.SetNormalAttributes = [](const Text& path) { SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL); };
    table.SetCompression = [](const Text& path, bool on) { SetCompression(path, on); };
    table.FileSize = [](const Text& path) { return GetFileSize64(path); };
    table.WriteEmptyFile = [](const Text& path) {
        // CREATE_ALWAYS also empties a file that exists. The handle closes on return and leaves a
        // file of 0 bytes.
        UniqueKernelHandle file(
            CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file);
    };
    table.IsReparsePoint = [](const Text& path) {
        const DWORD attributes = GetFileAttributesW(W(path));
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    };
    table.IsFileSigned = [](const Text& path) { return IsFileSigned(path); };
    table.IsFileSignedBy = [](const Text& path, const Text& signer) { return IsFileSignedBy(path, signer); };
    table.Sha256OfFile = Sha256;
    table.StagingParent = [] { return GetTempFolder(); };
    table.NewUniqueName = [] { return NewGuidString(); };
    // The request is copied field by field into a job held by shared_ptr, so whoever still holds
    // the job does not depend on the caller's request. A field added to the request reaches the
    // download only if it is copied here as well.
    table.Download = [](MediaDownloadRequest& request) {
        auto job = std::make_shared<GrabMediaJob>();
        job->Mirrors = request.Mirrors;
        job->Target = request.Target;
        job->ProxyServer = request.ProxyServer;
        job->ProxyPort = request.ProxyPort;
        job->ProxyUser = request.ProxyUser;
        job->ProxyPassword = request.ProxyPassword;
        job->RequiredSigner = request.RequiredSigner;
        job->ProgressPrefix = request.ProgressPrefix;
        job->Resume = request.Resume;
        job->DownloaderDll = request.DownloaderDll;
        job->DownloaderData = request.DownloaderData;
        const bool fetched = RunGrabMedia(job);
        // Copied back after a failure too, so the returned flag, not this address, tells whether
        // the file arrived.
        request.FetchedUrl = job->FetchedUrl;
        return fetched;
    };
    table.LiteDownloadAvailable = [] { return WebForm().LiteDownloadAvailable; };
    table.ShowProxyDialog = [](MediaProxyValues& values) {
        ProxySettings proxy{values.Server, values.Port, values.User, values.Password};
        const RetryDownloadAnswer answer = ShowProxyDialog(proxy);
        // The edited values go back whatever the answer, cancel included. Both braced lists rely
        // on the member order server, port, user, password.
        values = MediaProxyValues{proxy.server, proxy.port, proxy.user, proxy.password};
        if (answer == RetryDownloadAnswer::Yes) return kModalYes;
        return answer == RetryDownloadAnswer::No ? kModalNo : kModalCancel;
    };
    table.ShowProxyExDialog = [](bool& resume) {
        const ProxyExAnswer answer = ShowProxyExDialog();
        // On cancel the caller's resume keeps its value; it is written only together with
        // kModalOk.
        if (!answer.ok) return kModalCancel;
        resume = answer.resume;
        return kModalOk;
    };
    table.ShowExtractDialog = [](bool& download) {
        const ExtractAnswer answer = ShowExtractDialog();
        // As with resume above, download changes only when the dialog is confirmed.
        if (!answer.ok) return kModalCancel;
        download = answer.download;
        return kModalOk;
    };
    return table;
}

}  // namespace qiv
