/*
 * Reads a setup description line by line into a script model. Run loads the main file and File
 * passes each line to Line, which picks a handler by how the line opens; Include calls File again
 * for a nested file. Single values, keyed lists and media entries enter the model at once, while
 * statements and native file pairs wait in statements_ and native_ until Finish writes them out.
 * place_ follows the line being read so that Fail can name it, which means that code able to fail
 * must run while a line is current.
 */
#include "tools/lib/setup_description.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text_helpers.h"

namespace qiv {

namespace {

// Included files nested deeper than this are taken for a cycle that the
// path comparison did not see (one file reached under two spellings).
constexpr int kMaxIncludeDepth = 64;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

TextView Trim(TextView s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Keyword words compared without regard to ASCII case, any run of blanks
// between words counting as one.
Text NormalizedKey(TextView key) {
    Text out;
    // A blank is held back until the next word starts, so "Help   LINK" becomes "help link".
    bool gap = false;
    for (char16_t c : Trim(key)) {
        if (IsBlank(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out.push_back(u' ');
        gap = false;
        out.push_back(AsciiLower(c));
    }
    return out;
}

bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Demands 38 characters: braces at both ends, dashes at 9, 14, 19 and 24, hexadecimal digits
// elsewhere. Letters become upper case, so a GUID typed in lower case takes the form GuidMaker
// answers.
std::optional<Text> GuidOf(TextView text) {
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return std::nullopt;
    Text out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (i == 0 || i == 37) {
            out.push_back(c);
        } else if (dash ? c != u'-' : !IsHex(c)) {
            return std::nullopt;
        } else {
            out.push_back(AsciiUpper(c));
        }
    }
    return out;
}

bool IsAbsolutePath(TextView path) {
    return (!path.empty() && (path[0] == u'/' || path[0] == u'\\')) || (path.size() >= 2 && path[1] == u':');
}

// The separator stays with the folder: "sub/main.txt" and "a.txt" give "sub/a.txt", and a file
// without a separator gives plain "a.txt".
Text JoinToFolderOf(TextView file, TextView name) {
    if (IsAbsolutePath(name)) return Text(name);
    const size_t cut = file.find_last_of(u"/\\");
    return cut == TextView::npos ? Text(name) : Text(file.substr(0, cut + 1)) + Text(name);
}

struct Statement {
    Text command;
    Text guid;
    std::vector<Text> parameters;
    bool disabled = false;
    Text mediaFolder;
    std::vector<Text> headers;
    Text sourcePosition;
    Text includeInfo;
};

// All pairs of one header id, flat: source, target, source, target.
struct NativeRecord {
    Text header;
    std::vector<Text> pairs;
};

// Serves one parse. It keeps references to what the caller passed, so those objects must outlive
// it, and a second Run would still see the statements and given_ flags of the first.
class Parser {
public:
    Parser(const DescriptionLoader& load, const GuidMaker& newGuid, ScriptModel& model,
           const MediaFolderLister& listMedia)
        : load_(load), newGuid_(newGuid), model_(model), listMedia_(listMedia) {}

    void Run(const Text& path) {
        TextReader reader = load_(path);
        File(path, reader, 0, u"0");
        Finish();
    }

private:
    // path borrows the Text that the current File call was given, so a Place must not be used
    // after that call.
    struct Place {
        const Text* path;
        int line;  // 0-based
    };

    [[noreturn]] void Fail(TextView what) const {
        throw EDescriptionError(*place_.path + u"(" + IntToText(place_.line + 1) + u"): " + Text(what));
    }

    // Lines of most lists must not be "$": the reader would end the block there.
    const Text& BlockLine(const Text& text) const {
        if (text == u"$") Fail(u"a value that is exactly \"$\" cannot be stored in the setup data");
        return text;
    }

    void File(const Text& path, TextReader& reader, int depth, const Text& returnName) {
        // open_ holds the files still being read, not every file seen, so one file may be included
        // twice in succession but not from within itself. Both checks come before place_ changes,
        // so their errors name the include line.
        for (const Text& open : open_)
            if (open == path) Fail(u"include cycle: \"" + path + u"\" is already being read");
        if (depth > kMaxIncludeDepth) Fail(u"includes nested too deeply");
        open_.push_back(path);
        const Place outer = place_;
        const Text includeInfo = returnName + u"*" + IntToText(depth);
        for (int line = 0; !reader.AtEnd(); ++line) {
            place_ = {&path, line};
            Line(reader.ReadLine(), depth, includeInfo);
        }
        // Include's local path dies when it returns, so place_ must point back at the including
        // file first.
        place_ = outer;
        open_.pop_back();
    }

    void Line(const Text& raw, int depth, const Text& includeInfo) {
        const TextView line = Trim(raw);
        if (line.empty() || line[0] == u'#') return;
        if (line[0] == u'>') return StatementLine(line.substr(1), includeInfo);
        // For title = "A" the head is "title =", which matches no table keyword, so the line goes
        // on to the split at "=".
        const size_t firstQuote = line.find(u'"');
        const Text head = NormalizedKey(line.substr(0, firstQuote));
        if (firstQuote != TextView::npos) {
            if (head == u"media file") return MediaFile(line.substr(firstQuote));
            if (head == u"native file") return NativeFile(line.substr(firstQuote));
            if (head == u"native folder") return NativeFolder(line.substr(firstQuote));
            if (head == u"include") return Include(line.substr(firstQuote), depth);
        }
        const size_t eq = line.find(u'=');
        if (eq == TextView::npos) Fail(u"not a statement, a value or a table line: \"" + Text(line) + u"\"");
        ValueLine(line.substr(0, eq), Value(line.substr(eq + 1)));
    }

    // One double-quoted token starting at s[pos]; pos moves past it.
    Text Quoted(TextView s, size_t& pos) const {
        Text out;
        // The scan starts behind the opening quote at s[pos]. "a""b" gives a"b, and pos ends just
        // past the closing quote.
        for (size_t i = pos + 1; i < s.size(); ++i) {
            if (s[i] != u'"') {
                out.push_back(s[i]);
            } else if (i + 1 < s.size() && s[i + 1] == u'"') {
                out.push_back(u'"');
                ++i;
            } else {
                pos = i + 1;
                return out;
            }
        }
        Fail(u"a quoted text has no closing quote");
    }

    // Quoted tokens separated by blanks, to the end of `s`.
    std::vector<Text> QuotedList(TextView s) const {
        std::vector<Text> items;
        size_t pos = 0;
        for (;;) {
            while (pos < s.size() && IsBlank(s[pos])) ++pos;
            if (pos == s.size()) return items;
            if (s[pos] != u'"') Fail(u"expected a quoted text at \"" + Text(s.substr(pos)) + u"\"");
            items.push_back(Quoted(s, pos));
        }
    }

    Text Value(TextView rest) const {
        rest = Trim(rest);
        if (rest.empty() || rest[0] != u'"') return Text(rest);
        size_t pos = 0;
        Text value = Quoted(rest, pos);
        if (!Trim(rest.substr(pos)).empty()) Fail(u"text after the quoted value");
        return value;
    }

    // Collects the digits as an unsigned magnitude, because that of the smallest int64_t does not
    // fit the signed type. Empty text, a lone "-", a "+" and blanks are refused.
    int64_t Number(const Text& text, int64_t min, int64_t max) const {
        const Text what = u"not a decimal number in range: \"" + text + u"\"";
        size_t i = 0;
        const bool negative = !text.empty() && text[0] == u'-';
        if (negative) ++i;
        if (i == text.size()) Fail(what);
        const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{std::numeric_limits<int64_t>::max()};
        uint64_t magnitude = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < u'0' || text[i] > u'9') Fail(what);
            const uint64_t digit = text[i] - u'0';
            // Checked before multiplying, so magnitude cannot wrap. With the positive limit
            // 9223372036854775807, a magnitude of 922337203685477580 may take the digit 7 but not
            // 8.
            if (magnitude > (limit - digit) / 10) Fail(what);
            magnitude = magnitude * 10 + digit;
        }
        // Unsigned subtraction from 0 wraps to the bit pattern of the negative number, where
        // negating a signed 2^63 would overflow.
        const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        if (value < min || value > max) Fail(what);
        return value;
    }

    Text Guid(const Text& text) const {
        std::optional<Text> guid = GuidOf(text);
        if (!guid) Fail(u"not a GUID in braces: \"" + text + u"\"");
        return *guid;
    }

    // The flag is separate from the field because an empty value also counts as given, and a
    // second line for the key is an error.
    void Single(Text& field, bool& given, Text value) const {
        if (given) Fail(u"given twice");
        given = true;
        field = std::move(value);
    }

    void ValueLine(TextView rawKey, Text value) {
        const Text key = NormalizedKey(rawKey);
        struct Simple {
            const char16_t* key;
            Text ScriptModel::*field;
        };
        static const Simple kSimple[] = {
            {u"title", &ScriptModel::SetupTitle},
            {u"publisher", &ScriptModel::PublisherText},
            {u"contact", &ScriptModel::ContactText},
            {u"help link", &ScriptModel::HelpLinkText},
            {u"update info", &ScriptModel::UpdateInfoText},
            {u"comments", &ScriptModel::CommentsText},
            {u"version", &ScriptModel::ProductVersion},
            {u"language", &ScriptModel::SetupLanguageName},
        };
        for (const Simple& s : kSimple) {
            if (key == s.key) return Single(model_.*s.field, given_[s.key], std::move(value));
        }
        if (key == u"product code") return Single(model_.ProductGuid, given_[u"product code"], Guid(value));
        if (key == u"revision code") return Single(model_.SetupCacheName, given_[u"revision code"], Guid(value));
        if (key == u"language dialog") {
            const Text v = NormalizedKey(value);
            if (v != u"yes" && v != u"no") Fail(u"language dialog is \"yes\" or \"no\"");
            // Single is used only for its check against a repeated line; the text it stores is
            // dropped.
            Text unused;
            Single(unused, given_[key], value);
            model_.ShowLanguageDialog = v == u"yes";
            return;
        }
        if (key == u"media kind") {
            Text unused;
            Single(unused, given_[key], value);
            model_.MediaKind = static_cast<int32_t>(
                Number(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
            return;
        }
        if (key == u"native progress total") {
            Text unused;
            Single(unused, given_[key], value);
            model_.NativeProgressTotal =
                Number(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
            return;
        }
        if (key == u"plugin") {
            if (value.empty()) Fail(u"a plug-in command name is empty");
            model_.PluginCommandNames.Add(BlockLine(value));
            return;
        }
        // Keyed lists: the name is the rest of the key as written.
        const struct {
            const char16_t* prefix;
            TStringList& (*list)(ScriptModel&);
            bool sizeValue;
        } kKeyed[] = {
            {u"setting", [](ScriptModel& m) -> TStringList& { return m.SetupSettings; }, false},
            {u"web media", [](ScriptModel& m) -> TStringList& { return m.WebMediaValues; }, false},
            {u"component", [](ScriptModel& m) -> TStringList& { return m.ComponentSizes; }, true},
        };
        for (const auto& k : kKeyed) {
            const Text prefix = Text(k.prefix) + u" ";
            if (key.compare(0, prefix.size(), prefix) != 0) continue;
            // The name keeps its own letter case and inner blanks.
            TextView name = Trim(rawKey);
            // Drops one word of the raw key per blank in the prefix, as blanks and case there may
            // differ from the normalized key. "Web   Media Offline" loses two words for "web media
            // " and leaves "Offline".
            for (size_t words = std::count(prefix.begin(), prefix.end(), u' '); words > 0; --words) {
                while (!name.empty() && !IsBlank(name[0])) name.remove_prefix(1);
                name = Trim(name);
            }
            if (k.sizeValue) Number(value, 0, std::numeric_limits<int64_t>::max());
            TStringList& list = k.list(model_);
            list.Add(BlockLine(Text(name)));
            list.Add(BlockLine(value));
            return;
        }
        Fail(u"unknown value \"" + Text(Trim(rawKey)) + u"\"");
    }

    void MediaFile(TextView rest) {
        const std::vector<Text> fields = QuotedList(rest);
        if (fields.size() != 3) Fail(u"media file takes a media name, a file path and a target folder");
        for (const Text& f : fields) model_.MediaTable.Add(BlockLine(f));
    }

    void NativeFile(TextView rest) {
        const std::vector<Text> fields = QuotedList(rest);
        if (fields.size() != 3) Fail(u"native file takes a header id, a source path and a target");
        AddNativePair(fields[0], fields[1], fields[2]);
    }

    void NativeFolder(TextView rest) {
        const std::vector<Text> fields = QuotedList(rest);
        if (fields.size() != 2) Fail(u"native folder takes a header id and a media folder");
        if (!listMedia_) Fail(u"native folder needs the media folder (--data or --deferred)");
        // Brought to the form the lister takes: "/docs/img/" becomes "docs\img", and "." means the
        // whole media folder.
        Text folder = fields[1];
        std::replace(folder.begin(), folder.end(), u'/', u'\\');
        while (!folder.empty() && folder.front() == u'\\') folder.erase(0, 1);
        while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
        if (folder == u".") folder.clear();
        std::vector<Text> files;
        try {
            files = listMedia_(folder);
        } catch (const EInOutError& e) {
            Fail(u"cannot list the media folder \"" + folder + u"\": " + e.Message());
        }
        // Length of the folder and its "\". With "docs" it is 5: in "docs\a\b.txt" the last "\" is
        // at 6, giving "a"; in "docs\c.txt" it is at 4, below skip, so the target is empty and cut
        // - skip cannot wrap.
        const size_t skip = folder.empty() ? 0 : folder.size() + 1;
        for (const Text& file : files) {
            const size_t cut = file.find_last_of(u'\\');
            const Text sub = cut == Text::npos || cut < skip ? Text() : file.substr(skip, cut - skip);
            AddNativePair(fields[0], file, sub);
        }
    }

    // Adds the pair to the record with exactly this header id, or opens a new record at the end,
    // so records keep their order even when lines of different ids alternate.
    void AddNativePair(const Text& header, const Text& source, const Text& target) {
        if (header.empty()) Fail(u"a native file's header id is empty");
        // Finish writes this word after each header id, so a field with the same text could not be
        // told from that mark.
        if (header == u"NEWHEADER" || source == u"NEWHEADER" || target == u"NEWHEADER")
            Fail(u"\"NEWHEADER\" cannot be stored in the native file table");
        BlockLine(header);
        BlockLine(source);
        BlockLine(target);
        for (NativeRecord& r : native_) {
            if (r.header == header) {
                r.pairs.push_back(source);
                r.pairs.push_back(target);
                return;
            }
        }
        native_.push_back({header, {source, target}});
    }

    void Include(TextView rest, int depth) {
        size_t pos = 0;
        const Text name = Quoted(rest, pos);
        const Text returnName(Trim(rest.substr(pos)));
        if (name.empty()) Fail(u"include names no file");
        // "*" is refused because File puts one between the name and the depth; an empty name is
        // allowed.
        if (returnName.find_first_of(u" \t*\"") != Text::npos)
            Fail(u"the return variable of an include is one word");
        if (returnName == u"0") Fail(u"\"0\" marks the main script and is no return variable");
        const Text path = JoinToFolderOf(*place_.path, name);
        // The optional lets the reader outlive the try block, which covers only the loading:
        // faults inside the included file already carry their own place.
        std::optional<TextReader> reader;
        try {
            reader.emplace(load_(path));
        } catch (const EInOutError& e) {
            Fail(u"cannot read the included file \"" + path + u"\": " + e.Message());
        }
        File(path, *reader, depth + 1, returnName);
    }

    // Takes options off the front until no "[" follows, then the command, then the parameters. >
    // [disabled] Show Box "Hi" "Ok" gives the command "Show Box" and two parameters.
    void StatementLine(TextView rest, const Text& includeInfo) {
        Statement st;
        rest = Trim(rest);
        bool guidGiven = false;
        while (!rest.empty() && rest[0] == u'[') {
            // The first "]" ends the option, so an option value cannot contain one.
            const size_t close = rest.find(u']');
            if (close == TextView::npos) Fail(u"a statement option has no closing \"]\"");
            const TextView option = Trim(rest.substr(1, close - 1));
            rest = Trim(rest.substr(close + 1));
            const size_t eq = option.find(u'=');
            const Text name = NormalizedKey(option.substr(0, eq));
            const Text value = eq == TextView::npos ? Text() : Text(Trim(option.substr(eq + 1)));
            if (name == u"disabled" && eq == TextView::npos) {
                st.disabled = true;
            } else if (name == u"guid" && eq != TextView::npos) {
                if (guidGiven) Fail(u"a statement has one GUID");
                guidGiven = true;
                st.guid = Guid(value);
            } else if (name == u"media" && eq != TextView::npos) {
                st.mediaFolder = BlockLine(value);
            } else if (name == u"header" && eq != TextView::npos) {
                if (value.empty()) Fail(u"a command header id is empty");
                st.headers.push_back(BlockLine(value));
            } else {
                Fail(u"unknown statement option [" + Text(option) + u"]");
            }
        }
        size_t firstQuote = rest.find(u'"');
        // Quoting lets a command begin with "[" or contain quotes. pos then marks where the
        // parameters start.
        if (firstQuote == 0) {
            size_t pos = 0;
            st.command = Quoted(rest, pos);
            firstQuote = pos;
        } else {
            st.command = Text(Trim(rest.substr(0, firstQuote)));
        }
        if (st.command.empty()) Fail(u"a statement has no command");
        BlockLine(st.command);
        if (firstQuote != TextView::npos) st.parameters = QuotedList(rest.substr(firstQuote));
        if (!guidGiven) st.guid = newGuid_();
        // Stays 0-based, unlike the line in Fail's message: the third line is stored as 2.
        st.sourcePosition = *place_.path + u"*" + IntToText(place_.line);
        st.includeInfo = includeInfo;
        statements_.push_back(std::move(st));
    }

    // Runs after the last line because the title, language and codes may be written anywhere, even
    // below the statements.
    void Finish() {
        if (!given_[u"product code"]) model_.ProductGuid = newGuid_();
        if (!given_[u"revision code"]) model_.SetupCacheName = newGuid_();
        model_.InitialTitle = model_.SetupTitle;
        model_.DefaultLanguageName = model_.SetupLanguageName;
        for (size_t i = 0; i < statements_.size(); ++i) {
            const Statement& st = statements_[i];
            // Each statement adds one line to each of these six lists, even an empty one, so index
            // i means the same statement in all of them.
            model_.StatementCommands.Add(st.command);
            model_.StatementGuids.Add(st.guid);
            model_.StatementFlags.Add(st.disabled ? u"C" : u"");
            model_.StatementMediaFolders.Add(st.mediaFolder);
            model_.SourcePositions.Add(st.sourcePosition);
            model_.IncludeReturnInfo.Add(st.includeInfo);
            // Not parallel to the lists above: an entry begins with the GUID and is left out when
            // there are no parameters.
            if (!st.parameters.empty()) {
                model_.StatementParameters.Add(st.guid);
                for (const Text& p : st.parameters) model_.StatementParameters.Add(p);
            }
            for (const Text& h : st.headers) {
                model_.CommandHeaders.Add(h);
                // The owner's 0-based index in the parallel lists, counted across included files
                // too.
                model_.CommandHeaders.Add(IntToText(static_cast<int64_t>(i)));
            }
        }
        for (const NativeRecord& r : native_) {
            // Header "A" with one pair comes out as four lines: A, NEWHEADER, source, target.
            model_.NativeFileTable.Add(r.header);
            model_.NativeFileTable.Add(u"NEWHEADER");
            for (const Text& p : r.pairs) model_.NativeFileTable.Add(p);
        }
    }

    const DescriptionLoader& load_;
    const GuidMaker& newGuid_;
    ScriptModel& model_;
    const MediaFolderLister& listMedia_;
    std::vector<Text> open_;
    Place place_{nullptr, 0};
    std::vector<Statement> statements_;
    std::vector<NativeRecord> native_;
    // Keyed by normalized key; repeatable keys such as plugin and setting are not entered.
    std::unordered_map<Text, bool> given_;
};

}  // namespace

void ParseSetupDescription(const Text& path, const DescriptionLoader& load, const GuidMaker& newGuid,
                           ScriptModel& model, const MediaFolderLister& listMedia) {
    // The parser lasts for this one expression, so references to the arguments, even the default
    // lister, stay valid.
    Parser(load, newGuid, model, listMedia).Run(path);
}

Text RandomGuidText(std::mt19937_64& random) {
    // Two separate statements fix the order of the draws, so a generator in the same state gives
    // the same GUID.
    const uint64_t hi = random();
    const uint64_t lo = random();
    GuidFields g;
    g.data1 = static_cast<uint32_t>(hi >> 32);
    g.data2 = static_cast<uint16_t>(hi >> 16);
    // Twelve random bits stay and the top four are set to 4: 0xABCD turns into 0x4BCD.
    g.data3 = static_cast<uint16_t>((hi & 0x0FFF) | 0x4000);  // version 4
    for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(lo >> (8 * i));
    // Keeps six random bits under a fixed top pair 10, so 0xFF turns into 0xBF.
    g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return GuidToText(g);
}

}  // namespace qiv
