// A wizard page for the host tests of the dialog operations: the component
// model of a text-form dialog file read through the form loader, the page
// fields as plain members, window handles handed out as numbers, and a
// record of the window operations asked for. FakeDialogs installs a page
// maker that reads such files (real files in a temporary folder), a
// message pump the test scripts, and counts what the dialogs hide.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "dialogs/dialog_runtime.h"
#include "ui/form_loader.h"
#include "ui/form_text.h"
#include "ui/pool_template.h"

namespace qiv::test {

// Operations without a window either record their arguments or count their calls, and the public
// members double as inputs a test may set and results it may read. Component pointers kept here
// point into the form and are not owned separately.
class FakePage : public DialogPage {
public:
    // The form must not be null, because the rules are built from it at once. Members are
    // initialised in declaration order, so form_ has already taken ownership when rules_ reads it;
    // swapping the two declarations would break that. The counter is held by reference and has to
    // outlive the page.
    FakePage(std::unique_ptr<ui::Form> form, intptr_t& nextHandle)
        : form_(std::move(form)), rules_(*form_), nextHandle_(nextHandle) {}

    ui::Form& Model() override { return *form_; }
    ui::DialogRules& Rules() override { return rules_; }
    // Zero means that no window exists yet. The first call with create set takes the next number
    // from the shared counter and later calls repeat it; with create false the page only reports
    // what it has. With the counter at 1000, the first page to ask gets 1000 and the second 1001.
    intptr_t WindowHandle(bool create = true) override {
        if (create && window_ == 0) window_ = nextHandle_++;
        return window_;
    }
    bool Visible() override { return visible_; }
    // A shown page has a handle, since the window is made before the flag is set. Repeated calls
    // are counted too, even when the page is already visible.
    void Show() override {
        WindowHandle();
        visible_ = true;
        ++shows;
    }
    // The handle survives hiding, so showing the page again reports the same number.
    void Hide() override {
        visible_ = false;
        ++hides;
    }
    void RecreateWindow() override { ++recreations; }
    ui::Component& CreateControl(TextView className, TextView name) override {
        ui::Component& c = form_->CreateComponent(className, name);
        c.SetParent(form_.get());
        return c;
    }

    int32_t DialogResult() const override { return dialogResult; }
    void SetDialogResult(int32_t result) override { dialogResult = result; }
    Text CustomButtonName() const override { return customButtonName; }
    void SetCanCloseWindow(bool value) override { canCloseWindow = value; }
    void SetModeless(bool value) override { modeless = value; }
    bool GlassScaled() const override { return glassScaled; }
    void SetGlassScaled(bool value) override { glassScaled = value; }
    ui::Component* SmartShape() const override { return smartShape; }
    void SetSmartShape(ui::Component* shape) override { smartShape = shape; }

    // The two file tests are read from the dialog system at the time of the call, so a test that
    // replaces them beforehand decides which files and folders seem to exist.
    void LoadBoundControls() override {
        ui::LoadBoundControlsOf(*form_, {DialogSystem().FileExists, DialogSystem().FolderExists});
    }
    void RefreshComputedTexts() override { ui::RefreshComputedTextsOf(*form_, selectedComponentPath, computedTexts); }

    // The flag serves as the index: false is slot 0 for plain edits, true is slot 1 for rich
    // edits. Tracking or releasing one kind leaves the other alone.
    ui::Component* ScrollEdit(bool richEdit) const override { return tracked[richEdit]; }
    Text ScrollEditName(bool richEdit) const override { return trackedName[richEdit]; }
    // The name is stored beside the pointer as it is now, so renaming the edit later does not
    // change the recorded name.
    void TrackScrollEdit(ui::Component& edit, bool richEdit) override {
        tracked[richEdit] = &edit;
        trackedName[richEdit] = edit.Name();
    }
    void ReleaseScrollEdit(bool richEdit) override {
        tracked[richEdit] = nullptr;
        trackedName[richEdit].clear();
    }

    void FitMemoScrollBars(ui::Component& memo) override { fitted.push_back(memo.Name()); }
    void SetListViewDoubleBuffer(ui::Component& listView) override { listViewBuffered.push_back(listView.Name()); }
    void LoadPicture(ui::Component& image, const Text& file) override { pictures.push_back(image.Name() + u"=" + file); }
    // The inline text is recorded only when no file is given, as in "Viewer1=" followed by the
    // file path or, failing that, the text itself.
    void LoadHtml(ui::Component& viewer, const Text& file, const Text& text) override {
        pages.push_back(viewer.Name() + u"=" + (file.empty() ? text : file));
    }

    int32_t dialogResult = ui::drUndecided;
    Text customButtonName;
    bool canCloseWindow = false;
    bool modeless = false;
    bool glassScaled = false;
    ui::Component* smartShape = nullptr;
    Text selectedComponentPath;
    ui::ComputedTextSources computedTexts;
    ui::Component* tracked[2] = {nullptr, nullptr};
    Text trackedName[2];
    int shows = 0, hides = 0, recreations = 0;
    std::vector<Text> fitted, listViewBuffered, pictures, pages;

private:
    std::unique_ptr<ui::Form> form_;
    ui::DialogRules rules_;
    intptr_t window_ = 0;
    // Shared by the pages of one FakeDialogs, which keeps their handles distinct.
    intptr_t& nextHandle_;
    bool visible_ = false;
};

// A temporary folder of dialog files and the dialog system of the tests;
// everything comes back at the end.
class FakeDialogs {
public:
    // The current system calls are copied before any of them is replaced, so the destructor can
    // put them back. The replacements below capture this object, which therefore has to stay alive
    // while they are installed.
    FakeDialogs() : saved_(DialogSystem()) {
        namespace fs = std::filesystem;
        folder_ = fs::temp_directory_path() / ("qiv-dialogs-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
        // Leaves an empty log in place, so LogLines has a file to open even when nothing was
        // logged.
        std::ofstream(folder_ / "run.log", std::ios::binary);
        Run().LogFileName = (folder_ / "run.log").u16string();
        ClearVariables();
        DialogSystemCalls& system = DialogSystem();
        system.CreatePage = [this](const Text& file) -> std::unique_ptr<DialogPage> {
            const std::string text = ReadWholeFile(file);
            auto form = std::make_unique<ui::Form>(u"TPoolTemplate");
            ui::LoadForm(*form, ui::ParseFormText(text));
            // Set after the load, so the file name wins over a Hint written in the dialog file.
            form->SetString(u"Hint", ExtractFileName(file));
            // Reached only when reading and parsing did not throw, so a failed load is not counted
            // as a page.
            ++made;
            return std::make_unique<FakePage>(std::move(form), nextHandle_);
        };
        system.Initialize = [this] { ++initialized; };
        system.Finalize = [this] { ++finalized; };
        system.HideWindow = [this](intptr_t window) { hidden.push_back(window); };
        // The count goes up before the script runs, so the script can tell from it which message
        // it is handling: 1 on the first call. An unset script is skipped, as calling an empty
        // std::function throws.
        system.HandleMessage = [this] {
            ++messages;
            if (onMessage) onMessage();
        };
    }
    // Registered pages are freed first, while the fake calls are still installed and the handle
    // counter they refer to still exists. The runtime state is cleared after that, so the next
    // test starts without leftovers.
    ~FakeDialogs() {
        DlgFreeAll();
        DialogRuntimeState& state = DialogRuntime();
        state.DialogsFolder.clear();
        state.CurrentDialogName.clear();
        state.RecenterNext = true;
        state.LastDialogLeft = state.LastDialogTop = state.LastDialogWidth = state.LastDialogHeight = 0;
        state.ShownDialog = state.DeferredDialog = nullptr;
        state.ShownDialogHandle = state.DetachedDialogHandle = state.WizardWindowHandle = 0;
        state.WizardInTray = false;
        // Also drops the callbacks that captured this object, which must not be called once it is
        // gone.
        DialogSystem() = saved_;
        // The run state returns to its defaults, not to the values it had before construction.
        Run() = RunState{};
        ClearVariables();
        std::error_code ec;
        // The working directory moves out of the folder first, since Windows refuses to delete a
        // current directory. The error code overloads keep a failure here from throwing out of the
        // destructor.
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(folder_, ec);
    }
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;

    // The folder in engine form (backslashes), with a trailing backslash.
    Text Folder() const {
        // For example, /tmp/qiv-dialogs-7 becomes \tmp\qiv-dialogs-7\.
        Text path = folder_.u16string();
        for (char16_t& c : path)
            if (c == u'/') c = u'\\';
        return IncludeBackslash(path);
    }
    // Writes a file of the folder and answers its path in engine form.
    Text Write(const std::string& name, const std::string& content) const {
        // Binary mode keeps line ends as given, and an existing file of that name is replaced. The
        // temporary stream closes at the end of the statement, so the content is on disk before
        // the path is returned.
        std::ofstream(folder_ / name, std::ios::binary) << content;
        return Folder() + FromUtf8(name);
    }
    // A page of `name`.dfm with the text form `form` (a plain page of that
    // name when empty), registered under `dialog`.
    intptr_t Register(const Text& dialog, const std::string& name, const std::string& form = std::string()) {
        // The name serves twice: "Page1" gives the file Page1.dfm and, without a form text, the
        // root object Page1 of 400 by 300.
        const std::string text =
            form.empty() ? "object " + name + ": TPoolTemplate\n  Width = 400\n  Height = 300\nend\n" : form;
        return DlgRegister(dialog, Write(name + ".dfm", text));
    }
    std::vector<Text> LogLines() const {
        std::ifstream in(folder_ / "run.log", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Text text;
        // The log is read as UTF-16 with the low byte first: bytes 41 00 give "A". An odd last
        // byte is ignored. Going through unsigned char matters for bytes from 80 up, which could
        // otherwise be negative and spill ones into the high half.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        TStringList lines;
        lines.SetText(text);
        return lines.Lines();
    }

    int made = 0, initialized = 0, finalized = 0, messages = 0;
    std::vector<intptr_t> hidden;
    std::function<void()> onMessage;

private:
    DialogSystemCalls saved_;
    std::filesystem::path folder_;
    // Starts above zero because zero stands for a page without a window.
    intptr_t nextHandle_ = 1000;
};

// An engine path (backslashes) as a path of the file system the tests run on.
inline std::filesystem::path HostPath(const Text& path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    Text p = path;
    for (char16_t& c : p)
        if (c == u'\\') c = u'/';
    return std::filesystem::path(p);
#endif
}

// The cast is unchecked, so the page has to come from the page maker of FakeDialogs.
inline FakePage& Fake(DialogPage* page) {
    EXPECT_NE(page, nullptr);
    return *static_cast<FakePage*>(page);
}

}  // namespace qiv::test
