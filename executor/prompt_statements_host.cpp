// Host back-end of the prompt statements' system table: there is no screen
// and no sound, so every dialog answers as cancelled and nothing plays.
#include "executor/prompt_statements.h"

namespace qiv {

namespace {

PromptStatementSystemFunctions MakeHostTable() {
    PromptStatementSystemFunctions table;
    table.InputBox = [](const Text&, const Text&, Text&) { return false; };
    table.BrowseForFolder = [](const Text&, const Text&) { return Text(); };
    table.BrowseForFile = [](const FileDialogOptions&) { return Text(); };
    table.PlaySound = [](const Text*, uint32_t) {};
    return table;
}

}  // namespace

PromptStatementSystemFunctions& PromptStatementSystem() {
    static PromptStatementSystemFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
