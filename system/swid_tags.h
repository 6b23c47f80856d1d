// Software identification tags: after an install the engine leaves two tag
// files (one in the product's target folder, one in a per-vendor folder
// under the common application data folder) and removes them with the
// product. Tags exist only when the setup's settings give a registration
// identifier (setting SWID); the rest comes from TITLE, VERSION, COMPANY and
// the setting SWID_ENTITLEMENT.
// Portable: includes no OS header.
#pragma once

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

}  // namespace qiv
