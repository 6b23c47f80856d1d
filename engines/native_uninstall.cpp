// Uninstall and rollback from the undo journals: the elements undone
// newest first, each in the registry view and file-system redirection of
// the platform it was recorded in, every failure through the error
// processing, the progress driven by the elements' weights.
#include <optional>

#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/setup_log.h"
#include "core/text_helpers.h"
#include "core/variable_manager.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_permissions.h"
#include "engines/native_thread.h"
#include "engines/native_undo_elements.h"
#include "system/registry.h"

namespace qiv {

namespace {

// "Delete Registry": the value, then the keys the write created, deepest
// first, as long as they are empty.
UndoOutcome UndoWriteRegistry(const UndoContext& undo) {
    Text rootText, machine;
    SplitAtSeparator(undo.Item(0), rootText, machine, u"|");
    const uint32_t root = static_cast<uint32_t>(StrToIntDef(rootText, 0));
    const Text rootName = NativeRootName(root);
    machine = (root == kHkeyLocalMachine || root == kHkeyUsers) ? WithMachinePrefix(machine) : Text();
    const Text key = undo.Item(1);
    const Text name = undo.Item(2);
    const Text valuePath = AddBackslash(rootName) + AddBackslash(key) + name;

    SavedPermissionsPtr permissions = OverrideRegistryPermissions(root, key, machine);
    // Whatever record is held when the undo ends (an exception included) is
    // put back; a spent one does nothing.
    const auto restore = MakeScopeExit([&permissions] { RestorePermissions(permissions); });
    ChangeOutcome outcome = undo.Thread.RetryChange(
        [&](uint32_t& code) {
            // A value that is gone already counts as removed.
            return RegRemoveValue(root, key, name, machine, code) || !RegValueExists(root, key, name, machine);
        },
        valuePath, false);
    RestorePermissions(permissions);
    if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
    if (outcome == ChangeOutcome::Done) AppendLogLine(u"          < " + valuePath + u" >");

    for (size_t i = 3; i < undo.Items.size(); ++i) {
        const Text& created = undo.Items[i];
        if (!RegKeyIsEmpty(root, created, machine)) break;
        permissions = OverrideRegistryPermissions(root, created, machine);
        outcome = undo.Thread.RetryChange(
            [&](uint32_t& code) {
                return RegRemoveKey(root, created, code, machine) || !RegKeyExists(root, created, machine);
            },
            AddBackslash(rootName) + created, false);
        // A removed key's record only closes its key.
        if (outcome == ChangeOutcome::Done)
            permissions.reset();
        else
            RestorePermissions(permissions);
        if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
        if (outcome == ChangeOutcome::Done) AppendLogLine(u"          < " + AddBackslash(rootName) + created + u" >");
    }
    return undo.Step(valuePath, undo.Weight) ? UndoOutcome::Done : UndoOutcome::Stop;
}

struct UndoRow {
    TextView Element;
    UndoOutcome (*Handler)(const UndoContext& undo);
};

constexpr UndoRow kUndoElements[] = {
    {kUndoDeleteRegistry, UndoWriteRegistry},
    {kUndoDeleteFile, UndoDeleteFile},
    {kUndoUnshareFile, UndoUnshareFile},
    {kUndoUnshareSelfRegisteringFile, UndoUnshareSelfRegisteringFile},
    {kUndoUnregisterFile, UndoUnregisterFile},
    {kUndoRemoveAssembly, UndoRemoveAssembly},
    {kUndoDeleteService, UndoDeleteService},
    {kUndoDeleteOdbcDriver, UndoDeleteOdbcDriver},
    {kUndoRemoveOdbcDsn, UndoRemoveOdbcDsn},
    {kUndoDeleteEnvironment, UndoDeleteEnvironment},
    {kUndoRemoveIniEntry, UndoRemoveIniEntry},
    {kUndoDeleteFolder, UndoDeleteFolder},
};

const UndoRow* FindUndo(const Text& element) {
    for (const UndoRow& row : kUndoElements)
        if (row.Element == element) return &row;
    return nullptr;
}

// The journal folder that the flush had to create goes again, with the
// four files it holds.
void RemoveCreatedJournal(const Text& base, const Text& createdFolder) {
    const NativeLogFiles files = NativeLogFileNames(base);
    for (const Text& file : {files.Elements, files.Data, files.Weights, files.Bitness})
        NativeJournalSystem().DeleteFile(file);
    NativeEngineHost().RemoveFolder(RemoveBackslash(createdFolder));
}

}  // namespace

int32_t TNativeThread::NativeUninstallFromLogs(bool stopOnCancel) {
    const Text base = GetNativeLogBase();
    Text createdFolder;
    AppendNativeLogs(base, createdFolder);
    // The operations of this run append as they end: a folder that the
    // first of them created counts as created here.
    NativeJobState& job = NativeJob();
    if (createdFolder.empty() && !job.CreatedJournalFolder.empty() &&
        job.CreatedJournalFolder == IncludeBackslash(ExtractFilePath(base)))
        createdFolder = job.CreatedJournalFolder;
    const auto cleanUp = MakeScopeExit([&base, &createdFolder] {
        if (createdFolder.empty()) return;
        RemoveCreatedJournal(base, createdFolder);
        NativeJob().CreatedJournalFolder.clear();
    });

    NativeLogLists logs = ReadNativeLogs(base);
    EqualizeNativeLogs(logs);
    int64_t total = 0;
    for (const Text& weight : logs.Weights.Lines()) total += StrToIntDef(weight, 0);

    TVariableManager& store = ScriptVariables();
    const Text progress = store.GetItem(u"NATIVE_PROGRESS");
    const int64_t savedTotal = Script().NativeProgressTotal;
    const Text platform = qiv::Run().PlatformName;
    const auto restore = MakeScopeExit([this, &progress, savedTotal, &platform] {
        Publish([&progress] { ScriptVariables().SetItem(u"NATIVE_PROGRESS", progress); });
        Script().NativeProgressTotal = savedTotal;
        qiv::Run().PlatformName = platform;
    });
    Publish([] { ScriptVariables().SetItem(u"NATIVE_PROGRESS", u"0"); });
    Script().NativeProgressTotal = total;

    for (int i = logs.Count() - 1; i >= 0; --i) {
        const Text& element = logs.Elements[i];
        AppendLogLine(u"        <" + element + u">");
        qiv::Run().PlatformName = logs.Bitness[i];
        std::optional<SwitchScope> redirection;
        if (logs.Bitness[i] != kPlatformWin32) redirection.emplace(*this, Switch::RedirectionOff);
        const SwitchScope view(*this, Switch::RegistryView);
        // The close line, then the switches back, however the element ends.
        const auto close = MakeScopeExit([&element] { AppendLogLine(u"        </" + element + u">"); });
        // A path of one item keeps its blanks: only the nested elements'
        // data are split again.
        const std::vector<Text> items = NativeLogDataItems(element, logs.Data[i]);
        AppendLogLine(u"        < " + JoinNativeLogData(items) + u" >");
        const UndoRow* row = FindUndo(element);
        if (row == nullptr) continue;
        const UndoContext undo{*this, stopOnCancel, items, StrToIntDef(logs.Weights[i], 0)};
        if (row->Handler(undo) == UndoOutcome::Stop) return 0;
    }
    return 1;
}

}  // namespace qiv
