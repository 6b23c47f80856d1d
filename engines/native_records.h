// Native operation records: how a system-changing statement reaches the
// native engine. On the main thread SerializeNativeParameters turns the
// statement into its operation kind (the command name) and a flat list of
// text fields, carried as one comma text (the record's parameter text);
// the interpreter on the native thread reads the fields back by position.
// A statement collected until "Apply Changes" is kept as a four-line spool
// record in NativeSpoolList.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// The sixteen operation kinds, as the script spells the statements.
inline constexpr TextView kNativeWriteRegistry = u"Write Registry";
inline constexpr TextView kNativeInstallFiles = u"Install Files";
inline constexpr TextView kNativeCreateFolder = u"Create Folder";
inline constexpr TextView kNativeInstallAssembly = u"Install Assembly";
inline constexpr TextView kNativeInstallService = u"Install Service";
inline constexpr TextView kNativeControlService = u"Control Service";
inline constexpr TextView kNativeConfigureService = u"Configure Service";
inline constexpr TextView kNativeConfigureServiceFailure = u"Configure Service Failure";
inline constexpr TextView kNativeDeleteFiles = u"Delete Files";
inline constexpr TextView kNativeSetEnvironment = u"Set Environment";
inline constexpr TextView kNativeEditIniFile = u"Edit INI File";
inline constexpr TextView kNativeCreateOdbcDsn = u"Create ODBC DSN";
inline constexpr TextView kNativeCopyMoveLocalFiles = u"Copy/Move Local Files";
inline constexpr TextView kNativeCreateShortcut = u"Create Shortcut";
inline constexpr TextView kNativeCreateFileType = u"Create File Type";
inline constexpr TextView kNativeInstallOdbcDriver = u"Install ODBC Driver";

// The engine requests, which carry an empty parameter text.
inline constexpr TextView kNativeUninstall = u"UNINSTALL";
inline constexpr TextView kNativeDelayedInstall = u"DELAYEDINSTALL";
inline constexpr TextView kNativeRollback = u"ROLLBACK";

// The working lists: NativeParamList holds the record being built (main
// thread) or interpreted (native thread; the main thread waits meanwhile);
// CommandHeaderList the head fields the executor prepares for the kinds
// that start from it.
TStringList& NativeParamList();
TStringList& CommandHeaderList();

// The collected statements: four lines a record (kind; statement index,
// decimal; parameter text; "Win32" or "x64"). Never written to disk.
TStringList& NativeSpoolList();

// A spool record read back.
struct NativeSpoolRecord {
    Text Kind;
    int32_t StatementIndex = 0;
    Text Parameters;
    Text Platform;
};
void AppendNativeSpoolRecord(TStringList& spool, const NativeSpoolRecord& record);
// The record at `index` (0-based, counted in records).
NativeSpoolRecord NativeSpoolRecordAt(const TStringList& spool, int index);

// Builds the fields of the statement at 1-based `statementIndex` (whose
// GUID is line statementIndex - 1 of `statementList`) into NativeParamList
// and answers their comma text. The engine requests and every name that is
// no operation kind give the empty text (a request reads nothing).
Text SerializeNativeParameters(const Text& kind, const std::vector<const TStringList*>& parameterLists,
                               const TStringList& statementList, int32_t statementIndex);

// A dependency value list ("[~]" separated, "$NULL$" inside brackets also
// separating; a leading "+" marks a load-order group) split into plain
// names and groups.
void SplitValueList(TextView text, TStringList& plain, TStringList& groups);
// The same list as the NUL-separated multi-string of the service manager,
// ending in two NULs.
Text ValueListToMultiString(TextView text);
// NAME=VALUE lines joined by "$NEWLINE$" (any case): the names in order and
// for each the value of the first line of that name.
void SplitNameValueLines(TextView text, TStringList& names, TStringList& values);

}  // namespace qiv
