// The wrappers over the archive library other than extraction, against the
// in-process double of the library: arguments handed over, defaults put in
// place, error texts, the out-of-memory retries of ArchiveCreate, listing
// fields, and the password and overwrite callbacks.
#include "media/win/archive.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/string_list.h"
#include "core/win/wide.h"
#include "media/archive_switches.h"
#include "tests/media/win/archive_double.h"

namespace qiv {
namespace {

using test::Double;
using test::ScopedLibraryDouble;

// Drives the wrappers and then compares what the library double recorded: archive, switches, file
// lists, callbacks and password requests. The error numbers a call should meet are loaded into the
// double beforehand, one per call for creation and a single number for the other operations. A
// failing number n comes back as the text "#n", and success leaves the error text empty. The
// stored password and the overwrite answer are shared state that must be set before their
// callbacks are asked.
TStringList ListOf(std::initializer_list<const char16_t*> lines) {
    TStringList list;
    for (const char16_t* l : lines) list.Add(l);
    return list;
}

Text CurrentFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, buffer);
    Text folder = FromW(buffer, n);
    if (folder.back() != u'\\') folder += u'\\';
    return folder;
}

// Keeps the order of the calls, so one comparison checks both how many attempts were made and
// which level each used.
std::vector<Text> SwitchesOf(const std::vector<test::CreateCall>& calls) {
    std::vector<Text> out;
    for (const auto& c : calls) out.push_back(c.switches);
    return out;
}

// ---- Callbacks ----

TEST(ArchivePasswordCallback, HandsTheStoredPasswordOutOnce) {
    ScopedLibraryDouble library;
    wchar_t buffer[kArchivePasswordCapacity];
    EXPECT_EQ(ArchivePasswordCallback(buffer), 0) << "nothing stored";
    SetArchivePassword(u"s\u00E9cr\u00EBt");
    EXPECT_EQ(ArchivePasswordCallback(buffer), 1);
    EXPECT_EQ(FromW(buffer), u"s\u00E9cr\u00EBt");
    EXPECT_EQ(ArchivePasswordCallback(buffer), 0) << "the stored copy is consumed";
}

TEST(ArchivePasswordCallback, StaysWithinTheLibrarysBuffer) {
    ScopedLibraryDouble library;
    // Eight places more than the capacity, all filled with a marker, so that a write past the end
    // shows as a changed '#' and stays within the vector.
    std::vector<wchar_t> buffer(kArchivePasswordCapacity + 8, L'#');
    SetArchivePassword(Text(kArchivePasswordCapacity + 5, u'p'));
    EXPECT_EQ(ArchivePasswordCallback(buffer.data()), 1);
    // The password is five characters longer than the capacity. One place is needed for the
    // terminator, so the capacity less one character comes back and the rest is cut off.
    EXPECT_EQ(FromW(buffer.data()), Text(kArchivePasswordCapacity - 1, u'p'));
    EXPECT_EQ(buffer[kArchivePasswordCapacity], L'#') << "nothing written past the capacity";
}

TEST(ArchiveDefaultCallbacks, Answers) {
    ScopedLibraryDouble library;
    EXPECT_EQ(ArchiveNullProgress(L"x", 5, 10), 1);
    // 99 stands for a kind the callback has no name for. It gets the same answer as the named
    // ones, with or without a path.
    for (const uint32_t kind : {kQuerySourceUnreadable, kQueryOutputFailed, kQueryItemNotFound, 99u}) {
        EXPECT_EQ(ArchiveQueryCallback(kind, L"dir\\a.txt"), 1) << kind;
        EXPECT_EQ(ArchiveQueryCallback(kind, nullptr), 1) << kind;
    }
    // The stored flag decides the answer: with it on, even a call without names gives
    // kOverwriteAll; with it off, the call below gives kOverwriteYes.
    SetArchiveOverwriteAll(true);
    EXPECT_EQ(ArchiveOverwriteCallback(nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0), kOverwriteAll);
    SetArchiveOverwriteAll(false);
    EXPECT_EQ(ArchiveOverwriteCallback(L"C:\\t\\a.txt", 5, 0, 0x1234, 0x01D7, L"a.txt", 9, 0, 0x5678, 0x01D8),
              kOverwriteYes);
}

// ---- Switch texts ----

TEST(ArchiveSwitches, FollowsTheMachinesProcessorCount) {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    // ArchiveSwitchText is given the processor count, ArchiveSwitches finds it by itself. No
    // double is in place, so both must come to the machine's real number.
    EXPECT_EQ(ArchiveSwitches(u"2", true), ArchiveSwitchText(u"2", true, info.dwNumberOfProcessors));
}

TEST(ArchiveSwitches, SingleProcessorMachineHasNoThreads_ViaSeam) {
    ScopedLibraryDouble library;
    // Replaces only the source of the count. The blank after "off" is part of the search text, so
    // a longer value would not match.
    ArchiveUnit().processorCount = [] { return 1u; };
    for (const char16_t* level : {u"0", u"3", u"4", u"7"})
        EXPECT_NE(ArchiveSwitches(level, false).find(u"-mmt=off "), Text::npos) << ToUtf8(level);
}

// ---- ArchiveCreate ----

TEST(ArchiveCreate, OutOfMemoryOnEveryCallTriesTheLowerLevels_ViaSeam) {
    ScopedLibraryDouble library;
    // The header encryption choice must carry over into the switches of each retry, so the
    // sequence is run with it on and off.
    for (bool headerEncryption : {true, false}) {
        // Both rounds use the same double, so the calls of the first are dropped and the errors
        // loaded again.
        Double().creates.clear();
        // Number 1018 is the one that leads to a retry. Five are loaded but only four calls are
        // expected, so the attempts end by their own limit and not because the errors ran out.
        Double().createErrors = {1018, 1018, 1018, 1018, 1018};
        Text error;
        EXPECT_FALSE(ArchiveCreate(u"C:\\a.7z", u"pw", ArchiveSwitches(u"2", headerEncryption), 0, 2, error,
                                   nullptr, nullptr));
        EXPECT_EQ(error, u"#1018");
        // From level 2 the attempts go 2, 1, 0 and then 1 once more.
        EXPECT_EQ(SwitchesOf(Double().creates),
                  (std::vector<Text>{ArchiveSwitches(u"2", headerEncryption), ArchiveSwitches(u"1", headerEncryption),
                                     ArchiveSwitches(u"0", headerEncryption),
                                     ArchiveSwitches(u"1", headerEncryption)}));
    }
}

TEST(ArchiveCreate, RetriesEndAtSuccessOrAnotherError_ViaSeam) {
    struct Case {
        const char16_t* level;
        // Used up one per call: {1018, 1018, 0} from level 4 fails at 4 and 3 and succeeds at 2.
        std::vector<int32_t> errors;
        bool ok;
        const char16_t* error;
        std::vector<const char16_t*> levelsTried;
    };
    // A retry follows only 1018. In the second row the 9 met at level 2 ends the attempts and
    // becomes the error text, although lower levels remain.
    const Case cases[] = {
        {u"4", {1018, 1018, 0}, true, u"", {u"4", u"3", u"2"}},
        {u"3", {1018, 9}, false, u"#9", {u"3", u"2"}},
        {u"2", {1018, 0}, true, u"", {u"2", u"1"}},
        {u"4", {5}, false, u"#5", {u"4"}},
        {u"6", {1018, 1018, 1018, 0}, true, u"", {u"4", u"3", u"2", u"1"}},  // level 6 reads as level 4
    };
    for (const Case& c : cases) {
        ScopedLibraryDouble library;
        Double().createErrors = c.errors;
        // Old text shows that a success empties the error and does not merely leave it alone.
        Text error = u"stale";
        EXPECT_EQ(ArchiveCreate(u"C:\\a.7z", u"", ArchiveSwitches(c.level, false), 0, 2, error, nullptr, nullptr),
                  c.ok)
            << ToUtf8(c.level);
        EXPECT_EQ(error, c.error) << ToUtf8(c.level);
        std::vector<Text> expected;
        for (const char16_t* l : c.levelsTried) expected.push_back(ArchiveSwitches(l, false));
        EXPECT_EQ(SwitchesOf(Double().creates), expected) << ToUtf8(c.level);
    }
}

TEST(ArchiveCreate, UnrecognisedSwitchesAreNotRetried_ViaSeam) {
    // Levels 1 and 0 are steps of a retry that began higher, but a call that starts with them gets
    // none, just like switches of another form.
    for (const Text& switches : {Text(u"-ssw -mx9"), ArchiveSwitches(u"1", true), ArchiveSwitches(u"0", false)}) {
        ScopedLibraryDouble library;
        // The second call would succeed, so an unwanted retry would show in the result as well as
        // in the count.
        Double().createErrors = {1018, 0};
        Text error;
        EXPECT_FALSE(ArchiveCreate(u"C:\\a.7z", u"", switches, 0, 2, error, nullptr, nullptr));
        EXPECT_EQ(error, u"#1018");
        EXPECT_EQ(Double().creates.size(), 1u) << ToUtf8(switches);
    }
}

TEST(ArchiveCreate, HandsOverTheListsAndArguments_ViaSeam) {
    ScopedLibraryDouble library;
    // The first and last entries differ only in letter case and count as duplicates.
    TStringList first = ListOf({u"C:\\src\\Readme.txt", u"C:\\src\\*.*", u"C:\\SRC\\readme.TXT"});
    TStringList second = ListOf({u"rel\\x.dat", u"D:\\more\\*.*"});
    Text error;
    const Text switches = ArchiveSwitches(u"3", true);
    // The list recorded as second is passed before the one recorded as first.
    ASSERT_TRUE(ArchiveCreate(u"C:\\out\\a.7z", u"pw", switches, 130, 1, error, &second, &first));
    EXPECT_EQ(error, u"");
    // Duplicates go from the caller's list too; the later entry stays.
    EXPECT_EQ(first.Lines(), (std::vector<Text>{u"C:\\src\\*.*", u"C:\\SRC\\readme.TXT"}));
    ASSERT_EQ(Double().creates.size(), 1u);
    const test::CreateCall& c = Double().creates[0];
    EXPECT_EQ(c.archive, u"C:\\out\\a.7z");
    EXPECT_EQ(c.password, u"pw");
    EXPECT_EQ(c.switches, switches);
    EXPECT_EQ(c.formatCode, 130);
    EXPECT_EQ(c.modeCode, 1);
    // "*.*" is handed over as "*", because to the library a dot in the pattern would have to be in
    // the name. The caller's own list keeps "*.*", as the check above shows.
    EXPECT_EQ(c.first.paths, (std::vector<Text>{u"C:\\src\\*", u"C:\\SRC\\readme.TXT"}));
    // A relative path is completed with the process's current folder, while one with a drive keeps
    // its place.
    EXPECT_EQ(c.second.paths, (std::vector<Text>{CurrentFolder() + u"rel\\x.dat", u"D:\\more\\*"}));
    // No callbacks were passed, so the wrapper puts in its defaults.
    EXPECT_EQ(c.progress, &ArchiveNullProgress);
    EXPECT_EQ(c.query, &ArchiveQueryCallback);
    EXPECT_EQ(c.trimsBefore, 1) << "the working set is trimmed before the first call";
}

int32_t WINAPI OwnProgress(const wchar_t*, int64_t, int64_t) { return 1; }
int32_t WINAPI OwnQuery(uint32_t, const wchar_t*) { return 1; }

TEST(ArchiveCreate, NoListsAreEmptyRecordsAndOwnCallbacksAreUsed_ViaSeam) {
    ScopedLibraryDouble library;
    Text error;
    ASSERT_TRUE(ArchiveCreate(u"a.7z", u"", u"-ssw", 0, 2, error, nullptr, nullptr, &OwnProgress, &OwnQuery));
    const test::CreateCall& c = Double().creates.at(0);
    // A missing list still reaches the library as a record, with a null files pointer and no
    // paths.
    EXPECT_TRUE(c.first.filesNull);
    EXPECT_TRUE(c.first.paths.empty());
    EXPECT_TRUE(c.second.filesNull);
    EXPECT_EQ(c.progress, &OwnProgress);
    EXPECT_EQ(c.query, &OwnQuery);
}

// ---- ArchiveDelete ----

TEST(ArchiveDelete, ItemNamesAsInsideTheArchiveAndTheLibrarysError_ViaSeam) {
    ScopedLibraryDouble library;
    const TStringList files = ListOf({u"a\\b.txt", u"docs\\*.*"});
    Text error = u"stale";
    ASSERT_TRUE(ArchiveDelete(u"C:\\x.7z", u"pw", error, &files));
    EXPECT_EQ(error, u"");
    // This reference is used only before the next delete, which adds a record and may move the
    // earlier ones.
    const test::DeleteCall& d = Double().deletes.at(0);
    EXPECT_EQ(d.archive, u"C:\\x.7z");
    EXPECT_EQ(d.password, u"pw");
    // Names inside the archive stay relative: unlike in creation, no current folder is put in
    // front, but "*.*" still becomes "*".
    EXPECT_EQ(d.files.paths, (std::vector<Text>{u"a\\b.txt", u"docs\\*"}));
    EXPECT_EQ(d.progress, &ArchiveNullProgress);
    EXPECT_EQ(d.query, &ArchiveQueryCallback);

    // The number on which creation retries. Here the two recorded deletes are the earlier success
    // and this one failed attempt.
    Double().deleteError = 1018;
    EXPECT_FALSE(ArchiveDelete(u"C:\\x.7z", u"", error, nullptr));
    EXPECT_EQ(error, u"#1018");
    EXPECT_EQ(Double().deletes.size(), 2u) << "deleting is never retried";
}

// ---- ArchiveTest ----

TEST(ArchiveTest, APasswordAskedForTwiceIsGivenOnlyTheFirstTime_ViaSeam) {
    ScopedLibraryDouble library;
    // Makes the double ask twice within one call. The callback gives the stored password away with
    // the first answer, so the second request gets 0 and no password.
    Double().passwordAsks = 2;
    Text error;
    ASSERT_TRUE(ArchiveTest(u"C:\\x.7z", u"pw", error));
    ASSERT_EQ(Double().passwordRequests.size(), 2u);
    EXPECT_EQ(Double().passwordRequests[0].answer, 1);
    EXPECT_EQ(Double().passwordRequests[0].password, u"pw");
    EXPECT_EQ(Double().passwordRequests[1].answer, 0);
}

// Gives a text that differs from both "pw" and "kept", so the test can tell which source answered.
int32_t WINAPI OwnPassword(wchar_t* buffer) {
    buffer[0] = L'o';
    buffer[1] = 0;
    return 1;
}

TEST(ArchiveTest, OwnPasswordCallbackLeavesTheStoredPasswordAlone_ViaSeam) {
    ScopedLibraryDouble library;
    SetArchivePassword(u"kept");
    Text error;
    ASSERT_TRUE(ArchiveTest(u"C:\\x.7z", u"pw", error, nullptr, &OwnPassword));
    EXPECT_EQ(Double().passwordRequests.at(0).password, u"o");
    // The "pw" argument did not replace the stored password, and the request did not use it up.
    EXPECT_EQ(ArchiveUnit().password, u"kept");
}

TEST(ArchiveTest, FailureGivesHashAndNumber_ViaSeam) {
    ScopedLibraryDouble library;
    // The number is written in plain decimal whatever its length, so 2 gives "#2" and 12345 gives
    // "#12345".
    for (int32_t number : {2, 1018, 12345}) {
        Double().testError = number;
        Text error;
        EXPECT_FALSE(ArchiveTest(u"C:\\x.7z", u"", error));
        EXPECT_EQ(error, u"#" + IntToText(number));
    }
}

// ---- ArchiveList ----

FILETIME Utc(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    // The third field is the day of the week, which SystemTimeToFileTime ignores, so zero does for
    // any date.
    SYSTEMTIME st{year, month, 0, day, hour, minute, second, 0};
    FILETIME ft{};
    ::SystemTimeToFileTime(&st, &ft);
    return ft;
}

TEST(ArchiveList, EveryGivenListGetsOneLinePerEntry_ViaSeam) {
    ScopedLibraryDouble library;
    const FILETIME t1 = Utc(2021, 3, 4, 5, 6, 7);
    const FILETIME t2 = Utc(2019, 12, 31, 23, 59, 58);
    // The size is above 4294967295 and is cut short if it passes through 32 bits. The attributes
    // have the top bit set: 0x80000020 is 2147483648 + 32 = 2147483680, which would turn negative
    // if read as signed.
    Double().AddEntry(L"dir\\a.txt", 5000000000LL, 123, 0x80000020u, t1);
    Double().AddEntry(L"\u03A9mega \u00FC.bin", 0, 0, 0x10u, t2);
    // Two lists start with an old line, which must be gone afterwards and not stand before the new
    // entries.
    TStringList names = ListOf({u"stale"}), attributes = ListOf({u"stale"}), sizes, packed, times;
    Text error;
    ASSERT_TRUE(ArchiveList(u"C:\\x.7z", u"pw", error, &names, &attributes, &sizes, &packed, &times));
    EXPECT_EQ(names.Lines(), (std::vector<Text>{u"dir\\a.txt", u"\u03A9mega \u00FC.bin"}));
    EXPECT_EQ(attributes.Lines(), (std::vector<Text>{u"2147483680", u"16"}));
    EXPECT_EQ(sizes.Lines(), (std::vector<Text>{u"5000000000", u"0"}));
    EXPECT_EQ(packed.Lines(), (std::vector<Text>{u"123", u"0"}));
    // Only the pairing of times with entries is checked here; the form of the text has its own
    // tests below.
    EXPECT_EQ(times.Lines(), (std::vector<Text>{ArchiveEntryTimeText(t1), ArchiveEntryTimeText(t2)}));
    EXPECT_EQ(Double().closed.size(), 1u) << "the listing is closed";
    EXPECT_EQ(Double().passwordRequests.at(0).password, u"pw");
}

TEST(ArchiveList, ListsNotGivenAreSkipped_ViaSeam) {
    ScopedLibraryDouble library;
    Double().AddEntry(L"only.txt", 1);
    TStringList sizes;
    Text error;
    // Only the sizes are asked for; the null lists on both sides must neither be filled nor shift
    // the value into another list.
    ASSERT_TRUE(ArchiveList(u"C:\\x.7z", u"", error, nullptr, nullptr, &sizes, nullptr, nullptr));
    EXPECT_EQ(sizes.Lines(), (std::vector<Text>{u"1"}));
}

TEST(ArchiveList, FailedOpenGivesTheErrorAndIsNotClosed_ViaSeam) {
    ScopedLibraryDouble library;
    Double().AddEntry(L"x");
    // The open fails although an entry exists, so no listing is handed out and there is nothing to
    // close.
    Double().listError = 3;
    TStringList names = ListOf({u"stale"});
    Text error;
    EXPECT_FALSE(ArchiveList(u"C:\\missing.7z", u"", error, &names, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(error, u"#3");
    EXPECT_TRUE(names.Empty()) << "emptied before the call";
    EXPECT_TRUE(Double().closed.empty());
}

TEST(ArchiveList, NormalisedPathIsFolderWithBackslashAndName_ViaSeam) {
    ScopedLibraryDouble library;
    Text error;
    // "C:x.7z" is split into the folder "C:" and the name, and joined again with a backslash. With
    // the last argument false the path goes to the library as given.
    ASSERT_TRUE(ArchiveList(u"C:x.7z", u"", error, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true));
    ASSERT_TRUE(ArchiveList(u"C:x.7z", u"", error, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false));
    EXPECT_EQ(Double().lists, (std::vector<Text>{u"C:\\x.7z", u"C:x.7z"}));
}

TEST(ArchiveEntryTimeText, LocalTimeInTwoSecondSteps) {
    // A UTC time whose local form is 2022-06-15 10:20:31 (odd second).
    SYSTEMTIME localSt{2022, 6, 0, 15, 10, 20, 31, 0};
    // Starting from local time and converting to UTC lets the test expect the same clock time in
    // any time zone.
    FILETIME local{}, utc{};
    ASSERT_TRUE(::SystemTimeToFileTime(&localSt, &local));
    ASSERT_TRUE(::LocalFileTimeToFileTime(&local, &utc));
    SYSTEMTIME even = localSt;
    // DOS times count seconds in steps of two, so the odd second 31 is shown as 30.
    even.wSecond = 30;
    wchar_t date[64], time[64];
    // Date and time are formatted with the user's own settings, so the expected text follows the
    // machine's locale.
    ASSERT_GT(::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &even, nullptr, date, 64), 0);
    ASSERT_GT(::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &even, nullptr, time, 64), 0);
    EXPECT_EQ(ArchiveEntryTimeText(utc), FromW(date) + u" " + FromW(time));
}

TEST(ArchiveEntryTimeText, MidnightShowsTheDateAloneAndOldTimesNothing) {
    // 2 January 2020 at exactly 00:00:00 local time, the case in which the time part is left out.
    SYSTEMTIME localSt{2020, 1, 0, 2, 0, 0, 0, 0};
    FILETIME local{}, utc{};
    ASSERT_TRUE(::SystemTimeToFileTime(&localSt, &local));
    ASSERT_TRUE(::LocalFileTimeToFileTime(&local, &utc));
    wchar_t date[64];
    ASSERT_GT(::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &localSt, nullptr, date, 64), 0);
    EXPECT_EQ(ArchiveEntryTimeText(utc), FromW(date));
    // DOS dates start in 1980, so a time in 1975 has no such form and gives an empty text.
    EXPECT_EQ(ArchiveEntryTimeText(Utc(1975, 5, 5, 12, 0, 0)), u"") << "before DOS times begin";
}

// ---- Failures inside a wrapper ----

TEST(ArchiveWrappers, AMissingEntryPointBecomesTheErrorText_ViaSeam) {
    ScopedLibraryDouble library;
    // A table with no functions bound. Each wrapper must fail with a text naming the function it
    // needed, and not call through an empty entry.
    ArchiveUnit().library = ArchiveLibraryFunctions();
    Text error;
    EXPECT_FALSE(ArchiveTest(u"a.7z", u"", error));
    EXPECT_NE(error.find(u"TestArchive"), Text::npos) << ToUtf8(error);
    EXPECT_FALSE(ArchiveCreate(u"a.7z", u"", u"", 0, 2, error, nullptr, nullptr));
    EXPECT_NE(error.find(u"CreateArchive"), Text::npos) << ToUtf8(error);
    // Listing needs OpenListArchive first, so that is the name reported even though the other
    // entries are empty too.
    EXPECT_FALSE(ArchiveList(u"a.7z", u"", error, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NE(error.find(u"OpenListArchive"), Text::npos) << ToUtf8(error);
}

}  // namespace
}  // namespace qiv
