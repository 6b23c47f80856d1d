/*
 * Gives the archive tests their files, their library binding and a second opinion from the Linux
 * 7zz. Paths start from one environment variable, are turned into Z: paths for the Windows calls
 * and back into Unix paths for the shell. Fresh work folders keep tests and repeated runs apart,
 * and the binding and 7zz helpers take theirs from the same place. The binding state is shared by
 * the whole process, so a test that binds another folder has to report it before the next test
 * asks for the binding.
 */
#include "tests/archive/win/archive_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv::test {

std::string Show(const Text& text) { return ToUtf8(text); }

// With the variable set to /tmp/fx the result is Z:\tmp\fx. The cast to unsigned char keeps bytes
// above 127 from being sign-extended into the 16-bit unit.
Text WinePathOf(const char* variable) {
    const char* unix = std::getenv(variable);
    if (!unix) return Text();
    Text out = u"Z:";
    for (const char* c = unix; *c; ++c) out.push_back(*c == '/' ? u'\\' : static_cast<unsigned char>(*c));
    return out;
}

// Only the variable decides whether the result is empty; the disk is not looked at, so callers can
// also build names of files that do not exist yet.
Text FixturePath(const Text& name) {
    const Text root = WinePathOf("QIV_ARCHIVE_FIXTURES");
    if (root.empty()) return Text();
    return name.empty() ? root : root + u"\\" + name;
}

// The process ID separates test programs that run side by side, the counter separates calls within
// one. CreateDirectoryW makes only the last level, so the work folder itself must already exist.
Text NewWorkFolder(const Text& name) {
    static std::atomic<int> counter{0};
    const Text folder = FixturePath(u"work\\" + name + u"-" + IntToText(::GetCurrentProcessId()) + u"-" +
                                    IntToText(++counter));
    ::CreateDirectoryW(W(folder), nullptr);
    return folder;
}

// Cuts after the last colon. Without a colon rfind gives npos, and npos + 1 wraps to 0, so the
// whole path is kept.
std::string UnixPath(const Text& winePath) {
    std::string out = ToUtf8(winePath.substr(winePath.rfind(u':') + 1));
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

namespace {
// The folder outlives BindingChanged, so a later rebinding uses the same one again.
Text g_boundFolder;
bool g_bound = false;
}  // namespace

void BindSevenZipOnce() {
    if (!g_bound) {
        if (g_boundFolder.empty()) g_boundFolder = NewWorkFolder(u"bound-7z");
        g_bound = ::Set7zipDllDirectory(W(g_boundFolder)) != 0;
    }
    ASSERT_TRUE(g_bound) << "Set7zipDllDirectory: " << ::GetLastArchiveError();
}

void BindingChanged() { g_bound = false; }

// The pointers are taken in a second loop, once storage_ has its final size: growing the vector
// moves the strings, and a short string keeps its characters inside itself, so earlier pointers
// would dangle.
FileList::FileList(std::vector<Text> paths) {
    for (const Text& p : paths) storage_.emplace_back(W(p));
    for (std::wstring& s : storage_) pointers_.push_back(s.data());
    list_.Files = pointers_.empty() ? nullptr : pointers_.data();
    list_.Count = static_cast<int32_t>(pointers_.size());
}

bool Exists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// A file that cannot be opened gives "<missing>", which differs from the empty string of an empty
// file. Sharing only for reading means that a file someone still has open for writing also counts
// as missing.
std::string ReadBytes(const Text& path) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

void WriteBytes(const Text& path, const std::string& bytes) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file) << Show(path);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

namespace {

// The relative path is either empty or ends with a backslash, so names can be appended directly.
// Folders get an entry of their own, which makes empty ones show up in comparisons.
void ReadTreeInto(const Text& root, const Text& relative, std::map<Text, std::string>& out) {
    WIN32_FIND_DATAW fd;
    UniqueFindHandle find(::FindFirstFileW(W(root + u"\\" + relative + u"*"), &fd));
    if (!find) return;
    do {
        const Text name = FromW(fd.cFileName);
        // Following these two entries would recurse into the same folder or its parent without
        // end.
        if (name == u"." || name == u"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[relative + name + u"\\"] = "";
            ReadTreeInto(root, relative + name + u"\\", out);
        } else {
            out[relative + name] = ReadBytes(root + u"\\" + relative + name);
        }
    } while (::FindNextFileW(find.Get(), &fd));
}

}  // namespace

std::map<Text, std::string> ReadTree(const Text& folder) {
    std::map<Text, std::string> out;
    ReadTreeInto(folder, Text(), out);
    return out;
}

// The names are copied into the set before the handle is closed, so the result does not depend on
// the listing. After a failed opening the loop is skipped and the set stays empty.
std::set<Text> ListedNames(const Text& archive, const wchar_t* password) {
    ArchiveListEntry* first = nullptr;
    int32_t count = 0;
    void* h = ::OpenListArchive(W(archive), 0, nullptr, 0, 0, 0, password, &first, &count);
    EXPECT_NE(h, nullptr) << Show(archive) << " error " << ::GetLastArchiveError();
    std::set<Text> names;
    for (int32_t i = 0; h && i < count; ++i) names.insert(FromW(first[i].Name));
    if (h) ::CloseListArchive(h);
    return names;
}

std::string Run7zz(const std::string& arguments) {
    // Wine starts the Linux program but cannot wait for it, so a shell runs
    // it and then leaves a marker file that is waited for.
    const Text folder = NewWorkFolder(u"7zz");
    const std::string out = UnixPath(folder + u"\\out.txt"), done = UnixPath(folder + u"\\done");
    // The semicolon creates the marker even when 7zz reports an error. The script is passed inside
    // double quotes, so the arguments must not contain any themselves.
    const std::string script = "/usr/bin/7zz " + arguments + " </dev/null >'" + out + "' 2>&1; : >'" + done + "'";
    std::wstring command = L"Z:\\bin\\sh -c \"" + std::wstring(W(FromUtf8(script))) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return "<7zz did not start>";
    UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
    // Waits at most 1200 times 100 ms, about two minutes, and then returns whatever output there
    // is.
    for (int i = 0; i < 1200 && !Exists(folder + u"\\done"); ++i) ::Sleep(100);
    return ReadBytes(folder + u"\\out.txt");
}

}  // namespace qiv::test
