// The interpreter of the native operation records: one dispatcher over the
// operation kinds, each kind one row of a table with its handler and what
// the frame switches for it (the registry view of the run's platform, the
// file-system redirection). A kind that has no row yet does nothing and
// ends normally.
#include <optional>

#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/setup_log.h"
#include "core/text_helpers.h"
#include "engines/native_file_operations.h"
#include "engines/native_service_operations.h"
#include "engines/native_shell_operations.h"
#include "engines/native_journal.h"
#include "engines/native_permissions.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "system/registry.h"

namespace qiv {

namespace {

// What the frame switches around an operation of a kind.
enum NativeOperationFlag : uint8_t {
    kUsesRegistryView = 1,
    kRedirectionOff = 2,
};

struct NativeOperationRow {
    TextView Kind;
    // Runs the operation on the loaded NativeParamList: true for a normal
    // end, false to stop.
    bool (*Handler)(TNativeThread& thread);
    uint8_t Flags;
};

// Field `index` of the loaded record, empty past its end.
Text Field(int index) {
    const TStringList& fields = NativeParamList();
    return index < fields.Count() ? fields[index] : Text();
}

// ---- Write Registry -----------------------------------------------------

// The old items of a multi-string value that APPEND and PREPEND extend:
// false (with the error) when the value exists as a multi-string but
// cannot be read. `read` tells whether there was a multi-string to read;
// the items come without a final separator.
bool ReadOldItems(uint32_t root, const Text& key, const Text& name, const Text& machine, Text& old, bool& read,
                  uint32_t& error) {
    old.clear();
    read = false;
    uint32_t type = kRegNone;
    if (!RegValueExists(root, key, name, machine) || !RegReadValueType(root, key, name, machine, type) ||
        type != kRegMultiSz)
        return true;
    if (!RegReadMultiString(root, key, name, machine, error, old)) return false;
    if (!old.empty() && old.back() == u'\0') old.pop_back();
    read = true;
    return true;
}

struct RegistryWrite {
    uint32_t Root = 0;
    Text Machine;
    Text Key;
    Text Name;
    Text Data;
    Text Type;
};

bool WriteValue(const RegistryWrite& w, uint32_t& error) {
    error = 0;
    if (w.Root == 0) return false;
    if (w.Type == u"STRING") return RegWriteString(w.Root, w.Key, w.Name, w.Machine, error, w.Data);
    if (w.Type == u"INTEGER") {
        int32_t number = 0;
        if (!TryStrToInt(w.Data, number)) {
            error = 1700;  // RPC_X_BAD_STUB_DATA: data that is no number
            return false;
        }
        return RegWriteDWord(w.Root, w.Key, w.Name, w.Machine, error, static_cast<uint32_t>(number));
    }
    if (w.Type == u"EXPANDSTRING") return RegWriteExpandString(w.Root, w.Key, w.Name, w.Machine, error, w.Data);
    if (w.Type == u"APPEND" || w.Type == u"PREPEND") {
        Text old;
        bool read = false;
        if (!ReadOldItems(w.Root, w.Key, w.Name, w.Machine, old, read, error)) return false;
        Text items;
        if (w.Type == u"APPEND")
            items = read ? old + u'\0' + w.Data : w.Data;
        else
            items = read ? w.Data + u'\0' + old : w.Data;
        return RegWriteMultiString(w.Root, w.Key, w.Name, w.Machine, error, items);
    }
    if (w.Type == u"BINARY") {
        TByteArray bytes;
        HexToBytes(w.Data, bytes);
        return RegWriteBinary(w.Root, w.Key, w.Name, w.Machine, error, bytes);
    }
    // An unknown type writes nothing; code 0 is skipped without a word.
    return false;
}

bool RunWriteRegistry(TNativeThread& thread) {
    const bool noUndo = TextToBoolean(Field(0));
    Text rootCode, machine;
    SplitAtSeparator(Field(1), rootCode, machine, u"|");
    RegistryWrite w;
    // A code outside 0-3 names no root: the write fails as an unknown type
    // does, silently.
    w.Root = NativeRootForCode(StrToIntDef(rootCode, -1));
    w.Machine = (w.Root == kHkeyLocalMachine || w.Root == kHkeyUsers) ? WithMachinePrefix(machine) : Text();
    w.Key = Field(2);
    w.Name = Field(3);
    w.Data = Field(4);
    w.Type = Field(5);
    const Text rootName = NativeRootName(w.Root);

    const Text detail = AddBackslash(rootName) + AddBackslash(w.Key) + AddBackslash(w.Name) + w.Data;
    if (!thread.ProgressStep(detail, 512)) return false;
    const bool recorded = !noUndo && w.Root != 0;
    if (recorded) {
        TStringList data;
        data.Add(IntToText(static_cast<int32_t>(w.Root)) + u"|" + w.Machine);
        data.Add(w.Key);
        data.Add(w.Name);
        NativeLogElement(Text(kNativeWriteRegistry), data.CommaText());
    }
    const SavedPermissionsPtr permissions = OverrideRegistryPermissions(w.Root, w.Key, w.Machine);
    // The saved owner and access list go back however the write ends.
    const auto restore = MakeScopeExit([&permissions] { RestorePermissions(permissions); });
    const ChangeOutcome outcome =
        thread.RetryChange([&w](uint32_t& code) { return WriteValue(w, code); }, detail, recorded);
    if (outcome == ChangeOutcome::Abort) return false;
    if (outcome == ChangeOutcome::Done)
        AppendLogLine(u"        < " + AddBackslash(rootName) + AddBackslash(w.Key) + RemoveBackslash(w.Name) +
                      w.Data + u" >");
    return true;
}

// ---- The table --------------------------------------------------------------

constexpr NativeOperationRow kOperations[] = {
    {kNativeWriteRegistry, RunWriteRegistry, kUsesRegistryView},
    {kNativeInstallFiles, RunInstallFilesOperation, kRedirectionOff},
    {kNativeInstallAssembly, RunInstallAssemblyOperation, kRedirectionOff},
    {kNativeCreateFolder, RunCreateFolderOperation, kRedirectionOff},
    {kNativeDeleteFiles, RunDeleteFilesOperation, kRedirectionOff},
    {kNativeCreateShortcut, RunCreateShortcutOperation, kRedirectionOff},
    {kNativeCreateFileType, RunCreateFileTypeOperation, kUsesRegistryView | kRedirectionOff},
    {kNativeSetEnvironment, RunSetEnvironmentOperation, kUsesRegistryView},
    {kNativeEditIniFile, RunEditIniFileOperation, kRedirectionOff},
    {kNativeCopyMoveLocalFiles, RunCopyMoveLocalFilesOperation, kRedirectionOff},
    {kNativeInstallService, RunInstallServiceOperation, kUsesRegistryView | kRedirectionOff},
    {kNativeControlService, RunControlServiceOperation, kUsesRegistryView | kRedirectionOff},
    {kNativeConfigureService, RunConfigureServiceOperation, kUsesRegistryView | kRedirectionOff},
    {kNativeConfigureServiceFailure, RunConfigureServiceFailureOperation, kUsesRegistryView | kRedirectionOff},
    {kNativeInstallOdbcDriver, RunInstallOdbcDriverOperation, kUsesRegistryView | kRedirectionOff},
    {kNativeCreateOdbcDsn, RunCreateOdbcDsnOperation, kUsesRegistryView | kRedirectionOff},
};

const NativeOperationRow* FindOperation(const Text& kind) {
    for (const NativeOperationRow& row : kOperations)
        if (row.Kind == kind) return &row;
    return nullptr;
}

}  // namespace

bool TNativeThread::ExecuteNativeOperation(bool /*nested*/) {
    AppendLogLine(u"        <" + Kind + u">");
    NativeParamList().SetCommaText(Parameters);
    const NativeOperationRow* row = FindOperation(Kind);
    if (row != nullptr) {
        std::optional<SwitchScope> view, redirection;
        if (row->Flags & kUsesRegistryView) view.emplace(*this, Switch::RegistryView);
        if (row->Flags & kRedirectionOff) redirection.emplace(*this, Switch::RedirectionOff);
        if (!row->Handler(*this)) return false;
    }
    // The kind as it is now: a nested operation may have replaced it.
    AppendLogLine(u"        </" + Kind + u">");
    return true;
}

}  // namespace qiv
