// The module loader, as the library uses it: keeping its own module loaded.
//
// GetModuleHandleExW with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS takes, instead of a module
// name, any address inside the module; with GET_MODULE_HANDLE_EX_FLAG_PIN the module stays
// loaded until the process ends, whatever FreeLibrary calls follow (the pin cannot be undone,
// and the returned handle needs no FreeLibrary). Returns FALSE with GetLastError() set when the
// module cannot be found or pinned; never throws.
#pragma once

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {


constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001u;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002u;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004u;

PLAT_API BOOL GetModuleHandleExW(DWORD flags, const char16_t* moduleName, HMODULE* module);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
