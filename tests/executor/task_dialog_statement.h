// A "Task Dialog" statement written by the names of its fifteen
// parameters, and its run through the dispatch.
#pragma once

#include "core/text.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"

namespace qiv::test {

struct TaskDialogStatement {
    Text title = u"Choose";
    Text content = u"What now?";
    Text mainIcon = u"1";
    Text commonButtons;
    Text customButtons;
    Text customVariable;
    Text radioButtons;
    Text radioVariable;
    Text expandCaption;
    Text expandedText;
    Text verificationText;
    Text verificationVariable;
    Text footer;
    Text footerIcon = u"0";
    Text resultVariable;

    StatementOutcome Dispatch() const {
        OneStatement s(u"Task Dialog", {title, content, mainIcon, commonButtons, customButtons, customVariable,
                                        radioButtons, radioVariable, expandCaption, expandedText, verificationText,
                                        verificationVariable, footer, footerIcon, resultVariable});
        return DispatchStatement(s.run);
    }
};

}  // namespace qiv::test
