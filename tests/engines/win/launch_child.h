// The process-start child (tests/engines/win/fixtures/launch_child.cpp) for
// the Wine tests: its path, the parameters that ask it for a report, and
// the report it wrote, read back line by line.
#pragma once

#include <map>
#include <string>

#include "core/text.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv::test {

inline Text LaunchChildPath() { return BuildPath("test-servers/qiv_test_launch_child.exe"); }

// The child's parameters: report into `report`, name the environment value
// `variable`, end with `exitCode` after `runMs` milliseconds.
inline Text LaunchChildParameters(const Text& report, const Text& variable, int exitCode, int runMs = 0) {
    return u"\"" + report + u"\" " + variable + u" " + IntToText(exitCode) + u" " + IntToText(runMs);
}

// The report's "name=value" lines; empty when there is no report.
inline std::map<std::string, std::string> ReadLaunchReport(const Text& report) {
    std::map<std::string, std::string> values;
    const std::string text = ReadAll(report);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return values;
}

}  // namespace qiv::test
