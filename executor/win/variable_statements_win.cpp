// Win32 back-end of the variable statements' system table.
#include <windows.h>

#include <vector>

#include "core/win/file_utils_win.h"
#include "core/win/platform_mode.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "executor/variable_statements.h"

namespace qiv {

namespace {

Text TempFileIn(const Text& folder) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (::GetTempFileNameW(W(folder), L"qiv", 0, buffer) == 0) return Text();
    return FromW(buffer);
}

// A call that writes a path into a buffer and answers the characters
// written, or the size it needs when the buffer is too small, 0 on failure.
template <class Call>
Text GrowingPathCall(Call call) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return Text();
        if (n < buffer.size()) return FromW(buffer.data(), n);
        buffer.resize(n + 1);
    }
    return Text();
}

Text FullPath(const Text& path) {
    return GrowingPathCall(
        [&](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(W(path), size, buffer, nullptr); });
}

VariableStatementSystemFunctions MakeSystemTable() {
    VariableStatementSystemFunctions table;
    table.NewGuid = NewGuidString;
    table.CreateTempFile = TempFileIn;
    table.ExpandEnvironment = [](const Text& text) { return ExpandEnvironment(text); };
    table.EnvironmentText = EnvironmentText;
    table.FullPathName = FullPath;
    table.PathExists = [](const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; };
    table.ShortPath = ShortPathText;
    table.LongPath = LongPathText;
    table.DisableFsRedirection = [] { DisableFsRedirection(false); };
    table.RevertFsRedirection = [] { RevertFsRedirection(false); };
    return table;
}

}  // namespace

VariableStatementSystemFunctions& VariableStatementSystem() {
    static VariableStatementSystemFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
