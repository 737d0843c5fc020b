// The desktop of the simulated PC as seen from inside libNativeSim: what the notification
// centre and the shell need from the registry, the process and the COM class table.
#pragma once

#include <optional>
#include <string>

#include "plat/Com.h"

namespace sim::detail {

// A REG_SZ value of the registry (key path with its root name, "HKEY_CURRENT_USER\..."), as
// text up to its first NUL; none when it does not exist or is of another type.
std::optional<std::u16string> ReadRegistryText(const std::string& key, const std::u16string& name);

// The process's package family name, none without package identity.
std::optional<std::u16string> PackageFamilyName();
// The application id of the process's package application, "<family name>!App".
std::optional<std::u16string> PackageApplicationId();

// The oldest registered class object of `clsid`, with a reference of its own for the caller
// to release; null when none is registered.
plat::IUnknown* FindClassObject(const plat::guid& clsid);

// GUID texts: ParseRegistryGuid and RegistryGuidText (ComBase.h).

}  // namespace sim::detail
