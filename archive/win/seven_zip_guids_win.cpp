// The interface GUIDs that the 7-Zip headers declare, defined here once.
#include <windows.h>
#include <initguid.h>

#include "archive/win/seven_zip_api.h"
