// The user-interface language answers of the real system (Wine's), the
// English language names of GetLocaleInfoW, and the two-call protocol of
// GetSystemPreferredUILanguages, whose failing and missing cases are
// reached by replacing its kernel32 entry (..._ViaSeam). The Windows
// version comes from the platform facts.
#include "core/win/engine_messages_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/text_file.h"
#include "core/win/platform_facts.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "tests/support/win/version_facts.h"

namespace qiv {
namespace {

using test::FactsWithVersion;

// A name is one of the table's display names when it leads back to itself.
bool IsTableDisplayName(const Text& name) {
    // A name outside the table fails the round trip, because LCIDToLanguageName answers English
    // for an id it cannot place, and that differs from the name given. LanguageNameToLCID gives
    // the id as text, so std::stoi needs it to be decimal digits.
    return !name.empty() && LCIDToLanguageName(std::stoi(ToUtf8(LanguageNameToLCID(name)))) == name;
}

// ---- A scripted GetSystemPreferredUILanguages --------------------------------

struct PreferredScript {
    // The length counts the inner NULs: one language such as 0407 makes 4 digits and 2 NULs, 6
    // units. That length is what the scripted function reports as the needed size.
    std::wstring list;  // the languages, each ended by NUL, and the final NUL
    bool failSizeCall = false;
    bool failFillCall = false;
    // What the calls saw.
    int calls = 0;
    DWORD flags = 0;
    bool sizeCallWithoutBuffer = false;
    ULONG sizeOnFillCall = 0;
};

// The replacement is a free function without captures, so its script and its records live here.
// Each case assigns a fresh PreferredScript first, or the call count of the case before would
// carry over.
PreferredScript g_script;

// Plays both halves of the protocol: a null buffer asks for the size, any other buffer is to be
// filled. Each half can be made to fail on its own, and the call is counted before any failure.
BOOL WINAPI ScriptedPreferred(DWORD flags, PULONG count, PWSTR buffer, PULONG size) {
    ++g_script.calls;
    g_script.flags = flags;
    const ULONG units = static_cast<ULONG>(g_script.list.size());
    if (buffer == nullptr) {
        g_script.sizeCallWithoutBuffer = true;
        if (g_script.failSizeCall) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *size = units;
        *count = 1;
        return TRUE;
    }
    // Kept before *size is overwritten below, so the test sees the capacity the caller really
    // passed.
    g_script.sizeOnFillCall = *size;
    if (g_script.failFillCall || *size < units) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Copies by count, since a string copy would stop at the NUL after the first language and lose
    // the end of the list.
    std::memcpy(buffer, g_script.list.data(), units * sizeof(wchar_t));
    *size = units;
    return TRUE;
}

// Swaps one entry of the shared UILanguageApi() table for the length of a scope. The old entry is
// saved in the initialiser, before the body overwrites it, and comes back even when an assertion
// leaves the test early.
class ScopedPreferredEntry {
public:
    explicit ScopedPreferredEntry(decltype(UILanguageFunctions::GetSystemPreferredUILanguages) entry)
        : saved_(UILanguageApi().GetSystemPreferredUILanguages) {
        UILanguageApi().GetSystemPreferredUILanguages = entry;
    }
    ~ScopedPreferredEntry() { UILanguageApi().GetSystemPreferredUILanguages = saved_; }

private:
    decltype(UILanguageFunctions::GetSystemPreferredUILanguages) saved_;
};

// ---- Tests ------------------------------------------------------------------

TEST(EngineMessagesWin, IsWindowsBeforeVistaFromTheMajorVersion_ViaSeam) {
    // The answer turns between 5.2 and 6.0. Version 10.0 guards against a comparison that takes
    // the major number as text, where "10" sorts before "6".
    const struct {
        DWORD major, minor;
        bool before;
    } cases[] = {{4, 0, true}, {5, 1, true}, {5, 2, true}, {6, 0, false}, {6, 1, false}, {10, 0, false}};
    for (const auto& c : cases) {
        ScopedFacts facts(FactsWithVersion(c.major, c.minor));
        EXPECT_EQ(IsWindowsBeforeVista(), c.before) << c.major << "." << c.minor;
    }
}

TEST(EngineMessagesWin, WineIsNotBeforeVista) {
    ASSERT_GE(Facts().version().major, 6u);
    EXPECT_FALSE(IsWindowsBeforeVista());
}

TEST(EngineMessagesWin, RealAnswersAreTheRightCallsAndNameALanguageOfTheTable) {
    EXPECT_EQ(UILanguage(u"INSTALL"), static_cast<int>(::GetSystemDefaultUILanguage()));
    // Lower case on purpose: the precedence word must be recognised whatever its case.
    EXPECT_EQ(UILanguage(u"user"), static_cast<int>(::GetUserDefaultUILanguage()));

    // The first entry of the system's own list, read here on its own.
    using Preferred = BOOL WINAPI(DWORD, PULONG, PWSTR, PULONG);
    // Bound directly from kernel32 rather than taken from UILanguageApi(), so the expected value
    // does not depend on the table under test.
    Preferred* real = BindProc<Preferred>(::GetModuleHandleW(L"kernel32.dll"), "GetSystemPreferredUILanguages");
    ASSERT_NE(real, nullptr);
    ULONG count = 0, size = 0;
    ASSERT_TRUE(real(kMuiLanguageId, &count, nullptr, &size));
    // One zeroed unit more than asked for, so the text is terminated whatever the call writes.
    std::vector<wchar_t> list(size + 1, L'\0');
    ASSERT_TRUE(real(kMuiLanguageId, &count, list.data(), &size));
    // The entries are hexadecimal ids, and wcstol stops at the first NUL, so only the first
    // language counts: "0407" gives 1031.
    EXPECT_EQ(UILanguage(u"SYSTEM"), static_cast<int>(std::wcstol(list.data(), nullptr, 16)));

    for (const char16_t* precedence : {u"INSTALL", u"SYSTEM", u"USER"}) {
        const Text name = LCIDToLanguageName(UILanguage(precedence));
        EXPECT_TRUE(IsTableDisplayName(name)) << ToUtf8(precedence) << " gives " << ToUtf8(name);
    }
}

TEST(EngineMessagesWin, EnglishLanguageNamesOfTheSystemMapThroughTheTable) {
    const struct {
        int lcid;
        const char16_t* name;
    } cases[] = {
        {3079, u"German"},   // German (Austria)
        {2055, u"German"},   // German (Switzerland)
        {1034, u"Spanish"},  // traditional sort
        {3084, u"French"},   // French (Canada)
        {2057, u"English"},  // English (United Kingdom)
        {1081, u"English"},  // Hindi: not in the table
        {0x3E7, u"English"},  // no such language
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(LCIDToLanguageName(c.lcid)), ToUtf8(c.name)) << c.lcid;
    }
}

TEST(EngineMessagesWin, PreferredLanguagesAskForTheSizeThenFillTheList_ViaSeam) {
    const struct {
        const char* what;
        // Built with an explicit length, because the constructor from a plain pointer would stop
        // at the first NUL. The list of two is split into two literals, since "\0" followed
        // directly by "0409" would be read as the octal escape \004.
        std::wstring list;
        int expected;
    } cases[] = {
        {"one language", std::wstring(L"0407\0\0", 6), 1031},
        {"the first of several", std::wstring(L"0413\0" L"0409\0\0", 11), 0x413},
        {"lower-case digits", std::wstring(L"0c0a\0\0", 6), 3082},
    };
    for (const auto& c : cases) {
        g_script = PreferredScript{};
        g_script.list = c.list;
        ScopedPreferredEntry entry(ScriptedPreferred);
        EXPECT_EQ(UILanguage(u"SYSTEM"), c.expected) << c.what;
        EXPECT_EQ(g_script.calls, 2) << c.what;
        EXPECT_EQ(g_script.flags, kMuiLanguageId) << c.what;
        EXPECT_TRUE(g_script.sizeCallWithoutBuffer) << c.what;
        // The size from the first call must come back unchanged, final NULs included: 6 units for
        // one language, 11 for two.
        EXPECT_EQ(g_script.sizeOnFillCall, c.list.size()) << c.what;
    }
}

TEST(EngineMessagesWin, SystemDefaultWhenThePreferredListCannotBeHad_ViaSeam) {
    const int systemDefault = ::GetSystemDefaultUILanguage();
    // If both were 0x413, a wrongly used list would look just like the fallback and the cases
    // below would prove nothing.
    ASSERT_NE(systemDefault, 0x413) << "the scripted list must differ from the system default";
    const std::wstring dutch(L"0413\0\0", 6);
    const struct {
        const char* what;
        bool failSize, failFill, beforeVista, missingEntry;
        // The count shows where the attempt ended: 1 means no fill call followed a failed size
        // call, 0 means the function was not reached at all.
        int calls;
    } cases[] = {
        {"size call fails", true, false, false, false, 1},
        {"fill call fails", false, true, false, false, 2},
        {"before Vista the list is not asked for", false, false, true, false, 0},
        {"kernel32 without the function", false, false, false, true, 0},
    };
    for (const auto& c : cases) {
        g_script = PreferredScript{};
        g_script.list = dutch;
        g_script.failSizeCall = c.failSize;
        g_script.failFillCall = c.failFill;
        ScopedPreferredEntry entry(c.missingEntry ? nullptr : ScriptedPreferred);
        // The other cases are pinned to 6.1, so that only the failure named in the case can cause
        // the fallback.
        ScopedFacts facts(c.beforeVista ? FactsWithVersion(5, 1) : FactsWithVersion(6, 1));
        EXPECT_EQ(UILanguage(u"SYSTEM"), systemDefault) << c.what;
        EXPECT_EQ(g_script.calls, c.calls) << c.what;
    }
}

// LoadLanguageFile works on the process-wide Messages() and Language(), so both are copied before
// each test and put back afterwards, to keep later tests independent of the sections loaded here.
class LanguageFileUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        savedMessages_ = Messages();
        savedSettings_ = Language();
        // A random suffix keeps runs apart, and the ü in the folder name takes the path through
        // non-ASCII handling.
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  (u"qiv-sprache-\u00FC-" + FromAscii(std::to_string(random())));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw, so the globals below are restored even if the
        // folder cannot be removed.
        std::filesystem::remove_all(folder_, ignored);
        Messages() = savedMessages_;
        Language() = savedSettings_;
    }

    std::filesystem::path folder_;

private:
    EngineMessages savedMessages_;
    LanguageSettings savedSettings_;
};

TEST_F(LanguageFileUnderWine, ThePrecedenceOfTheRealSystemChoosesItsSection) {
    // The system's own language sits between two others; reading stops at
    // it, so neither the one before nor the one after wins.
    for (const char16_t* precedence : {u"SYSTEM", u"USER", u"INSTALL"}) {
        const Text own = LCIDToLanguageName(UILanguage(precedence));
        std::vector<Text> others;
        // Three candidates, because the system's own language may be one of them and two others
        // are still needed.
        for (const char16_t* name : {u"Basque", u"Thai", u"Greek"}) {
            if (name != own) others.push_back(name);
        }
        TextWriter writer;
        // Each line carries its block's tag and its number within the block, so a loaded message
        // shows both which section and which line it came from.
        const auto block = [&](const std::string& tag) {
            for (int line = 1; line <= kLanguageBlockLines; ++line) writer.WriteLine(FromAscii(tag + std::to_string(line)));
        };
        block("b0-");
        writer.WriteLine(others[0]);
        block("before-");
        // Written in upper case, so the section is found only if names are compared without regard
        // to case.
        writer.WriteLine(UpperCase(own));
        block("own-");
        writer.WriteLine(others[1]);
        block("after-");
        const Text path = (folder_ / u"lang.loc").u16string();
        writer.SaveToFile(path);

        // Cleared in each round, or the texts loaded for the previous precedence could satisfy the
        // checks.
        Messages() = EngineMessages{};
        Language().LocalizationPrecedence = precedence;
        LoadLanguageFile(path);
        EXPECT_EQ(Messages().MsgCommonControlsRequired, u"own-1") << ToUtf8(own);
        EXPECT_EQ(Messages().MsgSelectLanguageText, u"own-90") << ToUtf8(own);
        EXPECT_EQ(Messages().MsgFlashFailed, u"own-112") << ToUtf8(own);
        EXPECT_EQ(Messages().MsgNoVersionInformation, u"own-126") << ToUtf8(own);
    }
}

}  // namespace
}  // namespace qiv
