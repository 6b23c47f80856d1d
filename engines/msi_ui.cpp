/*
 * Answers the messages the Windows Installer sends during a run, turning them into message boxes,
 * progress counters and an answer code. MsiUiHandler takes a string message, updates the shared
 * MsiUi state under its lock and hands text and counters to the progress callback, whose refusal
 * replaces the answer with a cancel. ReportMsiProgress has the form of that callback and reads the
 * cancel flag from the variable store. MsiUiRecordHandler deals only with files-in-use questions,
 * whose details come as record fields. Silent and Title are read but not set here, so they must be
 * filled before the first message.
 */
#include "engines/msi_ui.h"

#include "core/engine_messages.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "engines/msi_run.h"

namespace qiv {

namespace {

constexpr uint32_t kKindMask = 0xFF000000u;
constexpr int32_t kNullInteger = static_cast<int32_t>(0x80000000u);
const Text kCrCr = u"\r\r";

int32_t ShowBox(const Text& text, uint32_t flags) {
    MsiUiFunctions& ui = MsiUiSystem();
    // Without a message box function the answer is 0, which tells the installer that nothing was
    // done about the message.
    if (!ui.MessageBox) return 0;
    return ui.MessageBox(MsiJob().ParentWindow, text, MsiUi().Title, flags);
}

// A box with the taskbar held in its error or paused state meanwhile.
int32_t ShowHeldBox(bool error, const Text& text, uint32_t flags) {
    MsiUiFunctions& ui = MsiUiSystem();
    if (ui.TaskbarHold) ui.TaskbarHold(error);
    const int32_t answer = ShowBox(text, flags);
    if (ui.TaskbarRestore) ui.TaskbarRestore();
    return answer;
}

// Yes/No/Cancel of a files-in-use question as the installer reads it.
int32_t FilesInUseAnswer(int32_t button) {
    // Yes (6) becomes OK (1) and No (7) becomes Ignore (5). Cancel (2) and the 0 of a missing
    // message box pass through unchanged.
    if (button == kIdYes) return kIdOk;
    if (button == kIdNo) return kIdIgnore;
    return button == kIdCancel ? kIdCancel : button;
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

void AccountProgress(const Text& message) {
    // An empty message would parse to four zeros, and a first field of 0 means a reset, so it
    // would wipe the position.
    if (message.empty()) return;
    const MsiProgressFields p = ParseMsiProgressRecord(message);
    MsiUiState& s = MsiUi();
    // The first field selects the operation. "1: 0 2: 1000 3: 0 4: 0" resets to position 0 of
    // 1000, moving forward; "1: 2 2: 50" then moves to 50, and "1: 3 2: 200" raises the total to
    // 1200.
    switch (p.f[0]) {
        case 0:
            s.Min = 0;
            // A zero total in a reset keeps the total of the phase before.
            if (p.f[1] != 0) s.Total = p.f[1];
            s.Total = Abs64(s.Total);
            s.Position = 0;
            s.TicksPerActionData = 0;
            if (p.f[2] == 0) s.Direction = 1;
            if (p.f[2] == 1) s.Direction = -1;
            break;
        case 1:
            if (p.f[2] == 0) s.TicksPerActionData = 0;
            // Sets the step that each later action data message adds to the position; a third
            // field of 0 switches this off.
            if (p.f[2] == 1) s.TicksPerActionData = static_cast<int32_t>(static_cast<uint32_t>(p.f[1]));
            break;
        case 2: s.Position += static_cast<int64_t>(s.Direction) * p.f[1]; break;
        case 3: s.Total += Abs64(p.f[1]); break;
        default: break;
    }
}

void RememberMessage(const Text& message) {
    MsiJobState& job = MsiJob();
    // The string handler already holds the MsiUi lock here, so the order is MsiUi first, then the
    // job. Taking them the other way round elsewhere could deadlock. The job lock is released
    // before a box opens.
    const std::lock_guard<std::mutex> hold(job.lock);
    job.LastMsiMessage = message;
}

}  // namespace

MsiUiState& MsiUi() {
    static MsiUiState state;
    return state;
}

MsiUiFunctions& MsiUiSystem() {
    static MsiUiFunctions table = PlatformMsiUi();
    return table;
}

MsiProgressFields ParseMsiProgressRecord(const Text& message) {
    MsiProgressFields fields;
    size_t i = 0;
    int count = 0;
    while (count < 4 && i < message.size()) {
        // Parsing stops at the first piece not shaped like "n: " and leaves the remaining fields
        // zero. Values are stored by their order, not by the number in front: a lone "2: 5" lands
        // in f[0].
        if (i + 2 >= message.size() || message[i] < u'1' || message[i] > u'4' || message[i + 1] != u':' ||
            message[i + 2] != u' ')
            break;
        i += 3;
        uint64_t value = 0;
        while (i < message.size() && message[i] >= u'0' && message[i] <= u'9') {
            value = value * 10 + static_cast<uint64_t>(message[i] - u'0');
            ++i;
        }
        fields.f[count++] = static_cast<int64_t>(value);
        if (i < message.size()) ++i;  // the blank after the digits
    }
    return fields;
}

bool ReportMsiProgress(const Text& text, int64_t position, int64_t max, int64_t min) {
    TStringList pairs;
    // Names and values alternate, so each name must stay directly in front of its value.
    for (const Text& line : {Text(u"QUAV_thProgress"), IntToText(position), Text(u"QUAV_thMax"), IntToText(max),
                             Text(u"QUAV_thMin"), IntToText(min), Text(u"QUAV_thProgressText"), text})
        pairs.Add(line);
    ImportVariables(pairs.CommaText());
    return GetVariable(u"QUAV_thCancelled") == u"FALSE";
}

int32_t MsiUiHandler(const MsiProgressCallback& context, uint32_t messageType, const Text& message) {
    MsiUiState& s = MsiUi();
    // Held for the whole call, also while a box is open, so messages from other threads wait for
    // the user's answer. Being recursive, it lets the same thread enter again.
    const std::lock_guard<std::recursive_mutex> hold(s.lock);
    // The high byte is the kind, the rest are message box flags: 0x01000010 splits into an error
    // and the error icon bit 0x10.
    const uint32_t kind = messageType & kKindMask;
    const uint32_t flags = messageType & ~kKindMask;
    const bool silent = s.Silent;
    const EngineMessages& texts = Messages();
    int32_t answer = 0;
    switch (kind) {
        case kMsiMessageFatalExit:
            RememberMessage(message);
            answer = silent ? 0 : ShowHeldBox(true, texts.MsgFatalError + kCrCr + message, flags | kMbIconError);
            break;
        case kMsiMessageError:
            RememberMessage(message);
            answer = silent ? 1 : ShowBox(texts.MsgError + kCrCr + message, flags | kMbIconError);
            break;
        case kMsiMessageWarning:
            answer = silent ? 1 : ShowHeldBox(false, texts.MsgWarning + kCrCr + message, flags | kMbIconWarning);
            break;
        case kMsiMessageUser:
            answer = silent ? 1 : ShowHeldBox(false, message, flags | kMbIconQuestion);
            break;
        case kMsiMessageFilesInUse:
            answer = silent ? 1 : ShowHeldBox(false, texts.MsgFilesInUse + kCrCr + message, flags | kMbIconWarning);
            break;
        case kMsiMessageOutOfDiskSpace:
            answer = silent ? 1 : ShowHeldBox(true, texts.MsgOutOfDiskSpace + kCrCr + message, flags | kMbIconError);
            break;
        case kMsiMessageRmFilesInUse:
            answer = silent ? 1
                            : FilesInUseAnswer(ShowHeldBox(false, texts.MsgFilesInUse + kCrCr + message,
                                                           kMbYesNoCancel | kMbIconWarning));
            break;
        case kMsiMessageActionStart: {
            s.ActionText = message;
            const size_t dot = message.find(u'.');
            // Drops everything up to the first period and the blank after it: "Action 10:15:00.
            // InstallFiles. Copying" leaves "InstallFiles. Copying". The min keeps substr from
            // throwing when the message ends at that period.
            if (dot != Text::npos) s.ActionText = message.substr(std::min(dot + 2, message.size()));
            answer = 1;
            break;
        }
        case kMsiMessageActionData:
            s.ActionText = message;
            s.Position += s.TicksPerActionData;
            answer = 1;
            break;
        case kMsiMessageProgress:
            AccountProgress(message);
            answer = 1;
            break;
        case kMsiMessageInfo:
        case kMsiMessageCommonData:
        case kMsiMessageInitialize:
        case kMsiMessageTerminate:
        case kMsiMessageShowDialog: answer = 1; break;
        case kMsiMessageResolveSource:
        default: answer = 0; break;
    }
    // Asked after every kind of message, so a cancel overrides even the button just chosen in a
    // box. An empty callback never cancels.
    if (context && !context(s.ActionText, s.Position, s.Total, s.Min)) answer = kIdCancel;
    return answer;
}

int32_t MsiUiRecordHandler(uint32_t messageType, MsiHandle record) {
    const uint32_t kind = messageType & kKindMask;
    // Zero marks other kinds as not handled here.
    if (kind != kMsiMessageFilesInUse && kind != kMsiMessageRmFilesInUse) return 0;
    if (MsiUi().Silent) return 1;
    MsiUiFunctions& ui = MsiUiSystem();
    // The paused state also covers reading the record, hence ShowBox below instead of ShowHeldBox.
    if (ui.TaskbarHold) ui.TaskbarHold(false);
    MsiApiFunctions& msi = MsiApi();
    Text text;
    if (msi.FormatRecord) msi.FormatRecord(record, text);
    text += u'\r';
    const int32_t count = msi.RecordGetFieldCount ? msi.RecordGetFieldCount(record) : 0;
    // Record fields count from 1; field 0 holds the format template.
    for (int32_t field = 1; field <= count; ++field) {
        Text value;
        if (msi.RecordGetString) msi.RecordGetString(record, static_cast<uint32_t>(field), value);
        if (value.empty()) continue;
        bool integer = true;
        // A leading minus counts as part of a number only if something follows. "4711" and "-5"
        // are left out of the text, while "notepad" and a lone "-" are shown.
        size_t start = (value[0] == u'-' && value.size() > 1) ? 1 : 0;
        for (size_t i = start; i < value.size(); ++i)
            if (value[i] < u'0' || value[i] > u'9') integer = false;
        if (!integer) text += u'\r' + value;
    }
    (void)kNullInteger;
    const int32_t answer =
        FilesInUseAnswer(ShowBox(Messages().MsgFilesInUse + kCrCr + text, kMbYesNoCancel | kMbIconWarning));
    if (ui.TaskbarRestore) ui.TaskbarRestore();
    return answer;
}

}  // namespace qiv
