// 7-Zip's archive handler interfaces, from the interface headers of the
// 7-Zip source tree that the build takes 7z.dll from (include path
// <source>/CPP). The GUIDs are defined once, in seven_zip_guids_win.cpp.
#pragma once

// The build defines WIN32_LEAN_AND_MEAN, so the COM and property types come
// from their own headers.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>

#include "Common/MyWindows.h"
#include "7zip/Archive/IArchive.h"
#include "7zip/IPassword.h"
#include "7zip/IStream.h"
#include "7zip/PropID.h"
