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
#include <string>
#include <vector>

#include "core/stub_size.h"

#ifndef QIV_SETUP_BUILDER
#error "QIV_SETUP_BUILDER must name the setup_builder program"
#endif

namespace qiv {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
    std::string img(stub, '\0');
    for (uint32_t i = 0x200; i < stub; ++i) img[i] = static_cast<char>('A' + i % 26);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) img[at + i] = static_cast<char>(v >> (8 * i));
    };
    const uint32_t nt = 0x80;
    put32(kNtHeadersOffsetField, nt);
    img[nt + kSectionCountOffset] = 1;
    put32(nt + kSectionTableOffset + 16, stub - 0x200);  // SizeOfRawData
    put32(nt + kSectionTableOffset + 20, 0x200);         // PointerToRawData
    return img + extra;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct RunResult {
    int exitCode;
    std::string errors;  // what the program wrote to stderr
};

// A fresh folder per test, with the builder's inputs in it.
class SetupBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "setup_builder_test.XXXXXX").string();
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
        const fs::path errors = dir_ / "stderr.txt";
        const std::string line =
            (env.empty() ? "" : "/usr/bin/env " + env + " ") + command + " 2>" + Quote(errors.string());
        const int status = std::system(line.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << line;
        return {WEXITSTATUS(status), fs::exists(errors) ? ReadFile(errors) : std::string()};
    }

    RunResult Build(const std::vector<std::string>& args, const std::string& env = "") {
        std::string command = Quote(QIV_SETUP_BUILDER);
        for (const std::string& a : args) command += " " + Quote(a);
        return Shell(command, env);
    }

    // The files below `folder` by relative name, with their bytes.
    static std::map<std::string, std::string> Tree(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
            if (e.is_regular_file()) files[fs::relative(e.path(), folder).generic_string()] = ReadFile(e.path());
        }
        return files;
    }

    // The item names of a 7z archive as 7zz lists them, folders marked with
    // a trailing "/".
    std::vector<std::string> ArchiveItems(const fs::path& archive) {
        const fs::path listing = dir_ / "listing.txt";
        const RunResult r = Shell("7zz l -slt " + Quote(archive.string()) + " >" + Quote(listing.string()));
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        std::vector<std::string> items;
        std::ifstream in(listing);
        bool inItems = false;  // the archive's own properties come first
        for (std::string line; std::getline(in, line);) {
            if (line == "----------") inItems = true;
            if (!inItems) continue;
            if (line.rfind("Path = ", 0) == 0) items.push_back(line.substr(7));
            if (line == "Folder = +") items.back() += "/";
        }
        return items;
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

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
    ASSERT_EQ(written.size(), stub + language.size());
    EXPECT_EQ(written.substr(0, stub), library.substr(0, stub));
    EXPECT_EQ(written.substr(stub), language);
    // The program itself is built as without the option, and no archive
    // appears that was not asked for.
    EXPECT_EQ(ReadFile(dir_ / "out/setup.exe").substr(0, 0x600), Image(0x600, "").substr(0, 0x600));
    EXPECT_FALSE(fs::exists(dir_ / "out/setup.res"));
}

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

TEST_F(SetupBuilderTest, WithoutOptionsOnlyTheProgramIsWritten) {
    const RunResult r = Build({Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Tree(dir_ / "out").size(), 1u);
    EXPECT_TRUE(fs::exists(dir_ / "out/setup.exe"));
}

TEST_F(SetupBuilderTest, LibraryShorterThanItsStubSizeFailsTheBuild) {
    WriteFile(dir_ / "qiv.lib", Image(0x800, "").substr(0, 0x7FF));
    WriteFile(dir_ / "lang.loc", "text\r\n");
    const RunResult r = Build({"--lang", Path("lang.loc"), "--qivlib", Path("qiv.lib"), Path("engine.exe"),
                               Path("setup.txt"), Path("out/setup.exe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("language library"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("end beyond its file"), std::string::npos) << r.errors;
}

TEST_F(SetupBuilderTest, MissingLanguageFileFailsTheBuild) {
    WriteFile(dir_ / "qiv.lib", Image(0x400, ""));
    const RunResult r = Build({"--lang", Path("no-such.loc"), "--qivlib", Path("qiv.lib"), Path("engine.exe"),
                               Path("setup.txt"), Path("out/setup.exe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("no-such.loc"), std::string::npos) << r.errors;
}

TEST_F(SetupBuilderTest, ResourceArchiveHoldsExactlyTheFolderFilesByteForByte) {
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
    for (const auto& entry : files) expected.push_back(entry.first);
    std::vector<std::string> items;
    for (const std::string& item : ArchiveItems(archive)) {
        if (item.back() != '/') items.push_back(item);  // folders of the files may be listed
    }
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, expected);

    const RunResult x = Shell("7zz x -bso0 -bsp0 -o" + Quote(Path("extracted")) + " " + Quote(archive.string()));
    ASSERT_EQ(x.exitCode, 0) << x.errors;
    EXPECT_EQ(Tree(dir_ / "extracted"), files);
    EXPECT_FALSE(fs::exists(dir_ / "out/qiv.lib"));
}

TEST_F(SetupBuilderTest, MissingSevenZipFailsTheBuildAndLeavesNoArchive) {
    WriteFile(dir_ / "res/readme.txt", "Read me");
    WriteFile(dir_ / "out/setup.res", "an archive of an earlier build");
    fs::create_directories(dir_ / "bin");
    const RunResult r = Build({"--res", Path("res"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")},
                              "PATH=" + Path("bin"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("resource archive: 7zz not found on PATH"), std::string::npos) << r.errors;
    EXPECT_FALSE(fs::exists(dir_ / "out/setup.res"));
}

TEST_F(SetupBuilderTest, FailingSevenZipFailsTheBuild) {
    // A 7zz on PATH that refuses, as on a full disk.
    WriteFile(dir_ / "res/readme.txt", "Read me");
    WriteFile(dir_ / "bin/7zz", "#!/bin/sh\necho 'cannot write' >&2\nexit 2\n");
    fs::permissions(dir_ / "bin/7zz", fs::perms::owner_all);
    const RunResult r = Build({"--res", Path("res"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")},
                              "PATH=" + Path("bin"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("failed with exit code 2"), std::string::npos) << r.errors;
}

TEST_F(SetupBuilderTest, MissingResourceFolderFailsTheBuild) {
    const RunResult r =
        Build({"--res", Path("no-such-folder"), Path("engine.exe"), Path("setup.txt"), Path("out/setup.exe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("resource folder not found"), std::string::npos) << r.errors;
}

TEST_F(SetupBuilderTest, UsageErrorsWriteNothing) {
    WriteFile(dir_ / "qiv.lib", Image(0x400, ""));
    WriteFile(dir_ / "lang.loc", "text\r\n");
    fs::create_directories(dir_ / "res");
    const std::string e = Path("engine.exe"), d = Path("setup.txt"), o = Path("out/setup.exe");
    const std::string lang = Path("lang.loc"), lib = Path("qiv.lib"), res = Path("res");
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
    };
    for (const auto& c : cases) {
        const RunResult r = Build(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what;
        EXPECT_NE(r.errors.find("usage: setup_builder"), std::string::npos) << c.what;
        EXPECT_TRUE(fs::is_empty(dir_ / "out")) << c.what;
    }
}

}  // namespace
}  // namespace qiv
