#include "core/setup_data.h"

#include <limits>

#include "core/case_map.h"
#include "core/errors.h"

namespace qiv {

namespace {

constexpr TextView kBlockEnd = u"$";
constexpr TextView kWildDollar = u"$WILD_DOLLAR$";
constexpr TextView kDollar = u"$DOLLAR$";
constexpr int64_t kUtf8CodePage = 65001;

// The list is emptied first, so its result does not depend on what it held before.
void ReadList(TextReader& reader, TStringList& list) {
    list.Clear();
    reader.ReadBlock(list);
}

// The number is read as 64 bits and then checked, so 2147483648 raises an error where the cast
// alone would change the value.
int32_t ReadNumber32(TextReader& reader) {
    const int64_t value = reader.ReadNumber();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw EInOutError(u"Invalid numeric input");
    return static_cast<int32_t>(value);
}

// Parameter lines that stand for "$": whole lines only, letter case ignored
// as the list's own lookup ignores it. Replacing by "$" never makes a new
// match, so one pass over the lines gives what repeated lookups would.
void UnescapeDollarLines(TStringList& parameters) {
    for (int i = 0; i < parameters.Count(); ++i) {
        const Text& line = parameters[i];
        if (TextEqual(line, kWildDollar, true) || TextEqual(line, kDollar, true)) parameters.Put(i, Text(kBlockEnd));
    }
}

[[noreturn]] void Unwritable(int item, TextView why) {
    throw EArgumentException(u"Setup data item " + IntToText(item) + u" cannot be written: " + Text(why));
}

// A line break would turn one line into two, and every later item would be read from the wrong
// place.
void CheckOneLine(int item, TextView line) {
    if (line.find_first_of(u"\r\n") != TextView::npos) Unwritable(item, u"a line holds a line break");
}

// A lone "$" is accepted here, because single items are read as one line and not as a block.
void WriteSingle(TextWriter& writer, int item, TextView line) {
    CheckOneLine(item, line);
    writer.WriteLine(line);
}

// All lines are checked before the block is written, so a refused list adds nothing of its own;
// items written earlier stay in the writer.
void WriteList(TextWriter& writer, int item, const TStringList& list) {
    for (const Text& line : list.Lines()) {
        CheckOneLine(item, line);
        if (line == kBlockEnd) Unwritable(item, u"a line is \"$\"");
    }
    writer.WriteBlock(list);
}

// A bare "$" would close the block early, so it goes out as "$DOLLAR$", which UnescapeDollarLines
// turns back. Lines are checked as they are written, so those before a refused one are already
// out.
void WriteParameters(TextWriter& writer, const TStringList& list) {
    for (const Text& line : list.Lines()) {
        CheckOneLine(3, line);
        writer.WriteLine(line == kBlockEnd ? kDollar : TextView(line));
    }
    writer.WriteLine(kBlockEnd);
}

}  // namespace

// The order of the calls is the format: each one takes up where the last stopped. An exception
// part-way leaves the items read so far in the model.
void ReadAppendedSetupData(TextReader& reader, ScriptModel& model) {
    ReadList(reader, model.StatementCommands);                 // 1
    ReadList(reader, model.StatementGuids);                    // 2
    ReadList(reader, model.StatementParameters);               // 3
    UnescapeDollarLines(model.StatementParameters);
    ReadList(reader, model.StatementFlags);                    // 4
    model.ProductGuid = reader.ReadLine();                     // 5
    model.SetupTitle = reader.ReadLine();                      // 6
    model.InitialTitle = model.SetupTitle;
    ReadList(reader, model.PluginCommandNames);                // 7
    model.PublisherText = reader.ReadLine();                   // 8
    model.ContactText = reader.ReadLine();                     // 9
    model.HelpLinkText = reader.ReadLine();                    // 10
    model.UpdateInfoText = reader.ReadLine();                  // 11
    model.CommentsText = reader.ReadLine();                    // 12
    model.ProductVersion = reader.ReadLine();                  // 13
    ReadList(reader, model.WebMediaValues);                    // 14
    ReadList(reader, model.StatementMediaFolders);             // 15
    model.MediaKind = ReadNumber32(reader);                    // 16
    ReadList(reader, model.ComponentSizes);                    // 17
    model.SetupCacheName = reader.ReadLine();                  // 18
    ReadList(reader, model.MediaTable);                        // 19
    // Only the exact text "TRUE" switches the dialog on; any other line, "true" included, gives
    // false without an error.
    model.ShowLanguageDialog = reader.ReadLine() == u"TRUE";   // 20
    model.SetupLanguageName = reader.ReadLine();               // 21
    model.DefaultLanguageName = model.SetupLanguageName;
    ReadList(reader, model.CommandHeaders);                    // 22
    ReadList(reader, model.SetupSettings);                     // 23
    // The value is dropped, but the call must stay: it moves the reader on to item 25, and a
    // number outside 32 bits still raises an error.
    ReadNumber32(reader);                                      // 24: code page, not kept
    ReadList(reader, model.SourcePositions);                   // 25
    model.NativeProgressTotal = reader.ReadNumber();           // 26
    ReadList(reader, model.NativeFileTable);                   // 27
    ReadList(reader, model.IncludeReturnInfo);                 // 28
}

void ReadAppendedSetupData(const Text& path, ScriptModel& model) {
    TextReader reader = TextReader::FromFile(path);
    ReadAppendedSetupData(reader, model);
}

// The copies InitialTitle and DefaultLanguageName are not written, since reading derives them
// again from items 6 and 21. An exception leaves the items before the refused one in the writer.
void WriteAppendedSetupData(const ScriptModel& model, TextWriter& writer) {
    WriteList(writer, 1, model.StatementCommands);
    WriteList(writer, 2, model.StatementGuids);
    WriteParameters(writer, model.StatementParameters);
    WriteList(writer, 4, model.StatementFlags);
    WriteSingle(writer, 5, model.ProductGuid);
    WriteSingle(writer, 6, model.SetupTitle);
    WriteList(writer, 7, model.PluginCommandNames);
    WriteSingle(writer, 8, model.PublisherText);
    WriteSingle(writer, 9, model.ContactText);
    WriteSingle(writer, 10, model.HelpLinkText);
    WriteSingle(writer, 11, model.UpdateInfoText);
    WriteSingle(writer, 12, model.CommentsText);
    WriteSingle(writer, 13, model.ProductVersion);
    WriteList(writer, 14, model.WebMediaValues);
    WriteList(writer, 15, model.StatementMediaFolders);
    writer.WriteLine(IntToText(model.MediaKind));
    WriteList(writer, 17, model.ComponentSizes);
    WriteSingle(writer, 18, model.SetupCacheName);
    WriteList(writer, 19, model.MediaTable);
    writer.WriteLine(model.ShowLanguageDialog ? u"TRUE" : u"FALSE");
    WriteSingle(writer, 21, model.SetupLanguageName);
    WriteList(writer, 22, model.CommandHeaders);
    WriteList(writer, 23, model.SetupSettings);
    // The model keeps no code page, so item 24 is this constant whatever the data read earlier
    // held.
    writer.WriteLine(IntToText(kUtf8CodePage));
    WriteList(writer, 25, model.SourcePositions);
    writer.WriteLine(IntToText(model.NativeProgressTotal));
    WriteList(writer, 27, model.NativeFileTable);
    WriteList(writer, 28, model.IncludeReturnInfo);
}

}  // namespace qiv
