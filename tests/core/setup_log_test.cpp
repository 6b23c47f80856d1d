// The setup log writer: UTF-16LE lines, truncation by the first write,
// swallowed I/O errors and serialized writers.
#include "core/setup_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/run_state.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// The bytes that `lines` give in the log: UTF-16LE units, CR LF after each.
std::string Utf16Bytes(std::initializer_list<TextView> lines) {
    std::string out;
    for (TextView line : lines) {
        for (char16_t u : Text(line) + u"\r\n") {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        }
    }
    return out;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Text PathText(const fs::path& path) { return path.u16string(); }

// A fresh folder for one test, removed afterwards.
class SetupLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("qiv-setup-log-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Counts the block writes that reach the stream.
class CountingBuffer : public std::stringbuf {
public:
    int blockWrites = 0;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        ++blockWrites;
        return std::stringbuf::xsputn(s, n);
    }
};

TEST(WriteUtf16Line, LittleEndianUnitsAndCrLfInOneBlock) {
    struct Case {
        Text line;
        std::string bytes;
    };
    const Case cases[] = {
        {u"", std::string("\r\0\n\0", 4)},
        {u"A", std::string("A\0\r\0\n\0", 6)},
        {u"\x20AC", std::string("\xAC\x20\r\0\n\0", 6)},
        // A surrogate pair is two units; an inner U+0000 is written too.
        {u"\xD83D\xDE00", std::string("\x3D\xD8\x00\xDE\r\0\n\0", 8)},
        {Text(u"a\0b", 3), std::string("a\0\0\0b\0\r\0\n\0", 10)},
    };
    for (const auto& c : cases) {
        CountingBuffer buffer;
        buffer.sputn("xy", 2);  // written at the current position
        buffer.blockWrites = 0;
        std::ostream out(&buffer);
        WriteUtf16Line(out, c.line);
        EXPECT_EQ(buffer.str(), "xy" + c.bytes) << ToUtf8(c.line);
        EXPECT_EQ(buffer.blockWrites, 1) << ToUtf8(c.line);
    }
}

TEST_F(SetupLogTest, FirstWriteReplacesAnEarlierLogThenLinesAppend) {
    const fs::path log = dir_ / "setup.log";
    WriteBytes(log, "left over from an earlier run, longer than the new content");

    SetupLogWriter run1;
    EXPECT_TRUE(run1.FirstWrite());
    run1.Append(PathText(log), u"<Quillantrove>");
    EXPECT_FALSE(run1.FirstWrite());
    run1.Append(PathText(log), u"    <SupportDir>");
    EXPECT_EQ(ReadBytes(log), Utf16Bytes({u"<Quillantrove>", u"    <SupportDir>"}));

    // The next process starts its own log.
    SetupLogWriter run2;
    run2.Append(PathText(log), u"second run");
    EXPECT_EQ(ReadBytes(log), Utf16Bytes({u"second run"}));
}

TEST_F(SetupLogTest, LinesAreStoredExactlyAsUtf16) {
    const fs::path log = dir_ / "unicode.log";
    const Text lines[] = {
        u"Gr\x00FC\x00DF" u"e \x20AC \x65E5\x672C\x8A9E \x0416 \xD83D\xDE00",
        u"",
        u"  \t tab and blanks kept ",
    };
    SetupLogWriter writer;
    for (const Text& line : lines) writer.Append(PathText(log), line);
    // No byte-order mark, no terminating zero; the empty line is CR LF only.
    EXPECT_EQ(ReadBytes(log), Utf16Bytes({lines[0], lines[1], lines[2]}));
}

TEST_F(SetupLogTest, ATextOfSeveralLinesIsLoggedLineByLine) {
    // Every break form ends a line; the lines follow what was there.
    struct Case {
        Text text;
        std::initializer_list<TextView> lines;
    };
    const Case cases[] = {
        {u"one line", {u"one line"}},
        {u"a\r\nb", {u"a", u"b"}},
        {u"a\nb\rc", {u"a", u"b", u"c"}},
        {u"a\r\rb", {u"a", u"", u"b"}},
        {u"\n\r\nend\r\n", {u"", u"", u"end"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        const fs::path log = dir_ / "text.log";
        SetupLogWriter writer;
        writer.Append(PathText(log), u"before");
        writer.AppendText(PathText(log), c.text);
        std::string want = Utf16Bytes({u"before"});
        for (TextView line : c.lines) want += Utf16Bytes({line});
        EXPECT_EQ(ReadBytes(log), want) << ToUtf8(c.text);
    }
}

TEST_F(SetupLogTest, NoFileNameWritesNothingAndKeepsTheFirstWrite) {
    SetupLogWriter writer;
    writer.Append(u"", u"line");
    EXPECT_TRUE(writer.FirstWrite());
    EXPECT_TRUE(fs::is_empty(dir_));

    // The process's writer uses the log switch's file name.
    const Text savedName = qiv::Run().LogFileName;
    const bool first = LogFirstWrite();
    qiv::Run().LogFileName.clear();
    AppendLogLine(u"line");
    EXPECT_EQ(LogFirstWrite(), first);
    qiv::Run().LogFileName = savedName;
}

TEST_F(SetupLogTest, MissingFolderLosesTheLineSilently) {
    const fs::path log = dir_ / "no such folder" / "setup.log";
    SetupLogWriter writer;
    EXPECT_NO_THROW(writer.Append(PathText(log), u"lost"));
    // The failed truncation still counts as the first write.
    EXPECT_FALSE(writer.FirstWrite());
    EXPECT_FALSE(fs::exists(log.parent_path()));

    // Later lines open the file for reading and writing, so a file that the
    // first write could not create is not created later either.
    fs::create_directories(log.parent_path());
    EXPECT_NO_THROW(writer.Append(PathText(log), u"also lost"));
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(SetupLogTest, UnencodableNameLosesTheLineSilently) {
    // An unpaired surrogate cannot become a file name on every platform.
    const Text name = PathText(dir_) + u"/bad\xD800name.log";
    SetupLogWriter writer;
    EXPECT_NO_THROW(writer.Append(name, u"line"));
    EXPECT_FALSE(writer.FirstWrite());
}

TEST_F(SetupLogTest, ClearedFirstWriteAppendsToTheExistingFile) {
    // The Windows Installer worker truncates the log and writes its own block.
    const fs::path log = dir_ / "msi.log";
    WriteBytes(log, Utf16Bytes({u"installer block"}));
    SetupLogWriter writer;
    writer.ClearFirstWrite();
    EXPECT_FALSE(writer.FirstWrite());
    writer.Append(PathText(log), u"after it");
    EXPECT_EQ(ReadBytes(log), Utf16Bytes({u"installer block", u"after it"}));
}

TEST_F(SetupLogTest, AppendLogLineWritesToTheLogSwitchFile) {
    const fs::path log = dir_ / "run.log";
    // An empty file, so that the lines land whether or not an earlier test
    // of this process made the first write already.
    WriteBytes(log, "");
    const Text savedName = qiv::Run().LogFileName;
    qiv::Run().LogFileName = PathText(log);
    AppendLogLine(u"  <RunScript>");
    AppendLogLine(u"  </RunScript>");
    qiv::Run().LogFileName = savedName;
    EXPECT_FALSE(LogFirstWrite());
    EXPECT_EQ(ReadBytes(log), Utf16Bytes({u"  <RunScript>", u"  </RunScript>"}));
}

TEST_F(SetupLogTest, LinesOfConcurrentWritersStayWhole) {
    const fs::path log = dir_ / "threads.log";
    constexpr int kThreads = 8;
    constexpr int kLines = 40;
    auto lineText = [](int thread, int index) {
        // Long enough that a torn or interleaved write would show.
        return FromAscii("thread " + std::to_string(thread) + " line " + std::to_string(index) + " ") +
               Text(150, static_cast<char16_t>(u'a' + thread));
    };

    SetupLogWriter writer;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) writer.Append(PathText(log), lineText(t, i));
        });
    }
    for (auto& th : threads) th.join();

    const std::string bytes = ReadBytes(log);
    ASSERT_EQ(bytes.size() % 2, 0u);
    Text content;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        content.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    std::vector<int> next(kThreads, 0);  // each writer's lines come in its order
    size_t pos = 0;
    int count = 0;
    while (pos < content.size()) {
        const size_t end = content.find(u"\r\n", pos);
        ASSERT_NE(end, Text::npos) << "unterminated line at unit " << pos;
        const Text line = content.substr(pos, end - pos);
        bool matched = false;
        for (int t = 0; t < kThreads && !matched; ++t) {
            if (next[t] < kLines && line == lineText(t, next[t])) {
                ++next[t];
                matched = true;
            }
        }
        ASSERT_TRUE(matched) << "torn or out-of-order line: " << ToUtf8(line);
        ++count;
        pos = end + 2;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace qiv
