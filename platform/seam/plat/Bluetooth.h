// Bluetooth types of the platform (Windows.Devices.Bluetooth and Windows.Devices.Enumeration)
// shared by the BLE units: statuses, UUID helper, the LE device and its device information.
//
// Objects are value handles: copies refer to the same platform object, a default-constructed
// handle is "none" (tests false). Every member may raise plat::hresult_error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/Async.h"
#include "plat/DeviceEnumeration.h"
#include "plat/DevicePairing.h"
#include "plat/Foundation.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

enum class BluetoothError : std::int32_t {
  Success = 0,
  RadioNotAvailable = 1,
  ResourceInUse = 2,
  DeviceNotConnected = 3,
  OtherError = 4,
  DisabledByPolicy = 5,
  NotSupported = 6,
  DisabledByUser = 7,
  ConsentRequired = 8,
  TransportNotSupported = 9,
};

enum class GattCommunicationStatus : std::int32_t {
  Success = 0,
  Unreachable = 1,
  ProtocolError = 2,
  AccessDenied = 3,
};

enum class BluetoothConnectionStatus : std::int32_t { Disconnected = 0, Connected = 1 };

enum class BluetoothCacheMode : std::int32_t { Cached = 0, Uncached = 1 };

// The Bluetooth base UUID with a 16- or 32-bit short id in its first 32 bits.
struct BluetoothUuidHelper {
  static guid FromShortId(std::uint32_t shortId) {
    guid g;
    g.Data1 = shortId;
    g.Data2 = 0x0000;
    g.Data3 = 0x1000;
    const std::uint8_t tail[8] = {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    for (int i = 0; i < 8; ++i) g.Data4[i] = tail[i];
    return g;
  }
};

namespace detail {
struct LeDeviceObject;
}  // namespace detail

// Windows.Devices.Bluetooth.BluetoothLEDevice.
class PLAT_API BluetoothLEDevice {
 public:
  BluetoothLEDevice() = default;
  explicit BluetoothLEDevice(std::shared_ptr<detail::LeDeviceObject> o) : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  // --- identity and device information ---
  // Completes with none when the PC does not know a device of that address.
  static IAsyncOperation<BluetoothLEDevice> FromBluetoothAddressAsync(std::uint64_t address);
  std::uint64_t BluetoothAddress() const;
  std::u16string DeviceId() const;
  std::u16string Name() const;
  // None for a device the platform has no device information for.
  plat::DeviceInformation DeviceInformation() const;

  // --- GATT client connection (BleClient) ---
  // The args of a connection status change carry nothing the library reads.
  using ConnectionStatusChangedHandler = TypedEventHandler<BluetoothLEDevice, std::nullptr_t>;
  BluetoothConnectionStatus ConnectionStatus() const;
  event_token ConnectionStatusChanged(ConnectionStatusChangedHandler handler) const;
  void ConnectionStatusChanged(event_token token) const;
  // Declared in plat/GattClient.h, which a caller of this member includes.
  IAsyncOperation<class GattDeviceServicesResult> GetGattServicesForUuidAsync(
      const guid& serviceUuid, BluetoothCacheMode cacheMode) const;
  // Releases the device's connection; later calls on it raise RO_E_CLOSED.
  void Close() const;

  const std::shared_ptr<detail::LeDeviceObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::LeDeviceObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
