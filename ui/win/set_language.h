// The setup language form TSetLanguage: built from the engine's form
// resource "TSETLANGUAGE" (ui/forms/set_language.txt compiled at build
// time), with the icon for the system's version, the texts of the current
// language and the drop-down list LangCombo.
#pragma once

#include <memory>

#include "core/string_list.h"
#include "ui/win/form_win.h"

namespace qiv::ui {

class TSetLanguage : public TForm {
public:
    // Loads the form resource and fires OnCreate. Raises EInOutError when
    // the program carries no such resource.
    TSetLanguage();

    Component& LangCombo() const { return *FindComponent(u"LangCombo"); }

    // OnCreate: Image1 (Windows XP and later) or Image2 (earlier systems)
    // by the version the platform facts report.
    void FormCreate();
    // OnShow: caption, Label1 and the two buttons from the engine messages.
    void FormShow();
};

// The component stream of the form resource `name` of the running program.
std::vector<uint8_t> FormResource(const wchar_t* name);

// The language choice of a run: the form filled with `items`, `selected`
// preselected, shown modally. False when the user cancelled (modal result
// 2); otherwise `selected` is the chosen item.
bool ShowLanguageChoice(const TStringList& items, int& selected);

}  // namespace qiv::ui
