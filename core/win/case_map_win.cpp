// Win32 back-end of the case services.
//
// The platform's case mapping and comparison cost a trip through its
// locale tables each (CompareStringW close to a microsecond under some
// systems). Most names the engine maps, compares and hashes are ASCII, so
// what the platform does with the ASCII units is learnt from the platform
// itself once, and texts made only of those units are answered from that:
// CharUpperBuffW and CharLowerBuffW map each unit alone, and for the units
// whose sort key is one primary weight and nothing else, the sort key of a
// text is their weights one after the other and then a fixed tail. Every
// other text goes to the platform as before. When the platform's answers
// for the ASCII units do not have that shape, nothing is answered from
// them.
#include <windows.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/case_map.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// The comparison locale is chosen on first use and kept for the process:
// the invariant locale from Windows XP on, US English before.
LCID ComparisonLocale() {
    static const LCID lcid = Facts().version().AtLeast(5, 1)
                                 ? MAKELCID(MAKELANGID(0x7F, 0), SORT_DEFAULT)
                                 : MAKELCID(MAKELANGID(9, 1), SORT_DEFAULT);
    return lcid;
}

int Compare(TextView a, TextView b, bool ignoreCase) {
    if (a.empty() && b.empty()) return CSTR_EQUAL;
    // An empty view may carry no pointer at all; CompareStringW wants one.
    static const wchar_t kEmpty[1] = {0};
    const wchar_t* pa = a.empty() ? kEmpty : W(a);
    const wchar_t* pb = b.empty() ? kEmpty : W(b);
    return ::CompareStringW(ComparisonLocale(), ignoreCase ? NORM_IGNORECASE : 0, pa,
                            static_cast<int>(a.size()), pb, static_cast<int>(b.size()));
}

// The sort key of `text` (LCMapStringW, the terminating zero included)
// into `local` when it fits, else into `heap`; its length, 0 when the
// platform gives none.
int SortKeyOf(TextView text, bool ignoreCase, std::span<BYTE> local, std::vector<BYTE>& heap, const BYTE*& key) {
    const DWORD flags = LCMAP_SORTKEY | (ignoreCase ? NORM_IGNORECASE : 0);
    key = local.data();
    int n = ::LCMapStringW(ComparisonLocale(), flags, W(text), static_cast<int>(text.size()),
                           reinterpret_cast<LPWSTR>(local.data()), static_cast<int>(local.size()));
    if (n != 0) return n;
    n = ::LCMapStringW(ComparisonLocale(), flags, W(text), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return 0;
    heap.resize(static_cast<size_t>(n));
    n = ::LCMapStringW(ComparisonLocale(), flags, W(text), static_cast<int>(text.size()),
                       reinterpret_cast<LPWSTR>(heap.data()), n);
    key = heap.data();
    return n > 0 ? n : 0;
}

std::vector<BYTE> SortKey(TextView text, bool ignoreCase) {
    BYTE local[512];
    std::vector<BYTE> heap;
    const BYTE* key = nullptr;
    const int n = SortKeyOf(text, ignoreCase, local, heap, key);
    return std::vector<BYTE>(key, key + n);
}

uint32_t HashBytes(uint32_t h, const BYTE* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) h = PjwHashStep(h, bytes[i]);
    return h;
}

uint32_t SortKeyHash(TextView text, bool ignoreCase) {
    BYTE local[512];
    std::vector<BYTE> heap;
    const BYTE* key = nullptr;
    const int n = SortKeyOf(text, ignoreCase, local, heap, key);
    if (n == 0) return PjwHash(LowerCase(text));
    return HashBytes(0, key, static_cast<size_t>(n));
}

constexpr char16_t kAsciiEnd = 0x80;

// What the platform does with the ASCII units, learnt once.
struct AsciiRules {
    // CharUpperBuffW / CharLowerBuffW of each unit, when both map every
    // ASCII unit to an ASCII unit; otherwise the mapping is not used.
    bool mapping = false;
    std::array<char16_t, kAsciiEnd> upper{}, lower{};
    // Units whose sort key (ignoring case) is two bytes of primary weight
    // and then `tail`, in a text of such units as alone: hashing and
    // comparing texts of them needs no platform call.
    bool weights = false;
    std::array<bool, kAsciiEnd> plain{};
    std::array<std::array<BYTE, 2>, kAsciiEnd> primary{};
    // Units of one class share their weight: they compare equal ignoring case.
    std::array<uint8_t, kAsciiEnd> weightClass{};
    // Fixed room, so that the rules need no destructor: texts are compared
    // until the very end of the process.
    std::array<BYTE, 16> tail{};
    size_t tailLength = 0;

    bool IsPlain(TextView text) const {
        for (char16_t c : text)
            if (c >= kAsciiEnd || !plain[c]) return false;
        return true;
    }
};

bool LearnMapping(AsciiRules& rules) {
    std::array<wchar_t, kAsciiEnd> up{}, low{};
    for (char16_t c = 0; c < kAsciiEnd; ++c) up[c] = low[c] = static_cast<wchar_t>(c);
    // Units 1 .. 127: the buffer calls take a length, the NUL maps to itself.
    ::CharUpperBuffW(up.data() + 1, kAsciiEnd - 1);
    ::CharLowerBuffW(low.data() + 1, kAsciiEnd - 1);
    for (char16_t c = 0; c < kAsciiEnd; ++c) {
        if (up[c] >= kAsciiEnd || low[c] >= kAsciiEnd) return false;
        rules.upper[c] = static_cast<char16_t>(up[c]);
        rules.lower[c] = static_cast<char16_t>(low[c]);
    }
    // Each unit is mapped on its own: the mapping of all units at once must
    // be that of each unit alone.
    for (char16_t c = 1; c < kAsciiEnd; ++c) {
        wchar_t one = static_cast<wchar_t>(c);
        ::CharUpperBuffW(&one, 1);
        if (one != up[c]) return false;
        one = static_cast<wchar_t>(c);
        ::CharLowerBuffW(&one, 1);
        if (one != low[c]) return false;
    }
    return true;
}

bool LearnWeights(AsciiRules& rules) {
    const std::vector<BYTE> a = SortKey(u"a", true);
    if (a.size() < 3 || a.size() - 2 > rules.tail.size() || a[0] <= 1 || a[1] <= 1) return false;
    rules.tailLength = a.size() - 2;
    std::copy(a.begin() + 2, a.end(), rules.tail.begin());
    const auto tailEnd = rules.tail.begin() + static_cast<std::ptrdiff_t>(rules.tailLength);
    for (char16_t c = 0; c < kAsciiEnd; ++c) {
        const std::vector<BYTE> key = SortKey(TextView(&c, 1), true);
        // Weights holding a 0 or 1 could be read as the section marks.
        if (key.size() != rules.tailLength + 2 || key[0] <= 1 || key[1] <= 1) continue;
        if (!std::equal(rules.tail.begin(), tailEnd, key.begin() + 2)) continue;
        rules.plain[c] = true;
        rules.primary[c] = {key[0], key[1]};
    }
    for (char16_t c = 0; c < kAsciiEnd; ++c) {
        if (!rules.plain[c]) continue;
        rules.weightClass[c] = static_cast<uint8_t>(c);
        for (char16_t d = 0; d < c; ++d) {
            if (rules.plain[d] && rules.primary[d] == rules.primary[c]) {
                rules.weightClass[c] = rules.weightClass[d];
                break;
            }
        }
    }
    // The key of a text of these units must be their weights in order and
    // then the tail: checked on all of them, forward and backward.
    Text forward;
    for (char16_t c = 0; c < kAsciiEnd; ++c)
        if (rules.plain[c]) forward.push_back(c);
    if (forward.empty()) return false;
    const Text backward(forward.rbegin(), forward.rend());
    for (const Text& text : {forward, backward}) {
        std::vector<BYTE> expected;
        for (char16_t c : text) expected.insert(expected.end(), rules.primary[c].begin(), rules.primary[c].end());
        expected.insert(expected.end(), rules.tail.begin(), tailEnd);
        if (SortKey(text, true) != expected) return false;
    }
    return true;
}

const AsciiRules& Ascii() {
    static const AsciiRules rules = [] {
        AsciiRules r;
        r.mapping = LearnMapping(r);
        r.weights = LearnWeights(r);
        return r;
    }();
    return rules;
}

bool IsAscii(TextView text) {
    for (char16_t c : text)
        if (c >= kAsciiEnd) return false;
    return true;
}

}  // namespace

Text UpperCase(TextView text) {
    Text out(text);
    if (out.empty()) return out;
    const AsciiRules& rules = Ascii();
    if (rules.mapping && IsAscii(out)) {
        for (char16_t& c : out) c = rules.upper[c];
    } else {
        ::CharUpperBuffW(W(out.data()), static_cast<DWORD>(out.size()));
    }
    return out;
}

Text LowerCase(TextView text) {
    Text out(text);
    if (out.empty()) return out;
    const AsciiRules& rules = Ascii();
    if (rules.mapping && IsAscii(out)) {
        for (char16_t& c : out) c = rules.lower[c];
    } else {
        ::CharLowerBuffW(W(out.data()), static_cast<DWORD>(out.size()));
    }
    return out;
}

bool TextEqual(TextView a, TextView b, bool ignoreCase) {
    if (a.size() == b.size() && a == b) return true;
    if (ignoreCase) {
        // Texts of plain units compare as their weights do: unit by unit.
        const AsciiRules& rules = Ascii();
        if (rules.weights && rules.IsPlain(a) && rules.IsPlain(b)) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (rules.weightClass[a[i]] != rules.weightClass[b[i]]) return false;
            return true;
        }
    }
    return Compare(a, b, ignoreCase) == CSTR_EQUAL;
}

int CompareText(TextView a, TextView b, bool ignoreCase) {
    const int r = Compare(a, b, ignoreCase);
    if (r == 0) {  // the call failed: fall back to ordinal order
        return a < b ? -1 : (a == b ? 0 : 1);
    }
    return r - CSTR_EQUAL;
}

namespace {

// The empty text has no sort key of its own (LCMapStringW refuses a
// length of 0), yet texts made only of ignorable characters, such as a
// NUL, compare equal to it: those share the sort key of the NUL.
uint32_t EmptyTextHash(bool ignoreCase) {
    static const char16_t kNul[1] = {0};
    const TextView nul(kNul, 1);
    return Compare(nul, TextView(), ignoreCase) == CSTR_EQUAL ? SortKeyHash(nul, ignoreCase) : 0;
}

}  // namespace

uint32_t ComparisonHash(TextView text, bool ignoreCase) {
    // The sort key is what CompareStringW compares: texts that compare
    // equal have equal sort keys, so hashing the key keeps both rules one.
    if (text.empty()) {
        static const uint32_t exact = EmptyTextHash(false);
        static const uint32_t folded = EmptyTextHash(true);
        return ignoreCase ? folded : exact;
    }
    if (ignoreCase) {
        // A text of plain units: the same hash from the weights learnt.
        const AsciiRules& rules = Ascii();
        if (rules.weights && rules.IsPlain(text)) {
            uint32_t h = 0;
            for (char16_t c : text) h = HashBytes(h, rules.primary[c].data(), 2);
            return HashBytes(h, rules.tail.data(), rules.tailLength);
        }
    }
    return SortKeyHash(text, ignoreCase);
}

}  // namespace qiv
