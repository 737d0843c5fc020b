// Control API: the desktop of the simulated PC as an application's identity sees it: the
// current user's registry, the process's package identity, its executable path and current
// directory, and the COM class objects the process registered for activation.
//
// Registry calls (RegSetKeyValueW, RegDeleteKeyValueW, RegGetValueW), GetCurrentPackageFamilyName,
// GetModuleFileNameW, GetCurrentDirectoryW, CLSIDFromString, CoRegisterClassObject and
// CoRevokeClassObject can be told to fail with SetOutcome: Win32Error(code) for the Win32
// calls (a registry call returns the code), Throw(hr, message) or Error(hr, message) for the
// COM calls (they return the HRESULT). docs/sim-registry.md describes it all.
//
// Every function may be called from any thread. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/World.h"

namespace sim {

// ---- The registry ---------------------------------------------------------------------------
//
// Keys are paths below a root, "HKEY_CURRENT_USER\SOFTWARE\Classes\CLSID\{...}", compared
// without regard to case; a value's name "" is the key's default value.

struct SIM_API RegistryValue {
  std::uint32_t type = 1;          // REG_SZ 1, REG_EXPAND_SZ 2, REG_BINARY 3, REG_DWORD 4
  std::vector<std::uint8_t> data;  // the bytes as stored (REG_SZ: UTF-16LE with its NUL)
  // REG_SZ and REG_EXPAND_SZ as text: the UTF-16 data up to the first NUL, in UTF-8.
  std::string text;
  bool nulTerminated = false;      // REG_SZ data ended with a NUL
};

// The value, or none when the key or the value does not exist.
SIM_API std::optional<RegistryValue> GetRegistryValue(const std::string& key,
                                                      const std::string& name);
// The names of the values of `key`, in the order they were first written.
SIM_API std::vector<std::string> RegistryValueNames(const std::string& key);
SIM_API bool RegistryKeyExists(const std::string& key);
// Writes a REG_SZ value as the platform would, or deletes a value or a whole key with its
// sub-keys, as a user or an installer does.
SIM_API void SetRegistryText(const std::string& key, const std::string& name,
                             const std::string& text);
SIM_API void DeleteRegistryValue(const std::string& key, const std::string& name);
SIM_API void DeleteRegistryKey(const std::string& key);

// ---- The process ----------------------------------------------------------------------------

// The package family name of the process, or none (the default: a plain desktop process).
SIM_API void SetPackageIdentity(const std::optional<std::string>& familyName);
// The executable's full path, default "C:\Program Files\Companion\Companion.exe".
SIM_API void SetModulePath(const std::string& path);
SIM_API std::string GetModulePath();
// The current directory, default "C:\Program Files\Companion".
SIM_API void SetCurrentDirectory(const std::string& path);

// ---- COM class objects ----------------------------------------------------------------------

struct SIM_API ClassObjectInfo {
  std::string clsid;            // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
  std::uint32_t cookie = 0;
  std::uint32_t classContext = 0;
  std::uint32_t flags = 0;
};

// The class objects registered with CoRegisterClassObject and not revoked, oldest first.
SIM_API std::vector<ClassObjectInfo> ClassObjects();
// How many CoRegisterClassObject calls succeeded so far.
SIM_API std::size_t ClassObjectRegistrations();

}  // namespace sim
