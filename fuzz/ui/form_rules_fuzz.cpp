// A dialog form in its text form, then a line "----", then a rules file:
// the form is loaded into components and its rules are evaluated, every
// property change running the rules again as control events do. Loading
// either raises one of the engine's exceptions or gives a form; rules
// evaluation ends (the nesting guard) and raises only for an assignment a
// property cannot take.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/form_loader.h"
#include "ui/form_text.h"
#include "ui/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qiv;
    using namespace qiv::ui;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n----\n");
    const std::string_view formText = input.substr(0, split);
    const std::string_view rulesBytes = split == std::string_view::npos ? std::string_view{} : input.substr(split + 6);

    Form form;
    try {
        LoadForm(form, ParseFormText(formText));
    } catch (const Exception&) {
        return 0;
    }
    DialogRules rules(form);
    rules.SetRulesText(RulesTextFromBytes(std::string(rulesBytes)));
    form.SetObserver([&](Component&, const PropertyInfo&) {
        try {
            rules.EvaluateRules();
        } catch (const Exception&) {
        }
    });
    try {
        rules.EvaluateRules();
    } catch (const Exception&) {
    }
    if (rules.Nesting() != 0) __builtin_trap();
    return 0;
}
