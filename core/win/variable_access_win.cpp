#include "core/win/variable_access_win.h"

#include <windows.h>

#include "core/path_text.h"
#include "core/variable_access.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

bool FolderExists(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Text ExtractFileDrive(TextView path) {
    if (path.size() >= 2 && path[1] == u':') return Text(path.substr(0, 2));
    if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
        // Up to, not including, the backslash after the share name.
        size_t separators = 0;
        size_t end = 2;
        for (; end < path.size(); ++end) {
            if (path[end] == u'\\' && ++separators == 2) break;
        }
        // "\\server\" alone gives "\\server".
        if (end == path.size() && end > 2 && path[end - 1] == u'\\') --end;
        return Text(path.substr(0, end));
    }
    return Text();
}

bool IsSetupMediaRemoved() {
    const Text exeDir = GetVariable(u"EXEDIR");
    const Text root = AddBackslash(ExtractFileDrive(exeDir));
    if (Facts().driveType(root) == DRIVE_FIXED) return false;
    return !FolderExists(exeDir);
}

}  // namespace qiv
