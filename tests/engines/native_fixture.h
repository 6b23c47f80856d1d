// What the tests of the native engine share: a clean engine state for each
// test (variables, job state, spool, pending elements, the engine's host
// table and question hook put back afterwards), the journals at a base of
// the test's own folder, the setup log in a file of the test's own, a
// registry key of the test's own under HKEY_CURRENT_USER (removed
// afterwards), a recorder of the progress the engine publishes and of the
// questions it asks, and script lists to build statements from.
// Portable: includes no OS header.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/executor_globals.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "engines/native_engine.h"
#include "engines/native_errors.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "system/registry.h"
#include "tests/support/log_lines.h"
#include "tests/support/scoped_value.h"

namespace qiv::test {

// One published progress step.
struct ProgressReport {
    Text text;
    int64_t position, max, min;
};

// Statements to serialize: a GUID per statement and one parameter block.
struct ScriptLists {
    TStringList guids;
    TStringList block;
    std::vector<const TStringList*> lists{&block};

    // Adds a statement with `params` (parameter 1 first); answers its
    // 1-based index.
    int32_t Add(std::initializer_list<Text> params) {
        const Text guid = u"{0A1B2C3D-0000-4000-8000-" + Pad(guids.Count() + 1) + u"}";
        guids.Add(guid);
        block.Add(guid);
        for (const Text& p : params) block.Add(p);
        return guids.Count();
    }

private:
    static Text Pad(int n) {
        Text digits = IntToText(n);
        return Text(12 - digits.size(), u'0') + digits;
    }
};

class NativeEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() / ("qiv-native-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
        Text folder = folder_.u16string();
        while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
        folderText_ = folder + u"\\";
        base_ = folderText_ + u"journal";
        logPath_ = folder_ / "setup.log";
        { std::ofstream create(logPath_, std::ios::binary); }
        qiv::Run().LogFileName = logPath_.u16string();
        qiv::Run().SilentMode = true;
        qiv::Run().PlatformName = u"Win32";
        Script().NativeProgressTotal = 0;
        Script().NativeFileTable.Clear();

        ClearVariables();
        for (const auto& [name, value] : std::initializer_list<std::pair<TextView, TextView>>{
                 {u"NATIVE_ENGINE", u"TRUE"}, {u"NATIVE_ROLLBACK", u"TRUE"}, {u"NATIVE_ERROR", u"IGNORE"},
                 {u"NATIVE_PROGRESS", u"0"}, {u"ABORTONERROR", u"TRUE"}, {u"ABORTEDONERROR", u"FALSE"},
                 {u"QUAV_IsCancelled", u"FALSE"}, {u"DELAYUNTIL_APPLYCHANGES", u"FALSE"}})
            ScriptVariables().SetItem(name, value);
        ASSERT_TRUE(NativeLogsExist(base_, true));
        ScriptVariables().SetItem(u"NATIVE_LOGGING", base_);
        ClearPending();
        NativeSpoolList().Clear();
        NativeJobState& job = NativeJob();
        job.SpoolCost = 0;
        job.Result = 0;
        job.ErrorText.clear();
        job.RebootRequired = false;

        NativeEngineHostFunctions& host = NativeEngineHost();
        host.SetProgress = [this](const Text& text, int64_t position, int64_t max, int64_t min) {
            std::lock_guard<std::mutex> hold(mutex_);
            progress_.push_back({text, position, max, min});
        };
        NativeQuestionHook() = [this](const NativeQuestion& question) {
            std::lock_guard<std::mutex> hold(mutex_);
            questions_.push_back(question.Message);
            return answer_;
        };
        key_ = u"Software\\QivTest\\" + folder_.filename().u16string();
    }

    // A statement's file table: `key`, then its (source, sub-folder) pairs.
    void Table(std::initializer_list<std::pair<Text, Text>> entries, const Text& key = u"H1") {
        THashedStringList& table = Script().NativeFileTable;
        table.Add(key);
        table.Add(u"");
        for (const auto& [source, extra] : entries) {
            table.Add(source);
            table.Add(extra);
        }
    }

    void TearDown() override {
        uint32_t error = 0;
        RegRemoveKeyTree(kHkeyCurrentUser, key_, u"", error);
        ClearPending();
        NativeSpoolList().Clear();
        Script().NativeFileTable.Clear();
        qiv::Run().LogFileName.clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    static void ClearPending() {
        NativeLogLists& pending = PendingNativeLog();
        for (TStringList* list : {&pending.Elements, &pending.Data, &pending.Weights, &pending.Bitness})
            list->Clear();
    }

    // The fields of a Write Registry record under the test's key.
    TStringList WriteFields(const Text& name, const Text& data, const Text& type, const Text& subkey = Text(),
                            const Text& root = u"1|", bool noUndo = false) const {
        TStringList fields;
        for (const Text& field : {Text(noUndo ? u"TRUE" : u"FALSE"), root, Key(subkey), name, data, type})
            fields.Add(field);
        return fields;
    }
    Text Key(const Text& subkey = Text()) const { return subkey.empty() ? key_ : key_ + u"\\" + subkey; }

    // Runs an operation on this thread, as the native thread would.
    bool RunOperation(TNativeThread& thread, TextView kind, const TStringList& fields) {
        thread.Kind = Text(kind);
        thread.Parameters = fields.CommaText();
        return thread.ExecuteNativeOperation(false);
    }

    std::vector<Text> LogLines() const { return ReadLogFile(logPath_); }
    NativeLogLists Journal() const { return ReadNativeLogs(base_); }
    std::vector<ProgressReport> Progress() {
        std::lock_guard<std::mutex> hold(mutex_);
        return progress_;
    }
    std::vector<Text> Questions() {
        std::lock_guard<std::mutex> hold(mutex_);
        return questions_;
    }

    std::filesystem::path folder_;
    Text folderText_;  // with a trailing backslash
    Text base_;
    std::filesystem::path logPath_;
    Text key_;
    NativeAnswer answer_ = NativeAnswer::Cancel;
    std::mutex mutex_;
    std::vector<ProgressReport> progress_;
    std::vector<Text> questions_;

    ScopedValue<NativeEngineHostFunctions> host_{NativeEngineHost()};
    ScopedValue<NativeQuestionAsker> asker_{NativeQuestionHook()};
    ScopedValue<bool> silent_{qiv::Run().SilentMode};
    ScopedValue<Text> platform_{qiv::Run().PlatformName};
    ScopedValue<Text> media_{qiv::Run().MediaFolder};
    ScopedValue<int64_t> total_{Script().NativeProgressTotal};
    ScopedValue<bool> applyInstall_{Globals().ApplyInstallWasCalled, false};
};

}  // namespace qiv::test
