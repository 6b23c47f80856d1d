// Host back-end of the user-interface language answers: a host has no
// Windows languages, so it answers as an English (United States) system
// that knows no language names (every unknown identifier then reads as
// "English").
#include "core/engine_messages.h"

namespace qiv {

UILanguageAnswers SystemUILanguageAnswers() {
    UILanguageAnswers answers;
    answers.systemDefaultUILanguage = [] { return 1033; };
    answers.userDefaultUILanguage = [] { return 1033; };
    answers.firstPreferredSystemUILanguage = []() -> std::optional<Text> { return Text(u"0409"); };
    answers.windowsBeforeVista = [] { return false; };
    answers.englishLanguageName = [](int) { return Text(); };
    return answers;
}

UILanguageAnswers& UILanguageSystem() {
    static UILanguageAnswers answers = SystemUILanguageAnswers();
    return answers;
}

}  // namespace qiv
