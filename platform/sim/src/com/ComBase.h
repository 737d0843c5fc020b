// Internal: COM in the simulated platform: the classes CoCreateInstance can make, results of
// HRESULT-returning calls that a test or host made fail, and GUID texts.
#pragma once

#include <functional>
#include <string>

#include "plat/ComBaseApi.h"

namespace sim::detail {

// Makes an object of the class and hands out its interface `riid` (counted), or fails.
using ComFactory = std::function<plat::HRESULT(plat::REFIID riid, void** object)>;
// Registers a class (from the area's own code, at load).
void RegisterComClass(const plat::guid& clsid, ComFactory factory);

// For calls that return an HRESULT: records the call; the failure set for it (Throw or Error:
// its HRESULT; Win32Error: the code as an HRESULT, with the thread's last error set to it), or
// S_OK when none is set.
plat::HRESULT InjectedHResult(const std::string& call);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case, braces required) to a GUID.
bool ParseRegistryGuid(const std::string& text, plat::guid& out);
// The registry form, upper case, with braces.
std::string RegistryGuidText(const plat::guid& guid);

}  // namespace sim::detail
