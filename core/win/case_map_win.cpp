// Win32 back-end of the case services.
#include <windows.h>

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

}  // namespace

Text UpperCase(TextView text) {
    Text out(text);
    if (!out.empty()) ::CharUpperBuffW(W(out.data()), static_cast<DWORD>(out.size()));
    return out;
}

Text LowerCase(TextView text) {
    Text out(text);
    if (!out.empty()) ::CharLowerBuffW(W(out.data()), static_cast<DWORD>(out.size()));
    return out;
}

bool TextEqual(TextView a, TextView b, bool ignoreCase) {
    if (a.size() == b.size() && a == b) return true;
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

uint32_t SortKeyHash(TextView text, bool ignoreCase) {
    const DWORD flags = LCMAP_SORTKEY | (ignoreCase ? NORM_IGNORECASE : 0);
    BYTE local[512];
    BYTE* key = local;
    std::vector<BYTE> heap;
    int n = ::LCMapStringW(ComparisonLocale(), flags, W(text), static_cast<int>(text.size()),
                           reinterpret_cast<LPWSTR>(local), sizeof(local));
    if (n == 0) {
        n = ::LCMapStringW(ComparisonLocale(), flags, W(text), static_cast<int>(text.size()),
                           nullptr, 0);
        if (n <= 0) return PjwHash(LowerCase(text));
        heap.resize(static_cast<size_t>(n));
        n = ::LCMapStringW(ComparisonLocale(), flags, W(text), static_cast<int>(text.size()),
                           reinterpret_cast<LPWSTR>(heap.data()), n);
        key = heap.data();
    }
    uint32_t h = 0;
    for (int i = 0; i < n; ++i) h = PjwHashStep(h, key[i]);
    return h;
}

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
    // A sort key takes a trip through the locale tables; the same few names
    // (the loop head's variables, those of a script's loop) are hashed over
    // and over, so the last short ones are kept, per thread.
    constexpr size_t kMemoLength = 64;
    if (text.size() > kMemoLength) return SortKeyHash(text, ignoreCase);
    struct Memo {
        Text text;
        bool ignoreCase = false;
        bool used = false;
        uint32_t hash = 0;
    };
    thread_local Memo memo[64];
    uint32_t slot = 2166136261u;  // FNV-1a over the units
    for (char16_t c : text) slot = (slot ^ c) * 16777619u;
    Memo& m = memo[(slot ^ (ignoreCase ? 1u : 0u)) & 63u];
    if (m.used && m.ignoreCase == ignoreCase && m.text == text) return m.hash;
    m.hash = SortKeyHash(text, ignoreCase);
    m.text.assign(text);
    m.ignoreCase = ignoreCase;
    m.used = true;
    return m.hash;
}

}  // namespace qiv
