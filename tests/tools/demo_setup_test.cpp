// The demo's sample setup (tools/demo): its description reads with its
// media folder (tools/demo/product, whose files its native file table
// names) and passes the script check that runs before the first statement,
// and its language file is a whole block, so no engine message is left out.
#include <gtest/gtest.h>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_file.h"
#include "core/variable_access.h"
#include "executor/script_check.h"
#include "tools/lib/media_tree.h"
#include "tools/lib/setup_description.h"

#ifndef QIV_SOURCE_DIR
#error "QIV_SOURCE_DIR must name the source tree"
#endif

namespace qiv {
namespace {

Text DemoFile(const char* name) { return FromUtf8(std::string(QIV_SOURCE_DIR) + "/tools/demo/" + name); }

TEST(DemoSetup, DescriptionPassesTheScriptCheck) {
    // The check works on the process-wide store and run state.
    ClearVariables();
    qiv::Run().LabelTable.Clear();
    qiv::Run().InstallStatementFlags.Clear();

    ScriptModel model;
    int guids = 0;
    ParseSetupDescription(
        DemoFile("sample.setup"), TextReader::FromFile,
        [&] {
            const Text n = IntToText(++guids);
            return u"{00000000-0000-4000-8000-" + Text(12 - n.size(), u'0') + n + u"}";
        },
        model, MediaFolderListerFor(std::string(QIV_SOURCE_DIR) + "/tools/demo/product"));
    ASSERT_GT(model.StatementCommands.Count(), 0);
    EXPECT_FALSE(model.SetupTitle.empty());
    // The product's files reach the file table, the readme among them.
    EXPECT_NE(model.NativeFileTable.GetText().find(u"readme.txt"), Text::npos);

    Text message;
    EXPECT_EQ(RunScriptCheck(model.Statements(), message), kScriptCheckPassed)
        << ToUtf8(message);
    ClearVariables();
}

TEST(DemoSetup, LanguageFileFillsEveryMessage) {
    // Every message starts as a marker; a line the file lacks leaves one.
    const Text marker = u"(not read)";
    EngineMessages messages;
    for (int line = 1; line <= kLanguageBlockLines; ++line) {
        if (MessageField field = LanguageLineField(line)) messages.*field = marker;
    }
    TextReader reader = TextReader::FromFile(DemoFile("english.loc"));
    ReadLanguageFile(reader, messages, u"English");
    for (int line = 1; line <= kLanguageBlockLines; ++line) {
        if (MessageField field = LanguageLineField(line)) EXPECT_NE(messages.*field, marker) << "line " << line;
    }
    EXPECT_EQ(messages.MsgResourceNotFound, u"Setup resource not found");
    EXPECT_EQ(messages.MsgRuntimeErrorInInstall, u"Runtime error in install: ");
}

}  // namespace
}  // namespace qiv
