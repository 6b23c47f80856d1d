// Reads arbitrary data as the three files of an out-of-process extraction:
// the request, the item list and the reply. Each reading is compared with a
// model over the data's lines (as the text reader splits them), and what is
// read is written again and must read back the same. The password line is
// decoded as Base64 when it can be, and its decoding, like the data itself,
// must encode and decode back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/text_file.h"
#include "media/archive_request.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool SameRequest(const qiv::ExtractionRequest& a, const qiv::ExtractionRequest& b) {
    return a.archive == b.archive && a.protectedPassword == b.protectedPassword &&
           a.targetFolder == b.targetFolder && a.flag == b.flag && a.overwriteAll == b.overwriteAll;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<qiv::Text> lines;
    qiv::TextReader all(bytes);
    while (!all.AtEnd()) lines.push_back(all.ReadLine());
    const auto line = [&](size_t i) { return i < lines.size() ? lines[i] : qiv::Text(); };

    // The request: its first five lines, missing ones empty; the switches
    // are true for "TRUE" in any letter case only.
    const qiv::ExtractionRequest request = qiv::ParseRequestFile(bytes);
    if (request.archive != line(0) || request.protectedPassword != line(1) || request.targetFolder != line(2))
        Fail("a text line of the request differs from the model");
    if (request.flag != (qiv::UpperCase(line(3)) == u"TRUE") ||
        request.overwriteAll != (qiv::UpperCase(line(4)) == u"TRUE"))
        Fail("a switch of the request differs from the model");
    // A request that the engine could have written reads back the same. The
    // request file has no byte-order mark, so an archive text that begins
    // with U+FEFF would read as one; the engine's archive paths never do.
    if (request.archive.empty() || request.archive[0] != u'\uFEFF') {
        if (!SameRequest(qiv::ParseRequestFile(qiv::RequestFileBytes(request)), request))
            Fail("a written request reads back differently");
    }

    // The item list: one name a line, and it reads back the same.
    qiv::TStringList items;
    qiv::ParseItemList(bytes, items);
    if (items.Lines() != lines) Fail("the item list differs from the model");
    qiv::TStringList again;
    qiv::ParseItemList(qiv::ItemListBytes(items), again);
    if (again.Lines() != items.Lines()) Fail("a written item list reads back differently");

    // The reply: the first line, and a written reply reads back the same.
    if (qiv::ReadReplyLine(bytes) != line(0)) Fail("the reply line differs from the model");
    if (qiv::ReadReplyLine(qiv::ReplyBytes(line(0))) != line(0) && line(0).rfind(u"\uFEFF", 0) != 0)
        Fail("a written reply reads back differently");

    // The password line: a decoding, when there is one, survives a round;
    // and so do the data's own bytes.
    if (qiv::Base64Decode(qiv::Base64Encode(bytes)) != bytes) Fail("Base64 does not round-trip the data");
    try {
        const std::string decoded = qiv::Base64Decode(request.protectedPassword);
        if (qiv::Base64Decode(qiv::Base64Encode(decoded)) != decoded) Fail("Base64 does not round-trip");
    } catch (const qiv::EConvertError&) {
    }
    return 0;
}
