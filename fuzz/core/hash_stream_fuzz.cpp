// The stream form reader of the string hash table: any input either loads or
// raises EInOutError, and whatever loads writes back to a stream that loads
// to the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/hash_table.h"

namespace {

bool SamePairs(qiv::TStringHashTable& a, qiv::TStringHashTable& b) {
    if (a.Count() != b.Count()) return false;
    auto e = a.GetEnumerator();
    while (e->MoveNext()) {
        qiv::Text value;
        if (!b.TryGetValue(e->Current()->Key(), value) || value != e->Current()->Value) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the key rules, the rest is the stream.
    if (size == 0) return 0;
    const bool caseSensitive = (data[0] & 1) != 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    qiv::TStringHashTable table(caseSensitive);
    try {
        table.LoadFromStream(in);
    } catch (const qiv::EInOutError&) {
        return 0;
    }
    std::stringstream out;
    table.SaveToStream(out);
    qiv::TStringHashTable again(caseSensitive);
    again.LoadFromStream(out);
    if (!SamePairs(table, again)) std::abort();
    return 0;
}
