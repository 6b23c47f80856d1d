// The Windows Installer packages of the registration tests, built by
// tests/core/win/fixtures/make-installer-packages.sh into the build tree's
// "installer-packages" folder, and their installation into the prefix and
// removal again through its msiexec.
#pragma once

#include <string>

#include "core/text.h"

namespace qiv::test {

struct InstallerPackage {
    Text path;         // the .msi
    Text productCode;  // made fresh by the fixture
    Text packageCode;
};

// The package <name>.msi of the fixture; a test failure when it is missing.
InstallerPackage FixturePackage(const std::string& name);

// msiexec's exit code of installing the package without any user interface.
long InstallQuietly(const InstallerPackage& package);

// msiexec's exit code of removing the product without any user interface.
long RemoveQuietly(const Text& productCode);

}  // namespace qiv::test
