// Helpers of the start-section tests: files written for a case, folder
// texts, the variables as the first statement sees them, and the machine
// answers of the bootstrap replaced through the platform table.
// Portable: includes no OS header.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/variable_access.h"
#include "executor/executor_platform.h"
#include "tests/support/executor_runner.h"

namespace qiv::test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline Text FolderText(const fs::path& folder) { return (folder / "").u16string(); }

// Runs `script` and returns the variables `names` as they stand when the
// first statement is about to run.
inline std::map<Text, Text> ValuesAtFirstStatement(ExecutorRunner& runner, const std::vector<Text>& names) {
    std::map<Text, Text> values;
    runner.Before(1, [&] {
        for (const Text& name : names) values[name] = GetVariable(name);
    });
    runner.Double(u"A", [](ExecutorRun&) { return StatementOutcome::Next; });
    EXPECT_TRUE(runner.Run());
    return values;
}

// The machine answers of the bootstrap, replaced for one case.
struct Machine {
    bool administrator = true;
    int productState = -1;  // 5: installed
    bool samePackage = true;
    int msiState = -1;
};

inline void UseMachine(const Machine& m, const Text& root) {
    ExecutorPlatformFunctions& p = ExecutorPlatform();
    p.RunsAsAdministrator = [m] { return m.administrator; };
    p.DefaultInstallRoot = [m] { return m.administrator ? Text(u"C:\\Program Files\\") : Text(u"C:\\Users\\me\\"); };
    p.EngineCacheFolder = [root](bool common) { return root + (common ? u"common\\" : u"user\\"); };
    p.EngineCacheUsable = [](const Text&) { return true; };
    p.QueryProductState = [m](const Text&) { return m.productState; };
    p.IsSamePackageCode = [m](const Text&, const Text&) { return m.samePackage; };
    p.MsiQueryProductState = [m](const Text&) { return m.msiState; };
    p.RegisteredCacheFolder = [](bool, const Text&, Text& folder) {
        folder.clear();
        return false;
    };
}

}  // namespace qiv::test
