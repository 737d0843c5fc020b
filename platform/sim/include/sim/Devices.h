// Control API: the Bluetooth devices the simulated PC knows (has seen or paired with).
//
// A phone is identified across the world by its 48-bit Bluetooth address. Other headers
// give the same phone further behaviour: as a central of the PC's GATT server, as a
// peripheral the PC connects to, as an advertiser, and its pairing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/World.h"

namespace sim {

// ---- Pairing (BleWatcher) -----------------------------------------------------------------
//
// A device's pairing with this PC. DevicePairingKinds values: 1 ConfirmOnly, 2 DisplayPin,
// 4 ProvidePin, 8 ConfirmPinMatch (numeric comparison), 16 ProvidePasswordCredential.

// One confirmation the device asks for during a pairing ceremony.
struct SIM_API PairingRequestConfig {
  std::uint32_t kind = 8;        // DevicePairingKinds
  std::string pin = "123456";    // UTF-8; shown or compared
};

struct SIM_API PairingConfig {
  // DeviceInformation.Pairing gives a pairing object (false: none).
  bool hasPairingObject = true;
  // Paired with this PC now. Pairing and unpairing change it.
  bool paired = false;
  // The ceremony the device runs on PairAsync: the requests raised, in order, to the
  // PairingRequested handler. The world does not check a request's kind against the kinds
  // offered; PairingAttempts() shows what was offered.
  std::vector<PairingRequestConfig> requests = {PairingRequestConfig{}};
  // DevicePairingResultStatus the device ends a ceremony with once every request was
  // accepted; 0 (Paired) pairs it.
  std::int32_t pairStatus = 0;
  // DeviceUnpairingResultStatus of UnpairAsync on a paired device; 0 (Unpaired) unpairs it.
  std::int32_t unpairStatus = 0;
};

// A Bluetooth LE device the PC knows: BluetoothLEDevice.FromBluetoothAddressAsync finds it.
struct SIM_API LeDeviceConfig {
  std::uint64_t address = 0;
  std::string name = "Phone";  // UTF-8
  bool hasDeviceInformation = true;
  // --- pairing (BleWatcher) ---
  PairingConfig pairing;
};

SIM_API void AddLeDevice(const LeDeviceConfig& config);
SIM_API void RemoveLeDevice(std::uint64_t address);
SIM_API std::optional<LeDeviceConfig> GetLeDevice(std::uint64_t address);

// The device id text the platform gives an LE device seen from this PC, for example
// "BluetoothLE#BluetoothLE00:12:ab:34:cd:56-a1:b2:c3:d4:e5:f6".
SIM_API std::string LeDeviceIdText(std::uint64_t address);

// ---- Classic Bluetooth devices (BluetoothDevice.FromBluetoothAddressAsync finds them) ------

struct SIM_API ClassicDeviceConfig {
  std::uint64_t address = 0;
  std::string name = "Phone";  // UTF-8
  bool hasDeviceInformation = true;
  PairingConfig pairing;
};

SIM_API void AddClassicDevice(const ClassicDeviceConfig& config);
SIM_API void RemoveClassicDevice(std::uint64_t address);
SIM_API std::optional<ClassicDeviceConfig> GetClassicDevice(std::uint64_t address);

// ---- Pairing state and the record of pairing ceremonies ----------------------------------

// Paired state of a known LE (classic false) or classic device; false for an unknown one.
SIM_API bool IsPaired(std::uint64_t address, bool classic = false);
// Sets it; false when no such device is known.
SIM_API bool SetPaired(std::uint64_t address, bool paired, bool classic = false);

// One PairAsync ceremony that ran (its operation completed).
struct SIM_API PairingAttempt {
  std::uint64_t address = 0;
  bool classic = false;
  std::uint32_t kindsOffered = 0;          // DevicePairingKinds passed to PairAsync
  std::int32_t minProtectionLevel = 0;     // DevicePairingProtectionLevel, 0 Default
  std::vector<std::uint32_t> requestKinds;  // the requests raised, in order
  std::vector<bool> accepted;               // whether the handler accepted each
  std::int32_t status = 0;                  // DevicePairingResultStatus
};

SIM_API std::vector<PairingAttempt> PairingAttempts();
SIM_API void ClearPairingAttempts();

}  // namespace sim
