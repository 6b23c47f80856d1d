// The XML file statements (system/xml_files.h does the work): "Get XML File
// Settings" and "Evaluate XPath Query" read a file into a result variable,
// "Edit XML File" changes one at once. All three run with the file-system
// redirection switched off (VariableStatementSystem's switch), and none
// reports a failure: a file that does not load, a query that is not valid
// or a number parameter that is not a number leaves the result variable as
// it was after its creation, or the file as it was, and the run goes on.
// Portable: includes no OS header.
#pragma once

#include "core/text.h"
#include "executor/executor_run.h"
#include "system/xml_files.h"

namespace qiv {

// "Get XML File Settings": 1 result variable; 2 file (path); 3 element
// path (path); 4 attribute name (expanded; empty: the element texts).
StatementOutcome RunGetXmlFileSettings(ExecutorRun& run);

// "Evaluate XPath Query": 1 file (path); 2 query, XPath steps joined by "+"
// (path); 3 result variable; 4 result kind 0 markup, 1 name, 2 value,
// 3 text.
StatementOutcome RunEvaluateXPathQuery(ExecutorRun& run);

// The attribute list of "Edit XML File" (a comma list of items, each a
// comma list of a name and a value), each name and value expanded.
XmlAttributeList XmlAttributesOfParameter(TextView raw);

// "Edit XML File": 1 file (path); 2 encoding of a new file (as written);
// 3 output format; 4 element path (path); 5 element text (expanded);
// 6 attribute list; 7 operation (0 set, 1 change, 2 add, 3 remove
// elements, 4 remove attributes); 8 all matches; 9 preserve white space;
// 10 first make a numbered backup copy.
StatementOutcome RunEditXmlFile(ExecutorRun& run);

}  // namespace qiv
