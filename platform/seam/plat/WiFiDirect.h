// Wi-Fi Direct (Windows.Devices.WiFiDirect), as the library uses it: the advertisement
// publisher with its advertisement and status, the connection listener and the requests it
// reports, and devices connected with connection parameters.
//
// Objects are value handles: copies refer to the same platform object, a default-constructed
// handle is "none" (tests false); New() activates a new platform object. Every member may
// raise plat::hresult_error.
//
// Threads: StatusChanged, ConnectionRequested and ConnectionStatusChanged are raised on
// platform worker threads. A report is in flight from the moment the platform decides to
// raise it: the handlers registered then are called, even if one was removed meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/Async.h"
#include "plat/DeviceEnumeration.h"
#include "plat/Foundation.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

enum class WiFiDirectAdvertisementListenStateDiscoverability : std::int32_t {
  None = 0,
  Normal = 1,
  Intensive = 2,
};

enum class WiFiDirectAdvertisementPublisherStatus : std::int32_t {
  Created = 0,
  Started = 1,
  Stopped = 2,
  Aborted = 3,
};

enum class WiFiDirectError : std::int32_t {
  Success = 0,
  RadioNotAvailable = 1,
  ResourceInUse = 2,
};

enum class WiFiDirectConnectionStatus : std::int32_t {
  Disconnected = 0,
  Connected = 1,
};

namespace detail {
struct WiFiDirectPublisherObject;
struct WiFiDirectListenerObject;
struct WiFiDirectRequestObject;
struct WiFiDirectDeviceObject;
}  // namespace detail

// What the publisher advertises. Belongs to its publisher; set before Start.
class PLAT_API WiFiDirectAdvertisement {
 public:
  WiFiDirectAdvertisement() = default;
  explicit WiFiDirectAdvertisement(std::shared_ptr<detail::WiFiDirectPublisherObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  WiFiDirectAdvertisementListenStateDiscoverability ListenStateDiscoverability() const;
  void ListenStateDiscoverability(WiFiDirectAdvertisementListenStateDiscoverability value);
  // true: this device forms the group as its owner.
  bool IsAutonomousGroupOwnerEnabled() const;
  void IsAutonomousGroupOwnerEnabled(bool value);

 private:
  std::shared_ptr<detail::WiFiDirectPublisherObject> object_;
};

class PLAT_API WiFiDirectAdvertisementPublisherStatusChangedEventArgs {
 public:
  WiFiDirectAdvertisementPublisherStatusChangedEventArgs(
      WiFiDirectAdvertisementPublisherStatus status, WiFiDirectError error)
      : status_(status), error_(error) {}
  WiFiDirectAdvertisementPublisherStatus Status() const;
  WiFiDirectError Error() const;

 private:
  WiFiDirectAdvertisementPublisherStatus status_;
  WiFiDirectError error_;
};

class PLAT_API WiFiDirectAdvertisementPublisher {
 public:
  using StatusChangedHandler =
      TypedEventHandler<WiFiDirectAdvertisementPublisher,
                        WiFiDirectAdvertisementPublisherStatusChangedEventArgs>;

  WiFiDirectAdvertisementPublisher() = default;  // none
  explicit WiFiDirectAdvertisementPublisher(std::shared_ptr<detail::WiFiDirectPublisherObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  const std::shared_ptr<detail::WiFiDirectPublisherObject>& object() const { return object_; }

  // A new publisher in the Created status.
  static WiFiDirectAdvertisementPublisher New();

  WiFiDirectAdvertisement Advertisement() const;
  WiFiDirectAdvertisementPublisherStatus Status() const;
  event_token StatusChanged(StatusChangedHandler handler) const;
  void StatusChanged(event_token token) const;
  // The outcome of Start arrives as status reports (Started, or Aborted with the error);
  // Stop makes it Stopped and reports that to the handlers registered then.
  void Start() const;
  void Stop() const;

  friend bool operator==(const WiFiDirectAdvertisementPublisher& a,
                         const WiFiDirectAdvertisementPublisher& b) {
    return a.object_ == b.object_;
  }

 private:
  std::shared_ptr<detail::WiFiDirectPublisherObject> object_;
};

// One device's request to connect, as the listener reports it.
class PLAT_API WiFiDirectConnectionRequest {
 public:
  WiFiDirectConnectionRequest() = default;
  explicit WiFiDirectConnectionRequest(std::shared_ptr<detail::WiFiDirectRequestObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  const std::shared_ptr<detail::WiFiDirectRequestObject>& object() const { return object_; }

  // The requesting device (an association endpoint): its Id and Name.
  plat::DeviceInformation DeviceInformation() const;

 private:
  std::shared_ptr<detail::WiFiDirectRequestObject> object_;
};

class PLAT_API WiFiDirectConnectionRequestedEventArgs {
 public:
  explicit WiFiDirectConnectionRequestedEventArgs(std::shared_ptr<detail::WiFiDirectRequestObject> o)
      : object_(std::move(o)) {}
  WiFiDirectConnectionRequest GetConnectionRequest() const;

 private:
  std::shared_ptr<detail::WiFiDirectRequestObject> object_;
};

class PLAT_API WiFiDirectConnectionListener {
 public:
  using ConnectionRequestedHandler =
      TypedEventHandler<WiFiDirectConnectionListener, WiFiDirectConnectionRequestedEventArgs>;

  WiFiDirectConnectionListener() = default;  // none
  explicit WiFiDirectConnectionListener(std::shared_ptr<detail::WiFiDirectListenerObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  const std::shared_ptr<detail::WiFiDirectListenerObject>& object() const { return object_; }

  // A new listener: devices that ask this PC to connect are reported to its handlers.
  static WiFiDirectConnectionListener New();

  event_token ConnectionRequested(ConnectionRequestedHandler handler) const;
  void ConnectionRequested(event_token token) const;

  friend bool operator==(const WiFiDirectConnectionListener& a,
                         const WiFiDirectConnectionListener& b) {
    return a.object_ == b.object_;
  }

 private:
  std::shared_ptr<detail::WiFiDirectListenerObject> object_;
};

// How to connect: GroupOwnerIntent 0 (rather a client) to 15 (must be the group owner).
class PLAT_API WiFiDirectConnectionParameters {
 public:
  std::int16_t GroupOwnerIntent() const { return groupOwnerIntent_; }
  void GroupOwnerIntent(std::int16_t value) { groupOwnerIntent_ = value; }

 private:
  std::int16_t groupOwnerIntent_ = 14;
};

class PLAT_API WiFiDirectDevice {
 public:
  using ConnectionStatusChangedHandler = TypedEventHandler<WiFiDirectDevice, std::nullptr_t>;

  WiFiDirectDevice() = default;  // none
  explicit WiFiDirectDevice(std::shared_ptr<detail::WiFiDirectDeviceObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  const std::shared_ptr<detail::WiFiDirectDeviceObject>& object() const { return object_; }

  // Connects to the device of `deviceId` (the requester's device information id). Completes
  // with none when no connection came about.
  static IAsyncOperation<WiFiDirectDevice> FromIdAsync(
      const std::u16string& deviceId, const WiFiDirectConnectionParameters& parameters);

  WiFiDirectConnectionStatus ConnectionStatus() const;
  std::u16string DeviceId() const;
  event_token ConnectionStatusChanged(ConnectionStatusChangedHandler handler) const;
  void ConnectionStatusChanged(event_token token) const;
  // Ends the connection (IClosable).
  void Close() const;

  friend bool operator==(const WiFiDirectDevice& a, const WiFiDirectDevice& b) {
    return a.object_ == b.object_;
  }

 private:
  std::shared_ptr<detail::WiFiDirectDeviceObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
