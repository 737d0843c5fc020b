// Windows.Devices.Enumeration as the library uses it: device information (id, name, kind,
// properties, pairing), the lookups by AQS filter or id, device watchers and their updates.
//
// Objects are value handles: copies refer to the same platform object, a default-constructed
// handle is "none" (tests false). Every member may raise plat::hresult_error.
//
// Threads: the lookups complete on platform worker threads. A watcher raises its events on
// platform worker threads, one event at a time per watcher, in the order they happened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/Async.h"
#include "plat/DevicePairing.h"
#include "plat/Foundation.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// Platform failures of the property map and of unboxing a property value (E_NOINTERFACE:
// plat/Types.h).
constexpr HRESULT E_BOUNDS = static_cast<HRESULT>(0x8000000Bu);

enum class DeviceInformationKind : std::int32_t {
  Unknown = 0,
  DeviceInterface = 1,
  DeviceContainer = 2,
  Device = 3,
  DeviceInterfaceClass = 4,
  AssociationEndpoint = 5,
  AssociationEndpointContainer = 6,
  AssociationEndpointService = 7,
  DevicePanel = 8,
};

namespace detail {
struct DeviceInformationObject;
struct DeviceInformationPairingObject;
struct DevicePropertyValueObject;
struct DeviceWatcherObject;
struct DeviceInformationUpdateObject;
}  // namespace detail

// Windows.Devices.Enumeration.DeviceInformationPairing.
class PLAT_API DeviceInformationPairing {
 public:
  DeviceInformationPairing() = default;
  explicit DeviceInformationPairing(std::shared_ptr<detail::DeviceInformationPairingObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  bool IsPaired() const;
  // --- pairing and unpairing (BleWatcher, WiFiDirect) ---
  bool CanPair() const;
  DevicePairingProtectionLevel ProtectionLevel() const;
  // Completes with the unpairing status; AlreadyUnpaired for a device that is not paired.
  IAsyncOperation<DeviceUnpairingResult> UnpairAsync() const;
  // The custom pairing of this device (the same object on every call).
  DeviceInformationCustomPairing Custom() const;

  const std::shared_ptr<detail::DeviceInformationPairingObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::DeviceInformationPairingObject> object_;
};

// A value of the property map (the platform's boxed IInspectable). Only text values are
// read by the library.
class PLAT_API DevicePropertyValue {
 public:
  DevicePropertyValue() = default;
  explicit DevicePropertyValue(std::shared_ptr<const detail::DevicePropertyValueObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  // Whether the value is a text (unbox_value<hstring> would succeed).
  bool IsText() const;
  // The text; raises E_NOINTERFACE when the value is none or not a text.
  std::u16string AsText() const;

 private:
  std::shared_ptr<const detail::DevicePropertyValueObject> object_;
};

// The property map of a device information (IMapView<hstring, IInspectable>): the properties
// that were asked for as additional properties, plus the ones the platform always fills in.
class PLAT_API DevicePropertyMap {
 public:
  DevicePropertyMap() = default;
  explicit DevicePropertyMap(std::shared_ptr<const detail::DeviceInformationObject> o)
      : object_(std::move(o)) {}

  std::uint32_t Size() const;
  bool HasKey(const std::u16string& name) const;
  // Raises E_BOUNDS when the map has no such key (IMapView::Lookup). A property that was
  // asked for but has no value is present with a none value.
  DevicePropertyValue Lookup(const std::u16string& name) const;

 private:
  std::shared_ptr<const detail::DeviceInformationObject> object_;
};

class DeviceInformationCollection;
class DeviceWatcher;

// Windows.Devices.Enumeration.DeviceInformation.
class PLAT_API DeviceInformation {
 public:
  DeviceInformation() = default;
  explicit DeviceInformation(std::shared_ptr<detail::DeviceInformationObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  std::u16string Id() const;
  std::u16string Name() const;
  DeviceInformationKind Kind() const;
  // Whether the device is enabled, and whether it is the default device of its category.
  bool IsEnabled() const;
  bool IsDefault() const;
  DevicePropertyMap Properties() const;
  // None when the device has no pairing object.
  DeviceInformationPairing Pairing() const;

  // --- lookups ---
  // The devices matching an AQS filter: device interfaces when no kind is given, otherwise
  // objects of `kind`, each with the additional properties asked for. A filter that does not
  // parse fails the operation with the platform's error.
  static IAsyncOperation<DeviceInformationCollection> FindAllAsync(const std::u16string& aqsFilter);
  static IAsyncOperation<DeviceInformationCollection> FindAllAsync(
      const std::u16string& aqsFilter, const std::vector<std::u16string>& additionalProperties,
      DeviceInformationKind kind);
  // The device information of one id with the additional properties asked for; fails with
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) for an id the platform does not know.
  static IAsyncOperation<DeviceInformation> CreateFromIdAsync(
      const std::u16string& id, const std::vector<std::u16string>& additionalProperties);
  // A watcher in the Created state for objects of `kind` matching the filter.
  static DeviceWatcher CreateWatcher(const std::u16string& aqsFilter,
                                     const std::vector<std::u16string>& additionalProperties,
                                     DeviceInformationKind kind);

  const std::shared_ptr<detail::DeviceInformationObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::DeviceInformationObject> object_;
};

// The result of FindAllAsync (IVectorView<DeviceInformation>).
class PLAT_API DeviceInformationCollection {
 public:
  DeviceInformationCollection() = default;
  explicit DeviceInformationCollection(std::vector<DeviceInformation> items)
      : items_(std::make_shared<const std::vector<DeviceInformation>>(std::move(items))) {}
  explicit operator bool() const noexcept { return static_cast<bool>(items_); }

  std::uint32_t Size() const { return items_ ? static_cast<std::uint32_t>(items_->size()) : 0; }
  // Raises E_BOUNDS past the end.
  DeviceInformation GetAt(std::uint32_t index) const;
  std::vector<DeviceInformation>::const_iterator begin() const;
  std::vector<DeviceInformation>::const_iterator end() const;

 private:
  std::shared_ptr<const std::vector<DeviceInformation>> items_;
};

// What a watcher's Removed and Updated events carry.
class PLAT_API DeviceInformationUpdate {
 public:
  DeviceInformationUpdate() = default;
  explicit DeviceInformationUpdate(std::shared_ptr<const detail::DeviceInformationUpdateObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  std::u16string Id() const;
  DeviceInformationKind Kind() const;

 private:
  std::shared_ptr<const detail::DeviceInformationUpdateObject> object_;
};

enum class DeviceWatcherStatus : std::int32_t {
  Created = 0,
  Started = 1,
  EnumerationCompleted = 2,
  Stopping = 3,
  Stopped = 4,
  Aborted = 5,
};

// Windows.Devices.Enumeration.DeviceWatcher. Added is raised for every matching object present
// at Start (the initial enumeration), then EnumerationCompleted once, then Added, Removed and
// Updated as objects come, go and change; Stopped once the watcher has stopped after Stop.
// Start on a watcher that is not Created, Stopped or Aborted, or Stop on one that is not
// Started or EnumerationCompleted, raises E_ILLEGAL_METHOD_CALL. A filter that does not parse
// aborts the watcher when it starts (status Aborted, then Stopped).
class PLAT_API DeviceWatcher {
 public:
  using AddedHandler = TypedEventHandler<DeviceWatcher, DeviceInformation>;
  using UpdateHandler = TypedEventHandler<DeviceWatcher, DeviceInformationUpdate>;
  // The args of EnumerationCompleted and Stopped carry nothing the library reads.
  using NotifyHandler = TypedEventHandler<DeviceWatcher, std::nullptr_t>;

  DeviceWatcher() = default;
  explicit DeviceWatcher(std::shared_ptr<detail::DeviceWatcherObject> o) : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  event_token Added(AddedHandler handler) const;
  void Added(event_token token) const;
  event_token Removed(UpdateHandler handler) const;
  void Removed(event_token token) const;
  event_token Updated(UpdateHandler handler) const;
  void Updated(event_token token) const;
  event_token EnumerationCompleted(NotifyHandler handler) const;
  void EnumerationCompleted(event_token token) const;
  event_token Stopped(NotifyHandler handler) const;
  void Stopped(event_token token) const;

  DeviceWatcherStatus Status() const;
  void Start() const;
  void Stop() const;

  const std::shared_ptr<detail::DeviceWatcherObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::DeviceWatcherObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
