// The variable access layer: reads, references, expansion, the guarded
// writes with their setter tags, and the plug-in hand-off.
#include "core/variable_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/run_state.h"
#include "core/string_list.h"
#include "core/variable_manager.h"

namespace qiv {
namespace {

// gtest messages are narrow streams, so UTF-16 text is turned into UTF-8 before it is streamed
// into one.
std::string Show(TextView t) { return ToUtf8(t); }

// The layer works on the process-wide store and run state: every test
// starts and ends with both empty.
class VariableAccess : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Table-driven tests also call this between rows, so that variables, the silent flag or
    // override lines left by one row cannot decide the next.
    static void Reset() {
        ClearVariables();
        // The qualification is needed: testing::Test has a private member named Run, which an
        // unqualified call inside a fixture or a TEST_F body would find first.
        RunState& run = qiv::Run();
        run.SilentMode = false;
        run.CmdLineOverrides.Clear();
        run.CmdLineOverridesEx.Clear();
    }

    // Goes straight to the store and so skips what the access layer adds. Tests can therefore
    // preset a variable even while a command-line override for its name is active.
    static void Store(TextView name, TextView value) { ScriptVariables().StoreVariable(name, value); }

    // Gives the names with the spelling the store keeps, in the order of its listing. Lookups
    // ignore case, so this is how a test sees which spelling was stored.
    static std::vector<Text> Names() {
        TStringList names;
        ScriptVariables().ListVariableNames(names);
        return names.Lines();
    }

    // For the override lists the lines alternate, a name and then its value, so the position of a
    // line decides what it means.
    static void Fill(TStringList& list, const std::vector<Text>& lines) {
        list.Clear();
        for (const Text& line : lines) list.Add(line);
    }
};

// ---- Reading ----------------------------------------------------------------

TEST_F(VariableAccess, ReadsTellMissingFromEmpty) {
    Store(u"TARGETDIR", u"C:\\App");
    Store(u"EMPTY", u"");
    struct Case {
        Text name;
        bool defined;
        Text value, ref, refOrMarker;
    };
    // The name alone tells defined from missing; a text with dollar signs is not a name, so
    // IsVariableDefined and GetVariable find nothing for "$TargetDir$" while the two reference
    // reads look inside it. EMPTY shows the difference between the last two columns: a defined
    // empty value stays empty, and the marker appears only where no variable was found.
    const Case cases[] = {
        {u"TARGETDIR", true, u"C:\\App", u"C:\\App", u"C:\\App"},
        {u"targetdir", true, u"C:\\App", u"C:\\App", u"C:\\App"},
        {u"$TargetDir$", false, u"", u"C:\\App", u"C:\\App"},
        {u"EMPTY", true, u"", u"", u""},
        {u"$EMPTY$", false, u"", u"", u""},
        {u"MISSING", false, u"", u"", u"$QUAVNX$"},
        {u"$MISSING$", false, u"", u"", u"$QUAVNX$"},
        {u"", false, u"", u"", u"$QUAVNX$"},
        {u"$$", false, u"", u"", u"$QUAVNX$"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsVariableDefined(c.name), c.defined) << Show(c.name);
        EXPECT_EQ(GetVariable(c.name), c.value) << Show(c.name);
        EXPECT_EQ(ReadVariableRef(c.name), c.ref) << Show(c.name);
        EXPECT_EQ(ReadVariableRefOrMarker(c.name), c.refOrMarker) << Show(c.name);
    }
}

TEST_F(VariableAccess, ReadVariableRefExpandsTheValueButGetVariableDoesNot) {
    // Three levels deep: "[$Y$]" becomes "[$Z$]" and then "[2]", so a single replacement pass
    // would not be enough.
    Store(u"X", u"[$Y$]");
    Store(u"Y", u"$Z$");
    Store(u"Z", u"2");
    // The reference reads accept the plain name as well as the form in dollar signs, and ignore
    // case in both.
    for (const Text ref : {u"X", u"$X$", u"$x$"}) {
        EXPECT_EQ(ReadVariableRef(ref), u"[2]") << Show(ref);
        EXPECT_EQ(ReadVariableRefOrMarker(ref), u"[2]") << Show(ref);
    }
    EXPECT_EQ(GetVariable(u"X"), u"[$Y$]");
    // A reference inside the value to a missing variable stays.
    Store(u"W", u"a$NOPE$b");
    // The marker stands for the variable that was asked for. W exists, so a missing name inside
    // its value does not turn the result into the marker.
    EXPECT_EQ(ReadVariableRefOrMarker(u"$W$"), u"a$NOPE$b");
}

TEST_F(VariableAccess, VariableNameOfTakesOnlyOneWholeReference) {
    struct Case {
        Text text, name;
    };
    // A reference needs a dollar sign at both ends, at least one character between them and no
    // further dollar sign inside, so "$A$B$" is refused. Surrounding blanks are not trimmed. An
    // empty result covers both "no reference" and "no name", which lets callers test for one
    // value.
    const Case cases[] = {
        {u"$A$", u"A"},
        {u"$Long Name$", u"Long Name"},
        {u"$A$B$", u""},
        {u"A$", u""},
        {u"$A", u""},
        {u"$", u""},
        {u"$$", u""},
        {u"", u""},
        {u"A", u""},
        {u" $A$", u""},
        {u"$A$ ", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(VariableNameOf(c.text), c.name) << Show(c.text);
}

TEST_F(VariableAccess, IsVariableReferenceDefinedTellsReferencesFromLiterals) {
    Store(u"A", u"1");
    struct Case {
        Text text;
        bool allowLiteral, expected;
    };
    // "$A$B$" has a third dollar sign, so it counts as no reference and follows the literal rule:
    // true when literals are allowed, otherwise looked up as a plain name and not found. The empty
    // text goes the same way.
    const Case cases[] = {
        {u"$A$", false, true},
        {u"$a$", true, true},
        // A reference to a missing variable is false, literals allowed or not.
        {u"$B$", false, false},
        {u"$B$", true, false},
        // Not a reference: a literal, or the plain name of a variable.
        {u"5", true, true},
        {u"5", false, false},
        {u"A", false, true},
        {u"$A$B$", true, true},
        {u"$A$B$", false, false},
        {u"", true, true},
        {u"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsVariableReferenceDefined(c.text, c.allowLiteral), c.expected)
            << Show(c.text) << " allowLiteral=" << c.allowLiteral;
    }
    // Without literals, a text is whether it names a variable itself.
    Store(u"5", u"five");
    // The same call gave false in the table above; only the variable now named "5" changes the
    // answer.
    EXPECT_TRUE(IsVariableReferenceDefined(u"5", false));
}

// ---- Expansion --------------------------------------------------------------

TEST_F(VariableAccess, ExpandVariablesReplacesDefinedReferencesOnly) {
    Store(u"X", u"1");
    Store(u"B", u"z");
    // P shows how quoting nests. Its quoted value first gives a quote, $X$$X$ and a quote; each
    // inner reference then brings quotes of its own. Those come in after P was inserted and are
    // not doubled, which gives the pairs around each 1 in the expected text.
    Store(u"P", u"$X$$X$");
    struct Case {
        Text text, expanded, quoted;
    };
    // In "$A$B$" the name A is missing, so its closing dollar sign is tried again as an opening
    // one. That finds $B$ and leaves "$A" in front of the value z.
    const Case cases[] = {
        {u"a$X$b", u"a1b", u"a\"1\"b"},
        {u"a$NOPE$b", u"a$NOPE$b", u"a$NOPE$b"},
        {u"$A$B$", u"$Az", u"$A\"z\""},
        {u"$P$", u"11", u"\"\"1\"\"1\"\""},
        {u"no references", u"no references", u"no references"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandVariables(c.text), c.expanded) << Show(c.text);
        EXPECT_EQ(ExpandVariablesQuoted(c.text), c.quoted) << Show(c.text);
    }
}

// The operands of a condition text: quoted operands (a doubled quote stands
// for one quote) and the bare words between them.
std::vector<Text> Operands(TextView text) {
    // A small reader, independent of the code under test, that shows how a condition text falls
    // apart into operands. Blanks outside quotes only separate.
    std::vector<Text> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u' ') {
            ++i;
        } else if (text[i] == u'"') {
            Text operand;
            // Starts behind the opening quote. If no closing quote follows, the loop runs to the
            // end of the text and what was collected still counts as an operand.
            for (++i; i < text.size(); ++i) {
                if (text[i] == u'"') {
                    // Two quotes in a row stand for one quote in the operand. The second is
                    // skipped here, or it would be taken for the closing one.
                    if (i + 1 < text.size() && text[i + 1] == u'"') {
                        operand.push_back(u'"');
                        ++i;
                    } else {
                        // Steps over the closing quote so that the outer loop goes on behind it
                        // and does not open a new operand with it.
                        ++i;
                        break;
                    }
                } else {
                    operand.push_back(text[i]);
                }
            }
            out.push_back(operand);
        } else {
            // When no blank follows, find returns npos and the minimum turns it into the text
            // length, so the last bare word ends with the text.
            const size_t end = std::min(text.find(u' ', i), text.size());
            out.emplace_back(text.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

TEST_F(VariableAccess, AQuotedValueWithQuotesStaysOneOperand) {
    // The value itself looks like the rest of a condition: placed between plain quotes it would
    // close the operand early and add an "or" with a comparison of its own.
    const Text hostile = u"x\" or \"1\" = \"1";
    SetVariable(u"P", hostile, ActionTag(u"Set Variable"));
    EXPECT_EQ(ExpandVariablesQuoted(u"$P$"), u"\"x\"\" or \"\"1\"\" = \"\"1\"");
    const Text condition = ExpandVariablesQuoted(u"$P$ = \"abc\"");
    // Three operands come back, and the first equals the stored value character for character: the
    // doubling done by the expansion and the undoubling done by the reader cancel out.
    EXPECT_EQ(Operands(condition), (std::vector<Text>{hostile, u"=", u"abc"})) << Show(condition);
    // Unquoted expansion has no such protection: it is for texts, not
    // operands.
    EXPECT_NE(Operands(ExpandVariables(u"\"$P$\" = \"abc\"")).size(), 3u);
}

TEST_F(VariableAccess, ExpandPathCollapsesDoubledBackslashes) {
    Store(u"SUB", u"\\dir");
    Store(u"APPDIR", u"C:\\App\\");
    Store(u"SHARE", u"\\\\server\\share");
    struct Case {
        Text text, expected;
    };
    // References are expanded first and doubled backslashes collapsed afterwards, since the
    // doubling often arises where a value meets the text. APPDIR ends with a backslash and the
    // text goes on with another, and the two become one. A pair at the very start is kept even
    // when it comes from a value, as with SHARE, because it opens a network path. Pairs are taken
    // from left to right, so three leave one from the pair plus the single one.
    const Case cases[] = {
        {u"\\\\server\\share\\$SUB$", u"\\\\server\\share\\dir"},
        {u"$APPDIR$\\setup.ini", u"C:\\App\\setup.ini"},
        {u"$SHARE$\\$SUB$", u"\\\\server\\share\\dir"},
        {u"C:\\a\\\\b", u"C:\\a\\b"},
        {u"a\\\\\\b", u"a\\\\b"},          // three become two
        {u"a\\\\\\\\b", u"a\\\\b"},        // four become two
        {u"\\\\\\\\x", u"\\\\\\x"},        // a leading pair stays in front of the collapsed rest
        {u"\\single", u"\\single"},
        {u"$MISSING$\\\\x", u"$MISSING$\\x"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandPath(c.text), c.expected) << Show(c.text);
}

// ---- Writing ----------------------------------------------------------------

TEST_F(VariableAccess, AValueThatIsTheOwnReferenceIsStoredEmpty) {
    struct Case {
        const char* what;
        bool exists;
        bool checked;  // SetVariableChecked rather than SetVariable
        Text value, expected;
    };
    // The comparison with the own reference ignores case but needs the whole value: "a$X$" and
    // "$XX$" are stored as given. Stored as it is, a value "$X$" in X would be replaced by itself
    // on expansion until the substitution limit.
    const Case cases[] = {
        {"new, exact", false, false, u"$X$", u""},
        {"new, other case", false, false, u"$x$", u""},
        {"existing", true, false, u"$x$", u""},
        {"checked, new", false, true, u"$X$", u""},
        {"checked, existing", true, true, u"$x$", u""},
        {"another reference stays", true, false, u"$Y$", u"$Y$"},
        {"text around the reference stays", false, false, u"a$X$", u"a$X$"},
        {"checked, another reference", true, true, u"$XX$", u"$XX$"},
    };
    for (const auto& c : cases) {
        Reset();
        // The old value makes a dropped write visible: if the own reference were merely ignored,
        // "old" would remain where an empty value is expected.
        if (c.exists) Store(u"X", u"old");
        if (c.checked) {
            SetVariableChecked(u"X", c.value, ActionTag(u"Set Variable"));
        } else {
            SetVariable(u"X", c.value, ActionTag(u"Set Variable"));
        }
        // The variable has to exist afterwards. An empty value alone would not prove that, since
        // GetVariable also gives an empty text for a missing one.
        EXPECT_TRUE(IsVariableDefined(u"X")) << c.what;
        EXPECT_EQ(GetVariable(u"X"), c.expected) << c.what;
    }
}

TEST_F(VariableAccess, NewNamesGetTheirCaseFromTheRoutine) {
    // A write without a name is dropped silently and leaves no entry behind.
    SetVariable(u"", u"nothing", kTagInitialization);
    EXPECT_TRUE(Names().empty());

    // Of the two new names, "targetdir" is stored as TARGETDIR while "mixedCase" keeps its
    // spelling. One goes through each write function, so both are shown to create variables.
    SetVariableChecked(u"targetdir", u"C:\\A", kTagInitialization);
    SetVariable(u"mixedCase", u"1", kTagInitialization);
    EXPECT_EQ(Names().size(), 2u);
    // Checks membership and not position, because the order of the listing is no part of this
    // rule.
    for (const Text& name : Names()) EXPECT_TRUE(name == u"TARGETDIR" || name == u"mixedCase") << Show(name);

    // Later writes in any case keep the spelling of the first creation.
    SetVariable(u"MIXEDCASE", u"2", kTagInitialization);
    SetVariableChecked(u"MixedCase", u"3", kTagInitialization);
    EXPECT_EQ(GetVariable(u"mixedcase"), u"3");
    for (const Text& name : Names()) EXPECT_TRUE(name == u"TARGETDIR" || name == u"mixedCase") << Show(name);
}

TEST_F(VariableAccess, CommandLineOverridesDecideWhichWritesHold) {
    // Selects the write function: Checked calls SetVariableChecked, Plain calls SetVariable.
    enum Via { Checked, Plain };
    struct Case {
        const char* what;
        bool silent;
        std::vector<Text> eq;  // NAME=VALUE pairs
        std::vector<Text> ex;  // NAME:VALUE pairs
        Text name;
        Text tag;
        Via via;
        bool exists;
        bool written;
    };
    // One override as the lists hold it: the name line first, its value line second.
    const std::vector<Text> target = {u"TARGETDIR", u"C:\\A"};
    const Text action = ActionTag(u"Set Variable");
    const Text inject(kTagInjectOverride);
    const Text injectEx(kTagInjectOverrideEx);
    // The rows on A, B and C turn on line positions. For A=B B=C the list is A, B, B, C: the first
    // B is a value line and is passed over, the second is a name line and protects B. For A=B C=B
    // the name B occurs on value lines only, so the write goes through.
    const Case cases[] = {
        // NAME=VALUE holds in silent runs only, against every tag but the inject tag.
        {"=, silent", true, target, {}, u"TARGETDIR", action, Checked, true, false},
        {"=, silent, lower-case name", true, target, {}, u"targetdir", action, Checked, true, false},
        {"=, silent, new variable", true, target, {}, u"TARGETDIR", action, Checked, false, false},
        {"=, silent, inject", true, target, {}, u"TARGETDIR", inject, Checked, true, true},
        {"=, silent, inject tag in other case", true, target, {}, u"TARGETDIR",
         u"inject override command line", Checked, true, false},
        {"=, silent, the Ex tag does not open =", true, target, {}, u"TARGETDIR", injectEx, Checked, true, false},
        {"=, interactive", false, target, {}, u"TARGETDIR", action, Checked, true, true},
        {"=, silent, other name", true, target, {}, u"TARGET", action, Checked, true, true},
        // NAME:VALUE holds in every run, against every tag but the Ex inject tag.
        {":, interactive", false, {}, target, u"TARGETDIR", action, Checked, true, false},
        {":, silent", true, {}, target, u"TARGETDIR", action, Checked, true, false},
        {":, interactive, inject", false, {}, target, u"TARGETDIR", inject, Checked, true, false},
        {":, interactive, inject Ex", false, {}, target, u"TARGETDIR", injectEx, Checked, true, true},
        {":, silent, inject Ex", true, {}, target, u"TARGETDIR", injectEx, Checked, true, true},
        // In both lists each tag opens only its own list.
        {"both, silent, inject", true, target, target, u"TARGETDIR", inject, Checked, true, false},
        {"both, silent, inject Ex", true, target, target, u"TARGETDIR", injectEx, Checked, true, false},
        {"both, interactive, inject Ex", false, target, target, u"TARGETDIR", injectEx, Checked, true, true},
        // A value line that equals the name protects nothing; only name
        // lines do, wherever they come after it.
        {"A=B protects not B", true, {u"A", u"B"}, {}, u"B", action, Checked, true, true},
        {"A=B B=C protects B", true, {u"A", u"B", u"B", u"C"}, {}, u"B", action, Checked, true, false},
        {"A=B B=C protects not C", true, {u"A", u"B", u"B", u"C"}, {}, u"C", action, Checked, true, true},
        {"A=B X=Y B=Z protects B", true, {u"A", u"B", u"X", u"Y", u"B", u"Z"}, {}, u"B", action, Checked, true,
         false},
        {"A=B C=B protects not B", true, {u"A", u"B", u"C", u"B"}, {}, u"B", action, Checked, true, true},
        {"A:B B:C protects B", false, {}, {u"A", u"B", u"B", u"C"}, u"B", action, Checked, true, false},
        {"A:B C:B protects not B", false, {}, {u"A", u"B", u"C", u"B"}, u"B", action, Checked, true, true},
        // SetVariable checks only writes to existing variables.
        {"plain, existing", true, target, {}, u"TARGETDIR", action, Plain, true, false},
        {"plain, new", true, target, {}, u"TARGETDIR", action, Plain, false, true},
        {"plain, existing, :", false, {}, target, u"TARGETDIR", action, Plain, true, false},
    };
    for (const auto& c : cases) {
        Reset();
        RunState& run = qiv::Run();
        run.SilentMode = c.silent;
        Fill(run.CmdLineOverrides, c.eq);
        Fill(run.CmdLineOverridesEx, c.ex);
        // The write may use another case than the preset; reading and presetting under the
        // upper-case name keeps the rows comparable.
        const Text stored = UpperCase(c.name);
        // The preset comes after the override lists are filled and still lands, because Store does
        // not consult them.
        if (c.exists) Store(stored, u"preset");
        if (c.via == Checked) {
            SetVariableChecked(c.name, u"new", c.tag);
        } else {
            SetVariable(c.name, u"new", c.tag);
        }
        // There are three outcomes: the new value is in place, the preset survived, or the refused
        // write did not even create the variable.
        if (c.written) {
            EXPECT_EQ(GetVariable(stored), u"new") << c.what;
        } else if (c.exists) {
            EXPECT_EQ(GetVariable(stored), u"preset") << c.what;
        } else {
            EXPECT_FALSE(IsVariableDefined(stored)) << c.what;
        }
    }
}

TEST_F(VariableAccess, DeleteAndClearRemoveVariables) {
    Store(u"A", u"1");
    Store(u"Keep", u"2");
    // An empty variable still counts as defined, so deleting a variable is not the same as
    // emptying it.
    Store(u"C", u"");
    // An empty or unknown name is accepted and changes nothing; the third call shows that deletion
    // ignores case.
    DeleteVariable(u"");
    DeleteVariable(u"MISSING");
    DeleteVariable(u"a");
    EXPECT_FALSE(IsVariableDefined(u"A"));
    EXPECT_TRUE(IsVariableDefined(u"KEEP"));
    EXPECT_TRUE(IsVariableDefined(u"C"));
    ClearVariables();
    EXPECT_TRUE(Names().empty());
    EXPECT_FALSE(IsVariableDefined(u"Keep"));
    ClearVariables();  // an empty store stays empty
    EXPECT_TRUE(Names().empty());
}

// ---- Plug-in hand-off -------------------------------------------------------

TEST_F(VariableAccess, ExportQuotesItemsThatNeedIt) {
    struct Case {
        Text name, value, comma;
    };
    // Quotes are added for a blank, a comma or a quote, and inner quotes are doubled; names follow
    // the same rule as values. An empty value leaves nothing behind the comma, so "A," is still a
    // complete pair.
    const Case cases[] = {
        {u"A", u"1", u"A,1"},
        {u"A", u"x y", u"A,\"x y\""},
        {u"A", u"a,b", u"A,\"a,b\""},
        {u"A", u"say \"hi\"", u"A,\"say \"\"hi\"\"\""},
        {u"A", u"", u"A,"},
        {u"My Var", u"1", u"\"My Var\",1"},
    };
    for (const auto& c : cases) {
        // Leaves the row's variable as the only one, so the exported text is exactly one pair.
        Reset();
        Store(c.name, c.value);
        EXPECT_EQ(ExportVariables(), c.comma) << Show(c.value);
    }
    Reset();
    EXPECT_EQ(ExportVariables(), u"");
}

TEST_F(VariableAccess, ExportedVariablesImportBackUnchanged) {
    // The values carry what could break a comma-separated text: outer blanks, consecutive commas,
    // quotes, a line break and nothing at all. The dollar value shows that neither direction
    // expands references.
    const std::vector<std::pair<Text, Text>> vars = {
        {u"PLAIN", u"1"},       {u"BLANKS", u" lead and trail "}, {u"COMMA", u"a,b,,c"},
        {u"QUOTES", u"\"q\""},  {u"EMPTY", u""},                  {u"NEWLINE", u"a\r\nb"},
        {u"DOLLAR", u"$SELF$"},
    };
    for (const auto& [name, value] : vars) Store(name, value);
    const Text exported = ExportVariables();
    // With the store emptied, whatever is read below can only have come from the exported text.
    ClearVariables();
    ImportVariables(exported);
    // A wrongly split item would add or lose a variable, which the count shows even if the
    // looked-up values happened to match.
    EXPECT_EQ(Names().size(), vars.size());
    for (const auto& [name, value] : vars) EXPECT_EQ(GetVariable(name), value) << Show(name);
}

TEST_F(VariableAccess, ImportStoresCompletePairsStraightIntoTheStore) {
    // Items are taken two at a time. B has no partner, so it is dropped and not stored with an
    // empty value.
    ImportVariables(u"A,1,B");
    EXPECT_EQ(GetVariable(u"A"), u"1");
    EXPECT_FALSE(IsVariableDefined(u"B"));

    // No override check, no own-reference rule, the name as given.
    Reset();
    qiv::Run().SilentMode = true;
    Fill(qiv::Run().CmdLineOverrides, {u"FIXED", u"cmd"});
    Fill(qiv::Run().CmdLineOverridesEx, {u"FIXEDEX", u"cmd"});
    Store(u"FIXED", u"cmd");
    Store(u"FIXEDEX", u"cmd");
    // The import writes over both names the override lists protect, since silent mode is on and
    // either list would stop an ordinary write. The quoted pair comes in without its quotes, name
    // and value alike.
    ImportVariables(u"FIXED,plugin,FIXEDEX,plugin,self,$self$,\"a b\",\"x y\"");
    EXPECT_EQ(GetVariable(u"FIXED"), u"plugin");
    EXPECT_EQ(GetVariable(u"FIXEDEX"), u"plugin");
    EXPECT_EQ(GetVariable(u"SELF"), u"$self$");
    EXPECT_EQ(GetVariable(u"a b"), u"x y");
    // Reading SELF would succeed in any case, so only the name list can show that the lower-case
    // spelling was kept.
    bool lowerName = false;
    for (const Text& name : Names()) lowerName = lowerName || name == u"self";
    EXPECT_TRUE(lowerName);
}

// ---- Native engine switch ---------------------------------------------------

TEST_F(VariableAccess, NativeEngineIsOnForTrueInAnyCase) {
    // A missing variable means off, so the switch has to be turned on explicitly.
    EXPECT_FALSE(IsNativeEngineEnabled());
    struct Case {
        Text value;
        bool on;
    };
    // The whole value is compared, ignoring case and without trimming: "TRUE " with a trailing
    // blank is off, and so are the numbers 1 and -1.
    const Case cases[] = {
        {u"TRUE", true}, {u"true", true}, {u"True", true}, {u"FALSE", false},
        {u"-1", false},  {u"1", false},   {u"", false},    {u"TRUE ", false},
    };
    for (const auto& c : cases) {
        // No reset between rows: each one overwrites the same variable, so only its own value
        // counts.
        Store(u"NATIVE_ENGINE", c.value);
        EXPECT_EQ(IsNativeEngineEnabled(), c.on) << Show(c.value);
    }
}

}  // namespace
}  // namespace qiv
