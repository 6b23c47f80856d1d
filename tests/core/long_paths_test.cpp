// The portable long-path helpers: paths handed on unchanged to consumers of
// ANSI text, a path or its file name, and the wizard dialog file name.
#include "core/long_paths.h"

#include <gtest/gtest.h>

#include "core/run_state.h"

namespace qiv {
namespace {

std::string Show(TextView t) { return ToUtf8(t); }

TEST(AnsiSafePath, HandsEveryPathOnUnchanged) {
    const TextView paths[] = {
        u"C:\\Program Files\\app.exe",
        u"C:\\\u65E5\u672C\\\u0142\u00F3d\u017A.txt",   // outside every ANSI code page at once
        u"\\\\server\\share\\\U0001F600.txt",            // a surrogate pair
        u"",
    };
    for (TextView p : paths) {
        for (bool force : {false, true}) {
            EXPECT_EQ(AnsiSafePath(p, force), p) << Show(p);
            EXPECT_EQ(AnsiSafeWidePath(p, force), p) << Show(p);
        }
    }
}

TEST(PathOrFileName, WholePathOrTheNameAfterTheLastDelimiter) {
    struct Case {
        TextView path;
        TextView name;
    };
    const Case cases[] = {
        {u"C:\\dir\\sub\\file.txt", u"file.txt"},
        {u"C:file.txt", u"file.txt"},
        {u"C:\\dir\\", u""},
        {u"file.txt", u"file.txt"},
        {u"\\\\srv\\share", u"share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathOrFileName(c.path, false), c.path) << Show(c.path);
        EXPECT_EQ(PathOrFileName(c.path, true), c.name) << Show(c.path);
    }
}

TEST(DialogFormFile, SupportFolderNameAndExtension) {
    const Text saved = qiv::Run().SupportDir;
    qiv::Run().SupportDir = u"C:\\Temp\\qiv7\\";
    EXPECT_EQ(DialogFormFile(u"Welcome"), u"C:\\Temp\\qiv7\\Welcome.dfm");
    EXPECT_EQ(DialogFormFile(u"3"), u"C:\\Temp\\qiv7\\3.dfm");
    qiv::Run().SupportDir = saved;
}

}  // namespace
}  // namespace qiv
