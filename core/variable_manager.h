// VariableManager: the store of script variables.
//
// A map from variable name to value text (a TStringHashTable) behind one
// re-entrant lock, plus the expansion of $NAME$ references inside a text.
// Writes always hold the lock; reads hold it when the store was created
// with thread-safe reads, as the engine-wide store is. A variable that does
// not exist and one whose value is empty are different states; an empty
// name is never stored.
//
// Portable: includes no OS header.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/hash_table.h"
#include "core/text.h"

namespace qiv {

class TStringList;
class TVariableManager;

// A variable name resolved once for one store: its hash is computed when
// the slot is made, and the entry it names is looked up again only after
// the store's layout changed (a variable added or removed, the store
// cleared). The store resolves a slot under its lock; in a store without
// locked reads a slot is used from one thread at a time. A slot with an
// empty name never finds a variable and writes nothing.
class TVariableSlot {
public:
    TVariableSlot(const TVariableManager& store, TextView name);

    TextView Name() const { return name_; }

private:
    friend class TVariableManager;
    static constexpr uint64_t kUnresolved = ~uint64_t{0};

    const TVariableManager* store_;
    Text name_;
    uint32_t hash_;
    mutable THashNode* node_ = nullptr;
    mutable uint64_t layout_ = kUnresolved;  // the table layout node_ was found under
};

// A text's $NAME$ references found once, for a text that is expanded over
// and over (a statement's parameter): the pieces the reference scan meets
// when every reference names an existing variable whose value holds no
// "$", literal text and references in turn. Expanding it answers exactly
// what expanding the text answers: the pieces are used while that holds,
// the scan of the text otherwise.
class TExpansion {
public:
    TExpansion(const TVariableManager& store, TextView text);

    TextView Source() const { return text_; }

private:
    friend class TVariableManager;
    struct Literal {
        size_t at = 0;
        size_t length = 0;
    };

    Text text_;
    // literals_[i] comes before refs_[i]; the last literal ends the text.
    std::vector<Literal> literals_;
    std::vector<TVariableSlot> refs_;
};

class TVariableManager {
public:
    // Expansion stops at whichever of these limits comes first and returns
    // the text reached so far, so that a value that refers to itself
    // (A holding x$A$, or A -> B -> A) cannot make it run without end.
    // Both are far beyond what a script parameter ever needs.
    static constexpr size_t kExpandSubstitutionLimit = 100'000;
    static constexpr size_t kExpandInsertedUnitsLimit = 16 * 1024 * 1024;

    TVariableManager(bool ACaseSensitive, bool AThreadSafeReads);
    ~TVariableManager();
    TVariableManager(const TVariableManager&) = delete;
    TVariableManager& operator=(const TVariableManager&) = delete;

    // The value; empty when VarName is empty or no such variable exists.
    Text GetItem(TextView VarName);
    // Whether the variable exists, and its value (emptied when not), in
    // one lookup.
    bool TryGetItem(TextView VarName, Text& Value);
    // Adds the variable or replaces its value; an empty name is ignored.
    void SetItem(TextView VarName, TextView Value);
    // The same effect as SetItem, under Lock(true)/Unlock(true).
    void StoreVariable(TextView VarName, TextView Value);
    bool VariableExists(TextView VarName);
    // A missing variable or an empty name does nothing.
    void RemoveVariable(TextView VarName);

    // Clears List and appends, for every variable in table order, its name
    // and then its value as two lines; returns List's line count. Holds the
    // write lock for the whole listing, so a writer on another thread waits
    // until it is done.
    int ListVariables(TStringList& List);
    // As above with the names only; returns the number of names.
    int ListVariableNames(TStringList& List);

    // The same operations on a slot of this store (EArgumentException for
    // a slot of another store).
    Text GetItem(const TVariableSlot& Slot);
    bool TryGetItem(const TVariableSlot& Slot, Text& Value);
    bool VariableExists(const TVariableSlot& Slot);
    void SetItem(const TVariableSlot& Slot, TextView Value);
    // Tells the variable's states apart: 0 while it does not exist, else a
    // number that changes whenever its value is written (an equal value
    // included) or it is removed and made again. A reader that keeps the
    // number and a copy of the value reads again only when it changed.
    uint64_t Stamp(const TVariableSlot& Slot);
    // For a reader that keeps several variables: their stamps under one
    // lock, into Stamps (one a slot), and the variables watched from now
    // on (see WatchedChanges). Answers whether a write would now grow the
    // table (see GrowLikeAWrite).
    bool WatchStamps(std::span<const TVariableSlot* const> Slots, std::span<uint64_t> Stamps);
    // Moves with every write or removal of a watched variable, every new
    // variable and every clear; read without the lock. While it stays,
    // the stamps of the watched variables stay.
    uint64_t WatchedChanges() const { return table_->WatchedChanges(); }
    // For a writer that leaves out rewriting a variable with the value it
    // already holds: the growth of the table that the write would have
    // done, so that the table's order stays what the write makes it.
    void GrowLikeAWrite();

    // Enter or leave the lock when AWrite is set or reads are thread-safe;
    // otherwise nothing. The lock is re-entrant. Code that needs several
    // table operations as one step holds it across them, pairing
    // Lock(false)/Unlock(false) around reads and Lock(true)/Unlock(true)
    // around writes.
    void Lock(bool AWrite);
    void Unlock(bool AWrite);

    // The table itself, for callers that hold the lock across several
    // operations.
    TStringHashTable& Table() { return *table_; }

    // Text with $NAME$ references to existing variables replaced by their
    // values. The scan resumes at the first character of an inserted value,
    // so references inside values are expanded too. A reference whose
    // variable does not exist stays, and its closing "$" may open the next
    // reference. Each lookup takes the lock on its own: the expansion as a
    // whole is not atomic.
    Text Expand(TextView AText);
    // The same, each value inserted between double quotes with every double
    // quote inside it doubled, so that a value cannot end the quoted text
    // early. The inserted text is scanned again like in Expand.
    Text ExpandQuoted(TextView AText);
    // The same for a text whose references were found once (a TExpansion
    // made for this store).
    Text Expand(const TExpansion& AText);
    Text ExpandQuoted(const TExpansion& AText);

private:
    friend class TVariableSlot;
    class Guard;
    Text DoExpand(TextView text, bool quoted);
    Text DoExpand(const TExpansion& text, bool quoted);
    // The reference scan of text[first..], `out` holding what comes before
    // it, with the substitutions made and units inserted so far.
    Text Scan(TextView text, size_t first, bool quoted, Text out, size_t substitutions, size_t inserted);
    // The slot's node, looked up again when the layout changed; the caller
    // holds the lock.
    THashNode* Resolve(const TVariableSlot& slot);

    std::recursive_mutex lock_;
    bool threadSafeReads_;
    std::unique_ptr<TStringHashTable> table_;
};

// The engine-wide store: case-insensitive names, thread-safe reads.
TVariableManager& ScriptVariables();

}  // namespace qiv
