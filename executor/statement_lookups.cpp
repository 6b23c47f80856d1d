/*
 * Keeps one entry per statement and refills its parts separately. ParamLine watches the GUID list
 * and the parameter lists, DispatchOf the plug-in names, and IncludeOf the include lines. When one
 * of these sources has changed, only the matching part of the entries is dropped, and a statement
 * is looked up again when it is next asked about. Expansion, Variable and Localized instead
 * compare the inputs kept in their own slot with the arguments of the call, while MemoAt leaves
 * that test to the handler. A run gets its object from MakeLookups at first use.
 */
#include "executor/statement_lookups.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "core/number_text.h"
#include "core/run_state.h"
#include "core/statement_params.h"
#include "core/script_model.h"
#include "executor/command_table.h"
#include "executor/statement_table.h"

namespace qiv {

namespace {

// The parameter lists as the run has them now, with their revisions.
std::vector<std::pair<const TStringList*, uint64_t>> ListRevisions(const ExecutorRun& run) {
    // A null list keeps its place with revision 0, so that positions here match those in
    // run.ParameterLists; BlocksCurrent compares the two by position.
    std::vector<std::pair<const TStringList*, uint64_t>> lists;
    lists.reserve(run.ParameterLists->size());
    for (const TStringList* list : *run.ParameterLists) lists.emplace_back(list, list ? list->Revision() : 0);
    return lists;
}

}  // namespace

// Takes the larger of the asked size and twice the present one: with 100 entries, asking for 101
// gives 200, asking for 500 gives 500. Resizing may move the entries, so a reference from At must
// not be held across a call for another index.
void StatementLookups::Grow(size_t count) {
    // Room for every statement of the run at once, so that growing is rare.
    entries_.resize(std::max(count, entries_.size() * 2));
}

// Compares addresses as well as revisions, because another list could happen to have the same
// revision. The order of the lists counts too, since a block stores its list as a position.
bool StatementLookups::BlocksCurrent(const ExecutorRun& run) const {
    if (keys_.guids != run.Guids || keys_.guidsRevision != run.Guids->Revision()) return false;
    const std::vector<const TStringList*>& lists = *run.ParameterLists;
    const size_t n = lists.size();
    if (keys_.lists.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const TStringList* list = lists[i];
        const std::pair<const TStringList*, uint64_t>& key = keys_.lists[i];
        // The revision is read only for a list that exists; two nulls at the same position count
        // as unchanged.
        if (key.first != list || (list != nullptr && key.second != list->Revision())) return false;
    }
    return true;
}

// Returns a copy, which stays usable after the lists change, unlike the reference from ParamLine.
Text StatementLookups::Param(const ExecutorRun& run, int index, int n) { return ParamLine(run, index, n); }

const Text& StatementLookups::ParamLine(const ExecutorRun& run, int index, int n) {
    if (!BlocksCurrent(run)) {
        // All blocks go at once: one inserted line can shift the blocks after it, and a GUID added
        // to an earlier list changes which list is found first.
        for (Entry& e : entries_) e.block = Block{};
        keys_.guids = run.Guids;
        keys_.guidsRevision = run.Guids->Revision();
        keys_.lists = ListRevisions(run);
    }
    Block& block = At(index).block;
    if (!block.found) {
        const Text& key = (*run.Guids)[index - 1];
        const std::vector<const TStringList*>& lists = *run.ParameterLists;
        for (size_t i = 0; i < lists.size(); ++i) {
            // A null list is skipped but still counted, so that i remains the index into
            // run.ParameterLists.
            if (lists[i] == nullptr) continue;
            const int at = lists[i]->IndexOf(key);
            if (at < 0) continue;
            block.list = static_cast<int>(i);
            block.line = at;
            break;
        }
        // Set for a miss too: list stays -1, and the GUID is not searched for again until a list
        // changes.
        block.found = true;
    }
    static const Text kNone;
    if (block.list < 0) return kNone;
    const long long line = static_cast<long long>(block.line) + n;
    return (*run.ParameterLists)[static_cast<size_t>(block.list)]->Get(
        static_cast<int>(std::clamp<long long>(line, INT_MIN, INT_MAX)));
}

// The command text is part of the test because the same index may be asked with another command.
// The statement table is constant and needs no revision; only the plug-in names do.
StatementLookups::Dispatch StatementLookups::DispatchOf(const ExecutorRun& run, int index,
                                                               TextView command) {
    const uint64_t plugins = Script().PluginCommandNames.Revision();
    if (keys_.pluginsRevision != plugins) {
        for (Entry& e : entries_) e.dispatchKnown = false;
        keys_.pluginsRevision = plugins;
    }
    Entry& e = At(index);
    if (!e.dispatchKnown || !SameUnits(e.dispatchCommand, command)) {
        e.dispatch.plugin = IsPluginCommand(command);
        e.dispatch.row = FindStatement(command);
        e.dispatchCommand.assign(command);
        e.dispatchKnown = true;
    }
    return e.dispatch;
}

const StatementLookups::Include& StatementLookups::IncludeOf(int index) {
    const TStringList& info = Script().IncludeReturnInfo;
    if (keys_.includeRevision != info.Revision()) {
        for (Entry& e : entries_) e.includeKnown = false;
        keys_.includeRevision = info.Revision();
    }
    Entry& e = At(index);
    if (!e.includeKnown) {
        const Text& line = info[index - 1];
        // Splitting at the last star lets the name contain stars itself: "A*B*3" gives the name
        // "A*B" and depth 3, and "A" alone gives "A" and depth 0.
        const size_t star = line.rfind(u'*');
        e.include.name = star == Text::npos ? line : line.substr(0, star);
        e.include.depth = star == Text::npos ? 0 : StrToIntDef(TextView(line).substr(star + 1), 0);
        e.includeKnown = true;
    }
    return e.include;
}

// A negative key shares slot 0. Growing the vector moves the slots, but the objects they point to
// stay where they are.
StatementLookups::Kept& StatementLookups::KeptAt(int index, int key) {
    std::vector<Kept>& kept = At(index).kept;
    const size_t k = static_cast<size_t>(key < 0 ? 0 : key);
    if (k >= kept.size()) kept.resize(k + 1);
    return kept[k];
}

// The four kinds of kept value in a slot are independent, so an expansion and a variable may use
// the same key without replacing each other.
const TExpansion& StatementLookups::Expansion(int index, int key, TextView text) {
    Kept& kept = KeptAt(index, key);
    if (!kept.expansion || !SameUnits(kept.expansion->Source(), text))
        kept.expansion = std::make_unique<TExpansion>(ScriptVariables(), text);
    return *kept.expansion;
}

const ScriptVariable& StatementLookups::Variable(int index, int key, TextView name) {
    Kept& kept = KeptAt(index, key);
    if (!kept.variable || !SameUnits(kept.variable->Name(), name)) kept.variable = std::make_unique<ScriptVariable>(name);
    return *kept.variable;
}

const Text& StatementLookups::Localized(int index, int key, TextView text, TextView statementKey, int n) {
    const RunState& state = Run();
    // Read before LocalizeParameter runs, so a list changed during that call makes the next
    // request compute the text again.
    const std::array<uint64_t, 4> revisions{state.TranslationSetupList.Revision(),
                                            state.TranslationOriginalList.Revision(),
                                            state.TranslationLanguageList.Revision(), Script().SetupSettings.Revision()};
    Kept& kept = KeptAt(index, key);
    std::unique_ptr<Localization>& l = kept.localization;
    if (!l || l->n != n || l->revisions != revisions || !SameUnits(l->text, text) ||
        !SameUnits(l->statementKey, statementKey)) {
        // Built aside and moved in last: if LocalizeParameter throws, the slot still holds its
        // earlier, consistent value, and arguments that view the old texts stay readable until
        // they are copied.
        auto made = std::make_unique<Localization>();
        made->result = LocalizeParameter(text, statementKey, n);
        made->text.assign(text);
        made->statementKey.assign(statementKey);
        made->n = n;
        made->revisions = revisions;
        l = std::move(made);
    }
    return l->result;
}

// A new memo has valid = false. Nothing here resets it later, so the handler must compare text and
// revision itself before using the number or result.
StatementLookups::Memo& StatementLookups::MemoAt(int index, int key) {
    Kept& kept = KeptAt(index, key);
    if (!kept.memo) kept.memo = std::make_unique<Memo>();
    return *kept.memo;
}

// Replaces whatever run.Facts held, so references into an earlier object may dangle; Lookups calls
// it only while Facts is empty.
StatementLookups& MakeLookups(const ExecutorRun& run) {
    run.Facts = std::make_shared<StatementLookups>();
    return *run.Facts;
}

}  // namespace qiv
