// Extraction through the archive library, with the retry after trimming
// the working set and the last try in a fresh copy of the engine.
#include <windows.h>
#include <shellapi.h>

#include "core/file_utils.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/win/application_win.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "media/archive_names.h"
#include "media/archive_request.h"
#include "media/win/archive.h"
#include "media/win/archive_internal.h"
#include "media/win/data_protection.h"

namespace qiv {

using namespace archive_detail;

namespace archive_detail {

long StartHiddenAndWait(const Text& program, const Text& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = W(program);
    info.lpParameters = W(parameters);
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&info)) {
        info.lpVerb = nullptr;
        if (!::ShellExecuteExW(&info)) return -1;
    }
    // Without a process of its own there is no child to wait for, and no
    // reply can be trusted.
    UniqueKernelHandle process(info.hProcess);
    if (!process) return -1;
    // Messages of the calling thread are served while the child runs.
    HANDLE h = process.Get();
    for (;;) {
        const DWORD wait = ::MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) break;
        if (wait != WAIT_OBJECT_0 + 1) return -1;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            TApplication::RaiseKeptException();
        }
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(h, &code)) return -1;
    return static_cast<LONG>(code);
}

void WriteFileBytes(const Text& path, const std::string& bytes) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw EFileStreamError(FormatMessageText(u"Cannot create file \"%s\"", {path}));
    DWORD written = 0;
    if (!bytes.empty() &&
        (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
         written != bytes.size()))
        throw EFileStreamError(u"Stream write error");
}

bool IsExistingFile(const Text& path) {
    const DWORD a = ::GetFileAttributesW(W(path));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsExistingFolder(const Text& path) {
    const DWORD a = ::GetFileAttributesW(W(path));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Text OwnProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        ThrowLastErrorIf(n == 0, u"Cannot read the program's own path");
        if (n < buffer.size()) return FromW(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace archive_detail

namespace {

// Where the request files go: the run's support folder when there is one,
// since an elevated child may not read another user's temporary folder,
// and a child answers only requests from a support folder that nobody but
// the engine can write; otherwise the user's temporary folder (whose
// requests a child refuses).
Text RequestFolder() {
    const Text& support = Run().SupportDir;
    if (!support.empty() && IsExistingFolder(support)) return AddBackslash(support);
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    constexpr TextView kNoTemporaryFolder = u"Cannot find the temporary folder";
    ThrowLastErrorIf(n == 0, kNoTemporaryFolder);
    // A path longer than the buffer is no failed call: no code to carry.
    if (n > MAX_PATH + 1) throw EOSError(Text(kNoTemporaryFolder));
    return AddBackslash(FromW(buffer, n));
}

// The last try: a fresh copy of the engine extracts on this process's
// behalf. Answers the error text (empty on success).
Text ExtractInFreshProcess(const Text& archive, const Text& password, const Text& targetFolder, bool flag,
                           bool overwriteAll, const TStringList& items) {
    ArchiveUnitState& unit = ArchiveUnit();
    ExtractionRequest request;
    request.archive = archive;
    request.protectedPassword = password.empty() ? Text() : Base64Encode(ProtectForCurrentUser(password));
    request.targetFolder = targetFolder;
    request.flag = flag;
    request.overwriteAll = overwriteAll;

    const Text requestPath = RequestFolder() + NewGuidString();
    const Text itemsPath = ItemListPath(requestPath);
    // The request file and its item list go on every way out.
    const auto deleteRequestFiles = MakeScopeExit([&requestPath, &itemsPath] {
        ::DeleteFileW(W(requestPath));
        ::DeleteFileW(W(itemsPath));
    });
    WriteFileBytes(requestPath, RequestFileBytes(request));
    WriteFileBytes(itemsPath, ItemListBytes(items));

    const Text program = unit.childProgram.empty() ? OwnProgramPath() : unit.childProgram;
    const long code = unit.runChild(program, Text(kOutOfProcessExtractSwitch) + u" \"" + requestPath + u"\"");
    if (code != kRequestDone) return ArchiveErrorText(kFreshProcessFailedError);
    return ReadReplyLine(ReadWholeFile(requestPath));
}

}  // namespace

bool ArchiveExtract(const Text& archive, const Text& password, const Text& targetFolder, bool flag,
                    bool overwriteAll, Text& errorText, const TStringList* items, ArchiveProgressProc progress,
                    ArchiveOverwriteProc overwrite, ArchiveQueryProc query, ArchivePasswordProc passwordCallback) {
    return Guarded(errorText, [&] {
        ArchiveUnitState& unit = ArchiveUnit();
        const auto extract = Require(LibraryForCall().ExtractArchive, u"ExtractArchive");

        // Without items the whole archive is extracted, by its listed names.
        TStringList listed;
        if (items == nullptr) {
            if (!ArchiveList(archive, password, errorText, &listed, nullptr, nullptr, nullptr, nullptr,
                             passwordCallback, false))
                return false;
            items = &listed;
        }
        TargetFileList files(items->Lines());
        const Text target = AddBackslash(targetFolder);

        if (progress == nullptr) progress = ArchiveNullProgress;
        if (passwordCallback == nullptr) {
            SetArchivePassword(password);
            passwordCallback = ArchivePasswordCallback;
        }
        if (overwrite == nullptr) {
            SetArchiveOverwriteAll(overwriteAll);
            overwrite = ArchiveOverwriteCallback;
        }
        if (query == nullptr) query = ArchiveQueryCallback;

        const uint32_t mode = flag ? 0 : 1;
        const auto attempt = [&] {
            return extract(W(archive), 1, W(target), files.Record(), mode, W(password), passwordCallback, progress,
                           query, overwrite) != 0;
        };
        const Text outOfMemory = ArchiveErrorText(kOutOfMemoryError);

        if (attempt()) return true;
        errorText = LastArchiveErrorText();
        if (errorText != outOfMemory) return false;

        unit.trimWorkingSet();
        if (attempt()) {
            errorText.clear();
            return true;
        }
        errorText = LastArchiveErrorText();
        if (errorText != outOfMemory) return false;
        // A child never starts a further child: its "#1018" is the reply.
        if (unit.requestMode) return false;

        errorText.clear();
        errorText = ExtractInFreshProcess(archive, password, target, flag, overwriteAll, *items);
        return errorText.empty();
    });
}

}  // namespace qiv
