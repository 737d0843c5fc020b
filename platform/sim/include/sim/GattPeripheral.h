// Control API: simulated phones as GATT peripherals that the PC connects to as a client.
//
// A peripheral is a phone (identified by its 48-bit Bluetooth address) that publishes GATT
// services. With the default configuration it publishes the link service 0x5246 with its
// characteristics "channel" 0x0722 (Write, Indicate) and "message" 0x0726 (Write Without
// Response, Notify), answers every query with Success and takes every write. The PC finds it
// through BluetoothLEDevice.FromBluetoothAddressAsync only when it is known to the PC
// (sim/Devices.h; AddGattPeripheral adds it there unless `knownToPc` is false).
//
// The PC's GATT connection to a peripheral comes up when the PC asks it for services and goes
// down when the PC closes its device object, when the phone switches its radio off or goes
// out of range. Going down raises ConnectionStatusChanged (Disconnected) on every open device
// object of the PC for that phone, on a platform worker thread.
//
// Timing and failures of the PC's calls: set outcomes on the call names (sim/World.h,
// SetOutcome), listed in docs/sim-gatt-client.md:
//   "BluetoothLEDevice.GetGattServicesForUuidAsync", "GattDeviceService.GetCharacteristicsAsync",
//   "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync",
//   "GattCharacteristic.WriteValueWithOptionAsync" (asynchronous), and the synchronous
//   "BluetoothLEDevice.ConnectionStatus", "BluetoothLEDevice.ConnectionStatusChanged",
//   "BluetoothLEDevice.Close", "GattDeviceService.Session", "GattDeviceService.Close",
//   "GattSession.Close", "GattCharacteristic.ValueChanged" (Throw).
// The statuses the phone answers with are part of its configuration below.
//
// Nothing here depends on a test framework. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/World.h"

namespace sim {

// A GattCommunicationStatus as the phone answers it.
enum class GattStatus : std::int32_t {
  Success = 0,
  Unreachable = 1,
  ProtocolError = 2,
  AccessDenied = 3,
};

struct SIM_API GattPeripheralConfig {
  std::uint64_t address = 0;
  std::string name = "Phone";  // UTF-8
  // Added to the PC's known LE devices by AddGattPeripheral (with hasDeviceInformation).
  bool knownToPc = true;
  bool hasDeviceInformation = true;

  bool publishesLinkService = true;
  bool hasChannel = true;
  bool hasMessage = true;
  // Further characteristics of the link service, listed before "channel" and "message".
  std::vector<std::uint16_t> otherCharacteristics;

  GattStatus servicesStatus = GattStatus::Success;         // GetGattServicesForUuidAsync
  GattStatus characteristicsStatus = GattStatus::Success;  // GetCharacteristicsAsync
  GattStatus channelCccdStatus = GattStatus::Success;      // configuration write of "channel"
  GattStatus messageCccdStatus = GattStatus::Success;      // configuration write of "message"
  GattStatus writeStatus = GattStatus::Success;            // every value write

  // How long BluetoothLEDevice.Close takes on the PC for this phone (virtual or real ms).
  std::uint32_t closeDelayMs = 0;
};

// Adds or replaces a peripheral. Replacing keeps its radio, range and connection state.
SIM_API void AddGattPeripheral(const GattPeripheralConfig& config);
SIM_API void RemoveGattPeripheral(std::uint64_t address);
SIM_API std::optional<GattPeripheralConfig> GetGattPeripheral(std::uint64_t address);

// The phone's radio and range. Switching the radio off or leaving range drops the connection
// and clears the PC's subscriptions; switching back on does not reconnect by itself.
SIM_API void SetGattPeripheralRadio(std::uint64_t address, bool on);
SIM_API void SetGattPeripheralInRange(std::uint64_t address, bool inRange);

// The phone sends bytes to the PC: an indication on "channel" or a notification on "message".
// Delivered (on a platform worker thread, in order) to every open characteristic object of the
// PC for that characteristic, but only while the PC is subscribed (configuration Indicate for
// "channel", Notify for "message") and the phone is reachable. Returns false when nothing was
// sent.
SIM_API bool GattPeripheralIndicate(std::uint64_t address, const std::uint8_t* data,
                                    std::uint32_t length);
SIM_API bool GattPeripheralNotify(std::uint64_t address, const std::uint8_t* data,
                                  std::uint32_t length);

// What the PC wrote to a phone's characteristic.
struct SIM_API GattPeripheralWrite {
  std::uint16_t characteristic = 0;  // short UUID: 0x0722 "channel", 0x0726 "message"
  bool withResponse = true;          // WriteWithResponse (true) or WriteWithoutResponse
  std::vector<std::uint8_t> bytes;
};

struct SIM_API GattPeripheralState {
  bool connected = false;        // the PC holds an open GATT connection to the phone
  std::uint32_t openDevices = 0;  // the PC's device objects with an open connection
  std::int32_t channelCccd = 0;  // configuration the PC wrote: 0 none, 1 notify, 2 indicate
  std::int32_t messageCccd = 0;
  std::uint64_t writeCount = 0;  // value writes taken since the peripheral was added
};

SIM_API GattPeripheralState GetGattPeripheralState(std::uint64_t address);
// The last writes taken (at most 4096 are kept), oldest first.
SIM_API std::vector<GattPeripheralWrite> GattPeripheralWrites(std::uint64_t address);
SIM_API void ClearGattPeripheralWrites(std::uint64_t address);

}  // namespace sim
