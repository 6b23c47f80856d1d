// The setup builder's files beside the program: "qiv.lib" with the language
// file appended, the resource archive made by 7zz, and the command-line
// errors. The builder runs as the program it is (QIV_SETUP_BUILDER) on small
// fixture images written here; the archives are read back with 7zz.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/script_model.h"
#include "core/setup_data.h"
#include "core/stub_size.h"
#include "media/web_media.h"

#ifndef QIV_SETUP_BUILDER
#error "QIV_SETUP_BUILDER must name the setup_builder program"
#endif

namespace qiv {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode through stream-buffer iterators, so blanks, CR LF and NUL
// bytes arrive unchanged. A file that cannot be opened records a failure but does not stop the
// test: the caller then gets an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing parent folders first, so a test can name a nested path directly, and truncates
// an existing file. The ASSERT leaves only this function, not the calling test. It tests the flush
// because buffered bytes may reach the disk, and fail there, only at that point.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.flush()) << "cannot write " << path;
}

// A program image whose one section ends at `stub`, followed by `extra`
// bytes that a build must cut away (old appended data). The bytes up to
// the stub vary, so a copy from the wrong offset shows.
std::string Image(uint32_t stub, const std::string& extra) {
    // The image starts as zeros and only the fields set below are filled in. `stub` must be larger
    // than 0x200, where the section's data begins.
    std::string img(stub, '\0');
    for (uint32_t i = 0x200; i < stub; ++i) img[i] = static_cast<char>('A' + i % 26);
    // Stores a value in little-endian order, lowest byte first: 0x600 becomes 00 06 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) img[at + i] = static_cast<char>(v >> (8 * i));
    };
    const uint32_t nt = 0x80;
    put32(kNtHeadersOffsetField, nt);
    // Sets only the low byte of the section count; the high byte is already zero from the fill.
    img[nt + kSectionCountOffset] = 1;
    // Size and pointer must add up to `stub`, because the end of the section is what tells the
    // builder where appended data starts. For a stub of 0x600 the size is 0x400 and the pointer
    // 0x200.
    put32(nt + kSectionTableOffset + 16, stub - 0x200);  // SizeOfRawData
    put32(nt + kSectionTableOffset + 20, 0x200);         // PointerToRawData
    return img + extra;
}

// Puts a string in single quotes for the shell, where everything but the quote itself is literal.
// An inner quote closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. An empty string becomes '', so it still counts as an argument.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Outcome of one shell command. The exit code is the one the shell reports, so for a pipe or a
// list it belongs to the last command that ran.
struct RunResult {
    int exitCode;
    std::string errors;  // what the program wrote to stderr
};

// A fresh folder per test, with the builder's inputs in it.
class SetupBuilderTest : public ::testing::Test {
protected:
    // Sets up the state that the tests count on: an engine with a 0x600-byte stub and old data
    // behind it, a small description, and an empty "out" folder, which the usage test later
    // expects to find still empty.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "setup_builder_test.XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, so the folder's real name is
        // known only after the call, and `dir_` is set from the buffer afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        WriteFile(dir_ / "engine.exe", Image(0x600, "old setup data"));
        WriteFile(dir_ / "setup.txt", "title = Builder Test\n> Comment \"one\"\n");
        fs::create_directories(dir_ / "out");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `command` through the shell, its stderr kept; `env` goes before
    // it (for instance "PATH=...").
    RunResult Shell(const std::string& command, const std::string& env = "") {
        // Kept beside "out" rather than in it, so that the captured text never shows up in the
        // checks that compare the output folder file by file.
        const fs::path errors = dir_ / "stderr.txt";
        // The redirection is added at the end and thus covers only the last command of a pipe or a
        // list. `env` is inserted unquoted and must hold no blanks or shell characters.
        // /usr/bin/env is named by its full path, and the changed variable applies to the one
        // program it starts.
        const std::string line =
            (env.empty() ? "" : "/usr/bin/env " + env + " ") + command + " 2>" + Quote(errors.string());
        // std::system returns a wait status, not an exit code, so it has to be taken apart with
        // the macros from sys/wait.h.
        const int status = std::system(line.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << line;
        return {WEXITSTATUS(status), fs::exists(errors) ? ReadFile(errors) : std::string()};
    }

    // Quotes each argument on its own, so paths with blanks and empty option values reach the
    // builder as single arguments. In these tests exit code 1 stands for a failed build and 2 for
    // a wrong command line.
    RunResult Build(const std::vector<std::string>& args, const std::string& env = "") {
        std::string command = Quote(QIV_SETUP_BUILDER);
        for (const std::string& a : args) command += " " + Quote(a);
        return Shell(command, env);
    }

    // The files below `folder` by relative name, with their bytes.
    static std::map<std::string, std::string> Tree(const fs::path& folder) {
        // The map sorts by name and holds the content, so comparing two trees with == checks names
        // and bytes together. Folders are skipped, which means that an empty folder makes no
        // difference.
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
            if (e.is_regular_file()) files[fs::relative(e.path(), folder).generic_string()] = ReadFile(e.path());
        }
        return files;
    }

    // The item names of a 7z archive as 7zz lists them, folders marked with
    // a trailing "/".
    std::vector<std::string> ArchiveItems(const fs::path& archive) {
        // The listing goes to a file because Shell keeps only stderr. With -slt, 7zz prints one
        // property per line, which the loop below can read without caring about column widths.
        const fs::path listing = dir_ / "listing.txt";
        const RunResult r = Shell("7zz l -slt " + Quote(archive.string()) + " >" + Quote(listing.string()));
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        std::vector<std::string> items;
        std::ifstream in(listing);
        // The archive's own block has a "Path = " line as well, which would be taken for an item
        // if reading began before the dashed line.
        bool inItems = false;  // the archive's own properties come first
        for (std::string line; std::getline(in, line);) {
            if (line == "----------") inItems = true;
            if (!inItems) continue;
            // rfind with position 0 is a test for a prefix, and substr(7) drops the seven
            // characters of "Path = ".
            if (line.rfind("Path = ", 0) == 0) items.push_back(line.substr(7));
            // The folder flag follows the path within an item's block, so the last name pushed is
            // the one it belongs to: "docs" becomes "docs/".
            if (line == "Folder = +") items.back() += "/";
        }
        return items;
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Root of everything a test reads or writes. TearDown deletes it with all its contents.
    fs::path dir_;
};

// The given library carries an old language file behind its 0x800-byte stub. The build has to cut
// at the section end and append the new file there, writing the result as "qiv.lib" beside the
// program.
TEST_F(SetupBuilderTest, LanguageLibraryIsTheLibraryStubFollowedByTheLanguageFile) {
    const uint32_t stub = 0x800;
    const std::string library = Image(stub, "an old language file");
    WriteFile(dir_ / "qiv.lib", library);
    // A byte-order mark, CR LF, non-ASCII text and a NUL: copied as bytes.
    const std::string language = "\xEF\xBB\xBF" "First line\r\nZweite Zeile \xC3\xA4\r\n\0end"
                                 "\r\n";
    WriteFile(dir_ / "lang.loc", std::string(language.data(), language.size()));

    const RunResult r = Build({"--lang", Path("lang.loc"), "--qivlib", Path("qiv.lib"), Path("engine.exe"),
                               Path("setup.txt"), Path("out/setup.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;

    const std::string written = ReadFile(dir_ / "out/qiv.lib");
    // An ASSERT, because the substr calls below rely on the size. Any leftover of the old language
    // file would also make the result too long and show here.
    ASSERT_EQ(written.size(), stub + language.size());
    EXPECT_EQ(written.substr(0, stub), library.substr(0, stub));
    EXPECT_EQ(written.substr(stub), language);
    // The program itself is built as without the option, and no archive
    // appears that was not asked for.
    EXPECT_EQ(ReadFile(dir_ / "out/setup.exe").substr(0, 0x600), Image(0x600, "").substr(0, 0x600));
    EXPECT_FALSE(fs::exists(dir_ / "out/setup.res"));
}

// Input and output are the same file here, so the builder must have the library's stub in hand
// before it overwrites the file. The options also come in the opposite order to the test above.
TEST_F(SetupBuilderTest, LanguageLibraryRebuiltInPlaceKeepsOneLanguage) {
    // The given library is the one beside the output: its old language is
    // replaced, not kept before the new one.
    const std::string library = Image(0x400, "");
    WriteFile(dir_ / "out/qiv.lib", library + "old language");
    WriteFile(dir_ / "lang.loc", "new language\r\n");
    const RunResult r = Build({"--qivlib", Path("out/qiv.lib"), "--lang", Path("lang.loc"), Path("engine.exe"),
                               Path("setup.txt"), Path("out/setup.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(ReadFile(dir_ / "out/qiv.lib"), library + "new language\r\n");
}

// Counts files in the output folder, so an unrequested library, archive or data file would raise
// the number above one.
TEST_F(SetupBuilderTest, WithoutOptionsOnlyTheProgramIsWritten) {
    const RunResult r = Build({Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Tree(dir_ / "out").size(), 1u);
    EXPECT_TRUE(fs::exists(dir_ / "out/setup.exe"));
}

// The header puts the section's end at 0x200 + 0x600 = 0x800, but the file has 0x7FF bytes: one
// byte too few, the smallest shortfall that must be refused.
TEST_F(SetupBuilderTest, LibraryShorterThanItsStubSizeFailsTheBuild) {
    WriteFile(dir_ / "qiv.lib", Image(0x800, "").substr(0, 0x7FF));
    WriteFile(dir_ / "lang.loc", "text\r\n");
    const RunResult r = Build({"--lang", Path("lang.loc"), "--qivlib", Path("qiv.lib"), Path("engine.exe"),
                               Path("setup.txt"), Path("out/setup.exe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("language library"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("end beyond its file"), std::string::npos) << r.errors;
}

// The message has to contain the missing file's name, since a build takes several input files and
// the exit code does not tell them apart.
TEST_F(SetupBuilderTest, MissingLanguageFileFailsTheBuild) {
    WriteFile(dir_ / "qiv.lib", Image(0x400, ""));
    const RunResult r = Build({"--lang", Path("no-such.loc"), "--qivlib", Path("qiv.lib"), Path("engine.exe"),
                               Path("setup.txt"), Path("out/setup.exe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("no-such.loc"), std::string::npos) << r.errors;
}

TEST_F(SetupBuilderTest, ResourceArchiveHoldsExactlyTheFolderFilesByteForByte) {
    // Names and contents that a careless call of 7zz would lose or misread. The png entry gives
    // its length, 16, because a plain literal would end at its first NUL.
    const std::map<std::string, std::string> files = {
        {"readme.txt", "Read me\r\n"},
        {"quillantrove.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
        {"docs/a b.txt", "a name with a blank"},
        {"docs/deep/inner/leaf.dfm", "object Form1: TForm1\r\nend\r\n"},
        {".hidden", "a dot file is a file too"},
        {"-leading dash", "not a switch"},
        {"star*", "not a wildcard"},
        {"empty.txt", ""},
    };
    for (const auto& [name, bytes] : files) WriteFile(dir_ / "res" / name, bytes);
    fs::create_directories(dir_ / "res/empty folder");  // holds no file, so no item
    // A stale archive with an entry the folder no longer has.
    WriteFile(dir_ / "stale/gone.txt", "stale");
    // The cd makes the stale entry's name plain "gone.txt". 7zz adds to an archive that already
    // exists, so if the builder did not get rid of this one first, the entry would turn up in the
    // list below.
    ASSERT_EQ(Shell("cd " + Quote(Path("stale")) + " && 7zz a -t7z -bso0 -bsp0 " + Quote(Path("out/my.setup.res")) +
                    " gone.txt")
                  .exitCode,
              0);

    const RunResult r =
        Build({"--res", Path("res"), Path("engine.exe"), Path("setup.txt"), Path("out/my.setup.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;

    // Named by the program's base name (only the last extension dropped).
    const fs::path archive = dir_ / "out/my.setup.res";
    std::vector<std::string> expected;
    // The map yields its names in std::string order, the same order std::sort gives `items`, so
    // the two vectors can be compared directly.
    for (const auto& entry : files) expected.push_back(entry.first);
    std::vector<std::string> items;
    for (const std::string& item : ArchiveItems(archive)) {
        if (item.back() != '/') items.push_back(item);  // folders of the files may be listed
    }
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, expected);

    // 7zz wants the target folder joined to -o without a blank. The -bso0 and -bsp0 switches turn
    // off its normal output and progress display.
    const RunResult x = Shell("7zz x -bso0 -bsp0 -o" + Quote(Path("extracted")) + " " + Quote(archive.string()));
    ASSERT_EQ(x.exitCode, 0) << x.errors;
    EXPECT_EQ(Tree(dir_ / "extracted"), files);
    EXPECT_FALSE(fs::exists(dir_ / "out/qiv.lib"));
}

// PATH names an empty folder, so 7zz cannot be found. env looks up a bare program name in this
// same PATH, so QIV_SETUP_BUILDER has to hold a path for the builder to start at all.
TEST_F(SetupBuilderTest, MissingSevenZipFailsTheBuildAndLeavesNoArchive) {
    WriteFile(dir_ / "res/readme.txt", "Read me");
    WriteFile(dir_ / "out/setup.res", "an archive of an earlier build");
    fs::create_directories(dir_ / "bin");
    const RunResult r = Build({"--res", Path("res"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")},
                              "PATH=" + Path("bin"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("resource archive: 7zz not found on PATH"), std::string::npos) << r.errors;
    // The earlier archive must be gone too; left in place, it could pass for the result of this
    // build.
    EXPECT_FALSE(fs::exists(dir_ / "out/setup.res"));
}

TEST_F(SetupBuilderTest, FailingSevenZipFailsTheBuild) {
    // A 7zz on PATH that refuses, as on a full disk.
    WriteFile(dir_ / "res/readme.txt", "Read me");
    // The script works although PATH holds only its own folder: /bin/sh is named in full, and echo
    // and exit are built into the shell.
    WriteFile(dir_ / "bin/7zz", "#!/bin/sh\necho 'cannot write' >&2\nexit 2\n");
    // A file written through ofstream is not executable, and without this step the script could
    // not be run as 7zz.
    fs::permissions(dir_ / "bin/7zz", fs::perms::owner_all);
    const RunResult r = Build({"--res", Path("res"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")},
                              "PATH=" + Path("bin"));
    // The builder reports its own code 1; the 2 returned by 7zz appears only in the message.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("failed with exit code 2"), std::string::npos) << r.errors;
}

// The folder is named on the command line but does not exist. That counts as a failed build, code
// 1, and not as a usage error, since the arguments themselves are well formed.
TEST_F(SetupBuilderTest, MissingResourceFolderFailsTheBuild) {
    const RunResult r =
        Build({"--res", Path("no-such-folder"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("resource folder not found"), std::string::npos) << r.errors;
}

// The setup's media written beside the program: "data/", the deferred
// extraction archive, and the native file table of "native folder" lines.
class SetupBuilderMediaTest : public SetupBuilderTest {
protected:
    // Product code of the test setups, and also the name of the empty marker file that the build
    // puts at the top of the media tree.
    static constexpr const char* kProduct = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";

    // The base SetUp has to run first because it creates `dir_`. The description it wrote is then
    // replaced by one with a product code, which the marker file is named after.
    void SetUp() override {
        SetupBuilderTest::SetUp();
        for (const auto& [name, bytes] : media_) WriteFile(dir_ / "media" / name, bytes);
        WriteFile(dir_ / "setup.txt", std::string("title = Media\nproduct code = ") + kProduct + "\n");
    }

    // The setup data that the build appended to the 0x600-byte engine stub.
    std::unique_ptr<ScriptModel> BuiltModel() {
        // Cuts off the stub and hands the reader a file with the setup data alone. The offset must
        // match the engine image made in the base SetUp. substr throws if the program is shorter,
        // so call this only after a build that succeeded.
        WriteFile(dir_ / "data.dat", ReadFile(dir_ / "out/setup.exe").substr(0x600));
        auto model = std::make_unique<ScriptModel>();
        ReadAppendedSetupData(FromUtf8(Path("data.dat")), *model);
        return model;
    }

    // What a built tree should hold: the media files plus the empty marker. `below` is simply put
    // in front of each name, so it must be empty or end in "/": "data/" gives
    // "data/app/setup.ini".
    std::map<std::string, std::string> MediaWithMarker(const std::string& below) const {
        std::map<std::string, std::string> files;
        for (const auto& [name, bytes] : media_) files[below + name] = bytes;
        files[below + kProduct] = "";
        return files;
    }

    // out/app.7zip (password "app pw") unpacks to the media's "app/" tree.
    void ExpectAppArchiveHoldsTheMedia() {
        // The password follows -p directly and contains a blank, so switch and password are quoted
        // together. The files land in "extracted", which must not hold files from another
        // extraction, as the whole folder is compared.
        const RunResult x =
            Shell("7zz x -bso0 -bsp0 '-papp pw' -o" + Quote(Path("extracted")) + " " + Quote(Path("out/app.7zip")));
        ASSERT_EQ(x.exitCode, 0) << x.errors;
        std::map<std::string, std::string> expected;
        // Names keep their "app/" part, so the archive must contain the folder itself and not just
        // its contents. "extra.txt" lies outside and is left out.
        for (const auto& [name, bytes] : media_)
            if (name.rfind("app/", 0) == 0) expected[name] = bytes;
        EXPECT_EQ(Tree(dir_ / "extracted"), expected);
    }

    // Four files under "app" at different depths and one beside it, so tests can tell a whole
    // media tree from one sub-folder. The tool.exe entry gives its length because its content has
    // a NUL in the middle.
    const std::map<std::string, std::string> media_ = {
        {"app/setup.ini", "[x]\r\n"},
        {"app/bin/tool.exe", std::string("MZ\0\x90", 4)},
        {"app/bin/lib/a b.dll", "blank in the name"},
        {"app/doc/readme.txt", "Read me"},
        {"extra.txt", "outside the app folder"},
    };
};

// A file from an earlier build sits in the output's data folder and must vanish: the folder is
// made anew, not merged.
TEST_F(SetupBuilderMediaTest, DataFolderIsTheMediaTreeWithTheMarker) {
    WriteFile(dir_ / "out/data/stale.txt", "from an earlier build");
    const RunResult r = Build({"--data", Path("media"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Tree(dir_ / "out/data"), MediaWithMarker(""));
    EXPECT_FALSE(fs::exists(dir_ / "out/setup.7z"));
    // The media folder itself is left as it was.
    EXPECT_FALSE(fs::exists(dir_ / "media" / kProduct));
}

// Since a build clears the output's data folder, a source inside it would be deleted before it
// could be copied. The file must still be there afterwards, so the refusal has to come before
// anything is removed.
TEST_F(SetupBuilderMediaTest, DataFolderInsideTheOutputDataFolderFailsTheBuild) {
    WriteFile(dir_ / "out/data/inner/file.txt", "kept");
    const RunResult r =
        Build({"--data", Path("out/data/inner"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("lies in the output's data folder"), std::string::npos) << r.errors;
    EXPECT_TRUE(fs::exists(dir_ / "out/data/inner/file.txt"));
}

TEST_F(SetupBuilderMediaTest, DeferredArchiveHoldsTheTreeUnderDataWithThePassword) {
    WriteFile(dir_ / "out/setup.7z", "an archive of an earlier build");
    const RunResult r = Build({"--deferred", Path("media"), "--deferred-password", "open sesame",
                               Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_FALSE(fs::exists(dir_ / "out/data"));

    const std::string archive = Quote(Path("out/setup.7z"));
    // The names are encrypted too: with another password nothing is listed.
    EXPECT_NE(Shell("7zz l -pwrong " + archive + " </dev/null >/dev/null").exitCode, 0);
    const RunResult x =
        Shell("7zz x -bso0 -bsp0 '-popen sesame' -o" + Quote(Path("extracted")) + " " + archive);
    ASSERT_EQ(x.exitCode, 0) << x.errors;
    EXPECT_EQ(Tree(dir_ / "extracted"), MediaWithMarker("data/"));

    // The setup keeps the password in its stored form only.
    const std::unique_ptr<ScriptModel> model = BuiltModel();
    // The list is flat, a name followed by its value, so one setting takes two entries. The ASSERT
    // guards the two index reads below.
    ASSERT_EQ(model->WebMediaValues.Count(), 2);
    EXPECT_EQ(model->WebMediaValues[0], u"offline");
    EXPECT_EQ(model->WebMediaValues[1], ScrambleWebMediaValue(u"open sesame"));
    // Searches the entire program, stub included, for the plain password.
    EXPECT_EQ(ReadFile(dir_ / "out/setup.exe").find("open sesame"), std::string::npos);
}

// The description holds the password in its scrambled form, and the archive must open with the
// plain text, so the builder has to unscramble it before calling 7zz.
TEST_F(SetupBuilderMediaTest, DeferredArchivePasswordFromTheDescription) {
    WriteFile(dir_ / "setup.txt", std::string("product code = ") + kProduct + "\nweb media offline = " +
                                      ToUtf8(ScrambleWebMediaValue(u"from text")) + "\n");
    ASSERT_EQ(Build({"--deferred", Path("media"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")})
                  .exitCode,
              0);
    const RunResult x = Shell("7zz x -bso0 -bsp0 '-pfrom text' -o" + Quote(Path("extracted")) + " " +
                              Quote(Path("out/setup.7z")));
    ASSERT_EQ(x.exitCode, 0) << x.errors;
    EXPECT_EQ(Tree(dir_ / "extracted"), MediaWithMarker("data/"));

    // Given twice, the build fails rather than choose one.
    const RunResult twice = Build({"--deferred", Path("media"), "--deferred-password", "other", Path("engine.exe"),
                                   Path("setup.txt"), Path("out/setup.exe")});
    // Code 1 and not 2: the command line is valid by itself, and the clash appears only together
    // with the description.
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.errors.find("--deferred-password too"), std::string::npos) << twice.errors;
}

// Each sub-folder of the media becomes one archive named after it, here "app.7zip". The password
// comes from the description's entry of the same name.
TEST_F(SetupBuilderMediaTest, WebArchivesPerFolderWithTheirChecksumsInTheSetupData) {
    // media/ has the sub-folder "app" (and a loose file that is no media).
    WriteFile(dir_ / "setup.txt", std::string("product code = ") + kProduct + "\nmedia kind = 2\nweb media app = " +
                                      ToUtf8(ScrambleWebMediaValue(u"app pw")) + "\n");
    const RunResult r = Build({"--web", Path("media"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_FALSE(fs::exists(dir_ / "out/extra.7zip"));
    ExpectAppArchiveHoldsTheMedia();

    // sha256sum prints 64 hex digits and then the file name; cut keeps the digits and ends the
    // line, which is why the comparison below adds a newline. The exit code checked here is that
    // of cut.
    ASSERT_EQ(Shell("sha256sum " + Quote(Path("out/app.7zip")) + " | cut -c1-64 > " + Quote(Path("sum.txt"))).exitCode,
              0);
    const std::unique_ptr<ScriptModel> model = BuiltModel();
    // The checksum is stored scrambled under "sha256:" plus the folder's name. Comparing it with a
    // separate tool's result for the finished file shows that it was taken after the archive was
    // complete.
    EXPECT_EQ(ToUtf8(UnscrambleWebMediaValue(GetWebMediaValue(model->WebMediaValues, u"sha256:app"))) + "\n",
              ReadFile(dir_ / "sum.txt"));
}

// A setup that vouches for its web media by signature only: the signer in
// the setup data, no checksums, each archive behind a program stub (a file
// Authenticode can sign) that 7-Zip still opens.
TEST_F(SetupBuilderMediaTest, WebArchivesForASignerAreStubbedAndCarryNoChecksum) {
    WriteFile(dir_ / "setup.txt", std::string("product code = ") + kProduct + "\nmedia kind = 2\nweb media app = " +
                                      ToUtf8(ScrambleWebMediaValue(u"app pw")) + "\n");
    // Nineteen bytes, counting the literal's closing NUL. The checks below split the archive at
    // this same length.
    WriteFile(dir_ / "stub.exe", std::string("MZ stub program\0\x01\x02", 19));
    const RunResult r = Build({"--web", Path("media"), "--web-signer", "Qiv Media Signer", "--web-stub",
                               Path("stub.exe"), "--web-unvouched", Path("engine.exe"), Path("setup.txt"),
                               Path("out/setup.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const std::string archive = ReadFile(dir_ / "out/app.7zip");
    EXPECT_EQ(archive.substr(0, 19), ReadFile(dir_ / "stub.exe"));
    // The 7z data must begin right behind the stub, at offset 19, with no padding between them.
    EXPECT_EQ(archive.substr(19, 6), std::string("7z\xBC\xAF\x27\x1C", 6));
    ExpectAppArchiveHoldsTheMedia();

    const std::unique_ptr<ScriptModel> model = BuiltModel();
    // The signer is stored scrambled, like the other web media values, under the name "quavtfx".
    EXPECT_EQ(UnscrambleWebMediaValue(GetWebMediaValue(model->WebMediaValues, u"quavtfx")), u"Qiv Media Signer");
    EXPECT_TRUE(GetWebMediaValue(model->WebMediaValues, u"sha256:app").empty());

    // The web options need web media; the signer is given once.
    EXPECT_EQ(Build({"--web-signer", "X", Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")}).exitCode, 2);
    WriteFile(dir_ / "twice.txt", std::string("product code = ") + kProduct + "\nweb media quavtfx = " +
                                      ToUtf8(ScrambleWebMediaValue(u"Y")) + "\n");
    // The description already names a signer, so the option would give a second one. As with the
    // deferred password, the build fails with code 1 instead of letting one of them win.
    const RunResult twice = Build({"--web", Path("media"), "--web-signer", "X", Path("engine.exe"), Path("twice.txt"),
                                   Path("out/setup.exe")});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.errors.find("--web-signer too"), std::string::npos) << twice.errors;
}

// No password on the command line and none in the description, so the items can be listed without
// one, and the setup data must not carry a web media entry either.
TEST_F(SetupBuilderMediaTest, DeferredArchiveWithoutPasswordIsOpen) {
    ASSERT_EQ(Build({"--deferred", Path("media"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")})
                  .exitCode,
              0);
    std::vector<std::string> items;
    for (const std::string& item : ArchiveItems(dir_ / "out/setup.7z")) {
        if (item.back() != '/') items.push_back(item);
    }
    std::sort(items.begin(), items.end());
    std::vector<std::string> expected;
    for (const auto& entry : MediaWithMarker("data/")) expected.push_back(entry.first);
    EXPECT_EQ(items, expected);
    EXPECT_EQ(BuiltModel()->WebMediaValues.Count(), 0);
}

TEST_F(SetupBuilderMediaTest, NativeFolderAddsOnePairPerMediaFile) {
    // H1 already has a file, so its folder's pairs must join it under the one header. H2 is
    // written with slashes at both ends, which must make no difference, and the empty folder of H3
    // means the whole media tree.
    WriteFile(dir_ / "setup.txt", std::string("product code = ") + kProduct +
                                      "\nnative file \"H1\" \"first.txt\" \"\"\n"
                                      "native folder \"H1\" \"app\"\n"
                                      "native folder \"H2\" \"/app/bin/\"\n"
                                      "native folder \"H3\" \"\"\n");
    // Both ways of shipping the media must give the same table, as its paths are relative to the
    // media folder in either case.
    for (const char* media : {"--data", "--deferred"}) {
        const RunResult r =
            Build({media, Path("media"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")});
        ASSERT_EQ(r.exitCode, 0) << media << ": " << r.errors;
        // Read this two by two: a header id with NEWHEADER, or a file's path in the media with its
        // target folder. The target is relative to the folder named in the line: "app/bin/lib/a
        // b.dll" gives "bin\lib" for "app", "lib" for "/app/bin/" and "app\bin\lib" for the empty
        // name. The product marker must not be listed, not even for H3.
        const std::vector<Text> expected = {
            u"H1", u"NEWHEADER", u"first.txt", u"",
            u"app\\bin\\lib\\a b.dll", u"bin\\lib", u"app\\bin\\tool.exe", u"bin",
            u"app\\doc\\readme.txt", u"doc", u"app\\setup.ini", u"",
            u"H2", u"NEWHEADER", u"app\\bin\\lib\\a b.dll", u"lib", u"app\\bin\\tool.exe", u"",
            u"H3", u"NEWHEADER",
            u"app\\bin\\lib\\a b.dll", u"app\\bin\\lib", u"app\\bin\\tool.exe", u"app\\bin",
            u"app\\doc\\readme.txt", u"app\\doc", u"app\\setup.ini", u"app", u"extra.txt", u"",
        };
        const std::unique_ptr<ScriptModel> model = BuiltModel();
        std::vector<Text> lines;
        for (int i = 0; i < model->NativeFileTable.Count(); ++i) lines.push_back(model->NativeFileTable[i]);
        EXPECT_EQ(lines, expected) << media;
    }
}

TEST_F(SetupBuilderMediaTest, NativeFolderNeedsAnExistingMediaFolder) {
    // An empty `media` list means a build with no media option at all; otherwise its one entry is
    // the option that receives the media folder.
    const struct {
        const char* what;
        const char* line;
        std::vector<std::string> media;
        const char* error;
    } cases[] = {
        {"no media folder", "native folder \"H\" \"app\"", {}, "needs the media folder"},
        {"missing folder", "native folder \"H\" \"nope\"", {"--data"}, "cannot list the media folder \"nope\""},
        {"one field", "native folder \"H\"", {"--data"}, "takes a header id and a media folder"},
        {"empty header", "native folder \"\" \"app\"", {"--data"}, "header id is empty"},
    };
    // Each round rewrites the description with just the faulty line, so the message can only come
    // from that line.
    for (const auto& c : cases) {
        WriteFile(dir_ / "setup.txt", std::string(c.line) + "\n");
        std::vector<std::string> args;
        if (!c.media.empty()) args = {c.media[0], Path("media")};
        for (const std::string& a : {Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")}) args.push_back(a);
        const RunResult r = Build(args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.what << ": " << r.errors;
    }
}

// The files and folders used here exist, so a refusal can only be due to the arguments and not to
// a missing input.
TEST_F(SetupBuilderTest, UsageErrorsWriteNothing) {
    WriteFile(dir_ / "qiv.lib", Image(0x400, ""));
    WriteFile(dir_ / "lang.loc", "text\r\n");
    fs::create_directories(dir_ / "res");
    const std::string e = Path("engine.exe"), d = Path("setup.txt"), o = Path("out/setup.exe");
    const std::string lang = Path("lang.loc"), lib = Path("qiv.lib"), res = Path("res");
    // The normal form takes engine, description and output, in that order; with --data-only the
    // engine drops out and two files remain. Options that depend on each other appear alone, and
    // options that exclude each other appear together.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"no arguments", {}},
        {"one file short", {e, d}},
        {"one file too many", {e, d, o, o}},
        {"language without library", {"--lang", lang, e, d, o}},
        {"library without language", {"--qivlib", lib, e, d, o}},
        {"option without its value", {e, d, o, "--res"}},
        {"option value missing at the end", {"--res"}},
        {"empty option value", {"--res", "", e, d, o}},
        {"option given twice", {"--res", res, "--res", res, e, d, o}},
        {"unknown option", {"--resources", res, e, d, o}},
        {"data file with files beside", {"--data-only", "--res", res, d, o}},
        {"data file with the language", {"--lang", lang, "--qivlib", lib, "--data-only", d, o}},
        {"data file with an engine", {"--data-only", e, d, o}},
        {"data file with a data folder", {"--data-only", "--data", res, d, o}},
        {"two media folders", {"--data", res, "--deferred", res, e, d, o}},
        {"password without deferred archive", {"--deferred-password", "pw", e, d, o}},
        {"password for the data folder", {"--data", res, "--deferred-password", "pw", e, d, o}},
    };
    for (const auto& c : cases) {
        const RunResult r = Build(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what;
        EXPECT_NE(r.errors.find("usage: setup_builder"), std::string::npos) << c.what;
        // The cases share one output folder, so a file left by one case would make the later ones
        // fail as well; the first case reported is the one to look at.
        EXPECT_TRUE(fs::is_empty(dir_ / "out")) << c.what;
    }
}

}  // namespace
}  // namespace qiv
