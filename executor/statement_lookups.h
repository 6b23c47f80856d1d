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

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/text.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "executor/executor_run.h"

namespace qiv {

struct StatementRow;

class StatementLookups {
public:
    // Parameter n of statement `index` (1-based), as GetStatementParam
    // gives it for the statement's GUID over the run's parameter lists.
    Text Param(const ExecutorRun& run, int index, int n);
    // The same as the line of the list (valid while the list is unchanged).
    const Text& ParamLine(const ExecutorRun& run, int index, int n);

    // A text the statement expands (usually a parameter), its references
    // found once; found again when the statement asks with another text.
    // `key` tells a statement's texts apart (the parameter number). Valid
    // until the next call with the same index and key.
    const TExpansion& Expansion(int index, int key, TextView text);
    // The variable `name` of the statement (usually a result variable
    // named by a parameter), resolved once; kept the same way.
    const ScriptVariable& Variable(int index, int key, TextView name);

    // LocalizeParameter(text, statementKey, n) for statement `index`, kept
    // with its arguments and the revisions of the lists it reads (the
    // translation lists and the setup settings) until one of them changes.
    // Valid until the next call with the same index and key.
    const Text& Localized(int index, int key, TextView text, TextView statementKey, int n);

    // A value a statement derived from a text and the revision of a list,
    // for the statement's handler to keep until either changes.
    struct Memo {
        bool valid = false;
        Text text;
        uint64_t revision = 0;
        int64_t number = 0;
        Text result;
    };
    Memo& MemoAt(int index, int key);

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
    // What a statement keeps of one of its texts.
    struct Localization {
        Text text, statementKey;
        int n = 0;
        std::array<uint64_t, 4> revisions{};
        Text result;
    };
    struct Kept {
        std::unique_ptr<TExpansion> expansion;
        std::unique_ptr<ScriptVariable> variable;
        std::unique_ptr<Memo> memo;
        std::unique_ptr<Localization> localization;
    };
    struct Entry {
        Block block;
        std::vector<Kept> kept;  // by key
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

    Entry& At(int index) {
        const size_t i = static_cast<size_t>(index < 1 ? 0 : index - 1);
        if (i >= entries_.size()) Grow(i + 1);
        return entries_[i];
    }
    void Grow(size_t count);
    Kept& KeptAt(int index, int key);
    bool BlocksCurrent(const ExecutorRun& run) const;

    std::vector<Entry> entries_;
    Keys keys_;
};

// The lookups of `run` (made on first use).
StatementLookups& MakeLookups(const ExecutorRun& run);
inline StatementLookups& Lookups(const ExecutorRun& run) { return run.Facts ? *run.Facts : MakeLookups(run); }

}  // namespace qiv
