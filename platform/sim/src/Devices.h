// Internal: the simulated PC's known Bluetooth devices and the platform objects handed out
// for them.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "plat/Bluetooth.h"
#include "sim/Devices.h"

namespace plat::detail {

// Behind a BluetoothLEDevice handle. One object per FromBluetoothAddressAsync result, as on
// the platform; several may exist for one address.
struct LeDeviceObject {
  std::uint64_t address = 0;
  std::u16string deviceId;
  bool hasDeviceInformation = true;
  std::u16string name;

  std::mutex mu;
  // --- GATT client connection state (GattClient.cpp), guarded by mu ---
  std::shared_ptr<struct GattClientLink> gattLink;  // made on first use
};

struct DeviceInformationObject {
  std::uint64_t address = 0;
  std::u16string id;
  std::u16string name;
  bool classic = false;
};

struct DeviceInformationPairingObject {
  std::uint64_t address = 0;
  bool classic = false;
};

}  // namespace plat::detail

namespace sim::detail {

// The configuration of a known LE device, if the PC knows it.
std::optional<LeDeviceConfig> FindLeDevice(std::uint64_t address);

}  // namespace sim::detail
