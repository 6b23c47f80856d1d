// The predefined variables of a real setup process, written out by the run
// itself: a state file that a run finds at its start marks its variables
// as kept, and the run writes the kept variables back into it at its end
// with the values they have then, raw (so SETUPPATH shows the reference it
// holds, not the path it leads to). The test plants a state file keeping
// the predefined names; a run started with /m= and /l= gives them their
// values at its start and writes them back. The same way a script that
// computes with "Mathematics", "Parse String" and "Format String" keeps
// its result, and one that sets DATEFORMAT and TIMEFORMAT keeps the DATE
// and TIME they give.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/text.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/setup_fixture.h"

namespace qiv {
namespace {

constexpr char kRevision[] = "{5A1E0002-0000-4000-8000-00000000000A}";

// The names of the start section's table, less NATIVE_ENGINE and
// OVERRIDECACHE: those are set only when a run does not have them yet, and
// a state file always brings them.
const char* const kNames[] = {
    "QUAV_TIMEOUT", "QUAV_COMPRESS_INSTALLER_CACHE", "QUAV_DISABLE_ROLLBACK", "QUAV_DISABLE_VISTA_RESTART_MANAGER",
    "CHARSET_OVERRIDE", "NATIVE_LOGGING", "NATIVE_ROLLBACK", "NATIVE_HARDLINK", "NATIVE_ERROR", "NATIVE_OVERWRITE",
    "NATIVE_OVERWRITE_OLDER", "DELAYUNTIL_APPLYCHANGES", "NATIVE_OVERRIDE_PERMISSIONS",
    "NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", "NATIVE_PROGRESS", "IISHOST", "QUAVLOGO", "PROGRESSTEXT",
    "PROGRESSMODE", "LASTERROR", "COPYWEBLOCK", "SELECTED", "WINDOWHANDLE", "CUSTOM_TASKBAR_PROGRESS_PERCENT",
    "PROGRESS", "EXEFILE", "EXEDIR", "CUSTOM_TASKBAR_PROGRESS_ENABLED", "ABORT", "LICENSE", "REBOOTCOMPUTER",
    "CUSTOM_TASKBAR_PROGRESS_MAX", "USERNAME", "USERCOMPANY", "RUNAPP", "COMPLETE", "MODIFY", "ABORTONERROR",
    "WIZARD", "FX", "FXGROUND", "FXTIME", "VERSION", "SILENT", "LOGGED", "CMDLINE", "REBOOTNOW", "SFXPATH",
    "SFXFILE", "GPOPATH", "SETUPPATH", "NEWLINE", "MINIMUM", "PERSONALIZED", "REPAIR", "REMOVE", "ADVERTISE",
    "ABORTEDONERROR", "SAVEDATA", "GLASS", "ROOTDIR", "TITLE", "COMPANY", "DATE", "TIME", "DATESEPARATOR",
    "TIMESEPARATOR", "DATEFORMAT", "TIMEFORMAT", "TEMPDIR", "SUPPORTDIR", "QZ_VERSION", "DARK", "MICA", "MSIFILE",
};

Text ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return Text();
    return FromW(path);
}

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

Text ReadOwnerValue(const wchar_t* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                        KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return Text();
    wchar_t value[512] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG rc = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? FromW(value) : Text();
}

// Visual styles in force for a program: the glass rule's last branch (the
// desktop window manager's composition is always off here).
bool StylesActive() {
    HMODULE uxtheme = ::LoadLibraryW(L"uxtheme.dll");
    if (uxtheme == nullptr) return false;
    using Query = BOOL(WINAPI*)();
    const auto appThemed = reinterpret_cast<Query>(::GetProcAddress(uxtheme, "IsAppThemed"));
    const auto themeActive = reinterpret_cast<Query>(::GetProcAddress(uxtheme, "IsThemeActive"));
    const bool active = appThemed && themeActive && appThemed() && themeActive();
    ::FreeLibrary(uxtheme);
    return active;
}

bool Windows11Build() {
    using Query = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto get = reinterpret_cast<Query>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
    OSVERSIONINFOW info = {sizeof(info)};
    return get != nullptr && get(&info) == 0 && info.dwMajorVersion >= 10 && info.dwBuildNumber >= 22000;
}

// Dark mode for programs, set for the test and put back after it.
class ScopedDarkTheme {
public:
    ScopedDarkTheme() {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        DWORD size = sizeof(saved_);
        had_ = ::RegQueryValueExW(key_, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved_),
                                  &size) == ERROR_SUCCESS;
        const DWORD dark = 0;
        ::RegSetValueExW(key_, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dark), sizeof(dark));
    }
    ~ScopedDarkTheme() {
        if (had_)
            ::RegSetValueExW(key_, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved_),
                             sizeof(saved_));
        else
            ::RegDeleteValueW(key_, L"AppsUseLightTheme");
        ::RegCloseKey(key_);
    }

private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    HKEY key_ = nullptr;
    DWORD saved_ = 1;
    bool had_ = false;
};

// A state file as an earlier run of a revision leaves it, keeping the
// variables `names`: six empty component blocks, the folder lines, the
// kept pairs and the closing pairs.
void PlantStateFile(const Text& stateFile, const std::vector<std::string>& names) {
    std::string planted = "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nC:\\Planted\r\nFALSE\r\nPlanted\r\n\r\nMARK\r\n1\r\n";
    for (const std::string& name : names) planted += name + "\r\nplanted\r\n";
    planted += "QUAV64WOW\r\n\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\nFALSE\r\nANAPPLYINSTALLWASCALLED\r\nFALSE\r\n";
    test::WriteAll(stateFile, planted);
}

// The kept pairs of a state file, from the planted MARK pair on.
std::map<std::string, Text> KeptValues(const Text& stateFile) {
    const std::vector<std::string> lines = Lines(test::ReadAll(stateFile));
    std::map<std::string, Text> values;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != "MARK") continue;
        for (size_t j = i; j + 1 < lines.size(); j += 2) values[lines[j]] = FromUtf8(lines[j + 1]);
        break;
    }
    return values;
}

Text StateFolder() { return ShellFolder(CSIDL_COMMON_APPDATA) + u"\\" + FromUtf8(kRevision) + u"\\"; }

Text NewRoot(const char* name) {
    const Text root = test::TempFolder() + FromUtf8(name) + u"-" + IntToText(std::random_device{}() % 1000000) + u"\\";
    EXPECT_TRUE(::CreateDirectoryW(W(root), nullptr));
    return root;
}

TEST(PredefinedVariablesProcess, ARealRunGivesTheTableValuesAndSetupPathReferencesTheSelfExtractorFolder) {
    const Text root = NewRoot("vars");
    const Text program = test::MakeSetupProgram(root, u"vars",
                                                std::string("title = Vars\nversion = 2.3.4\npublisher = Maker\n"
                                                            "revision code = ") +
                                                    kRevision + "\n> Comment\n");
    test::MakeResourceArchive(root + u"vars.res", {{u"readme.txt", "vars"}});

    const Text stateFolder = StateFolder();
    const Text stateFile = stateFolder + u"vars.dat";
    ::CreateDirectoryW(W(stateFolder), nullptr);
    PlantStateFile(stateFile, std::vector<std::string>(std::begin(kNames), std::end(kNames)));

    // A run as started from a self-extractor, with a log.
    const Text sfx = root + u"sfx\\pack.exe";
    const Text log = root + u"setup.log";
    const Text tail = u"/s /l=" + log + u" /m=" + sfx;
    {
        ScopedDarkTheme dark;
        ASSERT_EQ(test::RunSetup(u"\"" + program + u"\" " + tail, root).exitCode, 0);
    }

    std::map<std::string, Text> values = KeptValues(stateFile);
    for (const char* name : kNames) EXPECT_EQ(values.count(name), 1u) << name << " not written back";

    const Text exeDir = program.substr(0, program.rfind(u'\\') + 1);
    Text organization = ReadOwnerValue(L"RegisteredOrganization");
    if (organization.empty()) organization = u" ";
    const std::map<std::string, Text> expected = {
        {"QUAV_TIMEOUT", u"10"},
        {"QUAV_COMPRESS_INSTALLER_CACHE", u"FALSE"},
        {"QUAV_DISABLE_ROLLBACK", u"FALSE"},
        {"QUAV_DISABLE_VISTA_RESTART_MANAGER", u"FALSE"},
        {"CHARSET_OVERRIDE", u""},
        {"NATIVE_LOGGING", u""},
        {"NATIVE_ROLLBACK", u"TRUE"},
        {"NATIVE_HARDLINK", u"TRUE"},
        {"NATIVE_ERROR", u"PROMPT"},
        {"NATIVE_OVERWRITE", u"PROMPT"},
        {"NATIVE_OVERWRITE_OLDER", u"FALSE"},
        {"DELAYUNTIL_APPLYCHANGES", u"FALSE"},
        {"NATIVE_OVERRIDE_PERMISSIONS", u"FALSE"},
        {"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", u"FALSE"},
        {"NATIVE_PROGRESS", u"0"},
        {"IISHOST", u"localhost"},
        {"QUAVLOGO", u""},
        {"PROGRESSTEXT", u""},
        {"PROGRESSMODE", u""},
        {"LASTERROR", u""},
        {"COPYWEBLOCK", u""},
        {"SELECTED", u"0"},
        {"WINDOWHANDLE", u"0"},
        {"CUSTOM_TASKBAR_PROGRESS_PERCENT", u"0"},
        {"PROGRESS", u"0"},
        {"CUSTOM_TASKBAR_PROGRESS_ENABLED", u"FALSE"},
        {"ABORT", u"FALSE"},
        {"LICENSE", u"FALSE"},
        {"REBOOTCOMPUTER", u"FALSE"},
        {"CUSTOM_TASKBAR_PROGRESS_MAX", u"100"},
        {"USERNAME", ReadOwnerValue(L"RegisteredOwner")},
        {"USERCOMPANY", organization},
        {"RUNAPP", u"TRUE"},
        {"COMPLETE", u"TRUE"},
        {"MODIFY", u"TRUE"},
        {"ABORTONERROR", u"TRUE"},
        {"WIZARD", u"NEXT"},
        {"FX", u"SLIDE"},
        {"FXGROUND", u"BACKGROUND"},
        {"FXTIME", u"1000"},
        {"VERSION", u"2.3.4"},
        {"SILENT", u"TRUE"},
        // The switch values are read lower-cased.
        {"LOGGED", LowerCase(log)},
        {"CMDLINE", tail},
        {"REBOOTNOW", u"OK"},
        {"SFXPATH", LowerCase(root + u"sfx\\")},
        {"SFXFILE", u"pack.exe"},
        {"GPOPATH", u""},
        {"SETUPPATH", u"$SFXPATH$"},
        {"NEWLINE", u"$NEWLINE$"},  // CR LF, as the state file writes line breaks
        {"MINIMUM", u"FALSE"},
        {"PERSONALIZED", u"FALSE"},
        {"REPAIR", u"FALSE"},
        {"REMOVE", u"FALSE"},
        {"ADVERTISE", u"FALSE"},
        {"ABORTEDONERROR", u"FALSE"},
        {"SAVEDATA", u"FALSE"},
        {"GLASS", StylesActive() ? u"TRUE" : u"FALSE"},
        {"TITLE", u"Vars"},
        {"COMPANY", u"Maker"},
        {"QZ_VERSION", u"32.10"},
        {"DARK", u"TRUE"},
        {"MICA", Windows11Build() ? u"TRUE" : u"FALSE"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(values[name], value) << name;

    // Paths as the system spells them: compared ignoring case.
    const std::pair<const char*, Text> paths[] = {
        {"EXEFILE", program}, {"EXEDIR", exeDir}, {"ROOTDIR", exeDir}, {"TEMPDIR", root}};
    for (const auto& [name, value] : paths)
        EXPECT_TRUE(TextEqual(values[name], value, true)) << name << ": " << ToUtf8(values[name]);
    const Text support = values["SUPPORTDIR"];
    EXPECT_TRUE(TextEqual(support.substr(0, root.size()), root, true)) << ToUtf8(support);
    EXPECT_GT(support.size(), root.size());
    EXPECT_TRUE(TextEqual(values["MSIFILE"], support + u"vars.msi", true)) << ToUtf8(values["MSIFILE"]);

    // Date and time of the run, in the process's formats.
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const Text year = IntToText(now.wYear);
    const Text date = values["DATE"];
    EXPECT_TRUE(date.find(year) != Text::npos || date.find(year.substr(2)) != Text::npos) << ToUtf8(date);
    ASSERT_EQ(values["DATESEPARATOR"].size(), 1u);
    ASSERT_EQ(values["TIMESEPARATOR"].size(), 1u);
    EXPECT_NE(date.find(values["DATESEPARATOR"]), Text::npos);
    EXPECT_NE(values["TIME"].find(values["TIMESEPARATOR"]), Text::npos);
    EXPECT_FALSE(values["DATEFORMAT"].empty());
    EXPECT_FALSE(values["TIMEFORMAT"].empty());

    test::DeleteTree(stateFolder);
    test::DeleteTree(root);
}

// A setup named `name` with `title` whose script keeps its results: its
// state file is planted without kept names, so a silent run writes back
// only what the script keeps. The folders go with the object.
class KeepingScript {
public:
    KeepingScript(const char* name, const char* title, const std::string& script)
        : root_(NewRoot(name)), stateFile_(StateFolder() + FromUtf8(name) + u".dat") {
        const Text base = FromUtf8(name);
        program_ = test::MakeSetupProgram(
            root_, base, std::string("title = ") + title + "\nrevision code = " + kRevision + "\n" + script);
        test::MakeResourceArchive(root_ + base + u".res", {{u"readme.txt", name}});
        ::CreateDirectoryW(W(StateFolder()), nullptr);
        PlantStateFile(stateFile_, {});
    }
    ~KeepingScript() {
        test::DeleteTree(StateFolder());
        test::DeleteTree(root_);
    }
    KeepingScript(const KeepingScript&) = delete;
    KeepingScript& operator=(const KeepingScript&) = delete;

    // The kept values after a silent run; none when the run failed.
    std::map<std::string, Text> RunSilently() {
        if (test::RunSetup(u"\"" + program_ + u"\" /s", root_).exitCode != 0) {
            ADD_FAILURE() << "the run failed";
            return {};
        }
        return KeptValues(stateFile_);
    }

private:
    Text root_;
    Text stateFile_;
    Text program_;
};

TEST(ScriptResultsProcess, AScriptComputingWithMathematicsParseStringAndFormatStringKeepsItsResults) {
    KeepingScript compute("compute", "Compute",
                          "> Set Variable \"SUM\" \"0\"\n"
                          "> Set Variable \"I\" \"0\"\n"
                          "> Set Variable \"LIMIT\" \"10\"\n"
                          "> Label \"LOOP\"\n"
                          "> Mathematics \"$I$\" \"1\" \"0\" \"I\"\n"
                          "> Mathematics \"$SUM$\" \"$I$\" \"0\" \"SUM\"\n"
                          "> If \"$LIMIT$\" \"2\" \"$I$\" \"\"\n"
                          ">   GoTo Label \"LOOP\"\n"
                          "> End\n"
                          "> Mathematics \"$SUM$\" \"7\" \"4\" \"REM\"\n"
                          "> Mathematics \"$SUM$\" \"4\" \"3\" \"QUOTIENT\"\n"
                          "> Parse String \"C:\\dir\\file.txt\" \"\\\" \"HEAD\" \"TAIL\" \"1\" "
                          "\"FALSE\" \"FALSE\"\n"
                          "> Format String \"LINE\" \"{0}={1} ({2}, {3})\" "
                          "\"$SUM$$NEWLINE$$TAIL$$NEWLINE$$REM$$NEWLINE$$QUOTIENT$\"\n"
                          "> Set Variable \"RESULT$QUAV$QUAV$TRUE\" \"$LINE$ in $HEAD$\"\n");
    // 1 + 2 + ... + 10 = 55; 55 mod 7 = 6; 55 div 4 = 13.
    EXPECT_EQ(compute.RunSilently()["RESULT"], u"55=file.txt (6, 13) in C:\\dir");
}

Text LocaleText(LCTYPE item) {
    wchar_t buffer[256] = {};
    const int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, 256);
    return n > 1 ? FromW(buffer, static_cast<size_t>(n - 1)) : Text();
}

// The date of `when` as the system writes it in the locale's long or
// short form.
Text SystemDate(const SYSTEMTIME& when, DWORD form) {
    wchar_t buffer[128] = {};
    const int n = ::GetDateFormatW(LOCALE_USER_DEFAULT, form, &when, nullptr, buffer, 128);
    return n > 1 ? FromW(buffer, static_cast<size_t>(n - 1)) : Text();
}

std::vector<Text> SplitAt(Text text, char16_t separator) {
    std::vector<Text> parts;
    for (size_t at; (at = text.find(separator)) != Text::npos; text.erase(0, at + 1))
        parts.push_back(text.substr(0, at));
    parts.push_back(text);
    return parts;
}

// DATE and TIME of one statement come from one reading of the clock, so
// the parts of a kept "$DATE$#$TIME$" belong to one moment: the
// milliseconds of z and zzz agree, and a TIMEFORMAT of ddddd gives the
// short date that DATE shows with the process's own format.
TEST(ScriptResultsProcess, DateFormatAndTimeFormatSetByTheScriptShowTheirTokensInDateAndTime) {
    KeepingScript formats("datefmt", "DateFmt",
                          "> Set Variable \"DATEFORMAT\" \"dddddd|aaa|aaaa\"\n"
                          "> Set Variable \"TIMEFORMAT\" \"hh:nn:ss.zzz|z|t\"\n"
                          "> Set Variable \"NAMED$QUAV$QUAV$TRUE\" \"$DATE$#$TIME$\"\n"
                          "> Set Variable \"DATEFORMAT\" \"\"\n"
                          "> Set Variable \"TIMEFORMAT\" \"ddddd\"\n"
                          "> Set Variable \"SHORT$QUAV$QUAV$TRUE\" \"$DATE$#$TIME$\"\n");
    SYSTEMTIME before;
    ::GetLocalTime(&before);
    std::map<std::string, Text> values = formats.RunSilently();
    SYSTEMTIME after;
    ::GetLocalTime(&after);

    const std::vector<Text> named = SplitAt(values["NAMED"], u'#');
    ASSERT_EQ(named.size(), 2u) << ToUtf8(values["NAMED"]);
    const std::vector<Text> date = SplitAt(named[0], u'|');
    const std::vector<Text> time = SplitAt(named[1], u'|');
    ASSERT_EQ(date.size(), 3u) << ToUtf8(named[0]);
    ASSERT_EQ(time.size(), 3u) << ToUtf8(named[1]);

    // dddddd is the locale's long date of the run's day; aaa and aaaa the
    // short and long names of that day.
    EXPECT_TRUE(date[0] == SystemDate(before, DATE_LONGDATE) || date[0] == SystemDate(after, DATE_LONGDATE))
        << ToUtf8(date[0]);
    int weekday = -1;  // the locale counts from Monday
    for (int i = 0; i < 7; ++i)
        if (date[2] == LocaleText(LOCALE_SDAYNAME1 + i)) weekday = i;
    ASSERT_GE(weekday, 0) << ToUtf8(date[2]);
    EXPECT_EQ(date[1], LocaleText(LOCALE_SABBREVDAYNAME1 + weekday));
    EXPECT_NE(date[0].find(date[2]), Text::npos);

    // hh:nn:ss.zzz has two-digit fields with the locale's time separator
    // and three digits of milliseconds; z is the same milliseconds without
    // leading zeros; t is the hour and minute as the locale writes them
    // without seconds.
    const Text separator = LocaleText(LOCALE_STIME);
    ASSERT_EQ(separator.size(), 1u);
    const Text& precise = time[0];
    ASSERT_EQ(precise.size(), 12u) << ToUtf8(precise);
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 9u, 10u, 11u})
        EXPECT_TRUE(precise[i] >= u'0' && precise[i] <= u'9') << ToUtf8(precise);
    EXPECT_EQ(precise[2], separator[0]);
    EXPECT_EQ(precise[5], separator[0]);
    EXPECT_EQ(precise[8], u'.');
    const Text milliseconds = precise.substr(9);
    const size_t firstDigit = std::min(milliseconds.find_first_not_of(u'0'), size_t{2});
    EXPECT_EQ(time[1], milliseconds.substr(firstDigit));
    const auto field = [&precise](size_t at, size_t digits) { return std::stoi(ToUtf8(precise.substr(at, digits))); };
    SYSTEMTIME clock = before;
    clock.wHour = static_cast<WORD>(field(0, 2));
    clock.wMinute = static_cast<WORD>(field(3, 2));
    clock.wSecond = static_cast<WORD>(field(6, 2));
    clock.wMilliseconds = static_cast<WORD>(field(9, 3));
    // The moment lies within the run (unless the run went past midnight).
    const auto msOfDay = [](const SYSTEMTIME& t) {
        return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
    };
    if (msOfDay(after) >= msOfDay(before)) {
        EXPECT_GE(msOfDay(clock), msOfDay(before)) << ToUtf8(precise);
        EXPECT_LE(msOfDay(clock), msOfDay(after)) << ToUtf8(precise);
    }
    wchar_t shortTime[64] = {};
    ASSERT_GT(::GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &clock, nullptr, shortTime, 64), 0);
    EXPECT_EQ(ToUtf8(time[2]), ToUtf8(FromW(shortTime)));

    // With DATEFORMAT empty DATE has the process's short date, and ddddd
    // in TIMEFORMAT gives the same text.
    const std::vector<Text> shortDates = SplitAt(values["SHORT"], u'#');
    ASSERT_EQ(shortDates.size(), 2u) << ToUtf8(values["SHORT"]);
    EXPECT_TRUE(shortDates[0] == SystemDate(before, DATE_SHORTDATE) ||
                shortDates[0] == SystemDate(after, DATE_SHORTDATE))
        << ToUtf8(shortDates[0]);
    EXPECT_EQ(ToUtf8(shortDates[1]), ToUtf8(shortDates[0]));
}

}  // namespace
}  // namespace qiv
