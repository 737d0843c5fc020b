// Radio control: switching the PC's Bluetooth radio off and on again (TurnOnBlueTooth), and
// the LE role query the radio state monitor uses. A process-lifetime singleton
// (GetComponent<Radio>()), created by the first TurnOnBlueTooth; it keeps no state: every
// call looks the adapter and its radio up afresh.
//
// Threads: ReEnableBle runs entirely on the host's calling thread, its callback included;
// GetBleRoles runs on the radio monitor's thread and needs no Radio object. Both wait for each
// of the platform's lookups (the default adapter, its radio) for at most 15 s; a lookup that
// has not answered by then counts as no adapter or no radio.
#pragma once

#include <cstdint>
#include <memory>

#include "NativeAPI.h"
#include "plat/Radios.h"

namespace nativeapi {

class Radio : public std::enable_shared_from_this<Radio> {
 public:
  // Switches the radio off, then on, with one retry per step after 2 s. Returns 0 when the
  // radio ended up on, else 1, and passes the same value to `callback` (null is skipped).
  std::int32_t ReEnableBle(TurnOnBlueToothCallback callback);

  // True when the radio is already in `state`; otherwise asks the platform for the change
  // (without waiting for it) and returns false. Platform failures count as false.
  static bool SetBleRadioState(plat::RadioState state);

  // Fills the default adapter's LE role support (1 or 0; a null pointer is skipped). Both are
  // 0 on an old system, without an adapter, or from the failing step on.
  static void GetBleRoles(std::int32_t* central, std::int32_t* peripheral);

  // Whether the system's build is at least 15063; logged as "isVersionOK : %d".
  static bool IsVersionOK();
};

}  // namespace nativeapi
