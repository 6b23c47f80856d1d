// Helpers of the archive library's Wine tests: the fixtures that
// scripts/make-archive-fixtures.sh made with the Linux 7-Zip, fresh work
// folders below them, file lists for the library, trees read back from
// disk, and the Linux 7zz run from inside Wine.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/qiv_lib.h"
#include "core/text.h"

namespace qiv::test {

// The Unix path in the environment variable as Wine sees it (empty when
// unset).
Text WinePathOf(const char* variable);
// <fixtures>\<name> as Wine sees it; empty when the fixture is not there.
Text FixturePath(const Text& name);
// A new empty folder below <fixtures>\work, without a trailing backslash.
Text NewWorkFolder(const Text& name);
// A Z: path as the Linux side sees it.
std::string UnixPath(const Text& winePath);

// Binds 7z.dll for the test program (a work folder of its own), unless it
// is bound there already; BindingChanged says that a test bound another.
void BindSevenZipOnce();
void BindingChanged();

// A file list that the library reads while this object lives.
class FileList {
public:
    explicit FileList(std::vector<Text> paths);
    TSZW_TARGETFILES* Get() { return &list_; }

private:
    std::vector<std::wstring> storage_;
    std::vector<wchar_t*> pointers_;
    TSZW_TARGETFILES list_{};
};

// Every file below the folder with its bytes, and every folder (with a
// trailing backslash and no content), by path relative to the folder.
std::map<Text, std::string> ReadTree(const Text& folder);
bool Exists(const Text& path);
std::string ReadBytes(const Text& path);
void WriteBytes(const Text& path, const std::string& bytes);

// The item paths that the library's listing of the archive names (a
// failed listing fails the test and answers none).
std::set<Text> ListedNames(const Text& archive, const wchar_t* password = L"");

// Runs the Linux 7zz with the arguments and answers what it printed.
std::string Run7zz(const std::string& arguments);

std::string Show(const Text& text);

}  // namespace qiv::test
