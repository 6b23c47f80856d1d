#include "core/win/engine_messages_win.h"

#include <optional>
#include <vector>

#include "core/engine_messages.h"
#include "core/win/platform_facts.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

std::optional<Text> QueryFirstPreferredSystemUILanguage() {
    const auto query = UILanguageApi().GetSystemPreferredUILanguages;
    if (query == nullptr) return std::nullopt;
    // First the size of the list, then the list itself.
    ULONG count = 0;
    ULONG size = 0;
    if (!query(kMuiLanguageId, &count, nullptr, &size)) return std::nullopt;
    // One unit more than asked for, always zero, so that the first entry
    // ends even in a list that came back without its terminator.
    std::vector<wchar_t> buffer(static_cast<size_t>(size) + 1, L'\0');
    if (!query(kMuiLanguageId, &count, buffer.data(), &size)) return std::nullopt;
    return FromW(buffer.data());
}

Text QueryEnglishLanguageName(int lcid) {
    wchar_t name[260] = {};
    if (::GetLocaleInfoW(static_cast<LCID>(lcid), LOCALE_SENGLANGUAGE, name, 260) <= 0) return Text();
    return FromW(name);
}

}  // namespace

bool IsWindowsBeforeVista() { return Facts().version().major < 6; }

UILanguageFunctions& UILanguageApi() {
    static UILanguageFunctions table = [] {
        UILanguageFunctions t;
        // kernel32 is mapped into every process; it is never freed.
        HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
        using Preferred = BOOL WINAPI(DWORD, PULONG, PWSTR, PULONG);
        t.GetSystemPreferredUILanguages = BindProc<Preferred>(k, "GetSystemPreferredUILanguages");
        return t;
    }();
    return table;
}

UILanguageAnswers SystemUILanguageAnswers() {
    UILanguageAnswers answers;
    answers.systemDefaultUILanguage = [] { return static_cast<int>(::GetSystemDefaultUILanguage()); };
    answers.userDefaultUILanguage = [] { return static_cast<int>(::GetUserDefaultUILanguage()); };
    answers.firstPreferredSystemUILanguage = QueryFirstPreferredSystemUILanguage;
    answers.windowsBeforeVista = IsWindowsBeforeVista;
    answers.englishLanguageName = QueryEnglishLanguageName;
    return answers;
}

UILanguageAnswers& UILanguageSystem() {
    static UILanguageAnswers answers = SystemUILanguageAnswers();
    return answers;
}

}  // namespace qiv
