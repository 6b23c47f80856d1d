// The registry layer through its public functions, on a test key under
// HKEY_CURRENT_USER\Software\QivTest (HKEY_LOCAL_MACHINE\Software\QivTest
// for the remote forms, which reach only that root on Windows) that each
// case makes afresh and removes: in the host build against the in-memory
// registry, under Wine against the prefix's registry.
#include "system/registry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/computer_name.h"

namespace qiv {
namespace {

constexpr uint32_t kRoot = kHkeyCurrentUser;
// These are Windows system error codes, which the host build's registry has to answer with as
// well.
constexpr uint32_t kNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kBadNetPath = 53;

using test::OwnComputerName;

// Takes ints so that the tables can list plain numbers; a value above 255 would keep only its low
// byte.
TByteArray BytesOf(std::initializer_list<int> values) {
    TByteArray bytes;
    for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

// A text's UTF-16 units as little-endian bytes.
TByteArray BytesOfText(const Text& text) {
    TByteArray bytes;
    // The low byte comes first whatever the machine's own order: u"ab" gives 61 00 62 00 in hex.
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// Makes a text fit for a test message: a NUL shows as <0> and a unit above 127 as ?, so "a", NUL,
// "b" prints as a<0>b. Two different units above 127 print alike, so comparing printed texts is
// exact only for ASCII.
std::string Printable(const Text& text) {
    std::string out;
    for (char16_t c : text) out += c == 0 ? std::string("<0>") : c < 128 ? std::string(1, char(c)) : "?";
    return out;
}

class RegistryTest : public ::testing::Test {
protected:
    // The root is a parameter so that the machine key fixture below can reuse the set-up, the
    // removal and the helpers under another root.
    explicit RegistryTest(uint32_t root = kRoot) : root_(root) {}

    void SetUp() override {
        // A random key name keeps runs that share one registry, and leftovers of a broken run,
        // apart.
        std::random_device random;
        base_ = u"Software\\QivTest\\Registry_" + ToUtf16(std::to_string(random()));
        uint32_t error = 0;
        // A fatal failure here skips the case's body, but gtest still calls TearDown.
        ASSERT_FALSE(RegKeyExists(root_, base_, Text()));
        // The base key itself, so that every case starts from an empty key.
        ASSERT_TRUE(RegWriteString(root_, base_, u"Marker", Text(), error, u"x")) << error;
        // Writing the marker made the key and its parents; taking the marker away leaves a key
        // with no values and no subkeys, which the list cases count on.
        ASSERT_TRUE(RegRemoveValue(root_, base_, u"Marker", Text(), error)) << error;
    }
    void TearDown() override {
        uint32_t error = 0;
        // A tree that is already gone also answers true, so a case may remove its own keys.
        EXPECT_TRUE(RegRemoveKeyTree(root_, base_, Text(), error)) << error;
        // Gone once no other run keeps a key there.
        RegRemoveKey(root_, u"Software\\QivTest", error, Text());
    }

    // Widens char by char, which is right for ASCII only; here it gets decimal digits.
    static Text ToUtf16(const std::string& s) { return Text(s.begin(), s.end()); }
    // An empty argument gives the base key itself, without a trailing backslash.
    Text Key(const Text& below) const { return below.empty() ? base_ : base_ + u"\\" + below; }

    // The raw bytes and type of a value, read back through the type query
    // and the raw reader.
    void ExpectStored(const Text& key, const Text& name, uint32_t type, const TByteArray& bytes) {
        // Starts with a value that the cases do not expect, so the query must have set it.
        uint32_t storedType = 0xFFFF;
        // An ASSERT in this helper returns from the helper only; the case that called it goes on.
        ASSERT_TRUE(RegReadValueType(root_, key, name, Text(), storedType));
        EXPECT_EQ(storedType, type);
        uint32_t error = 1;
        TByteArray data;
        // The raw reader gives data only when the stored type is the one asked for, so the type is
        // checked twice: by the query above and by this read.
        ASSERT_TRUE(RegReadRawValue(root_, key, name, Text(), error, data, type)) << error;
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(data, bytes);
    }

    // Writes the first `bytes` bytes of `units` as a value of `type`. The
    // units after them are not NULs: the system would count a NUL that
    // follows a string's last unit as its terminator.
    void WriteUnits(const Text& name, uint32_t type, const Text& units, size_t bytes) {
        // For u"ab" and 3 bytes the buffer is abXX, and the value gets the two bytes of a and the
        // low byte of b. The two added units also bound `bytes`: it may exceed the size of `units`
        // by 4 at most.
        const Text buffer = units + u"XX";
        uint32_t error = 1;
        ASSERT_TRUE(RegWriteRawValue(root_, base_, name, Text(), error, buffer.data(), static_cast<uint32_t>(bytes),
                                     type))
            << error;
    }

    // Fixed by the constructor, while base_ gets its name only in SetUp.
    const uint32_t root_;
    Text base_;
};

// The same on a key under HKEY_LOCAL_MACHINE, which a remote connection
// reaches.
class RegistryMachineKeyTest : public RegistryTest {
protected:
    RegistryMachineKeyTest() : RegistryTest(kHkeyLocalMachine) {}
};

// ---- Writers: the bytes and types they store ----------------------------

TEST_F(RegistryTest, WritersStoreTheirTypesAndByteLayouts) {
    using Writer = bool (*)(const Text& key, const Text& name, uint32_t& error);
    // One row per writer and layout. The expected texts are built with an explicit length, since a
    // literal taken as a plain pointer would end at its first NUL.
    struct Case {
        const char* what;
        Writer write;
        uint32_t type;
        TByteArray bytes;
    } cases[] = {
        {"string and one NUL",
         [](const Text& k, const Text& n, uint32_t& e) { return RegWriteString(kRoot, k, n, Text(), e, u"ab"); },
         kRegSz, BytesOfText(Text(u"ab\0", 3))},
        {"expandable string, not expanded",
         [](const Text& k, const Text& n, uint32_t& e) {
             // The percent signs must be stored as given; expanding them is not the writer's work.
             return RegWriteExpandString(kRoot, k, n, Text(), e, u"%TEMP%");
         },
         kRegExpandSz, BytesOfText(Text(u"%TEMP%\0", 7))},
        {"multi-string and two NULs",
         [](const Text& k, const Text& n, uint32_t& e) {
             // The caller gives three units, the items with a NUL between them, and the writer
             // adds two NULs: 5 units, 10 bytes.
             return RegWriteMultiString(kRoot, k, n, Text(), e, Text(u"a\0b", 3));
         },
         kRegMultiSz, BytesOfText(Text(u"a\0b\0\0", 5))},
        {"empty string",
         [](const Text& k, const Text& n, uint32_t& e) { return RegWriteString(kRoot, k, n, Text(), e, Text()); },
         kRegSz, BytesOf({0, 0})},
        {"double word, little-endian",
         [](const Text& k, const Text& n, uint32_t& e) { return RegWriteDWord(kRoot, k, n, Text(), e, 0x01020304); },
         kRegDword, BytesOf({4, 3, 2, 1})},
        {"binary, all bytes",
         [](const Text& k, const Text& n, uint32_t& e) {
             return RegWriteBinary(kRoot, k, n, Text(), e, BytesOf({0, 0xFF, 7}));
         },
         kRegBinary, BytesOf({0, 0xFF, 7})},
        {"empty binary",
         [](const Text& k, const Text& n, uint32_t& e) { return RegWriteBinary(kRoot, k, n, Text(), e, {}); },
         kRegBinary, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Into a key two levels down that does not exist yet: the writer
        // creates it with its parent.
        const Text key = Key(u"New\\Deeper");
        // The error starts at 1, so the 0 expected below must come from the writer.
        uint32_t error = 1;
        ASSERT_TRUE(c.write(key, u"Value", error));
        EXPECT_EQ(error, 0u);
        ExpectStored(key, u"Value", c.type, c.bytes);
        // Removes both levels, so the next writer again has to create the key and its parent.
        ASSERT_TRUE(RegRemoveKeyTree(kRoot, Key(u"New"), Text(), error)) << error;
    }
}

TEST_F(RegistryTest, RawWriterSetsTheDefaultValueUnderTheEmptyName) {
    uint32_t error = 1;
    // A key that was just made has no default value, although the key itself exists.
    EXPECT_FALSE(RegDefaultValueExists(kRoot, base_, Text()));
    const TByteArray bytes = BytesOf({9, 8});
    ASSERT_TRUE(RegWriteRawValue(kRoot, base_, Text(), Text(), error, bytes.data(), 2, kRegBinary)) << error;
    EXPECT_TRUE(RegDefaultValueExists(kRoot, base_, Text()));
    // The general query with an empty name finds the same value as the query for the default
    // value.
    EXPECT_TRUE(RegValueExists(kRoot, base_, Text(), Text()));
    ExpectStored(base_, Text(), kRegBinary, bytes);
}

// ---- Readers --------------------------------------------------------------

TEST_F(RegistryTest, StringReadersDropTheFinalTerminator) {
    // (size - 1) div 2 characters: a value stored without its terminator
    // loses its last character.
    struct Case {
        Text units;
        // The size is given apart from the text because it may be odd or leave out the terminator.
        size_t bytes;
        // By the rule above, 8 bytes give 7 div 2 = 3 characters, "abc"; 6 bytes give 5 div 2 = 2,
        // "ab"; 3 bytes give 1, "a". Sizes 2, 1 and 0 all give an empty text.
        Text text;
    } cases[] = {
        {Text(u"abc\0", 4), 8, u"abc"},
        {u"abc", 6, u"ab"},
        {u"ab", 3, u"a"},
        {Text(u"\0", 1), 2, u""},
        {u"a", 1, u""},
        {u"", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        WriteUnits(u"S", kRegSz, c.units, c.bytes);
        WriteUnits(u"E", kRegExpandSz, c.units, c.bytes);
        uint32_t error = 1;
        // The old content must be replaced even when the value is empty, so an expected "" cannot
        // come from an untouched variable.
        Text text = u"unchanged";
        ASSERT_TRUE(RegReadString(kRoot, base_, u"S", error, text)) << error;
        EXPECT_EQ(text, c.text);
        text = u"unchanged";
        ASSERT_TRUE(RegReadExpandString(kRoot, base_, u"E", error, text)) << error;
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(RegistryTest, MultiStringReadersKeepInnerSeparatorsAndDropTheFinalOne) {
    struct Case {
        Text units;
        size_t bytes;
        // The results are (size - 1) div 2 units, less one more if the last of these is a NUL. 10
        // bytes give 4 units, a NUL b NUL, and then 3; 8 bytes give 3 units that end in b and
        // stay; "ab" without any NUL loses its b. An empty item in the middle, as in the second
        // row, is kept.
        Text text;
    } cases[] = {
        {Text(u"a\0b\0\0", 5), 10, Text(u"a\0b", 3)},
        {Text(u"one\0\0two\0\0", 10), 20, Text(u"one\0\0two", 8)},
        {Text(u"\0\0", 2), 4, u""},
        {Text(u"a\0b\0", 4), 8, Text(u"a\0b", 3)},
        {u"ab", 4, u"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.units));
        WriteUnits(u"M", kRegMultiSz, c.units, c.bytes);
        uint32_t error = 1;
        Text text = u"unchanged";
        ASSERT_TRUE(RegReadMultiString(kRoot, base_, u"M", Text(), error, text)) << error;
        EXPECT_EQ(Printable(text), Printable(c.text));
        text = u"unchanged";
        // The same value through one path, whose last part is the value name; both readers must
        // agree.
        ASSERT_TRUE(RegReadMultiStringByPathEx(kRoot, base_ + u"\\M", text, Text(), error)) << error;
        EXPECT_EQ(Printable(text), Printable(c.text));
    }
}

TEST_F(RegistryTest, AppendingToAMultiStringReadsBackEveryItem) {
    // The way the native engine adds an item: read, join with a NUL, write.
    uint32_t error = 1;
    ASSERT_TRUE(RegWriteMultiString(kRoot, base_, u"List", Text(), error, Text(u"a\0b", 3)));
    Text text;
    ASSERT_TRUE(RegReadMultiStringByPath(kRoot, base_ + u"\\List", text, Text()));
    // The text read back is a NUL b without a NUL at its end, so one NUL joins the new item. Were
    // a final NUL kept by the reader, the join would put an empty item between b and c.
    text += Text(u"\0c", 2);
    ASSERT_TRUE(RegWriteMultiString(kRoot, base_, u"List", Text(), error, text));
    // The five joined units and the writer's two NULs make seven, so repeated appending does not
    // pile up terminators.
    ExpectStored(base_, u"List", kRegMultiSz, BytesOfText(Text(u"a\0b\0c\0\0", 7)));
    ASSERT_TRUE(RegReadMultiStringByPath(kRoot, base_ + u"\\List", text, Text()));
    EXPECT_EQ(Printable(text), Printable(Text(u"a\0b\0c", 5)));
}

TEST_F(RegistryTest, BinaryByPathGivesOneCharacterPerByte) {
    uint32_t error = 1;
    ASSERT_TRUE(RegWriteBinary(kRoot, base_, u"Bin", Text(), error, BytesOf({0x41, 0, 0xFF, 0x80})));
    Text text;
    ASSERT_TRUE(RegReadBinaryByPath(kRoot, base_ + u"\\Bin", text, Text()));
    // A zero byte is a character like the others and does not end the text, and bytes from 0x80 up
    // become the units of the same number, with no code page between.
    EXPECT_EQ(text, Text(u"\x41\0\xFF\x80", 4));
}

TEST_F(RegistryTest, AReadOfAnotherTypeAnswersFalseWithErrorZeroAndLeavesTheResult) {
    uint32_t error = 1;
    ASSERT_TRUE(RegWriteString(kRoot, base_, u"Text", Text(), error, u"12"));
    uint32_t value = 77;
    error = 1;
    // The value is there but of another type. Error 0 with a false answer tells this apart from a
    // missing value, which gives 2.
    EXPECT_FALSE(RegReadDWord(kRoot, base_, u"Text", error, value));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(value, 77u);
    // The string itself is still there, as it was.
    Text text;
    ASSERT_TRUE(RegReadString(kRoot, base_, u"Text", error, text));
    EXPECT_EQ(text, u"12");

    // The raw reader differs from the typed ones: on a type mismatch it empties its result, while
    // value and text keep what they held.
    TByteArray data = BytesOf({1});
    error = 1;
    EXPECT_FALSE(RegReadRawValue(kRoot, base_, u"Text", Text(), error, data, kRegBinary));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(data.empty());
    // The string kinds are not interchangeable either: a plain string is refused by the
    // multi-string and the expandable string readers.
    EXPECT_FALSE(RegReadMultiString(kRoot, base_, u"Text", Text(), error, text));
    EXPECT_FALSE(RegReadExpandString(kRoot, base_, u"Text", error, text));
    EXPECT_EQ(text, u"12");

    // The highest bit is set, so a reader that passed the number through a signed type would be
    // noticed.
    ASSERT_TRUE(RegWriteDWord(kRoot, base_, u"Number", Text(), error, 0xDEADBEEF));
    ASSERT_TRUE(RegReadDWord(kRoot, base_, u"Number", error, value));
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_FALSE(RegReadString(kRoot, base_, u"Number", error, text));
    EXPECT_EQ(error, 0u);
}

TEST_F(RegistryTest, AMissingKeyOrValueAnswersFalseWithError2) {
    uint32_t error = 0;
    ASSERT_TRUE(RegWriteString(kRoot, base_, u"Here", Text(), error, u"x"));
    uint32_t value = 5;
    Text text = u"kept";
    TByteArray data;
    // Two ways to be missing, a key that does not exist and an existing key without the value,
    // must give the same answers.
    for (const Text& key : {Key(u"Missing"), base_}) {
        SCOPED_TRACE(Printable(key));
        error = 0;
        EXPECT_FALSE(RegReadDWord(kRoot, key, u"Absent", error, value));
        EXPECT_EQ(error, kNotFound);
        error = 0;
        EXPECT_FALSE(RegReadString(kRoot, key, u"Absent", error, text));
        EXPECT_EQ(error, kNotFound);
        error = 0;
        // The path form of the same read: the key and the value name joined by a backslash.
        EXPECT_FALSE(RegReadRawValueByPath(kRoot, key + u"\\Absent", kRegSz, Text(), error, data));
        EXPECT_EQ(error, kNotFound);
        uint32_t type = 99;
        // This query and the next have no error argument; the false answer is all that they tell.
        EXPECT_FALSE(RegReadValueType(kRoot, key, u"Absent", Text(), type));
        EXPECT_FALSE(RegValueExists(kRoot, key, u"Absent", Text()));
    }
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(text, u"kept");
    EXPECT_FALSE(RegKeyExists(kRoot, Key(u"Missing"), Text()));
}

TEST_F(RegistryTest, ByPathReadersSplitAtTheLastBackslash) {
    uint32_t error = 0;
    ASSERT_TRUE(RegWriteString(kRoot, Key(u"X"), u"Name", Text(), error, u"in X"));
    ASSERT_TRUE(RegWriteString(kRoot, Key(u"X"), Text(), Text(), error, u"default of X"));
    // X now has both a value and a subkey called Name. The path X\Name must give the value, and
    // only a further part, as in X\Name\Other, leads into the subkey.
    ASSERT_TRUE(RegWriteString(kRoot, Key(u"X\\Name"), u"Other", Text(), error, u"below"));
    struct Case {
        // What follows the last backslash is the value name. A path that ends in a backslash
        // therefore has an empty name and reads the key's default value.
        Text path;
        bool found;
        Text text;
        uint32_t error;
    } cases[] = {
        {Key(u"X\\Name"), true, u"in X", 0},
        {Key(u"X\\"), true, u"default of X", 0},
        {Key(u"X\\Name\\Other"), true, u"below", 0},
        {Key(u"X\\Nothing"), false, u"", kNotFound},
        // A path without a backslash names no key: false, error 0.
        {u"NoBackslash", false, u"", 0},
        {u"", false, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.path));
        TByteArray data = BytesOf({1, 2});
        // Not one of the expected codes, so even the path without a backslash must have its error
        // set to 0.
        error = 12345;
        EXPECT_EQ(RegReadRawValueByPath(kRoot, c.path, kRegSz, Text(), error, data), c.found);
        EXPECT_EQ(error, c.error);
        // Raw data keeps the terminator, so the expected bytes are the text and one NUL. On
        // failure the two bytes put in before must be gone.
        EXPECT_EQ(data, c.found ? BytesOfText(c.text + Text(1, u'\0')) : TByteArray());
        data = BytesOf({1});
        // The silent form gives the same answer and data, but no error code.
        EXPECT_EQ(RegReadRawValueByPathSilent(kRoot, c.path, kRegSz, Text(), data), c.found);
        EXPECT_EQ(data.empty(), !c.found);
    }
}

TEST_F(RegistryMachineKeyTest, ByPathReadersPutTheBackslashesBeforeAComputerName) {
    const Text computer = OwnComputerName();
    ASSERT_FALSE(computer.empty());
    uint32_t error = 0;
    ASSERT_TRUE(RegWriteBinary(root_, base_, u"Bin", Text(), error, BytesOf({0x31, 0x32})));
    // The computer is named once bare and once with its backslashes; both must reach the same key.
    for (const Text& machine : {computer, u"\\\\" + computer}) {
        SCOPED_TRACE(Printable(machine));
        Text text;
        EXPECT_TRUE(RegReadBinaryByPath(root_, base_ + u"\\Bin", text, machine));
        // The bytes 0x31 and 0x32 are the characters 1 and 2.
        EXPECT_EQ(text, u"12");
    }
    TByteArray data;
    // The host name is bare here as well, so it has to fail as an unreachable computer, with error
    // 53.
    EXPECT_FALSE(RegReadRawValueByPath(root_, base_ + u"\\Bin", kRegBinary, u"nosuchhost", error, data));
    EXPECT_EQ(error, kBadNetPath);
}

TEST(RegistryMachineTest, MachinePrefixGoesOnlyBeforeANameWithoutTwoBackslashes) {
    struct Case {
        // An empty name stays empty, which stands for the local computer. One leading backslash
        // does not count as a prefix: \PC gets two more and ends up with three.
        Text machine, prefixed;
    } cases[] = {
        {u"", u""},
        {u"PC", u"\\\\PC"},
        {u"\\\\PC", u"\\\\PC"},
        {u"\\PC", u"\\\\\\PC"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithMachinePrefix(c.machine), c.prefixed) << Printable(c.machine);
}

TEST_F(RegistryMachineKeyTest, RemoteCallsWorkOnTheOwnComputerAndFailWith53Elsewhere) {
    const Text own = u"\\\\" + OwnComputerName();
    uint32_t error = 1;
    ASSERT_TRUE(RegWriteDWord(root_, base_, u"Remote", own, error, 3)) << error;
    uint32_t value = 0;
    // Read without a computer name, which shows that the remote write reached the local key and
    // not a separate one.
    ASSERT_TRUE(RegReadDWord(root_, base_, u"Remote", error, value));
    EXPECT_EQ(value, 3u);
    EXPECT_TRUE(RegKeyExists(root_, base_, own));
    EXPECT_TRUE(RegCanConnect(root_, own, error));
    // An empty computer name is the local registry, which can be connected to as well.
    EXPECT_TRUE(RegCanConnect(root_, Text(), error));

    const Text elsewhere = u"\\\\nosuchhost";
    error = 0;
    EXPECT_FALSE(RegWriteDWord(root_, base_, u"Elsewhere", elsewhere, error, 3));
    EXPECT_EQ(error, kBadNetPath);
    error = 0;
    EXPECT_FALSE(RegCanConnect(root_, elsewhere, error));
    EXPECT_EQ(error, kBadNetPath);
    EXPECT_FALSE(RegKeyExists(root_, base_, elsewhere));
    error = 0;
    // An unreachable computer must not pass for a missing key, since removing a missing tree
    // answers true.
    EXPECT_FALSE(RegRemoveKeyTree(root_, base_, elsewhere, error));
    EXPECT_EQ(error, kBadNetPath);
    // The failed calls had no effect on the local key of the same path.
    EXPECT_TRUE(RegKeyExists(root_, base_, Text()));
    EXPECT_FALSE(RegValueExists(root_, base_, u"Elsewhere", Text()));
}

TEST_F(RegistryTest, NamesIgnoreLetterCase) {
    uint32_t error = 0;
    ASSERT_TRUE(RegWriteString(kRoot, Key(u"MixedCase"), u"ValueName", Text(), error, u"first"));
    // The same key and value in other letters: this replaces the first text and adds nothing.
    ASSERT_TRUE(RegWriteString(kRoot, Key(u"MIXEDCASE"), u"VALUENAME", Text(), error, u"second"));
    Text text;
    ASSERT_TRUE(RegReadString(kRoot, Key(u"mixedcase"), u"valuename", error, text));
    EXPECT_EQ(text, u"second");
    Text names;
    ASSERT_TRUE(RegListValueNames(kRoot, Key(u"mixedcase"), names, Text()));
    // One name is listed, spelled as it was when the value was first made; the later write did not
    // rename it. The key name below behaves alike.
    EXPECT_EQ(names, u"ValueName");
    ASSERT_TRUE(RegListKeyNames(kRoot, base_, names, Text()));
    EXPECT_EQ(names, u"MixedCase");
}

// ---- Lists ----------------------------------------------------------------

TEST_F(RegistryTest, ListsJoinTheNamesWithCrLf) {
    uint32_t error = 0;
    // An empty list is a success with an empty text, so the old content must be cleared.
    Text names = u"stale";
    EXPECT_TRUE(RegListKeyNames(kRoot, base_, names, Text()));
    EXPECT_EQ(names, u"");
    EXPECT_TRUE(RegListValueNames(kRoot, base_, names, Text()));
    EXPECT_EQ(names, u"");

    // Beta is made before Alpha but listed after it, so subkeys do not come in the order they were
    // made. First and Second would be in this place by either order, so the check on values does
    // not settle theirs.
    for (const char16_t* sub : {u"Beta", u"Alpha"}) ASSERT_TRUE(RegWriteDWord(kRoot, Key(sub), u"V", Text(), error, 1));
    for (const char16_t* name : {u"First", u"Second"}) ASSERT_TRUE(RegWriteDWord(kRoot, base_, name, Text(), error, 1));
    ASSERT_TRUE(RegListKeyNames(kRoot, base_, names, Text()));
    // The separator stands between the names only; there is none after the last.
    EXPECT_EQ(names, u"Alpha\r\nBeta");
    ASSERT_TRUE(RegListValueNames(kRoot, base_, names, Text()));
    EXPECT_EQ(names, u"First\r\nSecond");

    names = u"stale";
    // On failure the list is emptied, unlike the result of the string readers, which keeps its old
    // text.
    EXPECT_FALSE(RegListKeyNames(kRoot, Key(u"Missing"), names, Text()));
    EXPECT_EQ(names, u"");
    names = u"stale";
    EXPECT_FALSE(RegListValueNames(kRoot, Key(u"Missing"), names, Text()));
    EXPECT_EQ(names, u"");
}

TEST_F(RegistryTest, ValueListStopsAtANameLongerThanItsRoom) {
    uint32_t error = 0;
    // With a terminating NUL this name takes 1024 units; the one below is a single unit longer and
    // no longer fits.
    const Text fits(1023, u'f');
    const Text tooLong(1024, u'l');
    for (const Text& name : {Text(u"A"), fits, tooLong, Text(u"Z")})
        ASSERT_TRUE(RegWriteDWord(kRoot, base_, name, Text(), error, 1)) << error;
    Text names;
    ASSERT_TRUE(RegListValueNames(kRoot, base_, names, Text()));
    // The long name ends the list instead of being skipped, so Z, written after it, is missing
    // too. The call still answers true: a caller cannot tell from the answer that names were left
    // out.
    EXPECT_EQ(names, u"A\r\n" + fits);
}

// ---- Removal --------------------------------------------------------------

TEST_F(RegistryTest, RemoveValueTakesOneValue) {
    uint32_t error = 0;
    ASSERT_TRUE(RegWriteString(kRoot, base_, u"Gone", Text(), error, u"x"));
    ASSERT_TRUE(RegWriteString(kRoot, base_, u"Stays", Text(), error, u"y"));
    // The name is given in other letters than those it was written with.
    EXPECT_TRUE(RegRemoveValue(kRoot, base_, u"gone", Text(), error));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(RegValueExists(kRoot, base_, u"Gone", Text()));
    EXPECT_TRUE(RegValueExists(kRoot, base_, u"Stays", Text()));
    // Unlike the removal of a tree, removing a value that is gone is a failure, and a missing key
    // gives the same error 2 as a missing value.
    EXPECT_FALSE(RegRemoveValue(kRoot, base_, u"Gone", Text(), error));
    EXPECT_EQ(error, kNotFound);
    EXPECT_FALSE(RegRemoveValue(kRoot, Key(u"Missing"), u"Gone", Text(), error));
    EXPECT_EQ(error, kNotFound);
}

TEST_F(RegistryTest, RemoveKeyTakesOnlyAKeyWithoutSubkeys) {
    uint32_t error = 0;
    // Parent is made on the way to Child and has no value of its own.
    ASSERT_TRUE(RegWriteString(kRoot, Key(u"Parent\\Child"), u"V", Text(), error, u"x"));
    EXPECT_FALSE(RegRemoveKey(kRoot, Key(u"Parent"), error, Text()));
    // A subkey in the way is reported as access denied, although no access right is involved.
    EXPECT_EQ(error, kAccessDenied);
    EXPECT_TRUE(RegKeyExists(kRoot, Key(u"Parent\\Child"), Text()));

    // A key with values but no subkeys goes.
    EXPECT_TRUE(RegRemoveKey(kRoot, Key(u"Parent\\Child"), error, Text()));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(RegRemoveKey(kRoot, Key(u"Parent"), error, Text()));
    EXPECT_FALSE(RegKeyExists(kRoot, Key(u"Parent"), Text()));
    // A second removal fails with 2, whereas RegRemoveKeyTree answers true for a missing key.
    EXPECT_FALSE(RegRemoveKey(kRoot, Key(u"Parent"), error, Text()));
    EXPECT_EQ(error, kNotFound);
}

TEST_F(RegistryTest, RemoveKeyTreeTakesEverythingBelowAndNothingBeside) {
    uint32_t error = 0;
    // A tree four levels deep with branches, so the removal must go below the first level and
    // clear more than one subkey at a level. Beside is a neighbour of Tree and must survive.
    for (const char16_t* key : {u"Tree\\A\\A1\\A11", u"Tree\\A\\A2", u"Tree\\B", u"Tree", u"Beside"})
        ASSERT_TRUE(RegWriteString(kRoot, Key(key), u"V", Text(), error, key));
    // A value in the parent key, which has to be left alone as well.
    ASSERT_TRUE(RegWriteString(kRoot, base_, u"Own", Text(), error, u"stays"));
    error = 1;
    EXPECT_TRUE(RegRemoveKeyTree(kRoot, Key(u"Tree"), Text(), error));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(RegKeyExists(kRoot, Key(u"Tree"), Text()));
    EXPECT_TRUE(RegKeyExists(kRoot, Key(u"Beside"), Text()));
    EXPECT_TRUE(RegValueExists(kRoot, base_, u"Own", Text()));

    // A missing key is gone already.
    error = 1;
    EXPECT_TRUE(RegRemoveKeyTree(kRoot, Key(u"Tree"), Text(), error));
    EXPECT_EQ(error, 0u);
}

TEST_F(RegistryTest, RemoveKeyTreeRefusesAPathThatNamesTheRoot) {
    // These paths hold no key name. Taken as a key they would mean the root itself, and the
    // removal would take everything below HKEY_CURRENT_USER.
    for (const Text& key : {Text(), Text(u"\\"), Text(u"\\\\")}) {
        SCOPED_TRACE(Printable(key));
        uint32_t error = 0;
        EXPECT_FALSE(RegRemoveKeyTree(kRoot, key, Text(), error));
        // 87 is the system's "invalid parameter" error.
        EXPECT_EQ(error, 87u);
        // The base key lies under the same root, so its presence shows that nothing was removed
        // before the refusal.
        EXPECT_TRUE(RegKeyExists(kRoot, base_, Text()));
    }
}

// ---- Text helpers ---------------------------------------------------------

TEST(RegistryTextTest, HexToBytesReadsPairsAndStopsAtTheFirstThatIsNotHex) {
    struct Case {
        Text text;
        // A byte is given for each two characters, and one for a last single digit: "0A1" gives 0A
        // and 01. From the first pair that is not hex on, the bytes are 0: in "010G0203" the pair
        // 0G stops the reading, so 02 and 03 are not read, yet the result keeps its four bytes.
        TByteArray bytes;
    } cases[] = {
        {u"0A1", BytesOf({0x0A, 0x01})},
        {u"0AZZ", BytesOf({0x0A, 0x00})},
        {u"ff10aB", BytesOf({0xFF, 0x10, 0xAB})},
        {u"Z0A1", BytesOf({0, 0})},
        {u"010G0203", BytesOf({0x01, 0, 0, 0})},
        {u"7", BytesOf({0x07})},
        {u"", {}},
        {u" 1", BytesOf({0})},
    };
    for (const Case& c : cases) {
        // Five bytes of 0x55 are more than any case gives, so the call must set the length itself
        // and write the zeros after a bad pair.
        TByteArray bytes = BytesOf({0x55, 0x55, 0x55, 0x55, 0x55});
        HexToBytes(c.text, bytes);
        EXPECT_EQ(bytes, c.bytes) << Printable(c.text);
    }
}

TEST(RegistryTextTest, LastCharPosIsOneBasedAndZeroWhenAbsent) {
    struct Case {
        char16_t ch;
        Text text;
        // In a\b\c the backslashes are the 2nd and 4th characters, so the answer is 4. Counting
        // from 1 leaves 0 free for "not found", which is also the answer for an empty text.
        int pos;
    } cases[] = {
        {u'\\', u"a\\b\\c", 4}, {u'\\', u"\\", 1}, {u'\\', u"abc", 0}, {u'\\', u"", 0}, {u'c', u"abc", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(LastCharPos(c.ch, c.text), c.pos) << Printable(c.text);
}

}  // namespace
}  // namespace qiv
