// The PC's Bluetooth adapter (Windows.Devices.Bluetooth.BluetoothAdapter) and classic
// Bluetooth devices (Windows.Devices.Bluetooth.BluetoothDevice).
//
// Objects are value handles: copies refer to the same platform object, a default-constructed
// handle is "none" (tests false). Every member may raise plat::hresult_error; the
// asynchronous lookups complete on platform worker threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/Async.h"
#include "plat/Bluetooth.h"
#include "plat/Radios.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

namespace detail {
struct BluetoothAdapterObject;
struct ClassicDeviceObject;
}  // namespace detail

class PLAT_API BluetoothAdapter {
 public:
  BluetoothAdapter() = default;
  explicit BluetoothAdapter(std::shared_ptr<detail::BluetoothAdapterObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  // Completes with none when the PC has no Bluetooth adapter.
  static IAsyncOperation<BluetoothAdapter> GetDefaultAsync();
  std::uint64_t BluetoothAddress() const;

  // --- radio and roles (Radio, BlueToothRadio) ---
  // The adapter's radio; completes with none when the radio cannot be reached.
  IAsyncOperation<plat::Radio> GetRadioAsync() const;
  bool IsCentralRoleSupported() const;
  bool IsPeripheralRoleSupported() const;

  const std::shared_ptr<detail::BluetoothAdapterObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::BluetoothAdapterObject> object_;
};

// A classic (BR/EDR) Bluetooth device.
class PLAT_API BluetoothDevice {
 public:
  BluetoothDevice() = default;
  explicit BluetoothDevice(std::shared_ptr<detail::ClassicDeviceObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  // Completes with none when the PC does not know a classic device of that address.
  static IAsyncOperation<BluetoothDevice> FromBluetoothAddressAsync(std::uint64_t address);
  std::uint64_t BluetoothAddress() const;
  std::u16string Name() const;
  // None for a device the platform has no device information for.
  plat::DeviceInformation DeviceInformation() const;

  const std::shared_ptr<detail::ClassicDeviceObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::ClassicDeviceObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
