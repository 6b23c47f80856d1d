// The system calls with which the uninstall and the rollback undo what the
// native engine did, beyond the journals' own file helpers
// (engines/native_journal.h) and the registry layer (system/registry.h):
// folders, the registration tool, the global assembly cache, the service
// control manager, the ODBC installer and profile (INI) files. One
// replaceable table; Win32: engines/win/native_undo_win.cpp, host:
// engines/native_undo_host.cpp (the host's file system, no services, no
// ODBC, no assembly cache). Tests replace entries to watch them or to make
// them fail.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/text.h"

namespace qiv {

// An open handle of the service control manager or of a service; closed
// when the last copy goes. Null when the open failed.
using ServiceHandle = std::shared_ptr<void>;

// The request codes of SQLConfigDataSourceW that remove a data source.
inline constexpr uint16_t kOdbcRemoveDsn = 3;
inline constexpr uint16_t kOdbcRemoveSysDsn = 6;

// The service control manager's answers for a service that is already
// gone: ERROR_SERVICE_DOES_NOT_EXIST, ERROR_SERVICE_MARKED_FOR_DELETE.
inline constexpr uint32_t kServiceDoesNotExist = 1060;
inline constexpr uint32_t kServiceMarkedForDelete = 1072;

struct NativeUndoFunctions {
    // The system error code that the last failing file call of the
    // calling thread left (NativeJournalSystem's DeleteFile, MoveAtRestart).
    std::function<uint32_t()> LastFileError;
    // RemoveDirectoryW; false with the system error code.
    std::function<bool(const Text& folder, uint32_t& code)> RemoveFolder;

    // The system folder (with a trailing backslash) whose programs run as
    // 64-bit (`wide`, reached with the file-system redirection off) or as
    // 32-bit.
    std::function<Text(bool wide)> SystemFolder;
    // Starts `program` with `parameters` in `folder` hidden and waits for it;
    // its exit code, -1 when it could not be started.
    std::function<int32_t(const Text& program, const Text& parameters, const Text& folder)> RunAndWait;
    // The executable image names a processor other than 32-bit x86
    // (IsNonX86Executable, engines/com_registration.h).
    std::function<bool(const Text& file)> IsNonX86Executable;
    // Starts the executable server with its registration switch
    // (RegisterExeServer, engines/com_registration.h); true once it started.
    std::function<bool(const Text& file, bool doRegister)> RegisterExeServer;

    // Removes an assembly from the global assembly cache: its name, the
    // identifier of the install reference it was put in with, and whether
    // no reference is passed at all. False when there is no cache.
    std::function<bool(const Text& assemblyName, const Text& identifier, bool withoutReference)> UninstallAssembly;

    // The service control manager with full access (`machine` empty: this
    // computer), a service of it with full access, and DeleteService. Each
    // sets the system error code when it fails.
    std::function<ServiceHandle(uint32_t& code)> OpenServiceManager;
    std::function<ServiceHandle(const ServiceHandle& manager, const Text& name, uint32_t& code)> OpenService;
    std::function<bool(const ServiceHandle& service, uint32_t& code)> DeleteService;

    // SQLConfigDataSourceW without a window; false also when the ODBC
    // installer library or its export is missing.
    std::function<bool(uint16_t request, const Text& driver, const std::u16string& attributes)> SqlConfigDataSource;

    // GetPrivateProfileStringW of one key, no default, up to 266,240
    // characters.
    std::function<Text(const Text& file, const Text& section, const Text& key)> ReadIniString;
    // WritePrivateProfileStringW: the value, or the key deleted when
    // `value` is empty (no value). False with the system error code.
    std::function<bool(const Text& file, const Text& section, const Text& key, const std::optional<Text>& value,
                       uint32_t& code)>
        WriteIniString;
};

// The table in force.
NativeUndoFunctions& NativeUndoSystem();
// The back-end's own calls.
NativeUndoFunctions PlatformNativeUndoCalls();

// The INI value after taking `added` out of the comma list `entry`, as the
// undo of "Edit INI File" does: the piece `added` + ", " or `added` + ","
// first, else ", " + `added` or "," + `added` (each case-sensitive, the
// first occurrence); without any of them the whole entry when it equals
// `added` after trimming (any case). Empty optional: the entry does not
// hold `added` and stays as it is.
std::optional<Text> IniEntryWithout(const Text& entry, const Text& added);
// The text without the blanks and control characters at its ends, as
// profile files read their keys and values.
Text TrimProfileText(TextView text);

}  // namespace qiv
