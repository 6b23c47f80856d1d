// The statements that compute values from texts, paths, the environment and
// the script variables and store them in script variables. They run on the
// executor's thread, start no worker and show nothing.
//
// Variable family (executor/variable_statements.cpp): "Set Variable",
// "Localization Variable", "Mathematics", "Evaluate Expression",
// "Generate GUID", "Get Temporary File", "Get Environment", "Convert Path"
// and "Extract Path". String family (executor/string_statements.cpp):
// "Get String Length", "Get String Position", "Match Regular Expression",
// "Format String", "Convert Case", "Replace String" and "Parse String".
//
// What the statements need of the system (new GUIDs, temporary files, the
// environment, full, short and long path forms, the file-system
// redirection) goes through one replaceable table; the Win32 back-end is
// executor/win/variable_statements_win.cpp, the host back-end
// executor/variable_statements_host.cpp.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

struct VariableStatementSystemFunctions {
    // A new GUID in registry form ("{" 8-4-4-4-12 "}", upper-case digits).
    std::function<Text()> NewGuid;
    // Creates a new empty file with a unique name ("qiv" + hexadecimal
    // digits + the temporary-file extension) in `folder` (with its trailing
    // backslash) and answers its full path; empty when no file can be made.
    std::function<Text(const Text& folder)> CreateTempFile;
    // The system's expansion of the %NAME% references of `text`; undefined
    // names stay as written, and a result beyond the expansion room gives
    // `text` unchanged.
    std::function<Text(const Text& text)> ExpandEnvironment;
    // The whole environment, entries NAME=VALUE joined by "$NEWLINE$".
    std::function<Text()> EnvironmentText;
    // The full-path form of `path` ("." and ".." resolved); empty on failure.
    std::function<Text(const Text& path)> FullPathName;
    // True when `path` names an existing file or folder.
    std::function<bool(const Text& path)> PathExists;
    // The short and the long form of an existing path.
    std::function<Text(const Text& path)> ShortPath;
    std::function<Text(const Text& path)> LongPath;
    // The file-system redirection of the main thread switched off and back.
    std::function<void()> DisableFsRedirection;
    std::function<void()> RevertFsRedirection;
};

// The table in force (the platform's own unless a test replaced entries).
VariableStatementSystemFunctions& VariableStatementSystem();

// The pseudo-random generator of "Mathematics": process-wide, 0 at start,
// changed only by the operations 13 (multiplier, increment), 14 (state) and
// 15 (next number).
struct MathematicsGenerator {
    int32_t Multiplier = 0;
    int32_t Increment = 0;
    int32_t State = 0;
};
MathematicsGenerator& MathematicsRandom();

// Variable family.
StatementOutcome RunSetVariable(ExecutorRun& run);
StatementOutcome RunLocalizationVariable(ExecutorRun& run);
StatementOutcome RunMathematics(ExecutorRun& run);
StatementOutcome RunEvaluateExpression(ExecutorRun& run);
StatementOutcome RunGenerateGuid(ExecutorRun& run);
StatementOutcome RunGetTemporaryFile(ExecutorRun& run);
StatementOutcome RunGetEnvironment(ExecutorRun& run);
StatementOutcome RunConvertPath(ExecutorRun& run);
StatementOutcome RunExtractPath(ExecutorRun& run);

// String family.
StatementOutcome RunGetStringLength(ExecutorRun& run);
StatementOutcome RunGetStringPosition(ExecutorRun& run);
StatementOutcome RunMatchRegularExpression(ExecutorRun& run);
StatementOutcome RunFormatString(ExecutorRun& run);
StatementOutcome RunConvertCase(ExecutorRun& run);
StatementOutcome RunReplaceString(ExecutorRun& run);
StatementOutcome RunParseString(ExecutorRun& run);

// The computations behind "Mathematics" and "Parse String", without the
// variable store: the result of operation `op` on the operand texts (empty
// for every failure), and the two pieces of `source` cut by `delimiter` in
// `mode` (both empty when there is no split point).
Text ComputeMathematics(TextView opText, TextView a, TextView b);
struct ParsedPieces {
    Text First;
    Text Second;
};
ParsedPieces SplitForParseString(TextView source, TextView delimiter, int mode, bool ignoreCase, bool trim);

}  // namespace qiv
