// The ODBC installer library (odbccp32.dll of the system folder), bound at
// its first use and kept loaded: data sources are made and removed through
// SQLConfigDataSourceW and its failures read with SQLInstallerErrorW.
// Win32: engines/win/odbc_installer_win.cpp; host:
// engines/odbc_installer_host.cpp (no ODBC: the calls answer as for a
// missing library).
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace qiv {

// The request codes of SQLConfigDataSourceW.
inline constexpr uint16_t kOdbcAddDsn = 1;
inline constexpr uint16_t kOdbcAddSysDsn = 4;

// The installer's text for one of its error codes; empty for a code it
// has no text for.
Text OdbcInstallerErrorText(uint16_t code);

// SQLInstallerErrorW: record `errorIndex` of the installer's errors, its
// code and its message of at most `bufferSize` - 1 characters (`message`
// holds no more than that). The installer's return code; -1 when the
// library or the export is missing.
int16_t SqlInstallerError(uint16_t errorIndex, uint32_t& errorCode, Text& message, uint16_t bufferSize);

// SQLConfigDataSourceW without a parent window: `attributes` is the list
// of NAME=VALUE pairs, each ending in NUL, the list in one more NUL. False
// also when the library or the export is missing.
bool SqlConfigDataSource(uint16_t request, const Text& driver, const Text& attributes);

}  // namespace qiv
