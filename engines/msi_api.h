// The Windows Installer calls of the engine, through one replaceable table:
// the package edits, the run of a package or patch with its user
// interface handlers, the product queries and the package reads of the
// assembly removal. msi.dll is bound by name at first use (Win32 back-end:
// engines/win/msi_api_win.cpp, loaded from the system folder); the host
// has no Windows Installer and answers every call with
// kMsiCallNotImplemented (engines/msi_api_host.cpp). Tests put a fake in
// the table's place.
//
// Handles are the installer's 32-bit handle values; 0 is no handle. Every
// call answers the installer's own result code (0 success) unless it says
// otherwise; texts come back whole (the back-end grows its buffers).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"

namespace qiv {

using MsiHandle = uint32_t;

// Result codes the engine looks at.
inline constexpr uint32_t kMsiSuccess = 0;
inline constexpr uint32_t kMsiNoMoreItems = 259;
inline constexpr uint32_t kMsiCallNotImplemented = 120;
inline constexpr uint32_t kMsiInstallAlreadyRunning = 1618;
inline constexpr uint32_t kMsiInstallFailure = 1603;
inline constexpr uint32_t kMsiInstallUserExit = 1602;
inline constexpr uint32_t kMsiRebootInitiated = 1641;
inline constexpr uint32_t kMsiRebootRequired = 3010;

// MsiQueryProductStateW's answer for an installed product.
inline constexpr int32_t kMsiInstallStateDefault = 5;

// MsiOpenDatabaseW persistence modes.
inline constexpr uint32_t kMsiDbReadOnly = 0;
inline constexpr uint32_t kMsiDbDirect = 2;
// MsiViewModify mode that writes a fetched row back.
inline constexpr int32_t kMsiModifyUpdate = 2;
// MsiGetMode modes for a restart at the end or at once.
inline constexpr int32_t kMsiRunModeRebootAtEnd = 6;
inline constexpr int32_t kMsiRunModeRebootNow = 7;

// Summary information property types (VT_I4, VT_LPSTR).
inline constexpr uint32_t kMsiSummaryInteger = 3;
inline constexpr uint32_t kMsiSummaryText = 30;

// A summary information property as read or to be written.
struct MsiSummaryValue {
    uint32_t type = 0;  // kMsiSummaryInteger or kMsiSummaryText (0: empty)
    int32_t integer = 0;
    Text text;
};

// The external user interface handlers of a run (MsiSetExternalUIW and
// MsiSetExternalUIRecord): the message type and its text, or the message
// type and its record; the answer goes back to the installer. The back-end
// calls them on whatever thread the installer chooses.
using MsiStringHandler = std::function<int32_t(uint32_t messageType, const Text& message)>;
using MsiRecordHandler = std::function<int32_t(uint32_t messageType, MsiHandle record)>;

struct MsiApiFunctions {
    // ---- Products and runs ----
    // MsiQueryProductStateW (-1 unknown, 5 installed).
    std::function<int32_t(const Text& productCode)> QueryProductState;
    // MsiGetProductInfoW.
    std::function<uint32_t(const Text& productCode, const Text& property, Text& value)> GetProductInfo;
    // MsiEnableLogW.
    std::function<uint32_t(uint32_t logMode, const Text& logFile, uint32_t attributes)> EnableLog;
    // MsiSetInternalUI with no window; answers the previous level.
    std::function<uint32_t(uint32_t level)> SetInternalUI;
    // Installs both external handlers with `filter` (record handler first,
    // then the string handler); empty functions take them away again.
    std::function<void(uint32_t filter, MsiStringHandler strings, MsiRecordHandler records)> SetExternalUI;
    // MsiInstallProductW, MsiApplyPatchW (no installed package, the
    // default install type).
    std::function<uint32_t(const Text& packagePath, const Text& commandLine)> InstallProduct;
    std::function<uint32_t(const Text& patchPath, const Text& commandLine)> ApplyPatch;
    // MsiSourceListAddSourceW; an empty user is no user.
    std::function<uint32_t(const Text& productCode, const Text& user, const Text& source)> SourceListAddSource;
    // MsiOpenPackageW, MsiSetPropertyW, MsiDoActionW, MsiGetMode.
    std::function<uint32_t(const Text& packagePath, MsiHandle& package)> OpenPackage;
    std::function<uint32_t(MsiHandle package, const Text& name, const Text& value)> SetProperty;
    std::function<uint32_t(MsiHandle package, const Text& action)> DoAction;
    std::function<bool(MsiHandle package, int32_t mode)> GetMode;

    // ---- Databases ----
    std::function<uint32_t(const Text& path, uint32_t persist, MsiHandle& database)> OpenDatabase;
    std::function<uint32_t(MsiHandle database, const Text& query, MsiHandle& view)> DatabaseOpenView;
    // MsiViewExecute; record 0 runs a query without parameters, otherwise
    // its fields fill the query's "?" markers in order.
    std::function<uint32_t(MsiHandle view, MsiHandle record)> ViewExecute;
    std::function<uint32_t(MsiHandle view, MsiHandle& record)> ViewFetch;
    std::function<uint32_t(MsiHandle view, int32_t mode, MsiHandle record)> ViewModify;
    std::function<uint32_t(MsiHandle view)> ViewClose;
    std::function<uint32_t(MsiHandle database)> DatabaseCommit;

    // ---- Records ----
    // MsiCreateRecord (0 when it fails).
    std::function<MsiHandle(uint32_t fields)> CreateRecord;
    std::function<uint32_t(MsiHandle record, uint32_t field, const Text& value)> RecordSetString;
    std::function<uint32_t(MsiHandle record, uint32_t field, int32_t value)> RecordSetInteger;
    // MsiRecordGetInteger (the installer's "null integer" 0x80000000 for a
    // field that holds none).
    std::function<int32_t(MsiHandle record, uint32_t field)> RecordGetInteger;
    std::function<uint32_t(MsiHandle record, uint32_t field, Text& value)> RecordGetString;
    // MsiRecordGetFieldCount (-1 for a bad handle).
    std::function<int32_t(MsiHandle record)> RecordGetFieldCount;
    // MsiFormatRecordW with no install handle.
    std::function<uint32_t(MsiHandle record, Text& text)> FormatRecord;

    // ---- Summary information ----
    // MsiGetSummaryInformationW on an open database (update count given).
    std::function<uint32_t(MsiHandle database, uint32_t updateCount, MsiHandle& summary)> GetSummaryInformation;
    std::function<uint32_t(MsiHandle summary, uint32_t property, MsiSummaryValue& value)> SummaryInfoGetProperty;
    std::function<uint32_t(MsiHandle summary, uint32_t property, const MsiSummaryValue& value)>
        SummaryInfoSetProperty;
    std::function<uint32_t(MsiHandle summary)> SummaryInfoPersist;

    // MsiCloseHandle (0 is accepted and ignored).
    std::function<uint32_t(MsiHandle handle)> CloseHandle;
};

MsiApiFunctions& MsiApi();
// The platform's table.
MsiApiFunctions PlatformMsiApi();

// Owns one installer handle and closes it through the table.
class UniqueMsiHandle {
public:
    UniqueMsiHandle() = default;
    explicit UniqueMsiHandle(MsiHandle handle) : handle_(handle) {}
    UniqueMsiHandle(const UniqueMsiHandle&) = delete;
    UniqueMsiHandle& operator=(const UniqueMsiHandle&) = delete;
    UniqueMsiHandle(UniqueMsiHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueMsiHandle& operator=(UniqueMsiHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~UniqueMsiHandle() { Reset(); }

    MsiHandle Get() const { return handle_; }
    // For the calls that hand a new handle back.
    MsiHandle& Out() {
        Reset();
        return handle_;
    }
    MsiHandle Release() {
        const MsiHandle h = handle_;
        handle_ = 0;
        return h;
    }
    void Reset(MsiHandle handle = 0) {
        if (handle_ != 0 && MsiApi().CloseHandle) MsiApi().CloseHandle(handle_);
        handle_ = handle;
    }
    explicit operator bool() const { return handle_ != 0; }

private:
    MsiHandle handle_ = 0;
};

}  // namespace qiv
