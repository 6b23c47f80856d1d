// The registry layer of the engine: a thin set of functions over the
// system's registry calls, used by the native engine's interpreter, its
// undo journals and uninstall, and the executor's registry statements.
//
// Every function works on a root key plus a key path, on the local
// registry or, with a non-empty `machine` ("\\NAME"), on that computer's
// registry (connected for the call and closed again), in the registry view
// of the calling thread (the view flag of the run's 32- or 64-bit mode is
// added to every open and create). None raises: success is the answer, and
// the system's error code lands in `error` where a function has one (0 on
// success, or when a value exists but has another type).
//
// Portable: includes no OS header. Back-ends: system/win/registry_win.cpp
// (the system's registry) and system/registry_host.cpp (an in-memory
// registry with the same rules, for the portable tests).
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace qiv {

using TByteArray = std::vector<uint8_t>;

// The predefined root keys, as their 32-bit handle values.
inline constexpr uint32_t kHkeyClassesRoot = 0x80000000u;
inline constexpr uint32_t kHkeyCurrentUser = 0x80000001u;
inline constexpr uint32_t kHkeyLocalMachine = 0x80000002u;
inline constexpr uint32_t kHkeyUsers = 0x80000003u;
inline constexpr uint32_t kHkeyCurrentConfig = 0x80000005u;

// Value types.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

// ---- Writers: create missing keys (non-volatile), then set the value ----

bool RegWriteRawValue(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                      const void* data, uint32_t size, uint32_t valueType);
// REG_SZ: the text and one NUL.
bool RegWriteString(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                    const Text& text);
// REG_EXPAND_SZ, written as REG_SZ is.
bool RegWriteExpandString(uint32_t root, const Text& key, const Text& valueName, const Text& machine,
                          uint32_t& error, const Text& text);
// REG_MULTI_SZ: `text` holds the items separated by NULs; written with two
// NULs after it.
bool RegWriteMultiString(uint32_t root, const Text& key, const Text& valueName, const Text& machine,
                         uint32_t& error, const Text& text);
bool RegWriteDWord(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                   uint32_t value);
bool RegWriteBinary(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                    const TByteArray& data);

// ---- Readers: true only when the value exists and has the type asked ----

// The value's bytes (their count is data.size()).
bool RegReadRawValue(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error,
                     TByteArray& data, uint32_t valueType);
// The same for a path of key, backslash and value name, split at its last
// backslash; a path without one answers false with error 0. A machine
// without a leading "\\" gets one.
bool RegReadRawValueByPath(uint32_t root, const Text& path, uint32_t valueType, const Text& machine,
                           uint32_t& error, TByteArray& data);
bool RegReadRawValueByPathSilent(uint32_t root, const Text& path, uint32_t valueType, const Text& machine,
                                 TByteArray& data);
// Texts: the data without its final terminator ((size - 1) div 2
// characters); a value stored without one loses its last character.
bool RegReadString(uint32_t root, const Text& key, const Text& valueName, uint32_t& error, Text& text);
bool RegReadExpandString(uint32_t root, const Text& key, const Text& valueName, uint32_t& error, Text& text);
// REG_MULTI_SZ as one text, the inner NUL separators kept, the final one
// dropped.
bool RegReadMultiString(uint32_t root, const Text& key, const Text& valueName, const Text& machine,
                        uint32_t& error, Text& text);
bool RegReadMultiStringByPathEx(uint32_t root, const Text& path, Text& text, const Text& machine, uint32_t& error);
bool RegReadMultiStringByPath(uint32_t root, const Text& path, Text& text, const Text& machine);
// REG_DWORD into `value`, which stays unchanged when the read fails.
bool RegReadDWord(uint32_t root, const Text& key, const Text& valueName, uint32_t& error, uint32_t& value);
// REG_BINARY as a text of one character per byte (code = byte value).
bool RegReadBinaryByPath(uint32_t root, const Text& path, Text& text, const Text& machine);
bool RegReadValueType(uint32_t root, const Text& key, const Text& valueName, const Text& machine,
                      uint32_t& valueType);

// ---- Tests and removal --------------------------------------------------

// The key opens for reading.
bool RegKeyExists(uint32_t root, const Text& key, const Text& machine);
// The key opens and the value (no name: the default value) can be queried.
bool RegValueExists(uint32_t root, const Text& key, const Text& valueName, const Text& machine);
bool RegDefaultValueExists(uint32_t root, const Text& key, const Text& machine);
bool RegRemoveValue(uint32_t root, const Text& key, const Text& valueName, const Text& machine, uint32_t& error);
// Removes one key, which must have no subkeys, in the thread's view.
bool RegRemoveKey(uint32_t root, const Text& key, uint32_t& error, const Text& machine);
// The names joined by CR LF; false (text empty) when the key cannot be
// opened. Enumeration stops at the first error (a name longer than 1024
// characters among them).
bool RegListValueNames(uint32_t root, const Text& key, Text& text, const Text& machine);
bool RegListKeyNames(uint32_t root, const Text& key, Text& text, const Text& machine);
// The same names as a list, in the order the registry gives them: the
// subkeys' (`subKeys`) or the values' (the default value as the empty
// name, which a joined text cannot tell from no value).
bool RegListNames(uint32_t root, const Text& key, const Text& machine, bool subKeys, std::vector<Text>& names);

// Two hexadecimal digits a byte from the start, a trailing single digit a
// byte of its own; (length + 1) div 2 bytes, zero-filled; conversion stops
// silently at the first pair that is not hexadecimal.
void HexToBytes(TextView text, TByteArray& bytes);
// The 1-based index of the last `ch` in `text`; 0 when absent.
int LastCharPos(char16_t ch, TextView text);

// ---- Whole trees and remote computers ---------------------------------

// Removes the key with everything under it (subkeys first), in the
// thread's view; true when the key is gone afterwards (a key that was
// missing counts, with error 0). A key path that names no key below the
// root removes nothing and answers false with error 87: it would stand for
// the whole root.
bool RegRemoveKeyTree(uint32_t root, const Text& key, const Text& machine, uint32_t& error);
// The registry of `machine` can be connected for `root` (the connection is
// closed again); true for the local registry (empty machine).
bool RegCanConnect(uint32_t root, const Text& machine, uint32_t& error);
// A computer name as the remote calls take it: a non-empty name that does
// not begin with two backslashes gets them put in front.
Text WithMachinePrefix(const Text& machine);

}  // namespace qiv
