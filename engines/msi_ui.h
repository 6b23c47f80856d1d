// The external user interface of a Windows Installer run: the string and
// record handlers that the installer calls for everything it would show,
// the progress accounting of its progress messages and the progress
// callback that publishes them into the worker mailbox. The questions,
// errors and warnings become message boxes owned by the dialog that was
// on screen when the run started; a silent run shows none. A cancel in the
// mailbox is answered 2 on the next message of any kind.
//
// The message boxes and the taskbar button go through a replaceable table
// (Win32: MessageBoxExW; the taskbar through the executor's taskbar state,
// put in by the executor). Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/text.h"
#include "engines/msi_api.h"

namespace qiv {

// Message kinds (the high byte of a message type).
inline constexpr uint32_t kMsiMessageFatalExit = 0x00000000;
inline constexpr uint32_t kMsiMessageError = 0x01000000;
inline constexpr uint32_t kMsiMessageWarning = 0x02000000;
inline constexpr uint32_t kMsiMessageUser = 0x03000000;
inline constexpr uint32_t kMsiMessageInfo = 0x04000000;
inline constexpr uint32_t kMsiMessageFilesInUse = 0x05000000;
inline constexpr uint32_t kMsiMessageResolveSource = 0x06000000;
inline constexpr uint32_t kMsiMessageOutOfDiskSpace = 0x07000000;
inline constexpr uint32_t kMsiMessageActionStart = 0x08000000;
inline constexpr uint32_t kMsiMessageActionData = 0x09000000;
inline constexpr uint32_t kMsiMessageProgress = 0x0A000000;
inline constexpr uint32_t kMsiMessageCommonData = 0x0B000000;
inline constexpr uint32_t kMsiMessageInitialize = 0x0C000000;
inline constexpr uint32_t kMsiMessageTerminate = 0x0D000000;
inline constexpr uint32_t kMsiMessageShowDialog = 0x0E000000;
inline constexpr uint32_t kMsiMessageRmFilesInUse = 0x19000000;

// Message box bits and answers.
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;
inline constexpr int32_t kIdIgnore = 5;
inline constexpr int32_t kIdYes = 6;
inline constexpr int32_t kIdNo = 7;

// The handlers' state: one set for the process (one run at a time). The
// handlers run on the installer's threads; `lock` guards the counters.
struct MsiUiState {
    bool Silent = false;
    Text Title;
    Text ActionText;
    int64_t Position = 0;
    int64_t Total = 0;
    int64_t Min = 0;
    int32_t TicksPerActionData = 0;
    int32_t Direction = 1;
    std::recursive_mutex lock;
};
MsiUiState& MsiUi();

// Four fields of a progress message ("1: n 2: n 3: n 4: n").
struct MsiProgressFields {
    int64_t f[4] = {0, 0, 0, 0};
};
MsiProgressFields ParseMsiProgressRecord(const Text& message);

struct MsiUiFunctions {
    // A modal message box owned by `owner` (a window handle, 0: none):
    // the button the user chose.
    std::function<int32_t(uintptr_t owner, const Text& text, const Text& caption, uint32_t flags)> MessageBox;
    // The taskbar button in its error (`error`) or paused state, and the
    // saved progress mode put back.
    std::function<void(bool error)> TaskbarHold;
    std::function<void()> TaskbarRestore;
};
MsiUiFunctions& MsiUiSystem();
MsiUiFunctions PlatformMsiUi();

// The progress callback of a run: QUAV_thProgress, QUAV_thMax, QUAV_thMin
// and QUAV_thProgressText straight into the store; true only while
// QUAV_thCancelled is exactly "FALSE".
bool ReportMsiProgress(const Text& text, int64_t position, int64_t max, int64_t min);
using MsiProgressCallback = std::function<bool(const Text&, int64_t, int64_t, int64_t)>;

// The string handler; `context` is the progress callback (may be empty).
int32_t MsiUiHandler(const MsiProgressCallback& context, uint32_t messageType, const Text& message);
// The record handler: files-in-use questions with the record's fields.
int32_t MsiUiRecordHandler(uint32_t messageType, MsiHandle record);

}  // namespace qiv
