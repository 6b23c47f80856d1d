/*
 * Stores text pairs in hash buckets, each a singly linked chain of nodes, and saves and loads them
 * as length-prefixed binary items. TStringHashTable turns away empty keys, hashes the others and
 * passes key and hash to the base class, which finds, links and unlinks the nodes. Adding,
 * setting, removing and clearing raise an error while iterating_ is set, which an enumerator does
 * for its whole lifetime. An addition grows the table before it looks up the key, and Notify tells
 * derived classes about each change.
 */
#include "core/hash_table.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <istream>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

#include "core/case_map.h"
#include "core/errors.h"

namespace qiv {

namespace {

// The load factor is the average number of nodes per bucket at which the table grows: 0.1 allows
// one node for ten buckets, 7.0 seven nodes for each bucket.
constexpr double kMinLoadFactor = 0.1;
constexpr double kMaxLoadFactor = 7.0;

// Hash and equality functions belong together in pairs with the same case flag. Keys that compare
// equal must also hash alike, or Find would search the wrong bucket.
uint32_t HashExact(TextView key) { return ComparisonHash(key, false); }
uint32_t HashIgnoringCase(TextView key) { return ComparisonHash(key, true); }
bool EqualExact(TextView a, TextView b) { return TextEqual(a, b, false); }
bool EqualIgnoringCase(TextView a, TextView b) { return TextEqual(a, b, true); }

[[noreturn]] void RaiseReadError() { throw EInOutError(u"Stream read error"); }

// The length is put together from single bytes, lowest first, so the host's byte order does not
// matter: 05 00 00 00 gives 5. Fewer than four bytes left, or a value with the top bit set, raises
// the read error.
int32_t ReadLength(std::istream& in) {
    unsigned char b[4];
    in.read(reinterpret_cast<char*>(b), sizeof(b));
    if (in.gcount() != static_cast<std::streamsize>(sizeof(b))) RaiseReadError();
    const uint32_t u = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                       uint32_t{b[3]} << 24;
    const auto n = static_cast<int32_t>(u);
    if (n < 0) RaiseReadError();
    return n;
}

// Reads `units` UTF-16LE units. The text grows with the data actually read,
// so a length claim far beyond the stream's end fails without first
// reserving the memory it names.
void ReadUnits(std::istream& in, int32_t units, Text& out) {
    out.clear();
    constexpr size_t kChunkUnits = 8 * 1024;
    unsigned char bytes[kChunkUnits * 2];
    size_t left = static_cast<size_t>(units);
    while (left > 0) {
        // 10000 units are read as 8192 and then 1808.
        const size_t n = left < kChunkUnits ? left : kChunkUnits;
        in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(n * 2));
        if (in.gcount() != static_cast<std::streamsize>(n * 2)) RaiseReadError();
        const size_t at = out.size();
        out.resize(at + n);
        for (size_t i = 0; i < n; ++i) {
            out[at + i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        left -= n;
    }
}

// Writes what ReadLength and ReadUnits read back. The length counts UTF-16 units, not bytes, so
// "AB" becomes 02 00 00 00 41 00 42 00. A failed stream ignores further writes and stays failed,
// so one check at the end covers them all.
void WriteItem(std::ostream& out, TextView text) {
    const auto n = static_cast<uint32_t>(text.size());
    const unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                  static_cast<unsigned char>(n >> 16),
                                  static_cast<unsigned char>(n >> 24)};
    out.write(reinterpret_cast<const char*>(len), sizeof(len));
    constexpr size_t kChunkUnits = 4 * 1024;
    unsigned char bytes[kChunkUnits * 2];
    for (size_t at = 0; at < text.size(); at += kChunkUnits) {
        const size_t m = text.size() - at < kChunkUnits ? text.size() - at : kChunkUnits;
        for (size_t i = 0; i < m; ++i) {
            bytes[2 * i] = static_cast<unsigned char>(text[at + i]);
            bytes[2 * i + 1] = static_cast<unsigned char>(text[at + i] >> 8);
        }
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(m * 2));
    }
    if (!out) throw EInOutError(u"Stream write error");
}

std::filesystem::path PathOf(const Text& name) { return std::filesystem::path(name); }

// Nodes are one allocation each: the node, then its key's units.
void DeleteNode(THashNode* n) noexcept {
    // The memory comes from a plain operator new in NewNode, so the destructor, which frees the
    // value text, has to be called by hand before the block is released. The key units behind the
    // node need no destruction.
    n->~THashNode();
    ::operator delete(static_cast<void*>(n));
}

struct NodeDeleter {
    void operator()(THashNode* n) const noexcept { DeleteNode(n); }
};
using NodePtr = std::unique_ptr<THashNode, NodeDeleter>;

// The key's length is kept in 32 bits, hence the limit. Copying the value can throw while the
// block has no owner yet, so the catch releases it; NodePtr takes over once the node is complete.
NodePtr NewNode(uint32_t hash, TextView key, TextView value) {
    if (key.size() > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    void* mem = ::operator new(sizeof(THashNode) + key.size() * sizeof(char16_t));
    THashNode* n;
    try {
        n = new (mem) THashNode{nullptr, hash, static_cast<uint32_t>(key.size()), Text(value)};
    } catch (...) {
        ::operator delete(mem);
        throw;
    }
    if (!key.empty()) std::memcpy(static_cast<void*>(n + 1), key.data(), key.size() * sizeof(char16_t));
    return NodePtr(n);
}

}  // namespace

// ---- TCustomHashTable -------------------------------------------------------

TCustomHashTable::TCustomHashTable(int32_t ACapacity, double ALoadFactor)
    : keysEqual_(EqualExact), hashKey_(HashExact) {
    // The range test is written as a negation so that a NaN load factor, which fails every
    // comparison, is rejected too.
    if (!(ALoadFactor >= kMinLoadFactor && ALoadFactor <= kMaxLoadFactor) || ACapacity < 0) {
        throw EArgumentOutOfRangeException(u"Argument out of range");
    }
    loadFactor_ = ALoadFactor;
    initialCapacity_ = ACapacity;
    growThreshold_ = ThresholdFor(static_cast<uint32_t>(ACapacity));
    // With capacity 0 there is no bucket array and the threshold is 0, so the first addition calls
    // Rehash, which makes 32 buckets.
    if (ACapacity != 0) {
        SetBuckets(std::unique_ptr<THashNode*[]>(new THashNode*[static_cast<uint32_t>(ACapacity)]()),
                   static_cast<uint32_t>(ACapacity));
    }
}

void TCustomHashTable::SetBuckets(std::unique_ptr<THashNode*[]> buckets, uint32_t count) {
    buckets_ = std::move(buckets);
    bucketCount_ = count;
    // The mask is set only for powers of two above 1, where masking equals the remainder: with 32
    // buckets, hash 70 gives 70 & 31 = 6 = 70 % 32. Other counts leave it 0. Lookup and Rehash
    // must agree on the bucket, or stored nodes could no longer be found.
    bucketMask_ = count > 1 && (count & (count - 1)) == 0 ? count - 1 : 0;
}

TCustomHashTable::~TCustomHashTable() { FreeNodes(); }

// Frees the nodes without calling Notify, unlike Clear: this runs from the base destructor, when
// the derived part of the object is already gone.
void TCustomHashTable::FreeNodes() noexcept {
    if (!buckets_) return;
    for (uint32_t i = 0; i < bucketCount_ && count_ != 0; ++i) {
        while (THashNode* n = buckets_[i]) {
            buckets_[i] = n->Next;
            --count_;
            DeleteNode(n);
        }
    }
    buckets_.reset();
}

int32_t TCustomHashTable::ThresholdFor(uint32_t buckets) const {
    // Nearest integer, halves to the even neighbour (the default rounding mode).
    const double t = std::nearbyint(static_cast<double>(buckets) * loadFactor_);
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return t >= kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(t);
}

// Doubling keeps the kind of the starting capacity: 10 grows to 20 and 40, never reaching a power
// of two.
uint32_t TCustomHashTable::GrowSize(uint32_t Current) {
    if (Current == 0) return 32;
    // Past 2^31 buckets the table stops growing instead of wrapping to 0.
    return Current > 0x7FFFFFFFu ? Current : Current * 2;
}

void TCustomHashTable::AssignTo(TCustomHashTable& Dest) {
    throw EConvertError(FormatMessageText(u"Cannot assign a %s to a %s", {ClassName(), Dest.ClassName()}));
}

void TCustomHashTable::Notify(THashNode&, THashNotification) {}

// The source does the copying, since only its own AssignTo knows which destinations it can fill;
// the base version refuses them all.
void TCustomHashTable::Assign(TCustomHashTable* Source) {
    if (Source == nullptr) {
        throw EConvertError(FormatMessageText(u"Cannot assign a %s to a %s", {u"nil", ClassName()}));
    }
    Source->AssignTo(*this);
}

void TCustomHashTable::CheckNotIterating() const {
    if (iterating_) throw ENotSupportedException(u"Can not modify a collection while iterating");
}

void TCustomHashTable::Clear() {
    CheckNotIterating();
    if (buckets_) {
        for (uint32_t i = 0; i < bucketCount_ && count_ != 0; ++i) {
            while (buckets_[i] != nullptr) {
                // The node gets an owner before Notify runs, so it is freed even if the handler
                // throws, and by then it is already out of its chain and out of count_.
                NodePtr n(buckets_[i]);
                buckets_[i] = n->Next;
                --count_;
                Notify(*n, THashNotification::Removed);
            }
        }
        buckets_.reset();
    }
    CountChange(true);
    ++layout_;
    // The table goes back to its initial capacity, however far it had grown.
    const auto initial = static_cast<uint32_t>(initialCapacity_);
    if (initial != 0) {
        SetBuckets(std::unique_ptr<THashNode*[]>(new THashNode*[initial]()), initial);
        growThreshold_ = ThresholdFor(initial);
    } else {
        SetBuckets(nullptr, 0);
        growThreshold_ = 0;
    }
    count_ = 0;
}

void TCustomHashTable::Rehash() {
    const uint32_t newCount = GrowSize(bucketCount_);
    if (newCount == bucketCount_) return;
    // The new array is made before anything changes, so a failed allocation
    // leaves the table as it was.
    std::unique_ptr<THashNode*[]> fresh(new THashNode*[newCount]());
    if (buckets_) {
        for (uint32_t i = 0; i < bucketCount_; ++i) {
            THashNode* n = buckets_[i];
            while (n != nullptr) {
                THashNode* next = n->Next;
                // The stored hash picks the new bucket without reading the key again: hash 37
                // moves from bucket 5 of 32 to bucket 37 of 64. Nodes are relinked, not copied, so
                // pointers to them stay valid, but their order within a chain can change.
                THashNode*& head = fresh[n->Hash % newCount];
                n->Next = head;
                head = n;
                n = next;
            }
        }
    }
    SetBuckets(std::move(fresh), newCount);
    growThreshold_ = ThresholdFor(newCount);
}

THashNode* TCustomHashTable::Find(TextView key, uint32_t hash) const {
    if (bucketCount_ == 0 || !buckets_) return nullptr;
    for (THashNode* n = buckets_[BucketOf(hash)]; n != nullptr; n = n->Next) {
        // The full hashes are compared first, which spares the text comparison for most nodes that
        // merely share the bucket.
        if (n->Hash == hash && keysEqual_(n->Key(), key)) return n;
    }
    return nullptr;
}

// The pointer leads into the node itself. It survives growth but not the removal of the key or a
// Clear.
const Text* TCustomHashTable::FindValue(TextView Key, uint32_t Hash) const {
    const THashNode* n = Find(Key, Hash);
    return n ? &n->Value : nullptr;
}

bool TCustomHashTable::DoTryGetValue(TextView Key, uint32_t Hash, Text& Value) const {
    if (const THashNode* n = Find(Key, Hash)) {
        Value.assign(n->Value);
        return true;
    }
    Value.clear();
    return false;
}

bool TCustomHashTable::DoContainsKey(TextView Key, uint32_t Hash) const {
    return Find(Key, Hash) != nullptr;
}

// A handler sees the old value in the first notification and the new one in the second. No node is
// added or removed, so layout_ stays as it is.
void TCustomHashTable::Replace(THashNode& node, TextView value) {
    Notify(node, THashNotification::ValueReplacing);
    node.Value.assign(value);
    node.Stamp = CountChange(node.Watched);
    Notify(node, THashNotification::ValueReplaced);
}

void TCustomHashTable::SetNodeValue(THashNode& node, TextView Value) {
    CheckNotIterating();
    // Growing here is harmless to `node`, because Rehash moves links and not nodes.
    GrowIfDue();
    Replace(node, Value);
}

void TCustomHashTable::GrowIfDue() {
    // An enumeration in progress keeps the buckets as they are.
    if (!iterating_ && count_ >= growThreshold_) Rehash();
}

void TCustomHashTable::DoAddOrSetValue(TextView Key, TextView Value, uint32_t Hash) {
    CheckNotIterating();
    // Growth comes before the lookup, so a call that only replaces a value
    // can grow the table too.
    if (count_ >= growThreshold_) Rehash();
    if (THashNode* n = Find(Key, Hash)) {
        Replace(*n, Value);
        return;
    }
    // If making the node throws, no chain or count has changed yet. The bucket is looked up only
    // after any growth, since Rehash replaces the whole array.
    NodePtr node = NewNode(Hash, Key, Value);
    THashNode*& head = buckets_[BucketOf(Hash)];
    node->Next = head;
    head = node.release();
    ++count_;
    head->Stamp = CountChange(true);
    ++layout_;
    Notify(*head, THashNotification::Added);
}

void TCustomHashTable::DoRemove(TextView Key, uint32_t Hash) {
    CheckNotIterating();
    if (!buckets_ || bucketCount_ == 0) return;
    // `link` points at the pointer that leads to the current node, be it the bucket head or the
    // Next of the node before, so both cases unlink the same way.
    for (THashNode** link = &buckets_[BucketOf(Hash)]; *link != nullptr; link = &(*link)->Next) {
        THashNode* n = *link;
        if (n->Hash == Hash && keysEqual_(n->Key(), Key)) {
            // `owned` keeps the node alive through CountChange and Notify and frees it on return.
            NodePtr owned(n);
            *link = n->Next;
            --count_;
            CountChange(n->Watched);
            ++layout_;
            Notify(*owned, THashNotification::Removed);
            return;
        }
    }
}

void TCustomHashTable::LoadFromFile(const Text& FileName) {
    std::ifstream in(PathOf(FileName), std::ios::binary);
    // A file that cannot be opened raises here, before LoadFromStream has a chance to clear the
    // table.
    if (!in) throw EFileStreamError(FormatMessageText(u"Cannot open file \"%s\"", {FileName}));
    LoadFromStream(in);
}

void TCustomHashTable::SaveToFile(const Text& FileName) {
    std::ofstream out(PathOf(FileName), std::ios::binary | std::ios::trunc);
    if (!out) throw EFileStreamError(FormatMessageText(u"Cannot create file \"%s\"", {FileName}));
    SaveToStream(out);
    // Data may still sit in the stream's buffer. Flushing now brings a late write failure to the
    // check below, where the destructor would swallow it.
    out.flush();
    if (!out) throw EInOutError(u"Stream write error");
}

void TCustomHashTable::LoadFromStream(std::istream&) {}

void TCustomHashTable::SaveToStream(std::ostream&) {}

// ---- TCustomStringHashTable -------------------------------------------------

TCustomStringHashTable::TCustomStringHashTable(bool ACaseSensitive, int32_t ACapacity,
                                               double ALoadFactor)
    : TCustomHashTable(ACapacity, ALoadFactor), caseSensitive_(ACaseSensitive) {
    // The functions are chosen before any key is stored. Changing them later would leave nodes in
    // buckets that their new hashes no longer lead to.
    if (ACaseSensitive) {
        SetKeyFunctions(HashExact, EqualExact);
    } else {
        SetKeyFunctions(HashIgnoringCase, EqualIgnoringCase);
    }
}

// ---- THashEnumerator --------------------------------------------------------

THashEnumerator::THashEnumerator(TCustomHashTable& table) : table_(table) {
    // The flag is lifted by the destructor, not at the end of the walk, so a finished enumerator
    // still blocks changes as long as it lives.
    table_.iterating_ = true;
}

THashEnumerator::~THashEnumerator() { table_.iterating_ = false; }

// Follows the current chain to its end, then skips empty buckets to the next head. Once the
// buckets run out, every further call returns false.
bool THashEnumerator::MoveNext() {
    if (current_ != nullptr) current_ = current_->Next;
    while (current_ == nullptr && nextBucket_ < table_.bucketCount_) {
        current_ = table_.buckets_[nextBucket_];
        ++nextBucket_;
    }
    return current_ != nullptr;
}

// ---- TStringHashTable -------------------------------------------------------

TStringHashTable::TPair TStringHashTable::TPairEnumerator::GetCurrent() const {
    const THashNode* n = Current();
    // Both texts are copied, so the pair outlives the node. Without a current node it is a pair of
    // empty texts.
    return n ? TPair{Text(n->Key()), n->Value} : TPair{};
}

TStringHashTable::TStringHashTable(bool ACaseSensitive, int32_t ACapacity, double ALoadFactor)
    : TCustomStringHashTable(ACaseSensitive, ACapacity, ALoadFactor) {}

void TStringHashTable::AddOrSetValue(TextView Key, TextView Value) {
    // An empty key is dropped silently, and the lookups likewise report it as missing.
    if (Key.empty()) return;
    DoAddOrSetValue(Key, Value, HashKey(Key));
}

bool TStringHashTable::TryGetValue(TextView Key, Text& Value) const {
    Value.clear();
    if (Key.empty()) return false;
    return DoTryGetValue(Key, HashKey(Key), Value);
}

bool TStringHashTable::ContainsKey(TextView Key) const {
    if (Key.empty()) return false;
    return DoContainsKey(Key, HashKey(Key));
}

std::unique_ptr<TStringHashTable::TPairEnumerator> TStringHashTable::GetEnumerator() {
    return std::make_unique<TPairEnumerator>(*this);
}

Text TStringHashTable::GetItem(TextView Key) const {
    if (Key.empty()) return Text();
    const Text* v = FindValue(Key, HashKey(Key));
    // A missing key and a stored empty value look the same here; TryGetValue tells them apart.
    return v ? *v : Text();
}

void TStringHashTable::AssignTo(TCustomHashTable& Dest) {
    auto* dest = dynamic_cast<TStringHashTable*>(&Dest);
    if (dest == nullptr) {
        TCustomHashTable::AssignTo(Dest);
        return;
    }
    // Assigning a table to itself must stop here, because clearing the destination would empty the
    // source. Otherwise the destination hashes each key by its own case rule, so one that ignores
    // case merges "Key" and "KEY" and keeps the value visited last.
    if (dest == this) return;
    dest->Clear();
    TPairEnumerator e(*this);
    while (e.MoveNext()) dest->AddOrSetValue(e.Current()->Key(), e.Current()->Value);
}

void TStringHashTable::LoadFromStream(std::istream& Stream) {
    Clear();
    Text key;
    Text value;
    // The end of the stream is accepted only between pairs; a stream that stops inside one raises
    // the read error, and the pairs read before it stay in the table. When a key occurs twice the
    // later value wins.
    while (Stream.peek() != std::istream::traits_type::eof()) {
        ReadUnits(Stream, ReadLength(Stream), key);
        ReadUnits(Stream, ReadLength(Stream), value);
        AddOrSetValue(key, value);
    }
}

// Pairs follow one another with no count or end mark, in bucket order, so tables with equal
// contents but different capacities can write different bytes.
void TStringHashTable::SaveToStream(std::ostream& Stream) {
    TPairEnumerator e(*this);
    while (e.MoveNext()) {
        WriteItem(Stream, e.Current()->Key());
        WriteItem(Stream, e.Current()->Value);
    }
}

}  // namespace qiv
