/*
 * Carries out the page operations that need a real window or a control's peer: measuring a memo,
 * sending list view messages, and loading pictures, rich text and HTML. The form owned by the page
 * does the rest. Peers are found by dynamic_cast, so a control without the expected peer is
 * skipped or left to the base class. Text files are decoded separately, by their byte-order mark.
 */
#include "dialogs/win/dialog_page_win.h"

#include "ui/win/item_views.h"

#include <commctrl.h>

#include <algorithm>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/win/handle.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "dialogs/dialog_prepare.h"
#include "ui/form_payload.h"
#include "ui/win/item_views.h"

namespace qiv {

namespace {

// 62 characters (10 digits and two alphabets of 26). The length passed to GetTextExtentPoint32W
// and the divisor of the average width both repeat this number, so change all three together.
constexpr wchar_t kMeasureText[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

ui::WinControlPeer* WindowPeer(ui::Component& c) { return dynamic_cast<ui::WinControlPeer*>(c.Peer()); }

}  // namespace

PoolTemplatePage::PoolTemplatePage(const Text& file) : form_(std::make_unique<ui::TPoolTemplate>(file)) {}

intptr_t PoolTemplatePage::WindowHandle(bool create) {
    // With create false the question has no side effect: a form without a window answers 0 and
    // stays without one.
    if (create) form_->HandleNeeded();
    return form_->HandleAllocated() ? reinterpret_cast<intptr_t>(form_->Handle()) : 0;
}

bool PoolTemplatePage::Visible() { return form_->HandleAllocated() && ::IsWindowVisible(form_->Handle()); }

void PoolTemplatePage::FitMemoScrollBars(ui::Component& memo) {
    ui::WinControlPeer* peer = WindowPeer(memo);
    if (!peer || !peer->HandleAllocated()) return;
    // The average character width and the line height of the memo's font.
    double averageWidth = 0;
    int lineHeight = 0;
    {
        // Destruction runs in reverse order of declaration, so the selection ends before the font
        // and the screen DC are released. If any measuring step fails, both sizes stay 0 and are
        // handed on as 0.
        UniqueWindowDc screen(nullptr);
        if (screen.Get()) {
            const UniqueFont font = ui::CreateControlFont(memo);
            const UniqueSelectObject select(screen.Get(), font.Get());
            SIZE extent{};
            if (::GetTextExtentPoint32W(screen.Get(), kMeasureText, 62, &extent)) {
                averageWidth = extent.cx / 62.0;
                lineHeight = extent.cy;
            }
        }
    }
    const std::vector<Text>& lines = memo.Strings(u"Lines.Strings").Lines();
    size_t longest = 0;
    for (const Text& line : lines) longest = std::max(longest, line.size());

    const int64_t design = memo.Number(u"ScrollBars");
    // Both bars are shown while measuring, so the client area is the one left when they take their
    // room. Messages are processed after each change so that the window has caught up before the
    // next step, and the design value is back in place before the fitted style is set.
    memo.SetNumber(u"ScrollBars", ssBoth);
    DialogSystem().ProcessMessages();
    RECT client{};
    ::GetClientRect(peer->Handle(), &client);
    memo.SetNumber(u"ScrollBars", design);
    DialogSystem().ProcessMessages();
    memo.SetNumber(u"ScrollBars", FittedScrollStyle(static_cast<int>(design), memo.Bool(u"WordWrap"), longest,
                                                    lines.size(), averageWidth, lineHeight, client.right,
                                                    client.bottom));
    DialogSystem().ProcessMessages();
}

void PoolTemplatePage::SetListViewDoubleBuffer(ui::Component& listView) {
    ui::WinControlPeer* peer = WindowPeer(listView);
    if (!peer || !peer->HandleAllocated()) return;
    ::SendMessageW(peer->Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_DOUBLEBUFFER, LVS_EX_DOUBLEBUFFER);
}

void PoolTemplatePage::LoadPicture(ui::Component& image, const Text& file) {
    const std::string bytes = ReadWholeFile(file, FileSharing::ReadOnly);
    image.SetBytes(u"Picture.Data",
                   ui::MakePictureData({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
}

void PoolTemplatePage::LoadRichEditFile(ui::Component& richEdit, const Text& file) {
    auto* view = dynamic_cast<ui::RichTextView*>(richEdit.Peer());
    if (!view) {
        DialogPage::LoadRichEditFile(richEdit, file);
        return;
    }
    const TextView name = file;
    // The size test comes first because size() - 4 would wrap around for a shorter name.
    view->LoadFile(file, name.size() >= 4 && TextEqual(name.substr(name.size() - 4), u".rtf", true));
}

void PoolTemplatePage::LoadHtml(ui::Component& viewer, const Text& file, const Text& text) {
    auto* view = dynamic_cast<ui::HtmlViewerView*>(viewer.Peer());
    if (!view) return;
    if (file.empty())
        view->LoadFromString(text);
    else
        view->LoadFromFile(file);
}

// A null page also gives null, since dynamic_cast of a null pointer is null.
ui::TPoolTemplate* PageForm(DialogPage* page) {
    auto* windows = dynamic_cast<PoolTemplatePage*>(page);
    return windows ? &windows->Form() : nullptr;
}

TStringList LoadTextFileLines(const Text& file) {
    const std::string bytes = ReadWholeFile(file, FileSharing::ReadOnly);
    Text text;
    // rfind with position 0 tests the start of the bytes only, instead of searching the whole
    // file.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        text = FromUtf8(std::string_view(bytes).substr(3));
    } else if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
        // Low byte first: FF FE 41 00 gives the one character "A". An odd byte at the end is
        // dropped, as i + 1 must still lie inside the data.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                 (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    } else {
        text = AnsiToText(bytes);
    }
    TStringList lines;
    lines.SetText(text);
    return lines;
}

}  // namespace qiv
