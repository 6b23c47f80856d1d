// Collections: a chained hash table that maps texts to texts.
//
// Buckets hold singly linked chains of nodes; each node keeps the hash of
// its key, so chain walks and rehashing compare hashes before texts. The
// table doubles its bucket count whenever the entry count reaches
// bucket count x load factor, which keeps the average chain short.
//
// Keys hash with ComparisonHash and compare with TextEqual (core/case_map.h),
// so two keys that compare equal always land in the same bucket and a
// case-insensitive table never holds one name twice.
//
// Not thread-safe: callers that share a table between threads lock around
// it. The Iterating flag only guards against changes during an enumeration
// on the same thread.
//
// Portable: includes no OS header.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "core/text.h"

namespace qiv {

// One entry. The node owns copies of its key and value. The key never
// changes after the node is made, so its units live in the node's own
// allocation, right behind it: a chain walk reads hash and key from one
// place.
struct THashNode {
    THashNode* Next = nullptr;  // next node of the same chain
    uint32_t Hash = 0;          // hash of the key, as the table's HashKey gives it
    uint32_t KeyLength = 0;     // in UTF-16 units
    Text Value;
    // The table's change count when the node was added or its value last
    // replaced (see TCustomHashTable::Changes).
    uint64_t Stamp = 0;
    // Its changes move the table's WatchedChanges (see Watch).
    bool Watched = false;

    TextView Key() const { return TextView(reinterpret_cast<const char16_t*>(this + 1), KeyLength); }
};

// What happened to a node, as told to TCustomHashTable::Notify.
enum class THashNotification { Added, Removed, ValueReplacing, ValueReplaced };

class THashEnumerator;

class TCustomHashTable {
public:
    using THashFunction = uint32_t (*)(TextView key);
    using TKeysEqualFunction = bool (*)(TextView a, TextView b);

    // Raises EArgumentOutOfRangeException "Argument out of range" when
    // ALoadFactor lies outside 0.1 .. 7.0 (or ACapacity is negative).
    // With ACapacity 0 no bucket array exists until the first add.
    TCustomHashTable(int32_t ACapacity, double ALoadFactor);
    // Frees every node and the bucket array. Notify is not called from here:
    // the parts of a derived table are already gone.
    virtual ~TCustomHashTable();

    TCustomHashTable(const TCustomHashTable&) = delete;
    TCustomHashTable& operator=(const TCustomHashTable&) = delete;

    virtual const char16_t* ClassName() const { return u"TCustomHashTable"; }

    // Bucket count after growing from Current: 32 from 0, else twice Current.
    virtual uint32_t GrowSize(uint32_t Current);
    // Copies this table into Dest. The base raises EConvertError
    // "Cannot assign a <this class> to a <Dest class>".
    virtual void AssignTo(TCustomHashTable& Dest);
    // Called after a node was added, before it is freed on removal, and
    // around a value replacement. The base does nothing.
    virtual void Notify(THashNode& node, THashNotification action);
    // Source.AssignTo(*this); an absent source raises EConvertError
    // "Cannot assign a nil to a <this class>".
    virtual void Assign(TCustomHashTable* Source);
    // Removes every entry and returns to the bucket count given at creation.
    virtual void Clear();
    // The stream form (the base's stream operations do nothing).
    virtual void LoadFromFile(const Text& FileName);
    virtual void LoadFromStream(std::istream& Stream);
    virtual void SaveToFile(const Text& FileName);
    virtual void SaveToStream(std::ostream& Stream);

    // Hash level: the caller supplies Hash, computed with this table's HashKey.
    uint32_t HashKey(TextView Key) const { return hashKey_(Key); }
    // The stored value, or nullptr when the key is absent. The pointer is
    // valid until the entry is changed or removed.
    const Text* FindValue(TextView Key, uint32_t Hash) const;
    // The node of the key, or nullptr. Nodes never move: the pointer stays
    // valid until the entry is removed or the table cleared (until Layout
    // changes).
    THashNode* FindNode(TextView Key, uint32_t Hash) const { return Find(Key, Hash); }
    // Replaces the value of a node of this table, as DoAddOrSetValue does
    // for a key that is present (growth and notifications included).
    void SetNodeValue(THashNode& node, TextView Value);
    bool DoTryGetValue(TextView Key, uint32_t Hash, Text& Value) const;
    bool DoContainsKey(TextView Key, uint32_t Hash) const;
    void DoAddOrSetValue(TextView Key, TextView Value, uint32_t Hash);
    void DoRemove(TextView Key, uint32_t Hash);

    bool KeysEqual(TextView a, TextView b) const { return keysEqual_(a, b); }

    int64_t Count() const { return count_; }
    // Counts every add, value replacement, removal and clear; the new count
    // becomes the Stamp of an added or replaced node, so a node whose Stamp
    // is unchanged holds the value it held then.
    uint64_t Changes() const { return changes_; }
    // Marks a node of this table as watched: from now on until it is
    // removed, a replacement of its value or its removal moves
    // WatchedChanges.
    static void Watch(THashNode& node) { node.Watched = true; }
    // Moves with every change of a watched node, every add (the key may be
    // one that a watcher waits for) and every clear. May be read while
    // another thread changes the table (under the lock its callers share):
    // a watcher that sees it unchanged knows that no node it watches
    // changed and no key was added.
    uint64_t WatchedChanges() const { return watchedChanges_.load(std::memory_order_acquire); }
    // Whether the next add or value replacement grows the table first.
    bool GrowthDue() const { return count_ >= growThreshold_; }
    // The growth an add or value replacement would do first, alone.
    void GrowIfDue();
    // Counts the adds, removals and clears: while it stays, every key keeps
    // its node (or stays absent).
    uint64_t Layout() const { return layout_; }
    int32_t InitialCapacity() const { return initialCapacity_; }
    bool Iterating() const { return iterating_; }
    double LoadFactor() const { return loadFactor_; }
    int32_t GrowThreshold() const { return growThreshold_; }
    uint32_t BucketCount() const { return bucketCount_; }
    bool HasBuckets() const { return buckets_ != nullptr; }

protected:
    void SetKeyFunctions(THashFunction hash, TKeysEqualFunction equal) {
        hashKey_ = hash;
        keysEqual_ = equal;
    }

private:
    friend class THashEnumerator;

    void CheckNotIterating() const;
    void Rehash();
    int32_t ThresholdFor(uint32_t buckets) const;
    void FreeNodes() noexcept;
    THashNode* Find(TextView key, uint32_t hash) const;
    uint32_t BucketOf(uint32_t hash) const {
        return bucketMask_ != 0 ? hash & bucketMask_ : hash % bucketCount_;
    }
    void SetBuckets(std::unique_ptr<THashNode*[]> buckets, uint32_t count);

    void Replace(THashNode& node, TextView value);
    // Counts one change, and one for the watchers when `watched`; returns
    // the new change count.
    uint64_t CountChange(bool watched) {
        if (watched) watchedChanges_.store(watchedChanges_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return ++changes_;
    }

    TKeysEqualFunction keysEqual_;
    int64_t count_ = 0;
    uint64_t changes_ = 0;
    std::atomic<uint64_t> watchedChanges_{0};
    uint64_t layout_ = 0;
    int32_t initialCapacity_ = 0;
    bool iterating_ = false;
    double loadFactor_ = 0;
    int32_t growThreshold_ = 0;
    std::unique_ptr<THashNode*[]> buckets_;
    uint32_t bucketCount_ = 0;
    uint32_t bucketMask_ = 0;  // bucketCount_ - 1 when that is a power of two above 1, else 0
    THashFunction hashKey_;
};

// Keys are texts; the case sensitivity picks the hash and comparison pair.
class TCustomStringHashTable : public TCustomHashTable {
public:
    TCustomStringHashTable(bool ACaseSensitive, int32_t ACapacity, double ALoadFactor);
    const char16_t* ClassName() const override { return u"TCustomStringHashTable"; }
    bool CaseSensitive() const { return caseSensitive_; }

private:
    bool caseSensitive_;
};

// Walks the nodes of one table: bucket 0 upward, each chain from its head.
// While an enumerator exists the table refuses changes. The flag is a plain
// Boolean: freeing any one of two enumerators opens the table again. An
// enumerator must not outlive its table.
class THashEnumerator {
public:
    explicit THashEnumerator(TCustomHashTable& table);
    virtual ~THashEnumerator();
    THashEnumerator(const THashEnumerator&) = delete;
    THashEnumerator& operator=(const THashEnumerator&) = delete;

    bool MoveNext();
    // The node the enumerator stands on; nullptr before the first MoveNext
    // and after the last.
    const THashNode* Current() const { return current_; }
    uint32_t NextBucket() const { return nextBucket_; }

private:
    TCustomHashTable& table_;
    THashNode* current_ = nullptr;
    uint32_t nextBucket_ = 0;
};

class TStringHashTable : public TCustomStringHashTable {
public:
    struct TPair {
        Text Key;
        Text Value;
    };

    class TPairEnumerator : public THashEnumerator {
    public:
        explicit TPairEnumerator(TStringHashTable& table) : THashEnumerator(table) {}
        // A copy of the current node's key and value.
        TPair GetCurrent() const;
    };

    TStringHashTable(bool ACaseSensitive, int32_t ACapacity = 0, double ALoadFactor = 2.0);
    const char16_t* ClassName() const override { return u"TStringHashTable"; }

    // Adds the pair or replaces the value of an existing key (the stored key
    // keeps the letter case of its first insertion). An empty key is ignored.
    void AddOrSetValue(TextView Key, TextView Value);
    // Value is emptied first; on a hit it receives the stored value.
    bool TryGetValue(TextView Key, Text& Value) const;
    // False for the empty key.
    bool ContainsKey(TextView Key) const;
    // A new enumerator over this table; while it lives the table is closed
    // for changes.
    std::unique_ptr<TPairEnumerator> GetEnumerator();

    // The indexed item: the value (empty when absent) / AddOrSetValue.
    Text GetItem(TextView Key) const;
    void SetItem(TextView Key, TextView Value) { AddOrSetValue(Key, Value); }

    // Into another string table: Dest is cleared and receives every pair in
    // enumeration order. Assigning a table to itself changes nothing.
    void AssignTo(TCustomHashTable& Dest) override;

    // Stream form: per pair the key length (little-endian signed 32-bit
    // count of UTF-16 units), the key's UTF-16LE units, then the value the
    // same way. Loading clears the table first; a later duplicate key
    // replaces the value. Data that ends inside an item, or a negative
    // length, raises EInOutError "Stream read error"; a failing write
    // raises EInOutError "Stream write error".
    void LoadFromStream(std::istream& Stream) override;
    void SaveToStream(std::ostream& Stream) override;
};

}  // namespace qiv
