#include "app/win/dialog_wiring_win.h"

#include "dialogs/dialog_runtime.h"
#include "engines/components.h"
#include "ui/win/pool_template.h"

namespace qiv {

void ConnectDialogCollaborators() {
    ui::ComputedTextSources& texts = ui::PageHooks().computedTexts;
    texts.description = [](const Text& path) { return GetComponentDescription(path); };
    texts.componentSize = [](const Text& path) { return ComponentSizeText(path); };
    texts.requiredSpace = RequiredSpaceText;
    texts.availableSpace = FreeSpaceText;
    texts.remainingSpace = RemainingSpaceText;
    DialogSystem().FillComponentCheckList = [](ui::Component& list) {
        ComponentCheckList items;
        FillComponentCheckList(items);
        TStringList captions;
        for (const ComponentCheckItem& item : items) captions.Add(item.caption);
        list.SetStrings(u"Items.Strings", captions);
    };
}

}  // namespace qiv
