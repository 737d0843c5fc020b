// The GATT session of the platform (Windows.Devices.Bluetooth.GenericAttributeProfile),
// shared by both sides of the link: the session a connected central writes through on the PC's
// server, and the session behind a remote service the PC connects to as a client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

enum class GattWriteOption : std::int32_t { WriteWithResponse = 0, WriteWithoutResponse = 1 };

namespace detail {
struct GattSessionObject;
}  // namespace detail

// Windows.Devices.Bluetooth.BluetoothDeviceId: the device id text of a remote device.
class PLAT_API BluetoothDeviceId {
 public:
  BluetoothDeviceId() = default;
  explicit BluetoothDeviceId(std::u16string id) : id_(std::move(id)) {}
  std::u16string Id() const;

 private:
  std::u16string id_;
};

class PLAT_API GattSession {
 public:
  GattSession() = default;
  explicit GattSession(std::shared_ptr<detail::GattSessionObject> o) : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  friend bool operator==(const GattSession& a, const GattSession& b) {
    return a.object_ == b.object_;
  }

  // The remote device of the session.
  BluetoothDeviceId DeviceId() const;
  // Releases the session (the PC as client).
  void Close() const;

  const std::shared_ptr<detail::GattSessionObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::GattSessionObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
