// The engine's own texts (error boxes of the start-up, the retry and proxy
// dialogs, progress and download status texts, the language dialog, the
// preparing window, the feature menu, the native engine's questions) with
// their built-in English texts; the language files that replace them; the
// user-interface language and the language name tables; the caption of
// engine windows and message boxes.
//
// The table is written on the main thread only: at start-up and when the
// executor loads a shared language file between statements, while no
// worker thread runs. Readers on worker threads see a settled table.
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <optional>

#include "core/text.h"
#include "core/text_file.h"

namespace qiv {

// The messages in the order of the lines of a language block. Each text is
// replaced whole; none carries placeholders (callers append their details).
struct EngineMessages {
    // Lines 1 to 90.
    Text MsgCommonControlsRequired =
        u"Please install the common controls update from Microsoft before attempting to install this product.";
    Text MsgResourceNotFound = u"Setup resource not found";
    Text MsgResourceDecompressionFailed = u"Setup resource decompression failure";
    Text MsgDatabaseNotFound = u"Setup database not found";
    Text MsgRuntimeErrorInInstall = u"Runtime error in install: ";
    Text MsgBytes = u"bytes";
    Text MsgKilobytes = u"KB";
    Text MsgMegabytes = u"MB";
    Text MsgGetUndefinedVariable = u"Attempting to get value of undefined variable ";
    Text MsgSetUndefinedVariable = u"Attempting to set value of undefined variable ";
    Text MsgCopying = u"Copying: ";
    Text MsgCopyFailed = u"Unable to copy installation data to local folders";
    Text MsgDownloadingWebMedia = u"Downloading Web Media: ";
    Text MsgDownloadFailed = u"Unable to download installation data from the web";
    Text MsgExtractingWebMedia = u"Extracting Web Media: ";
    Text MsgExtractFailed = u"Unable to extract installation data downloaded from the web";
    Text MsgLocateSources = u"Please locate your original setup sources to continue operation";
    Text MsgSourcesNotFound = u"Original setup sources required to complete operation, sources not found";
    Text MsgGeneralFailure = u"General setup failure";
    Text MsgRuntimeErrorInScript = u"Runtime error in setup script:";
    Text MsgPercentComplete = u"% complete";
    Text MsgBytesReceived = u"bytes received";
    Text MsgWizardTitle = u"Quillantrove Wizard";
    Text MsgPreparingWizard =
        u"Quillantrove is preparing the Quillantrove Wizard which will install this application. Please wait.";
    Text MsgRetryDownloadCaption = u"Retry Download?";
    Text MsgRetryDownloadText =
        u"Downloading of installation data from the web has failed. Would you like to try again?";
    Text MsgProxyGroup = u" Proxy Information (optional) ";
    Text MsgProxyServer = u"Proxy &Server:";
    Text MsgProxyPort = u"Proxy &Port:";
    Text MsgRetryDownloadNoHint =
        u"If you choose No, setup will exit. However, you will be able to resume your download from where it left off when you re-run setup.";
    Text MsgYes = u"&Yes";
    Text MsgNo = u"&No";
    Text MsgRetryExtractCaption = u"Retry Extraction?";
    Text MsgRetryExtractText =
        u"Extraction of installation data downloaded from the web has failed. What would you like to do?";
    Text MsgDownloadFreshCopy = u"&Download a fresh copy of the installation data.";
    Text MsgExtractAgain = u"Try to &extract the existing download data again.";
    Text MsgRetryExtractCancelHint =
        u"If you choose Cancel, setup will exit. Your existing download data will be preserved.";
    Text MsgOK = u"&OK";
    Text MsgCancel = u"&Cancel";
    Text MsgConfirmCancel = u"Are you sure you want to cancel?";
    Text MsgProxyUser = u"Proxy &User:";
    Text MsgProxyPassword = u"Proxy Pass&word:";
    Text MsgFatalError = u"Fatal Error";
    Text MsgError = u"Error";
    Text MsgWarning = u"Warning";
    Text MsgMessage = u"Message";
    Text MsgFilesInUse = u"Files in Use";
    Text MsgOutOfDiskSpace = u"Out of Disk Space";
    Text MsgResumeDownloadText =
        u"Downloading of installation data from the web has failed. Please make sure you are connected to the Internet.";
    Text MsgWouldYouLike = u"Would you like to:";
    Text MsgResumeDownload = u"Try to &resume the broken download?";
    Text MsgNewCopy = u"Download a &new copy of the data instead?";
    Text MsgResumeDownloadCancelHint =
        u"If you choose Cancel, setup will exit. However, you will be able to resume your download from where it left off when you re-run setup.";
    // Lines 54 to 87: the download status of the bind status codes 0 to 33.
    Text MsgBindStatus0 = u"";
    Text MsgBindStatus1 = u"Locating resource";
    Text MsgBindStatus2 = u"Connecting to";
    Text MsgBindStatus3 = u"Redirecting to";
    Text MsgBindStatus4 = u"Beginning data transfer";
    Text MsgBindStatus5 = u"Transferring data";
    Text MsgBindStatus6 = u"Finishing data transfer";
    Text MsgBindStatus7 = u"Beginning component download";
    Text MsgBindStatus8 = u"Installing components";
    Text MsgBindStatus9 = u"Finishing component download";
    Text MsgBindStatus10 = u"Resuming broken download";
    Text MsgBindStatus11 = u"Requesting data";
    Text MsgBindStatus12 = u"CLASSID available";
    Text MsgBindStatus13 = u"Download data recognized";
    Text MsgBindStatus14 = u"Saving download information";
    Text MsgBindStatus15 = u"Beginning synchronous operation";
    Text MsgBindStatus16 = u"Finishing synchronous operation";
    Text MsgBindStatus17 = u"Beginning data upload";
    Text MsgBindStatus18 = u"Uploading data";
    Text MsgBindStatus19 = u"Finishing data upload";
    Text MsgBindStatus20 = u"Protocol CLASSID";
    Text MsgBindStatus21 = u"Encoding";
    Text MsgBindStatus22 = u"Download data recognized and verified";
    Text MsgBindStatus23 = u"Class install location";
    Text MsgBindStatus24 = u"Decoding";
    Text MsgBindStatus25 = u"Loading data handler";
    Text MsgBindStatus26 = u"Content disposition attach";
    Text MsgBindStatus27 = u"Download data filtered";
    Text MsgBindStatus28 = u"CLSID can instantiate";
    Text MsgBindStatus29 = u"COM services unavailable";
    Text MsgBindStatus30 = u"Direct bind";
    Text MsgBindStatus31 = u"Unrecognized download data";
    Text MsgBindStatus32 = u"Detecting proxy information";
    Text MsgBindStatus33 = u"Accept ranges";
    Text MsgPendingOperations =
        u"A previously executed setup still has pending operations on the system. Please restart your computer before attempting to install this product.";
    Text MsgSelectLanguageCaption = u"Select Setup Language";
    Text MsgSelectLanguageText = u"Please select the language to use during the installation:";
    // Lines 91 to 111 fill nothing; lines 112 to 126.
    Text MsgFlashFailed = u"Unable to play Flash movie";
    Text MsgFeatureLocal = u"Will be &installed on local hard drive";
    Text MsgFeatureEntireLocal = u"&Entire feature will be installed on local hard drive";
    Text MsgFeatureUnavailable = u"Entire feature will be &unavailable";
    Text MsgSetupCancelled = u"Setup cancelled";
    Text MsgTryAgain = u"Would you like to try again?";
    Text MsgShortcutFailed = u"Unable to create shortcut";
    Text MsgOldFileDate = u"Old file date: ";
    Text MsgOldFileVersion = u"Old file version: ";
    Text MsgNewFileDate = u"New file date: ";
    Text MsgNewFileVersion = u"New file version: ";
    Text MsgOverwrite = u"Overwrite";
    Text MsgOverwriteQuestion = u"Would you like to overwrite this file?";
    Text MsgUnknownDate = u"<unknown date>";
    Text MsgNoVersionInformation = u"<no version information>";
};

// The messages in force for this process.
EngineMessages& Messages();

// Messages of this engine's own, on no line of a language block.
inline constexpr TextView kMsgUnverifiedMedia =
    u"The installation data downloaded from the web could not be verified (no trusted signature, no matching "
    u"checksum, not fetched over https) and was not used";

// ---- Language files -------------------------------------------------------
//
// UTF-8 text with an optional byte-order mark, one text per line. Block 0
// (126 lines) comes first and carries no name; then any number of sections,
// each a line with a language name (a display name of LCIDToLanguageName,
// compared ignoring case) followed by a block of 126 lines.

inline constexpr int kLanguageBlockLines = 126;

using MessageField = Text EngineMessages::*;

// The message that line `line` (1 to 126) of a block fills; nullptr for
// lines 91 to 111, which are read and thrown away, and for any line outside
// the block.
MessageField LanguageLineField(int line);

// Reads the next block of the reader into `messages`, line by line through
// LanguageLineField. A block cut short by the end of the data leaves the
// messages it does not reach as they are (so they keep the built-in texts,
// or those of an earlier block), rather than blanking them.
void ReadLanguageBlock(TextReader& reader, EngineMessages& messages);

// Reads block 0, then section after section until the one whose name
// equals `uiLanguageName` ignoring case has been read, or the data ends.
// The messages end with the texts of the matching section, else with those
// of the last section (block 0 when there is none).
void ReadLanguageFile(TextReader& reader, EngineMessages& messages, TextView uiLanguageName);

// Fills Messages() from the language file at `fileName`, choosing the
// section of LCIDToLanguageName(UILanguage(LocalizationPrecedence)). A file
// that cannot be opened or read raises EFileStreamError and changes nothing.
void LoadLanguageFile(const Text& fileName);

// The same for a language file already read into `reader`.
void LoadLanguageData(TextReader& reader);

// ---- Settings of this unit ------------------------------------------------

struct LanguageSettings {
    // The setting LOCALIZATION_PRECEDENCE as ExpandSettingTokens gives it
    // (the token text itself when the setup has no such setting); stored
    // by the start-up road.
    Text LocalizationPrecedence;
    // The title shown in captions; the executor copies TITLE into it.
    Text CaptionTitle;
    // Captions show the title alone (QUAVLOGO equals "TRUE", any case).
    bool CaptionTitleOnly = false;
};

LanguageSettings& Language();

// ---- User-interface language ----------------------------------------------

// What the system answers about its languages. On Windows these are the
// system calls named below (core/win/engine_messages_win.cpp); the host
// back-end answers as an English (United States) system that knows no
// language names. Tests put other answers in force to play a German or a
// Japanese system.
struct UILanguageAnswers {
    // GetSystemDefaultUILanguage.
    std::function<int()> systemDefaultUILanguage;
    // GetUserDefaultUILanguage.
    std::function<int()> userDefaultUILanguage;
    // The first language of GetSystemPreferredUILanguages(MUI_LANGUAGE_ID),
    // a hexadecimal text such as "0409"; nothing when a call fails or the
    // system lacks the function.
    std::function<std::optional<Text>()> firstPreferredSystemUILanguage;
    // The major Windows version is below 6.
    std::function<bool()> windowsBeforeVista;
    // GetLocaleInfoW(lcid, LOCALE_SENGLANGUAGE): the English name of the
    // identifier's language; empty when the system does not know it.
    std::function<Text(int lcid)> englishLanguageName;
};

// The answers of the running system. This and UILanguageSystem are
// defined by the platform back-end, so that a program that uses the
// answers pulls the back-end in with them.
UILanguageAnswers SystemUILanguageAnswers();

// The answers in force for this process (at first those of the system).
UILanguageAnswers& UILanguageSystem();

// Puts other answers in force for a scope (tests).
class ScopedUILanguageAnswers {
public:
    explicit ScopedUILanguageAnswers(UILanguageAnswers answers) : saved_(UILanguageSystem()) {
        UILanguageSystem() = std::move(answers);
    }
    ~ScopedUILanguageAnswers() { UILanguageSystem() = std::move(saved_); }
    ScopedUILanguageAnswers(const ScopedUILanguageAnswers&) = delete;
    ScopedUILanguageAnswers& operator=(const ScopedUILanguageAnswers&) = delete;

private:
    UILanguageAnswers saved_;
};

// The language identifier chosen by `precedence` (ignoring case):
// "INSTALL" the system default UI language; "SYSTEM" the first preferred
// UI language of the system (before Vista, or when that query fails or
// gives no hexadecimal number, the system default); "USER" the user's
// default UI language; anything else the setup's default language
// (Script().DefaultLanguageName through LanguageNameToLCID).
int UILanguage(TextView precedence);

// The decimal identifier of a language name of the table, compared upper-
// cased and exactly; "1033" for any other name.
Text LanguageNameToLCID(TextView name);

// The display name of the identifier's language: from the table, else
// through the system's English language name mapped by LanguageNameToLCID,
// so that every language the table does not know gives "English".
Text LCIDToLanguageName(int lcid);

// ---- Captions -------------------------------------------------------------

// The product name and the resource text that follows it in captions.
inline constexpr char16_t kProductName[] = u"Quillantrove";
inline constexpr char16_t kWizardResourceText[] = u" Wizard";

// The caption of engine windows and message boxes: the title alone when
// CaptionTitleOnly is set; else the title followed by WizardCaptionSuffix;
// without a title "Quillantrove Wizard".
Text WizardCaption();

// " - Quillantrove Wizard": what the dialog runtime appends to captions.
Text WizardCaptionSuffix();

}  // namespace qiv
