// Window-free logic of the control runtime: accelerators, tab order,
// corner preference and the events of property writes.
#include "ui/control_logic.h"

#include <gtest/gtest.h>

#include "ui/form_loader.h"
#include "ui/form_text.h"

namespace qiv::ui {
namespace {

TEST(Accelerators, TheCharacterAfterTheFirstSingleAmpersand) {
    struct Case {
        const char16_t* caption;
        char16_t accel;
    };
    // A doubled ampersand is a literal one and is skipped as a pair: in "&&&x" the first two go
    // together and the third marks x. An ampersand with nothing after it marks nothing, and of
    // several marks the first counts. The character keeps the case it has in the caption.
    const Case cases[] = {
        {u"&OK", u'O'},        {u"Sa&ve", u'v'},  {u"Fish && &Chips", u'C'}, {u"A && B", 0},
        {u"Trailing&", 0},     {u"", 0},          {u"&&&x", u'x'},          {u"&a&b", u'a'},
    };
    for (const Case& c : cases) EXPECT_EQ(AcceleratorChar(c.caption), c.accel) << std::u16string(c.caption).size();
    // Matching ignores case in both directions: o finds "&OK" and V finds "Sa&ve".
    EXPECT_TRUE(IsAccelerator(u'o', u"&OK"));
    EXPECT_TRUE(IsAccelerator(u'V', u"Sa&ve"));
    EXPECT_FALSE(IsAccelerator(u'K', u"&OK"));
    // A caption without a mark yields 0, so key 0 needs its own refusal or it would match every
    // such caption.
    EXPECT_FALSE(IsAccelerator(0, u"no accelerator"));
}

// Builds a form from its text description without opening a window. The class name has to be known
// before the form is made, so the text is parsed first and the properties are loaded afterwards.
std::unique_ptr<Form> Load(std::string_view text) {
    const FormNode root = ParseFormText(text);
    auto form = std::make_unique<Form>(root.className);
    LoadForm(*form, root);
    return form;
}

// Controls are written out of tab order on purpose, A and B share order 1, and the label has none,
// so sorting, ties and omission can all be seen.
constexpr std::string_view kTabForm = R"(object F: TForm
  object C: TEdit
    TabOrder = 2
  end
  object Panel1: TPanel
    TabOrder = 0
    object Inner2: TEdit
      TabOrder = 1
    end
    object Inner1: TEdit
      TabOrder = 0
    end
    object Label1: TLabel
    end
  end
  object A: TEdit
    TabOrder = 1
  end
  object B: TEdit
    TabOrder = 1
  end
end)";

std::vector<Text> Names(const std::vector<Component*>& list) {
    std::vector<Text> out;
    for (const Component* c : list) out.push_back(c->Name());
    return out;
}

// Panel1 has order 0 and is followed at once by its own children, before its sibling A. Inner1
// precedes Inner2 although it was created later, and the label is missing from the list.
TEST(TabOrder, SortedPerParentDepthFirstAndEqualOrdersKeepCreationOrder) {
    auto form = Load(kTabForm);
    EXPECT_EQ(Names(TabOrderList(*form)),
              (std::vector<Text>{u"Panel1", u"Inner1", u"Inner2", u"A", u"B", u"C"}));
}

TEST(TabOrder, NextSkipsWhatCannotTakeTheFocusAndWraps) {
    auto form = Load(kTabForm);
    const auto order = TabOrderList(*form);
    auto editsOnly = [](const Component& c) { return c.IsA(u"TEdit") && ShowingInModel(c) && EnabledInModel(c); };
    auto find = [&](const char16_t* name) { return form->FindComponent(name); };
    // With no current control the search starts at the front, or at the back when going backwards.
    // Panel1 leads the list but is no edit, so Inner1 is the first hit.
    EXPECT_EQ(NextInTabOrder(order, nullptr, true, editsOnly), find(u"Inner1"));
    EXPECT_EQ(NextInTabOrder(order, nullptr, false, editsOnly), find(u"C"));
    EXPECT_EQ(NextInTabOrder(order, find(u"C"), true, editsOnly), find(u"Inner1")) << "wraps";
    EXPECT_EQ(NextInTabOrder(order, find(u"Inner1"), false, editsOnly), find(u"C"));
    find(u"A")->SetBool(u"Enabled", false);
    find(u"Panel1")->SetBool(u"Visible", false);  // hides its children too
    // Past the end the search wraps: the panel and its edits are hidden and A is disabled, which
    // leaves B.
    EXPECT_EQ(NextInTabOrder(order, find(u"C"), true, editsOnly), find(u"B"));
    EXPECT_EQ(NextInTabOrder(order, find(u"B"), true, editsOnly), find(u"C"));
    // When nothing qualifies, the search must end after one round with nullptr and not return the
    // control it started from.
    EXPECT_EQ(NextInTabOrder(order, find(u"C"), true, [](const Component&) { return false; }), nullptr);
    EXPECT_EQ(NextInTabOrder({}, nullptr, true, editsOnly), nullptr);
}

TEST(CornerPreference, OwnValueThenProcessDefaultThenZero) {
    struct Case {
        uint8_t own, processDefault, effective;
    };
    // Only 1 to 3 count as a choice; 0 and anything above 3 are treated as not set. So {5, 3}
    // falls back to 3, while {4, 4} has no usable value and ends at 0.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 3, 2}, {3, 1, 3}, {0, 2, 2}, {5, 0, 0},
                          {5, 3, 3}, {4, 4, 0}, {0, 255, 0}, {255, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(EffectiveCornerPreference(c.own, c.processDefault), c.effective)
            << int(c.own) << " / " << int(c.processDefault);
}

TEST(PropertyWriteEvents, TrackBarPositionFiresOnChangeAndListIndexesNothing) {
    auto form = Load(R"(object F: TForm
  object T: TTrackBar
  end
  object L: TListBox
  end
  object C: TComboBox
  end
end)");
    EXPECT_STREQ(reinterpret_cast<const char*>(EventOfPropertyWrite(*form->FindComponent(u"T"),
                                                                    form->FindComponent(u"T")->Property(u"Position"))),
                 reinterpret_cast<const char*>(u"OnChange"));
    // nullptr means that the write fires no event. For the track bar this depends on the property:
    // Position has one, Max does not.
    EXPECT_EQ(EventOfPropertyWrite(*form->FindComponent(u"T"), form->FindComponent(u"T")->Property(u"Max")), nullptr);
    EXPECT_EQ(EventOfPropertyWrite(*form->FindComponent(u"L"), form->FindComponent(u"L")->Property(u"ItemIndex")),
              nullptr);
    EXPECT_EQ(EventOfPropertyWrite(*form->FindComponent(u"C"), form->FindComponent(u"C")->Property(u"ItemIndex")),
              nullptr);
}

TEST(CheckState, AGrayedBoxIsUncheckedAndStaysGrayed) {
    auto form = Load("object F: TForm\n object X: TRzCheckBox\n Checked = True\n end\nend");
    Component& box = *form->FindComponent(u"X");
    // The box was loaded as checked, so this write must also clear Checked. The two properties
    // describe one state, and writing Checked below has to move State in turn.
    box.SetText(u"State", u"cbGrayed");
    EXPECT_EQ(box.GetText(u"State"), u"cbGrayed");
    EXPECT_FALSE(box.Bool(u"Checked"));
    box.SetBool(u"Checked", true);
    EXPECT_EQ(box.GetText(u"State"), u"cbChecked");
}

}  // namespace
}  // namespace qiv::ui
