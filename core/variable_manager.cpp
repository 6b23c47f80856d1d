#include "core/variable_manager.h"

#include <algorithm>

#include "core/errors.h"
#include "core/scope_exit.h"
#include "core/string_list.h"

namespace qiv {

// Lock(w) on construction, Unlock(w) on every way out.
class TVariableManager::Guard {
public:
    Guard(TVariableManager& store, bool write) : store_(store), write_(write) { store_.Lock(write_); }
    ~Guard() { store_.Unlock(write_); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    TVariableManager& store_;
    bool write_;
};

namespace {

// The part of the result that is still to be scanned, buf[pos..], with room
// in front of pos: a value inserted at the scan position usually fits into
// the room the reference and the already scanned text leave behind, so an
// insertion costs the value's length instead of a move of the whole rest.
struct ScanBuffer {
    Text buf;
    size_t pos = 0;

    // Replaces the `removed` units at pos by `insert`; pos then stands on
    // the first inserted unit.
    void Replace(size_t removed, TextView insert) {
        const size_t rest = pos + removed;
        if (insert.size() <= rest) {
            pos = rest - insert.size();
            std::copy(insert.begin(), insert.end(), buf.begin() + static_cast<std::ptrdiff_t>(pos));
            return;
        }
        // Grow with room in front at least as large as what follows, so
        // the cost of repeated growth stays proportional to what is inserted.
        const size_t tail = buf.size() - rest;
        const size_t room = std::max(insert.size(), tail);
        Text grown(room + insert.size() + tail, u'\0');
        std::copy(insert.begin(), insert.end(), grown.begin() + static_cast<std::ptrdiff_t>(room));
        std::copy(buf.begin() + static_cast<std::ptrdiff_t>(rest), buf.end(),
                  grown.begin() + static_cast<std::ptrdiff_t>(room + insert.size()));
        buf.swap(grown);
        pos = room;
    }
};

// Initial room in front of the scan position, in UTF-16 units.
constexpr size_t kScanRoom = 1024;

// The value between double quotes, inner double quotes doubled, in place
// of what `out` held or after it.
void QuoteInto(Text& out, TextView value, bool replace = true) {
    if (replace) out.clear();
    out.reserve(out.size() + value.size() + 2);
    out.push_back(u'"');
    for (char16_t c : value) {
        out.push_back(c);
        if (c == u'"') out.push_back(u'"');
    }
    out.push_back(u'"');
}

}  // namespace

TVariableSlot::TVariableSlot(const TVariableManager& store, TextView name)
    : store_(&store), name_(name), hash_(name.empty() ? 0 : store.table_->HashKey(name)) {}

TVariableManager::TVariableManager(bool ACaseSensitive, bool AThreadSafeReads)
    : threadSafeReads_(AThreadSafeReads),
      table_(std::make_unique<TStringHashTable>(ACaseSensitive, 0, 2.0)) {}

TVariableManager::~TVariableManager() = default;

void TVariableManager::Lock(bool AWrite) {
    if (AWrite || threadSafeReads_) lock_.lock();
}

void TVariableManager::Unlock(bool AWrite) {
    if (AWrite || threadSafeReads_) lock_.unlock();
}

Text TVariableManager::GetItem(TextView VarName) {
    if (VarName.empty()) return Text();
    Guard g(*this, false);
    const Text* value = table_->FindValue(VarName, table_->HashKey(VarName));
    return value ? *value : Text();
}

bool TVariableManager::TryGetItem(TextView VarName, Text& Value) {
    Value.clear();
    if (VarName.empty()) return false;
    Guard g(*this, false);
    return table_->DoTryGetValue(VarName, table_->HashKey(VarName), Value);
}

THashNode* TVariableManager::Resolve(const TVariableSlot& slot) {
    if (slot.store_ != this) throw EArgumentException(u"The variable slot belongs to another store");
    const uint64_t layout = table_->Layout();
    if (slot.layout_ != layout) {
        slot.node_ = slot.name_.empty() ? nullptr : table_->FindNode(slot.name_, slot.hash_);
        slot.layout_ = layout;
    }
    return slot.node_;
}

Text TVariableManager::GetItem(const TVariableSlot& Slot) {
    Guard g(*this, false);
    const THashNode* node = Resolve(Slot);
    return node ? node->Value : Text();
}

bool TVariableManager::TryGetItem(const TVariableSlot& Slot, Text& Value) {
    Guard g(*this, false);
    const THashNode* node = Resolve(Slot);
    if (node == nullptr) {
        Value.clear();
        return false;
    }
    Value.assign(node->Value);
    return true;
}

bool TVariableManager::VariableExists(const TVariableSlot& Slot) {
    Guard g(*this, false);
    return Resolve(Slot) != nullptr;
}

void TVariableManager::SetItem(const TVariableSlot& Slot, TextView Value) {
    if (Slot.name_.empty()) return;
    Guard g(*this, true);
    if (THashNode* node = Resolve(Slot)) {
        table_->SetNodeValue(*node, Value);
    } else {
        table_->DoAddOrSetValue(Slot.name_, Value, Slot.hash_);
    }
}

uint64_t TVariableManager::Stamp(const TVariableSlot& Slot) {
    Guard g(*this, false);
    const THashNode* node = Resolve(Slot);
    return node ? node->Stamp : 0;
}

bool TVariableManager::WatchStamps(std::span<const TVariableSlot* const> Slots, std::span<uint64_t> Stamps) {
    // Marking a node is a write to it: the write lock.
    Guard g(*this, true);
    for (size_t i = 0; i < Slots.size() && i < Stamps.size(); ++i) {
        THashNode* node = Resolve(*Slots[i]);
        if (node != nullptr) TCustomHashTable::Watch(*node);
        Stamps[i] = node ? node->Stamp : 0;
    }
    return table_->GrowthDue();
}

void TVariableManager::GrowLikeAWrite() {
    Guard g(*this, true);
    table_->GrowIfDue();
}

void TVariableManager::SetItem(TextView VarName, TextView Value) {
    if (VarName.empty()) return;
    Guard g(*this, true);
    table_->AddOrSetValue(VarName, Value);
}

void TVariableManager::StoreVariable(TextView VarName, TextView Value) {
    Guard g(*this, true);
    table_->AddOrSetValue(VarName, Value);
}

bool TVariableManager::VariableExists(TextView VarName) {
    if (VarName.empty()) return false;
    Guard g(*this, false);
    return table_->ContainsKey(VarName);
}

void TVariableManager::RemoveVariable(TextView VarName) {
    if (VarName.empty()) return;
    Guard g(*this, true);
    table_->DoRemove(VarName, table_->HashKey(VarName));
}

int TVariableManager::ListVariables(TStringList& List) {
    Guard g(*this, true);
    List.BeginUpdate();
    const auto endUpdate = MakeScopeExit([&List] { List.EndUpdate(); });
    List.Clear();
    auto e = table_->GetEnumerator();
    while (e->MoveNext()) {
        List.Add(Text(e->Current()->Key()));
        List.Add(e->Current()->Value);
    }
    return List.Count();
}

int TVariableManager::ListVariableNames(TStringList& List) {
    Guard g(*this, true);
    List.BeginUpdate();
    const auto endUpdate = MakeScopeExit([&List] { List.EndUpdate(); });
    List.Clear();
    auto e = table_->GetEnumerator();
    while (e->MoveNext()) List.Add(Text(e->Current()->Key()));
    return List.Count();
}

Text TVariableManager::Expand(TextView AText) { return DoExpand(AText, false); }

Text TVariableManager::ExpandQuoted(TextView AText) { return DoExpand(AText, true); }

// The reference scan. `out` collects the text the scan has passed (it is
// never looked at again); the scan buffer holds the rest, with inserted
// values in front of it.
Text TVariableManager::DoExpand(TextView text, bool quoted) {
    const size_t first = text.find(u'$');
    if (first == TextView::npos) return Text(text);

    // Values are usually longer than their references: room for that in
    // the result.
    Text out;
    out.reserve(text.size() * 2);
    out.append(text.substr(0, first));
    return Scan(text, first, quoted, std::move(out), 0, 0);
}

Text TVariableManager::Scan(TextView text, size_t first, bool quoted, Text out, size_t substitutions,
                            size_t inserted) {
    // Room in front of the scan so that the first values fit.
    ScanBuffer scan;
    scan.pos = std::min<size_t>(text.size(), kScanRoom);
    scan.buf.reserve(scan.pos + text.size() - first);
    scan.buf.resize(scan.pos, u'\0');
    scan.buf.append(text.substr(first));
    Text value;
    Text quotedValue;

    for (;;) {
        const size_t open = scan.buf.find(u'$', scan.pos);
        if (open == Text::npos) break;
        out.append(scan.buf, scan.pos, open - scan.pos);
        scan.pos = open;
        const size_t close = scan.buf.find(u'$', open + 1);
        const TextView name = close == Text::npos
                                  ? TextView()
                                  : TextView(scan.buf).substr(open + 1, close - open - 1);
        if (!name.empty() && TryGetItem(name, value)) {
            TextView insert = value;
            if (quoted) {
                QuoteInto(quotedValue, value);
                insert = quotedValue;
            }
            if (substitutions == kExpandSubstitutionLimit ||
                insert.size() > kExpandInsertedUnitsLimit - inserted) {
                break;  // the text reached so far
            }
            ++substitutions;
            inserted += insert.size();
            scan.Replace(name.size() + 2, insert);
        } else {
            // Not a reference: the closing "$" may open the next one.
            const size_t passed = name.size() + 1;
            out.append(scan.buf, scan.pos, passed);
            scan.pos += passed;
        }
    }
    out.append(scan.buf, scan.pos, Text::npos);
    return out;
}

TExpansion::TExpansion(const TVariableManager& store, TextView text) : text_(text) {
    // The scan as if every name found were a variable without "$" in its
    // value: a reference is replaced and the scan goes on after it; an
    // empty name ("$$") passes the first "$" only.
    size_t pos = 0;   // where the current literal starts
    size_t from = 0;  // where the scan looks for the next "$"
    for (;;) {
        const size_t open = text.find(u'$', from);
        const size_t close = open == TextView::npos ? TextView::npos : text.find(u'$', open + 1);
        if (close == TextView::npos) break;
        if (close == open + 1) {
            from = close;  // the literal runs on; the second "$" may open a reference
            continue;
        }
        literals_.push_back({pos, open - pos});
        refs_.emplace_back(store, text.substr(open + 1, close - open - 1));
        pos = from = close + 1;
    }
    literals_.push_back({pos, text.size() - pos});
}

Text TVariableManager::Expand(const TExpansion& AText) { return DoExpand(AText, false); }

Text TVariableManager::ExpandQuoted(const TExpansion& AText) { return DoExpand(AText, true); }

Text TVariableManager::DoExpand(const TExpansion& text, bool quoted) {
    if (text.refs_.empty()) return text.text_;
    if (text.refs_.size() > kExpandSubstitutionLimit) return DoExpand(TextView(text.text_), quoted);
    Text out;
    out.reserve(text.text_.size() * 2);
    // The reference the pieces stop at, and the units inserted before it.
    size_t stop = text.refs_.size();
    size_t inserted = 0;
    {
        Guard g(*this, false);
        for (size_t i = 0; i < text.refs_.size(); ++i) {
            const TExpansion::Literal& literal = text.literals_[i];
            out.append(text.text_, literal.at, literal.length);
            const THashNode* node = Resolve(text.refs_[i]);
            if (node == nullptr || node->Value.find(u'$') != Text::npos) {
                stop = i;
                break;
            }
            const Text& value = node->Value;
            const size_t size = quoted ? value.size() + 2 + static_cast<size_t>(std::count(value.begin(), value.end(), u'"'))
                                       : value.size();
            if (size > kExpandInsertedUnitsLimit - inserted) {
                stop = i;
                break;
            }
            if (quoted) QuoteInto(out, value, false);
            else out.append(value);
            inserted += size;
        }
    }
    if (stop < text.refs_.size()) {
        // A missing variable, a value holding a "$" or the limit: the scan
        // from that reference on finds what the scan of the whole text
        // finds there, having passed the same.
        const TExpansion::Literal& literal = text.literals_[stop];
        return Scan(text.text_, literal.at + literal.length, quoted, std::move(out), stop, inserted);
    }
    const TExpansion::Literal& last = text.literals_.back();
    out.append(text.text_, last.at, last.length);
    return out;
}

TVariableManager& ScriptVariables() {
    static TVariableManager store(false, true);
    return store;
}

}  // namespace qiv
