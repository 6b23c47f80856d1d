// String lists as the engine uses them: ordered lines, duplicates allowed,
// with the comma text and delimited text forms that lists travel in.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/text.h"

namespace qiv {

// Raises the error of an index outside a list: EStringListError
// "List index out of bounds (%d)" with `index`.
[[noreturn]] void ThrowListIndexError(int index);

class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    // A copy is a list of its own: it gets a revision of its own.
    TStringList(const TStringList& other) : lines_(other.lines_), updateCount_(other.updateCount_) {}
    TStringList& operator=(const TStringList& other);

    int Count() const { return static_cast<int>(lines_.size()); }
    bool Empty() const { return lines_.empty(); }

    // Index access; an index outside 0 .. Count-1 raises EStringListError
    // "List index out of bounds (%d)".
    const Text& Get(int index) const;
    void Put(int index, Text value);
    const Text& operator[](int index) const { return Get(index); }

    int Add(Text line);                    // appends; returns the new line's index
    void Insert(int index, Text line);     // 0 .. Count
    void Delete(int index);
    virtual void Clear();

    // First line equal to `line`, ignoring letter case (the platform's
    // comparison); -1 when there is none.
    virtual int IndexOf(TextView line) const;

    // Grouping of changes; kept for callers that bracket bulk edits.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() {
        if (updateCount_ > 0) --updateCount_;
    }

    // All lines, each followed by CR LF.
    Text GetText() const;
    // Replaces the lines by those of `text`, split at CR LF, lone CR or lone LF;
    // a final line break adds no empty line.
    void SetText(TextView text);

    // Comma text: items separated by commas; an item holding a blank, a
    // control character, a comma or a double quote is written between
    // double quotes with inner quotes doubled (an empty list gives the
    // empty text; a list of one empty line gives ""). When read, quoted
    // items are unquoted, and unquoted blanks also separate items.
    // Reading stops at the first U+0000, so a line holding one does not
    // come back whole; every other list reads back as it was written.
    Text CommaText() const;
    void SetCommaText(TextView text);

    // The same forms with another delimiter and quote character (the
    // "|"-delimited lists of statement results use '|' and '"'). Items
    // holding a blank, a control character, the quote or the delimiter are
    // quoted. The delimiter and the quote are printable and differ; a blank
    // as delimiter would merge empty items into the blanks around them.
    Text DelimitedText(char16_t delimiter, char16_t quote = u'"') const;
    void SetDelimitedText(TextView text, char16_t delimiter, char16_t quote = u'"');

    // NAME=VALUE lines.
    Text Name(int index) const;   // text before the first "=", empty when there is none
    Text ValueFromIndex(int index) const;
    int IndexOfName(TextView name) const;  // ignoring letter case; -1 when absent
    Text Value(TextView name) const;       // empty when absent

    const std::vector<Text>& Lines() const { return lines_; }

    // Tells this list's contents apart over time: a new value after every
    // change (assignment included), never one that any list had before, so
    // that what was derived from a list can be kept until it changes.
    uint64_t Revision() const { return revision_; }

protected:
    // Called after every change of the lines.
    virtual void Changed() {}
    // Takes a new revision, then calls Changed: every change goes through it.
    void Touch();
    std::vector<Text> lines_;

private:
    int updateCount_ = 0;
    uint64_t revision_ = NewRevision();

    static uint64_t NewRevision();
};

// A string list whose IndexOf finds a whole line, ignoring letter case,
// through an index instead of a scan; the first occurrence is found.
// Every change drops the index and the next IndexOf builds it again, so
// IndexOf is not safe to call from two threads at once on a changed list.
class THashedStringList : public TStringList {
public:
    int IndexOf(TextView line) const override;
    void Clear() override;

protected:
    void Changed() override { indexValid_ = false; }

private:
    void Rebuild() const;
    mutable std::unordered_multimap<uint32_t, int> index_;
    mutable bool indexValid_ = false;
};

}  // namespace qiv
