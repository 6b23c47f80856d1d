// The script model: the lists and values read from the setup data that is
// appended to the engine's program file, under their names. One instance
// per process (`Script()`), filled once by the start-up road on the main
// thread and read by everything that runs the script.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// The statements of a script as they travel from the model to the executor
// and the script check: per statement its command name, its GUID (the key
// of its parameter block), its state flag ("C" marks a disabled statement)
// and its media folder, and the lists that the parameter blocks are looked
// up in. It refers to the lists and owns none of them.
struct ScriptStatements {
    TStringList& Commands;
    TStringList& Guids;
    TStringList& Flags;
    TStringList& MediaFolders;
    std::vector<const TStringList*>& ParameterLists;
};

struct ScriptModel {
    ScriptModel() { ParameterLists.push_back(&StatementParameters); }
    ScriptModel(const ScriptModel&) = delete;
    ScriptModel& operator=(const ScriptModel&) = delete;

    THashedStringList StatementCommands;      // item 1: command name per statement
    THashedStringList StatementGuids;         // item 2: GUID per statement (shared GUIDs allowed)
    THashedStringList StatementParameters;    // item 3: GUID line, then parameter lines, per entry
    THashedStringList StatementFlags;         // item 4: "C" = disabled
    Text ProductGuid;                         // item 5
    Text SetupTitle;                          // item 6
    Text InitialTitle;                        //   a copy of item 6
    TStringList PluginCommandNames;           // item 7
    Text PublisherText;                       // item 8
    Text ContactText;                         // item 9
    Text HelpLinkText;                        // item 10
    Text UpdateInfoText;                      // item 11
    Text CommentsText;                        // item 12
    Text ProductVersion;                      // item 13
    TStringList WebMediaValues;               // item 14: name line, scrambled value line
    THashedStringList StatementMediaFolders;  // item 15
    int32_t MediaKind = 0;                    // item 16
    TStringList ComponentSizes;               // item 17: component path, size
    Text SetupCacheName;                      // item 18
    THashedStringList MediaTable;             // item 19: media name, relative path, target folder
    bool ShowLanguageDialog = false;          // item 20
    Text SetupLanguageName;                   // item 21
    Text DefaultLanguageName;                 //   a copy of item 21
    THashedStringList CommandHeaders;         // item 22: header id, statement index
    THashedStringList SetupSettings;          // item 23: name (without "#"), value
                                              // item 24: a code page, read and not kept
    THashedStringList SourcePositions;        // item 25: path*line (0-based line)
    int64_t NativeProgressTotal = 0;          // item 26
    THashedStringList NativeFileTable;        // item 27
    THashedStringList IncludeReturnInfo;      // item 28: text*depth

    // The lists that statement parameters are looked up in, in order; in
    // practice the one list StatementParameters.
    std::vector<const TStringList*> ParameterLists;

    // The statements of this model.
    ScriptStatements Statements() {
        return {StatementCommands, StatementGuids, StatementFlags, StatementMediaFolders, ParameterLists};
    }
};

// The script model of this process.
ScriptModel& Script();

}  // namespace qiv
