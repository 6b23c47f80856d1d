// Resource identifier of the 7z.dll that qiv.lib carries (an RCDATA
// resource of qiv_lib.rc). Plain defines: the resource compiler reads this.
#pragma once

#define QIV_CARRIED_7Z_RESOURCE 101
