/*
 * Turns the back-end's open-key interface into self-contained calls: each registry function
 * connects the root, opens or creates the key it needs, acts on it and lets its local owners close
 * everything on return, so no state is kept between calls. Value writers meet in RegWriteRawValue,
 * which creates the key, and typed readers in RegReadRawValue, which checks the stored type before
 * a caller converts the bytes. The listing functions share RegListNames, and by-path readers first
 * split key from value name. Where a function has an `error` output, Report fills it at each step,
 * and the first failing step ends the call.
 */
#include "system/registry.h"

#include <cstring>
#include <vector>

#include "system/registry_backend.h"

namespace qiv {

namespace {

using registry_backend::Key;
using registry_backend::KeyAccess;
using registry_backend::KeyPtr;

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidParameter = 87;

// A key opened below a root, the root (connected for a machine) closed
// after the key.
struct OpenedKey {
    // Members are destroyed in reverse order of declaration, so swapping these two would close the
    // root before the key opened through it.
    KeyPtr root;
    KeyPtr key;
};

uint32_t OpenAt(uint32_t root, const Text& machine, const Text& key, KeyAccess access, OpenedKey& out) {
    // When the root cannot be connected, `out.key` stays empty, so callers must test the code
    // before using it. When only the key fails to open, the root stays in `out` and closes with
    // it.
    if (const uint32_t error = registry_backend::OpenRoot(root, machine, out.root)) return error;
    return out.root->Open(key, access, out.key);
}

// The call's error code into `error`, true for 0.
bool Report(uint32_t code, uint32_t& error) {
    // Stored on success too, so a chain of steps leaves 0 from the last good one or the code of
    // the step that failed.
    error = code;
    return code == 0;
}

// The data of a string value as text: (size - 1) div 2 characters, so the
// final terminator goes (and a last character stored without one with it).
Text TextOfStringData(const TByteArray& data) {
    // The empty case is tested first because size - 1 would wrap round in an unsigned type. Six
    // bytes ("ab" and its NUL) give 5 / 2 = 2 characters, and an odd size of 5 gives 2 as well.
    // The bytes copied, count * 2, are thus fewer than the data holds.
    const size_t count = data.empty() ? 0 : (data.size() - 1) / 2;
    Text text(count, u'\0');
    if (count != 0) std::memcpy(text.data(), data.data(), count * 2);
    return text;
}

// A multi-string's text: its inner separators kept, the final one dropped.
Text TextOfMultiStringData(const TByteArray& data) {
    Text text = TextOfStringData(data);
    // The step above removes one NUL and this one the other. "a", NUL, "b" and two NULs are 10
    // bytes: 9 / 2 = 4 characters remain, and dropping the last leaves "a", NUL, "b". An empty
    // list, stored as two NULs, comes back as an empty text.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

// The text and `terminators` NULs, as the bytes of a string value.
bool WriteText(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
               const Text& text, uint32_t type, size_t terminators) {
    // Works on a copy so that the terminators are part of the buffer and counted in its size: "ab"
    // with one terminator is written as 3 characters, 6 bytes.
    Text data = text;
    data.append(terminators, u'\0');
    return RegWriteRawValue(root, key, valueName, machine, error, data.data(),
                            static_cast<uint32_t>(data.size() * 2), type);
}

// The key path and value name of a path of both, split at its last
// backslash; false when it has none.
bool SplitValuePath(const Text& path, Text& key, Text& valueName) {
    const int at = LastCharPos(u'\\', path);
    if (at == 0) return false;
    // `at` is 1-based, so it is also the 0-based index just after the backslash. For "A\B" it is
    // 2: the key is the first 1 character, "A", and the name starts at index 2, "B". A path ending
    // in a backslash gives an empty name, the default value.
    key = path.substr(0, static_cast<size_t>(at) - 1);
    valueName = path.substr(static_cast<size_t>(at));
    return true;
}

bool ListNames(uint32_t root, const Text& key, Text& text, const Text& machine, bool subKeys) {
    text.clear();
    std::vector<Text> names;
    if (!RegListNames(root, key, machine, subKeys, names)) return false;
    for (size_t index = 0; index < names.size(); ++index) {
        // The separator goes before every name but the first, so two names "A" and "B" give "A",
        // CR LF, "B" with nothing trailing. An opened key without names gives true and an empty
        // text.
        if (index > 0) text += u"\r\n";
        text += names[index];
    }
    return true;
}

// Removes `path` below `root` and everything under it: the subkeys' names
// are listed before any goes, then each tree is removed, then the key.
uint32_t RemoveTree(Key& root, const Text& path) {
    KeyPtr key;
    const uint32_t opened = root.Open(path, KeyAccess::Read, key);
    // A missing key is already the result wanted, which also covers a subkey that vanished after
    // it was listed. Any other open error falls through to DeleteKey, whose answer then decides.
    if (opened == kErrorFileNotFound) return 0;
    if (opened == 0) {
        std::vector<Text> names;
        Text name;
        // The list is completed first because removing a subkey shifts the indexes: with "A" and
        // "B", removing index 0 would move "B" there, and asking for index 1 would miss it.
        for (uint32_t index = 0; key->EnumName(true, index, name) == 0; ++index) names.push_back(name);
        // The key is released before the removals begin, so this function does not hold it open
        // while it is being deleted, nor one open key per level of the recursion.
        key.reset();
        // Paths stay relative to the same `root` at every depth, growing by one name a level. The
        // first failure ends the walk, and what was removed until then stays removed.
        for (const Text& sub : names)
            if (const uint32_t error = RemoveTree(root, path + u"\\" + sub)) return error;
    }
    const uint32_t deleted = root.DeleteKey(path);
    return deleted == kErrorFileNotFound ? 0 : deleted;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    // Outside the range of digit values, so the caller can tell a bad character from the digit 0.
    return -1;
}

}  // namespace

// ---- Writers --------------------------------------------------------------

bool RegWriteRawValue(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                      const void* data, uint32_t size, uint32_t valueType) {
    KeyPtr rootKey;
    if (!Report(registry_backend::OpenRoot(root, machine, rootKey), error)) return false;
    // Declared after `rootKey` and therefore closed before it.
    KeyPtr created;
    // Missing parents are created as well, so a failure in SetValue below can leave a new key
    // without the value.
    if (!Report(rootKey->Create(key, created), error)) return false;
    return Report(created->SetValue(valueName, valueType, data, size), error);
}

bool RegWriteString(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                    const Text& text) {
    return WriteText(root, key, valueName, machine, error, text, kRegSz, 1);
}

bool RegWriteExpandString(uint32_t root, const Text& key, const Text& valueName, const Text& machine,
                          uint32_t& error, const Text& text) {
    return WriteText(root, key, valueName, machine, error, text, kRegExpandSz, 1);
}

bool RegWriteMultiString(uint32_t root, const Text& key, const Text& valueName, const Text& machine,
                         uint32_t& error, const Text& text) {
    return WriteText(root, key, valueName, machine, error, text, kRegMultiSz, 2);
}

bool RegWriteDWord(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                   uint32_t value) {
    // The value's four bytes are passed as they lie in memory. The pointer is to the parameter
    // itself, which lives until the call returns.
    return RegWriteRawValue(root, key, valueName, machine, error, &value, sizeof value, kRegDword);
}

bool RegWriteBinary(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                    const TByteArray& data) {
    return RegWriteRawValue(root, key, valueName, machine, error, data.data(), static_cast<uint32_t>(data.size()),
                            kRegBinary);
}

// ---- Readers --------------------------------------------------------------

bool RegReadRawValue(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                     TByteArray& data, uint32_t valueType) {
    data.clear();
    OpenedKey opened;
    if (!Report(OpenAt(root, machine, key, KeyAccess::Read, opened), error)) return false;
    uint32_t type = 0;
    uint32_t size = 0;
    // With no buffer this asks for the size alone, which sets the room for the second query.
    if (!Report(opened.key->QueryValue(valueName, type, size, nullptr), error)) return false;
    data.resize(size);
    if (!Report(opened.key->QueryValue(valueName, type, size, data.data()), error)) {
        data.clear();
        return false;
    }
    // The second query puts the count it wrote in `size`, so a value that shrank between the two
    // calls leaves no zero bytes at the end.
    data.resize(size);
    // `error` is 0 here, from the successful query. False with 0 is how a caller recognises a
    // value of another type, so this path must not set a code.
    if (type != valueType) {
        data.clear();
        return false;
    }
    return true;
}

bool RegReadRawValueByPath(uint32_t root, const Text& path, uint32_t valueType, const Text& machine,
                           uint32_t& error, TByteArray& data) {
    data.clear();
    // Set before the split, because a path without a backslash returns without reaching Report and
    // would otherwise leave the caller's old code.
    error = 0;
    Text key;
    Text valueName;
    if (!SplitValuePath(path, key, valueName)) return false;
    return RegReadRawValue(root, key, valueName, WithMachinePrefix(machine), error, data, valueType);
}

bool RegReadRawValueByPathSilent(uint32_t root, const Text& path, uint32_t valueType, const Text& machine,
                                 TByteArray& data) {
    uint32_t error = 0;
    return RegReadRawValueByPath(root, path, valueType, machine, error, data);
}

bool RegReadString(uint32_t root, const Text& key, const Text& valueName, uint32_t& error, Text& text) {
    TByteArray data;
    if (!RegReadRawValue(root, key, valueName, Text(), error, data, kRegSz)) return false;
    // Reached only after a successful read, so the caller's text is unchanged on failure.
    text = TextOfStringData(data);
    return true;
}

bool RegReadExpandString(uint32_t root, const Text& key, const Text& valueName, uint32_t& error, Text& text) {
    TByteArray data;
    if (!RegReadRawValue(root, key, valueName, Text(), error, data, kRegExpandSz)) return false;
    text = TextOfStringData(data);
    return true;
}

bool RegReadMultiString(uint32_t root, const Text& key, const Text& valueName, const Text& machine,
                        uint32_t& error, Text& text) {
    TByteArray data;
    if (!RegReadRawValue(root, key, valueName, machine, error, data, kRegMultiSz)) return false;
    text = TextOfMultiStringData(data);
    return true;
}

bool RegReadMultiStringByPathEx(uint32_t root, const Text& path, Text& text, const Text& machine, uint32_t& error) {
    TByteArray data;
    if (!RegReadRawValueByPath(root, path, kRegMultiSz, machine, error, data)) return false;
    text = TextOfMultiStringData(data);
    return true;
}

bool RegReadMultiStringByPath(uint32_t root, const Text& path, Text& text, const Text& machine) {
    uint32_t error = 0;
    return RegReadMultiStringByPathEx(root, path, text, machine, error);
}

bool RegReadDWord(uint32_t root, const Text& key, const Text& valueName, uint32_t& error, uint32_t& value) {
    TByteArray data;
    if (!RegReadRawValue(root, key, valueName, Text(), error, data, kRegDword)) return false;
    // A value of the type stored with fewer bytes reads as the bytes there.
    uint32_t read = 0;
    // Copies at most four bytes, so longer data cannot overrun `read`, and bytes not stored stay 0
    // from its initial value.
    if (!data.empty()) std::memcpy(&read, data.data(), data.size() < sizeof read ? data.size() : sizeof read);
    value = read;
    return true;
}

bool RegReadBinaryByPath(uint32_t root, const Text& path, Text& text, const Text& machine) {
    TByteArray data;
    if (!RegReadRawValueByPathSilent(root, path, kRegBinary, machine, data)) return false;
    // Widens each byte to a character instead of reinterpreting pairs: the bytes 41 FF
    // (hexadecimal) become the two characters U+0041 and U+00FF.
    text.assign(data.begin(), data.end());
    return true;
}

bool RegReadValueType(uint32_t root, const Text& key, const Text& valueName, const Text& machine,
                      uint32_t& valueType) {
    OpenedKey opened;
    if (OpenAt(root, machine, key, KeyAccess::Read, opened) != 0) return false;
    uint32_t size = 0;
    return opened.key->QueryValue(valueName, valueType, size, nullptr) == 0;
}

// ---- Tests and removal ----------------------------------------------------

bool RegKeyExists(uint32_t root, const Text& key, const Text& machine) {
    OpenedKey opened;
    return OpenAt(root, machine, key, KeyAccess::Read, opened) == 0;
}

bool RegValueExists(uint32_t root, const Text& key, const Text& valueName, const Text& machine) {
    uint32_t type = 0;
    return RegReadValueType(root, key, valueName, machine, type);
}

bool RegDefaultValueExists(uint32_t root, const Text& key, const Text& machine) {
    return RegValueExists(root, key, Text(), machine);
}

bool RegRemoveValue(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error) {
    OpenedKey opened;
    // Opens rather than creates, unlike the writers, so a missing key is reported as an error and
    // not brought into being.
    if (!Report(OpenAt(root, machine, key, KeyAccess::Write, opened), error)) return false;
    return Report(opened.key->DeleteValue(valueName), error);
}

bool RegRemoveKey(uint32_t root, const Text& key, uint32_t& error, const Text& machine) {
    KeyPtr rootKey;
    if (!Report(registry_backend::OpenRoot(root, machine, rootKey), error)) return false;
    // The removal goes through the root with the full path; the key itself need not be opened
    // first.
    return Report(rootKey->DeleteKey(key), error);
}

bool RegListValueNames(uint32_t root, const Text& key, Text& text, const Text& machine) {
    return ListNames(root, key, text, machine, false);
}

bool RegListKeyNames(uint32_t root, const Text& key, Text& text, const Text& machine) {
    return ListNames(root, key, text, machine, true);
}

bool RegListNames(uint32_t root, const Text& key, const Text& machine, bool subKeys, std::vector<Text>& names) {
    names.clear();
    OpenedKey opened;
    if (OpenAt(root, machine, key, KeyAccess::Read, opened) != 0) return false;
    Text name;
    // Any non-zero code ends the loop, the normal end of the list included, so true means that the
    // key was opened and not that the list is complete.
    for (uint32_t index = 0; opened.key->EnumName(subKeys, index, name) == 0; ++index) names.push_back(name);
    return true;
}

void HexToBytes(TextView text, TByteArray& bytes) {
    // Sized and zeroed up front, so an early return leaves a buffer of full length. "ABC" makes (3
    // + 1) / 2 = 2 bytes, AB and 0C, since the last `substr` yields just the one character left.
    bytes.assign((text.size() + 1) / 2, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const TextView pair = text.substr(i * 2, 2);
        int value = 0;
        for (char16_t c : pair) {
            const int digit = HexDigit(c);
            // Leaves before the pair is stored, so a half-read pair counts for nothing: "121G"
            // gives 12 and 00.
            if (digit < 0) return;
            value = value * 16 + digit;
        }
        bytes[i] = static_cast<uint8_t>(value);
    }
}

int LastCharPos(char16_t ch, TextView text) {
    const size_t at = text.rfind(ch);
    return at == TextView::npos ? 0 : static_cast<int>(at) + 1;
}

// ---- Whole trees and remote computers -------------------------------------

bool RegRemoveKeyTree(uint32_t root, const Text& key, const Text& machine, uint32_t& error) {
    // Catches an empty path and one of backslashes alone before any connection is made. Report
    // returns false here because the code is not 0.
    if (key.find_first_not_of(u'\\') == Text::npos) return Report(kErrorInvalidParameter, error);
    KeyPtr rootKey;
    if (!Report(registry_backend::OpenRoot(root, machine, rootKey), error)) return false;
    return Report(RemoveTree(*rootKey, key), error);
}

bool RegCanConnect(uint32_t root, const Text& machine, uint32_t& error) {
    KeyPtr rootKey;
    return Report(registry_backend::OpenRoot(root, machine, rootKey), error);
}

Text WithMachinePrefix(const Text& machine) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. An empty name must stay empty, as that selects the local registry.
    if (machine.empty() || machine.rfind(u"\\\\", 0) == 0) return machine;
    return u"\\\\" + machine;
}

}  // namespace qiv
