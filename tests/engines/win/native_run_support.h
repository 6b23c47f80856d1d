// What the end-to-end runs of setups on the native engine share: a setup
// made from a description (a fixture of tests/engines/fixtures/native/ or
// one written by the test) in a folder of its own, the engine cache that
// the run is told to use, the registry below the test's own keys in both
// views, as the prefix's reg.exe and as the registry calls read it, and the
// journals the run left.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tests/support/win/setup_fixture.h"

namespace qiv::native_run {

// The registry views as the registry calls select them.
enum class View { Bits32, Bits64 };
inline REGSAM ViewFlag(View view) { return view == View::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// Removes `key` below `root` with everything under it in `view`; a key
// that is not there is fine.
inline void DeleteKeyTree(HKEY root, const Text& key, View view) {
    const size_t slash = key.rfind(u'\\');
    UniqueRegKey parent;
    if (::RegOpenKeyExW(root, W(key.substr(0, slash)), 0, KEY_ALL_ACCESS | ViewFlag(view), parent.Put()) !=
        ERROR_SUCCESS)
        return;
    ::RegDeleteTreeW(parent.Get(), W(key.substr(slash + 1)));
    ::RegDeleteKeyExW(parent.Get(), W(key.substr(slash + 1)), ViewFlag(view), 0);
}

// A value as the registry calls read it.
struct Value {
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;
};
inline std::optional<Value> ReadValue(HKEY root, const Text& key, const Text& name, View view) {
    UniqueRegKey k;
    if (::RegOpenKeyExW(root, W(key), 0, KEY_READ | ViewFlag(view), k.Put()) != ERROR_SUCCESS) return std::nullopt;
    DWORD size = 0;
    Value v;
    if (::RegQueryValueExW(k.Get(), W(name), nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    v.bytes.resize(size);
    if (::RegQueryValueExW(k.Get(), W(name), nullptr, &v.type, v.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    v.bytes.resize(size);
    return v;
}
inline bool KeyExists(HKEY root, const Text& key, View view) {
    UniqueRegKey k;
    return ::RegOpenKeyExW(root, W(key), 0, KEY_READ | ViewFlag(view), k.Put()) == ERROR_SUCCESS;
}
// The text of a REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ value's bytes, every
// NUL kept.
inline Text TextOf(const Value& v) {
    Text text(v.bytes.size() / 2, u'\0');
    std::memcpy(text.data(), v.bytes.data(), text.size() * 2);
    return text;
}

// Runs a program of the prefix and answers its exit code and what it wrote
// to its standard output (as 8-bit text).
struct Output {
    DWORD exitCode = 0;
    std::string text;
};
inline Output RunCapturing(const Text& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueKernelHandle readEnd, writeEnd;
    Output out;
    if (!::CreatePipe(readEnd.Put(), writeEnd.Put(), &inherit, 0)) {
        ADD_FAILURE() << "no pipe";
        return out;
    }
    ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = writeEnd.Get();
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring line(W(commandLine));
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << ToUtf8(commandLine);
        return out;
    }
    UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
    writeEnd.Reset();
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) out.text.append(buffer, got);
    ::WaitForSingleObject(process.Get(), 30000);
    ::GetExitCodeProcess(process.Get(), &out.exitCode);
    return out;
}

// What `reg query <key> /v <name>` (/ve for the default value) says of a
// value in `view`: its type and data as reg.exe prints them; empty when it
// finds none.
struct RegLine {
    std::string type, data;
};
inline std::optional<RegLine> RegQuery(const Text& key, const Text& name, View view) {
    const Text command = u"reg.exe query \"" + key + u"\" " + (name.empty() ? Text(u"/ve") : u"/v \"" + name + u"\"") +
                         (view == View::Bits64 ? u" /reg:64" : u" /reg:32");
    const Output out = RunCapturing(command);
    if (out.exitCode != 0) return std::nullopt;
    // "    <name>    <type>    <data>"
    size_t at = 0;
    while (at < out.text.size()) {
        size_t end = out.text.find('\n', at);
        if (end == std::string::npos) end = out.text.size();
        std::string line = out.text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        const size_t type = line.find("    REG_");
        if (type == std::string::npos) continue;
        const size_t gap = line.find("    ", type + 4);
        RegLine result;
        result.type = line.substr(type + 4, gap == std::string::npos ? std::string::npos : gap - type - 4);
        if (gap != std::string::npos) result.data = line.substr(gap + 4);
        return result;
    }
    return std::nullopt;
}

// The lines of a journal file as written (UTF-8, with or without a
// byte-order mark).
inline std::vector<Text> JournalLines(const Text& path) {
    std::string bytes = test::ReadAll(path);
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    std::vector<Text> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(FromUtf8(line));
        at = end + 1;
    }
    return lines;
}

// A folder of the test's own for a setup, its temporary files and its
// engine cache; removed at the end.
class NativeSetupFolder {
public:
    explicit NativeSetupFolder(const char16_t* name) {
        root_ = test::TempFolder() + name + u"-" + IntToText(std::random_device{}() % 1000000) + u"\\";
        ::CreateDirectoryW(W(root_), nullptr);
        ::CreateDirectoryW(W(Cache()), nullptr);
    }
    ~NativeSetupFolder() { test::DeleteTree(root_); }
    const Text& Root() const { return root_; }
    Text Cache() const { return root_ + u"cache\\"; }
    // The engine cache emptied for the next run.
    void ClearCache() const {
        test::DeleteTree(Cache());
        ::CreateDirectoryW(W(Cache()), nullptr);
    }

    // Makes root\<name>.exe from the description text, with a resource
    // archive beside it.
    Text Make(const Text& name, const std::string& description) const {
        const Text program = test::MakeSetupProgram(root_, name, description);
        test::MakeResourceArchive(root_ + name + u".res", {{u"readme.txt", "native"}});
        return program;
    }
    // The command line of a run of `program` with `switches`, its journals
    // in this folder's engine cache, its log at root\run.log.
    Text CommandLine(const Text& program, const Text& switches) const {
        return u"\"" + program + u"\" " + switches + u" \"OVERRIDECACHE:" + Cache() + u"\" \"/l=" + Log() + u"\"";
    }
    Text Log() const { return root_ + u"run.log"; }
    // The journals' base of the setup with these codes.
    Text JournalBase(const Text& revisionCode, const Text& productCode) const {
        return Cache() + revisionCode + u"\\" + productCode;
    }

private:
    Text root_;
};

inline std::string Fixture(const char* name) {
    return test::ReadAll(test::SourcePath(std::string("tests/engines/fixtures/native/") + name));
}

}  // namespace qiv::native_run
