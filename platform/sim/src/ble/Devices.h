// Internal: the simulated PC's known Bluetooth devices and the platform objects handed out
// for them.
#pragma once

#include <functional>
#include <map>
#include <memory>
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

struct DevicePropertyValueObject {
  bool isText = true;
  std::u16string text;
};

// A pairing kept by a simulated area other than the Bluetooth devices (the Wi-Fi Direct
// association endpoints). A device information that carries one hands out its pairing
// object, pairing state and unpairing instead of those of a Bluetooth device.
struct AreaPairing {
  virtual ~AreaPairing() = default;
  virtual bool HasPairingObject() = 0;
  virtual bool IsPaired() = 0;
  // Runs when UnpairAsync completes.
  virtual DeviceUnpairingResultStatus Unpair() = 0;
};

struct DeviceInformationObject {
  std::uint64_t address = 0;  // Bluetooth devices only
  std::u16string id;
  std::u16string name;
  bool classic = false;
  DeviceInformationKind kind = DeviceInformationKind::DeviceInterface;
  bool isEnabled = true;
  bool isDefault = false;
  std::shared_ptr<AreaPairing> areaPairing;  // none for Bluetooth devices
  // The property map; a null value is a property that was asked for and has none.
  std::map<std::u16string, std::shared_ptr<const DevicePropertyValueObject>> properties;
};

struct CustomPairingObject;

struct DeviceInformationPairingObject {
  std::uint64_t address = 0;
  bool classic = false;
  std::shared_ptr<AreaPairing> areaPairing;  // none for Bluetooth devices

  // --- pairing (Pairing.cpp) ---
  std::mutex mu;
  std::shared_ptr<CustomPairingObject> custom;  // guarded by mu; made on first Custom()
};

// Behind a BluetoothDevice handle (classic device).
struct ClassicDeviceObject {
  std::uint64_t address = 0;
  std::u16string name;
  bool hasDeviceInformation = true;
};

}  // namespace plat::detail

namespace sim::detail {

// The configuration of a known LE device, if the PC knows it.
std::optional<LeDeviceConfig> FindLeDevice(std::uint64_t address);

// --- pairing (Pairing.cpp) ---
std::optional<ClassicDeviceConfig> FindClassicDevice(std::uint64_t address);
// The pairing configuration of a known LE or classic device.
std::optional<PairingConfig> FindPairing(std::uint64_t address, bool classic);
// Runs `change` on the stored pairing configuration under the devices' lock (it must not
// call out); false when the device is not known.
bool ChangePairing(std::uint64_t address, bool classic,
                   const std::function<void(PairingConfig&)>& change);

}  // namespace sim::detail
