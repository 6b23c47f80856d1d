/*
 * Holds lines in one vector and converts that vector to and from line-broken, comma and delimited
 * text. Each changing method edits or replaces the vector first and then calls Touch, which draws
 * a fresh revision and runs the virtual Changed hook. THashedStringList uses that hook to mark its
 * hash index stale, and its IndexOf rebuilds the index on the next search. The parsers build their
 * result in a local vector and move it in at the end, so the old lines stay intact while the input
 * is read.
 */
#include "core/string_list.h"

#include <algorithm>
#include <atomic>

#include "core/case_map.h"
#include "core/errors.h"

namespace qiv {

void ThrowListIndexError(int index) {
    throw EStringListError(FormatMessageText(u"List index out of bounds (%d)", {IntToText(index)}));
}

namespace {

// Blanks and control characters. U+0000 is not among them: it ends a
// delimited text when read (see SetDelimitedText) and does not cause quoting.
inline bool IsBlankOrControl(char16_t c) { return c >= 1 && c <= 32; }

// An empty item needs no quotes here: between two delimiters it is written as nothing. Only a list
// of a single empty line needs a mark, which DelimitedText adds itself.
bool NeedsQuotes(TextView item, char16_t delimiter, char16_t quote) {
    return std::any_of(item.begin(), item.end(), [&](char16_t c) {
        return IsBlankOrControl(c) || c == quote || c == delimiter;
    });
}

// Doubling inner quotes lets SetDelimitedText tell them from the closing one: with '"' as the
// quote, a"b becomes "a""b".
void AppendQuoted(Text& out, TextView item, char16_t quote) {
    out.push_back(quote);
    for (char16_t c : item) {
        out.push_back(c);
        if (c == quote) out.push_back(quote);
    }
    out.push_back(quote);
}

}  // namespace

// One counter serves all lists, so two lists never share a revision, even with equal contents.
// fetch_add returns the old value, hence the + 1: the first revision is 1. Relaxed order is enough
// because only uniqueness matters and no other data is published through the counter.
uint64_t TStringList::NewRevision() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The revision is renewed before the hook runs, so an override of Changed already sees the new
// one.
void TStringList::Touch() {
    revision_ = NewRevision();
    Changed();
}

TStringList& TStringList::operator=(const TStringList& other) {
    // Self-assignment changes nothing, so it keeps the revision and whatever was derived from it.
    if (this != &other) {
        lines_ = other.lines_;
        updateCount_ = other.updateCount_;
        Touch();
    }
    return *this;
}

const Text& TStringList::Get(int index) const {
    if (index < 0 || index >= Count()) ThrowListIndexError(index);
    return lines_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, Text value) {
    if (index < 0 || index >= Count()) ThrowListIndexError(index);
    lines_[static_cast<size_t>(index)] = std::move(value);
    Touch();
}

int TStringList::Add(Text line) {
    lines_.push_back(std::move(line));
    Touch();
    return Count() - 1;
}

void TStringList::Insert(int index, Text line) {
    // Unlike in Put and Delete, index == Count() is accepted here; it inserts at the end, as Add
    // does.
    if (index < 0 || index > Count()) ThrowListIndexError(index);
    lines_.insert(lines_.begin() + index, std::move(line));
    Touch();
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) ThrowListIndexError(index);
    lines_.erase(lines_.begin() + index);
    Touch();
}

void TStringList::Clear() {
    lines_.clear();
    Touch();
}

// A linear scan from the front, so among duplicates the lowest index is returned.
int TStringList::IndexOf(TextView line) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (TextEqual(lines_[i], line, true)) return static_cast<int>(i);
    }
    return -1;
}

Text TStringList::GetText() const {
    Text out;
    size_t size = 0;
    // The 2 is the CR LF added to each line, so the appends below fit the reserved space.
    for (const Text& line : lines_) size += line.size() + 2;
    out.reserve(size);
    for (const Text& line : lines_) {
        out.append(line);
        out.append(u"\r\n");
    }
    return out;
}

void TStringList::SetText(TextView text) {
    std::vector<Text> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end;
        // Testing CR and then LF takes CR LF as one break and either one alone as a break too.
        // "a\r\n\r\nb" gives "a", "" and "b", while "\n\r" counts as two breaks and gives two
        // empty lines.
        if (pos < text.size() && text[pos] == u'\r') ++pos;
        if (pos < text.size() && text[pos] == u'\n') ++pos;
    }
    lines_ = std::move(lines);
    Touch();
}

Text TStringList::CommaText() const { return DelimitedText(u',', u'"'); }

void TStringList::SetCommaText(TextView text) { SetDelimitedText(text, u',', u'"'); }

Text TStringList::DelimitedText(char16_t delimiter, char16_t quote) const {
    // A single empty line must be told apart from an empty list.
    if (lines_.size() == 1 && lines_[0].empty()) return Text{quote, quote};
    // The lines "a b", "" and "c" come out as "a b",,c with comma and double quote: the blank
    // forces quotes and the empty line leaves two delimiters side by side.
    Text out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i != 0) out.push_back(delimiter);
        const Text& item = lines_[i];
        if (NeedsQuotes(item, delimiter, quote)) {
            AppendQuoted(out, item, quote);
        } else {
            out.append(item);
        }
    }
    return out;
}

void TStringList::SetDelimitedText(TextView text, char16_t delimiter, char16_t quote) {
    // The text is read up to its first U+0000, as the platform reads a
    // terminated string.
    text = text.substr(0, std::min(text.find(u'\0'), text.size()));
    const size_t n = text.size();
    auto skipBlanks = [&](size_t p) {
        while (p < n && IsBlankOrControl(text[p])) ++p;
        return p;
    };

    std::vector<Text> items;
    // Leading blanks are dropped, so a text of blanks alone gives an empty list.
    size_t p = skipBlanks(0);
    while (p < n) {
        Text item;
        if (text[p] == quote) {
            // Quoted item: up to the next quote that is not doubled, or to the
            // end of the text when the closing quote is missing.
            ++p;
            while (p < n) {
                if (text[p] == quote) {
                    if (p + 1 < n && text[p + 1] == quote) {
                        item.push_back(quote);
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item.push_back(text[p++]);
            }
        } else {
            const size_t start = p;
            while (p < n && text[p] > 32 && text[p] != delimiter) ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        p = skipBlanks(p);
        // Without a delimiter the next item simply starts after the blanks, so "a b" gives two
        // items. "a,,b" gives "a", "" and "b": the second comma is met at the start of an item,
        // which is then empty.
        if (p < n && text[p] == delimiter) {
            // A delimiter that ends the text closes one more, empty, item.
            if (p + 1 == n) items.emplace_back();
            p = skipBlanks(p + 1);
        }
    }
    lines_ = std::move(items);
    Touch();
}

Text TStringList::Name(int index) const {
    const Text& line = Get(index);
    // Only the first "=" splits the line: "a=b=c" has the name "a" and, in ValueFromIndex, the
    // value "b=c".
    const size_t eq = line.find(u'=');
    return eq == Text::npos ? Text{} : line.substr(0, eq);
}

Text TStringList::ValueFromIndex(int index) const {
    // A negative index (IndexOfName's "absent") gives the empty text.
    if (index < 0) return Text{};
    const Text& line = Get(index);
    const size_t eq = line.find(u'=');
    return eq == Text::npos ? Text{} : line.substr(eq + 1);
}

int TStringList::IndexOfName(TextView name) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const TextView line = lines_[i];
        const size_t eq = line.find(u'=');
        // A line without "=" has no name and is passed over, even when `name` is empty; an empty
        // name matches a line such as "=x".
        if (eq != TextView::npos && TextEqual(line.substr(0, eq), name, true)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Text TStringList::Value(TextView name) const { return ValueFromIndex(IndexOfName(name)); }

// The base call already marks the index stale through Touch; clearing it here also drops its
// entries at once instead of at the next Rebuild.
void THashedStringList::Clear() {
    TStringList::Clear();
    index_.clear();
}

// Fills the multimap with one entry per line, duplicates included, keyed by a hash that ignores
// letter case as the comparison in IndexOf does. The valid flag is set last, so an exception on
// the way leaves the index stale and the next search starts over.
void THashedStringList::Rebuild() const {
    index_.clear();
    index_.reserve(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i) {
        index_.emplace(ComparisonHash(lines_[i], true), static_cast<int>(i));
    }
    indexValid_ = true;
}

int THashedStringList::IndexOf(TextView line) const {
    if (!indexValid_) Rebuild();
    // Lines that compare equal share one hash; the bucket's order is not the
    // list's order, so the smallest matching index is the first occurrence.
    int found = -1;
    const auto [first, last] = index_.equal_range(ComparisonHash(line, true));
    for (auto it = first; it != last; ++it) {
        const int i = it->second;
        // Different lines can share a hash, so the text itself is compared too. Checking i < found
        // first spares that comparison for later duplicates.
        if ((found < 0 || i < found) && TextEqual(lines_[static_cast<size_t>(i)], line, true)) {
            found = i;
        }
    }
    return found;
}

}  // namespace qiv
