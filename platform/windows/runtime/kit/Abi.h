// The Windows Runtime's binary interface as the Windows platform and the stand-in runtime
// components use it: the system's headers for COM, activation and HSTRING, then the ABI
// headers that widl generates at build time from our IDL (platform/windows/idl/), starting
// with Windows.Foundation (generated from Wine's IDL: MinGW-w64's own does not compile as C++).
//
// Include this before any seam header (they set the system's macros aside only while they
// declare their own names).
#pragma once

#include "win32/SystemHeaders.h"

#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include "windows.foundation.h"
