// Software identification tags: after an install the engine leaves two tag
// files (one in the product's target folder, one in a per-vendor folder
// under the common application data folder) and removes them with the
// product. Tags exist only when the setup's settings give a registration
// identifier (setting SWID); the rest comes from TITLE, VERSION, COMPANY and
// the setting SWID_ENTITLEMENT.
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <string>

#include "core/text.h"

namespace qiv {

// True when a registration identifier is set and both tag folders can be
// obtained (which creates them).
bool SwidTagsEnabled();
// When enabled: writes the tag in the product folder, then in the vendor
// folder. Failures are silent.
void WriteSwidTags();
// When enabled: deletes both tags, then removes the vendor folder and the
// product folder when each is empty. Failures are silent.
void RemoveSwidTags();

// ---- The parts of a tag ----------------------------------------------------

// The registration identifier: the setting token "#SWID#" expanded; empty
// when no setting gives it.
Text SwidRegId();

// What one tag says.
struct SwidTagValues {
    Text Title;    // $TITLE$
    Text Version;  // $VERSION$, also read as up to four dotted numbers
    Text Company;  // $COMPANY$
    Text RegId;
    bool EntitlementRequired = false;  // setting SWID_ENTITLEMENT
};

// The tag's text: thirty lines, each ended by CR LF, every value XML-escaped
// (& < > " '). Raises EConvertError when a dotted part of the version other
// than its last is not a number (NextVersionNumber).
Text SwidTagText(const SwidTagValues& values);

// `text` made safe as a part of one file or folder name: each of
// \ / : * ? " < > | becomes "_", so does each dot of a run of two or more,
// and a text of dots and blanks alone becomes underscores throughout, so
// that the part can neither name another folder nor climb out of its own.
Text SwidSafeNamePart(TextView text);

// ---- Back-end --------------------------------------------------------------

// The file-system calls of the tags (system/win/swid_tags_win.cpp on
// Windows, the host's file system with a temporary folder as the common
// application data folder in system/swid_tags_host.cpp); tests may
// replace them. None raises.
struct SwidTagFunctions {
    // The common application data folder; empty when it cannot be found.
    std::function<Text()> CommonAppDataFolder;
    // Creates the folder with all its missing parents.
    std::function<void(const Text& folder)> ForceFolder;
    std::function<bool(const Text& folder)> FolderExists;
    // Creates the file anew with these bytes; false when that fails.
    std::function<bool(const Text& file, const std::string& bytes)> WriteFile;
    std::function<void(const Text& file)> DeleteFile;
    // Removes the folder when it is empty.
    std::function<void(const Text& folder)> RemoveEmptyFolder;
};
SwidTagFunctions& SwidTagSystem();

}  // namespace qiv
