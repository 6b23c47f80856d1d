#include "tests/support/executor_runner.h"

#include <fstream>
#include <iterator>
#include <random>

#include "core/number_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/statement_params.h"
#include "core/text_file.h"
#include "core/variable_access.h"
#include "executor/statement_executor.h"
#include "tests/support/log_lines.h"
#include "tools/lib/setup_description.h"

namespace qiv {

void ResetScriptModel() {
    ScriptModel& m = Script();
    for (TStringList* list :
         {static_cast<TStringList*>(&m.StatementCommands), static_cast<TStringList*>(&m.StatementGuids),
          static_cast<TStringList*>(&m.StatementParameters), static_cast<TStringList*>(&m.StatementFlags),
          &m.PluginCommandNames, &m.WebMediaValues, static_cast<TStringList*>(&m.StatementMediaFolders),
          &m.ComponentSizes, static_cast<TStringList*>(&m.MediaTable), static_cast<TStringList*>(&m.CommandHeaders),
          static_cast<TStringList*>(&m.SetupSettings), static_cast<TStringList*>(&m.SourcePositions),
          static_cast<TStringList*>(&m.NativeFileTable), static_cast<TStringList*>(&m.IncludeReturnInfo)})
        list->Clear();
    for (Text* text : {&m.ProductGuid, &m.SetupTitle, &m.InitialTitle, &m.PublisherText, &m.ContactText,
                       &m.HelpLinkText, &m.UpdateInfoText, &m.CommentsText, &m.ProductVersion, &m.SetupCacheName,
                       &m.SetupLanguageName, &m.DefaultLanguageName})
        text->clear();
    m.MediaKind = 0;
    m.ShowLanguageDialog = false;
    m.NativeProgressTotal = 0;
    m.ParameterLists.assign(1, &m.StatementParameters);
}

ExecutorRunner::ExecutorRunner(std::string script, std::map<std::string, std::string> includes)
    : script_(std::move(script)), includes_(std::move(includes)) {
    dir_ = std::filesystem::temp_directory_path() / ("qiv-runner-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    // The log is truncated by the process's first write only; later writes
    // append to a file that exists.
    std::ofstream(dir_ / "run.log", std::ios::binary);
    savedPlatform_ = ExecutorPlatform();
    savedDispatcher_ = ExecutorDispatcher();
    savedLogFileName_ = qiv::Run().LogFileName;
    savedSupportDir_ = qiv::Run().SupportDir;
    savedExitCode_ = qiv::Run().ExitCode;
    ExecutorPlatform().ShowErrorBox = [this](const Text& text, bool) { boxes_.push_back(text); };
    ExecutorPlatform().SetTaskbarProgressState = [](bool, bool, bool) {};
    ClearVariables();
    const Text log = (dir_ / "run.log").u16string();
    qiv::Run().LogFileName = log;
    // The loop head takes the log's name from LOGGED before every statement.
    SetVariable(u"LOGGED", log, u"Initialization");
}

ExecutorRunner::~ExecutorRunner() {
    ExecutorPlatform() = savedPlatform_;
    ExecutorDispatcher() = savedDispatcher_;
    qiv::Run().LogFileName = savedLogFileName_;
    qiv::Run().SupportDir = savedSupportDir_;
    qiv::Run().ExitCode = savedExitCode_;
    qiv::Run().SilentMode = false;
    ClearVariables();
    ResetScriptModel();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ExecutorRunner::Before(int index, std::function<void()> action) { actions_.emplace(index, std::move(action)); }

void ExecutorRunner::Double(const Text& command, StatementDispatcher handler) {
    doubles_[command] = std::move(handler);
}

void ExecutorRunner::DoubleSetVariable() {
    Double(u"Set Variable", [](ExecutorRun& run) {
        const Text name = GetStatementParam(*run.ParameterLists, run.CurrentGuid(), 1);
        const Text value = GetStatementParam(*run.ParameterLists, run.CurrentGuid(), 2);
        SetVariableChecked(name, ExpandVariables(value), StatementTag(run));
        return StatementOutcome::Next;
    });
}

bool ExecutorRunner::Run(bool checkOnly) {
    if (!doubles_.empty()) {
        ExecutorDispatcher() = [this, inner = savedDispatcher_](ExecutorRun& run) {
            const auto found = doubles_.find(run.CurrentCommand);
            return found != doubles_.end() ? found->second(run) : inner(run);
        };
    }
    ResetScriptModel();
    ScriptModel& model = Script();
    int guids = 0;
    ParseSetupDescription(
        u"script.txt",
        [&](const Text& path) {
            if (path == u"script.txt") return TextReader(script_);
            std::string name;
            for (char16_t c : path) name.push_back(static_cast<char>(c));
            const auto found = includes_.find(name);
            if (found == includes_.end()) throw Exception(u"no such include: " + path);
            return TextReader(found->second);
        },
        [&] {
            const Text n = IntToText(++guids);
            return u"{00000000-0000-4000-8000-" + Text(12 - n.size(), u'0') + n + u"}";
        },
        model);
    order_.clear();
    bool stopped = false;
    return StatementExecutor(
        model.Statements(),
        [&](int index) {
            order_.push_back(index);
            const auto [first, last] = actions_.equal_range(index);
            for (auto it = first; it != last; ++it) it->second();
            if (!stopped && index == stopAt_) {
                stopped = true;
                return false;
            }
            return true;
        },
        u"C:\\support\\setup.msi", checkOnly);
}

std::vector<Text> ExecutorRunner::LogLines() const { return test::ReadLogFile(dir_ / "run.log"); }

}  // namespace qiv
