// System DLLs that some Windows editions lack, loaded on first use instead of being imported,
// so that the product DLL loads everywhere: Native Wifi (wlanapi.dll: Windows Server without
// the wireless feature), the classic Bluetooth API (bluetoothapis.dll) and Direct3D 9
// (d3d9.dll: Server Core). A library is loaded from the system directory only
// (LOAD_LIBRARY_SEARCH_SYSTEM32), never from the program's directory or the search path, so no
// file planted beside the host takes its place. Where a library is missing, each subsystem
// answers as on a PC without that hardware (its unit says how).
//
// Thread safety: any thread; a library is looked up once per process (the answer, found or
// not, is kept) and stays loaded for the rest of the process.
#pragma once

namespace winplat {

enum class SystemLibrary { Wlan, Bluetooth, Direct3D9, Count };

// The exported function `name` of `library`, or null when the library or the function is not
// on this system.
void* SystemFunction(SystemLibrary library, const char* name) noexcept;

// The same, cast to the function's own type.
template <class Function>
Function SystemFunctionAs(SystemLibrary library, const char* name) noexcept {
  return reinterpret_cast<Function>(SystemFunction(library, name));
}

}  // namespace winplat
