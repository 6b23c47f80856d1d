/*
 * Finds the installed .NET Framework folders and adds assemblies to the global assembly cache or
 * removes them. System access goes through the replaceable table of DotNetSystem(). Folder lookups
 * read the machine's registry keys once and keep what they find in one process-wide cache until
 * ResetDotNetFolders. TAssemblyCacheInfo builds on them to open the cache through Fusion.dll of
 * the newest framework found. The other way to remove assemblies unpacks a tool into the support
 * folder and runs it for the assemblies listed in an installer package.
 */
#include "engines/dotnet_assemblies.h"

#include <array>
#include <vector>

#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/variable_access.h"

namespace qiv {

namespace {

constexpr TextView kFrameworkKey = u"SOFTWARE\\Microsoft\\.NETFramework";

// The cached root and version folders of the process.
struct DotNetFolders {
    Text Root;
    std::array<Text, 4> Folders;
};

DotNetFolders& Folders() {
    static DotNetFolders folders;
    return folders;
}

// One row a version, tried in this order; `indexes` are the two indexes
// that admit the row.
struct FrameworkRow {
    int index;
    TextView policy;
    TextView folder;
};
// Newest first, since a request for kDotNetNewest takes the first row whose policy key exists.
constexpr FrameworkRow kFrameworkRows[] = {
    {kDotNet40, u"v4.0", u"v4.0.30319"},
    {kDotNet20, u"v2.0", u"v2.0.50727"},
    {kDotNet11, u"v1.1", u"v1.1.4322"},
};

// Package fields are read into buffers of this many characters.
constexpr size_t kMsiFieldChars = 10240;

// One installer handle, closed through the table it came from.
class Handle {
public:
    // Keeps a reference to the table, which must outlive the handle.
    explicit Handle(MsiApiFunctions& api) : api_(api) {}
    ~Handle() { Reset(0); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    MsiHandle Get() const { return handle_; }
    // Closes what is held before giving out the slot, so an installer call that writes a new
    // handle into it does not leak the old one.
    MsiHandle& Out() {
        Reset(0);
        return handle_;
    }
    // Closes the old handle before storing the new one, so it must not be given the handle it
    // already holds.
    void Reset(MsiHandle handle) {
        if (handle_ != 0 && api_.CloseHandle) api_.CloseHandle(handle_);
        handle_ = handle;
    }
    explicit operator bool() const { return handle_ != 0; }

private:
    MsiApiFunctions& api_;
    MsiHandle handle_ = 0;
};

Text SupportFolder() { return IncludeBackslash(GetVariable(u"SUPPORTDIR")); }

// A query's rows, field `field` of each; false when the view cannot be
// opened or executed. A `marker` fills the query's "?": a
// component name read from the package never becomes query text.
bool ReadColumn(MsiApiFunctions& api, MsiHandle database, const Text& query, const Text* marker, uint32_t field,
                std::vector<Text>& values) {
    Handle view(api);
    if (api.DatabaseOpenView(database, query, view.Out()) != kMsiSuccess) return false;
    Handle parameters(api);
    if (marker != nullptr) {
        // The record has one field, numbered from 1, for the query's single "?". Without a marker
        // `parameters` stays 0 and the view runs without a record.
        parameters.Reset(api.CreateRecord(1));
        if (!parameters || api.RecordSetString(parameters.Get(), 1, *marker) != kMsiSuccess) return false;
    }
    if (api.ViewExecute(view.Get(), parameters.Get()) != kMsiSuccess) return false;
    for (;;) {
        // A new holder each round closes the row's record before the next one is fetched.
        Handle record(api);
        if (api.ViewFetch(view.Get(), record.Out()) != kMsiSuccess) break;
        Text value;
        api.RecordGetString(record.Get(), field, value);
        // Keeps at most 10,239 characters, one less than the buffer size, as a buffer with a
        // terminating zero would.
        if (value.size() > kMsiFieldChars - 1) value.resize(kMsiFieldChars - 1);
        values.push_back(std::move(value));
    }
    api.ViewClose(view.Get());
    return true;
}

}  // namespace

DotNetFunctions& DotNetSystem() {
    static DotNetFunctions table = PlatformDotNetCalls();
    return table;
}

Text DotNetInstallRoot() {
    DotNetFolders& folders = Folders();
    // Only a root that was found is kept; while it is empty, each call asks the registry again.
    if (folders.Root.empty()) {
        Text root;
        if (DotNetSystem().ReadMachineString(Text(kFrameworkKey), u"InstallRoot", root) && !root.empty())
            folders.Root = IncludeBackslash(root);
    }
    return folders.Root;
}

Text DotNetFrameworkFolder(int index) {
    // The range test must come before the cast, as the index goes straight into the folder array.
    if (index < kDotNet11 || index > kDotNetNewest) return Text();
    Text& cached = Folders().Folders[static_cast<size_t>(index)];
    if (!cached.empty()) return cached;
    const Text root = DotNetInstallRoot();
    for (const FrameworkRow& row : kFrameworkRows) {
        // A row is admitted by its own index or by kDotNetNewest. For kDotNetNewest with no v4.0
        // policy key but one for v2.0, the first row is skipped and the result is the root
        // followed by v2.0.50727\. For kDotNet40 on the same machine no row fits and the answer is
        // empty.
        if (index != kDotNetNewest && index != row.index) continue;
        if (!DotNetSystem().MachineKeyExists(Text(kFrameworkKey) + u"\\Policy\\" + Text(row.policy))) continue;
        cached = root + Text(row.folder) + u"\\";
        break;
    }
    return cached;
}

void ResetDotNetFolders() { Folders() = DotNetFolders(); }

TAssemblyCacheInfo::TAssemblyCacheInfo() {
    const Text folder = DotNetFrameworkFolder(kDotNetNewest);
    // Without a framework Cache stays empty, and installing and uninstalling then answer false
    // instead of failing here.
    if (folder.empty()) return;
    Cache = DotNetSystem().OpenAssemblyCache(IncludeBackslash(folder) + u"Fusion.dll");
}

TAssemblyCacheInfo::~TAssemblyCacheInfo() = default;

bool TAssemblyCacheInfo::InstallAssembly(const Text& manifestPath, const Text& identifier, bool force) {
    if (!Cache) return false;
    return Cache->Install(force ? kAssemblyInstallForceRefresh : kAssemblyInstallRefresh, manifestPath, identifier);
}

bool TAssemblyCacheInfo::UninstallAssembly(const Text& assemblyName, const Text& identifier,
                                           bool withoutReference) {
    if (!Cache) return false;
    // The flag is turned round: the callee is told whether to use the reference, the caller says
    // whether to do without.
    return Cache->Uninstall(assemblyName, identifier, !withoutReference);
}

Text WriteGacUtil20() {
    const Text folder = SupportFolder();
    DotNetFunctions& system = DotNetSystem();
    system.WriteResource(u"MGAC", folder + u"mgac.exe");
    // The .NET runtime looks for a program's settings in a file named after it with .config added,
    // in the same folder, so the two names must stay in step.
    system.WriteResource(u"MGACEX", folder + u"mgac.exe.config");
    return folder + u"mgac.exe";
}

Text WriteGacUtil40() {
    const Text folder = SupportFolder();
    DotNetFunctions& system = DotNetSystem();
    system.WriteResource(u"MGACY", folder + u"mgacy.exe");
    system.WriteResource(u"MGACEY", folder + u"mgacy.exe.config");
    system.WriteResource(u"MGACEZ", folder + u"gacutlrc.dll");
    return folder + u"mgacy.exe";
}

// Collects names and versions as two parallel lists, then runs the tool once for each pair. A
// package that cannot be opened or queried gives 0 before any tool has run, so a failed read
// removes nothing.
int32_t RemoveMsiAssemblies(const Text& packagePath, const Text& gacUtilPath) {
    MsiApiFunctions& api = DotNetSystem().Installer();
    if (!api.OpenDatabase) return 0;
    std::vector<Text> names, versions;
    {
        // The inner block ends the life of the database handle, so the package is closed before
        // the tools start.
        Handle database(api);
        if (api.OpenDatabase(packagePath, kMsiDbReadOnly, database.Out()) != kMsiSuccess) return 0;
        std::vector<Text> components;
        if (!ReadColumn(api, database.Get(), u"SELECT * FROM  `MsiAssembly`", nullptr, 1, components)) return 0;
        const Text select = u"SELECT `Value` FROM  `MsiAssemblyName` WHERE `Component_`=?";
        for (const Text& component : components) {
            // Name and version are separate rows of the table, hence two queries for each
            // component.
            if (!ReadColumn(api, database.Get(), select + u" AND `Name`='Name'", &component, 1, names)) return 0;
            if (!ReadColumn(api, database.Get(), select + u" AND `Name`='Version'", &component, 1, versions)) return 0;
        }
    }
    // Pairs are formed by position, so lists of different length cannot be matched; a component
    // lacking its version row would shift all later versions onto wrong names.
    if (names.size() != versions.size() || names.empty()) return 0;
    int32_t result = 0;
    const Text folder = ExtractFilePath(gacUtilPath);
    for (size_t i = 0; i < names.size(); ++i)
        result = DotNetSystem().RunAndWait(gacUtilPath, u"/u " + names[i] + u",Version=" + versions[i], folder);
    return result;
}

Text DotNetToolPath(TextView versionFolder, TextView tool) {
    DotNetFunctions& system = DotNetSystem();
    // The 64-bit folder needs all three: a version other than 1.1, which has no 64-bit framework,
    // a process running under WOW64, and a platform name other than Win32. With these, v2.0.50727
    // leads to Microsoft.NET\Framework64\v2.0.50727 below the Windows folder.
    const bool wide = versionFolder != u"v1.1.4322" && system.IsWow64() && Run().PlatformName != u"Win32";
    return IncludeBackslash(system.WindowsFolder()) + u"Microsoft.NET\\" + (wide ? u"Framework64" : u"Framework") +
           u"\\" + Text(versionFolder) + u"\\" + Text(tool);
}

}  // namespace qiv
