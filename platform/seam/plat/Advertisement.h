// Bluetooth LE advertisement scanning (Windows.Devices.Bluetooth.Advertisement), as the
// scanner uses it: the watcher with its filter and scanning mode, the advertisements it
// receives with their service UUIDs and data sections, and the watcher's stop.
//
// Objects are value handles: copies refer to the same platform object and compare equal by
// object identity; a default-constructed handle is "none" (tests false), except for
// BluetoothLEAdvertisementFilter, whose default construction makes a new filter as on the
// platform. Every member may raise plat::hresult_error.
//
// Threads: every member may be called from any thread. The watcher raises Received and
// Stopped on platform worker threads, possibly concurrently with calls on the watcher
// (including the removal of the very handler being called).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/Bluetooth.h"
#include "plat/Foundation.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

enum class BluetoothLEScanningMode : std::int32_t { Passive = 0, Active = 1, None = 2 };

enum class BluetoothLEAdvertisementType : std::int32_t {
  ConnectableUndirected = 0,
  ConnectableDirected = 1,
  ScannableUndirected = 2,
  NonConnectableUndirected = 3,
  ScanResponse = 4,
  Extended = 5,
};

enum class BluetoothLEAdvertisementWatcherStatus : std::int32_t {
  Created = 0,
  Started = 1,
  Stopping = 2,
  Stopped = 3,
  Aborted = 4,
};

// AD types the library reads.
struct BluetoothLEAdvertisementDataTypes {
  static constexpr std::uint8_t ServiceData16BitUuids = 0x16;
  static constexpr std::uint8_t CompleteLocalName = 0x09;
};

namespace detail {
struct AdvertisementObject;
struct AdvertisementWatcherObject;
struct AdvertisementReceivedObject;
}  // namespace detail

// One AD structure of an advertisement: its type and its data (without length and type).
class PLAT_API BluetoothLEAdvertisementDataSection {
 public:
  BluetoothLEAdvertisementDataSection() = default;
  BluetoothLEAdvertisementDataSection(std::uint8_t dataType, IBuffer data)
      : dataType_(dataType), data_(std::move(data)) {}

  std::uint8_t DataType() const;
  IBuffer Data() const;

 private:
  std::uint8_t dataType_ = 0;
  IBuffer data_;
};

// The advertisement's list of service UUIDs (a live view: Append changes the advertisement).
class PLAT_API BluetoothLEAdvertisementServiceUuids {
 public:
  explicit BluetoothLEAdvertisementServiceUuids(std::shared_ptr<detail::AdvertisementObject> o)
      : object_(std::move(o)) {}
  std::uint32_t Size() const;
  guid GetAt(std::uint32_t index) const;
  void Append(const guid& uuid);

 private:
  std::shared_ptr<detail::AdvertisementObject> object_;
};

// The payload of an advertisement or scan response, or the pattern of a filter.
class PLAT_API BluetoothLEAdvertisement {
 public:
  BluetoothLEAdvertisement() = default;
  explicit BluetoothLEAdvertisement(std::shared_ptr<detail::AdvertisementObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  BluetoothLEAdvertisementServiceUuids ServiceUuids() const;
  // The complete or shortened local name; empty when none was advertised.
  std::u16string LocalName() const;
  // Every data section, in advertised order.
  std::vector<BluetoothLEAdvertisementDataSection> DataSections() const;
  // A read-only list of the data sections of one AD type, in advertised order.
  std::vector<BluetoothLEAdvertisementDataSection> GetSectionsByType(std::uint8_t type) const;

  const std::shared_ptr<detail::AdvertisementObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::AdvertisementObject> object_;
};

// A filter: an advertisement pattern the received advertisements must match.
class PLAT_API BluetoothLEAdvertisementFilter {
 public:
  BluetoothLEAdvertisementFilter();  // a new, empty filter
  BluetoothLEAdvertisement Advertisement() const;

  const BluetoothLEAdvertisement& advertisement() const { return advertisement_; }

 private:
  BluetoothLEAdvertisement advertisement_;
};

class PLAT_API BluetoothLEAdvertisementReceivedEventArgs {
 public:
  explicit BluetoothLEAdvertisementReceivedEventArgs(
      std::shared_ptr<detail::AdvertisementReceivedObject> o)
      : object_(std::move(o)) {}

  BluetoothLEAdvertisement Advertisement() const;
  std::uint64_t BluetoothAddress() const;
  BluetoothLEAdvertisementType AdvertisementType() const;
  std::int16_t RawSignalStrengthInDBm() const;

 private:
  std::shared_ptr<detail::AdvertisementReceivedObject> object_;
};

class PLAT_API BluetoothLEAdvertisementWatcherStoppedEventArgs {
 public:
  explicit BluetoothLEAdvertisementWatcherStoppedEventArgs(BluetoothError error)
      : error_(error) {}
  BluetoothError Error() const;

 private:
  BluetoothError error_;
};

class PLAT_API BluetoothLEAdvertisementWatcher {
 public:
  using ReceivedHandler = TypedEventHandler<BluetoothLEAdvertisementWatcher,
                                            BluetoothLEAdvertisementReceivedEventArgs>;
  using StoppedHandler = TypedEventHandler<BluetoothLEAdvertisementWatcher,
                                           BluetoothLEAdvertisementWatcherStoppedEventArgs>;

  BluetoothLEAdvertisementWatcher() = default;  // none
  // A new watcher in the Created state that lets through only what matches `filter`.
  explicit BluetoothLEAdvertisementWatcher(const BluetoothLEAdvertisementFilter& filter);
  explicit BluetoothLEAdvertisementWatcher(std::shared_ptr<detail::AdvertisementWatcherObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  BluetoothLEScanningMode ScanningMode() const;
  void ScanningMode(BluetoothLEScanningMode mode);
  BluetoothLEAdvertisementWatcherStatus Status() const;

  event_token Received(ReceivedHandler handler);
  void Received(event_token token);
  event_token Stopped(StoppedHandler handler);
  void Stopped(event_token token);

  void Start();
  void Stop();

  const std::shared_ptr<detail::AdvertisementWatcherObject>& object() const { return object_; }
  friend bool operator==(const BluetoothLEAdvertisementWatcher& a,
                         const BluetoothLEAdvertisementWatcher& b) {
    return a.object_ == b.object_;
  }

 private:
  std::shared_ptr<detail::AdvertisementWatcherObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
