/*
 * Locates fixture packages in the build tree and passes them to msiexec through RunAndWait, whose
 * default time limit and -1 for a failed run apply here too.
 */
#include "tests/support/win/installer_packages.h"

#include <gtest/gtest.h>

#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv::test {

namespace {

// The first line of a file of the fixture.
Text FirstLine(const Text& path) {
    const std::string bytes = ReadAll(path);
    // Without a line break the search gives npos and substr keeps the whole text; an unreadable
    // file gives an empty line.
    return FromUtf8(bytes.substr(0, bytes.find_first_of("\r\n")));
}

}  // namespace

InstallerPackage FixturePackage(const std::string& name) {
    const Text stem = BuildPath("installer-packages/" + name);
    InstallerPackage package{stem + u".msi", FirstLine(stem + u".code"), FirstLine(stem + u".package")};
    EXPECT_FALSE(package.productCode.empty()) << "no fixture package " << name;
    return package;
}

long InstallQuietly(const InstallerPackage& package) {
    return RunAndWait(u"msiexec.exe /i \"" + package.path + u"\" /qn");
}

long RemoveQuietly(const Text& productCode) { return RunAndWait(u"msiexec.exe /x " + productCode + u" /qn"); }

}  // namespace qiv::test
