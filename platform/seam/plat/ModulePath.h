// Paths of the running process: the file of a module (the executable) and the current
// directory (Win32 process and file system calls).
//
// Each call returns its result as the platform does and sets the thread's last error
// (GetLastError()); none of them throws. May be called from any thread.
#pragma once

#include <cstdint>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// A module handle, as plat/LibLoader.h declares it (the same alias may be declared twice).

// The full path of `module` (null: the executable of the calling process). Copies at most
// `size` characters into `buffer`, the terminating NUL included, and returns the length
// copied without the NUL. When the path and its NUL do not fit, the path is cut to
// `size` - 1 characters plus a NUL, the result is `size` and the last error
// ERROR_INSUFFICIENT_BUFFER. 0 on failure (the last error says why).
PLAT_API DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size);

// The current directory of the process, without a trailing '\' (except for a drive's root).
// When it fits into `size` characters with its NUL, returns its length without the NUL;
// otherwise returns the size needed, the NUL included, and writes nothing. 0 on failure.
PLAT_API DWORD GetCurrentDirectoryW(DWORD size, char16_t* buffer);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
