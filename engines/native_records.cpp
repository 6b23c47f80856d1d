/*
 * Flattens a system-changing statement into positional text fields, driven by tables: each
 * operation kind has a layout naming the statement parameters to take and how to convert them.
 * SerializeNativeParameters looks the layout up, starts from the executor's header fields where
 * the layout asks for them, and has FieldBuilder produce the rest for the shared NativeParamList.
 * Readers find a field by position only, so a layout and the operation that reads it must change
 * together. Spool records keep the resulting text with its kind, index and platform, and the
 * splitters at the end unpack list-valued fields.
 */
#include "engines/native_records.h"

#include <algorithm>
#include <span>

#include "core/number_text.h"
#include "core/path_text.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"

namespace qiv {

// A function-local static is built at first use, so start-up order does not matter; callers share
// the one list and see what the last of them left in it.
TStringList& NativeParamList() {
    static TStringList list;
    return list;
}

TStringList& CommandHeaderList() {
    static TStringList list;
    return list;
}

TStringList& NativeSpoolList() {
    static TStringList list;
    return list;
}

namespace {

// Must equal the number of lines AppendNativeSpoolRecord adds, since NativeSpoolRecordAt
// multiplies by it to find a record.
constexpr int kSpoolRecordLines = 4;

// How one field of a record is made from the statement's parameters.
enum class Source {
    Raw,          // P(param) as written
    Expanded,     // ExpandVariables(P(param))
    Path,         // ExpandPath(P(param))
    Head,         // P(param) before its first "|"
    PathOfHead,   // ExpandPath of the head
    TailOrFalse,  // P(param) after its first "|"; "FALSE" when that is empty
    Attributes,   // ODBC attribute text: "[" and "]" become "$", then expanded
    NoUndo,       // "TRUE" when P(param) is exactly "10"
    RootCode,     // root code "4" resolved through ALLUSERS, then "|" and the remote computer
    ValueType,    // STRING when P(param) is true, else INTEGER when P(second) is, else P(second)
    IniFile,      // AddBackslash(ExpandPath(P(param))) + ExpandVariables(P(second))
};

struct Field {
    Source source;
    int param;
    // Read for ValueType and IniFile alone; the other sources leave it at 0.
    int second = 0;
};

struct RecordLayout {
    TextView kind;
    // The record starts with the head fields the executor prepared in
    // CommandHeaderList.
    bool fromHeader;
    // Views one of the constant arrays below, which live as long as the program, so a layout owns
    // nothing.
    std::span<const Field> fields;
};

using S = Source;

// In these arrays the order is that of the fields in the record, while the numbers are parameter
// positions in the statement and need not rise.
constexpr Field kWriteRegistry[] = {{S::NoUndo, 1},      {S::RootCode, 2}, {S::Path, 3},
                                    {S::Path, 4},        {S::Path, 5},     {S::ValueType, 6, 7}};
constexpr Field kInstallFiles[] = {{S::Path, 3}, {S::Raw, 4},  {S::Raw, 5},  {S::Raw, 6}, {S::Raw, 7},
                                   {S::Raw, 9},  {S::Raw, 10}, {S::Raw, 11}, {S::Raw, 12}};
constexpr Field kCreateFolder[] = {{S::Path, 1}};
constexpr Field kInstallAssembly[] = {{S::Path, 3}, {S::Raw, 2}};
// Six header fields come before these, so the first entry is Field(6) of
// RunInstallServiceOperation, the folder, and the last is Field(13), the arguments.
constexpr Field kInstallService[] = {{S::Path, 2},      {S::Raw, 7},       {S::Raw, 8},
                                     {S::Raw, 11},      {S::Raw, 12},      {S::Expanded, 13},
                                     {S::Expanded, 14}, {S::Expanded, 15}};
// Follows one header field, the service name; parameter 5 (wait) is placed before parameter 4
// (start code) because the operation reads them as fields 3 and 4.
constexpr Field kControlService[] = {{S::Path, 2}, {S::Raw, 3}, {S::Raw, 5}, {S::Raw, 4}};
constexpr Field kConfigureService[] = {{S::Raw, 5}, {S::Raw, 6}, {S::Raw, 7}, {S::Path, 8}};
// Follows three header fields (name, reboot message, command), which puts the reset period at
// field 3 and the action list at field 4.
constexpr Field kConfigureServiceFailure[] = {{S::Raw, 5}, {S::Raw, 6}};
constexpr Field kDeleteFiles[] = {{S::Path, 1}, {S::Expanded, 2}};
constexpr Field kSetEnvironment[] = {{S::Expanded, 1}, {S::Expanded, 2}, {S::Raw, 3},
                                     {S::Raw, 4},      {S::Raw, 5},      {S::Raw, 6}};
constexpr Field kEditIniFile[] = {
    {S::IniFile, 1, 2}, {S::Expanded, 4}, {S::Expanded, 5}, {S::Expanded, 6}, {S::Expanded, 3}};
constexpr Field kCreateOdbcDsn[] = {{S::Expanded, 1}, {S::Expanded, 2}, {S::Raw, 3}, {S::Attributes, 4}};
constexpr Field kCopyMoveLocalFiles[] = {{S::Path, 1}, {S::Expanded, 2},    {S::Path, 3},
                                         {S::Raw, 5},  {S::TailOrFalse, 6}, {S::Path, 4}};
constexpr Field kCreateShortcut[] = {{S::PathOfHead, 7}, {S::Head, 8}, {S::Head, 9}};
constexpr Field kCreateFileType[] = {{S::Raw, 6}, {S::Raw, 7}};
constexpr Field kInstallOdbcDriver[] = {{S::Expanded, 1}, {S::Path, 4}, {S::Attributes, 6}};

// A kind without a row here serializes to the empty text.
constexpr RecordLayout kLayouts[] = {
    {kNativeWriteRegistry, false, kWriteRegistry},
    {kNativeInstallFiles, true, kInstallFiles},
    {kNativeCreateFolder, false, kCreateFolder},
    {kNativeInstallAssembly, true, kInstallAssembly},
    {kNativeInstallService, true, kInstallService},
    {kNativeControlService, true, kControlService},
    {kNativeConfigureService, true, kConfigureService},
    {kNativeConfigureServiceFailure, true, kConfigureServiceFailure},
    {kNativeDeleteFiles, false, kDeleteFiles},
    {kNativeSetEnvironment, false, kSetEnvironment},
    {kNativeEditIniFile, false, kEditIniFile},
    {kNativeCreateOdbcDsn, false, kCreateOdbcDsn},
    {kNativeCopyMoveLocalFiles, false, kCopyMoveLocalFiles},
    {kNativeCreateShortcut, true, kCreateShortcut},
    {kNativeCreateFileType, true, kCreateFileType},
    {kNativeInstallOdbcDriver, true, kInstallOdbcDriver},
};

// The spelling must match exactly. Null means no layout; otherwise the pointer is into the
// constant table and stays valid.
const RecordLayout* FindLayout(TextView kind) {
    const auto it = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                 [&](const RecordLayout& layout) { return layout.kind == kind; });
    return it == std::end(kLayouts) ? nullptr : &*it;
}

Text HeadOf(TextView text) {
    Text head, tail;
    SplitAtSeparator(text, head, tail, u"|");
    return head;
}

Text TailOf(TextView text) {
    Text head, tail;
    SplitAtSeparator(text, head, tail, u"|");
    return tail;
}

// The root code of a registry statement: "4" stands for the machine when
// ALLUSERS is true and for the user otherwise.
Text RootCode(TextView parameter) {
    // With ALLUSERS true "4|PC" becomes "2|PC", otherwise "1|PC"; other codes pass unchanged. The
    // separator is written back even before an empty tail, so the result can be split again.
    Text head, tail;
    SplitAtSeparator(parameter, head, tail, u"|");
    if (head == u"4") head = TextToBoolean(GetVariable(u"ALLUSERS")) ? u"2" : u"1";
    return head + u"|" + tail;
}

// Script texts write variable references in ODBC attributes as [NAME].
Text OdbcAttributes(TextView parameter) {
    // "[DIR]\a.mdb" becomes "$DIR$\a.mdb" before the expansion; every bracket is turned, paired or
    // not.
    Text text(parameter);
    std::replace(text.begin(), text.end(), u'[', u'$');
    std::replace(text.begin(), text.end(), u']', u'$');
    return ExpandVariables(text);
}

class FieldBuilder {
public:
    // Keeps a reference to the caller's vector, so a builder must not outlive it; the key is its
    // own copy.
    FieldBuilder(const std::vector<const TStringList*>& lists, Text key) : lists_(lists), key_(std::move(key)) {}

    // Every parameter is read when the field needs it, never kept.
    Text Param(int n) const { return GetStatementParam(lists_, key_, n); }

    Text Build(const Field& f) const {
        switch (f.source) {
        case Source::Raw:
            return Param(f.param);
        case Source::Expanded:
            return ExpandVariables(Param(f.param));
        case Source::Path:
            return ExpandPath(Param(f.param));
        case Source::Head:
            return HeadOf(Param(f.param));
        case Source::PathOfHead:
            return ExpandPath(HeadOf(Param(f.param)));
        case Source::TailOrFalse: {
            Text tail = TailOf(Param(f.param));
            return tail.empty() ? Text(u"FALSE") : tail;
        }
        case Source::Attributes:
            return OdbcAttributes(Param(f.param));
        case Source::NoUndo:
            // An exact text comparison: "TRUE" or " 10" in the parameter also gives "FALSE".
            return Param(f.param) == u"10" ? Text(u"TRUE") : Text(u"FALSE");
        case Source::RootCode:
            return RootCode(Param(f.param));
        case Source::ValueType:
            // The order decides when both parameters are true: STRING wins. A second parameter
            // that is not true is handed on as written, so it can carry a type text of its own.
            if (TextToBoolean(Param(f.param))) return u"STRING";
            if (TextToBoolean(Param(f.second))) return u"INTEGER";
            return Param(f.second);
        case Source::IniFile:
            return AddBackslash(ExpandPath(Param(f.param))) + ExpandVariables(Param(f.second));
        }
        // No enumerator gets here; it only gives the function a result for a value outside the
        // enumeration.
        return Text();
    }

private:
    const std::vector<const TStringList*>& lists_;
    Text key_;
};

}  // namespace

void AppendNativeSpoolRecord(TStringList& spool, const NativeSpoolRecord& record) {
    // NativeSpoolRecordAt relies on this order, so both functions must change together.
    spool.Add(record.Kind);
    spool.Add(IntToText(record.StatementIndex));
    spool.Add(record.Parameters);
    spool.Add(record.Platform);
}

NativeSpoolRecord NativeSpoolRecordAt(const TStringList& spool, int index) {
    const int first = index * kSpoolRecordLines;
    NativeSpoolRecord record;
    record.Kind = spool.Get(first);
    record.StatementIndex = StrToInt(spool.Get(first + 1));
    record.Parameters = spool.Get(first + 2);
    record.Platform = spool.Get(first + 3);
    return record;
}

Text SerializeNativeParameters(const Text& kind, const std::vector<const TStringList*>& parameterLists,
                               const TStringList& statementList, int32_t statementIndex) {
    // The requests leave before the list is touched, so NativeParamList keeps its contents; an
    // unknown kind below has it cleared first.
    if (kind == kNativeUninstall || kind == kNativeDelayedInstall || kind == kNativeRollback) return Text();

    TStringList& fields = NativeParamList();
    fields.Clear();
    const RecordLayout* layout = FindLayout(kind);
    if (layout == nullptr) return Text();

    // Loading the comma text replaces the list, so it has to come before the first Add. The number
    // of header fields shifts the position of every field that follows.
    if (layout->fromHeader) fields.SetCommaText(CommandHeaderList().CommaText());
    const FieldBuilder builder(parameterLists, statementList.Get(statementIndex - 1));
    for (const Field& field : layout->fields) fields.Add(builder.Build(field));
    return fields.CommaText();
}

void SplitValueList(TextView text, TStringList& plain, TStringList& groups) {
    // Cleared before the test for empty text, so that empty input gives two empty lists and not
    // the previous result.
    plain.Clear();
    groups.Clear();
    if (text.empty()) return;

    constexpr TextView kSeparator = u"[~]";
    // "A[$NULL$]B" turns into "A[~]B", which leaves a single separator to search for.
    Text rest = ReplaceAll(text, u"$NULL$", u"~");
    std::vector<Text> items;
    for (size_t at = FindOrdinal(rest, kSeparator); at != Text::npos; at = FindOrdinal(rest, kSeparator)) {
        items.push_back(rest.substr(0, at));
        rest.erase(0, at + kSeparator.size());
    }
    // A trailing separator adds no item: "A[~]" gives "A" alone, while "A[~][~]B" keeps the empty
    // item in the middle.
    if (!rest.empty()) items.push_back(std::move(rest));

    for (Text& item : items) {
        const size_t plus = item.find(u'+');
        if (plus == Text::npos) {
            plain.Add(std::move(item));
        } else {
            // The mark is taken off here, and ValueListToMultiString puts it back in front of each
            // group.
            item.erase(plus, 1);
            groups.Add(std::move(item));
        }
    }
}

Text ValueListToMultiString(TextView text) {
    TStringList plain, groups;
    SplitValueList(text, plain, groups);
    // Plain names go first whatever the input order: "+G[~]A" gives A, NUL, +G, NUL, NUL.
    Text out;
    for (int i = 0; i < plain.Count(); ++i) {
        if (i > 0) out.push_back(u'\0');
        out.append(plain[i]);
    }
    for (int i = 0; i < groups.Count(); ++i) {
        // The second condition sets the NUL between the last plain name and the first group;
        // without plain names the text starts with the plus sign.
        if (i > 0 || !plain.Empty()) out.push_back(u'\0');
        out.push_back(u'+');
        out.append(groups[i]);
    }
    // Ends the last entry and then the list; an empty value list is these two NULs alone.
    out.append(2, u'\0');
    return out;
}

void SplitNameValueLines(TextView text, TStringList& names, TStringList& values) {
    names.Clear();
    values.Clear();
    if (text.empty()) return;

    TStringList lines;
    lines.SetText(DecodeNewlines(text));
    for (int i = 0; i < lines.Count(); ++i) {
        Text name = lines.Name(i);
        // The value is looked up by name and added before the name is moved away. With the lines
        // A=1 and A=2 the lists become A, A and 1, 1, so equal indexes still belong together.
        values.Add(lines.Value(name));
        names.Add(std::move(name));
    }
}

}  // namespace qiv
