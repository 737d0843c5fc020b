// The simulated phones as GATT peripherals and the PC's GATT client objects for them:
// BluetoothLEDevice's connection members, GattDeviceService, GattSession and
// GattCharacteristic.
//
// Locks: the peripheral table lock (World::mu) may be taken before a device object's lock
// (LeDeviceObject::mu), never the other way round. No lock is held while an event is raised
// or an operation completes; events reach the PC through one ordered queue per phone that a
// platform worker drains.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ble/Devices.h"
#include "ble/GattSession.h"
#include "core/SimKit.h"
#include "plat/GattClient.h"
#include "sim/Devices.h"
#include "sim/GattPeripheral.h"

namespace plat::detail {

// The GATT client side of one BluetoothLEDevice object.
struct GattClientLink {
  // Users copy the shared pointer to the link under the device lock, then add, remove or raise
  // after releasing it, so a handler can call back into the device without deadlock.
  sim::detail::EventSource<plat::BluetoothLEDevice, std::nullptr_t> statusChanged;
  // guarded by LeDeviceObject::mu
  plat::BluetoothConnectionStatus status = plat::BluetoothConnectionStatus::Disconnected;
  // Set by BluetoothLEDevice::Close and not cleared again; afterwards a request for services or a
  // new status handler throws.
  bool closed = false;
};

// Refers to the phone by address, not by pointer. Each operation looks the phone up again, so a
// service that outlives its phone reports Unreachable.
struct GattDeviceServiceObject {
  std::uint64_t address = 0;
  plat::guid uuid;
  std::shared_ptr<GattSessionObject> session = std::make_shared<GattSessionObject>();
  // Atomic because Close sets it without a lock, while operations and SendToPc read it from other
  // threads.
  std::atomic<bool> closed{false};
};

struct GattCharacteristicObject {
  std::uint64_t address = 0;
  std::uint16_t shortId = 0;
  std::shared_ptr<GattDeviceServiceObject> service;  // a characteristic keeps its service
  sim::detail::EventSource<plat::GattCharacteristic, plat::GattValueChangedEventArgs> valueChanged;
};

}  // namespace plat::detail

namespace sim {

namespace {

using plat::detail::GattCharacteristicObject;
using plat::detail::GattClientLink;
using plat::detail::GattDeviceServiceObject;
using plat::detail::LeDeviceObject;

// Short ids, widened with FromShortId where the PC side sees or compares a full UUID. Values sent
// on kChannel need a descriptor value of 2 (indicate), those on kMessage a value of 1 (notify).
constexpr std::uint16_t kLinkService = 0x5246;
constexpr std::uint16_t kChannel = 0x0722;
constexpr std::uint16_t kMessage = 0x0726;
constexpr std::size_t kWritesKept = 4096;

// One phone and what the PC has set up on it, with the fields guarded by World::mu. The lists hold
// weak pointers so that being listed does not keep a PC object alive. The phone itself is shared,
// so a worker can finish its queue after the phone has left the table.
struct Peripheral {
  GattPeripheralConfig config;
  bool radioOn = true;
  bool inRange = true;
  // Kept per phone, not per characteristic object: a descriptor write through one object switches
  // on delivery to the other live objects with the same id too.
  std::int32_t channelCccd = 0;
  std::int32_t messageCccd = 0;
  // Total of accepted writes; it is not lowered when old entries fall out of `writes` or the list
  // is cleared.
  std::uint64_t writeCount = 0;
  std::deque<GattPeripheralWrite> writes;
  std::vector<std::weak_ptr<LeDeviceObject>> devices;
  std::vector<std::weak_ptr<GattCharacteristicObject>> characteristics;
  // What the PC is still to be told, in order; a worker drains it while `draining`.
  std::deque<std::function<void()>> deliveries;
  bool draining = false;

  bool Reachable() const { return radioOn && inRange; }
};

struct World {
  std::mutex mu;
  std::map<std::uint64_t, std::shared_ptr<Peripheral>> peripherals;  // guarded by mu
};

World& TheWorld() {
  static World* world = new World();  // platform workers may outlive static destruction
  return *world;
}

// Drops everything above 48 bits, so 0xAB010203040506 and 0x010203040506 name the same phone.
std::uint64_t Key(std::uint64_t address) { return address & 0xFFFFFFFFFFFFull; }

// Call with World::mu held. The returned pointer keeps the phone alive, but its fields still need
// the lock.
std::shared_ptr<Peripheral> FindLocked(std::uint64_t address) {
  auto it = TheWorld().peripherals.find(Key(address));
  return it == TheWorld().peripherals.end() ? nullptr : it->second;
}

// Takes one delivery at a time and runs it with the lock released, so a handler may call back into
// the simulator.
void DrainDeliveries(const std::shared_ptr<Peripheral>& p) {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard<std::mutex> lock(TheWorld().mu);
      if (p->deliveries.empty()) {
        // Cleared under the same lock as the empty check. Otherwise a delivery queued between the
        // two would see a worker still marked as running and be left in the queue.
        p->draining = false;
        return;
      }
      next = std::move(p->deliveries.front());
      p->deliveries.pop_front();
    }
    next();
  }
}

// Queues a delivery to the PC; call with World::mu held.
void DeliverLocked(const std::shared_ptr<Peripheral>& p, std::function<void()> fn) {
  p->deliveries.push_back(std::move(fn));
  // The running worker will reach the new entry; a second worker could run deliveries out of
  // order.
  if (p->draining) return;
  p->draining = true;
  detail::PostTask([p] { DrainDeliveries(p); });
}

// Call with the device's mu held. The link is made once and then kept, so handlers stay registered
// across disconnects.
GattClientLink& LinkLocked(LeDeviceObject& device) {
  if (!device.gattLink) device.gattLink = std::make_shared<GattClientLink>();
  return *device.gattLink;
}

void Prune(std::vector<std::weak_ptr<LeDeviceObject>>& v) {
  std::erase_if(v, [](const std::weak_ptr<LeDeviceObject>& w) { return w.expired(); });
}

// The connection of every open device object of `p` goes down; call with World::mu held.
void DropConnectionLocked(const std::shared_ptr<Peripheral>& p) {
  // Subscriptions end with the connection, so after reconnecting the PC must write the descriptors
  // again before values arrive.
  p->channelCccd = 0;
  p->messageCccd = 0;
  Prune(p->devices);
  for (auto& weak : p->devices) {
    auto device = weak.lock();
    if (!device) continue;
    std::shared_ptr<GattClientLink> link;
    {
      std::lock_guard<std::mutex> lock(device->mu);
      // Objects that were closed or not connected have nothing to lose, so they get no event.
      if (!device->gattLink || device->gattLink->closed ||
          device->gattLink->status != plat::BluetoothConnectionStatus::Connected) {
        continue;
      }
      device->gattLink->status = plat::BluetoothConnectionStatus::Disconnected;
      link = device->gattLink;
    }
    // Queued because World::mu is held here. The lambda owns the device and its link, so both
    // still exist when the worker raises the event.
    DeliverLocked(p, [device, link] { link->statusChanged.Raise(plat::BluetoothLEDevice(device), nullptr); });
  }
}

plat::GattCommunicationStatus ToPlat(GattStatus s) {
  // The cast relies on both enums using the same numbers; a status added to one must have the same
  // value in the other.
  return static_cast<plat::GattCommunicationStatus>(s);
}

[[noreturn]] void ThrowClosed() {
  throw plat::hresult_error(plat::RO_E_CLOSED, u"The object has been closed.");
}

// Queues one value for each live characteristic object with that id whose service is open. True
// means at least one delivery was queued, not that a handler has run. Null data or zero length
// sends an empty value.
bool SendToPc(std::uint64_t address, std::uint16_t characteristic, std::int32_t needed,
              const std::uint8_t* data, std::uint32_t length) {
  std::vector<std::uint8_t> bytes;
  if (data && length) bytes.assign(data, data + length);
  plat::IBuffer value(std::move(bytes));
  std::lock_guard<std::mutex> lock(TheWorld().mu);
  auto p = FindLocked(address);
  if (!p || !p->Reachable()) return false;
  // The comparison is exact: an indication needs a stored 2, so a stored 1 or 0 makes the call
  // return false.
  if ((characteristic == kChannel ? p->channelCccd : p->messageCccd) != needed) return false;
  bool sent = false;
  std::erase_if(p->characteristics,
                [](const std::weak_ptr<GattCharacteristicObject>& w) { return w.expired(); });
  for (auto& weak : p->characteristics) {
    auto c = weak.lock();
    if (!c || c->shortId != characteristic || c->service->closed.load()) continue;
    DeliverLocked(p, [c, value] {
      c->valueChanged.Raise(plat::GattCharacteristic(c), plat::GattValueChangedEventArgs(value));
    });
    sent = true;
  }
  return sent;
}

}  // namespace

void AddGattPeripheral(const GattPeripheralConfig& config) {
  {
    std::lock_guard<std::mutex> lock(TheWorld().mu);
    auto& slot = TheWorld().peripherals[Key(config.address)];
    // A phone added again keeps its reach, subscriptions, recorded writes and open devices; just
    // its configuration is replaced.
    if (!slot) slot = std::make_shared<Peripheral>();
    slot->config = config;
  }
  // World::mu is already released here, so it is not held while the known-device table takes its
  // own lock.
  if (config.knownToPc) {
    LeDeviceConfig le;
    // Starts from the existing entry so that settings not overwritten below, such as pairing,
    // survive.
    if (auto existing = GetLeDevice(config.address)) le = *existing;
    le.address = config.address;
    le.name = config.name;
    le.hasDeviceInformation = config.hasDeviceInformation;
    AddLeDevice(le);
  }
}

void RemoveGattPeripheral(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheWorld().mu);
  auto p = FindLocked(address);
  if (!p) return;
  // Must come before the phone leaves the table, so connected devices are marked disconnected.
  // Their queued events still go out, because the worker holds the phone itself.
  DropConnectionLocked(p);
  TheWorld().peripherals.erase(Key(address));
}

std::optional<GattPeripheralConfig> GetGattPeripheral(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheWorld().mu);
  auto p = FindLocked(address);
  if (!p) return std::nullopt;
  return p->config;
}

static void SetReach(std::uint64_t address, bool radio, bool on) {
  std::lock_guard<std::mutex> lock(TheWorld().mu);
  auto p = FindLocked(address);
  if (!p) return;
  bool was = p->Reachable();
  (radio ? p->radioOn : p->inRange) = on;
  // Acts just on the change from reachable to unreachable: with the radio already off, going out
  // of range drops nothing more. Becoming reachable again does not reconnect; the PC has to ask
  // for services.
  if (was && !p->Reachable()) DropConnectionLocked(p);
}

void SetGattPeripheralRadio(std::uint64_t address, bool on) { SetReach(address, true, on); }
void SetGattPeripheralInRange(std::uint64_t address, bool inRange) {
  SetReach(address, false, inRange);
}

bool GattPeripheralIndicate(std::uint64_t address, const std::uint8_t* data,
                            std::uint32_t length) {
  return SendToPc(address, kChannel, 2, data, length);
}

bool GattPeripheralNotify(std::uint64_t address, const std::uint8_t* data, std::uint32_t length) {
  return SendToPc(address, kMessage, 1, data, length);
}

// Counts connected device objects, not phones: two open handles objects for one address give
// openDevices 2. An unknown address returns the default state.
GattPeripheralState GetGattPeripheralState(std::uint64_t address) {
  GattPeripheralState state;
  std::lock_guard<std::mutex> lock(TheWorld().mu);
  auto p = FindLocked(address);
  if (!p) return state;
  Prune(p->devices);
  for (auto& weak : p->devices) {
    auto device = weak.lock();
    if (!device) continue;
    std::lock_guard<std::mutex> dlock(device->mu);
    if (device->gattLink && !device->gattLink->closed &&
        device->gattLink->status == plat::BluetoothConnectionStatus::Connected) {
      ++state.openDevices;
    }
  }
  state.connected = state.openDevices > 0;
  state.channelCccd = p->channelCccd;
  state.messageCccd = p->messageCccd;
  state.writeCount = p->writeCount;
  return state;
}

// Returns a copy, oldest first, holding at most the last kWritesKept writes.
std::vector<GattPeripheralWrite> GattPeripheralWrites(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheWorld().mu);
  auto p = FindLocked(address);
  if (!p) return {};
  return std::vector<GattPeripheralWrite>(p->writes.begin(), p->writes.end());
}

void ClearGattPeripheralWrites(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheWorld().mu);
  if (auto p = FindLocked(address)) p->writes.clear();
}

}  // namespace sim

// ------------------------------------------------------------------------------------------
// The seam: what the PC's GATT client calls do in this world.

namespace plat {

using sim::detail::StartOperation;
using sim::detail::ThrowIfInjected;

BluetoothConnectionStatus BluetoothLEDevice::ConnectionStatus() const {
  ThrowIfInjected("BluetoothLEDevice.ConnectionStatus");
  if (!object_) return BluetoothConnectionStatus::Disconnected;
  std::lock_guard<std::mutex> lock(object_->mu);
  if (!object_->gattLink || object_->gattLink->closed) return BluetoothConnectionStatus::Disconnected;
  return object_->gattLink->status;
}

event_token BluetoothLEDevice::ConnectionStatusChanged(ConnectionStatusChangedHandler handler) const {
  ThrowIfInjected("BluetoothLEDevice.ConnectionStatusChanged");
  if (!object_) return event_token{};
  std::shared_ptr<detail::GattClientLink> link;
  {
    // Both locks are needed, in this order, because a first use creates the link and also lists
    // the device with its phone. Subscribing does not connect; the status stays Disconnected until
    // services are requested.
    std::lock_guard<std::mutex> lock(sim::TheWorld().mu);
    std::lock_guard<std::mutex> dlock(object_->mu);
    if (!object_->gattLink) {
      sim::LinkLocked(*object_);
      if (auto p = sim::FindLocked(object_->address)) p->devices.push_back(object_);
    }
    if (object_->gattLink->closed) sim::ThrowClosed();
    link = object_->gattLink;
  }
  return link->statusChanged.Add(std::move(handler));
}

void BluetoothLEDevice::ConnectionStatusChanged(event_token token) const {
  // Removal does nothing on an empty handle or one without a link, and it still works after Close.
  if (!object_) return;
  std::shared_ptr<detail::GattClientLink> link;
  {
    std::lock_guard<std::mutex> lock(object_->mu);
    link = object_->gattLink;
  }
  if (link) link->statusChanged.Remove(token);
}

IAsyncOperation<GattDeviceServicesResult> BluetoothLEDevice::GetGattServicesForUuidAsync(
    const guid& serviceUuid, BluetoothCacheMode) const {
  auto device = object_;
  // An empty handle throws straight from the call, whereas a closed device throws inside the
  // operation.
  if (!device) sim::ThrowClosed();
  return StartOperation<GattDeviceServicesResult>(
      "BluetoothLEDevice.GetGattServicesForUuidAsync",
      [device, serviceUuid]() -> GattDeviceServicesResult {
        // Filled just when this request changes the status, so asking again on a connected device
        // raises no second event.
        std::shared_ptr<detail::GattClientLink> raise;
        GattDeviceServicesResult result;
        {
          std::lock_guard<std::mutex> lock(sim::TheWorld().mu);
          std::lock_guard<std::mutex> dlock(device->mu);
          auto& link = sim::LinkLocked(*device);
          if (link.closed) sim::ThrowClosed();
          auto p = sim::FindLocked(device->address);
          // Both failure returns come before the status change, so a failed request leaves the
          // link as it was.
          if (!p || !p->Reachable()) {
            return GattDeviceServicesResult(GattCommunicationStatus::Unreachable, {});
          }
          if (p->config.servicesStatus != sim::GattStatus::Success) {
            return GattDeviceServicesResult(sim::ToPlat(p->config.servicesStatus), {});
          }
          // Asking for services brings the connection up.
          sim::Prune(p->devices);
          bool listed = false;
          // Subscribing to the status event may already have listed this object; a second entry
          // would count it twice in openDevices.
          for (auto& w : p->devices) listed = listed || w.lock() == device;
          if (!listed) p->devices.push_back(device);
          if (link.status != BluetoothConnectionStatus::Connected) {
            link.status = BluetoothConnectionStatus::Connected;
            raise = device->gattLink;
          }
          std::vector<GattDeviceService> services;
          // A phone without the link service, or a request for another UUID, still gives Success,
          // with an empty list.
          if (p->config.publishesLinkService &&
              serviceUuid == BluetoothUuidHelper::FromShortId(sim::kLinkService)) {
            auto service = std::make_shared<detail::GattDeviceServiceObject>();
            service->address = device->address;
            service->uuid = serviceUuid;
            services.emplace_back(std::move(service));
          }
          result = GattDeviceServicesResult(GattCommunicationStatus::Success, std::move(services));
        }
        // Raised after both locks are released and before the result is returned, so the device
        // already reads Connected when the event is raised.
        if (raise) raise->statusChanged.Raise(BluetoothLEDevice(device), nullptr);
        return result;
      });
}

void BluetoothLEDevice::Close() const {
  ThrowIfInjected("BluetoothLEDevice.Close");
  if (!object_) return;
  std::uint32_t delayMs = 0;
  {
    std::lock_guard<std::mutex> lock(sim::TheWorld().mu);
    if (auto p = sim::FindLocked(object_->address)) delayMs = p->config.closeDelayMs;
  }
  // Sleeps with no lock held, so a slow close does not stall other phones or operations.
  if (delayMs) Sleep(delayMs);
  std::lock_guard<std::mutex> lock(object_->mu);
  // Makes the link if there was none, so that the closed mark is kept even for a device that was
  // not used before. No status event is raised for a close by the PC itself.
  auto& link = sim::LinkLocked(*object_);
  link.closed = true;
  link.status = BluetoothConnectionStatus::Disconnected;
}

void GattSession::Close() const {
  ThrowIfInjected("GattSession.Close");
  if (object_) object_->closed = true;
}

guid GattDeviceService::Uuid() const {
  if (!object_) sim::ThrowClosed();
  return object_->uuid;
}

GattSession GattDeviceService::Session() const {
  ThrowIfInjected("GattDeviceService.Session");
  if (!object_ || object_->closed) sim::ThrowClosed();
  // Each call wraps the service's one session object, so closing one of these handles marks the
  // session closed for the others.
  return GattSession(object_->session);
}

void GattDeviceService::Close() const {
  ThrowIfInjected("GattDeviceService.Close");
  if (object_) object_->closed = true;
}

IAsyncOperation<GattCharacteristicsResult> GattDeviceService::GetCharacteristicsAsync(
    BluetoothCacheMode) const {
  auto service = object_;
  if (!service) sim::ThrowClosed();
  return StartOperation<GattCharacteristicsResult>(
      "GattDeviceService.GetCharacteristicsAsync", [service]() -> GattCharacteristicsResult {
        if (service->closed) sim::ThrowClosed();
        std::lock_guard<std::mutex> lock(sim::TheWorld().mu);
        auto p = sim::FindLocked(service->address);
        if (!p || !p->Reachable()) {
          return GattCharacteristicsResult(GattCommunicationStatus::Unreachable, {});
        }
        if (p->config.characteristicsStatus != sim::GattStatus::Success) {
          return GattCharacteristicsResult(sim::ToPlat(p->config.characteristicsStatus), {});
        }
        // Works on a copy so the configuration stays unchanged. With others {0x1111} and both
        // flags set, the order is 0x1111, 0x0722, 0x0726.
        std::vector<std::uint16_t> ids = p->config.otherCharacteristics;
        if (p->config.hasChannel) ids.push_back(sim::kChannel);
        if (p->config.hasMessage) ids.push_back(sim::kMessage);
        std::vector<GattCharacteristic> list;
        std::erase_if(p->characteristics,
                      [](const std::weak_ptr<detail::GattCharacteristicObject>& w) {
                        return w.expired();
                      });
        for (auto id : ids) {
          // Each request makes new objects and lists them for delivery, so if the results of two
          // requests are both still held, one sent value reaches both sets.
          auto c = std::make_shared<detail::GattCharacteristicObject>();
          c->address = service->address;
          c->shortId = id;
          c->service = service;
          p->characteristics.push_back(c);
          list.emplace_back(std::move(c));
        }
        return GattCharacteristicsResult(GattCommunicationStatus::Success, std::move(list));
      });
}

guid GattCharacteristic::Uuid() const {
  if (!object_) sim::ThrowClosed();
  return BluetoothUuidHelper::FromShortId(object_->shortId);
}

IAsyncOperation<GattCommunicationStatus>
GattCharacteristic::WriteClientCharacteristicConfigurationDescriptorAsync(
    GattClientCharacteristicConfigurationDescriptorValue value) const {
  auto c = object_;
  if (!c) sim::ThrowClosed();
  return StartOperation<GattCommunicationStatus>(
      "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync",
      [c, value]() -> GattCommunicationStatus {
        if (c->service->closed) sim::ThrowClosed();
        std::lock_guard<std::mutex> lock(sim::TheWorld().mu);
        auto p = sim::FindLocked(c->address);
        if (!p || !p->Reachable()) return GattCommunicationStatus::Unreachable;
        bool channel = c->shortId == sim::kChannel;
        // Only the two ids above have a stored descriptor value; any other characteristic answers
        // ProtocolError.
        if (!channel && c->shortId != sim::kMessage) return GattCommunicationStatus::ProtocolError;
        auto status = channel ? p->config.channelCccdStatus : p->config.messageCccdStatus;
        // A configured failure leaves the earlier subscription in place. On success the raw number
        // is kept, and SendToPc compares against it.
        if (status == sim::GattStatus::Success) {
          (channel ? p->channelCccd : p->messageCccd) = static_cast<std::int32_t>(value);
        }
        return sim::ToPlat(status);
      });
}

IAsyncOperation<GattCommunicationStatus> GattCharacteristic::WriteValueWithOptionAsync(
    const IBuffer& value, GattWriteOption option) const {
  auto c = object_;
  if (!c) sim::ThrowClosed();
  return StartOperation<GattCommunicationStatus>(
      "GattCharacteristic.WriteValueWithOptionAsync",
      [c, value, option]() -> GattCommunicationStatus {
        if (c->service->closed) sim::ThrowClosed();
        std::lock_guard<std::mutex> lock(sim::TheWorld().mu);
        auto p = sim::FindLocked(c->address);
        if (!p || !p->Reachable()) return GattCommunicationStatus::Unreachable;
        // Failed writes return before this point is passed, so they are neither counted nor
        // recorded. The configured status applies with or without a response requested.
        if (p->config.writeStatus != sim::GattStatus::Success) {
          return sim::ToPlat(p->config.writeStatus);
        }
        ++p->writeCount;
        sim::GattPeripheralWrite w;
        w.characteristic = c->shortId;
        w.withResponse = option == GattWriteOption::WriteWithResponse;
        w.bytes = value.bytes();
        p->writes.push_back(std::move(w));
        // Trimmed after adding: write 4097 pushes out the first, leaving 4096 entries while
        // writeCount reads 4097.
        if (p->writes.size() > sim::kWritesKept) p->writes.pop_front();
        return GattCommunicationStatus::Success;
      });
}

// Adding a handler does not subscribe on the phone; values arrive once the descriptor has been
// written too. The handler belongs to this characteristic object, so one from a later request
// needs its own.
event_token GattCharacteristic::ValueChanged(ValueChangedHandler handler) const {
  ThrowIfInjected("GattCharacteristic.ValueChanged");
  if (!object_) sim::ThrowClosed();
  return object_->valueChanged.Add(std::move(handler));
}

void GattCharacteristic::ValueChanged(event_token token) const {
  if (object_) object_->valueChanged.Remove(token);
}

}  // namespace plat
