// Control API: the Bluetooth devices the simulated PC knows (has seen or paired with).
//
// A phone is identified across the world by its 48-bit Bluetooth address. Other headers
// give the same phone further behaviour: as a central of the PC's GATT server, as a
// peripheral the PC connects to, as an advertiser, and its pairing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/World.h"

namespace sim {

// A Bluetooth LE device the PC knows: BluetoothLEDevice.FromBluetoothAddressAsync finds it.
struct SIM_API LeDeviceConfig {
  std::uint64_t address = 0;
  std::string name = "Phone";  // UTF-8
  bool hasDeviceInformation = true;
  // --- pairing (BleWatcher) ---
};

SIM_API void AddLeDevice(const LeDeviceConfig& config);
SIM_API void RemoveLeDevice(std::uint64_t address);
SIM_API std::optional<LeDeviceConfig> GetLeDevice(std::uint64_t address);

// The device id text the platform gives an LE device seen from this PC, for example
// "BluetoothLE#BluetoothLE00:12:ab:34:cd:56-a1:b2:c3:d4:e5:f6".
SIM_API std::string LeDeviceIdText(std::uint64_t address);

}  // namespace sim
