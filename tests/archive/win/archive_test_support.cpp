#include "tests/archive/win/archive_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv::test {

std::string Show(const Text& text) { return ToUtf8(text); }

Text FixturePath(const Text& name) {
    const char* unix = std::getenv("QIV_ARCHIVE_FIXTURES");
    if (!unix) return Text();
    Text out = u"Z:";
    for (const char* c = unix; *c; ++c) out.push_back(*c == '/' ? u'\\' : static_cast<unsigned char>(*c));
    return name.empty() ? out : out + u"\\" + name;
}

Text NewWorkFolder(const Text& name) {
    static std::atomic<int> counter{0};
    const Text folder = FixturePath(u"work\\" + name + u"-" + IntToText(::GetCurrentProcessId()) + u"-" +
                                    IntToText(++counter));
    ::CreateDirectoryW(W(folder), nullptr);
    return folder;
}

std::string UnixPath(const Text& winePath) {
    std::string out = ToUtf8(winePath.substr(winePath.rfind(u':') + 1));
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

void BindSevenZipOnce() {
    static bool bound = [] {
        const Text folder = NewWorkFolder(u"bound-7z");
        return ::Set7zipDllDirectory(W(folder)) != 0;
    }();
    ASSERT_TRUE(bound) << "Set7zipDllDirectory: " << ::GetLastArchiveError();
}

FileList::FileList(std::vector<Text> paths) {
    for (const Text& p : paths) storage_.emplace_back(W(p));
    for (std::wstring& s : storage_) pointers_.push_back(s.data());
    list_.Files = pointers_.empty() ? nullptr : pointers_.data();
    list_.Count = static_cast<int32_t>(pointers_.size());
}

bool Exists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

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

void ReadTreeInto(const Text& root, const Text& relative, std::map<Text, std::string>& out) {
    WIN32_FIND_DATAW fd;
    UniqueFindHandle find(::FindFirstFileW(W(root + u"\\" + relative + u"*"), &fd));
    if (!find) return;
    do {
        const Text name = FromW(fd.cFileName);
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

std::string Run7zz(const std::string& arguments) {
    const Text outFile = NewWorkFolder(u"7zz") + u"\\out.txt";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    std::string output;
    {
        UniqueKernelHandle out(::CreateFileW(W(outFile), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
        if (!out) return "<no output file>";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out.Get();
        si.hStdError = out.Get();
        std::wstring command = L"Z:\\usr\\bin\\7zz " + std::wstring(W(FromUtf8(arguments)));
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(L"Z:\\usr\\bin\\7zz", command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                              &pi))
            return "<7zz did not start>";
        UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
        ::WaitForSingleObject(process.Get(), 120000);
    }
    return ReadBytes(outFile);
}

}  // namespace qiv::test
