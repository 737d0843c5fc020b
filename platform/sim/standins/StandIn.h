// What the stand-in system DLLs share. Each stand-in (one folder each beside this header) is a
// DLL named like a system DLL that exports, by the system's names, the functions of it that the
// product NativeAPI.dll calls, each passed to the same call of the simulated world in
// NativeSim.dll (the seam's plat:: function, whose types have the system's layouts). Under Wine
// the real-platform suite (tests/windows/) copies them into the prefix's system32, where the
// product looks its system DLLs up, and drives the world with the control API as the simulated
// suite does (docs/windows-platform.md).
//
// A stand-in includes the system's headers first, so that each definition is checked against
// the system's own declaration, then the seam's.
#pragma once

#include <windows.h>

#include "plat/Win32.h"

namespace standin {

// The world reports a Win32 failure through its own record of the thread's last error
// (plat::GetLastError); the caller of a system DLL reads the system's. Call right after a call
// of the world that reports through the last error.
inline void PassLastError() { ::SetLastError(plat::GetLastError()); }

}  // namespace standin
