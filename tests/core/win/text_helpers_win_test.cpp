/*
 * Checks the Windows text helpers against the real system: variants, GUIDs, environment strings,
 * code pages, the SysWOW64 folder and NTFS compression. Most tests feed a table of inputs to one
 * helper and compare the exact text. Where the system cannot be made to give an answer, a function
 * pointer in the shared Kernel32 table is replaced for one scope and put back by a destructor.
 * Variants, environment variables and temporary files also belong to scoped objects, so a failed
 * assertion still cleans up. Some expectations depend on the machine, such as the code pages and
 * Wine's refusal to compress.
 */
#include "core/win/text_helpers_win.h"

#include <windows.h>
#include <oaidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/text_helpers.h"
#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "tests/support/win/scoped_environment.h"

namespace qiv {
namespace {

using namespace std::string_view_literals;

// Failure messages are streams of char, so UTF-16 text is turned into UTF-8 for them.
std::string Show(TextView t) { return ToUtf8(t); }

// A variant the test owns: cleared (with what it holds) at the end of scope.
class OwnedVariant {
public:
    // All zero bytes are a valid VT_EMPTY variant, so clearing one that was never filled does
    // nothing.
    OwnedVariant() { std::memset(&v_, 0, sizeof(v_)); }
    ~OwnedVariant() { ::VariantClear(&v_); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    VARIANT& operator*() { return v_; }
    VARIANT* operator->() { return &v_; }

private:
    VARIANT v_;
};

// The zeroed value fields make every pointer null until a test sets it. Nobody clears the result,
// so it is meant for values that own no memory or only refer to another's.
VARIANT Scalar(VARTYPE vt) {
    VARIANT v;
    std::memset(&v, 0, sizeof(v));
    v.vt = vt;
    return v;
}

// A one-dimensional array of variants over [lower, lower + count), filled
// by `fill(index, element)`; the array is handed to `out`.
template <class Fill>
void MakeVariantArray(OwnedVariant& out, LONG lower, ULONG count, Fill fill) {
    // The element count comes first and the lower bound second.
    SAFEARRAYBOUND bound{count, lower};
    SAFEARRAY* array = ::SafeArrayCreate(VT_VARIANT, 1, &bound);
    ASSERT_NE(array, nullptr);
    // The array goes to `out` before it is filled, so it is destroyed with its owner even when a
    // later assertion leaves this function early.
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array;
    for (ULONG i = 0; i < count; ++i) {
        // A new element for each round: the array keeps its own copy, and this one is cleared,
        // with any string or inner array it holds, before the next.
        OwnedVariant element;
        fill(i, *element);
        // Indexes count from the lower bound, not from zero: with lower = 5 the first element goes
        // to index 5.
        LONG index = lower + static_cast<LONG>(i);
        ASSERT_EQ(::SafeArrayPutElement(array, &index, &*element), S_OK);  // copies the element
    }
}

void SetInt(VARIANT& v, LONG value) {
    v.vt = VT_I4;
    v.lVal = value;
}

// Allocates the string, so the variant needs an owner that clears it.
void SetString(VARIANT& v, const wchar_t* text) {
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(text);
}

class VariantText : public ::testing::Test {
protected:
};

// Each number type is tried at or near its limits, where a conversion through a narrower or
// wrongly signed type would show.
TEST_F(VariantText, ScalarsInTheirStandardForm) {
    struct Case {
        VARIANT value;
        TextView expected;
    };
    std::vector<Case> cases;
    auto add = [&](VARTYPE vt, auto set, TextView expected) {
        VARIANT v = Scalar(vt);
        set(v);
        // This copies the bits of the variant only, which is enough because none of these cases
        // owns memory.
        cases.push_back({v, expected});
    };
    add(VT_EMPTY, [](VARIANT&) {}, u"");
    add(VT_NULL, [](VARIANT&) {}, u"");
    add(VT_I1, [](VARIANT& v) { v.cVal = -5; }, u"-5");
    add(VT_UI1, [](VARIANT& v) { v.bVal = 250; }, u"250");
    add(VT_I2, [](VARIANT& v) { v.iVal = -32768; }, u"-32768");
    add(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }, u"65535");
    add(VT_I4, [](VARIANT& v) { v.lVal = 516; }, u"516");
    add(VT_UI4, [](VARIANT& v) { v.ulVal = 4294967295u; }, u"4294967295");
    add(VT_INT, [](VARIANT& v) { v.intVal = -7; }, u"-7");
    add(VT_UINT, [](VARIANT& v) { v.uintVal = 7; }, u"7");
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
    // even with a minus in front.
    add(VT_I8, [](VARIANT& v) { v.llVal = -9223372036854775807ll - 1; }, u"-9223372036854775808");
    add(VT_UI8, [](VARIANT& v) { v.ullVal = 18446744073709551615ull; }, u"18446744073709551615");
    // The digits must be those of the float itself. Widened to double first, 0.1f would show its
    // rounding error, as 0.10000000149.
    add(VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; }, u"0.1");
    add(VT_R8, [](VARIANT& v) { v.dblVal = -2.5; }, u"-2.5");
    add(VT_R8, [](VARIANT& v) { v.dblVal = 1.5e20; }, u"1.5E20");
    // Currency is an integer count of ten-thousandths: 15000 / 10000 = 1.5.
    add(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 15000; }, u"1.5");
    add(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }, u"True");
    add(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }, u"False");
    add(VT_BOOL, [](VARIANT& v) { v.boolVal = 1; }, u"True");  // any non-zero value is true
    add(VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; }, u"");  // no text form
    for (const auto& c : cases) EXPECT_EQ(VariantToText(c.value), c.expected) << "vt " << c.value.vt;
}

TEST_F(VariantText, DecimalFieldsAreReadFromTheirPlace) {
    // DECIMAL overlays the whole variant, its first field where vt lives.
    VARIANT v = Scalar(VT_EMPTY);
    // The value is the 96-bit integer divided by 10 to the power of the scale, so 12345 with scale
    // 2 and the negative sign is -123.45.
    v.decVal.scale = 2;
    v.decVal.sign = DECIMAL_NEG;
    v.decVal.Hi32 = 0;
    v.decVal.Lo64 = 12345;
    // vt shares its place with the reserved first field of DECIMAL. The other fields do not touch
    // it, so the type set here also holds for the second value below.
    v.vt = VT_DECIMAL;
    EXPECT_EQ(VariantToText(v), u"-123.45");
    v.decVal.sign = 0;
    v.decVal.scale = 0;
    // Hi32 counts in units of 2^64, so this is one more than the largest unsigned 64-bit integer.
    // Reading Lo64 alone would give 0.
    v.decVal.Hi32 = 1;
    v.decVal.Lo64 = 0;
    EXPECT_EQ(VariantToText(v), u"18446744073709551616");
}

TEST_F(VariantText, StringsKeepEmbeddedZerosAndNonAscii) {
    OwnedVariant s;
    SetString(*s, L"caf\u00E9 \u4E2D");
    EXPECT_EQ(VariantToText(*s), u"caf\u00E9 \u4E2D");

    OwnedVariant zeros;  // the length prefix, not the first zero, ends a BSTR
    zeros->vt = VT_BSTR;
    // The explicit length of 3 is needed: SysAllocString would stop at the zero and store only
    // "a".
    zeros->bstrVal = ::SysAllocStringLen(L"a\0b", 3);
    EXPECT_EQ(VariantToText(*zeros), u"a\0b"sv);

    VARIANT nullString = Scalar(VT_BSTR);  // a null BSTR is the empty string
    EXPECT_EQ(VariantToText(nullString), u"");
}

// How day, month and time are written depends on the system's locale, so only the year is checked.
TEST_F(VariantText, DatesTakeTheSystemConversion) {
    VARIANT d = Scalar(VT_DATE);
    d.date = 45000.5;  // 15 March 2023, noon
    const Text text = VariantToText(d);
    EXPECT_NE(text.find(u"2023"), Text::npos) << Show(text);
}

// Inner arrays are written in place without any bracket: the third element holds 2 and 3, and the
// list simply goes on with them.
TEST_F(VariantText, NestedArraysFlattenIntoOneCommaList) {
    OwnedVariant array;
    MakeVariantArray(array, 0, 3, [](ULONG i, VARIANT& e) {
        if (i == 0) SetInt(e, 1);
        if (i == 1) SetString(e, L"x");
        if (i == 2) {
            OwnedVariant inner;
            MakeVariantArray(inner, 0, 2, [](ULONG j, VARIANT& f) { SetInt(f, static_cast<LONG>(j) + 2); });
            e = *inner;  // the element takes over the inner array
            // Two variants now point at the same array. Making the inner one empty keeps its
            // destructor from destroying the array that the element owns.
            std::memset(&*inner, 0, sizeof(VARIANT));
        }
    });
    EXPECT_EQ(VariantToText(*array), u"1,x,2,3");
}

TEST_F(VariantText, ArraysRunFromTheLowerToTheUpperBound) {
    OwnedVariant shifted;
    // The indexes run from 5 to 7. A loop that started at 0 would ask for elements that do not
    // exist.
    MakeVariantArray(shifted, 5, 3, [](ULONG i, VARIANT& e) { SetInt(e, 10 + static_cast<LONG>(i)); });
    EXPECT_EQ(VariantToText(*shifted), u"10,11,12");

    OwnedVariant withGaps;  // Empty and Null elements give empty items
    // Every element keeps its place: four elements give three commas, even with nothing between
    // them.
    MakeVariantArray(withGaps, 0, 4, [](ULONG i, VARIANT& e) {
        if (i == 0) SetInt(e, 1);
        if (i == 1) e.vt = VT_EMPTY;
        if (i == 2) e.vt = VT_NULL;
        if (i == 3) SetInt(e, 4);
    });
    EXPECT_EQ(VariantToText(*withGaps), u"1,,,4");

    OwnedVariant none;
    // No elements at all, which must give no text and not even a comma.
    SAFEARRAYBOUND bound{0, 0};
    none->parray = ::SafeArrayCreate(VT_VARIANT, 1, &bound);
    ASSERT_NE(none->parray, nullptr);
    none->vt = VT_ARRAY | VT_VARIANT;
    EXPECT_EQ(VariantToText(*none), u"");
}

TEST_F(VariantText, TypedArraysConvertEachElement) {
    OwnedVariant ints;
    // Three elements with the lower bound 1, so the index below runs from 1 to 3.
    SAFEARRAYBOUND bound{3, 1};
    ints->parray = ::SafeArrayCreate(VT_I2, 1, &bound);
    ASSERT_NE(ints->parray, nullptr);
    ints->vt = VT_ARRAY | VT_I2;
    for (LONG i = 1; i <= 3; ++i) {
        // The array copies as many bytes as its element type has, so the source must be a SHORT
        // and not the LONG counter.
        SHORT value = static_cast<SHORT>(-i);
        ASSERT_EQ(::SafeArrayPutElement(ints->parray, &i, &value), S_OK);
    }
    EXPECT_EQ(VariantToText(*ints), u"-1,-2,-3");

    OwnedVariant strings;
    SAFEARRAYBOUND sbound{2, 0};
    strings->parray = ::SafeArrayCreate(VT_BSTR, 1, &sbound);
    ASSERT_NE(strings->parray, nullptr);
    strings->vt = VT_ARRAY | VT_BSTR;
    const wchar_t* texts[] = {L"dc1.example", L"dc2.example"};
    for (LONG i = 0; i < 2; ++i) {
        BSTR s = ::SysAllocString(texts[i]);
        // For strings the BSTR itself is passed, not its address as for the numbers above.
        ASSERT_EQ(::SafeArrayPutElement(strings->parray, &i, s), S_OK);  // copies the string
        OwnedVariant holder;  // frees our copy
        holder->vt = VT_BSTR;
        holder->bstrVal = s;
    }
    EXPECT_EQ(VariantToText(*strings), u"dc1.example,dc2.example");

    OwnedVariant bools;
    SAFEARRAYBOUND bbound{2, 0};
    bools->parray = ::SafeArrayCreate(VT_BOOL, 1, &bbound);
    ASSERT_NE(bools->parray, nullptr);
    bools->vt = VT_ARRAY | VT_BOOL;
    // VARIANT_TRUE is -1, yet the elements must read True and False like single values do, not as
    // numbers.
    VARIANT_BOOL values[] = {VARIANT_TRUE, VARIANT_FALSE};
    for (LONG i = 0; i < 2; ++i) ASSERT_EQ(::SafeArrayPutElement(bools->parray, &i, &values[i]), S_OK);
    EXPECT_EQ(VariantToText(*bools), u"True,False");
}

TEST_F(VariantText, TwoDimensionsGiveTheFirstAtTheSecondsLowerBound) {
    // SafeArrayCreate takes the bounds with the first (leftmost) dimension first.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 7}};
    OwnedVariant grid;
    grid->parray = ::SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(grid->parray, nullptr);
    grid->vt = VT_ARRAY | VT_I4;
    for (LONG i = 1; i <= 3; ++i) {
        for (LONG j = 7; j <= 8; ++j) {
            // The indexes stand in the same order as the bounds did at creation.
            LONG index[2] = {i, j};
            // Each value tells its own place: 27 is row 2, column 7. The expected 17, 27, 37
            // therefore shows that the second index stayed at 7 and that 18, 28 and 38 were left
            // out.
            LONG value = 10 * i + j;
            ASSERT_EQ(::SafeArrayPutElement(grid->parray, index, &value), S_OK);
        }
    }
    EXPECT_EQ(VariantToText(*grid), u"17,27,37");
}

// These variants only point at values that live in this test. They are plain VARIANTs because they
// own nothing, and each target stays alive until its text has been read.
TEST_F(VariantText, ReferencesAreFollowed) {
    LONG number = 42;
    VARIANT byRefInt = Scalar(VT_BYREF | VT_I4);
    byRefInt.plVal = &number;
    EXPECT_EQ(VariantToText(byRefInt), u"42");

    double real = 0.25;
    VARIANT byRefReal = Scalar(VT_BYREF | VT_R8);
    byRefReal.pdblVal = &real;
    EXPECT_EQ(VariantToText(byRefReal), u"0.25");

    OwnedVariant target;
    SetString(*target, L"inner");
    VARIANT byRefVariant = Scalar(VT_BYREF | VT_VARIANT);
    byRefVariant.pvarVal = &*target;
    EXPECT_EQ(VariantToText(byRefVariant), u"inner");

    OwnedVariant array;
    MakeVariantArray(array, 0, 2, [](ULONG i, VARIANT& e) { SetInt(e, static_cast<LONG>(i)); });
    VARIANT byRefArray = Scalar(VT_BYREF | VT_ARRAY | VT_VARIANT);
    // An array by reference is a pointer to the array pointer, so one more step is needed to reach
    // it than for an array held directly.
    byRefArray.pparray = &array->parray;
    EXPECT_EQ(VariantToText(byRefArray), u"0,1");

    VARIANT dangling = Scalar(VT_BYREF | VT_I4);  // a null reference has no value
    EXPECT_EQ(VariantToText(dangling), u"");
}

TEST(NewGuid, RegistryFormThatTheSystemParsesBack) {
    const Text guid = NewGuidText();
    // 32 hex digits, 4 hyphens and 2 braces make 38.
    ASSERT_EQ(guid.size(), 38u) << Show(guid);
    // The groups have 8, 4, 4, 4 and 12 digits. After the opening brace this puts the hyphens at
    // 9, 14, 19 and 24 and the closing brace at 37.
    for (size_t i = 0; i < guid.size(); ++i) {
        const char16_t c = guid[i];
        if (i == 0) {
            EXPECT_EQ(c, u'{');
        } else if (i == 37) {
            EXPECT_EQ(c, u'}');
        } else if (i == 9 || i == 14 || i == 19 || i == 24) {
            EXPECT_EQ(c, u'-') << i;
        } else {
            EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << Show(guid) << " at " << i;
        }
    }
    // The system reads the same GUID from it and writes the same text back,
    // so the fields and the byte order of the last group are where they belong.
    CLSID parsed;
    ASSERT_EQ(::CLSIDFromString(W(guid), &parsed), S_OK) << Show(guid);
    // Room for the 38 characters and the terminating zero. StringFromGUID2 counts that zero in its
    // answer too, hence 39 again below.
    wchar_t back[39];
    ASSERT_EQ(::StringFromGUID2(parsed, back, 39), 39);
    EXPECT_EQ(FromW(back), guid);
}

TEST(NewGuid, EveryCallGivesANewGuidAlreadyUpperCase) {
    // Results of both functions go into one set, so a repeat within either of them is noticed;
    // insert answers false in `second` when the text is already there.
    std::set<Text> seen;
    for (int i = 0; i < 50; ++i) {
        const Text s = NewGuidString();
        EXPECT_EQ(UpperCase(s), s);
        EXPECT_TRUE(seen.insert(s).second) << "repeated " << Show(s);
        EXPECT_TRUE(seen.insert(NewGuidText()).second);
    }
}

// A reference to an undefined name stays as written, and so does a percent sign without a partner.
// Values with blanks arrive unquoted, and text around the references is kept.
TEST(ExpandEnvironment, ExpandsDefinedNamesAndKeepsTheRest) {
    test::ScopedEnvironment a(L"QIV_TH_ALPHA", u"alpha");
    test::ScopedEnvironment b(L"QIV_TH_PATH", u"C:\\with blanks\\dir");
    struct Case {
        TextView input;
        TextView expected;
    };
    const Case cases[] = {
        {u"%QIV_TH_ALPHA%\\x", u"alpha\\x"},
        {u"%qiv_th_alpha%", u"alpha"},  // names ignore letter case
        {u"%QIV_TH_ALPHA%%QIV_TH_ALPHA%", u"alphaalpha"},
        {u"%QIV_TH_PATH%\\file.txt", u"C:\\with blanks\\dir\\file.txt"},
        {u"%UNDEFINED_NAME%\\x", u"%UNDEFINED_NAME%\\x"},
        {u"100%", u"100%"},
        {u"%", u"%"},
        {u"no references", u"no references"},
        {u"", u""},
        {u"\u00E9t\u00E9 %QIV_TH_ALPHA%", u"\u00E9t\u00E9 alpha"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandEnvironment(c.input), c.expected) << Show(c.input);
}

TEST(ExpandEnvironment, LongExpansionsBeyondTheFirstBufferArriveWhole) {
    const Text value(5000, u'v');
    test::ScopedEnvironment big(L"QIV_TH_BIG", value);
    // The value and its two brackets make 5002 characters. The brackets show that neither the
    // start nor the end was lost.
    EXPECT_EQ(ExpandEnvironment(u"[%QIV_TH_BIG%]"), u"[" + value + u"]");
}

TEST(ExpandEnvironment, ATruncatedExpansionGivesTheInput) {
    // 60,001 units fit the room, but the system writes at most 32,766
    // characters while it answers the full size; a cut result is never used.
    const Text value(30000, u'w');
    test::ScopedEnvironment big(L"QIV_TH_WIDE", value);
    // Two values of 30,000 characters and the terminating zero give the 60,001 units checked
    // below.
    const Text input = u"%QIV_TH_WIDE%%QIV_TH_WIDE%";
    const DWORD needed = ::ExpandEnvironmentStringsW(W(input), nullptr, 0);
    ASSERT_EQ(needed, 60001u);
    // Filled with a visible character, so the length found below ends at a zero the system wrote
    // and not at one left by the buffer's creation.
    std::vector<wchar_t> raw(needed, L'#');
    ::ExpandEnvironmentStringsW(W(input), raw.data(), needed);
    const size_t writtenLength = std::wcslen(raw.data());
    // The test first finds out what this system does. Only a full 60,000 characters allow the
    // expanded text; anything shorter means the helper must fall back to the input.
    if (writtenLength == needed - 1) {
        EXPECT_EQ(ExpandEnvironment(input), value + value);  // a system that writes it all
    } else {
        EXPECT_EQ(ExpandEnvironment(input), input) << "the system wrote " << writtenLength;
    }
}

TEST(ExpandEnvironment, AnExpansionBeyondTheRoomGivesTheInput) {
    // 10 references to 30,000 characters need 300,001 units, more than the room.
    const Text value(30000, u'w');
    test::ScopedEnvironment big(L"QIV_TH_HUGE", value);
    Text input;
    for (int i = 0; i < 10; ++i) input += u"%QIV_TH_HUGE%";
    EXPECT_EQ(ExpandEnvironment(input), input);
}

// The text is split at kNewlineToken again and the parts are checked one by one, because the rest
// of the environment differs from machine to machine.
TEST(EnvironmentText, HoldsEveryEntryJoinedByTheEscape) {
    test::ScopedEnvironment a(L"QIV_TH_ENV_ONE", u"first value");
    test::ScopedEnvironment b(L"QIV_TH_ENV_TWO", u"second");
    test::ScopedEnvironment drive(L"=Q:", u"Q:\\current");  // a per-drive current folder entry
    const Text text = EnvironmentText();

    std::vector<Text> entries;
    size_t start = 0;
    for (;;) {
        const size_t p = text.find(kNewlineToken, start);
        // The last entry has no separator behind it, so it takes everything that is left. A
        // separator at the very end would leave an empty entry, which the check below reports.
        entries.emplace_back(text.substr(start, p == Text::npos ? Text::npos : p - start));
        if (p == Text::npos) break;
        // Skips the whole separator, whatever its length.
        start = p + TextView(kNewlineToken).size();
    }
    // At least the three variables set above must be there.
    ASSERT_GE(entries.size(), 3u);
    for (const Text& e : entries) {
        EXPECT_FALSE(e.empty()) << "an empty entry means a separator too many in " << Show(text);
        // The search starts at index 1 because a per-drive entry begins with an equals sign that
        // belongs to its name: in =Q:=Q:\current the one that separates name and value is at index
        // 3.
        EXPECT_NE(e.find(u'=', 1), Text::npos) << Show(e);
    }
    const std::set<Text> all(entries.begin(), entries.end());
    EXPECT_EQ(all.count(u"QIV_TH_ENV_ONE=first value"), 1u);
    EXPECT_EQ(all.count(u"QIV_TH_ENV_TWO=second"), 1u);
    EXPECT_EQ(all.count(u"=Q:=Q:\\current"), 1u);
}

// Replaces the bound GetSystemWow64DirectoryW for a scope.
class ScopedWow64Dir {
public:
    // The table is shared by the whole process. The old pointer is saved in the initializer,
    // before the body overwrites it; a null `fn` stands for a system that lacks the function.
    explicit ScopedWow64Dir(UINT(WINAPI* fn)(LPWSTR, UINT)) : saved_(Kernel32Api().GetSystemWow64DirectoryW) {
        Kernel32Api().GetSystemWow64DirectoryW = fn;
    }
    ~ScopedWow64Dir() { Kernel32Api().GetSystemWow64DirectoryW = saved_; }
    ScopedWow64Dir(const ScopedWow64Dir&) = delete;
    ScopedWow64Dir& operator=(const ScopedWow64Dir&) = delete;

private:
    UINT(WINAPI* saved_)(LPWSTR, UINT);
};

// What the fake call answers: the text it writes and the value it returns.
Text g_fakeDir;
UINT g_fakeAnswer = 0;
// The buffer size the helper passed, kept so the test can check it.
UINT g_fakeSizeSeen = 0;

// Follows the contract of the real call: 0 for a failure, the length without the terminating zero
// when the text fits, or the size needed when it does not. It has to be a plain function, because
// a WINAPI pointer cannot carry captured state, so its answers come from the globals above.
UINT WINAPI FakeWow64Dir(LPWSTR buffer, UINT size) {
    g_fakeSizeSeen = size;
    // The comparison is strict because the terminating zero needs a place too: 260 characters fit
    // a buffer of 261, while an answer of 261 leaves the buffer untouched.
    if (g_fakeAnswer != 0 && g_fakeAnswer < size) {
        std::memcpy(buffer, g_fakeDir.c_str(), (g_fakeDir.size() + 1) * sizeof(wchar_t));
    }
    return g_fakeAnswer;
}

TEST(SystemWow64Dir, TheSystemsSyswow64FolderWithoutBackslash) {
    const Text dir = GetSystemWow64Dir();
    EXPECT_TRUE(TextEqual(dir, u"C:\\windows\\syswow64", true)) << Show(dir);
    const DWORD attributes = ::GetFileAttributesW(W(dir));
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(SystemWow64Dir, MissingFunctionGivesEmpty_ViaSeam) {
    ScopedWow64Dir seam(nullptr);
    EXPECT_EQ(GetSystemWow64Dir(), u"");
}

TEST(SystemWow64Dir, AnswersOfTheCall_ViaSeam) {
    ScopedWow64Dir seam(&FakeWow64Dir);
    // Three characters for the drive and 257 for the name make 260, the longest text the helper's
    // buffer can hold.
    const Text path260 = u"D:\\" + Text(257, u'p');
    struct Case {
        const char* what;
        Text written;
        UINT answer;
        Text expected;
    };
    const Text plain = u"D:\\Windows\\SysWOW64";
    const Text slashed = plain + u"\\";
    const auto length = [](const Text& t) { return static_cast<UINT>(t.size()); };
    ASSERT_EQ(length(path260), 260u);
    // The last two answers are too large for the buffer, so nothing is written and the helper must
    // give an empty text instead of reading what happens to be there.
    const Case cases[] = {
        {"plain folder", plain, length(plain), plain},
        {"trailing backslash dropped", slashed, length(slashed), plain},
        {"call fails", u"", 0, u""},
        {"260 characters fit", path260, length(path260), path260},
        {"needs 261 characters", u"", 261, u""},
        {"needs far more", u"", 5000, u""},
    };
    for (const auto& c : cases) {
        g_fakeDir = c.written;
        g_fakeAnswer = c.answer;
        // Reset for each case, so that a size seen earlier cannot satisfy the check when the call
        // is never made.
        g_fakeSizeSeen = 0;
        EXPECT_EQ(GetSystemWow64Dir(), c.expected) << c.what;
        // MAX_PATH is 260, and one more unit holds the terminating zero.
        EXPECT_EQ(g_fakeSizeSeen, 261u) << c.what;
    }
}

TEST(WideToOemText, OemBytesWithoutBestFit) {
    EXPECT_EQ(WideToOemText(u""), "");
    EXPECT_EQ(WideToOemText(u"SETUP~1.EXE"), "SETUP~1.EXE");
    // The expected bytes exist only in this code page, so on another system the test stops here
    // instead of reporting every case as wrong.
    ASSERT_EQ(::GetOEMCP(), 437u) << "the cases below are written for code page 437";
    struct Case {
        TextView text;
        // A std::string with an explicit length, because a plain literal would end at the embedded
        // zero.
        std::string oem;
    };
    // A character the code page lacks becomes one question mark, and its neighbours stay as they
    // are.
    const Case cases[] = {
        {u"caf\u00E9", "caf\x82"},
        {u"\u00C4\u00D6\u00DC\u00DF", "\x8E\x99\x9A\xE1"},
        {u"\u0100bc", "?bc"},      // best fit would give "Abc"
        {u"x\u4E2Dy", "x?y"},
        {u"a\0b"sv, std::string("a\0b", 3)},  // embedded zeros are text like any other
    };
    for (const auto& c : cases) EXPECT_EQ(WideToOemText(c.text), c.oem) << Show(c.text);
}

TEST(AnsiToText, EveryByteInTheAnsiCodePage) {
    // Bytes from 0x80 up mean different characters in other code pages, so the table holds for
    // 1252 alone.
    ASSERT_EQ(::GetACP(), 1252u) << "the cases below are written for code page 1252";
    struct Case {
        // A view carries its length, so the case with the embedded zero is compared in full.
        std::string_view bytes;
        TextView text;
    };
    const Case cases[] = {
        {"", u""},
        {"SETUP~1.EXE", u"SETUP~1.EXE"},
        {"Caf\xE9", u"Caf\u00E9"},
        {"\xC4\xD6\xDC\xDF", u"\u00C4\u00D6\u00DC\u00DF"},
        // Where 1252 differs from Latin-1: the euro sign, the ellipsis, quotes.
        {"\x80 \x85 \x93x\x94", u"\u20AC \u2026 \u201Cx\u201D"},
        {"a\0b"sv, u"a\0b"sv},  // embedded zeros are decoded like any other byte
    };
    for (const auto& c : cases) EXPECT_EQ(AnsiToText(c.bytes), c.text) << Show(c.text);
}

// A fresh folder under the temporary folder, removed with its files at the end.
class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH, base);
        // The name depends on the process only, so two of these objects alive at once would share
        // one folder and the first to go would remove it from the other.
        path_ = FromW(base, n) + u"qiv_texthelp_" + IntToText(::GetCurrentProcessId());
        ::CreateDirectoryW(W(path_), nullptr);
    }
    ~TempFolder() {
        // The files go first because RemoveDirectoryW removes only an empty folder. A file not
        // made through File() would therefore keep the folder in place.
        for (const Text& f : files_) ::DeleteFileW(W(f));
        ::RemoveDirectoryW(W(path_));
    }
    const Text& Path() const { return path_; }
    Text File(const Text& name, const std::string& content) {
        const Text file = path_ + u"\\" + name;
        // Binary mode writes the content byte for byte, without turning \n into \r\n. The stream
        // is closed at the end of the statement, so the helper under test finds no open handle.
        std::ofstream(W(file), std::ios::binary) << content;
        files_.push_back(file);
        return file;
    }

private:
    Text path_;
    std::vector<Text> files_;
};

// Reads the bytes untranslated. A file that cannot be opened gives an empty string, which differs
// from the content the tests expect.
std::string ReadAll(const Text& path) {
    std::ifstream in(W(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sharing nothing makes the open fail while another handle with read or write access exists, which
// is how a leaked handle shows. The backup flag is needed to open a folder at all. The handle made
// here is closed on return.
bool CanOpenExclusively(const Text& path) {
    UniqueKernelHandle h(::CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.Valid();
}

TEST(SetCompressionFormat, MissingPathIsFalseWithoutReachingTheControlCall) {
    TempFolder temp;
    ::SetLastError(0);
    EXPECT_FALSE(SetCompressionFormat(temp.Path() + u"\\missing.txt", COMPRESSION_FORMAT_LZNT1));
    // Saved at once, before another call can change it. An error for a missing file or path shows
    // that opening failed and that no request was sent to the file system.
    const DWORD error = ::GetLastError();
    EXPECT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) << error;
}

TEST(SetCompressionFormat, FailedControlCallIsFalseAndReleasesTheHandle) {
    // Wine's file system refuses FSCTL_SET_COMPRESSION with ERROR_NOT_SUPPORTED.
    TempFolder temp;
    const Text file = temp.File(u"data.bin", "payload\r\n");
    // Folders can carry the compression attribute as well, so both kinds of path are tried.
    for (const Text& path : {file, temp.Path()}) {
        // The format constants are plain integers, so they are given the parameter's type here.
        for (USHORT format : {USHORT{COMPRESSION_FORMAT_LZNT1}, USHORT{COMPRESSION_FORMAT_NONE}}) {
            ::SetLastError(0);
            EXPECT_FALSE(SetCompressionFormat(path, format)) << Show(path);
            // The reason for the refusal must still be there after the helper has closed its
            // handle.
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << Show(path);
            EXPECT_TRUE(CanOpenExclusively(path)) << "handle still open on " << Show(path);
        }
    }
    // A refused request must leave the content as it was.
    EXPECT_EQ(ReadAll(file), "payload\r\n");
}

// SetCompression is for callers to whom compression is a mere extra: neither the refusal for a
// file or folder nor a path whose parent is missing may reach them as an exception.
TEST(SetCompression, FailuresAreIgnored) {
    TempFolder temp;
    const Text file = temp.File(u"cached.dat", "state");
    for (bool compress : {true, false}) {
        EXPECT_NO_THROW(SetCompression(file, compress));
        EXPECT_NO_THROW(SetCompression(temp.Path(), compress));
        EXPECT_NO_THROW(SetCompression(temp.Path() + u"\\missing\\x", compress));
    }
    EXPECT_EQ(ReadAll(file), "state");
    // Ignoring the failure must not mean forgetting the handle.
    EXPECT_TRUE(CanOpenExclusively(file));
}

}  // namespace
}  // namespace qiv
