// Advertisement scanning in the simulated world: filters, watchers with their status and
// handlers, and the packets phones send (control API sim/Advertiser.h).
//
// Locks: the world's watcher list (Scanning::mu), each watcher's mu, each advertisement's mu,
// taken in that order and never held while a handler runs.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/SimKit.h"
#include "plat/Advertisement.h"
#include "sim/Advertiser.h"

namespace plat::detail {

struct AdvertisementObject {
  mutable std::mutex mu;
  std::vector<guid> serviceUuids;                            // guarded by mu
  std::vector<std::pair<std::uint8_t, IBuffer>> sections;  // guarded by mu
  std::u16string localName;                                  // guarded by mu
};

struct AdvertisementReceivedObject {
  std::shared_ptr<AdvertisementObject> advertisement;
  std::uint64_t address = 0;
  BluetoothLEAdvertisementType type = BluetoothLEAdvertisementType::ConnectableUndirected;
  std::int16_t rssi = 0;
};

struct AdvertisementWatcherObject {
  std::mutex mu;
  std::shared_ptr<AdvertisementObject> filter;  // the filter's advertisement pattern
  // --- guarded by mu ---
  BluetoothLEAdvertisementWatcherStatus status = BluetoothLEAdvertisementWatcherStatus::Created;
  BluetoothLEScanningMode mode = BluetoothLEScanningMode::Passive;
  std::uint32_t starts = 0;
  std::int64_t nextToken = 0;
  sim::detail::HandlerList<BluetoothLEAdvertisementWatcher::ReceivedHandler> received;
  sim::detail::HandlerList<BluetoothLEAdvertisementWatcher::StoppedHandler> stopped;
  // The watcher's events, raised one at a time and in order on a worker thread.
  std::deque<std::function<void()>> events;
  bool raising = false;
};

}  // namespace plat::detail

namespace sim {

namespace {

using plat::detail::AdvertisementObject;
using plat::detail::AdvertisementWatcherObject;
using WatcherStatus = plat::BluetoothLEAdvertisementWatcherStatus;

struct Scanning {
  std::mutex mu;
  std::vector<std::weak_ptr<AdvertisementWatcherObject>> watchers;  // guarded by mu
  std::map<std::uint64_t, std::vector<plat::guid>> advertisedUuids;  // guarded by mu
  bool scanResponsesReachPassive = true;                             // guarded by mu
};

Scanning& TheScanning() {
  static Scanning* scanning = new Scanning();
  return *scanning;
}

std::vector<std::shared_ptr<AdvertisementWatcherObject>> LiveWatchers() {
  std::vector<std::shared_ptr<AdvertisementWatcherObject>> out;
  std::lock_guard<std::mutex> lock(TheScanning().mu);
  auto& list = TheScanning().watchers;
  list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
             list.end());
  for (auto& w : list) {
    if (auto strong = w.lock()) out.push_back(std::move(strong));
  }
  return out;
}

// Queues an event of `watcher`; a worker raises the watcher's events one after the other, in
// the order they were queued, as the platform does for one watcher. A queued event holds the
// watcher; the worker that is always posted for a non-empty queue releases it.
void QueueEvent(const std::shared_ptr<AdvertisementWatcherObject>& watcher,
                std::function<void()> raise) {
  {
    std::lock_guard<std::mutex> lock(watcher->mu);
    watcher->events.push_back(std::move(raise));
    if (watcher->raising) return;
    watcher->raising = true;
  }
  detail::PostTask([watcher] {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard<std::mutex> lock(watcher->mu);
        if (watcher->events.empty()) {
          watcher->raising = false;
          return;
        }
        next = std::move(watcher->events.front());
        watcher->events.pop_front();
      }
      next();
    }
  });
}

plat::guid GuidFromLittleEndian(const std::uint8_t* p) {
  plat::guid g;
  g.Data1 = static_cast<std::uint32_t>(p[15]) << 24 | static_cast<std::uint32_t>(p[14]) << 16 |
            static_cast<std::uint32_t>(p[13]) << 8 | p[12];
  g.Data2 = static_cast<std::uint16_t>(p[11] << 8 | p[10]);
  g.Data3 = static_cast<std::uint16_t>(p[9] << 8 | p[8]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = p[7 - i];
  return g;
}

// What the platform makes of a packet's AD structures.
std::shared_ptr<AdvertisementObject> Parse(const AdvertisementPacket& packet) {
  auto object = std::make_shared<AdvertisementObject>();
  std::u16string shortName;
  for (const auto& section : packet.sections) {
    const auto& d = section.data;
    switch (section.type) {
      case 0x02:
      case 0x03:
        for (std::size_t i = 0; i + 2 <= d.size(); i += 2) {
          object->serviceUuids.push_back(
              plat::BluetoothUuidHelper::FromShortId(static_cast<std::uint32_t>(d[i] | d[i + 1] << 8)));
        }
        break;
      case 0x04:
      case 0x05:
        for (std::size_t i = 0; i + 4 <= d.size(); i += 4) {
          std::uint32_t id = static_cast<std::uint32_t>(d[i]) |
                             static_cast<std::uint32_t>(d[i + 1]) << 8 |
                             static_cast<std::uint32_t>(d[i + 2]) << 16 |
                             static_cast<std::uint32_t>(d[i + 3]) << 24;
          object->serviceUuids.push_back(plat::BluetoothUuidHelper::FromShortId(id));
        }
        break;
      case 0x06:
      case 0x07:
        for (std::size_t i = 0; i + 16 <= d.size(); i += 16) {
          object->serviceUuids.push_back(GuidFromLittleEndian(d.data() + i));
        }
        break;
      case 0x08:
        shortName = detail::Utf16(std::string(d.begin(), d.end()));
        break;
      case 0x09:
        object->localName = detail::Utf16(std::string(d.begin(), d.end()));
        break;
      default:
        break;
    }
    object->sections.emplace_back(section.type, plat::IBuffer(d));
  }
  if (object->localName.empty()) object->localName = shortName;
  return object;
}

bool Contains(const std::vector<plat::guid>& list, const plat::guid& uuid) {
  return std::find(list.begin(), list.end(), uuid) != list.end();
}

void RaiseStopped(const plat::BluetoothLEAdvertisementWatcher& sender,
                  const std::vector<std::shared_ptr<plat::BluetoothLEAdvertisementWatcher::StoppedHandler>>& handlers,
                  plat::BluetoothError error) {
  plat::BluetoothLEAdvertisementWatcherStoppedEventArgs args(error);
  for (auto& handler : handlers) {
    // A failure a handler raises goes back to the platform as its result.
    try {
      (*handler)(sender, args);
    } catch (...) {
    }
  }
}

// Stops a watcher by the platform's decision; the handlers registered now get the event.
bool PlatformStop(const std::shared_ptr<AdvertisementWatcherObject>& watcher,
                  plat::BluetoothError error, bool onlyStarted) {
  std::vector<std::shared_ptr<plat::BluetoothLEAdvertisementWatcher::StoppedHandler>> handlers;
  {
    std::lock_guard<std::mutex> lock(watcher->mu);
    if (onlyStarted && watcher->status != WatcherStatus::Started) return false;
    watcher->status = error == plat::BluetoothError::Success ? WatcherStatus::Stopped
                                                             : WatcherStatus::Aborted;
    handlers = watcher->stopped.Snapshot();
  }
  QueueEvent(watcher, [watcher, handlers, error] {
    RaiseStopped(plat::BluetoothLEAdvertisementWatcher(watcher), handlers, error);
  });
  return true;
}

}  // namespace

AdSection ServiceData16(std::uint16_t uuid, const std::vector<std::uint8_t>& data) {
  AdSection section;
  section.type = 0x16;
  section.data.resize(2 + data.size());
  section.data[0] = static_cast<std::uint8_t>(uuid & 0xFF);
  section.data[1] = static_cast<std::uint8_t>(uuid >> 8);
  std::copy(data.begin(), data.end(), section.data.begin() + 2);
  return section;
}

AdSection CompleteLocalName(const std::string& utf8) {
  AdSection section;
  section.type = 0x09;
  section.data.assign(utf8.begin(), utf8.end());
  return section;
}

AdSection ServiceUuidList16(const std::vector<std::uint16_t>& uuids) {
  AdSection section;
  section.type = 0x03;
  for (auto uuid : uuids) {
    section.data.push_back(static_cast<std::uint8_t>(uuid & 0xFF));
    section.data.push_back(static_cast<std::uint8_t>(uuid >> 8));
  }
  return section;
}

AdvertisementPacket LinkAdvertisement(std::uint64_t address,
                                      const std::vector<std::uint8_t>& serviceData) {
  AdvertisementPacket packet;
  packet.address = address;
  packet.kind = AdvertisementKind::ConnectableUndirected;
  packet.sections.push_back(AdSection{0x01, {0x06}});  // LE General Discoverable, no BR/EDR
  packet.sections.push_back(ServiceUuidList16({0x5246}));
  packet.sections.push_back(ServiceData16(0x5246, serviceData));
  return packet;
}

AdvertisementPacket LinkScanResponse(std::uint64_t address, const std::vector<std::uint8_t>& data,
                                     const std::string& name) {
  AdvertisementPacket packet;
  packet.address = address;
  packet.kind = AdvertisementKind::ScanResponse;
  if (!data.empty()) packet.sections.push_back(ServiceData16(0x0720, data));
  if (!name.empty()) packet.sections.push_back(CompleteLocalName(name));
  return packet;
}

int Advertise(const AdvertisementPacket& packet, std::uint32_t delayMs) {
  auto advertisement = Parse(packet);
  const std::uint64_t address = packet.address & 0xFFFFFFFFFFFFull;
  const bool scanResponse = packet.kind == AdvertisementKind::ScanResponse;
  std::vector<plat::guid> uuids = advertisement->serviceUuids;
  bool reachPassive;
  {
    std::lock_guard<std::mutex> lock(TheScanning().mu);
    reachPassive = TheScanning().scanResponsesReachPassive;
    auto& advertised = TheScanning().advertisedUuids[address];
    if (scanResponse) {
      uuids.insert(uuids.end(), advertised.begin(), advertised.end());
    } else {
      advertised = advertisement->serviceUuids;
    }
  }
  auto received = std::make_shared<plat::detail::AdvertisementReceivedObject>();
  received->advertisement = advertisement;
  received->address = address;
  received->type = static_cast<plat::BluetoothLEAdvertisementType>(packet.kind);
  received->rssi = packet.rssi;

  int delivered = 0;
  for (auto& watcher : LiveWatchers()) {
    std::vector<std::shared_ptr<plat::BluetoothLEAdvertisementWatcher::ReceivedHandler>> handlers;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      if (watcher->status != WatcherStatus::Started) continue;
      if (scanResponse && watcher->mode != plat::BluetoothLEScanningMode::Active && !reachPassive) {
        continue;
      }
      bool passes = true;
      {
        std::lock_guard<std::mutex> filterLock(watcher->filter->mu);
        for (const auto& wanted : watcher->filter->serviceUuids) {
          if (!Contains(uuids, wanted)) passes = false;
        }
      }
      if (!passes) continue;
      handlers = watcher->received.Snapshot();
    }
    ++delivered;
    // An event in flight keeps its sender alive, as on the platform.
    auto raise = [watcher, handlers, received] {
      plat::BluetoothLEAdvertisementWatcher sender(watcher);
      plat::BluetoothLEAdvertisementReceivedEventArgs args(received);
      for (auto& handler : handlers) {
        try {
          (*handler)(sender, args);
        } catch (...) {
        }
      }
    };
    if (delayMs == 0) {
      QueueEvent(watcher, std::move(raise));
    } else {
      detail::PostTaskAfter(delayMs, [watcher, raise = std::move(raise)]() mutable {
        QueueEvent(watcher, std::move(raise));
      });
    }
  }
  return delivered;
}

void SetScanResponsesReachPassiveWatchers(bool reach) {
  std::lock_guard<std::mutex> lock(TheScanning().mu);
  TheScanning().scanResponsesReachPassive = reach;
}

int StopAdvertisementWatchers(std::int32_t error) {
  int stopped = 0;
  for (auto& watcher : LiveWatchers()) {
    if (PlatformStop(watcher, static_cast<plat::BluetoothError>(error), true)) ++stopped;
  }
  return stopped;
}

std::vector<WatcherInfo> AdvertisementWatchers() {
  std::vector<WatcherInfo> out;
  for (auto& watcher : LiveWatchers()) {
    WatcherInfo info;
    std::lock_guard<std::mutex> lock(watcher->mu);
    info.status = static_cast<std::int32_t>(watcher->status);
    info.scanningMode = static_cast<std::int32_t>(watcher->mode);
    info.receivedHandlers = watcher->received.entries.size();
    info.stoppedHandlers = watcher->stopped.entries.size();
    info.starts = watcher->starts;
    {
      std::lock_guard<std::mutex> filterLock(watcher->filter->mu);
      info.filterServiceUuids = watcher->filter->serviceUuids;
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace sim

namespace plat {

std::uint8_t BluetoothLEAdvertisementDataSection::DataType() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementDataSection.DataType");
  return dataType_;
}

IBuffer BluetoothLEAdvertisementDataSection::Data() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementDataSection.Data");
  return data_;
}

std::uint32_t BluetoothLEAdvertisementServiceUuids::Size() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementServiceUuids.Size");
  std::lock_guard<std::mutex> lock(object_->mu);
  return static_cast<std::uint32_t>(object_->serviceUuids.size());
}

guid BluetoothLEAdvertisementServiceUuids::GetAt(std::uint32_t index) const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementServiceUuids.GetAt");
  std::lock_guard<std::mutex> lock(object_->mu);
  if (index >= object_->serviceUuids.size()) {
    throw hresult_error(static_cast<HRESULT>(0x8000000Bu), u"The index is out of range.");
  }
  return object_->serviceUuids[index];
}

void BluetoothLEAdvertisementServiceUuids::Append(const guid& uuid) {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementServiceUuids.Append");
  std::lock_guard<std::mutex> lock(object_->mu);
  object_->serviceUuids.push_back(uuid);
}

namespace {
const std::shared_ptr<detail::AdvertisementObject>& Checked(
    const std::shared_ptr<detail::AdvertisementObject>& object) {
  if (!object) throw hresult_error(E_ILLEGAL_METHOD_CALL, u"The object is not valid.");
  return object;
}
}  // namespace

BluetoothLEAdvertisementServiceUuids BluetoothLEAdvertisement::ServiceUuids() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisement.ServiceUuids");
  return BluetoothLEAdvertisementServiceUuids(Checked(object_));
}

std::u16string BluetoothLEAdvertisement::LocalName() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisement.LocalName");
  std::lock_guard<std::mutex> lock(Checked(object_)->mu);
  return object_->localName;
}

std::vector<BluetoothLEAdvertisementDataSection> BluetoothLEAdvertisement::DataSections() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisement.DataSections");
  std::lock_guard<std::mutex> lock(Checked(object_)->mu);
  std::vector<BluetoothLEAdvertisementDataSection> out;
  for (const auto& section : object_->sections) out.emplace_back(section.first, section.second);
  return out;
}

std::vector<BluetoothLEAdvertisementDataSection> BluetoothLEAdvertisement::GetSectionsByType(
    std::uint8_t type) const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisement.GetSectionsByType");
  std::lock_guard<std::mutex> lock(Checked(object_)->mu);
  std::vector<BluetoothLEAdvertisementDataSection> out;
  for (const auto& section : object_->sections) {
    if (section.first == type) out.emplace_back(section.first, section.second);
  }
  return out;
}

BluetoothLEAdvertisementFilter::BluetoothLEAdvertisementFilter() {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementFilter");
  advertisement_ = BluetoothLEAdvertisement(std::make_shared<detail::AdvertisementObject>());
}

BluetoothLEAdvertisement BluetoothLEAdvertisementFilter::Advertisement() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementFilter.Advertisement");
  return advertisement_;
}

BluetoothLEAdvertisement BluetoothLEAdvertisementReceivedEventArgs::Advertisement() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementReceivedEventArgs.Advertisement");
  return BluetoothLEAdvertisement(object_->advertisement);
}

std::uint64_t BluetoothLEAdvertisementReceivedEventArgs::BluetoothAddress() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementReceivedEventArgs.BluetoothAddress");
  return object_->address;
}

BluetoothLEAdvertisementType BluetoothLEAdvertisementReceivedEventArgs::AdvertisementType() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementReceivedEventArgs.AdvertisementType");
  return object_->type;
}

std::int16_t BluetoothLEAdvertisementReceivedEventArgs::RawSignalStrengthInDBm() const {
  sim::detail::ThrowIfInjected(
      "BluetoothLEAdvertisementReceivedEventArgs.RawSignalStrengthInDBm");
  return object_->rssi;
}

BluetoothError BluetoothLEAdvertisementWatcherStoppedEventArgs::Error() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcherStoppedEventArgs.Error");
  return error_;
}

BluetoothLEAdvertisementWatcher::BluetoothLEAdvertisementWatcher(
    const BluetoothLEAdvertisementFilter& filter) {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher");
  auto object = std::make_shared<detail::AdvertisementWatcherObject>();
  object->filter = filter.advertisement().object();
  {
    std::lock_guard<std::mutex> lock(sim::TheScanning().mu);
    sim::TheScanning().watchers.push_back(object);
  }
  object_ = std::move(object);
}

namespace {
detail::AdvertisementWatcherObject& Checked(
    const std::shared_ptr<detail::AdvertisementWatcherObject>& object) {
  if (!object) throw hresult_error(E_ILLEGAL_METHOD_CALL, u"The object is not valid.");
  return *object;
}
}  // namespace

BluetoothLEScanningMode BluetoothLEAdvertisementWatcher::ScanningMode() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher.ScanningMode");
  auto& o = Checked(object_);
  std::lock_guard<std::mutex> lock(o.mu);
  return o.mode;
}

void BluetoothLEAdvertisementWatcher::ScanningMode(BluetoothLEScanningMode mode) {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher.ScanningMode(set)");
  auto& o = Checked(object_);
  std::lock_guard<std::mutex> lock(o.mu);
  o.mode = mode;
}

BluetoothLEAdvertisementWatcherStatus BluetoothLEAdvertisementWatcher::Status() const {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher.Status");
  auto& o = Checked(object_);
  std::lock_guard<std::mutex> lock(o.mu);
  return o.status;
}

event_token BluetoothLEAdvertisementWatcher::Received(ReceivedHandler handler) {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher.Received(add)");
  auto& o = Checked(object_);
  if (!handler) throw hresult_error(E_INVALIDARG, u"The parameter is incorrect.");
  std::lock_guard<std::mutex> lock(o.mu);
  event_token token{++o.nextToken};
  o.received.entries.emplace_back(token.value, std::make_shared<ReceivedHandler>(std::move(handler)));
  return token;
}

void BluetoothLEAdvertisementWatcher::Received(event_token token) {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher.Received(remove)");
  auto& o = Checked(object_);
  std::lock_guard<std::mutex> lock(o.mu);
  o.received.Remove(token.value);
}

event_token BluetoothLEAdvertisementWatcher::Stopped(StoppedHandler handler) {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher.Stopped(add)");
  auto& o = Checked(object_);
  if (!handler) throw hresult_error(E_INVALIDARG, u"The parameter is incorrect.");
  std::lock_guard<std::mutex> lock(o.mu);
  event_token token{++o.nextToken};
  o.stopped.entries.emplace_back(token.value, std::make_shared<StoppedHandler>(std::move(handler)));
  return token;
}

void BluetoothLEAdvertisementWatcher::Stopped(event_token token) {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher.Stopped(remove)");
  auto& o = Checked(object_);
  std::lock_guard<std::mutex> lock(o.mu);
  o.stopped.Remove(token.value);
}

void BluetoothLEAdvertisementWatcher::Start() {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher.Start");
  Checked(object_);
  sim::BluetoothAdapterConfig adapter = sim::GetBluetoothAdapter();
  if (!adapter.present || !adapter.radioOn) {
    // Without a radio the watcher aborts at once and says why.
    sim::PlatformStop(object_, BluetoothError::RadioNotAvailable, false);
    return;
  }
  std::lock_guard<std::mutex> lock(object_->mu);
  if (object_->status == BluetoothLEAdvertisementWatcherStatus::Started) return;
  object_->status = BluetoothLEAdvertisementWatcherStatus::Started;
  ++object_->starts;
}

void BluetoothLEAdvertisementWatcher::Stop() {
  sim::detail::ThrowIfInjected("BluetoothLEAdvertisementWatcher.Stop");
  auto watcher = object_;
  Checked(watcher);
  {
    std::lock_guard<std::mutex> lock(watcher->mu);
    if (watcher->status != BluetoothLEAdvertisementWatcherStatus::Started) return;
    watcher->status = BluetoothLEAdvertisementWatcherStatus::Stopping;
  }
  // The platform finishes the stop on its own thread and tells the handlers registered then.
  sim::QueueEvent(watcher, [watcher] {
    std::vector<std::shared_ptr<StoppedHandler>> handlers;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      if (watcher->status != BluetoothLEAdvertisementWatcherStatus::Stopping) return;
      watcher->status = BluetoothLEAdvertisementWatcherStatus::Stopped;
      handlers = watcher->stopped.Snapshot();
    }
    sim::RaiseStopped(BluetoothLEAdvertisementWatcher(watcher), handlers, BluetoothError::Success);
  });
}

}  // namespace plat
