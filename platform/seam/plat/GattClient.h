// GATT client types of the platform (Windows.Devices.Bluetooth.GenericAttributeProfile) as the
// PC uses them when it connects to a phone's service: the remote service and its session, the
// remote characteristics with their configuration descriptor, writes and value changes.
//
// Objects are value handles: copies refer to the same platform object, a default-constructed
// handle is "none" (tests false). Every member may raise plat::hresult_error; a member of an
// object that was closed raises RO_E_CLOSED. Results are plain values.
//
// Threads: every member may be called from any thread. Value change handlers run on platform
// worker threads, possibly concurrently with any call of the library.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "plat/Async.h"
#include "plat/Bluetooth.h"
#include "plat/Foundation.h"
#include "plat/GattSession.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// The HRESULT of a call on a closed object.
constexpr HRESULT RO_E_CLOSED = static_cast<HRESULT>(0x80000013u);

// What a client writes into a characteristic's client characteristic configuration.
enum class GattClientCharacteristicConfigurationDescriptorValue : std::int32_t {
  None = 0,
  Notify = 1,
  Indicate = 2,
};

namespace detail {
struct GattDeviceServiceObject;
struct GattCharacteristicObject;
}  // namespace detail

// GattValueChangedEventArgs: the bytes a peripheral indicated or notified.
class GattValueChangedEventArgs {
 public:
  GattValueChangedEventArgs() = default;
  explicit GattValueChangedEventArgs(IBuffer value) : value_(std::move(value)) {}
  IBuffer CharacteristicValue() const { return value_; }

 private:
  IBuffer value_;
};

// GattCharacteristic: a characteristic of a remote service.
class PLAT_API GattCharacteristic {
 public:
  using ValueChangedHandler = TypedEventHandler<GattCharacteristic, GattValueChangedEventArgs>;

  GattCharacteristic() = default;
  explicit GattCharacteristic(std::shared_ptr<detail::GattCharacteristicObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  guid Uuid() const;
  // Completes with the status of the descriptor write.
  IAsyncOperation<GattCommunicationStatus> WriteClientCharacteristicConfigurationDescriptorAsync(
      GattClientCharacteristicConfigurationDescriptorValue value) const;
  // Completes with the status of the write (for a write without response: once it was sent).
  IAsyncOperation<GattCommunicationStatus> WriteValueWithOptionAsync(const IBuffer& value,
                                                                     GattWriteOption option) const;
  event_token ValueChanged(ValueChangedHandler handler) const;
  void ValueChanged(event_token token) const;

  const std::shared_ptr<detail::GattCharacteristicObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::GattCharacteristicObject> object_;
};

class GattCharacteristicsResult {
 public:
  GattCharacteristicsResult() = default;
  GattCharacteristicsResult(GattCommunicationStatus status,
                            std::vector<GattCharacteristic> characteristics)
      : status_(status), characteristics_(std::move(characteristics)) {}
  GattCommunicationStatus Status() const { return status_; }
  const std::vector<GattCharacteristic>& Characteristics() const { return characteristics_; }

 private:
  GattCommunicationStatus status_ = GattCommunicationStatus::Unreachable;
  std::vector<GattCharacteristic> characteristics_;
};

// GattDeviceService: a service of a remote device.
class PLAT_API GattDeviceService {
 public:
  GattDeviceService() = default;
  explicit GattDeviceService(std::shared_ptr<detail::GattDeviceServiceObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  guid Uuid() const;
  IAsyncOperation<GattCharacteristicsResult> GetCharacteristicsAsync(
      BluetoothCacheMode cacheMode) const;
  GattSession Session() const;
  void Close() const;

  const std::shared_ptr<detail::GattDeviceServiceObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::GattDeviceServiceObject> object_;
};

class GattDeviceServicesResult {
 public:
  GattDeviceServicesResult() = default;
  GattDeviceServicesResult(GattCommunicationStatus status, std::vector<GattDeviceService> services)
      : status_(status), services_(std::move(services)) {}
  GattCommunicationStatus Status() const { return status_; }
  const std::vector<GattDeviceService>& Services() const { return services_; }

 private:
  GattCommunicationStatus status_ = GattCommunicationStatus::Unreachable;
  std::vector<GattDeviceService> services_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
