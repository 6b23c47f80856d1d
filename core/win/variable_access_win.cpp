/*
 * Tells whether the EXEDIR folder has gone, checking the drive type first and probing the folder
 * only when the drive is not fixed.
 */
#include "core/win/variable_access_win.h"

#include <windows.h>

#include "core/file_utils.h"
#include "core/path_text.h"
#include "core/variable_access.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

bool FolderExists(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out before the directory bit
    // means anything.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool IsSetupMediaRemoved() {
    const Text exeDir = GetVariable(u"EXEDIR");
    const Text root = AddBackslash(DrivePart(exeDir));
    if (Facts().driveType(root) == DRIVE_FIXED) return false;
    return !FolderExists(exeDir);
}

}  // namespace qiv
