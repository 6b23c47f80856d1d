// TRichEdit over the RICHEDIT50W class of msftedit.dll (loaded once; the
// RichEdit20W class of riched20.dll where msftedit is missing). Its lines
// live in the model (Lines.Strings) as plain text; a file shown through
// RichTextView::LoadFile is streamed in (RTF or plain text) and the lines
// take the text it shows. OnChange fires on the user's edits only, not on
// writes of the lines or loads. The formatted text is kept across a new
// window.
#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/item_views.h"
#include "ui/win/runtime.h"
#include "ui/win/window_text.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

constexpr char16_t kLines[] = u"Lines.Strings";

// The rich edit class of the newest library the system has.
const char16_t* RichEditClass() {
    static const char16_t* const name = [] {
        static UniqueModule module(::LoadLibraryExW(L"msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (module) return u"RICHEDIT50W";
        module.Reset(::LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        return u"RichEdit20W";
    }();
    return name;
}

// EM_STREAMIN from bytes in memory / EM_STREAMOUT into them.
struct StreamBuffer {
    const std::string* in = nullptr;
    size_t offset = 0;
    std::string out;
};

DWORD CALLBACK StreamInCallback(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
    auto* s = reinterpret_cast<StreamBuffer*>(cookie);
    const size_t n = std::min(static_cast<size_t>(size), s->in->size() - s->offset);
    std::copy_n(s->in->data() + s->offset, n, buffer);
    s->offset += n;
    *done = static_cast<LONG>(n);
    return 0;
}

DWORD CALLBACK StreamOutCallback(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
    reinterpret_cast<StreamBuffer*>(cookie)->out.append(reinterpret_cast<const char*>(buffer), size);
    *done = size;
    return 0;
}

void StreamIn(HWND window, const std::string& bytes, WPARAM format) {
    StreamBuffer buffer;
    buffer.in = &bytes;
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&buffer), 0, &StreamInCallback};
    ::SendMessageW(window, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
}

std::string StreamOutRtf(HWND window) {
    StreamBuffer buffer;
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&buffer), 0, &StreamOutCallback};
    ::SendMessageW(window, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    return buffer.out;
}

class RichEditPeer : public WinControlPeer, public RichTextView {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = RichEditClass();
        params.style |= ES_MULTILINE | ES_AUTOVSCROLL;
        static constexpr DWORD kAlign[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
        const int64_t align = c.Number(u"Alignment");
        params.style |= align >= 0 && align < 3 ? kAlign[align] : ES_LEFT;
        const bool wrap = c.Bool(u"WordWrap");
        if (!wrap) params.style |= ES_AUTOHSCROLL;
        if (c.Bool(u"WantReturns")) params.style |= ES_WANTRETURN;
        if (c.Bool(u"ReadOnly")) params.style |= ES_READONLY;
        if (!c.Bool(u"HideSelection")) params.style |= ES_NOHIDESEL;
        if (!c.Bool(u"HideScrollBars")) params.style |= ES_DISABLENOSCROLL;
        const int64_t bars = c.Number(u"ScrollBars");
        if ((bars == 1 || bars == 3) && !wrap) params.style |= WS_HSCROLL;
        if (bars == 2 || bars == 3) params.style |= WS_VSCROLL;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    bool WantsChars() const override { return true; }
    bool WantsKey(UINT virtualKey) const override {
        return (virtualKey == VK_RETURN && Control().Bool(u"WantReturns")) ||
               (virtualKey == VK_TAB && Control().Bool(u"WantTabs"));
    }

    // EN_CHANGE: the user's edit reaches the lines, then OnChange. A text
    // the window was given by a write or a load is the model's already.
    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != EN_CHANGE) return false;
        result = 0;
        if (creating_ || syncing_) return true;
        if (TakeWindowText()) Fire(u"OnChange");
        return true;
    }

    void LoadFile(const Text& file, bool rtf) override {
        const std::string bytes = ReadWholeFile(file, FileSharing::ReadOnly);
        HandleNeeded();
        if (!HandleAllocated()) return;
        WPARAM format = SF_TEXT;
        std::string content = bytes;
        if (rtf && !Control().Bool(u"PlainText")) {
            format = SF_RTF;
        } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
            // UTF-8 goes in as UTF-16.
            const Text text = FromUtf8(std::string_view(bytes).substr(3));
            content.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
            format = SF_TEXT | SF_UNICODE;
        } else if (bytes.rfind("\xFF\xFE", 0) == 0) {
            content.erase(0, 2);
            format = SF_TEXT | SF_UNICODE;
        }
        syncing_ = true;
        loadedRtf_ = format == SF_RTF;
        StreamIn(Handle(), content, format);
        TakeWindowText();
        syncing_ = false;
    }

    // The text mode is taken only by an empty window with nothing to undo:
    // right after its creation.
    void CreateWindowHandle(const Params& params) override {
        WinControlPeer::CreateWindowHandle(params);
        if (HandleAllocated() && Control().Bool(u"PlainText"))
            ::SendMessageW(Handle(), EM_SETTEXTMODE, TM_PLAINTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE, 0);
    }

protected:
    void InitWindow() override {
        const Component& c = Control();
        const HWND h = Handle();
        ApplyLimit();
        ApplyColors();
        if (!savedRtf_.empty()) {
            StreamIn(h, savedRtf_, SF_RTF);
            savedRtf_.clear();
        } else {
            ShowLines();
        }
        ::SendMessageW(h, EM_SETEVENTMASK, 0, ENM_CHANGE);
        if (savedSelection_) {
            ::SendMessageW(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&*savedSelection_));
            savedSelection_.reset();
        }
    }

    void SaveState() override {
        CHARRANGE range{};
        ::SendMessageW(Handle(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        savedSelection_ = range;
        savedRtf_ = StreamOutRtf(Handle());
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (Same(path, kLines)) {
            if (syncing_ || !HandleAllocated()) return;
            syncing_ = true;
            ShowLines();
            syncing_ = false;
            return;
        }
        if (!HandleAllocated()) {
            WinControlPeer::Changed(property);
            return;
        }
        if (Same(path, u"MaxLength")) {
            ApplyLimit();
        } else if (Same(path, u"ReadOnly")) {
            ::SendMessageW(Handle(), EM_SETREADONLY, Control().Bool(u"ReadOnly") ? TRUE : FALSE, 0);
        } else if (Same(path, u"Color") || Same(path, u"Font.Color")) {
            ApplyColors();
            WinControlPeer::Changed(property);
        } else if (Same(path, u"ScrollBars") || Same(path, u"WordWrap") || Same(path, u"Alignment") ||
                   Same(path, u"WantReturns") || Same(path, u"BorderStyle") || Same(path, u"HideSelection") ||
                   Same(path, u"HideScrollBars") || Same(path, u"PlainText")) {
            RecreateWnd();  // styles a live rich edit does not take
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    // The lines as plain text in the control's font colour.
    void ShowLines() {
        loadedRtf_ = false;
        ::SetWindowTextW(Handle(), W(JoinLines(Control().Strings(kLines))));
        ApplyColors();
    }

    // The window's text into the lines; false when they were the same.
    bool TakeWindowText() {
        TStringList lines;
        lines.SetText(WindowText(Handle()));
        if (lines.Lines() == Control().Strings(kLines).Lines()) return false;
        const bool was = syncing_;
        syncing_ = true;
        Control().SetStrings(kLines, lines);
        syncing_ = was;
        return true;
    }

    // 0 is the window's own limit; the read-to-end marker of dialog pages is
    // a MaxLength too.
    void ApplyLimit() {
        ::SendMessageW(Handle(), EM_EXLIMITTEXT, 0, static_cast<LPARAM>(Control().Number(u"MaxLength")));
    }

    void ApplyColors() {
        const HWND h = Handle();
        ::SendMessageW(h, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRgb(Control().Number(u"Color"))));
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_COLOR;
        format.crTextColor = ColorToRgb(Control().Number(u"Font.Color"));
        // Text streamed in as RTF keeps its own colours.
        if (!loadedRtf_) ::SendMessageW(h, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
        ::SendMessageW(h, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    }

    std::string savedRtf_;
    std::optional<CHARRANGE> savedSelection_;
    bool loadedRtf_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTRichEditPeer(TForm& form, Component& control) {
    return std::make_unique<RichEditPeer>(form, control);
}

}  // namespace qiv::ui
