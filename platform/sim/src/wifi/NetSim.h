// Pieces shared by the simulated WLAN service, IP Helper and SetupAPI (internal to libNativeSim).
#pragma once

#include <string>

#include "core/SimKit.h"

namespace sim::detail {

// Records one call of a synchronous Win32-style call and applies its outcome: After(ms) makes
// the call take that long (world time), Hold blocks it until ReleaseHeld, Never for ever.
// Returns the outcome so that the caller can fail with its Win32Error code (the last error is
// not touched: the caller decides whether its call reports through it).
Outcome SyncCall(const std::string& call);  // WlanWorld.cpp

// The setup devices of the default world (SetupApi.cpp); ResetWlan calls it.
void ResetSetupDevices();

}  // namespace sim::detail
