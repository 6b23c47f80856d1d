// The overwrite processing's file facts on Windows: version information of
// real files read through version.dll, last-write times as local dates in
// two-second steps, and the date texts of the system default locale.
#include "engines/native_errors.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/variable_access.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

std::string Show(TextView t) { return ToUtf8(t); }

Text SystemFile(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    return FromW(dir, n) + u"\\" + FromW(name);
}

// A local date and time as the system default locale writes it.
Text LocaleDateTime(const SYSTEMTIME& when, bool withTime) {
    wchar_t date[128], time[128];
    EXPECT_GT(::GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &when, nullptr, date, 128), 0);
    if (!withTime) return FromW(date);
    EXPECT_GT(::GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &when, nullptr, time, 128), 0);
    return FromW(date) + u" " + FromW(time);
}

class NativeFileFactsWin : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("qiv-file-facts-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        ClearVariables();
    }

    // A plain text file written at the local time `when`.
    Text TextFile(const char* name, const SYSTEMTIME& when) {
        const fs::path path = dir_ / name;
        std::ofstream(path) << "plain text\n";
        FILETIME local, utc;
        EXPECT_TRUE(::SystemTimeToFileTime(&when, &local));
        EXPECT_TRUE(::LocalFileTimeToFileTime(&local, &utc));
        HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &utc));
        ::CloseHandle(file);
        return path.u16string();
    }

    fs::path dir_;
};

TEST_F(NativeFileFactsWin, SystemLibrariesHaveVersionsPlainFilesNone) {
    const Text kernel = SystemFile(L"kernel32.dll");
    const FileVersionNumbers version = NativeFileFacts().FileVersion(kernel);
    EXPECT_GT(version.Major, 0u) << Show(kernel);

    const SYSTEMTIME when{2019, 3, 1, 4, 13, 25, 36, 0};
    const Text plain = TextFile("plain.txt", when);
    const FileVersionNumbers none = NativeFileFacts().FileVersion(plain);
    EXPECT_EQ(none.Major | none.Minor | none.Release | none.Build, 0u);

    const FileComparison files = IsSourceNewer(kernel, plain);
    EXPECT_EQ(Show(files.SourceVersion), std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
                                             std::to_string(version.Release) + "." + std::to_string(version.Build));
    EXPECT_EQ(Show(files.TargetVersion), "<no version information>");
    EXPECT_EQ(Show(files.TargetDate), Show(LocaleDateTime(when, true)));
    // The target has no version: the dates decide, and kernel32 is the later.
    EXPECT_TRUE(files.Newer);
    // A versioned target never gets an unversioned source as newer.
    EXPECT_FALSE(IsSourceNewer(plain, kernel).Newer);
}

TEST_F(NativeFileFactsWin, DatesAreLocalInTwoSecondSteps) {
    struct Case {
        SYSTEMTIME written, shown;
        bool withTime;
    };
    const Case cases[] = {
        {{2019, 3, 1, 4, 13, 25, 37, 0}, {2019, 3, 1, 4, 13, 25, 36, 0}, true},
        {{2024, 12, 2, 31, 23, 59, 58, 0}, {2024, 12, 2, 31, 23, 59, 58, 0}, true},
        {{2020, 7, 3, 1, 0, 0, 0, 0}, {2020, 7, 3, 1, 0, 0, 0, 0}, false},  // midnight: the date alone
    };
    for (const Case& c : cases) {
        const Text file = TextFile("dated.txt", c.written);
        EXPECT_EQ(Show(FileDateText(file)), Show(LocaleDateTime(c.shown, c.withTime)));
    }
    EXPECT_EQ(Show(FileDateText(dir_.u16string() + u"\\missing.txt")), "<unknown date>");
    EXPECT_EQ(Show(FileDateText(dir_.u16string())), "<unknown date>");  // a folder has no file age

    const SYSTEMTIME early{2019, 3, 1, 4, 13, 25, 36, 0}, late{2019, 3, 1, 4, 13, 25, 40, 0};
    const Text older = TextFile("older.txt", early);
    const Text newer = TextFile("newer.txt", late);
    EXPECT_TRUE(IsSourceNewer(newer, older).Newer);
    EXPECT_FALSE(IsSourceNewer(older, newer).Newer);
    EXPECT_FALSE(IsSourceNewer(older, older).Newer);
}

TEST_F(NativeFileFactsWin, OnlyExistingFilesAreOverwriteCandidates) {
    const SYSTEMTIME when{2019, 3, 1, 4, 13, 25, 36, 0};
    const Text plain = TextFile("target.txt", when);
    EXPECT_TRUE(NativeFileFacts().FileExists(plain));
    EXPECT_FALSE(NativeFileFacts().FileExists(dir_.u16string()));
    EXPECT_FALSE(NativeFileFacts().FileExists(dir_.u16string() + u"\\missing.txt"));

    // A text file over a versioned library is never newer: with ALWAYS the
    // library stays, and a missing target is simply written.
    const Text library = (dir_ / "copy.dll").u16string();
    ASSERT_TRUE(::CopyFileW(W(SystemFile(L"kernel32.dll")), W(library), FALSE));
    SetVariable(u"NATIVE_OVERWRITE", u"ALWAYS", u"Test");
    NativeQuestionFields thread;
    bool write = true;
    EXPECT_FALSE(ProcessOverwrite(thread, plain, library, write));
    EXPECT_FALSE(write);
    EXPECT_FALSE(ProcessOverwrite(thread, plain, dir_.u16string() + u"\\new.dll", write));
    EXPECT_TRUE(write);
}

}  // namespace
}  // namespace qiv
