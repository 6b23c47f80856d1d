// What the tests of the file statements share: a fresh folder of their own
// (under the system's temporary folder: the host's, or the Wine user's),
// removed with everything in it afterwards (links removed as links), the
// file statements' system table and the variables put back, and a run
// that dispatches several statements one after another, so that state kept
// between statements (the open text file) is seen as a script sees it.
// Portable: includes no OS header.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/host_path.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "executor/command_table.h"
#include "executor/executor_run.h"
#include "executor/file_statement_system.h"
#include "tests/support/scoped_value.h"

namespace qiv::test {

// Statements of one run, dispatched in the order the test asks for.
class StatementRun {
public:
    StatementRun() = default;
    StatementRun(const StatementRun&) = delete;
    StatementRun& operator=(const StatementRun&) = delete;

    // Adds a statement; its 1-based index.
    int Add(const Text& command, std::initializer_list<Text> params) {
        const Text guid = u"{0A1B2C3D-0000-4000-8000-" + Twelve(blocks_.size() + 1) + u"}";
        commands_.Add(command);
        guids_.Add(guid);
        auto block = std::make_unique<TStringList>();
        block->Add(guid);
        for (const Text& p : params) block->Add(p);
        lists_.push_back(block.get());
        blocks_.push_back(std::move(block));
        return commands_.Count();
    }
    StatementOutcome Dispatch(int index) {
        run_.StatementIndex = index;
        run_.CurrentCommand = commands_[index - 1];
        return DispatchStatement(run_);
    }
    // Adds one statement and runs it at once.
    StatementOutcome Run(const Text& command, std::initializer_list<Text> params) {
        return Dispatch(Add(command, params));
    }
    ExecutorRun& Executor() { return run_; }

private:
    static Text Twelve(size_t n) {
        std::string digits = std::to_string(n);
        return FromAscii(std::string(12 - digits.size(), '0') + digits);
    }

    TStringList commands_, guids_, flags_, mediaFolders_;
    std::vector<std::unique_ptr<TStringList>> blocks_;
    std::vector<const TStringList*> lists_;
    ExecutorRun run_{ScriptStatements{commands_, guids_, flags_, mediaFolders_, lists_}};
};

class FileStatementTest : public ::testing::Test {
protected:
    FileStatementTest() {
        static std::atomic<int> counter{0};
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        Text base = temp.u16string();
        while (!base.empty() && (base.back() == u'\\' || base.back() == u'/')) base.pop_back();
        root_ = base + u"\\qiv-fs-" + FromAscii(std::to_string(std::random_device()())) + u"-" +
                FromAscii(std::to_string(++counter));
        std::filesystem::create_directories(HostPath(root_));
    }
    ~FileStatementTest() override {
        std::error_code error;
        // remove_all removes a link as the link, never what it points to.
        std::filesystem::remove_all(HostPath(root_), error);
        ClearVariables();
    }

    // The folder, without a trailing backslash, and a path in it.
    const Text& Root() const { return root_; }
    Text Path(TextView relative) const { return root_ + u"\\" + Text(relative); }

    void Folder(TextView relative) const { std::filesystem::create_directories(HostPath(Path(relative))); }
    Text File(TextView relative, const std::string& bytes = "data") const {
        const Text path = Path(relative);
        std::ofstream out(HostPath(path), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(static_cast<bool>(out)) << ToUtf8(path);
        return path;
    }
    std::string Bytes(TextView relative) const {
        std::ifstream in(HostPath(Path(relative)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(TextView relative) const {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(HostPath(Path(relative)), error));
    }

    // The file statements' table, put back when the test ends.
    FileStatementFunctions& System() { return FileStatementSystem(); }

    Text root_;
    ScopedValue<FileStatementFunctions> savedSystem_{FileStatementSystem()};
};

}  // namespace qiv::test
