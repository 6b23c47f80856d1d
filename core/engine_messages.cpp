/*
 * Fills the engine's message table from language files and works out which language applies.
 * LoadLanguageFile reads the file into memory, LoadLanguageData turns the configured precedence
 * into a language name, and ReadLanguageFile reads blocks of lines until it has passed the one
 * with that name. kLineMap ties each line of a block to a message, and kLanguages ties names to
 * language identifiers in both directions. Messages() and Language() hold the state shared by the
 * process; the precedence, and the script's default language if that is to decide, must be set
 * before a file is loaded.
 */
#include "core/engine_messages.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/case_map.h"
#include "core/script_model.h"

namespace qiv {

namespace {

// Line k of a block fills kLineMap[k - 1].
constexpr std::array<MessageField, kLanguageBlockLines> kLineMap = {
    &EngineMessages::MsgCommonControlsRequired,  // 1
    &EngineMessages::MsgResourceNotFound,  // 2
    &EngineMessages::MsgResourceDecompressionFailed,  // 3
    &EngineMessages::MsgDatabaseNotFound,  // 4
    &EngineMessages::MsgRuntimeErrorInInstall,  // 5
    &EngineMessages::MsgBytes,  // 6
    &EngineMessages::MsgKilobytes,  // 7
    &EngineMessages::MsgMegabytes,  // 8
    &EngineMessages::MsgGetUndefinedVariable,  // 9
    &EngineMessages::MsgSetUndefinedVariable,  // 10
    &EngineMessages::MsgCopying,  // 11
    &EngineMessages::MsgCopyFailed,  // 12
    &EngineMessages::MsgDownloadingWebMedia,  // 13
    &EngineMessages::MsgDownloadFailed,  // 14
    &EngineMessages::MsgExtractingWebMedia,  // 15
    &EngineMessages::MsgExtractFailed,  // 16
    &EngineMessages::MsgLocateSources,  // 17
    &EngineMessages::MsgSourcesNotFound,  // 18
    &EngineMessages::MsgGeneralFailure,  // 19
    &EngineMessages::MsgRuntimeErrorInScript,  // 20
    &EngineMessages::MsgPercentComplete,  // 21
    &EngineMessages::MsgBytesReceived,  // 22
    &EngineMessages::MsgWizardTitle,  // 23
    &EngineMessages::MsgPreparingWizard,  // 24
    &EngineMessages::MsgRetryDownloadCaption,  // 25
    &EngineMessages::MsgRetryDownloadText,  // 26
    &EngineMessages::MsgProxyGroup,  // 27
    &EngineMessages::MsgProxyServer,  // 28
    &EngineMessages::MsgProxyPort,  // 29
    &EngineMessages::MsgRetryDownloadNoHint,  // 30
    &EngineMessages::MsgYes,  // 31
    &EngineMessages::MsgNo,  // 32
    &EngineMessages::MsgRetryExtractCaption,  // 33
    &EngineMessages::MsgRetryExtractText,  // 34
    &EngineMessages::MsgDownloadFreshCopy,  // 35
    &EngineMessages::MsgExtractAgain,  // 36
    &EngineMessages::MsgRetryExtractCancelHint,  // 37
    &EngineMessages::MsgOK,  // 38
    &EngineMessages::MsgCancel,  // 39
    &EngineMessages::MsgConfirmCancel,  // 40
    &EngineMessages::MsgProxyUser,  // 41
    &EngineMessages::MsgProxyPassword,  // 42
    &EngineMessages::MsgFatalError,  // 43
    &EngineMessages::MsgError,  // 44
    &EngineMessages::MsgWarning,  // 45
    &EngineMessages::MsgMessage,  // 46
    &EngineMessages::MsgFilesInUse,  // 47
    &EngineMessages::MsgOutOfDiskSpace,  // 48
    &EngineMessages::MsgResumeDownloadText,  // 49
    &EngineMessages::MsgWouldYouLike,  // 50
    &EngineMessages::MsgResumeDownload,  // 51
    &EngineMessages::MsgNewCopy,  // 52
    &EngineMessages::MsgResumeDownloadCancelHint,  // 53
    &EngineMessages::MsgBindStatus0,  // 54
    &EngineMessages::MsgBindStatus1,  // 55
    &EngineMessages::MsgBindStatus2,  // 56
    &EngineMessages::MsgBindStatus3,  // 57
    &EngineMessages::MsgBindStatus4,  // 58
    &EngineMessages::MsgBindStatus5,  // 59
    &EngineMessages::MsgBindStatus6,  // 60
    &EngineMessages::MsgBindStatus7,  // 61
    &EngineMessages::MsgBindStatus8,  // 62
    &EngineMessages::MsgBindStatus9,  // 63
    &EngineMessages::MsgBindStatus10,  // 64
    &EngineMessages::MsgBindStatus11,  // 65
    &EngineMessages::MsgBindStatus12,  // 66
    &EngineMessages::MsgBindStatus13,  // 67
    &EngineMessages::MsgBindStatus14,  // 68
    &EngineMessages::MsgBindStatus15,  // 69
    &EngineMessages::MsgBindStatus16,  // 70
    &EngineMessages::MsgBindStatus17,  // 71
    &EngineMessages::MsgBindStatus18,  // 72
    &EngineMessages::MsgBindStatus19,  // 73
    &EngineMessages::MsgBindStatus20,  // 74
    &EngineMessages::MsgBindStatus21,  // 75
    &EngineMessages::MsgBindStatus22,  // 76
    &EngineMessages::MsgBindStatus23,  // 77
    &EngineMessages::MsgBindStatus24,  // 78
    &EngineMessages::MsgBindStatus25,  // 79
    &EngineMessages::MsgBindStatus26,  // 80
    &EngineMessages::MsgBindStatus27,  // 81
    &EngineMessages::MsgBindStatus28,  // 82
    &EngineMessages::MsgBindStatus29,  // 83
    &EngineMessages::MsgBindStatus30,  // 84
    &EngineMessages::MsgBindStatus31,  // 85
    &EngineMessages::MsgBindStatus32,  // 86
    &EngineMessages::MsgBindStatus33,  // 87
    &EngineMessages::MsgPendingOperations,  // 88
    &EngineMessages::MsgSelectLanguageCaption,  // 89
    &EngineMessages::MsgSelectLanguageText,  // 90
    // 91 to 111: read and thrown away
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &EngineMessages::MsgFlashFailed,  // 112
    &EngineMessages::MsgFeatureLocal,  // 113
    &EngineMessages::MsgFeatureEntireLocal,  // 114
    &EngineMessages::MsgFeatureUnavailable,  // 115
    &EngineMessages::MsgSetupCancelled,  // 116
    &EngineMessages::MsgTryAgain,  // 117
    &EngineMessages::MsgShortcutFailed,  // 118
    &EngineMessages::MsgOldFileDate,  // 119
    &EngineMessages::MsgOldFileVersion,  // 120
    &EngineMessages::MsgNewFileDate,  // 121
    &EngineMessages::MsgNewFileVersion,  // 122
    &EngineMessages::MsgOverwrite,  // 123
    &EngineMessages::MsgOverwriteQuestion,  // 124
    &EngineMessages::MsgUnknownDate,  // 125
    &EngineMessages::MsgNoVersionInformation,  // 126
};

// Runs at compile time for the check below: 126 lines less the 21 thrown away leave 105 messages.
// A message added to EngineMessages without a line here stops the build.
constexpr int CountFields() {
    int n = 0;
    for (MessageField f : kLineMap) n += f != nullptr ? 1 : 0;
    return n;
}
// Every member of the table has a line, and lines 91 to 111 have none.
static_assert(CountFields() == 105 && sizeof(EngineMessages) == 105 * sizeof(Text));

// One language the engine knows. LcidOfName upper-cases only the name it is asked for, so `name`
// and `altName` must be stored in upper case or they never match.
struct LanguageEntry {
    const char16_t* name;     // accepted upper-cased name
    const char16_t* altName;  // a second accepted name, or nullptr
    int lcid;
    // What LCIDToLanguageName answers. ReadLanguageFile looks for its upper-cased form among the
    // names in a language file, so a changed spelling here changes which block is found.
    const char16_t* displayName;
};

// Searched from the top by name and by identifier, and the first match wins, so an identifier
// should appear once. The row for 1033 must stay: unknown names fall back to it, and
// LCIDToLanguageName uses the row it finds without testing for null.
constexpr LanguageEntry kLanguages[] = {
    {u"ARABIC", nullptr, 1025, u"Arabic"},
    {u"CATALAN", nullptr, 1027, u"Catalan"},
    {u"CHINESE (TAIWAN)", nullptr, 1028, u"Chinese (Taiwan)"},
    {u"CHINESE (PRC)", nullptr, 2052, u"Chinese (PRC)"},
    {u"CZECH", nullptr, 1029, u"Czech"},
    {u"DANISH", nullptr, 1030, u"Danish"},
    {u"GERMAN", nullptr, 1031, u"German"},
    {u"GREEK", nullptr, 1032, u"Greek"},
    {u"ENGLISH", nullptr, 1033, u"English"},
    {u"SPANISH", nullptr, 3082, u"Spanish"},  // the modern sort, not 1034
    {u"ESTONIAN", nullptr, 1061, u"Estonian"},
    {u"FINNISH", nullptr, 1035, u"Finnish"},
    {u"FRENCH", nullptr, 1036, u"French"},
    {u"HEBREW", nullptr, 1037, u"Hebrew"},
    {u"HUNGARIAN", nullptr, 1038, u"Hungarian"},
    {u"ITALIAN", nullptr, 1040, u"Italian"},
    {u"JAPANESE", nullptr, 1041, u"Japanese"},
    {u"KOREAN", nullptr, 1042, u"Korean"},
    {u"LITHUANIAN", nullptr, 1063, u"Lithuanian"},
    {u"LATVIAN", nullptr, 1062, u"Latvian"},
    {u"DUTCH", nullptr, 1043, u"Dutch"},
    {u"NORWEGIAN", nullptr, 1044, u"Norwegian"},
    {u"POLISH", nullptr, 1045, u"Polish"},
    // Language files in the field carry the misspelled names too.
    {u"PORTUGUESE (BRAZIL)", u"PORTUGESE (BRAZIL)", 1046, u"Portuguese (Brazil)"},
    {u"PORTUGUESE (PORTUGAL)", u"PORTUGESE (PORTUGAL)", 2070, u"Portuguese (Portugal)"},
    {u"ROMANIAN", nullptr, 1048, u"Romanian"},
    {u"RUSSIAN", nullptr, 1049, u"Russian"},
    {u"CROATIAN", nullptr, 1050, u"Croatian"},
    {u"SLOVAK", nullptr, 1051, u"Slovak"},
    {u"SWEDISH", nullptr, 1053, u"Swedish"},
    {u"THAI", nullptr, 1054, u"Thai"},
    {u"TURKISH", nullptr, 1055, u"Turkish"},
    {u"SLOVENIAN", nullptr, 1060, u"Slovenian"},
    {u"VIETNAMESE", nullptr, 1066, u"Vietnamese"},
    {u"BASQUE", nullptr, 1069, u"Basque"},
};

constexpr int kEnglish = 1033;

// An unknown or empty name gives English, so the caller cannot tell it from a real "English".
int LcidOfName(TextView name) {
    const Text upper = UpperCase(name);
    for (const LanguageEntry& e : kLanguages) {
        if (upper == e.name || (e.altName != nullptr && upper == e.altName)) return e.lcid;
    }
    return kEnglish;
}

// Finds exact identifiers only: 1031 (German) is in the table, 3079 (German as used in Austria)
// gives nullptr.
const LanguageEntry* EntryOf(int lcid) {
    for (const LanguageEntry& e : kLanguages) {
        if (e.lcid == lcid) return &e;
    }
    return nullptr;
}

// A language identifier as GetSystemPreferredUILanguages writes it with
// MUI_LANGUAGE_ID: hexadecimal digits only ("0409").
std::optional<int> ParseHexLanguage(TextView text) {
    // Eight hexadecimal digits fill 32 bits, so with this limit the sum below cannot overflow.
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char16_t c : text) {
        uint32_t digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return std::nullopt;
        // "0409" goes through 0, 4 and 64 to 1033.
        value = value * 16 + digit;
    }
    // Anything from "80000000" up does not fit a positive int.
    if (value > 0x7FFFFFFFu) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

EngineMessages& Messages() {
    static EngineMessages messages;
    return messages;
}

// Lines count from 1. nullptr stands both for a number outside the block and for a line whose text
// is thrown away, so callers must test the answer before using it.
MessageField LanguageLineField(int line) {
    if (line < 1 || line > kLanguageBlockLines) return nullptr;
    return kLineMap[static_cast<size_t>(line - 1)];
}

// Reads at most one block and leaves the reader on the line after it, where the name of the next
// block stands. If the input ends early, the remaining messages keep the texts they had.
void ReadLanguageBlock(TextReader& reader, EngineMessages& messages) {
    for (int line = 1; line <= kLanguageBlockLines && !reader.AtEnd(); ++line) {
        // The line is read even when no message takes it; skipping the read would shift all later
        // lines of the block.
        Text text = reader.ReadLine();
        if (MessageField field = LanguageLineField(line)) messages.*field = std::move(text);
    }
}

void ReadLanguageFile(TextReader& reader, EngineMessages& messages, TextView uiLanguageName) {
    ReadLanguageBlock(reader, messages);
    const Text wanted = UpperCase(uiLanguageName);
    while (!reader.AtEnd()) {
        const Text name = reader.ReadLine();
        ReadLanguageBlock(reader, messages);
        // Tested only after the block has been read, because the wanted block itself must still
        // reach the table.
        if (UpperCase(name) == wanted) break;
    }
}

void LoadLanguageFile(const Text& fileName) {
    // The whole file is in memory before the first message changes, so a
    // file that cannot be read leaves the table alone.
    TextReader reader = TextReader::FromFile(fileName);
    LoadLanguageData(reader);
}

// Works for data from any reader and always writes to the process's table. The language is settled
// first, from the precedence in Language().
void LoadLanguageData(TextReader& reader) {
    const Text uiLanguageName = LCIDToLanguageName(UILanguage(Language().LocalizationPrecedence));
    ReadLanguageFile(reader, Messages(), uiLanguageName);
}

// The settings shared by the whole process, created at the first call. Callers get a reference, so
// a change is seen by every later UILanguage lookup made through LoadLanguageData and by
// WizardCaption.
LanguageSettings& Language() {
    static LanguageSettings settings;
    return settings;
}

// Chooses the language identifier by precedence, ignoring letter case. "INSTALL", "SYSTEM" and
// "USER" ask the system; any other text, the empty one included, takes the script's default
// language, and that becomes English if its name is unknown.
int UILanguage(TextView precedence) {
    const UILanguageAnswers& system = UILanguageSystem();
    const Text upper = UpperCase(precedence);
    if (upper == u"INSTALL") return system.systemDefaultUILanguage();
    if (upper == u"SYSTEM") {
        // The list of preferred languages exists only from Windows Vista on. An older system, a
        // missing answer and an answer that is not hexadecimal all end at the system default
        // below.
        if (!system.windowsBeforeVista()) {
            if (const std::optional<Text> first = system.firstPreferredSystemUILanguage()) {
                if (const std::optional<int> lcid = ParseHexLanguage(*first)) return *lcid;
            }
        }
        return system.systemDefaultUILanguage();
    }
    if (upper == u"USER") return system.userDefaultUILanguage();
    return LcidOfName(Script().DefaultLanguageName);
}

// The identifier as decimal text: "German" gives "1031", an unknown name "1033".
Text LanguageNameToLCID(TextView name) { return IntToText(LcidOfName(name)); }

// Always finds a name. An identifier outside the table goes through its English language name and
// back: 3079 becomes "German", then 1031, then the row for German. A language the table lacks
// comes back as "English", because LcidOfName answers only identifiers that have a row.
Text LCIDToLanguageName(int lcid) {
    if (const LanguageEntry* known = EntryOf(lcid)) return known->displayName;
    // Regional variants (German as used in Austria) and other sorts (the
    // traditional Spanish 1034) come back as their language's name.
    return EntryOf(LcidOfName(UILanguageSystem().englishLanguageName(lcid)))->displayName;
}

// Three cases: with CaptionTitleOnly the title stands alone, even when it is empty; otherwise a
// title gets the suffix; without a title the product name and the resource text stand on their
// own, with no leading " - ".
Text WizardCaption() {
    const LanguageSettings& settings = Language();
    if (settings.CaptionTitleOnly) return settings.CaptionTitle;
    if (!settings.CaptionTitle.empty()) return settings.CaptionTitle + WizardCaptionSuffix();
    return Text(kProductName) + kWizardResourceText;
}

// Starts with the separator, so it is meant to follow a title directly. The product part must stay
// in step with the last case of WizardCaption, which builds the same text without the separator.
Text WizardCaptionSuffix() { return Text(u" - ") + kProductName + kWizardResourceText; }

}  // namespace qiv
