// Runs a script through the statement executor inside the test process:
// the script is written in the setup builder's description form
// (tools/lib/setup_description.h) and read into the process's script model;
// the run's callback records the order in which statements reach the
// prologue, can stop the run at a statement and can run an action just
// before a statement (to set variables that no built statement sets yet).
// The runner sends the setup log to a file of its own, keeps the executor's
// boxes from the screen (it records their texts) and puts back what it
// changed when it goes (the platform table and the dispatcher too, so a
// test may replace entries of either).
// Portable: includes no OS header.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "executor/executor_platform.h"
#include "executor/executor_run.h"

namespace qiv {

class ExecutorRunner {
public:
    // `script` is the main description file; `includes` maps the names that
    // its "include" lines use to their texts.
    explicit ExecutorRunner(std::string script, std::map<std::string, std::string> includes = {});
    ~ExecutorRunner();
    ExecutorRunner(const ExecutorRunner&) = delete;
    ExecutorRunner& operator=(const ExecutorRunner&) = delete;

    // Runs `action` each time statement `index` (1-based) reaches the
    // callback, before the run goes on.
    void Before(int index, std::function<void()> action);
    // The callback answers false for statement `index` (its first visit):
    // the run stops there.
    void StopAt(int index) { stopAt_ = index; }

    // Runs `handler` in place of the dispatch of statements named `command`
    // (a double of a statement that is not built, or one to watch).
    void Double(const Text& command, StatementDispatcher handler);
    // A double of "Set Variable" that writes parameter 2 into the variable
    // named by parameter 1: the script check sees the variable defined, and
    // the run gives it its value.
    void DoubleSetVariable();

    // Reads the script into Script() and runs StatementExecutor over it.
    bool Run(bool checkOnly = true);

    // The statement indexes in the order the callback saw them.
    const std::vector<int>& Order() const { return order_; }
    // The lines of the setup log written during the run.
    std::vector<Text> LogLines() const;
    // The texts of the error boxes the run showed.
    const std::vector<Text>& Boxes() const { return boxes_; }
    // A folder of this runner, removed with it (it holds the log).
    const std::filesystem::path& Folder() const { return dir_; }

private:
    std::string script_;
    std::map<std::string, std::string> includes_;
    std::multimap<int, std::function<void()>> actions_;
    std::map<Text, StatementDispatcher> doubles_;
    int stopAt_ = 0;
    std::vector<int> order_;
    std::vector<Text> boxes_;
    std::filesystem::path dir_;
    ExecutorPlatformFunctions savedPlatform_;
    StatementDispatcher savedDispatcher_;
    Text savedLogFileName_;
    Text savedSupportDir_;
    int savedExitCode_ = 0;
};

// Empties every list and value of the process's script model.
void ResetScriptModel();

}  // namespace qiv
