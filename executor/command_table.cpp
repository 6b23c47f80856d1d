#include "executor/command_table.h"

#include <memory>
#include <unordered_map>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/script_model.h"
#include "executor/component_statements.h"
#include "executor/control_flow.h"
#include "executor/run_ending.h"
#include "executor/variable_statements.h"

namespace qiv {

namespace {

StatementOutcome DoNothing(ExecutorRun&) { return StatementOutcome::Next; }

Text NotBuiltMessage(TextView command) {
    return u"Statement \"" + Text(command) + u"\" is not supported by this build";
}

// The handler of a statement that this build does not have yet. It names
// its own entry, so a dispatch that lands on the wrong entry shows.
StatementHandler NotBuilt(TextView name) {
    return [name = Text(name)](ExecutorRun&) -> StatementOutcome { throw ENotSupportedException(NotBuiltMessage(name)); };
}

// A handler shared by two names tells them apart by the current command.
StatementHandler NotBuiltShared() {
    return [](ExecutorRun& run) -> StatementOutcome {
        throw ENotSupportedException(NotBuiltMessage(run.CurrentCommand));
    };
}

struct ChainRow {
    const char16_t* name;
    StatementOutcome (*handler)(ExecutorRun&);  // null: not built yet
    bool sharesNext;                            // runs the handler of the next row
};

// The command chain in its comparison order.
constexpr ChainRow kChain[] = {
    {u"Create Group", nullptr, false},
    {u"Create User", nullptr, false},
    {u"Delete User", nullptr, false},
    {u"Delete Group", nullptr, false},
    {u"Create Media Center", nullptr, false},
    {u"Delete Media Center", nullptr, false},
    {u"Create Games Explorer", nullptr, false},
    {u"Delete Games Explorer", nullptr, false},
    {u"Create Share", nullptr, false},
    {u"Set Access Control", nullptr, false},
    {u"Delete Share", nullptr, false},
    {u"Check Process", nullptr, false},
    {u"Check Computer", nullptr, false},
    {u"System Restore", nullptr, false},
    {u"Terminate Process", nullptr, false},
    {u"Check Service", nullptr, false},
    {u"Delete Registry", nullptr, false},
    {u"Is File Locked", nullptr, false},
    {u"Is MSI Setup Installed", nullptr, false},
    {u"Is Native Setup Installed", nullptr, false},
    {u"Is Hotfix Installed", nullptr, false},
    {u"Write Registry", nullptr, false},
    {u"Create File Type", nullptr, false},
    {u"Advertised File Type", nullptr, false},
    {u"Terminate Program", nullptr, false},
    {u"Create Folder", nullptr, false},
    {u"Create Shortcut", nullptr, true},
    {u"Advertised Shortcut", nullptr, false},
    {u"Copy/Move Local Files", nullptr, false},
    {u"Delete Files", nullptr, false},
    {u"Edit INI File", nullptr, false},
    {u"Edit XML File", nullptr, false},
    {u"Set Environment", nullptr, false},
    {u"Delete Scheduled Task", nullptr, false},
    {u"Schedule Task", nullptr, false},
    {u"Install Files", nullptr, false},
    {u"Install Assembly", nullptr, false},
    {u"Control Service", nullptr, false},
    {u"Configure Service", nullptr, false},
    {u"Accelerate Windows Installer", nullptr, false},
    {u"Restart Applications", nullptr, false},
    {u"Configure Service Failure", nullptr, false},
    {u"Create ODBC DSN", nullptr, false},
    {u"Install ODBC Driver", nullptr, false},
    {u"Install Service", nullptr, false},
    {u"Generate Native Images", nullptr, false},
    {u"Run .NET Installer Class", nullptr, false},
    {u"Register Assembly", nullptr, false},
    {u"Set 64 Bit Mode", nullptr, false},
    {u"Transform Instance", nullptr, false},
    {u"Save Feature Selections", nullptr, false},
    {u"Load Feature Selections", nullptr, false},
    {u"Apply Changes", nullptr, true},
    {u"Apply Patch", nullptr, false},
    {u"Comment", DoNothing, false},
    {u"Ignore", DoNothing, false},
    {u"Get Environment", RunGetEnvironment, false},
    {u"Get String Length", RunGetStringLength, false},
    {u"Get String Position", RunGetStringPosition, false},
    {u"Match Regular Expression", RunMatchRegularExpression, false},
    {u"Format String", RunFormatString, false},
    {u"Get IIS Site List", nullptr, false},
    {u"Get IIS Site Index", nullptr, false},
    {u"Get File Version", nullptr, false},
    {u"Get IIS Property", nullptr, false},
    {u"Set IIS Property", nullptr, false},
    {u"Get Temporary File", RunGetTemporaryFile, false},
    {u"Generate GUID", RunGenerateGuid, false},
    {u"Generate System ID", nullptr, false},
    {u"Use Download Engine", nullptr, false},
    {u"Set Variable", RunSetVariable, false},
    {u"Localization Variable", RunLocalizationVariable, false},
    {u"Does File/Folder Exist", nullptr, false},
    {u"Run Program As", nullptr, false},
    {u"Extract 7Zip Archive", nullptr, false},
    {u"Compress 7Zip Archive", nullptr, false},
    {u"Delete 7Zip Archive", nullptr, false},
    {u"Test 7Zip Archive", nullptr, false},
    {u"List 7Zip Archive", nullptr, false},
    {u"Run Light Mode Setup", RunRunLightModeSetup, false},
    {u"Run Program", nullptr, false},
    {u"Prompt for Text", nullptr, false},
    {u"Read from Binary File", nullptr, false},
    {u"Write to Binary File", nullptr, false},
    {u"Browse for Folder", nullptr, false},
    {u"Browse for File", nullptr, false},
    {u"Run Script", nullptr, false},
    {u"Convert Path", RunConvertPath, false},
    {u"Convert Case", RunConvertCase, false},
    {u"Replace String", RunReplaceString, false},
    {u"Check Disk Space", nullptr, false},
    {u"Delete Files Recursive", nullptr, false},
    {u"Remove Directory", nullptr, false},
    {u"Find All Files", nullptr, false},
    {u"Find All Hotfixes", nullptr, false},
    {u"Extract Path", RunExtractPath, false},
    {u"Get INI File Settings", nullptr, false},
    {u"Get XML File Settings", nullptr, false},
    {u"Evaluate XPath Query", nullptr, false},
    {u"Create IIS Site", nullptr, false},
    {u"Create Virtual Folder", nullptr, false},
    {u"Delete IIS Site", nullptr, false},
    {u"Delete Virtual Folder", nullptr, false},
    {u"Control IIS Site", nullptr, false},
    {u"Remote Run Program", nullptr, false},
    {u"Find All Computers", nullptr, false},
    {u"Find All Registry", nullptr, false},
    {u"Read Registry", nullptr, true},
    {u"Check Registry", nullptr, false},
    {u"Get OS or SP Level", nullptr, false},
    {u"Get System Settings", nullptr, false},
    {u"Check File Version", nullptr, false},
    {u"Parse String", RunParseString, false},
    {u"Read from Text File", nullptr, false},
    {u"Write to Text File", nullptr, false},
    {u"Mathematics", RunMathematics, false},
    {u"Verify Code Signature", nullptr, false},
    {u"Get Folder Location", nullptr, false},
    {u"Get Component Space", RunGetComponentSpace, false},
    {u"Get Component State", RunGetComponentState, false},
    {u"IIS Anonymous User", nullptr, false},
    {u"Set Component State", RunSetComponentState, false},
    {u"Set Component Space", RunSetComponentSpace, false},
    {u"Set Component Choice", RunSetComponentChoice, false},
    {u"Set Component Visibility", RunSetComponentVisibility, false},
    {u"Delete Component", RunDeleteComponent, false},
    {u"Define Component", RunDefineComponent, false},
    {u"Evaluate Expression", RunEvaluateExpression, false},
    {u"Register Library", nullptr, false},
    {u"System Tray", nullptr, false},
    {u"Get File Size", nullptr, false},
    {u"Set File Attributes", nullptr, false},
    {u"Set File Compression", nullptr, false},
    {u"Play Sound", nullptr, false},
    {u"Rename File/Folder", nullptr, false},
    {u"Sleep", nullptr, false},
    {u"MessageBox", nullptr, false},
    {u"Task Dialog", nullptr, false},
    {u"MessageBalloon", nullptr, false},
    {u"Terminate Install", RunTerminateInstall, false},
    {u"Refresh Shell", nullptr, false},
    {u"Remove Assemblies", nullptr, false},
    {u"Terminate with Exit Code", RunTerminateWithExitCode, false},
    {u"Reboot Computer", RunRebootComputer, false},
    {u"Reboot and Resume", nullptr, true},
    {u"Reboot and Login", RunRebootAndResume, false},
    {u"Display Dialog", nullptr, false},
    {u"Hide Dialog", nullptr, false},
};

// Statements of the chain that read the system at most: they work on
// variables, texts and the component lists.
constexpr const char16_t* kSystemNeutral[] = {
    u"Comment", u"Ignore", u"Get Environment", u"Get String Length", u"Get String Position",
    u"Match Regular Expression", u"Format String", u"Generate GUID", u"Set Variable",
    u"Localization Variable", u"Convert Path", u"Convert Case", u"Replace String", u"Extract Path",
    u"Parse String", u"Mathematics", u"Evaluate Expression", u"Get Component Space",
    u"Get Component State", u"Set Component State", u"Set Component Space", u"Set Component Choice",
    u"Set Component Visibility", u"Delete Component", u"Define Component",
};

struct CommandChain {
    std::vector<Text> names;
    std::vector<std::shared_ptr<StatementHandler>> handlers;  // parallel to names
    std::vector<bool> neutral;                                 // parallel to names
    std::unordered_map<Text, size_t> index;

    CommandChain() {
        constexpr size_t count = std::size(kChain);
        names.reserve(count);
        handlers.resize(count);
        // From the end, so that a row that shares the next row's handler
        // finds it made.
        for (size_t i = count; i-- > 0;) {
            const ChainRow& row = kChain[i];
            if (row.sharesNext) {
                handlers[i] = handlers[i + 1];
                if (kChain[i + 1].handler == nullptr) *handlers[i] = NotBuiltShared();
            } else if (row.handler != nullptr) {
                handlers[i] = std::make_shared<StatementHandler>(row.handler);
            } else {
                handlers[i] = std::make_shared<StatementHandler>(NotBuilt(row.name));
            }
        }
        for (size_t i = 0; i < count; ++i) {
            names.emplace_back(kChain[i].name);
            index.emplace(names.back(), i);
        }
        neutral.assign(count, false);
        for (const char16_t* name : kSystemNeutral) neutral[index.at(name)] = true;
    }
};

CommandChain& Chain() {
    static CommandChain chain;
    return chain;
}

// The chain position of `command`, or -1.
ptrdiff_t ChainIndex(TextView command) {
    CommandChain& chain = Chain();
    const auto found = chain.index.find(Text(command));
    return found == chain.index.end() ? -1 : static_cast<ptrdiff_t>(found->second);
}

StatementHandler* Slot(TextView command) {
    const ptrdiff_t i = ChainIndex(command);
    return i < 0 ? nullptr : Chain().handlers[static_cast<size_t>(i)].get();
}

bool IsPluginCommand(TextView command) {
    const TStringList& plugins = Script().PluginCommandNames;
    for (int i = 0; i < plugins.Count(); ++i)
        if (TextEqual(plugins[i], command, true)) return true;
    return false;
}

}  // namespace

StatementOutcome DispatchStatement(ExecutorRun& run) {
    const Text& command = run.CurrentCommand;
    if (IsPluginCommand(command))
        throw ENotSupportedException(u"Plug-in statement \"" + command + u"\" is not supported by this build");
    if (IsControlFlowWord(command)) return RunControlFlowStatement(run);
    // A name outside the chain ("Label", an editor-only statement, an
    // unknown name) does nothing.
    const StatementHandler* handler = Slot(command);
    if (handler == nullptr) return StatementOutcome::Next;
    return (*handler)(run);
}

bool LeavesSystemAlone(TextView command) {
    if (IsPluginCommand(command)) return false;
    if (IsControlFlowWord(command)) return true;
    const ptrdiff_t i = ChainIndex(command);
    return i < 0 || Chain().neutral[static_cast<size_t>(i)];
}

const std::vector<Text>& CommandChainNames() { return Chain().names; }

const StatementHandler* FindCommandHandler(TextView command) { return Slot(command); }

ScopedStatementHandler::ScopedStatementHandler(TextView command, StatementHandler handler) : slot_(Slot(command)) {
    if (slot_ == nullptr)
        throw EArgumentException(u"\"" + Text(command) + u"\" is not a command of the command chain");
    saved_ = std::move(*slot_);
    *slot_ = std::move(handler);
}

ScopedStatementHandler::~ScopedStatementHandler() { *slot_ = std::move(saved_); }

}  // namespace qiv
