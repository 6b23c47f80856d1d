// Archives that qiv.lib writes: checked by the Linux 7zz (test and
// technical listing) and read back through the library.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/archive/win/archive_test_support.h"

namespace qiv::test {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search goes on one character after each hit, so overlapping occurrences would count too.
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The "Method = ..." line of one item in "7zz l -slt" output.
std::string ItemMethod(const std::string& listing, const std::string& path) {
    // The line break after the path keeps a longer name that begins the same way from matching.
    // The result starts 9 characters after the hit, the length of "Method = ", and ends before the
    // line break.
    const size_t at = listing.find("Path = " + path + "\n");
    if (at == std::string::npos) return "<no item " + path + ">";
    const size_t m = listing.find("Method = ", at);
    if (m == std::string::npos) return "<no method>";
    return listing.substr(m + 9, listing.find('\n', m) - m - 9);
}

// Googletest makes a new object for each test, so source_ is read again every time, while the
// 7z.dll binding carries over from test to test.
class ArchiveCreate : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the binding's work folder and the source tree are both located
        // through this variable. A fatal failure here keeps the test body from running.
        ASSERT_FALSE(FixturePath(Text()).empty()) << "QIV_ARCHIVE_FIXTURES is set by the ctest fixture";
        BindSevenZipOnce();
        source_ = ReadTree(FixturePath(u"src"));
    }

    // Writes an archive of the whole source tree.
    int32_t Create(const Text& archive, int32_t format, const Text& switches, const wchar_t* password,
                   int32_t mode = kModeNew) {
        // The wildcard stores what is inside src without the folder name, so an item is called
        // readme.txt and not src\readme.txt. ExpectRoundTrip relies on this when it compares the
        // extracted tree directly with source_.
        FileList first({FixturePath(u"src\\*")});
        return ::CreateArchive(W(archive), format, first.Get(), nullptr, mode, W(switches), password, nullptr,
                               nullptr, 0);
    }

    // Extracts through the library and compares with the source tree.
    void ExpectRoundTrip(const Text& archive, const wchar_t* password) {
        // A new target folder for each call means that leftovers of an earlier extraction cannot
        // hide a missing item or add one.
        const Text target = NewWorkFolder(u"back");
        ASSERT_EQ(::ExtractArchive(W(archive), 1, W(target), nullptr, 0, password, nullptr, nullptr, nullptr,
                                   nullptr),
                  1)
            << Show(archive) << " error " << ::GetLastArchiveError();
        // The maps are compared inside EXPECT_TRUE, so a difference does not print the bytes of
        // every file.
        EXPECT_TRUE(ReadTree(target) == source_) << Show(archive);
    }

    std::map<Text, std::string> source_;
};

// Each case goes through the same path: create with the library, let 7zz test and list the
// archive, list it again with a wrong password, then extract with the library. An error that the
// library makes the same way in writing and reading would pass the round trip alone, so 7zz is
// asked first.
TEST_F(ArchiveCreate, LevelSwitchTextsGiveTheMethodChainSolidityAndHeaderEncryption) {
    const struct {
        const char16_t* switches;
        const wchar_t* password;
        // Only the beginning of the method is compared. "LZMA2:" stops before the dictionary size,
        // because 7-Zip lowers that to fit the small source tree;
        // DictionarySizeOfTheSwitchTextIsWritten checks the size.
        const char* method;  // of readme.txt (7-Zip adds its own filter to .exe files)
        bool solid;
        // True only when -mhe=on and a password come together. The fifth case has the switch but
        // no password and the sixth a password with the switch off; in both the names stay
        // readable.
        bool headersEncrypted;
    } cases[] = {
        {u"-ssw -mhe=off -mmt=2 -ms=off -mhc=off -m0=None -m0=Copy ", L"", "Copy", false, false},
        {u"-ssw -mhe=off -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=hc4 -m1fb=64 ", L"",
         "BCJ2 LZMA2:", true, false},
        {u"-ssw -mhe=on -mmt=15 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=bt4 -m1fb=64 ", L"Level2Pw",
         "BCJ2 LZMA2:", true, true},
        {u"-ssw -mhe=on -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=25 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 "
         u"-m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 ",
         L"Level3Pw", "BCJ2 LZMA2:", true, true},
        {u"-ssw -mhe=on -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 "
         u"-m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 ",
         L"", "BCJ2 LZMA2:", true, false},
        {u"-ssw -mhe=off -mmt=off -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 "
         u"-m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 ",
         L"Level4Pw", "BCJ2 LZMA2:", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.switches));
        const Text archive = NewWorkFolder(u"level") + u"\\out.7z";
        ASSERT_EQ(Create(archive, kFormat7z, c.switches, c.password), 1) << ::GetLastArchiveError();
        const std::string pw = ToUtf8(FromW(c.password));
        const std::string unix = UnixPath(archive);
        // A password is always given, "none" when the archive should have no encryption. 7zz then
        // has no reason to ask for one, and an archive that is encrypted by mistake fails the
        // test.
        EXPECT_TRUE(Contains(Run7zz("t -p" + (pw.empty() ? std::string("none") : pw) + " " + unix),
                             "Everything is Ok"));
        const std::string listing = Run7zz("l -slt -p" + (pw.empty() ? std::string("none") : pw) + " " + unix);
        const std::string method = ItemMethod(listing, "readme.txt");
        // rfind with position 0 can match only at the start, so this is a test for a prefix and
        // not for a part somewhere inside.
        EXPECT_EQ(method.rfind(c.method, 0), 0u) << method;
        // The bonds send BCJ2's three streams through three LZMA2 coders.
        const bool bonds = Text(c.switches).find(u"-mb0s2:3") != Text::npos;
        // Three coders with the bonds, one for the plain BCJ2 and LZMA2 chain, none for the Copy
        // case.
        EXPECT_EQ(Count(method, "LZMA2:"), bonds ? 3 : (Contains(method, "LZMA2") ? 1 : 0)) << method;
        // Content encryption depends on the password alone: the last case expects 7zAES although
        // its headers are not encrypted.
        EXPECT_EQ(Contains(method, "7zAES"), !pw.empty()) << method;
        EXPECT_EQ(Contains(listing, "Solid = +"), c.solid) << listing.substr(0, 600);
        // Encrypted headers: a wrong password cannot even list the names.
        const std::string wrong = Run7zz("l -slt -pwrong " + unix);
        EXPECT_EQ(Contains(wrong, "Wrong password"), c.headersEncrypted) << wrong;
        EXPECT_EQ(Contains(wrong, "readme.txt"), !c.headersEncrypted) << wrong;
        ExpectRoundTrip(archive, c.password);
    }
}

TEST_F(ArchiveCreate, DictionarySizeOfTheSwitchTextIsWritten) {
    // 7-Zip shrinks the dictionary to the data, so 32 MiB of data show the
    // full 2^25 bytes of level 3's first coder. (Level 4's 2^26 bytes with
    // bt4 need more memory than a 32-bit process under Wine finds in one
    // piece; the library answers 1018 then, and the engine retries with a
    // smaller level.)
    const Text folder = NewWorkFolder(u"dict");
    {
        // The inner block closes the handle before the library reads the file. It is opened
        // without sharing, so no other opening could succeed while it lives.
        UniqueKernelHandle big(::CreateFileW(W(folder + u"\\big.bin"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                             nullptr));
        ASSERT_TRUE(big);
        LARGE_INTEGER size;
        // 32 << 20 is 33554432, exactly 2^25. The extra 4096 bytes put the data just above the
        // dictionary, so there is no cause to shrink it and the listing must say 25.
        size.QuadPart = (32 << 20) + 4096;
        // Moving the file pointer and setting the end there gives the file its size without
        // writing 32 MiB from the test.
        ASSERT_TRUE(::SetFilePointerEx(big.Get(), size, nullptr, FILE_BEGIN) && ::SetEndOfFile(big.Get()));
    }
    const Text archive = folder + u"\\big.7z";
    FileList first({folder + u"\\big.bin"});
    ASSERT_EQ(::CreateArchive(W(archive), kFormat7z, first.Get(), nullptr, kModeNew,
                              L"-ssw -mhe=off -mmt=2 -ms=on -mhc=on -m0=LZMA2 -m0d=25 -m0mf=bt4 -m0fb=64 ", L"",
                              nullptr, nullptr, 0),
              1)
        << ::GetLastArchiveError();
    const std::string listing = Run7zz("l -slt " + UnixPath(archive));
    // The whole method is compared here, so the check also fails if another coder or filter joins
    // the single LZMA2.
    EXPECT_EQ(ItemMethod(listing, "big.bin"), "LZMA2:25") << listing;
}

TEST_F(ArchiveCreate, Level4OnLargeDataIsOutOfMemoryAndLevel3Fits) {
    // The engine retries a creation that fails with 1018 at the next lower
    // level: with 64 MiB of data level 4 (2^26 bytes per dictionary, two
    // threads) does not fit into a 32-bit process, level 3 does.
    const Text folder = NewWorkFolder(u"oom");
    {
        UniqueKernelHandle big(::CreateFileW(W(folder + u"\\big.bin"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                             nullptr));
        ASSERT_TRUE(big);
        LARGE_INTEGER size;
        // 64 << 20 is 2^26 bytes, as large as the dictionary of level 4, so 7-Zip cannot make the
        // dictionary smaller and avoid the memory shortage that this test needs.
        size.QuadPart = 64 << 20;
        ASSERT_TRUE(::SetFilePointerEx(big.Get(), size, nullptr, FILE_BEGIN) && ::SetEndOfFile(big.Get()));
    }
    FileList first({folder + u"\\big.bin"});
    const wchar_t* level4 =
        L"-ssw -mhe=off -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 "
        L"-m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 ";
    // Differs from level4 only in -m1d, 25 instead of 26. The dictionary of the first LZMA2 coder,
    // 32 MiB against 64 MiB, therefore decides between success and failure.
    const wchar_t* level3 =
        L"-ssw -mhe=off -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=25 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 "
        L"-m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 ";
    const Text archive = folder + u"\\big.7z";
    EXPECT_EQ(::CreateArchive(W(archive), kFormat7z, first.Get(), nullptr, kModeNew, level4, L"", nullptr, nullptr, 0),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorOutOfMemory);
    // The failed attempt must leave nothing behind, since the next creation writes to the same
    // path, as a retry at a lower level would.
    EXPECT_FALSE(Exists(archive));
    ASSERT_EQ(::CreateArchive(W(archive), kFormat7z, first.Get(), nullptr, kModeNew, level3, L"", nullptr, nullptr, 0),
              1)
        << ::GetLastArchiveError();
    EXPECT_NE(Run7zz("t " + UnixPath(archive)).find("Everything is Ok"), std::string::npos);
}

// Formats that hold a tree get the whole source and a full round trip. The one-file streams get
// readme.txt alone and must refuse a second file.
TEST_F(ArchiveCreate, EachFormatCodeWritesItsFormat) {
    const struct {
        int32_t code;
        const char* type;
        bool oneFile;
    } cases[] = {
        {kFormat7z, "7z", false},   {kFormatZip, "zip", false},  {kFormatTar, "tar", false},
        {kFormatWim, "wim", false}, {kFormatXz, "xz", true},     {kFormatGzip, "gzip", true},
        {kFormatBzip2, "bzip2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Text folder = NewWorkFolder(u"format");
        // The same neutral ending serves every format, so the type that 7zz reports has to come
        // from the format code and not from the file name.
        const Text archive = folder + u"\\out.arc";
        if (c.oneFile) {
            FileList first({FixturePath(u"src\\readme.txt")});
            ASSERT_EQ(::CreateArchive(W(archive), c.code, first.Get(), nullptr, kModeNew, L"", L"", nullptr,
                                      nullptr, 0),
                      1)
                << ::GetLastArchiveError();
            const Text target = NewWorkFolder(u"format-back");
            ASSERT_EQ(::ExtractArchive(W(archive), 1, W(target), nullptr, 0, L"", nullptr, nullptr, nullptr, nullptr),
                      1)
                << ::GetLastArchiveError();
            const auto tree = ReadTree(target);
            // Fatal on purpose: with an empty tree the next line would dereference begin() of an
            // empty map. Only the bytes are compared, which leaves open the name under which the
            // single file comes back.
            ASSERT_EQ(tree.size(), 1u);
            EXPECT_TRUE(tree.begin()->second == source_[u"readme.txt"]);
            // A second file does not fit into a one-file stream.
            FileList two({FixturePath(u"src\\readme.txt"), FixturePath(u"src\\empty.txt")});
            EXPECT_EQ(::CreateArchive(W(folder + u"\\two.arc"), c.code, two.Get(), nullptr, kModeNew, L"", L"",
                                      nullptr, nullptr, 0),
                      0);
            EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorUnsupported);
        } else {
            ASSERT_EQ(Create(archive, c.code, u"", L""), 1) << ::GetLastArchiveError();
            ExpectRoundTrip(archive, L"");
        }
        const std::string listing = Run7zz("l -slt " + UnixPath(archive));
        // The line break ends the comparison at the full type name, so a longer type that starts
        // with the same letters does not pass.
        EXPECT_TRUE(Contains(listing, std::string("Type = ") + c.type + "\n")) << listing.substr(0, 500);
    }
    // Codes between and beyond the known ones, and a negative one, must end as an argument error
    // and not fall back to some default format.
    for (int32_t unknown : {2, 3, 7, 129, 131, -1}) {
        EXPECT_EQ(Create(NewWorkFolder(u"format") + u"\\x.arc", unknown, u"", L""), 0);
        EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorArgument) << unknown;
    }
}

// Sets only the last write time, to midnight UTC on 1 June of the year; the fields not named stay
// zero. Opening with FILE_WRITE_ATTRIBUTES is enough for that and leaves the content alone.
void SetTime(const Text& path, int year) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = 6;
    st.wDay = 1;
    FILETIME ft;
    ::SystemTimeToFileTime(&st, &ft);
    UniqueKernelHandle f(::CreateFileW(W(path), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(f);
    ::SetFileTime(f.Get(), nullptr, nullptr, &ft);
}

// Uses EXPECT because a fatal assertion cannot leave a function that returns a value. After a
// failed extraction the caller still gets what was written. The password is empty, so this serves
// unencrypted archives only.
std::map<Text, std::string> Contents(const Text& archive) {
    const Text target = NewWorkFolder(u"contents");
    EXPECT_EQ(::ExtractArchive(W(archive), 1, W(target), nullptr, 0, L"", nullptr, nullptr, nullptr, nullptr), 1)
        << ::GetLastArchiveError();
    return ReadTree(target);
}

// The archive starts with files from 2020. The folder then offers a.txt from 2010 and b.txt from
// 2022: adding takes both, so a.txt becomes "a2", while updating takes only the newer one and
// keeps "a1". Only kModeNew drops old.txt, which the folder does not have.
TEST_F(ArchiveCreate, ModeCodesReplaceAddOrUpdate) {
    const struct {
        int32_t mode;
        // a.txt is older in the folder than in the archive, b.txt newer,
        // c.txt is new; the archive also holds old.txt.
        std::map<Text, std::string> expected;
    } cases[] = {
        {kModeNew, {{u"a.txt", "a2"}, {u"b.txt", "b2"}, {u"c.txt", "c2"}}},
        {kModeAdd, {{u"a.txt", "a2"}, {u"b.txt", "b2"}, {u"c.txt", "c2"}, {u"old.txt", "o1"}}},
        {kModeUpdate, {{u"a.txt", "a1"}, {u"b.txt", "b2"}, {u"c.txt", "c2"}, {u"old.txt", "o1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const Text work = NewWorkFolder(u"mode");
        const Text one = work + u"\\one", two = work + u"\\two";
        ::CreateDirectoryW(W(one), nullptr);
        ::CreateDirectoryW(W(two), nullptr);
        for (const auto& [name, bytes, year] : {std::tuple{u"a.txt", "a1", 2020}, std::tuple{u"b.txt", "b1", 2020},
                                                std::tuple{u"old.txt", "o1", 2020}}) {
            WriteBytes(one + u"\\" + name, bytes);
            // The time is set after the writing, because writing the content would set it to now
            // and spoil the order of ages that kModeUpdate is judged by.
            SetTime(one + u"\\" + name, year);
        }
        for (const auto& [name, bytes, year] : {std::tuple{u"a.txt", "a2", 2010}, std::tuple{u"b.txt", "b2", 2022},
                                                std::tuple{u"c.txt", "c2", 2022}}) {
            WriteBytes(two + u"\\" + name, bytes);
            SetTime(two + u"\\" + name, year);
        }
        const Text archive = work + u"\\m.7z";
        // Both lists use a wildcard, so the items are stored as a.txt and not as one\a.txt or
        // two\a.txt. Without that the two sets would never meet under the same name.
        FileList first({one + u"\\*"}), second({two + u"\\*"});
        // The first archive is made with kModeNew in every case; the mode under test applies only
        // to the second call, which goes to the same path.
        ASSERT_EQ(::CreateArchive(W(archive), kFormat7z, first.Get(), nullptr, kModeNew, L"", L"", nullptr, nullptr,
                                  0),
                  1);
        ASSERT_EQ(::CreateArchive(W(archive), kFormat7z, second.Get(), nullptr, c.mode, L"", L"", nullptr, nullptr,
                                  0),
                  1)
            << ::GetLastArchiveError();
        EXPECT_EQ(Contents(archive), c.expected);
    }
}

TEST_F(ArchiveCreate, SecondListLeavesFilesAndFoldersOut) {
    const Text archive = NewWorkFolder(u"exclude") + u"\\x.7z";
    FileList first({FixturePath(u"src")});
    // One entry of each sort: a folder, which goes with everything in it, a wildcard, and a single
    // file further down. The folders above c.txt are still expected, so leaving out a file does
    // not take its parents along.
    FileList second({FixturePath(u"src\\data"), FixturePath(u"src\\*.txt"), FixturePath(u"src\\deep\\a\\b\\c.txt")});
    ASSERT_EQ(::CreateArchive(W(archive), kFormat7z, first.Get(), second.Get(), kModeNew, L"", L"", nullptr, nullptr,
                              0),
              1)
        << ::GetLastArchiveError();
    // Only the paths matter here, folders included with their trailing backslash; the contents are
    // dropped.
    std::set<Text> names;
    for (const auto& [path, bytes] : Contents(archive)) names.insert(path);
    // A folder of the list is stored under its own name.
    EXPECT_EQ(names, (std::set<Text>{u"src\\", u"src\\bin\\", u"src\\bin\\tool.exe", u"src\\deep\\",
                                     u"src\\deep\\a\\", u"src\\deep\\a\\b\\", u"src\\empty-dir\\"}));
}

// The two names differ only in case, so they need separate source folders. Files listed by full
// path are stored under their bare names, where same.txt and SAME.TXT collide; the later one gives
// both the spelling and the content.
TEST_F(ArchiveCreate, LaterEntryOfTheSameNameWins) {
    const Text work = NewWorkFolder(u"dupes");
    ::CreateDirectoryW(W(work + u"\\x"), nullptr);
    ::CreateDirectoryW(W(work + u"\\y"), nullptr);
    WriteBytes(work + u"\\x\\same.txt", "first");
    WriteBytes(work + u"\\y\\SAME.TXT", "second");
    FileList first({work + u"\\x\\same.txt", work + u"\\y\\SAME.TXT"});
    ASSERT_EQ(::CreateArchive(W(work + u"\\d.7z"), kFormat7z, first.Get(), nullptr, kModeNew, L"", L"", nullptr,
                              nullptr, 0),
              1);
    EXPECT_EQ(Contents(work + u"\\d.7z"), (std::map<Text, std::string>{{u"SAME.TXT", "second"}}));
}

// The callback gets no context pointer, so its answer and what it saw travel through these
// variables. A test sets the answer before the call and reads the kind and path after it.
uint32_t g_queryKind = 0;
Text g_queryPath;
int32_t g_queryAnswer = 1;
int32_t QIV_LIB_CALL Query(uint32_t kind, const wchar_t* path) {
    g_queryKind = kind;
    g_queryPath = FromW(path);
    return g_queryAnswer;
}

// Besides the error number, the test checks what stays on disk: a refused creation must not leave
// an archive under the requested name.
TEST_F(ArchiveCreate, FailuresGiveTheLibrarysErrorNumbers) {
    const Text work = NewWorkFolder(u"create-fail");
    // "-x" and "-r" are not valid switches at all. The next three have the form of a property and
    // are refused for their meaning: an unknown method, an unknown property and a bond to a coder
    // that is not there. Both sorts give the same number. The last case has nothing wrong but its
    // mode.
    const struct {
        const wchar_t* switches;
        int32_t mode;
        int32_t error;
    } cases[] = {
        {L"-x", kModeNew, kArchiveErrorSwitches},
        {L"-mx=9 -r", kModeNew, kArchiveErrorSwitches},
        {L"-m0=NoSuchMethod", kModeNew, kArchiveErrorSwitches},
        {L"-mnosuchproperty=1", kModeNew, kArchiveErrorSwitches},
        {L"-mb0:9", kModeNew, kArchiveErrorSwitches},
        {L"", 3, kArchiveErrorArgument},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Create(work + u"\\f.7z", kFormat7z, FromW(c.switches), L"", c.mode), 0) << Show(FromW(c.switches));
        EXPECT_EQ(::GetLastArchiveError(), c.error) << Show(FromW(c.switches));
        EXPECT_FALSE(Exists(work + u"\\f.7z"));
    }
    // The missing folder is not created on the way; the failure counts as one of writing, not of
    // the source.
    EXPECT_EQ(Create(work + u"\\no-such-folder\\f.7z", kFormat7z, u"", L""), 0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorWrite);
    // An empty FileList passes a null pointer with a count of 0, which is reported as a source
    // error and not as a bad argument.
    FileList nothing({});
    EXPECT_EQ(::CreateArchive(W(work + u"\\e.7z"), kFormat7z, nothing.Get(), nullptr, kModeNew, L"", L"", nullptr,
                              nullptr, 0),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorSource);

    // A missing file: the query decides whether the rest is written; the
    // call fails either way.
    for (int32_t answer : {1, 0}) {
        // Cleared in each round, so the kind left by the first one cannot satisfy the check when
        // the second never calls the query.
        g_queryKind = 0;
        g_queryAnswer = answer;
        const Text archive = work + u"\\missing-" + IntToText(answer) + u".7z";
        FileList first({FixturePath(u"src\\readme.txt"), work + u"\\not-there.txt"});
        EXPECT_EQ(::CreateArchive(W(archive), kFormat7z, first.Get(), nullptr, kModeNew, L"", L"", nullptr, &Query,
                                  0),
                  0);
        EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorSource);
        EXPECT_EQ(g_queryKind, kQuerySourceUnreadable);
        EXPECT_EQ(g_queryPath, work + u"\\not-there.txt");
        // Answer 1 goes on without the missing file and leaves an archive holding just readme.txt;
        // answer 0 leaves none. The return value is 0 in both, so a caller cannot tell from it
        // whether an archive was written.
        EXPECT_EQ(Exists(archive), answer == 1);
        if (answer == 1) {
            EXPECT_EQ(Contents(archive).size(), 1u);
        }
    }
}

// Windows refuses an opening whose sharing does not allow the access that others already hold.
// While the writer is open, a reader must therefore share for writing, which the library is
// expected to do only with -ssw.
TEST_F(ArchiveCreate, SharedForWritingOnlyWithTheSwitch) {
    const Text work = NewWorkFolder(u"ssw");
    WriteBytes(work + u"\\log.txt", "being written");
    // The writer shares for reading and writing, so it is not the one that blocks the library, and
    // OPEN_EXISTING keeps the text that was just written. The handle stays open through both
    // creations.
    UniqueKernelHandle writer(::CreateFileW(W(work + u"\\log.txt"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    FileList first({work + u"\\log.txt"});
    EXPECT_EQ(::CreateArchive(W(work + u"\\a.7z"), kFormat7z, first.Get(), nullptr, kModeNew, L"-mx=1", L"", nullptr,
                              nullptr, 0),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorSource);
    ASSERT_EQ(::CreateArchive(W(work + u"\\b.7z"), kFormat7z, first.Get(), nullptr, kModeNew, L"-ssw -mx=1", L"",
                              nullptr, nullptr, 0),
              1)
        << ::GetLastArchiveError();
    EXPECT_EQ(Contents(work + u"\\b.7z"), (std::map<Text, std::string>{{u"log.txt", "being written"}}));
}

// Answering 0 at the very first call stops the creation as early as the callback can.
int32_t QIV_LIB_CALL StopAtOnce(const wchar_t*, int64_t, int64_t) { return 0; }

// The old file is plain text and no archive, so any change to it is easy to see. That works
// because kModeNew has no need to read what is there.
TEST_F(ArchiveCreate, ProgressAnswerZeroLeavesTheOldArchive) {
    const Text work = NewWorkFolder(u"create-stop");
    const Text archive = work + u"\\s.7z";
    WriteBytes(archive, "previous content");
    FileList first({FixturePath(u"src\\*")});
    EXPECT_EQ(::CreateArchive(W(archive), kFormat7z, first.Get(), nullptr, kModeNew, L"", L"", &StopAtOnce, nullptr,
                              0),
              0);
    EXPECT_EQ(::GetLastArchiveError(), kArchiveErrorCancelled);
    EXPECT_EQ(ReadBytes(archive), "previous content");
    // The one entry is s.7z itself. A temporary file left beside it would make two.
    EXPECT_EQ(ReadTree(work).size(), 1u) << "no temporary file is left";
}

}  // namespace
}  // namespace qiv::test
