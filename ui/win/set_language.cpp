/*
 * Builds the language dialog from a form stream kept in the program's resources and runs it
 * modally. The constructor loads the component tree, connects its handlers by name and then fires
 * creation, where the icon is chosen; the texts go in when the form is shown. ShowLanguageChoice
 * drives this from outside and reads the list back once the modal loop has ended.
 */
#include "ui/win/set_language.h"

#include <windows.h>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/win/platform_facts.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "ui/form_loader.h"
#include "ui/form_stream.h"

namespace qiv::ui {

namespace {

// The model form of the resource, its OnCreate / OnShow bound by the form
// object once it exists.
std::unique_ptr<Form> LanguageModel() {
    const std::vector<uint8_t> bytes = FormResource(L"TSETLANGUAGE");
    const FormNode root = ReadFormStream(bytes, AnsiToText);
    auto model = std::make_unique<Form>(u"TForm");
    LoadForm(*model, root);
    return model;
}

}  // namespace

std::vector<uint8_t> FormResource(const wchar_t* name) {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC info = ::FindResourceW(module, name, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    // A failed step passes null on to the next, so a missing resource and a failed load both end
    // in the one throw below.
    const HGLOBAL data = info ? ::LoadResource(module, info) : nullptr;
    const void* bytes = data ? ::LockResource(data) : nullptr;
    if (!bytes) throw EInOutError(u"Form resource " + FromW(name) + u" not found");
    const auto* first = static_cast<const uint8_t*>(bytes);
    // The locked bytes belong to the module and need no release; the caller gets its own copy.
    return std::vector<uint8_t>(first, first + ::SizeofResource(module, info));
}

TSetLanguage::TSetLanguage() : TForm(LanguageModel()) {
    Model().BindEvents([this](const Text& handler) -> EventHandler {
        if (handler == u"FormCreate") return [this](Component&, const EventArgs&) { FormCreate(); };
        if (handler == u"FormShow") return [this](Component&, const EventArgs&) { FormShow(); };
        return {};
    });
    // Must follow BindEvents: creation fires through the bound handlers, and unbound it would not
    // reach FormCreate.
    DoCreate();
}

void TSetLanguage::FormCreate() {
    Component& xpIcon = *FindComponent(u"Image1");
    Component& oldIcon = *FindComponent(u"Image2");
    xpIcon.SetBool(u"Visible", false);
    oldIcon.SetBool(u"Visible", false);
    const WindowsVersion v = Facts().version();
    // Version 5.1 shows Image1; 5.0 and 4.x fail both tests and show Image2.
    xpIcon.SetBool(u"Visible", v.major > 5 || (v.major == 5 && v.minor != 0));
    oldIcon.SetBool(u"Visible", !xpIcon.Bool(u"Visible"));
}

void TSetLanguage::FormShow() {
    const EngineMessages& m = Messages();
    Model().SetString(u"Caption", m.MsgSelectLanguageCaption);
    FindComponent(u"Label1")->SetString(u"Caption", m.MsgSelectLanguageText);
    FindComponent(u"BitBtn1")->SetString(u"Caption", m.MsgOK);
    FindComponent(u"BitBtn2")->SetString(u"Caption", m.MsgCancel);
}

bool ShowLanguageChoice(const TStringList& items, int& selected) {
    TSetLanguage form;
    Component& combo = form.LangCombo();
    combo.SetStrings(u"Items.Strings", items);
    combo.SetNumber(u"ItemIndex", selected);
    if (form.ShowModal() == kMrCancel) return false;
    const int chosen = static_cast<int>(combo.Number(u"ItemIndex"));
    // An index of -1, nothing selected, leaves the caller's value as it was, though the function
    // still returns true.
    if (chosen >= 0 && chosen < items.Count()) selected = chosen;
    return true;
}

}  // namespace qiv::ui
