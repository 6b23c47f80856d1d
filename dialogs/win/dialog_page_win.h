// The wizard pages of the Windows runtime: a DialogPage over a
// TPoolTemplate form.
#pragma once

#include <memory>

#include "dialogs/dialog_runtime.h"
#include "ui/win/pool_template.h"

namespace qiv {

class PoolTemplatePage final : public DialogPage {
public:
    // The page of the dialog file `file` (raises what TPoolTemplate raises).
    explicit PoolTemplatePage(const Text& file);

    ui::TPoolTemplate& Form() const { return *form_; }

    ui::Form& Model() override { return form_->Model(); }
    ui::DialogRules& Rules() override { return form_->Rules(); }
    intptr_t WindowHandle(bool create = true) override;
    bool Visible() override;
    void Show() override { form_->Show(); }
    void Hide() override { form_->Hide(); }
    void RecreateWindow() override { form_->RecreateWnd(); }
    ui::Component& CreateControl(TextView className, TextView name) override {
        return form_->CreateControl(className, name);
    }

    int32_t DialogResult() const override { return form_->DialogResult(); }
    void SetDialogResult(int32_t result) override { form_->SetDialogResult(result); }
    Text CustomButtonName() const override { return form_->CustomButtonName(); }
    void SetCanCloseWindow(bool value) override { form_->SetCanCloseWindow(value); }
    void SetModeless(bool value) override { form_->SetModeless(value); }
    bool GlassScaled() const override { return form_->GlassScaled(); }
    void SetGlassScaled(bool value) override { form_->SetGlassScaled(value); }
    ui::Component* SmartShape() const override { return form_->SmartShape(); }
    void SetSmartShape(ui::Component* shape) override { form_->SetSmartShape(shape); }

    void LoadBoundControls() override { form_->LoadBoundControls(); }
    void RefreshComputedTexts() override { form_->RefreshComputedTexts(); }

    ui::Component* ScrollEdit(bool richEdit) const override {
        return richEdit ? form_->ScrollRichEdit() : form_->ScrollMemo();
    }
    Text ScrollEditName(bool richEdit) const override {
        const ui::Component* edit = ScrollEdit(richEdit);
        return edit ? edit->Name() : Text();
    }
    void TrackScrollEdit(ui::Component& edit, bool richEdit) override {
        richEdit ? form_->WatchScrollRichEdit(&edit) : form_->WatchScrollMemo(&edit);
    }
    void ReleaseScrollEdit(bool richEdit) override {
        richEdit ? form_->WatchScrollRichEdit(nullptr) : form_->WatchScrollMemo(nullptr);
    }

    void FitMemoScrollBars(ui::Component& memo) override;
    void SetListViewDoubleBuffer(ui::Component& listView) override;
    void LoadPicture(ui::Component& image, const Text& file) override;
    void LoadRichEditFile(ui::Component& richEdit, const Text& file) override;
    void LoadHtml(ui::Component& viewer, const Text& file, const Text& text) override;

private:
    std::unique_ptr<ui::TPoolTemplate> form_;
};

// The TPoolTemplate of a page; null for none.
ui::TPoolTemplate* PageForm(DialogPage* page);

// The lines of a text file as the platform library loads them: a UTF-8 or
// UTF-16 byte-order mark decides the encoding, else the ANSI code page.
TStringList LoadTextFileLines(const Text& file);

}  // namespace qiv
