// The package edits through the real msi.dll. EditStep edits the package
// that QIV_MSI_EDIT_PACKAGE names (tests/engines/win/msi_package_edit_test.sh
// makes it with wixl and reads the result back with msiinfo afterwards);
// here the edits are read back through the installer itself. RunStep
// installs and removes the unedited package of QIV_MSI_RUN_PACKAGE with
// both user interface handlers of the call table in place.
#include "engines/msi_package.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/run_state.h"
#include "core/script_model.h"
#include "engines/msi_api.h"

namespace qiv {
namespace {

// An unset variable and one set to nothing both come back as an empty text, so the path.empty()
// checks of the two steps skip in either case.
Text Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? Text() : FromUtf8(value);
}

// One statement with the fields for its markers: texts, or integers where
// `integer` says so.
uint32_t Execute(MsiHandle database, const Text& query, const Text& text, int32_t integer) {
    // The record has two fixed fields, the integer first and the text second, and the installer
    // fills question marks by position. A query must therefore put its integer marker before its
    // text marker: in EditStep's UPDATE, 0x204 goes to Attributes and "Marked" selects the
    // Component.
    UniqueMsiHandle view;
    uint32_t result = MsiApi().DatabaseOpenView(database, query, view.Out());
    if (result != kMsiSuccess) return result;
    UniqueMsiHandle record(MsiApi().CreateRecord(2));
    MsiApi().RecordSetInteger(record.Get(), 1, integer);
    MsiApi().RecordSetString(record.Get(), 2, text);
    result = MsiApi().ViewExecute(view.Get(), record.Get());
    MsiApi().ViewClose(view.Get());
    return result;
}

// Looks the property up through a parameter record, so the name needs no quoting inside the SQL.
// Failures are reported with EXPECT, which lets the caller go on to its other checks.
Text ReadProperty(MsiHandle database, const Text& name) {
    UniqueMsiHandle view;
    EXPECT_EQ(MsiApi().DatabaseOpenView(database, u"SELECT `Value` FROM `Property` WHERE `Property`=?", view.Out()),
              kMsiSuccess);
    UniqueMsiHandle parameters(MsiApi().CreateRecord(1));
    MsiApi().RecordSetString(parameters.Get(), 1, name);
    EXPECT_EQ(MsiApi().ViewExecute(view.Get(), parameters.Get()), kMsiSuccess);
    UniqueMsiHandle row;
    // Stays when no row is fetched, so a missing property can be told from one with an empty
    // value.
    Text value = u"<none>";
    if (MsiApi().ViewFetch(view.Get(), row.Out()) == kMsiSuccess) {
        EXPECT_EQ(MsiApi().RecordGetString(row.Get(), 1, value), kMsiSuccess);
    }
    MsiApi().ViewClose(view.Get());
    return value;
}

// The 0 allows no property changes: the summary is opened only for reading.
MsiSummaryValue ReadSummary(MsiHandle database, uint32_t property) {
    UniqueMsiHandle summary;
    EXPECT_EQ(MsiApi().GetSummaryInformation(database, 0, summary.Out()), kMsiSuccess);
    MsiSummaryValue value;
    EXPECT_EQ(MsiApi().SummaryInfoGetProperty(summary.Get(), property, value), kMsiSuccess);
    return value;
}

TEST(MsiPackageWin, EditStep) {
    const Text path = Environment("QIV_MSI_EDIT_PACKAGE");
    if (path.empty()) GTEST_SKIP() << "run by msi_package_edit_test.sh, which makes the package";
    const Text product = Environment("QIV_MSI_NEW_PRODUCT");
    const Text package = Environment("QIV_MSI_NEW_PACKAGE");
    ASSERT_FALSE(product.empty());
    ASSERT_FALSE(package.empty());

    // The authoring side's mark of a component that stays 32-bit.
    {
        // The block ends this handle's life before the edits below work on the same path.
        UniqueMsiHandle database;
        ASSERT_EQ(MsiApi().OpenDatabase(path, kMsiDbDirect, database.Out()), kMsiSuccess);
        ASSERT_EQ(Execute(database.Get(), u"UPDATE `Component` SET `Attributes`=? WHERE `Component`=?", u"Marked",
                          0x204),
                  kMsiSuccess);
        ASSERT_EQ(MsiApi().DatabaseCommit(database.Get()), kMsiSuccess);
    }

    // This state has to be in place before the edits run: the checks below expect `product` as
    // ProductCode and `package` as summary property 9.
    qiv::Run().NewInstanceRequested = true;
    qiv::Run().ComponentIdsRegenerated = false;
    Script().ProductGuid = product;
    Script().SetupCacheName = package;
    // 1003 characters with a distinct tail, so a value cut short at any point fails the
    // comparison.
    const Text longValue = Text(1000, u'x') + u"end";
    QueueMsiProperty(u"Quoted", u"it's 'quoted'");
    // The same name is queued twice, and the later value is the one expected in the package.
    QueueMsiProperty(u"Existing", u"first");
    QueueMsiProperty(u"Existing", u"new");
    QueueMsiProperty(u"Lines", u"one\r\ntwo");
    QueueMsiProperty(u"Long", longValue);
    // Queued without the third argument, yet expected in MsiHiddenProperties beside Token, which
    // passes true.
    QueueMsiProperty(u"AdminPassword", u"s3cret");
    QueueMsiProperty(u"Token", u"t", true);
    ApplyQueuedMsiProperties(path);
    SetPackagePlatform(path, u"x64");
    MarkPackageNoElevation(path);
    EXPECT_EQ(TransformedPackagePath(), path);

    // Opened anew after the edits, so the checks see what was stored in the package file.
    UniqueMsiHandle database;
    ASSERT_EQ(MsiApi().OpenDatabase(path, kMsiDbReadOnly, database.Out()), kMsiSuccess);
    // Each of the three apostrophes is stored as $QUOTE$.
    EXPECT_EQ(ReadProperty(database.Get(), u"Quoted"), u"it$QUOTE$s $QUOTE$quoted$QUOTE$");
    EXPECT_EQ(ReadProperty(database.Get(), u"Existing"), u"new");
    EXPECT_EQ(ReadProperty(database.Get(), u"Lines"), u"one\r\ntwo");
    EXPECT_EQ(ReadProperty(database.Get(), u"Long"), longValue) << "a text past the first buffer";
    EXPECT_EQ(ReadProperty(database.Get(), u"ProductCode"), product);
    EXPECT_EQ(ReadProperty(database.Get(), u"MsiHiddenProperties"), u"AdminPassword;Token");
    EXPECT_EQ(ReadSummary(database.Get(), 9).text, package);
    EXPECT_EQ(ReadSummary(database.Get(), 7).text, u"x64;1033");
    const MsiSummaryValue words = ReadSummary(database.Get(), 15);
    EXPECT_EQ(words.type, kMsiSummaryInteger);
    EXPECT_EQ(words.integer, 8);
}

TEST(MsiPackageWin, RunStep) {
    const Text path = Environment("QIV_MSI_RUN_PACKAGE");
    if (path.empty()) GTEST_SKIP() << "run by msi_package_edit_test.sh, which makes the package";
    // Must be the ProductCode of the package under test, because the state and package code
    // queries below ask by it.
    const Text product = u"{5C2B0E3A-1D4F-4A8B-9C6E-7F1A2B3C4D5E}";
    // Atomic counters and a mutex around the texts keep the results sound even if the installer
    // calls the handlers from another thread.
    std::atomic<int> strings{0};
    std::atomic<int> records{0};
    std::mutex lock;
    Text formatted;
    Text actionStart;
    MsiApi().SetInternalUI(0x102);
    // The record handler answers 0, so the installer goes on to the string
    // handler.
    MsiApi().SetExternalUI(
        0x1B007FFF,
        [&](uint32_t type, const Text& message) {
            ++strings;
            std::lock_guard<std::mutex> guard(lock);
            // The top byte carries the kind of message and the lower bits its style, so 0x08000001
            // matches as well. Only the first non-empty text of this kind is kept.
            if ((type & 0xFF000000u) == 0x08000000u && actionStart.empty()) actionStart = message;
            return 0;
        },
        [&](uint32_t type, MsiHandle record) {
            ++records;
            Text text;
            // Formatting happens before the lock is taken, which then covers only the shared text.
            // Records of other kinds are just counted.
            if ((type & 0xFF000000u) == 0x08000000u && MsiApi().FormatRecord(record, text) == kMsiSuccess) {
                std::lock_guard<std::mutex> guard(lock);
                if (formatted.empty()) formatted = text;
            }
            return 0;
        });
    const uint32_t installed = MsiApi().InstallProduct(path, u"ADDLOCAL=ALL ALLUSERS=1 REBOOT=R ");
    // The handlers hold references to this test's locals, so they are taken away before the ASSERT
    // below can leave the function.
    MsiApi().SetExternalUI(0, {}, {});
    ASSERT_EQ(installed, kMsiSuccess);
    EXPECT_GT(records.load(), 0);
    EXPECT_GT(strings.load(), 0);
    EXPECT_FALSE(actionStart.empty());
    EXPECT_FALSE(formatted.empty());
    EXPECT_EQ(MsiApi().QueryProductState(product), kMsiInstallStateDefault);
    Text packageCode;
    EXPECT_EQ(MsiApi().GetProductInfo(product, u"PackageCode", packageCode), kMsiSuccess);
    EXPECT_EQ(packageCode, Environment("QIV_MSI_RUN_PACKAGE_CODE"));

    // No handlers any more: nothing reaches the functions of the run.
    const int before = strings.load() + records.load();
    EXPECT_EQ(MsiApi().InstallProduct(path, u"REMOVE=ALL"), kMsiSuccess);
    EXPECT_EQ(strings.load() + records.load(), before);
    // -1 is the installer's answer for a product it does not know, so the removal was complete.
    EXPECT_EQ(MsiApi().QueryProductState(product), -1);
}

}  // namespace
}  // namespace qiv
