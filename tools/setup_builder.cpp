// setup_builder: turns a setup description into a runnable setup.
//
//   setup_builder [--lang <language file> --qivlib <qiv.lib>] [--res <folder>]
//                 [--data <folder> | --deferred <folder> [--deferred-password <password>]]
//                 <engine.exe> <description> <output.exe>
//       writes a copy of the engine, cut to its stub size (the end of its last
//       section), with the setup data appended; and beside it, on request:
//         --lang/--qivlib  "qiv.lib": the archive library cut to its stub size
//                          with the language file appended (the engine copies
//                          it out and loads it as its messages)
//         --res            <output base name>.res: every file of the folder,
//                          by its name relative to the folder, in a 7z archive
//                          made by 7zz (searched on PATH); an existing archive
//                          is replaced
//         --data           "data/": a copy of the folder's tree, the setup's
//                          uncompressed media (an existing "data/" is
//                          replaced), with the media marker file
//         --deferred       <output base name>.7z: the folder's tree under
//                          "data/" with the media marker file, in a 7z archive
//                          made by 7zz; the engine started with
//                          "/m=<that archive>" and the setting MIN_EXTRACT
//                          "AUTO" extracts it beside itself when it first
//                          needs its media
//         --deferred-password  encrypts that archive (names too) with the
//                          password and stores it in the setup as the web
//                          media value "offline" (in its scrambled form); a
//                          description that gives "web media offline" itself
//                          has its archive encrypted with that value's password
//       The --data or --deferred folder is the media folder that the
//       description's "native folder" lines walk. The media marker file is an
//       empty file named by the product code.
//         --web            web media archives: every sub-folder T of the
//                          folder becomes <T>.7zip beside the program (its
//                          tree under "T/", made by 7zz, encrypted with the
//                          web media value T, else "offline", when the
//                          description gives one), and the setup data gets
//                          the web media value "sha256:T" holding the
//                          archive's SHA-256 (64 lower-case hexadecimal
//                          digits, scrambled like every value), by which
//                          the engine accepts a download of it that no
//                          signature or https vouches for
//   setup_builder --data-only <description> <output.dat>
//       writes the setup data alone
//
// The description form is documented in tools/lib/setup_description.h. Every
// statement without an explicit GUID gets a random one, as do a missing
// product code and revision code, so two builds of one description differ
// in those GUIDs. Exit code 0 on success, 1 on a failed build, 2 on a usage
// error.
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/script_model.h"
#include "core/setup_data.h"
#include "core/stub_size.h"
#include "core/text_file.h"
#include "media/web_media.h"
#include "tools/lib/media_tree.h"
#include "tools/lib/setup_description.h"

namespace {

namespace fs = std::filesystem;

struct BuildJob {
    std::string engine;  // empty with --data-only
    std::string description;
    std::string output;
    std::string languageFile;     // --lang, with archiveLibrary
    std::string archiveLibrary;   // --qivlib
    std::string resourceFolder;   // --res
    std::string dataFolder;       // --data
    std::string deferredFolder;   // --deferred
    std::string deferredPassword; // --deferred-password
    std::string webFolder;        // --web
    std::string webSigner;        // --web-signer
    std::string webStub;          // --web-stub
    bool webUnvouched = false;    // --web-unvouched
    bool passwordGiven = false;

    // The folder that "native folder" lines walk; empty when none.
    const std::string& MediaFolder() const { return dataFolder.empty() ? deferredFolder : dataFolder; }
};

// The web media value that holds the password of the deferred archive.
constexpr char16_t kOfflineValueName[] = u"offline";
// The web media value that names the signer a media archive must carry.
constexpr char16_t kSignerValueName[] = u"quavtfx";

// The things a build writes, in order: the program file (or the data file),
// then the files beside the program that the job asks for.
struct OutputStep {
    const char* what;
    std::function<void(const qiv::ScriptModel&, const BuildJob&)> run;
};

[[noreturn]] void Fail(const std::string& what) { throw qiv::EInOutError(qiv::FromUtf8(what)); }

std::string ReadBytes(const std::string& path) { return qiv::ReadWholeFile(qiv::FromUtf8(path)); }

void WriteBytes(const std::string& path, std::string_view head, std::string_view tail) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw qiv::EFileStreamError(qiv::FromUtf8("Cannot create file \"" + path + "\""));
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    out.flush();
    if (!out) throw qiv::EFileStreamError(u"Stream write error");
}

// `image` cut to its stub size: anything after the last section (a symbol
// table, an old signature, old appended data) would sit between the image
// and the new data.
std::string_view ImageStub(const std::string& image, const std::string& path) {
    const uint32_t stub =
        qiv::StubSizeFromHeaders(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    if (stub > image.size()) Fail("the sections of " + path + " end beyond its file");
    return std::string_view(image).substr(0, stub);
}

// A file in the output program's folder.
std::string BesideOutput(const BuildJob& job, const std::string& name) {
    return (fs::path(job.output).parent_path() / name).string();
}

std::string SetupDataBytes(const qiv::ScriptModel& model) {
    qiv::TextWriter writer;
    qiv::WriteAppendedSetupData(model, writer);
    return writer.Bytes();
}

void WriteSetupProgram(const qiv::ScriptModel& model, const BuildJob& job) {
    const std::string engine = ReadBytes(job.engine);
    WriteBytes(job.output, ImageStub(engine, job.engine), SetupDataBytes(model));
}

void WriteDataFile(const qiv::ScriptModel& model, const BuildJob& job) {
    WriteBytes(job.output, {}, SetupDataBytes(model));
}

// "qiv.lib" beside the program: the engine loads it, copies what follows its
// stub size out as its language file and loads that.
void WriteArchiveLibrary(const qiv::ScriptModel&, const BuildJob& job) {
    // Both are read whole before anything is written, so the library may be
    // rebuilt in place (the given qiv.lib already sitting beside the output).
    const std::string library = ReadBytes(job.archiveLibrary);
    const std::string language = ReadBytes(job.languageFile);
    WriteBytes(BesideOutput(job, "qiv.lib"), ImageStub(library, job.archiveLibrary), language);
}

// The full path of `program` in a folder of PATH, or nothing.
std::optional<std::string> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// Runs `program` with `args` (args[0] included) in `folder`, its input
// from /dev/null; answers its exit code.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) Fail("cannot start " + program);
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) Fail("cannot wait for " + program);
    }
    if (!WIFEXITED(status)) Fail(program + " ended by signal " + std::to_string(WTERMSIG(status)));
    return WEXITSTATUS(status);
}

// A temporary folder, removed with its content when the owner goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "setup_builder.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            Fail("cannot create a temporary folder in " + fs::temp_directory_path().string());
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::string SevenZipProgram(const char* what) {
    const std::optional<std::string> sevenZip = FindOnPath("7zz");
    if (!sevenZip) Fail(std::string("7zz not found on PATH; it makes the ") + what + " (Debian package 7zip)");
    return *sevenZip;
}

// Every file below `folder` by its relative name, sorted.
std::vector<std::string> RelativeFileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Packs the files `names` of `folder` into the new 7z archive `archive`
// (an absolute path), with `password` when it is not empty (the names
// encrypted too). The names are handed over in a list file (no limit on the
// command line, no name taken for a switch). -spd: names are names, not
// wildcards; -bso0 -bsp0: quiet unless an error is reported. The archive
// path is absolute, so it never reads as a switch (a "--" would also stop
// the list file from being read).
void PackSevenZip(const std::string& archive, const std::string& folder, const std::vector<std::string>& names,
                  const std::string& password, const char* what) {
    // 7zz adds to an archive that exists, keeping its other entries; and a
    // failed build must not leave an old archive beside the new program.
    fs::remove(archive);
    const std::string sevenZip = SevenZipProgram(what);
    const TemporaryFolder work;
    const std::string list = (work.Path() / "list.txt").string();
    std::string listText;
    for (const std::string& n : names) listText += n + "\n";
    WriteBytes(list, listText, {});
    std::vector<std::string> args = {"7zz", "a", "-t7z", "-spd", "-scsUTF-8", "-bso0", "-bsp0"};
    if (!password.empty()) {
        args.push_back("-p" + password);
        args.push_back("-mhe=on");
    }
    args.push_back(archive);
    args.push_back("@" + list);
    const int code = RunProgram(sevenZip, args, folder);
    if (code != 0) {
        std::error_code ec;
        fs::remove(archive, ec);
        Fail(sevenZip + " failed with exit code " + std::to_string(code) + " packing " + folder);
    }
}

// The media folder's tree copied to `target`, with the media marker file
// (the engines look for it to know the folder holds this setup's media).
void CopyMediaTree(const qiv::ScriptModel& model, const std::string& source, const fs::path& target) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) Fail("media folder not found: " + source);
    fs::create_directories(target);
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    WriteBytes((target / qiv::ToUtf8(model.ProductGuid)).string(), {}, {});
}

// "data/" beside the program: the setup's media, uncompressed.
void WriteDataFolder(const qiv::ScriptModel& model, const BuildJob& job) {
    const fs::path target = fs::absolute(BesideOutput(job, "data"));
    std::error_code ec;
    const fs::path source = fs::weakly_canonical(job.dataFolder, ec);
    const fs::path canonicalTarget = fs::weakly_canonical(target, ec);
    // Replacing "data/" must not delete the folder being copied.
    for (fs::path p = source; !p.empty(); p = p.parent_path()) {
        if (p == canonicalTarget) Fail("the media folder " + job.dataFolder + " lies in the output's data folder");
        if (p == p.parent_path()) break;
    }
    fs::remove_all(target);
    CopyMediaTree(model, job.dataFolder, target);
}

// The deferred extraction archive: "data/" with the media, extracted
// beside the engine at its first need of the media.
void WriteDeferredArchive(const qiv::ScriptModel& model, const BuildJob& job) {
    const std::string archive =
        fs::absolute(BesideOutput(job, fs::path(job.output).stem().string() + ".7z")).string();
    fs::remove(archive);
    TemporaryFolder stage;
    CopyMediaTree(model, job.deferredFolder, stage.Path() / "data");
    const std::string password = qiv::ToUtf8(
        qiv::UnscrambleWebMediaValue(qiv::GetWebMediaValue(model.WebMediaValues, kOfflineValueName)));
    PackSevenZip(archive, stage.Path().string(), RelativeFileNames(stage.Path().string()), password,
                 "deferred extraction archive");
}

// <output base name>.res beside the program: the engine extracts it into
// its support folder before the script runs.
void WriteResourceArchive(const qiv::ScriptModel&, const BuildJob& job) {
    const std::string archive =
        fs::absolute(BesideOutput(job, fs::path(job.output).stem().string() + ".res")).string();
    fs::remove(archive);
    std::error_code ec;
    if (!fs::is_directory(job.resourceFolder, ec)) Fail("resource folder not found: " + job.resourceFolder);
    PackSevenZip(archive, job.resourceFolder, RelativeFileNames(job.resourceFolder), {}, "resource archive");
}

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// `archive` rewritten as the program `stub` followed by the archive: a file
// that Authenticode can sign and the archive library still opens.
void PutStubInFront(const std::string& stub, const std::string& archive) {
    std::ifstream program(stub, std::ios::binary), packed(archive, std::ios::binary);
    if (!program) Fail("cannot read the web media stub " + stub);
    std::string bytes((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
    bytes.append((std::istreambuf_iterator<char>(packed)), std::istreambuf_iterator<char>());
    packed.close();
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        Fail("cannot write the web media archive " + archive);
}

// The web media archives, one per sub-folder of the --web folder, and their
// checksums in the setup data (made before the program is written), and
// the signer that the engine asks of them.
void WriteWebMediaArchives(qiv::ScriptModel& model, const BuildJob& job) {
    std::error_code ec;
    if (!fs::is_directory(job.webFolder, ec)) Fail("web media folder not found: " + job.webFolder);
    if (!job.webSigner.empty()) {
        if (!qiv::GetWebMediaValue(model.WebMediaValues, kSignerValueName).empty())
            Fail("the description gives the web media value \"quavtfx\" and --web-signer too");
        model.WebMediaValues.Add(kSignerValueName);
        model.WebMediaValues.Add(qiv::ScrambleWebMediaValue(qiv::FromUtf8(job.webSigner)));
    }
    std::vector<fs::path> titles;
    for (const auto& entry : fs::directory_iterator(job.webFolder))
        if (entry.is_directory()) titles.push_back(entry.path());
    std::sort(titles.begin(), titles.end());
    for (const fs::path& folder : titles) {
        const std::string title = folder.filename().string();
        const std::string archive = fs::absolute(BesideOutput(job, title + ".7zip")).string();
        qiv::Text stored = qiv::GetWebMediaValue(model.WebMediaValues, qiv::FromUtf8(title));
        if (stored.empty()) stored = qiv::GetWebMediaValue(model.WebMediaValues, kOfflineValueName);
        std::vector<std::string> names;
        for (const std::string& name : RelativeFileNames(folder.string())) names.push_back(title + "/" + name);
        PackSevenZip(archive, job.webFolder, names, qiv::ToUtf8(qiv::UnscrambleWebMediaValue(stored)),
                     "web media archive");
        if (!job.webStub.empty()) PutStubInFront(job.webStub, archive);
        if (job.webUnvouched) continue;
        const qiv::Text name = u"sha256:" + qiv::FromUtf8(title);
        if (!qiv::GetWebMediaValue(model.WebMediaValues, name).empty())
            Fail("the description gives the web media value \"" + qiv::ToUtf8(name) + "\" itself");
        model.WebMediaValues.Add(name);
        model.WebMediaValues.Add(qiv::ScrambleWebMediaValue(qiv::FromUtf8(Sha256Hex(archive))));
    }
}

int Usage() {
    std::cerr << "usage: setup_builder [--lang <language file> --qivlib <qiv.lib>] [--res <folder>]\n"
                 "                     [--data <folder> | --deferred <folder> [--deferred-password <password>]]\n"
                 "                     [--web <folder> [--web-signer <name>] [--web-stub <program>]\n"
                 "                      [--web-unvouched]]\n"
                 "                     <engine.exe> <description> <output.exe>\n"
                 "       setup_builder --data-only <description> <output.dat>\n";
    return 2;
}

// Fills `job` and `steps` from the command line; false on a usage error.
bool ParseArguments(int argc, char** argv, BuildJob& job, std::vector<OutputStep>& steps) {
    bool dataOnly = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) break;
        if (arg == "--data-only" || arg == "--web-unvouched") {
            bool& flag = arg == "--data-only" ? dataOnly : job.webUnvouched;
            if (flag) return false;
            flag = true;
            continue;
        }
        std::string* value = arg == "--lang"     ? &job.languageFile
                             : arg == "--qivlib" ? &job.archiveLibrary
                             : arg == "--res"    ? &job.resourceFolder
                             : arg == "--data"   ? &job.dataFolder
                             : arg == "--deferred" ? &job.deferredFolder
                             : arg == "--deferred-password" ? &job.deferredPassword
                             : arg == "--web" ? &job.webFolder
                             : arg == "--web-signer" ? &job.webSigner
                             : arg == "--web-stub" ? &job.webStub
                                                 : nullptr;
        if (!value || !value->empty() || i + 1 >= argc || *argv[i + 1] == '\0') return false;
        *value = argv[++i];
    }
    job.passwordGiven = !job.deferredPassword.empty();
    if (!job.dataFolder.empty() && !job.deferredFolder.empty()) return false;  // one media folder
    if (job.passwordGiven && job.deferredFolder.empty()) return false;
    const bool webOptions = !job.webSigner.empty() || !job.webStub.empty() || job.webUnvouched;
    if (webOptions && job.webFolder.empty()) return false;
    const bool language = !job.languageFile.empty() || !job.archiveLibrary.empty();
    if (language && (job.languageFile.empty() || job.archiveLibrary.empty())) return false;
    const bool beside =
        language || !job.resourceFolder.empty() || !job.MediaFolder().empty() || !job.webFolder.empty();
    if (dataOnly && beside) return false;  // files beside a program need one
    if (argc - i != (dataOnly ? 2 : 3)) return false;

    if (dataOnly) {
        steps.push_back({"setup data", WriteDataFile});
    } else {
        job.engine = argv[i++];
        steps.push_back({"setup program", WriteSetupProgram});
    }
    job.description = argv[i++];
    job.output = argv[i++];
    if (language) steps.push_back({"language library", WriteArchiveLibrary});
    if (!job.resourceFolder.empty()) steps.push_back({"resource archive", WriteResourceArchive});
    if (!job.dataFolder.empty()) steps.push_back({"data folder", WriteDataFolder});
    if (!job.deferredFolder.empty()) steps.push_back({"deferred extraction archive", WriteDeferredArchive});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    BuildJob job;
    std::vector<OutputStep> steps;
    if (!ParseArguments(argc, argv, job, steps)) return Usage();

    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    std::mt19937_64 random(seed);

    const char* step = "description";
    try {
        qiv::ScriptModel model;
        qiv::ParseSetupDescription(qiv::FromUtf8(job.description), qiv::TextReader::FromFile,
                                   [&] { return qiv::RandomGuidText(random); }, model,
                                   job.MediaFolder().empty() ? qiv::MediaFolderLister()
                                                             : qiv::MediaFolderListerFor(job.MediaFolder()));
        if (job.passwordGiven) {
            if (!qiv::GetWebMediaValue(model.WebMediaValues, kOfflineValueName).empty())
                Fail("the description gives the web media value \"offline\" and --deferred-password too");
            model.WebMediaValues.Add(kOfflineValueName);
            model.WebMediaValues.Add(qiv::ScrambleWebMediaValue(qiv::FromUtf8(job.deferredPassword)));
        }
        if (!job.webFolder.empty()) {
            step = "web media archives";
            WriteWebMediaArchives(model, job);
        }
        for (const OutputStep& s : steps) {
            step = s.what;
            s.run(model, job);
        }
    } catch (const std::exception& e) {
        std::cerr << "setup_builder: " << step << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
