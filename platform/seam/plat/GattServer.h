// The platform's GATT server (Windows.Devices.Bluetooth.GenericAttributeProfile, the local
// side): a service provider that publishes one primary service and advertises it, local
// characteristics with their subscribed clients, write requests from connected centrals and
// notifications to them.
//
// Objects are value handles: copies refer to the same platform object, a default-constructed
// handle is "none" (tests false), == compares object identity. Every member that talks to the
// platform may raise plat::hresult_error. Event handlers run on platform worker threads; a
// handler may be removed by its token at any time, but a delivery already under way still
// reaches it (the handler list is taken when the event is raised).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/Async.h"
#include "plat/Bluetooth.h"
#include "plat/Foundation.h"
#include "plat/GattSession.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// Property bits of a characteristic, as on the air.
enum class GattCharacteristicProperties : std::uint32_t {
  None = 0x0000,
  Broadcast = 0x0001,
  Read = 0x0002,
  WriteWithoutResponse = 0x0004,
  Write = 0x0008,
  Notify = 0x0010,
  Indicate = 0x0020,
  AuthenticatedSignedWrites = 0x0040,
  ExtendedProperties = 0x0080,
};
constexpr GattCharacteristicProperties operator|(GattCharacteristicProperties a,
                                                 GattCharacteristicProperties b) {
  return static_cast<GattCharacteristicProperties>(static_cast<std::uint32_t>(a) |
                                                   static_cast<std::uint32_t>(b));
}
constexpr GattCharacteristicProperties operator&(GattCharacteristicProperties a,
                                                 GattCharacteristicProperties b) {
  return static_cast<GattCharacteristicProperties>(static_cast<std::uint32_t>(a) &
                                                   static_cast<std::uint32_t>(b));
}

enum class GattProtectionLevel : std::int32_t {
  Plain = 0,
  AuthenticationRequired = 1,
  EncryptionRequired = 2,
  EncryptionAndAuthenticationRequired = 3,
};

enum class GattServiceProviderAdvertisementStatus : std::int32_t {
  Created = 0,
  Stopped = 1,
  Started = 2,
  Aborted = 3,
  StartedWithoutAllAdvertisementData = 4,
};

namespace detail {
struct GattServiceProviderObject;
struct GattLocalServiceObject;
struct GattLocalCharacteristicObject;
struct GattSubscribedClientObject;
struct GattWriteRequestObject;
struct GattWriteRequestedObject;
struct DeferralObject;
}  // namespace detail

// A central subscribed to a local characteristic (it enabled notifications or indications).
class PLAT_API GattSubscribedClient {
 public:
  GattSubscribedClient() = default;
  explicit GattSubscribedClient(std::shared_ptr<detail::GattSubscribedClientObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  friend bool operator==(const GattSubscribedClient& a, const GattSubscribedClient& b) {
    return a.object_ == b.object_;
  }

  GattSession Session() const;

  const std::shared_ptr<detail::GattSubscribedClientObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::GattSubscribedClientObject> object_;
};

// Windows.Foundation.Deferral: keeps a request open until Complete is called.
class PLAT_API Deferral {
 public:
  Deferral() = default;
  explicit Deferral(std::shared_ptr<detail::DeferralObject> o) : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  void Complete() const;

 private:
  std::shared_ptr<detail::DeferralObject> object_;
};

// A write by a central to a local characteristic.
class PLAT_API GattWriteRequest {
 public:
  GattWriteRequest() = default;
  explicit GattWriteRequest(std::shared_ptr<detail::GattWriteRequestObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  IBuffer Value() const;
  std::uint32_t Offset() const;
  GattWriteOption Option() const;
  // Acknowledges a write with response.
  void Respond() const;
  void RespondWithProtocolError(std::uint8_t protocolError) const;

  const std::shared_ptr<detail::GattWriteRequestObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::GattWriteRequestObject> object_;
};

class PLAT_API GattWriteRequestedEventArgs {
 public:
  GattWriteRequestedEventArgs() = default;
  explicit GattWriteRequestedEventArgs(std::shared_ptr<detail::GattWriteRequestedObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  GattSession Session() const;
  // Without a deferral the request is finished when the handler returns.
  Deferral GetDeferral() const;
  // Completes with the request, or with none when the central gave it up.
  IAsyncOperation<GattWriteRequest> GetRequestAsync() const;

 private:
  std::shared_ptr<detail::GattWriteRequestedObject> object_;
};

// The subscriber change event carries no arguments of its own (the platform passes an
// untyped, empty object); the handler reads SubscribedClients of the sender.
struct GattSubscribedClientsChangedEventArgs {};

class GattLocalCharacteristic;

// Result of a notification to one subscribed client.
class GattClientNotificationResult {
 public:
  GattClientNotificationResult() = default;
  GattClientNotificationResult(GattSubscribedClient client, GattCommunicationStatus status)
      : client_(std::move(client)), status_(status) {}
  GattSubscribedClient SubscribedClient() const { return client_; }
  GattCommunicationStatus Status() const { return status_; }

 private:
  GattSubscribedClient client_;
  GattCommunicationStatus status_ = GattCommunicationStatus::Success;
};

class PLAT_API GattLocalCharacteristic {
 public:
  using SubscribedClientsChangedHandler =
      TypedEventHandler<GattLocalCharacteristic, GattSubscribedClientsChangedEventArgs>;
  using WriteRequestedHandler = TypedEventHandler<GattLocalCharacteristic, GattWriteRequestedEventArgs>;

  GattLocalCharacteristic() = default;
  explicit GattLocalCharacteristic(std::shared_ptr<detail::GattLocalCharacteristicObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  friend bool operator==(const GattLocalCharacteristic& a, const GattLocalCharacteristic& b) {
    return a.object_ == b.object_;
  }

  guid Uuid() const;
  GattCharacteristicProperties CharacteristicProperties() const;
  GattProtectionLevel WriteProtectionLevel() const;
  // The current subscribers, in the platform's order.
  std::vector<GattSubscribedClient> SubscribedClients() const;

  event_token SubscribedClientsChanged(SubscribedClientsChangedHandler handler) const;
  void SubscribedClientsChanged(event_token token) const;
  event_token WriteRequested(WriteRequestedHandler handler) const;
  void WriteRequested(event_token token) const;

  // Notifies (or indicates, as the characteristic's properties say) `value` to one client.
  IAsyncOperation<GattClientNotificationResult> NotifyValueForSubscribedClientAsync(
      const IBuffer& value, const GattSubscribedClient& client) const;

  const std::shared_ptr<detail::GattLocalCharacteristicObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::GattLocalCharacteristicObject> object_;
};

// Parameters of a new local characteristic.
class PLAT_API GattLocalCharacteristicParameters {
 public:
  GattCharacteristicProperties CharacteristicProperties() const;
  void CharacteristicProperties(GattCharacteristicProperties value);
  GattProtectionLevel WriteProtectionLevel() const;
  void WriteProtectionLevel(GattProtectionLevel value);
  GattProtectionLevel ReadProtectionLevel() const;
  void ReadProtectionLevel(GattProtectionLevel value);

 private:
  GattCharacteristicProperties properties_ = GattCharacteristicProperties::None;
  GattProtectionLevel writeProtection_ = GattProtectionLevel::Plain;
  GattProtectionLevel readProtection_ = GattProtectionLevel::Plain;
};

class GattLocalCharacteristicResult {
 public:
  GattLocalCharacteristicResult() = default;
  GattLocalCharacteristicResult(BluetoothError error, GattLocalCharacteristic characteristic)
      : error_(error), characteristic_(std::move(characteristic)) {}
  BluetoothError Error() const { return error_; }
  // None unless Error is Success.
  GattLocalCharacteristic Characteristic() const { return characteristic_; }

 private:
  BluetoothError error_ = BluetoothError::Success;
  GattLocalCharacteristic characteristic_;
};

class PLAT_API GattLocalService {
 public:
  GattLocalService() = default;
  explicit GattLocalService(std::shared_ptr<detail::GattLocalServiceObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  guid Uuid() const;
  IAsyncOperation<GattLocalCharacteristicResult> CreateCharacteristicAsync(
      const guid& characteristicUuid, const GattLocalCharacteristicParameters& parameters) const;
  std::vector<GattLocalCharacteristic> Characteristics() const;

 private:
  std::shared_ptr<detail::GattLocalServiceObject> object_;
};

class PLAT_API GattServiceProviderAdvertisingParameters {
 public:
  bool IsConnectable() const;
  void IsConnectable(bool value);
  bool IsDiscoverable() const;
  void IsDiscoverable(bool value);
  IBuffer ServiceData() const;
  void ServiceData(const IBuffer& value);

 private:
  bool connectable_ = false;
  bool discoverable_ = false;
  IBuffer serviceData_;
};

class GattServiceProviderAdvertisementStatusChangedEventArgs {
 public:
  GattServiceProviderAdvertisementStatusChangedEventArgs() = default;
  GattServiceProviderAdvertisementStatusChangedEventArgs(GattServiceProviderAdvertisementStatus status,
                                                         BluetoothError error)
      : status_(status), error_(error) {}
  GattServiceProviderAdvertisementStatus Status() const { return status_; }
  BluetoothError Error() const { return error_; }

 private:
  GattServiceProviderAdvertisementStatus status_ = GattServiceProviderAdvertisementStatus::Created;
  BluetoothError error_ = BluetoothError::Success;
};

class GattServiceProvider;

class GattServiceProviderResult {
 public:
  GattServiceProviderResult() = default;
  GattServiceProviderResult(BluetoothError error, std::shared_ptr<detail::GattServiceProviderObject> provider)
      : error_(error), provider_(std::move(provider)) {}
  BluetoothError Error() const { return error_; }
  // None unless Error is Success.
  GattServiceProvider ServiceProvider() const;

 private:
  BluetoothError error_ = BluetoothError::Success;
  std::shared_ptr<detail::GattServiceProviderObject> provider_;
};

class PLAT_API GattServiceProvider {
 public:
  using AdvertisementStatusChangedHandler =
      TypedEventHandler<GattServiceProvider, GattServiceProviderAdvertisementStatusChangedEventArgs>;

  GattServiceProvider() = default;
  explicit GattServiceProvider(std::shared_ptr<detail::GattServiceProviderObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  friend bool operator==(const GattServiceProvider& a, const GattServiceProvider& b) {
    return a.object_ == b.object_;
  }

  // Publishes a new primary service with that UUID (not advertised yet).
  static IAsyncOperation<GattServiceProviderResult> CreateAsync(const guid& serviceUuid);

  GattLocalService Service() const;
  GattServiceProviderAdvertisementStatus AdvertisementStatus() const;
  event_token AdvertisementStatusChanged(AdvertisementStatusChangedHandler handler) const;
  void AdvertisementStatusChanged(event_token token) const;
  void StartAdvertising() const;
  void StartAdvertising(const GattServiceProviderAdvertisingParameters& parameters) const;
  void StopAdvertising() const;

  const std::shared_ptr<detail::GattServiceProviderObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::GattServiceProviderObject> object_;
};

inline GattServiceProvider GattServiceProviderResult::ServiceProvider() const {
  return GattServiceProvider(provider_);
}

}  // namespace plat

#include "plat/SystemMacrosOn.h"
