// Loading system libraries at run time: the system directory, loading and freeing a library
// and looking up one of its exported functions by name. Win32 shape: failures return 0 or
// null and leave their code in GetLastError(); none of these calls throws.
#pragma once

#include <cstdint>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// An exported function as GetProcAddress returns it; cast it to the function's own type
// before calling it. (A function type without parameters or result, so that the cast
// states the real type in one place.)
using FARPROC = void (*)();

constexpr DWORD MAX_PATH = 260;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

// Writes the system directory (such as "C:\Windows\system32", no trailing backslash) into
// `buffer` of `size` characters. Returns its length without the NUL; when it does not fit,
// the size needed including the NUL (and the buffer is left alone); 0 on failure.
PLAT_API std::uint32_t GetSystemDirectoryW(char16_t* buffer, std::uint32_t size);

// Loads the library at `path` (a full path is loaded from there only). Null on failure
// (ERROR_MOD_NOT_FOUND when there is no such library). Each successful call takes one
// reference that FreeLibrary gives back.
PLAT_API HMODULE LoadLibraryW(const char16_t* path);
PLAT_API BOOL FreeLibrary(HMODULE module);

// The exported function `name` of `module`, or null (ERROR_PROC_NOT_FOUND).
PLAT_API FARPROC GetProcAddress(HMODULE module, const char* name);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
