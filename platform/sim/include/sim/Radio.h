// Control API: the PC's Bluetooth radio, the adapter coming and going, the classic radio
// search and the operating system's build number (docs/sim-radio.md).
//
// The radio's on/off state and the adapter's presence and roles live in the adapter's
// configuration (sim::BluetoothAdapterConfig in sim/World.h: present, radioOn,
// centralRoleSupported, peripheralRoleSupported); the calls here change them as a user or
// the hardware would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/World.h"

namespace sim {

// ---- Switching the radio (Windows.Devices.Radios) -----------------------------------------

// How the radio answers a request to switch it (Radio.SetStateAsync).
struct SIM_API RadioBehaviour {
  // RadioAccessStatus the request completes with: 1 Allowed (the change is made), 0
  // Unspecified, 2 DeniedByUser, 3 DeniedBySystem (the radio stays as it is).
  std::int32_t accessStatus = 1;
  // World time from an allowed request until the radio is in the new state.
  std::uint32_t switchDelayMs = 500;
  // False: an allowed request changes nothing (a radio stuck in its state).
  bool obeys = true;
  // False: BluetoothAdapter.GetRadioAsync completes with none.
  bool reachable = true;
};

SIM_API RadioBehaviour GetRadioBehaviour();
SIM_API void SetRadioBehaviour(const RadioBehaviour& behaviour);

// The user switches Bluetooth on or off (settings, airplane mode): at once, no request.
SIM_API void SetRadioOn(bool on);
SIM_API bool IsRadioOn();

// One SetStateAsync request the radio received.
struct SIM_API RadioSwitchRequest {
  std::int32_t state = 0;         // RadioState asked for: 1 On, 2 Off
  std::int32_t accessStatus = 0;  // what the request completed with
  std::uint64_t atMs = 0;         // world time of the request
};

SIM_API std::vector<RadioSwitchRequest> RadioSwitchRequests();
SIM_API void ClearRadioSwitchRequests();

// ---- The adapter taken away and brought back ---------------------------------------------

// The USB dongle is pulled out: no adapter, no radio.
SIM_API void UnplugBluetoothAdapter();
// A dongle is put in (again), radio on, with these LE roles.
SIM_API void PlugInBluetoothAdapter(bool centralRoleSupported = true,
                                    bool peripheralRoleSupported = true);

// ---- The classic radio search (BluetoothFindFirstRadio) ----------------------------------
//
// A search finds a radio when the adapter is present and its radio is on.

// While held, every BluetoothFindFirstRadio blocks (a waiting, not a running thread) until
// ReleaseRadioSearch lets it go, so that a monitor run can be caught in the middle. Searches
// already blocked stay blocked after HoldRadioSearches(false) until they are released.
SIM_API void HoldRadioSearches(bool hold);
SIM_API std::size_t BlockedRadioSearches();
// Lets the oldest blocked search answer, as the world is when it goes on. False when none
// is blocked.
SIM_API bool ReleaseRadioSearch();
// Radio and search handles the searches handed out and nobody closed yet.
SIM_API std::size_t OpenRadioHandles();
// Open handles to threads made with CreateThread (ended or not), to check that the library
// closes each one.
SIM_API std::size_t OpenThreadHandles();

// ---- The operating system ----------------------------------------------------------------

// The build number VerifyVersionInfoW compares with (default 19045; major 10, minor 0).
SIM_API void SetOsBuildNumber(std::uint32_t build);
SIM_API std::uint32_t GetOsBuildNumber();

}  // namespace sim
