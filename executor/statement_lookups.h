// What the executor looks up about a statement over and over: the line of
// its parameter block, the row its command name dispatches to and whether
// a plug-in has that name, and its include information. Each is found the
// first time a run asks and kept with the revisions of the lists it was
// found in (TStringList::Revision); a changed list makes it be found
// again. The answers are those of the lookups they stand for
// (GetStatementParam, FindStatement, the plug-in names compared ignoring
// case, the "name*depth" line of Script().IncludeReturnInfo).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

struct StatementRow;

class StatementLookups {
public:
    // Parameter n of statement `index` (1-based), as GetStatementParam
    // gives it for the statement's GUID over the run's parameter lists.
    Text Param(const ExecutorRun& run, int index, int n);

    // The dispatch facts of `command`, the command of statement `index`.
    struct Dispatch {
        bool plugin = false;               // a plug-in statement of that name exists
        const StatementRow* row = nullptr;  // its row in the statement table, null for none
    };
    Dispatch DispatchOf(const ExecutorRun& run, int index, TextView command);

    // The include information of statement `index`: the return variable's
    // name (the text before the last "*") and the depth after it (0 when
    // it is not a number or there is no "*"). Valid until the next lookup.
    struct Include {
        Text name;
        int depth = 0;
    };
    const Include& IncludeOf(int index);

private:
    struct Block {
        bool found = false;  // looked up
        int list = -1;       // the first list holding the GUID, -1 for none
        int line = 0;        // the GUID's line in it
    };
    struct Entry {
        Block block;
        bool dispatchKnown = false;
        Text dispatchCommand;
        Dispatch dispatch;
        bool includeKnown = false;
        Include include;
    };
    // The revisions the entries were found under.
    struct Keys {
        const TStringList* guids = nullptr;
        uint64_t guidsRevision = 0;
        std::vector<std::pair<const TStringList*, uint64_t>> lists;
        const TStringList* commands = nullptr;
        uint64_t commandsRevision = 0;
        uint64_t pluginsRevision = 0;
        uint64_t includeRevision = 0;
    };

    Entry& At(int index);
    bool BlocksCurrent(const ExecutorRun& run) const;

    std::vector<Entry> entries_;
    Keys keys_;
};

// The lookups of `run` (made on first use).
StatementLookups& Lookups(const ExecutorRun& run);

}  // namespace qiv
