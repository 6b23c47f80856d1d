// What the tests of the undo share: elements recorded into the test's
// journal as the forward actions record them, a native thread run over it,
// and the setup log's lines counted.
// Portable: includes no OS header.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "core/string_list.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "tests/engines/native_fixture.h"

namespace qiv::test {

// The comma text of `items`, as a forward action hands its data over.
inline Text Comma(std::initializer_list<Text> items) {
    TStringList list;
    for (const Text& item : items) list.Add(item);
    return list.CommaText();
}

class NativeUndoFixture : public NativeEngineTest {
protected:
    // Records the undo element of forward `action` with `data` and appends
    // it to the test's journal.
    void Record(TextView action, const Text& data) {
        NativeLogElement(Text(action), data);
        Text created;
        AppendNativeLogs(base_, created);
    }
    // Runs a native thread of `kind` over the journal; with `terminated`
    // the thread was asked to stop before it began. Its result.
    int32_t Undo(TextView kind = kNativeUninstall, bool terminated = false) {
        auto thread = std::make_unique<TNativeThread>();
        thread->Kind = Text(kind);
        if (terminated) thread->Terminate();
        thread->Start();
        thread->WaitFor();
        NativeJob().Finished.store(false);
        return NativeJob().Result;
    }
    int Count(const Text& line) const {
        const std::vector<Text> lines = LogLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    bool Logged(const Text& line) const { return Count(line) != 0; }
};

}  // namespace qiv::test
