/*
 * Turns the numbered parameters of a script statement into one call that reads or edits an XML
 * file. The two reading statements differ only in the lambda they give ReadIntoVariable, which
 * stores the text it returns. The editing statement gathers its parameters in an XmlFileEdit
 * first.
 */
#include "executor/xml_statements.h"

#include "core/number_text.h"
#include "core/scope_exit.h"
#include "core/string_list.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "executor/statement_conventions.h"
#include "executor/variable_statements.h"

namespace qiv {

namespace {

// Redirection off for the statement's work, back on however it ends.
auto RedirectionOff() {
    VariableStatementSystem().DisableFsRedirection();
    // The caller must keep this guard in a named variable; a discarded one would switch
    // redirection back on at once.
    return MakeScopeExit([] { VariableStatementSystem().RevertFsRedirection(); });
}

// The result variable created, then written with what `compute` answers;
// an exception leaves it as created.
template <typename Compute>
StatementOutcome ReadIntoVariable(ExecutorRun& run, int resultParameter, Compute compute) {
    const StatementParams params(run);
    const Text& tag = StatementTag(run);
    const auto back = RedirectionOff();
    try {
        const ScriptVariable& result = params.ResultVariable(resultParameter);
        CreateResultVariable(result, tag);
        const Text value = compute(params);
        WriteResultCreating(result, value, tag);
    } catch (...) {
        // The statement reports nothing.
    }
    return StatementOutcome::Next;
}

}  // namespace

StatementOutcome RunGetXmlFileSettings(ExecutorRun& run) {
    return ReadIntoVariable(run, 1, [](const StatementParams& params) {
        return GetXmlFileSettings(params.Path(2), params.Path(3), params.Expanded(4));
    });
}

StatementOutcome RunEvaluateXPathQuery(ExecutorRun& run) {
    return ReadIntoVariable(run, 3, [](const StatementParams& params) {
        const int kind = StrToInt(params.Raw(4));
        // A number outside 0 to 3, such as 4, is no exception: the empty text is written as the
        // result.
        if (kind < 0 || kind > 3) return Text();
        return EvaluateXPathQuery(params.Path(1), params.Path(2), static_cast<XmlResultKind>(kind));
    });
}

// Splits twice: `"id,5",checked` gives the items `id,5` and `checked`, then the pairs (id, 5) and
// (checked, empty).
XmlAttributeList XmlAttributesOfParameter(TextView raw) {
    TStringList items;
    items.SetCommaText(raw);
    XmlAttributeList attributes;
    for (int i = 0; i < items.Count(); ++i) {
        TStringList pair;
        pair.SetCommaText(items[i]);
        if (pair.Count() == 0) continue;
        // Expanded only after both splits, so a comma inside a variable's value cannot start
        // another item or field.
        attributes.emplace_back(ExpandVariables(pair[0]), pair.Count() > 1 ? ExpandVariables(pair[1]) : Text());
    }
    return attributes;
}

StatementOutcome RunEditXmlFile(ExecutorRun& run) {
    const StatementParams params(run);
    try {
        const auto back = RedirectionOff();
        XmlFileEdit request;
        request.File = params.Path(1);
        request.Encoding = params.Raw(2);
        request.Format = StrToInt(params.Raw(3));
        request.Edit.ElementPath = params.Path(4);
        request.Edit.ElementText = params.Expanded(5);
        // Passed raw because XmlAttributesOfParameter does the expanding itself.
        request.Edit.Attributes = XmlAttributesOfParameter(params.Raw(6));
        request.Edit.Operation = XmlEditOperationOf(StrToInt(params.Raw(7)));
        request.Edit.AllMatches = TextToBoolean(params.Raw(8));
        request.PreserveWhitespace = TextToBoolean(params.Raw(9));
        request.Backup = TextToBoolean(params.Raw(10));
        // Comes after every conversion, so an operation that is not a number throws before the
        // file is touched.
        EditXmlFile(request);
    } catch (...) {
        // The statement reports nothing: a file that fails stays as it was.
    }
    return StatementOutcome::Next;
}

}  // namespace qiv
