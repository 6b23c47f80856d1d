// The out-of-process extraction for real: a copy of the engine with the
// library double "qiv.lib" beside it is started in request mode, by the
// tests directly and by ArchiveExtract after two out-of-memory failures of
// the in-process double. The requests lie in a support folder made as the
// engine makes it, and the child is started unelevated: Wine keeps no owner
// or access list of a folder (it reads back as the user's, with full
// control for the user), which an elevated child rightly refuses.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/win/handle.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "media/archive_request.h"
#include "media/win/archive.h"
#include "media/win/archive_internal.h"
#include "media/win/data_protection.h"
#include "tests/media/win/archive_double.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tests/support/win/scoped_support_folder.h"

namespace qiv {
namespace {

using test::TempFolder;
using test::DeleteTree;
using test::FilesIn;

using archive_detail::WriteFileBytes;
using test::Double;
using test::ScopedLibraryDouble;

std::vector<Text> Split(const Text& line, char16_t separator) {
    std::vector<Text> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(separator, start);
        parts.push_back(line.substr(start, end == Text::npos ? Text::npos : end - start));
        if (end == Text::npos) return parts;
        start = end + 1;
    }
}

// A folder with a copy of the engine ("setup.exe") and the library double
// beside it, an archive file and a target folder; and the run's support
// folder.
class EngineCopy : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = TempFolder() + u"qiv-child-" + NewGuidString() + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr));
        engine_ = folder_ + u"setup.exe";
        ASSERT_TRUE(::CopyFileW(W(test::BuildPath("qivengine.exe")), W(engine_), FALSE));
        ASSERT_TRUE(::CopyFileW(W(test::BuildPath("fake_qiv/qiv.lib")), W(folder_ + u"qiv.lib"), FALSE));
        support_folder_ = std::make_unique<test::ScopedSupportFolder>();
        support_ = support_folder_->Path();
        target_ = folder_ + u"out\\";
        ASSERT_TRUE(::CreateDirectoryW(W(target_), nullptr));
        archive_ = folder_ + u"data.7z";
        WriteFileBytes(archive_, "7z\xBC\xAF\x27\x1C");
        log_ = folder_ + u"fake.log";
        ::SetEnvironmentVariableW(L"QIV_FAKE_QIV_LOG", W(log_));
        Script(u"");
    }
    void TearDown() override {
        support_folder_.reset();
        ::SetEnvironmentVariableW(L"QIV_FAKE_QIV_LOG", nullptr);
        ::SetEnvironmentVariableW(L"QIV_FAKE_QIV_EXTRACT", nullptr);
        DeleteTree(folder_);
    }

    // The error numbers of the double's successive extractions in the child.
    void Script(const Text& errors) { ::SetEnvironmentVariableW(L"QIV_FAKE_QIV_EXTRACT", W(errors)); }

    // The double's log lines of one kind, split into their fields.
    std::vector<std::vector<Text>> Logged(const Text& kind) const {
        std::vector<std::vector<Text>> out;
        if (::GetFileAttributesW(W(log_)) == INVALID_FILE_ATTRIBUTES) return out;
        TStringList lines;
        lines.SetText(FromUtf8(ReadWholeFile(log_)));
        for (const Text& line : lines.Lines()) {
            std::vector<Text> fields = Split(line, u'|');
            if (fields[0] == kind) out.push_back(std::move(fields));
        }
        return out;
    }

    // The engine copy started unelevated, or elevated as Wine starts every
    // process otherwise.
    long RunEngine(const Text& arguments, bool elevated = false) const {
        const Text commandLine = u"\"" + engine_ + u"\" " + arguments;
        return elevated ? test::RunAndWait(commandLine) : test::RunUnelevatedAndWait(commandLine);
    }

    std::unique_ptr<test::ScopedSupportFolder> support_folder_;
    Text folder_, engine_, support_, target_, archive_, log_;
};

// ---- The request mode of the program ----

TEST_F(EngineCopy, RequestModeEndsWith1WithoutRequestFile) {
    EXPECT_EQ(RunEngine(u"OutOfProcessExtract \"" + folder_ + u"{missing}\""), kRequestFileMissing);
    EXPECT_EQ(RunEngine(u"OutOfProcessExtract"), kRequestFileMissing);
    EXPECT_TRUE(Logged(u"extract").empty());
}

TEST_F(EngineCopy, RequestModeEndsWith2WithoutArchiveAndLeavesTheRequest) {
    ExtractionRequest r;
    r.archive = folder_ + u"missing.7z";
    r.targetFolder = target_;
    const Text request = support_ + u"{request}";
    WriteFileBytes(request, RequestFileBytes(r));
    EXPECT_EQ(RunEngine(u"OutOfProcessExtract \"" + request + u"\""), kRequestArchiveMissing);
    EXPECT_EQ(ReadWholeFile(request), RequestFileBytes(r));
    EXPECT_TRUE(Logged(u"extract").empty());
}

TEST_F(EngineCopy, OtherLetterCaseIsAnOrdinaryRun) {
    // The ordinary road of an engine without setup data ends with 13.
    EXPECT_EQ(RunEngine(u"outofprocessextract \"" + folder_ + u"{missing}\" /s"), 13);
    EXPECT_EQ(RunEngine(u"OUTOFPROCESSEXTRACT x /s"), 13);
}

TEST_F(EngineCopy, RequestModeExtractsTheRequestAndReplies) {
    ExtractionRequest r;
    r.archive = archive_;
    r.protectedPassword = Base64Encode(ProtectForCurrentUser(u"\u00FCber-geheim"));
    r.targetFolder = target_;
    r.flag = true;
    r.overwriteAll = false;
    const Text request = support_ + u"{request}";
    WriteFileBytes(request, RequestFileBytes(r));
    TStringList items;
    items.Add(u"\u65E5\u672C.txt");
    items.Add(u"plain.txt");
    WriteFileBytes(ItemListPath(request), ItemListBytes(items));

    EXPECT_EQ(RunEngine(u"OutOfProcessExtract \"" + request + u"\""), kRequestDone);
    EXPECT_EQ(ReadWholeFile(request), "\r\n") << "an empty reply line: success";
    const auto extracts = Logged(u"extract");
    ASSERT_EQ(extracts.size(), 1u);
    // extract|archive|target|mode|password|callback password|overwrite|query|progress|count
    const std::vector<Text> expected = {u"extract", archive_, target_, u"0", u"\u00FCber-geheim",
                                        u"\u00FCber-geheim", u"1", u"1", u"1", u"2"};
    EXPECT_EQ(extracts[0], expected);
    const auto logged = Logged(u"item");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0][1], u"\u65E5\u672C.txt");
    EXPECT_EQ(logged[1][1], u"plain.txt");
    EXPECT_NE(::GetFileAttributesW(W(target_ + u"\u65E5\u672C.txt")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(EngineCopy, RequestModeRepliesWithTheExtractionsError) {
    struct Case {
        Text script;
        bool writeItems;
        Text passwordLine;
        const char16_t* reply;  // nullptr: any non-empty text
        size_t extracts;
    };
    const Case cases[] = {
        {u"2", true, u"", u"#2", 1},
        {u"1018,1018", true, u"", u"#1018", 2},  // inside a child: no further child
        {u"1018,0", true, u"", u"", 2},
        {u"", false, u"", u"#50", 0},            // no item list: the archive is listed first
        {u"", true, u"!!not base64!!", nullptr, 0},
    };
    for (const Case& c : cases) {
        ::DeleteFileW(W(log_));
        Script(c.script);
        ExtractionRequest r;
        r.archive = archive_;
        r.protectedPassword = c.passwordLine;
        r.targetFolder = target_;
        const Text request = support_ + u"{request}";
        WriteFileBytes(request, RequestFileBytes(r));
        ::DeleteFileW(W(ItemListPath(request)));
        if (c.writeItems) {
            TStringList items;
            items.Add(u"a.txt");
            WriteFileBytes(ItemListPath(request), ItemListBytes(items));
        }
        EXPECT_EQ(RunEngine(u"OutOfProcessExtract \"" + request + u"\""), kRequestDone) << ToUtf8(c.script);
        const Text reply = ReadReplyLine(ReadWholeFile(request));
        if (c.reply != nullptr)
            EXPECT_EQ(reply, c.reply) << ToUtf8(c.script);
        else
            EXPECT_FALSE(reply.empty());
        EXPECT_EQ(Logged(u"extract").size(), c.extracts) << ToUtf8(c.script);
    }
}

TEST_F(EngineCopy, RequestModeAnswersOnlyRequestsFromTheEnginesOwnSupportFolder) {
    // The same request, put in different places: only a file directly in a
    // support folder of this user that nobody else can write is answered.
    // Any other ends with 1 before anything is read: nothing is extracted
    // and no reply is written.
    ::CreateDirectoryW(W(folder_ + u"qiv7"), nullptr);
    ::CreateDirectoryW(W(support_ + u"sub"), nullptr);
    struct Case {
        const char* name;
        Text request;
        bool elevated;
        long exitCode;
    };
    const Case cases[] = {
        {"in the support folder", support_ + u"{request}", false, kRequestDone},
        {"in the support folder, named through a dot-dot", support_ + u"sub\\..\\{request}", false, kRequestDone},
        {"in any other folder", folder_ + u"{request}", false, kRequestFileMissing},
        {"in a qiv folder outside the temporary folder", folder_ + u"qiv7\\{request}", false, kRequestFileMissing},
        {"in a folder inside the support folder", support_ + u"sub\\{request}", false, kRequestFileMissing},
        {"in the temporary folder through a dot-dot", support_ + u"..\\{request}", false, kRequestFileMissing},
        // Wine reads the folder back as owned by the user, with full
        // control for the user: an elevated child trusts neither.
        {"in the support folder, elevated child", support_ + u"{request}", true, kRequestFileMissing},
    };
    ExtractionRequest r;
    r.archive = archive_;
    r.targetFolder = target_;
    TStringList items;
    items.Add(u"a.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(W(log_));
        const Text request = archive_detail::FullPathName(c.request);
        WriteFileBytes(request, RequestFileBytes(r));
        WriteFileBytes(ItemListPath(request), ItemListBytes(items));
        EXPECT_EQ(RunEngine(u"OutOfProcessExtract \"" + c.request + u"\"", c.elevated), c.exitCode);
        const bool answered = c.exitCode == kRequestDone;
        EXPECT_EQ(Logged(u"extract").size(), answered ? 1u : 0u);
        EXPECT_EQ(::GetFileAttributesW(W(target_ + u"a.txt")) != INVALID_FILE_ATTRIBUTES, answered);
        EXPECT_EQ(ReadWholeFile(request), answered ? ReplyBytes(u"") : RequestFileBytes(r));
        ::DeleteFileW(W(request));
        ::DeleteFileW(W(ItemListPath(request)));
        ::DeleteFileW(W(target_ + u"a.txt"));
    }
}

TEST_F(EngineCopy, RequestModeEndsWith1WhenTheItemListCannotBeRead) {
    // An item list that is there but cannot be read is no request to
    // answer: never the whole archive.
    struct Case {
        const char* name;
        bool asFolder;  // otherwise a file held open by this test without sharing
    };
    const Case cases[] = {{"a folder of that name", true}, {"a file held without sharing", false}};
    ExtractionRequest r;
    r.archive = archive_;
    r.targetFolder = target_;
    const Text request = support_ + u"{request}";
    const Text itemsPath = ItemListPath(request);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(W(log_));
        WriteFileBytes(request, RequestFileBytes(r));
        UniqueKernelHandle holder;
        if (c.asFolder) {
            ASSERT_TRUE(::CreateDirectoryW(W(itemsPath), nullptr));
        } else {
            TStringList items;
            items.Add(u"a.txt");
            WriteFileBytes(itemsPath, ItemListBytes(items));
            holder.Reset(::CreateFileW(W(itemsPath), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder.Valid());
        }
        EXPECT_EQ(RunEngine(u"OutOfProcessExtract \"" + request + u"\""), kRequestFileMissing);
        EXPECT_TRUE(Logged(u"extract").empty());
        EXPECT_TRUE(FilesIn(target_).empty());
        EXPECT_EQ(ReadWholeFile(request), RequestFileBytes(r)) << "no reply";
        holder.Reset();
        ::RemoveDirectoryW(W(itemsPath));
        ::DeleteFileW(W(itemsPath));
    }
}

// ---- ArchiveExtract with a real child ----

TEST_F(EngineCopy, TwiceOutOfMemoryIsExtractedByAFreshProcess_ViaSeam) {
    struct Case {
        const char16_t* childScript;
        bool archivePresent;
        bool programPresent;
        bool ok;
        const char16_t* error;
        size_t childExtracts;
        bool elevatedChild = false;  // started as the engine starts it, elevated under Wine
    };
    const Case cases[] = {
        {u"", true, true, true, u"", 1},
        {u"1018,0", true, true, true, u"", 2},
        {u"1018,1018", true, true, false, u"#1018", 2},
        {u"7", true, true, false, u"#7", 1},
        {u"", false, true, false, u"#1016", 0},  // the child ends with 2
        {u"", true, false, false, u"#1016", 0},  // the child does not start
        // An elevated child trusts a support folder owned by Administrators
        // or SYSTEM only; under Wine it reads back as the user's, as one that
        // the user made unelevated would on Windows: the child ends with 1.
        {u"", true, true, false, u"#1016", 0, true},
    };
    for (const Case& c : cases) {
        ScopedLibraryDouble library;
        ArchiveUnit().runChild = c.elevatedChild ? &archive_detail::StartHiddenAndWait : &test::StartUnelevatedAndWait;
        ArchiveUnit().childProgram = c.programPresent ? engine_ : folder_ + u"absent.exe";
        Double().extractErrors = {1018, 1018};
        ::DeleteFileW(W(log_));
        Script(c.childScript);
        const Text archive = c.archivePresent ? archive_ : folder_ + u"absent.7z";
        TStringList items;
        items.Add(u"a.txt");
        Text error = u"stale";
        EXPECT_EQ(ArchiveExtract(archive, u"", target_, true, true, error, &items), c.ok) << ToUtf8(c.childScript);
        EXPECT_EQ(error, c.error) << ToUtf8(c.childScript);
        EXPECT_EQ(Double().extracts.size(), 2u);
        EXPECT_EQ(Logged(u"extract").size(), c.childExtracts) << ToUtf8(c.childScript);
        EXPECT_TRUE(FilesIn(support_).empty()) << "no request file is left";
    }
}

TEST_F(EngineCopy, TheFreshProcessGetsPasswordItemsAndOptions_ViaSeam) {
    ScopedLibraryDouble library;
    ArchiveUnit().runChild = &test::StartUnelevatedAndWait;
    ArchiveUnit().childProgram = engine_;
    Double().extractErrors = {1018, 1018};
    Double().AddEntry(L"\u0394\u03B5\u03BB\u03C4\u03B1.txt");
    Double().AddEntry(L"\u65E5\u672C\u8A9E.txt");
    Double().AddEntry(L"with blank.txt");
    Text error;
    const Text target = target_.substr(0, target_.size() - 1);  // without its backslash
    ASSERT_TRUE(ArchiveExtract(archive_, u"s3cr\u00EBt pass", target, false, true, error, nullptr)) << ToUtf8(error);
    const auto extracts = Logged(u"extract");
    ASSERT_EQ(extracts.size(), 1u);
    const std::vector<Text> expected = {u"extract", archive_, target_, u"1", u"s3cr\u00EBt pass",
                                        u"s3cr\u00EBt pass", u"4", u"1", u"1", u"3"};
    EXPECT_EQ(extracts[0], expected);
    std::vector<Text> names;
    for (const auto& fields : Logged(u"item")) names.push_back(fields[1]);
    EXPECT_EQ(names, (std::vector<Text>{u"\u0394\u03B5\u03BB\u03C4\u03B1.txt", u"\u65E5\u672C\u8A9E.txt",
                                        u"with blank.txt"}));
    for (const Text& name : names)
        EXPECT_NE(::GetFileAttributesW(W(target_ + name)), INVALID_FILE_ATTRIBUTES) << ToUtf8(name);
    EXPECT_TRUE(FilesIn(support_).empty());
}

TEST_F(EngineCopy, TheEngineHandsTheWorkFolderToTheLibrary) {
    EXPECT_EQ(RunEngine(u"OutOfProcessExtract \"" + folder_ + u"{missing}\""), kRequestFileMissing);
    const auto folders = Logged(u"workfolder");
    ASSERT_EQ(folders.size(), 1u);
    const Text& folder = folders[0][1];
    EXPECT_GE(folder.size(), 7u);
    EXPECT_EQ(folder.substr(folder.size() - 7), u"\\ZIVUZ\\");
}

}  // namespace
}  // namespace qiv
