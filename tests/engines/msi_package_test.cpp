// The package edits over a fake installer table that keeps a small
// package in memory (tables of text cells, the summary information, a
// committed copy that only DatabaseCommit and SummaryInfoPersist reach) and
// records every query and every record field it was given; the registry
// edits over the host registry.
#include "engines/msi_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/installer_registration.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text.h"
#include "engines/msi_api.h"
#include "system/registry.h"
#ifndef _WIN32
#include "system/registry_host.h"
#endif
#include "system/system_info.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

using Row = std::map<std::string, std::string>;
using Table = std::vector<Row>;

// One state of the package, held as plain values: rows by table name and summary values by
// property number. Assigning one Package to another copies all of it, so a later edit to one side
// doesn't show in the other.
struct Package {
    std::map<std::string, Table> tables;
    std::map<uint32_t, MsiSummaryValue> summary;
};

// The in-memory installer. Queries are read with a few patterns, the forms
// the edits use; every value must come as a record field.
class FakeInstaller {
public:
    // Inserts, updates and ViewModify change these tables at once, while summary values arrive
    // only through SummaryInfoPersist. Tests may seed this side alone and let the edit's own
    // commit carry the seeds over.
    Package working;
    // The side the tests read. The two ways in are separate: a commit brings the tables and a
    // persist brings the summary, so an edit that left out either call would show its old values
    // here.
    Package committed;
    std::string path = "C:\\support\\setup.msi";
    std::vector<std::string> queries;       // every view's text
    std::vector<std::string> fields;        // every text put into a record
    // ViewModify isn't logged, so the renewal of the component codes can't be seen in this order.
    std::vector<std::string> log;           // summary writes and statements, in order
    // Counts attempts, including those that fail, so an unchanged count proves that the edit
    // didn't even try to open the package.
    int opens = 0;
    bool openFails = false;

    MsiApiFunctions Functions() {
        MsiApiFunctions t;
        t.OpenDatabase = [this](const Text& p, uint32_t persist, MsiHandle& db) -> uint32_t {
            ++opens;
            // Each call that hands out a handle clears it before any check, so a failure leaves
            // the caller with zero, which Is() accepts as no kind of object.
            db = 0;
            if (openFails || ToUtf8(p) != path || persist != kMsiDbDirect) return 110;
            db = New({Kind::Database});
            return kMsiSuccess;
        };
        t.DatabaseCommit = [this](MsiHandle db) -> uint32_t {
            if (!Is(db, Kind::Database)) return 6;
            committed.tables = working.tables;
            return kMsiSuccess;
        };
        t.DatabaseOpenView = [this](MsiHandle db, const Text& q, MsiHandle& view) -> uint32_t {
            view = 0;
            if (!Is(db, Kind::Database)) return 6;
            queries.push_back(ToUtf8(q));
            Object o{Kind::View};
            // The text is only stored here and is parsed in Execute, so a query in an unknown form
            // fails at ViewExecute and not when the view is opened.
            o.query = ToUtf8(q);
            view = New(o);
            return kMsiSuccess;
        };
        t.ViewExecute = [this](MsiHandle view, MsiHandle record) { return Execute(view, record); };
        t.ViewFetch = [this](MsiHandle view, MsiHandle& record) -> uint32_t {
            record = 0;
            if (!Is(view, Kind::View)) return 6;
            Object& v = objects[view];
            // The view's cursor runs over the row indices that Execute collected. A view that was
            // not executed has none and reports the end at once.
            if (v.next >= v.rows.size()) return kMsiNoMoreItems;
            Object r{Kind::Record};
            // The record remembers which row it came from; ViewModify needs this to write the
            // changed cell back to the same place.
            r.row = v.rows[v.next++];
            // Record fields count from 1, so cell 0 is a filler. A fetched row whose selected
            // column holds 256 becomes {"", "256"}.
            r.cells = {"", working.tables[v.table][r.row][v.column]};
            record = New(r);
            return kMsiSuccess;
        };
        t.ViewModify = [this](MsiHandle view, int32_t mode, MsiHandle record) -> uint32_t {
            if (!Is(view, Kind::View) || !Is(record, Kind::Record) || mode != kMsiModifyUpdate) return 6;
            const Object& v = objects[view];
            // The row comes from the record and the column from the view, so only the one selected
            // column is written, and directly into the working tables.
            working.tables[v.table][objects[record].row][v.column] = objects[record].cells.at(1);
            return kMsiSuccess;
        };
        t.ViewClose = [this](MsiHandle view) -> uint32_t { return Is(view, Kind::View) ? kMsiSuccess : 6; };
        t.CreateRecord = [this](uint32_t n) {
            Object r{Kind::Record};
            // One cell more than asked for, because fields count from 1: a record made for 2
            // fields has cells 0 to 2, so field 2 is accepted and field 3 is refused.
            r.cells.resize(n + 1);
            return New(r);
        };
        t.RecordSetString = [this](MsiHandle record, uint32_t field, const Text& value) -> uint32_t {
            if (!Is(record, Kind::Record) || field >= objects[record].cells.size()) return 1627;
            fields.push_back(ToUtf8(value));
            objects[record].cells[field] = ToUtf8(value);
            return kMsiSuccess;
        };
        t.RecordSetInteger = [this](MsiHandle record, uint32_t field, int32_t value) -> uint32_t {
            if (!Is(record, Kind::Record) || field >= objects[record].cells.size()) return 1627;
            // Numbers are kept as decimal text like every other cell, so ViewModify can copy them
            // into a row unchanged.
            objects[record].cells[field] = std::to_string(value);
            return kMsiSuccess;
        };
        t.RecordGetInteger = [this](MsiHandle record, uint32_t field) -> int32_t {
            // This throws on an unknown handle, a field out of range or a cell that isn't a
            // number, so such a mistake ends the test instead of passing as some value.
            return std::stoi(objects.at(record).cells.at(field));
        };
        t.RecordGetString = [this](MsiHandle record, uint32_t field, Text& value) -> uint32_t {
            value = FromUtf8(objects.at(record).cells.at(field));
            return kMsiSuccess;
        };
        t.GetSummaryInformation = [this](MsiHandle db, uint32_t updates, MsiHandle& summary) -> uint32_t {
            summary = 0;
            if (!Is(db, Kind::Database) || updates == 0) return 6;
            Object s{Kind::Summary};
            // The summary handle works on its own copy. Values set through it are lost when it is
            // closed unless SummaryInfoPersist was called first.
            s.pending = working.summary;
            summary = New(s);
            return kMsiSuccess;
        };
        t.SummaryInfoGetProperty = [this](MsiHandle summary, uint32_t property, MsiSummaryValue& value) -> uint32_t {
            // Reading a property that isn't there yields a default value and also adds that entry
            // to the pending copy, so a later persist would write it out.
            value = Is(summary, Kind::Summary) ? objects[summary].pending[property] : MsiSummaryValue();
            return kMsiSuccess;
        };
        t.SummaryInfoSetProperty = [this](MsiHandle summary, uint32_t property,
                                          const MsiSummaryValue& value) -> uint32_t {
            if (!Is(summary, Kind::Summary)) return 6;
            objects[summary].pending[property] = value;
            log.push_back("summary " + std::to_string(property));
            return kMsiSuccess;
        };
        t.SummaryInfoPersist = [this](MsiHandle summary) -> uint32_t {
            if (!Is(summary, Kind::Summary)) return 6;
            // The whole map is replaced, not merged. Properties the edit didn't touch survive
            // because the pending copy started from all of them.
            working.summary = objects[summary].pending;
            committed.summary = working.summary;
            return kMsiSuccess;
        };
        // A second close of the same handle finds nothing to erase and fails, since handle numbers
        // are not used again.
        t.CloseHandle = [this](MsiHandle h) -> uint32_t { return objects.erase(h) == 1 ? kMsiSuccess : 6; };
        return t;
    }

    // Handles still open (none may be left behind).
    size_t OpenHandles() const { return objects.size(); }

    std::string Property(const std::string& name) const {
        auto table = committed.tables.find("Property");
        if (table == committed.tables.end()) return "<none>";
        for (const Row& row : table->second)
            if (row.at("Property") == name) return row.at("Value");
        return "<none>";
    }
    // Property() stops at the first match and would hide a name that was inserted twice; this
    // count shows it.
    int CountProperty(const std::string& name) const {
        int n = 0;
        for (const Row& row : committed.tables.at("Property")) n += row.at("Property") == name ? 1 : 0;
        return n;
    }

private:
    enum class Kind { Database, View, Record, Summary };
    // One struct serves all kinds of handle. A view uses query, table, column, rows and next; a
    // record uses cells and row; a summary uses pending; a database needs only its kind.
    struct Object {
        Object() = default;
        Object(Kind k) : kind(k) {}  // NOLINT: made from a kind alone
        Kind kind = Kind::Record;
        std::string query;
        std::string table, column;
        std::vector<size_t> rows;
        size_t next = 0;
        std::vector<std::string> cells;
        size_t row = 0;
        std::map<uint32_t, MsiSummaryValue> pending;
    };
    std::map<MsiHandle, Object> objects;
    // Only ever counts up, so a closed handle stays invalid and can't come to mean a newer object.
    MsiHandle nextHandle = 100;

    MsiHandle New(const Object& o) {
        objects[nextHandle] = o;
        return nextHandle++;
    }
    bool Is(MsiHandle h, Kind kind) const {
        auto it = objects.find(h);
        return it != objects.end() && it->second.kind == kind;
    }
    // A missing record or field gives a visible marker instead of an exception. A forgotten
    // parameter then shows up in the table as "<missing>", or matches no row.
    std::string Field(MsiHandle record, size_t i) const {
        auto it = objects.find(record);
        if (it == objects.end() || i >= it->second.cells.size()) return "<missing>";
        return it->second.cells[i];
    }

    // Finds the statement's form and runs it on the working tables. The patterns must match the
    // whole text and allow only "?" where a value stands, so a query with a value written into it
    // matches none of them and fails the test.
    uint32_t Execute(MsiHandle view, MsiHandle record) {
        if (!Is(view, Kind::View)) return 6;
        Object& v = objects[view];
        std::smatch m;
        static const std::regex insert(R"(INSERT INTO `(\w+)` \(`(\w+)`, `(\w+)`\) VALUES \(\?, \?\))");
        static const std::regex update(R"(UPDATE `(\w+)` SET `(\w+)`=\? WHERE `(\w+)`=\?)");
        static const std::regex select(R"(SELECT `(\w+)` FROM `(\w+)`( WHERE `(\w+)`=\?)?)");
        if (std::regex_match(v.query, m, insert)) {
            Table& table = working.tables[m[1]];
            const std::string key = Field(record, 1);
            // The first column acts as the primary key. A duplicate is refused before anything is
            // added or logged, so an "insert" line in the log means a new row was made.
            for (const Row& row : table)
                if (row.at(m[2]) == key) return 1627;
            table.push_back({{m[2], key}, {m[3], Field(record, 2)}});
            log.push_back("insert " + key);
            return kMsiSuccess;
        }
        if (std::regex_match(v.query, m, update)) {
            // Parameters follow the order of the question marks: field 1 is the new value and
            // field 2 the key to look for. When no row matches, the tables keep their values but
            // the statement still succeeds and is logged.
            for (Row& row : working.tables[m[1]])
                if (row[m[3]] == Field(record, 2)) row[m[2]] = Field(record, 1);
            log.push_back("update " + Field(record, 2));
            return kMsiSuccess;
        }
        if (std::regex_match(v.query, m, select)) {
            v.column = m[1];
            v.table = m[2];
            const Table& table = working.tables[v.table];
            // Group 3 is the optional WHERE part; without it every row is taken. Indices are kept
            // instead of copies, so a fetch reads the cell as it stands at that moment, with
            // changes made since the execute.
            for (size_t i = 0; i < table.size(); ++i)
                if (!m[3].matched || table[i].at(m[4]) == Field(record, 1)) v.rows.push_back(i);
            return kMsiSuccess;
        }
        ADD_FAILURE() << "unexpected query: " << v.query;
        return 1615;
    }
};

Table PropertyTable(std::vector<std::pair<std::string, std::string>> rows) {
    Table t;
    for (auto& [name, value] : rows) t.push_back({{"Property", name}, {"Value", value}});
    return t;
}

// Makes one row per attribute value, with numbered codes: {0, 0x100} gives "{OLD-0}" with "0" and
// "{OLD-1}" with "256". The attributes are decimal text because RecordGetInteger parses them with
// stoi.
Table ComponentTable(std::vector<int> attributes) {
    Table t;
    for (size_t i = 0; i < attributes.size(); ++i)
        t.push_back({{"ComponentId", "{OLD-" + std::to_string(i) + "}"},
                     {"Attributes", std::to_string(attributes[i])}});
    return t;
}

MsiSummaryValue TextSummary(const std::string& text) {
    MsiSummaryValue v;
    v.type = kMsiSummaryText;
    v.text = FromUtf8(text);
    return v;
}

class MsiPackageTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: the functions put into MsiApi() hold a pointer
    // to this object.
    FakeInstaller fake;
    ScopedValue<MsiApiFunctions> api{MsiApi()};
    ScopedValue<MsiPackageFunctions> package{MsiPackageSystem()};
    ScopedValue<SystemInfoFunctions> info{SystemInfoSystem()};
    ScopedValue<RunState> run{qiv::Run()};
    ScopedValue<Text> productGuid{Script().ProductGuid};
    ScopedValue<Text> packageCode{Script().SetupCacheName};
    ScopedValue<Text> transformed{TransformedPackagePath()};
    // The number of codes handed out by NewGuid, which also names them: the first call gives
    // {NEW-1}, the second {NEW-2}.
    int guids = 0;
    const Text path = u"C:\\support\\setup.msi";

    void SetUp() override {
        MsiApi() = fake.Functions();
        MsiPackageSystem().NewGuid = [this] { return u"{NEW-" + IntToText(++guids) + u"}"; };
        // An x86 machine to begin with, so tests that depend on another machine or build must call
        // SetMachine themselves.
        SetMachine(0x14c, 19041);
        fake.working.tables["Property"] = PropertyTable({{"ProductCode", "{OLD-PRODUCT}"}, {"Existing", "old"}});
        fake.working.tables["Component"] = ComponentTable({0, 0x100});
        fake.working.summary[9] = TextSummary("{OLD-PACKAGE}");
        // Both copies start equal, so an edit that does nothing leaves the seeded values in place
        // for the checks.
        fake.committed = fake.working;
    }
    void TearDown() override {
        // Whatever a test left queued must not reach the next one.
        MsiApi().OpenDatabase = [](const Text&, uint32_t, MsiHandle& db) {
            db = 0;
            return 110u;
        };
        // An apply drops its queue even when the package can't be opened, as
        // PackageThatCannotBeOpenedIsLeftAndTheQueueGoes checks. With opening made to fail, this
        // empties the queue without changing the fake.
        ApplyQueuedMsiProperties(path);
        EXPECT_EQ(fake.OpenHandles(), 0u) << "a handle was left open";
    }

    // The values are captured by copy because the functions run after this call has returned. The
    // major version stays 10 for every build, since Windows 11 also reports 10 and is told apart
    // by its build number.
    void SetMachine(uint16_t machine, uint32_t build) {
        SystemInfoSystem().NativeMachine = [machine] { return machine; };
        SystemInfoSystem().Version = [build] {
            WindowsVersion v;
            v.major = 10;
            v.build = build;
            return v;
        };
    }
};

TEST_F(MsiPackageTest, QueuedPropertiesReachThePropertyTableAsRecordFields) {
    QueueMsiProperty(u"Twice", u"first");
    QueueMsiProperty(u"Twice", u"second");
    QueueMsiProperty(u"Lines", u"one\r\ntwo");
    // The value would change the meaning of a statement if it were pasted into the text. It has
    // five apostrophes, and each is expected back as $QUOTE$.
    QueueMsiProperty(u"Quoted", u"it's' OR '1'='1");
    QueueMsiProperty(u"Existing", u"new");
    ApplyQueuedMsiProperties(path);

    EXPECT_EQ(fake.Property("Twice"), "second");
    EXPECT_EQ(fake.CountProperty("Twice"), 1);
    EXPECT_EQ(fake.Property("Lines"), "one\r\ntwo");
    EXPECT_EQ(fake.Property("Quoted"), "it$QUOTE$s$QUOTE$ OR $QUOTE$1$QUOTE$=$QUOTE$1");
    EXPECT_EQ(fake.Property("Existing"), "new");
    // Neither an apostrophe nor the property's name may appear in any statement, which shows that
    // names and values travel as record fields.
    for (const std::string& query : fake.queries) {
        EXPECT_EQ(query.find('\''), std::string::npos) << query;
        EXPECT_EQ(query.find("Quoted"), std::string::npos) << query;
    }
    EXPECT_EQ(fake.Property("ProductCode"), "{OLD-PRODUCT}") << "no new instance was asked for";
    EXPECT_EQ(fake.committed.tables["Component"][0]["ComponentId"], "{OLD-0}");
    EXPECT_TRUE(TransformedPackagePath().empty());

    // The queue is gone: the next apply opens nothing.
    const int opens = fake.opens;
    ApplyQueuedMsiProperties(path);
    EXPECT_EQ(fake.opens, opens);
}

// UserPassword is hidden by its name alone, without the flag that Token and secret carry. In the
// first case "secret" is already covered by "SECRET", and in both cases "userpassword" adds no
// second entry, so names in the list are compared without regard to case.
TEST_F(MsiPackageTest, PasswordAndHiddenPropertiesJoinMsiHiddenProperties) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> start;
        std::string expected;
    };
    const Case cases[] = {
        {"kept and extended", {{"MsiHiddenProperties", "A;SECRET"}}, "A;SECRET;UserPassword;Token"},
        {"made anew", {}, "UserPassword;Token;secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.working.tables["Property"] = PropertyTable(c.start);
        QueueMsiProperty(u"UserPassword", u"p'w");
        QueueMsiProperty(u"Token", u"t", true);
        QueueMsiProperty(u"secret", u"s", true);  // held already, in another case
        QueueMsiProperty(u"Plain", u"x");
        QueueMsiProperty(u"userpassword", u"again");
        ApplyQueuedMsiProperties(path);
        EXPECT_EQ(fake.Property("MsiHiddenProperties"), c.expected);
        // The later "userpassword" doesn't overwrite this value: property names in the table are
        // case-sensitive, so it gets a row of its own.
        EXPECT_EQ(fake.Property("UserPassword"), "p$QUOTE$w");
    }
}

// Two properties are queued so that the point where the codes change can be seen: after First is
// written and before Last.
TEST_F(MsiPackageTest, NewInstanceRenewsCodesOnceAndBeforeTheLastProperty) {
    qiv::Run().NewInstanceRequested = true;
    Script().ProductGuid = u"{NEW-PRODUCT}";
    Script().SetupCacheName = u"{NEW-PACKAGE}";
    QueueMsiProperty(u"First", u"1");
    QueueMsiProperty(u"Last", u"2");
    ApplyQueuedMsiProperties(path);

    EXPECT_TRUE(qiv::Run().ComponentIdsRegenerated);
    EXPECT_EQ(fake.committed.tables["Component"][0]["ComponentId"], "{NEW-1}");
    EXPECT_EQ(fake.committed.tables["Component"][1]["ComponentId"], "{NEW-2}");
    EXPECT_EQ(fake.committed.summary[9].text, u"{NEW-PACKAGE}");
    EXPECT_EQ(fake.committed.summary[9].type, kMsiSummaryText);
    EXPECT_EQ(fake.Property("ProductCode"), "{NEW-PRODUCT}");
    EXPECT_EQ(fake.Property("Last"), "2");
    EXPECT_EQ(TransformedPackagePath(), path);
    const std::vector<std::string> order = {"insert First", "update First", "summary 9",
                                            "update ProductCode", "insert Last", "update Last"};
    // ProductCode shows only an update because its row already exists. The component codes are
    // missing from the list because they are written through ViewModify.
    EXPECT_EQ(fake.log, order);

    // A later apply, queue or none, keeps the component codes.
    QueueMsiProperty(u"Later", u"3");
    ApplyQueuedMsiProperties(path);
    ApplyQueuedMsiProperties(path);
    // Two components took one code each in the first apply. A higher count would mean that a later
    // apply gave them new codes again, although the package had already been changed.
    EXPECT_EQ(guids, 2);
    EXPECT_EQ(fake.Property("Later"), "3");
}

// With nothing queued the first apply must still open the package for the component codes, and the
// second must leave them alone.
TEST_F(MsiPackageTest, NewInstanceRegeneratesComponentsEvenWithoutAQueue) {
    qiv::Run().NewInstanceRequested = true;
    ApplyQueuedMsiProperties(path);
    ApplyQueuedMsiProperties(path);
    EXPECT_EQ(guids, 2);
    EXPECT_EQ(fake.committed.tables["Component"][1]["ComponentId"], "{NEW-2}");
    EXPECT_EQ(fake.committed.summary[9].text, u"{OLD-PACKAGE}") << "no queue, no new package code";
}

TEST_F(MsiPackageTest, PackageThatCannotBeOpenedIsLeftAndTheQueueGoes) {
    fake.openFails = true;
    QueueMsiProperty(u"Lost", u"x");
    ApplyQueuedMsiProperties(path);
    // The other edits must also return quietly when the open fails. SetUp gives the summary no
    // property 7, so finding one at the end would mean that something was written.
    SetPackagePlatform(path, u"x64");
    MarkPackageNoElevation(path);
    fake.openFails = false;
    ApplyQueuedMsiProperties(path);
    EXPECT_EQ(fake.Property("Lost"), "<none>");
    EXPECT_EQ(fake.committed.summary.count(7), 0u);
}

TEST_F(MsiPackageTest, PlatformFollowsTheTargetAndTheMachine) {
    constexpr uint16_t x86 = 0x14c, x64 = 0x8664, arm64 = 0xAA64;
    // The components' start: plain, 64-bit, marked 32-bit, both, other bits.
    const std::vector<int> start = {0, 0x100, 0x200, 0x300, 4};
    // A component with 0x200 ends up with neither bit, whichever way the package goes: 0x200 and
    // 0x300 both become 0. Other bits are kept, so 4 becomes 0x104 here and stays 4 when 64-bit is
    // cleared.
    const std::vector<int> set64 = {0x100, 0x100, 0, 0, 0x104};
    const std::vector<int> clear64 = {0, 0, 0, 0, 4};
    struct Case {
        uint16_t machine;
        const char* from;
        const char16_t* platform;
        const char16_t* to;
        bool pageCount500;
        std::vector<int> components;
    };
    // The part after the semicolon is always carried over. For a 64-bit target the components
    // change when the text starts as Intel or Arm64, but not when it starts as x64, even if it
    // then becomes Arm64. For Win32 they change only from x64.
    const Case cases[] = {
        {x64, "Intel;1033", u"x64", u"x64;1033", false, set64},
        {x64, "x64;1033", u"x64", u"x64;1033", false, start},
        {x86, "Intel;1033", u"Win32", u"Intel;1033", false, start},
        {x86, "x64;0", u"Win32", u"Intel;0", false, clear64},
        {x64, "Intel;1033,1031", u"ia64", u"Intel64;1033,1031", false, set64},
        {arm64, "Intel;1033", u"x64", u"Arm64;1033", true, set64},
        {arm64, "x64;1033", u"x64", u"Arm64;1033", true, start},
        {arm64, "Arm64;1033", u"x64", u"Arm64;1033", true, set64},
        {arm64, "Intel;1033", u"Win32", u"Intel;1033", true, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + ToUtf8(c.platform) + " on " + std::to_string(c.machine));
        SetMachine(c.machine, 22631);
        fake.working.tables["Component"] = ComponentTable(start);
        // Property 14 starts at 200 so that a write of 500 can be told from no write. The 500 goes
        // with the ARM64 machine and not with the target, so it is expected there for Win32 too.
        fake.working.summary = {{7, TextSummary(c.from)}, {14, MsiSummaryValue{kMsiSummaryInteger, 200, Text()}}};
        // Each case resets the committed copy as well; otherwise a case in which nothing is
        // written would be judged by the result of the one before.
        fake.committed = fake.working;
        SetPackagePlatform(path, c.platform);
        EXPECT_EQ(fake.committed.summary[7].text, c.to);
        EXPECT_EQ(fake.committed.summary[14].integer, c.pageCount500 ? 500 : 200);
        std::vector<int> attributes;
        for (const Row& row : fake.committed.tables["Component"]) attributes.push_back(std::stoi(row.at("Attributes")));
        EXPECT_EQ(attributes, c.components);
    }
}

// Build 22000 is the first that counts as Windows 11, so 21999 and 22000 test both sides of the
// limit. A high build on another machine must still answer no.
TEST_F(MsiPackageTest, Arm64AnswerFollowsTheNativeMachineAndTheBuild) {
    struct Case {
        uint16_t machine;
        uint32_t build;
        bool alone, withWindows11;
    };
    const Case cases[] = {
        {0xAA64, 22000, true, true},
        {0xAA64, 21999, true, false},
        {0x8664, 22631, false, false},
        {0, 22631, false, false},  // IsWow64Process2 missing or failing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.machine) + " build " + std::to_string(c.build));
        SetMachine(c.machine, c.build);
        EXPECT_EQ(IsArm64(false), c.alone);
        EXPECT_EQ(IsArm64(true), c.withWindows11);
    }
}

TEST_F(MsiPackageTest, NoElevationSetsWordCountEight) {
    // Starting from 2 shows that the value is replaced and not combined: setting the bit of 8 on
    // top of 2 would give 10.
    fake.working.summary[15] = MsiSummaryValue{kMsiSummaryInteger, 2, Text()};
    MarkPackageNoElevation(path);
    EXPECT_EQ(fake.committed.summary[15].type, kMsiSummaryInteger);
    EXPECT_EQ(fake.committed.summary[15].integer, 8);
    EXPECT_EQ(fake.committed.summary[9].text, u"{OLD-PACKAGE}");
}

TEST_F(MsiPackageTest, RenamesGoByTriplesWithMissingEntriesEmpty) {
    fake.working.tables["Shortcut"] = {
        {{"Directory_", "DirA"}, {"Name", "a"}, {"Description", "da"}},
        {{"Directory_", "DirB"}, {"Name", "b"}, {"Description", "db"}},
        {{"Directory_", "DirC"}, {"Name", "c"}, {"Description", "dc"}},
    };
    fake.working.tables["ProgId"] = {
        {{"ProgId", "Old.1"}, {"Description", "old"}},
        {{"ProgId", "Keep.1"}, {"Description", "keep"}},
    };
    TStringList shortcuts;
    // Five entries make one full triple and a partial one: DirB gets a name, and its missing
    // description is read as empty and overwrites "db". DirC has no triple and keeps its values.
    for (const char16_t* s : {u"DirA", u"App's", u"Runs 'it'", u"DirB", u"Only name"}) shortcuts.Add(s);
    RenameMsiShortcuts(path, shortcuts);
    // Taken after the rename, because a commit assigns the whole map and references into the old
    // contents can't be relied on. Apostrophes stay as they are here, unlike in queued properties.
    const Table& sc = fake.committed.tables["Shortcut"];
    EXPECT_EQ(sc[0].at("Name"), "App's");
    EXPECT_EQ(sc[0].at("Description"), "Runs 'it'");
    EXPECT_EQ(sc[1].at("Name"), "Only name");
    EXPECT_EQ(sc[1].at("Description"), "");
    EXPECT_EQ(sc[2].at("Name"), "c");

    TStringList progIds;
    // The first triple changes the very key its row is found by. Since a statement sets one
    // column, the description must be written before the key or looked up under New.1. Keep.2
    // matches no row, so Keep.1 isn't emptied.
    for (const char16_t* s : {u"Old.1", u"New.1", u"New description", u"Keep.2"}) progIds.Add(s);
    RenameMsiProgIds(path, progIds);
    const Table& ids = fake.committed.tables["ProgId"];
    EXPECT_EQ(ids[0].at("ProgId"), "New.1");
    EXPECT_EQ(ids[0].at("Description"), "New description");
    EXPECT_EQ(ids[1].at("ProgId"), "Keep.1");
    EXPECT_EQ(ids[1].at("Description"), "keep");
    for (const std::string& query : fake.queries) EXPECT_EQ(query.find('\''), std::string::npos) << query;
}

// The first three groups are reversed whole and the last two have the characters of each pair
// swapped: 12345678 becomes 87654321, ABCD becomes DCBA, and 2345 becomes 3254. Letter case is
// kept.
TEST(PackGuidTest, PacksTheGroups) {
    struct Case {
        const char16_t* guid;
        const char16_t* packed;
    };
    const Case cases[] = {
        {u"{12345678-ABCD-EF01-2345-6789ABCDEF01}", u"87654321DCBA10FE32547698BADCFE10"},
        // Without braces the first and last characters go all the same.
        {u"12345678-ABCD-EF01-2345-6789ABCDEF01", u"8765432DCBA10FE32547698BADCFE0"},
        {u"{b1c2d3e4-0000-1111-a1b2-c3d4e5f60718}", u"4e3d2c1b000011111a2b3c4d5e6f7081"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackGuid(c.guid), c.packed) << ToUtf8(c.guid);
        // The key the installer's registration is looked up under.
        if (c.guid[0] == u'{') EXPECT_EQ(PackGuid(c.guid), PackedProductCode(c.guid));
    }
}

// The registry edits run over the host's in-memory registry; under Wine
// they would change the prefix's installer keys.
#ifndef _WIN32
constexpr char16_t kTempPackages[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\TempPackages";

TEST_F(MsiPackageTest, TempPackagesLoseTheValuesNamingTheCodeInUpperCase) {
    ResetHostRegistry();
    const Text code = u"{AB12CD34-0000-1111-2222-333344445555}";
    uint32_t error = 0;
    const Text names[] = {u"C:\\Windows\\Installer\\{AB12CD34-0000-1111-2222-333344445555}\\a.msi",
                          u"C:\\Windows\\Installer\\{ab12cd34-0000-1111-2222-333344445555}\\b.msi",
                          u"C:\\other.msi", u"{AB12CD34-0000-1111-2222-333344445555}"};
    for (const Text& name : names) ASSERT_TRUE(RegWriteDWord(kHkeyLocalMachine, kTempPackages, name, Text(), error, 1));
    // The code is passed in mixed case but matched in upper case against the value names as they
    // stand. So names[0] and names[3] go, while names[1], with the same code in lower case, stays.
    ClearTempPackages(u"{ab12CD34-0000-1111-2222-333344445555}");
    std::vector<Text> left;
    ASSERT_TRUE(RegListNames(kHkeyLocalMachine, kTempPackages, Text(), false, left));
    std::sort(left.begin(), left.end());
    std::vector<Text> kept = {names[1], names[2]};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);

    // A machine without the key: nothing made.
    ResetHostRegistry();
    ClearTempPackages(code);
    EXPECT_FALSE(RegKeyExists(kHkeyLocalMachine, kTempPackages, Text()));
}

TEST_F(MsiPackageTest, SourceListPointsAtThePackageAndMediaFolders) {
    const Text code = u"{12345678-ABCD-EF01-2345-6789ABCDEF01}";
    const Text user = u"SOFTWARE\\Microsoft\\Installer\\Products\\87654321DCBA10FE32547698BADCFE10\\SourceList";
    const Text machine = u"Installer\\Products\\87654321DCBA10FE32547698BADCFE10\\SourceList";
    // The registry is rebuilt for each pass, so the entries added to Net in the first can't shift
    // the numbers expected in the second.
    for (bool rewriteNet : {true, false}) {
        SCOPED_TRACE(rewriteNet ? "rewriting Net" : "keeping Net");
        ResetHostRegistry();
        uint32_t error = 0;
        ASSERT_TRUE(RegWriteExpandString(kHkeyCurrentUser, user, u"LastUsedSource", Text(), error, u"n;1;C:\\old\\"));
        ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, user + u"\\Media", u"MediaPackage", Text(), error, u"\\old\\"));
        ASSERT_TRUE(RegWriteExpandString(kHkeyCurrentUser, user + u"\\Net", u"1", Text(), error, u"C:\\a\\P.MSI"));
        ASSERT_TRUE(RegWriteExpandString(kHkeyCurrentUser, user + u"\\Net", u"3", Text(), error, u"C:\\b\\"));
        ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, user + u"\\Net", u"x", Text(), error, u"keep"));
        // The machine's copy: no semicolon, Media without MediaPackage, no Net.
        ASSERT_TRUE(RegWriteString(kHkeyClassesRoot, machine, u"LastUsedSource", Text(), error, u"C:\\old"));
        ASSERT_TRUE(RegWriteString(kHkeyClassesRoot, machine + u"\\Media", u"1", Text(), error, u";"));

        UpdateMsiSourceList(code, u"C:\\PKG\\", u"C:\\Setup\\data\\", u"\\Setup\\", rewriteNet);

        Text text;
        EXPECT_TRUE(RegReadExpandString(kHkeyCurrentUser, user, u"LastUsedSource", error, text));
        // The text up to the last semicolon is kept and only the folder behind it is replaced. The
        // machine's copy has no semicolon, so its whole value becomes the folder.
        EXPECT_EQ(text, u"n;1;C:\\PKG\\");
        EXPECT_TRUE(RegReadExpandString(kHkeyCurrentUser, user + u"\\Media", u"MediaPackage", error, text));
        EXPECT_EQ(text, u"\\Setup\\");
        // Entry 1 names an .MSI file and gets the package folder; entry 3 names a folder and gets
        // the data folder, both only when rewriting. Either way two entries are added after the
        // highest number, 3, as 4 and 5, and the name "x", which isn't a number, is passed over.
        const std::pair<const char16_t*, const char16_t*> net[] = {
            {u"1", rewriteNet ? u"C:\\PKG\\" : u"C:\\a\\P.MSI"},
            {u"3", rewriteNet ? u"C:\\Setup\\data\\" : u"C:\\b\\"},
            {u"4", u"C:\\PKG\\"},
            {u"5", u"C:\\Setup\\data\\"},
        };
        for (const auto& [name, value] : net) {
            EXPECT_TRUE(RegReadExpandString(kHkeyCurrentUser, user + u"\\Net", name, error, text)) << ToUtf8(name);
            EXPECT_EQ(text, value) << ToUtf8(name);
        }
        EXPECT_TRUE(RegReadString(kHkeyCurrentUser, user + u"\\Net", u"x", error, text));
        EXPECT_EQ(text, u"keep");

        EXPECT_TRUE(RegReadExpandString(kHkeyClassesRoot, machine, u"LastUsedSource", error, text));
        EXPECT_EQ(text, u"C:\\PKG\\");
        // MediaPackage is replaced where it exists but isn't added to a Media key that lacks it.
        EXPECT_FALSE(RegValueExists(kHkeyClassesRoot, machine + u"\\Media", u"MediaPackage", Text()));
        EXPECT_FALSE(RegKeyExists(kHkeyClassesRoot, machine + u"\\Net", Text())) << "keys are never made";
    }

    // A product without a source list gets none.
    ResetHostRegistry();
    UpdateMsiSourceList(code, u"C:\\PKG\\", u"C:\\Setup\\data\\", u"\\Setup\\", true);
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, user, Text()));
    EXPECT_FALSE(RegKeyExists(kHkeyClassesRoot, machine, Text()));
}

#endif  // _WIN32

}  // namespace
}  // namespace qiv
