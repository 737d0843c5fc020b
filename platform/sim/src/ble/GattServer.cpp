// The simulated GATT server of the PC (GattServiceProvider and its local service,
// characteristics, subscribers, write requests and notifications) and the phones that act as
// centrals of it.
//
// One lock (World::mu) guards the providers' states, the characteristics' subscriber lists and
// the phones. Handler lists have their own lock, taken after World::mu when both are needed.
// Neither is held while an operation completes or an event is delivered.
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ble/GattSession.h"
#include "core/SimKit.h"
#include "plat/GattServer.h"
#include "sim/Devices.h"
#include "sim/GattServer.h"

namespace sim::detail {

// Handlers of one platform event of a sender.
template <class Sender, class Args>
using Handlers = EventSource<Sender, Args>;

// How many writes and notifications each phone keeps, unless a host sets another number
// (SetCentralRecordLimit).
constexpr std::size_t kDefaultRecordLimit = 1000;

// Declared ahead because the plat::detail objects below hold shared pointers to it, while its
// definition comes only after them. A shared_ptr member needs no complete type.
struct WriteFlight;

}  // namespace sim::detail

namespace plat::detail {

// A phone's subscription as the PC sees it. The same object sits in the characteristic's
// subscribers list and in the phone's Subscription, so removal compares pointers and not addresses
// or ids.
struct GattSubscribedClientObject {
  std::shared_ptr<GattSessionObject> session;
};

struct GattLocalCharacteristicObject {
  guid uuid;
  GattCharacteristicProperties properties = GattCharacteristicProperties::None;
  GattProtectionLevel writeProtection = GattProtectionLevel::Plain;
  sim::detail::Handlers<GattLocalCharacteristic, GattSubscribedClientsChangedEventArgs>
      subscribersChanged;
  sim::detail::Handlers<GattLocalCharacteristic, GattWriteRequestedEventArgs> writeRequested;
  // SubscribedClients copies this list out under the lock, so a caller can hold a client that has
  // since been removed. Notifying looks the client up here again for that reason.
  std::vector<std::shared_ptr<GattSubscribedClientObject>> subscribers;  // guarded by World::mu
};

struct GattLocalServiceObject {
  guid uuid;
  std::vector<std::shared_ptr<GattLocalCharacteristicObject>> characteristics;  // World::mu
};

// Kept apart from GattServiceProviderObject so that World's ProviderEntry can own it too. Status
// and call counts then stay readable after the program has dropped the provider itself.
struct ProviderState {
  GattServiceProviderAdvertisementStatus status = GattServiceProviderAdvertisementStatus::Created;
  std::uint32_t startCalls = 0;
  std::uint32_t stopCalls = 0;
  bool connectable = false;
  bool discoverable = false;
  std::vector<std::uint8_t> serviceData;
};

// Lives as long as a provider handle, a pending status delivery or another strong reference holds
// it. World and the phones keep weak references, so listing a provider or connecting to it doesn't
// prolong its life.
struct GattServiceProviderObject {
  std::uint64_t serial = 0;
  std::shared_ptr<GattLocalServiceObject> service;
  std::shared_ptr<ProviderState> state;  // guarded by World::mu
  sim::detail::Handlers<GattServiceProvider, GattServiceProviderAdvertisementStatusChangedEventArgs>
      statusChanged;
};

struct GattWriteRequestObject {
  IBuffer value;
  GattWriteOption option = GattWriteOption::WriteWithResponse;
  std::shared_ptr<sim::detail::WriteFlight> flight;
};

// What a handler holds to keep a write open after it returns. Deferrals taken from the same event
// share one flight, so the first Complete finishes the write and later ones do nothing.
struct DeferralObject {
  std::shared_ptr<sim::detail::WriteFlight> flight;
};

// The data behind one WriteRequested event. The flight is here as well as in the request, because
// GetDeferral works on the event arguments and the responses work on the request.
struct GattWriteRequestedObject {
  std::shared_ptr<GattSessionObject> session;
  std::shared_ptr<sim::detail::WriteFlight> flight;
  GattWriteRequest request;
};

}  // namespace plat::detail

namespace sim::detail {

using plat::detail::GattLocalCharacteristicObject;
using plat::detail::GattServiceProviderObject;
using plat::detail::GattSessionObject;
using plat::detail::GattSubscribedClientObject;
using plat::detail::ProviderState;

// One write of a phone while the PC handles it.
struct WriteFlight {
  std::uint64_t phone = 0;
  // Number of the write within its phone. Together with the phone's address it finds the
  // CentralWriteRecord, which may already have been trimmed, so the flight holds no pointer to it.
  std::uint64_t seq = 0;
  // Set by GetDeferral and read once, after the handlers have returned. It decides whether the
  // delivery task or Deferral::Complete finishes the write.
  std::atomic<bool> deferralTaken{false};
  // Turns true once. Whoever sets it first releases the phone's queue; see FinishWrite.
  std::atomic<bool> finished{false};
};

namespace {

// A write waiting for its turn. The characteristic is held weakly, so queued writes don't keep it
// alive, and DeliverNextWrite must cope with it being gone.
struct PendingWrite {
  std::uint64_t seq = 0;
  std::weak_ptr<GattLocalCharacteristicObject> characteristic;
  plat::IBuffer value;
  plat::GattWriteOption option = plat::GattWriteOption::WriteWithResponse;
};

struct Subscription {
  std::weak_ptr<GattLocalCharacteristicObject> characteristic;
  std::shared_ptr<GattSubscribedClientObject> client;
};

// One phone, keyed in World by its address. The entry outlives a connection: going away empties
// the session, provider, subscriptions and queue, but leaves the records and counters to be read
// afterwards.
struct Central {
  CentralConfig config;
  // A fresh object for each connection, so comparing pointers tells the present connection from an
  // earlier one of the same phone.
  std::shared_ptr<GattSessionObject> session;  // none while not connected
  std::weak_ptr<GattServiceProviderObject> provider;
  std::map<std::uint16_t, Subscription> subscriptions;
  std::deque<PendingWrite> queue;
  // True from taking a write off the queue until it is finished. This is what keeps a phone's
  // writes one at a time and in order.
  bool writeInFlight = false;
  // Not reset on reconnecting, so a write of a new connection can't share its number with a record
  // kept from an earlier one.
  std::uint64_t nextSeq = 1;
  // Oldest first, each paired with its sequence number so that a flight can find its own record.
  std::deque<std::pair<std::uint64_t, CentralWriteRecord>> writes;
  std::deque<CentralNotification> notifications;
  // Counts received notifications without regard to the record limit. With a limit of 2 and 5
  // notifications received, the list holds the last 2 and this says 5.
  std::uint64_t notificationCount = 0;
};

// World's note of a provider that was created. It stays after the provider is released: object
// then expires, while serial, serviceUuid and state still describe it, until ResetGattServer.
struct ProviderEntry {
  std::uint64_t serial = 0;
  std::uint32_t serviceUuid = 0;
  std::weak_ptr<GattServiceProviderObject> object;
  std::shared_ptr<ProviderState> state;
};

struct World {
  std::mutex mu;
  std::deque<plat::BluetoothError> providerErrors;                               // guarded by mu
  // Errors planned per short characteristic id, used up from the front. An entry is erased when
  // its queue runs empty.
  std::map<std::uint16_t, std::deque<plat::BluetoothError>> characteristicErrors;  // guarded by mu
  // In order of creation, so the newest is at the back. Lookups of the current provider walk it in
  // reverse.
  std::vector<ProviderEntry> providers;                                          // guarded by mu
  // Starts at 1, which leaves 0 free to mean the newest provider in SetAdvertisementStatus. A
  // reset doesn't turn it back, so serials stay distinct across resets.
  std::uint64_t nextSerial = 1;                                                  // guarded by mu
  std::map<std::uint64_t, Central> centrals;                                     // guarded by mu
  std::size_t recordLimit = kDefaultRecordLimit;                                 // guarded by mu
};

// Allocated once and never deleted, so tasks that still run while the process shuts down find the
// lock and the maps intact, whatever the order in which statics are destroyed.
World& TheWorld() {
  static World* world = new World();
  return *world;
}

// Keeps the low 16 bits of Data1, where a UUID built on the Bluetooth base carries its short id:
// 0x0000FFF1 gives 0xFFF1. UUIDs that differ only elsewhere give the same id, and lookups by short
// id can't tell them apart.
std::uint16_t ShortId(const plat::guid& uuid) { return static_cast<std::uint16_t>(uuid.Data1); }

// Skips released providers, so with serials 1, 2 and 3 and 3 released the result is 2. The
// returned strong reference keeps the provider alive while the caller works on it. World::mu must
// be held.
std::shared_ptr<GattServiceProviderObject> NewestProviderLocked(World& w) {
  for (auto it = w.providers.rbegin(); it != w.providers.rend(); ++it) {
    if (auto object = it->object.lock()) return object;
  }
  return nullptr;
}

// Accepts a null provider, so callers can pass the result of locking a weak reference directly.
// When several characteristics share the short id, the one created first is returned. World::mu
// must be held.
std::shared_ptr<GattLocalCharacteristicObject> FindCharacteristicLocked(
    const std::shared_ptr<GattServiceProviderObject>& provider, std::uint16_t shortUuid) {
  if (!provider || !provider->service) return nullptr;
  for (auto& c : provider->service->characteristics) {
    if (ShortId(c->uuid) == shortUuid) return c;
  }
  return nullptr;
}

// Searches from the newest record, since the write being handled is normally near the end. Returns
// null when the record limit has already dropped it, so callers must check. The pointer is good
// only while World::mu is held.
CentralWriteRecord* FindWriteLocked(Central& central, std::uint64_t seq) {
  for (auto it = central.writes.rbegin(); it != central.writes.rend(); ++it) {
    if (it->first == seq) return &it->second;
  }
  return nullptr;
}

// Both started states count as advertising. CentralConnect accepts a phone only in these, and
// StartAdvertising raises no second Started event from them.
bool Advertising(plat::GattServiceProviderAdvertisementStatus status) {
  return status == plat::GattServiceProviderAdvertisementStatus::Started ||
         status == plat::GattServiceProviderAdvertisementStatus::StartedWithoutAllAdvertisementData;
}

// The delivery of a provider's status event, honouring the outcome set for it.
class StatusDelivery final : public PendingOp {
 public:
  using Source = Handlers<plat::GattServiceProvider,
                          plat::GattServiceProviderAdvertisementStatusChangedEventArgs>;
  StatusDelivery(std::shared_ptr<GattServiceProviderObject> provider, Source::Snapshot snapshot,
                 plat::GattServiceProviderAdvertisementStatusChangedEventArgs args)
      : provider_(std::move(provider)), snapshot_(std::move(snapshot)), args_(args) {}
  void Complete() override {
    Source::Deliver(snapshot_, plat::GattServiceProvider(provider_), args_);
  }
  // A failed or cancelled delivery drops the event and nothing else. ChangeStatusLocked has
  // already stored the new status, so AdvertisementStatus shows it although no handler was told.
  void Fail(plat::HRESULT, std::u16string) override {}
  void Cancel() override {}

 private:
  std::shared_ptr<GattServiceProviderObject> provider_;
  Source::Snapshot snapshot_;
  plat::GattServiceProviderAdvertisementStatusChangedEventArgs args_;
};

constexpr const char* kStatusRaise = "GattServiceProvider.AdvertisementStatusChanged.Raise";

// Changes a provider's status (World::mu held) and hands back the delivery to start once
// the lock is released.
std::shared_ptr<PendingOp> ChangeStatusLocked(const std::shared_ptr<GattServiceProviderObject>& provider,
                                              plat::GattServiceProviderAdvertisementStatus status,
                                              plat::BluetoothError error) {
  // The status is stored before any handler hears of it, so a handler that reads
  // AdvertisementStatus sees at least this change and perhaps a later one. The event arguments
  // carry the value of this change.
  provider->state->status = status;
  // The handlers are taken here, at the moment of the change, not when the delivery runs. There is
  // no check for an unchanged status; callers decide whether an event is due.
  return std::make_shared<StatusDelivery>(
      provider, provider->statusChanged.Take(),
      plat::GattServiceProviderAdvertisementStatusChangedEventArgs(status, error));
}

// Call without World::mu. A null delivery means that nothing changed, which lets callers pass
// their variable on without a test. The outcome set for kStatusRaise is taken once per delivery.
void StartDelivery(std::shared_ptr<PendingOp> delivery) {
  if (!delivery) return;
  Dispatch(kStatusRaise, TakeOutcome(kStatusRaise), std::move(delivery));
}

// Call after World::mu is released and the subscriber list is updated. The event carries no list,
// so handlers ask SubscribedClients for it and see the state at that time. The task holds the
// characteristic, which therefore survives until delivery.
void RaiseSubscribersChanged(const std::shared_ptr<GattLocalCharacteristicObject>& characteristic) {
  auto snapshot = characteristic->subscribersChanged.Take();
  PostTask([characteristic, snapshot] {
    decltype(characteristic->subscribersChanged)::Deliver(
        snapshot, plat::GattLocalCharacteristic(characteristic),
        plat::GattSubscribedClientsChangedEventArgs{});
  });
}

// Declared here because FinishWrite and DeliverNextWrite call each other: finishing one write
// starts the next.
void DeliverNextWrite(std::uint64_t phone);

void FinishWrite(const std::shared_ptr<WriteFlight>& flight) {
  // Makes finishing idempotent. A deferral completed twice, or completed by two threads at once,
  // passes here only once, so a second call can't release the queue while the next write is being
  // handled.
  if (flight->finished.exchange(true)) return;
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    auto it = w.centrals.find(flight->phone);
    // The phone is no longer known after ResetGattServer. There is no queue to move on, so the
    // flight just ends.
    if (it == w.centrals.end()) return;
    if (auto* record = FindWriteLocked(it->second, flight->seq)) record->finished = true;
    it->second.writeInFlight = false;
  }
  // Must come after the block, since DeliverNextWrite locks World::mu itself and the mutex isn't
  // recursive.
  DeliverNextWrite(flight->phone);
}

// Hands the phone's next queued write to the PC, unless one is still being handled.
void DeliverNextWrite(std::uint64_t phone) {
  World& w = TheWorld();
  PendingWrite next;
  std::shared_ptr<GattSessionObject> session;
  std::shared_ptr<GattLocalCharacteristicObject> characteristic;
  {
    std::lock_guard<std::mutex> lock(w.mu);
    auto it = w.centrals.find(phone);
    if (it == w.centrals.end()) return;
    Central& central = it->second;
    // The three reasons to do nothing: a write is still being handled, none is waiting, or the
    // phone has gone away.
    if (central.writeInFlight || central.queue.empty() || !central.session) return;
    next = std::move(central.queue.front());
    central.queue.pop_front();
    // Set under the same lock that took the write from the queue, so two threads can't both send
    // one for the same phone.
    central.writeInFlight = true;
    if (auto* record = FindWriteLocked(central, next.seq)) record->delivered = true;
    session = central.session;
    characteristic = next.characteristic.lock();
  }
  auto flight = std::make_shared<WriteFlight>();
  flight->phone = phone;
  flight->seq = next.seq;
  // The characteristic was released while the write waited. Finishing at once clears writeInFlight
  // and moves on; otherwise the phone's later writes would wait forever.
  if (!characteristic) {
    FinishWrite(flight);
    return;
  }
  auto request = std::make_shared<plat::detail::GattWriteRequestObject>();
  request->value = next.value;
  request->option = next.option;
  request->flight = flight;
  auto args = std::make_shared<plat::detail::GattWriteRequestedObject>();
  args->session = session;
  args->flight = flight;
  args->request = plat::GattWriteRequest(request);
  auto snapshot = characteristic->writeRequested.Take();
  // The handlers run in a posted task, not inside CentralWrite or Deferral::Complete. The captures
  // keep the characteristic, the arguments and the flight alive until then.
  PostTask([characteristic, snapshot, args, flight] {
    decltype(characteristic->writeRequested)::Deliver(
        snapshot, plat::GattLocalCharacteristic(characteristic),
        plat::GattWriteRequestedEventArgs(args));
    // Without a deferral the request is finished when the handlers return.
    if (!flight->deferralTaken.load()) FinishWrite(flight);
  });
}

template <class T>
void KeepLatest(std::deque<T>& records, std::size_t limit) {
  while (records.size() > limit) records.pop_front();
}

// World::mu held.
template <class T>
void PushBounded(std::deque<T>& records, T value) {
  // Appends first and trims afterwards, so the newest record is the one that stays. With a limit
  // of 0 the new record is dropped at once, though the write or notification itself still takes
  // place.
  records.push_back(std::move(value));
  KeepLatest(records, TheWorld().recordLimit);
}

}  // namespace
}  // namespace sim::detail

// ------------------------------------------------------------------------------------------
// The control API.

namespace sim {

using detail::TheWorld;

// Plans failures for the next calls of GattServiceProvider::CreateAsync, one per call. Repeated
// calls of this function append. Success is not queued but clears the plan, and a times of 0 or
// less adds nothing.
void SetServiceProviderError(plat::BluetoothError error, int times) {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  if (error == plat::BluetoothError::Success) {
    w.providerErrors.clear();
    return;
  }
  for (int i = 0; i < times; ++i) w.providerErrors.push_back(error);
}

// The same plan per characteristic. With 0xFFF1 and times 2, the next two
// CreateCharacteristicAsync calls for that short id fail and the third gets through; other ids are
// unaffected. Success drops the plan for this id only.
void SetLocalCharacteristicError(std::uint16_t shortUuid, plat::BluetoothError error, int times) {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  if (error == plat::BluetoothError::Success) {
    w.characteristicErrors.erase(shortUuid);
    return;
  }
  for (int i = 0; i < times; ++i) w.characteristicErrors[shortUuid].push_back(error);
}

namespace {

// World::mu must be held. The handler counts take the handler lists' lock inside it, which is the
// permitted order.
GattServiceRecord RecordOfLocked(const detail::ProviderEntry& entry) {
  GattServiceRecord r;
  r.provider = entry.serial;
  r.serviceUuid = entry.serviceUuid;
  r.status = entry.state->status;
  r.startAdvertisingCalls = entry.state->startCalls;
  r.stopAdvertisingCalls = entry.state->stopCalls;
  r.connectable = entry.state->connectable;
  r.discoverable = entry.state->discoverable;
  r.serviceData = entry.state->serviceData;
  auto object = entry.object.lock();
  // A released provider still gives its last status, counts and advertising parameters from the
  // shared state. Its handler count and characteristics lived in the object and are left at their
  // defaults.
  r.released = !object;
  if (object) {
    r.statusHandlers = object->statusChanged.Count();
    for (auto& c : object->service->characteristics) {
      LocalCharacteristicRecord cr;
      cr.uuid = c->uuid.Data1;
      cr.properties = static_cast<std::uint32_t>(c->properties);
      cr.writeProtection = static_cast<std::int32_t>(c->writeProtection);
      cr.subscribers = c->subscribers.size();
      cr.writeHandlers = c->writeRequested.Count();
      cr.subscriberHandlers = c->subscribersChanged.Count();
      r.characteristics.push_back(cr);
    }
  }
  return r;
}

}  // namespace

std::vector<GattServiceRecord> GattServices() {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  std::vector<GattServiceRecord> out;
  for (auto& entry : w.providers) out.push_back(RecordOfLocked(entry));
  return out;
}

// Reports the newest provider that is still alive, the same choice that CentralConnect makes.
// Returns nothing when all have been released or none was created.
std::optional<GattServiceRecord> CurrentGattService() {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  for (auto it = w.providers.rbegin(); it != w.providers.rend(); ++it) {
    if (!it->object.expired()) return RecordOfLocked(*it);
  }
  return std::nullopt;
}

// Forces a status from outside, as when the system stops the advertising. The event is raised even
// if the status is the same as before. Returns false for an unknown serial or a released provider.
bool SetAdvertisementStatus(plat::GattServiceProviderAdvertisementStatus status,
                            plat::BluetoothError error, std::uint64_t provider) {
  auto& w = TheWorld();
  std::shared_ptr<detail::PendingOp> delivery;
  {
    std::lock_guard<std::mutex> lock(w.mu);
    std::shared_ptr<plat::detail::GattServiceProviderObject> object;
    if (provider == 0) {
      object = detail::NewestProviderLocked(w);
    } else {
      for (auto& entry : w.providers) {
        if (entry.serial == provider) object = entry.object.lock();
      }
    }
    if (!object) return false;
    delivery = detail::ChangeStatusLocked(object, status, error);
  }
  // Started only after the lock is released, because handlers may call back into the provider,
  // whose methods take World::mu.
  detail::StartDelivery(std::move(delivery));
  return true;
}

// Ends the phone's connection. Returns false if it wasn't connected, in which case no event is
// raised. Queued writes are dropped unseen, while a write already handed to the PC can still be
// finished by its handler.
bool CentralGoAway(std::uint64_t address) {
  auto& w = TheWorld();
  std::vector<std::shared_ptr<plat::detail::GattLocalCharacteristicObject>> changed;
  {
    std::lock_guard<std::mutex> lock(w.mu);
    auto it = w.centrals.find(address);
    if (it == w.centrals.end() || !it->second.session) return false;
    detail::Central& central = it->second;
    for (auto& [uuid, subscription] : central.subscriptions) {
      if (auto c = subscription.characteristic.lock()) {
        auto& list = c->subscribers;
        // Removes exactly this phone's client by pointer, so other phones subscribed to the same
        // characteristic stay in the list.
        list.erase(std::remove(list.begin(), list.end(), subscription.client), list.end());
        changed.push_back(c);
      }
    }
    central.subscriptions.clear();
    central.session.reset();
    central.provider.reset();
    central.queue.clear();
  }
  // One event for each characteristic the phone had subscribed to, raised after all the lists are
  // updated. A phone with two subscriptions causes two events, and both see it gone.
  for (auto& c : changed) detail::RaiseSubscribersChanged(c);
  return true;
}

bool CentralConnect(const CentralConfig& config) {
  // Drops an earlier connection of the same address first, so its subscribers are removed and
  // reported. It must precede the lock, which CentralGoAway takes itself. The old connection is
  // gone even if the new one is refused below.
  CentralGoAway(config.address);
  std::string deviceId = config.deviceId.empty() ? LeDeviceIdText(config.address) : config.deviceId;
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  auto provider = detail::NewestProviderLocked(w);
  // A phone gets in only if the newest living provider is advertising and was started as
  // connectable. Older providers aren't tried. On refusal, no new entry is made for the phone.
  if (!provider || !detail::Advertising(provider->state->status) || !provider->state->connectable) {
    return false;
  }
  detail::Central& central = w.centrals[config.address];
  // Replaces the whole configuration, including a notify status set earlier through
  // SetCentralNotifyStatus. Set that status after connecting if it should differ from the one in
  // config.
  central.config = config;
  central.session = std::make_shared<plat::detail::GattSessionObject>();
  central.session->phone = config.address;
  central.session->deviceId = detail::Utf16(deviceId);
  central.provider = provider;
  central.writeInFlight = false;
  return true;
}

// Returns false if the phone isn't connected, is already subscribed to this id, or its provider
// has no such characteristic. The duplicate check keeps a phone from appearing twice in the
// subscriber list.
bool CentralSubscribe(std::uint64_t address, std::uint16_t characteristic) {
  auto& w = TheWorld();
  std::shared_ptr<plat::detail::GattLocalCharacteristicObject> target;
  {
    std::lock_guard<std::mutex> lock(w.mu);
    auto it = w.centrals.find(address);
    if (it == w.centrals.end() || !it->second.session) return false;
    detail::Central& central = it->second;
    if (central.subscriptions.count(characteristic)) return false;
    target = detail::FindCharacteristicLocked(central.provider.lock(), characteristic);
    if (!target) return false;
    auto client = std::make_shared<plat::detail::GattSubscribedClientObject>();
    // Ties the client to this connection. After a reconnect the phone has another session, and
    // notifying this client no longer reaches it.
    client->session = central.session;
    target->subscribers.push_back(client);
    // List and subscription are updated under one lock, so no reader sees the phone on one side
    // only.
    central.subscriptions[characteristic] = detail::Subscription{target, client};
  }
  detail::RaiseSubscribersChanged(target);
  return true;
}

bool CentralUnsubscribe(std::uint64_t address, std::uint16_t characteristic) {
  auto& w = TheWorld();
  std::shared_ptr<plat::detail::GattLocalCharacteristicObject> target;
  {
    std::lock_guard<std::mutex> lock(w.mu);
    auto it = w.centrals.find(address);
    if (it == w.centrals.end()) return false;
    auto sub = it->second.subscriptions.find(characteristic);
    if (sub == it->second.subscriptions.end()) return false;
    // May be null if the characteristic has been released. The phone's side is still cleaned up
    // and true returned, but there is no one to send an event to.
    target = sub->second.characteristic.lock();
    if (target) {
      auto& list = target->subscribers;
      list.erase(std::remove(list.begin(), list.end(), sub->second.client), list.end());
    }
    it->second.subscriptions.erase(sub);
  }
  if (target) detail::RaiseSubscribersChanged(target);
  return true;
}

// True means the write was accepted and queued, not that the PC has handled it; the record's
// delivered, responded and finished flags show how far it got. Returns false if the phone isn't
// connected or the characteristic isn't found.
bool CentralWrite(std::uint64_t address, std::uint16_t characteristic,
                  const std::vector<std::uint8_t>& bytes, plat::GattWriteOption option) {
  auto& w = TheWorld();
  {
    std::lock_guard<std::mutex> lock(w.mu);
    auto it = w.centrals.find(address);
    if (it == w.centrals.end() || !it->second.session) return false;
    detail::Central& central = it->second;
    auto target = detail::FindCharacteristicLocked(central.provider.lock(), characteristic);
    if (!target) return false;
    detail::PendingWrite pending;
    pending.seq = central.nextSeq++;
    pending.characteristic = target;
    pending.value = plat::IBuffer(bytes);
    pending.option = option;
    CentralWriteRecord record;
    record.characteristic = characteristic;
    record.bytes = bytes;
    record.option = option;
    // The record is stored before the write can be delivered, so FindWriteLocked can mark it. It
    // also comes before the move on the next line, as it reads pending.seq.
    detail::PushBounded(central.writes, std::make_pair(pending.seq, std::move(record)));
    central.queue.push_back(std::move(pending));
  }
  // Called outside the lock it needs. It does nothing if an earlier write of this phone is still
  // open; finishing that one picks this one up.
  detail::DeliverNextWrite(address);
  return true;
}

void SetCentralNotifyStatus(std::uint64_t address, plat::GattCommunicationStatus status) {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  // Creates an entry for an unknown phone. Such an entry has no session, so the phone still counts
  // as not connected.
  w.centrals[address].config.notifyStatus = status;
}

// Oldest first and at most the record limit. The records span connections, so writes from before a
// disconnect are included until ResetGattServer.
std::vector<CentralWriteRecord> CentralWrites(std::uint64_t address) {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  std::vector<CentralWriteRecord> out;
  auto it = w.centrals.find(address);
  if (it == w.centrals.end()) return out;
  for (auto& [seq, record] : it->second.writes) out.push_back(record);
  return out;
}

std::vector<CentralNotification> CentralNotifications(std::uint64_t address) {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  auto it = w.centrals.find(address);
  if (it == w.centrals.end()) return {};
  return std::vector<CentralNotification>(it->second.notifications.begin(),
                                          it->second.notifications.end());
}

// Use this rather than the length of CentralNotifications to count what arrived, since that list
// is trimmed to the record limit.
std::uint64_t CentralNotificationCount(std::uint64_t address) {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  auto it = w.centrals.find(address);
  return it == w.centrals.end() ? 0 : it->second.notificationCount;
}

bool CentralConnected(std::uint64_t address) {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  auto it = w.centrals.find(address);
  return it != w.centrals.end() && it->second.session != nullptr;
}

// Applies to phones already known as well as to later records: lowering the limit from 1000 to 10
// drops all but the newest 10 of each list at once. Raising it brings nothing back.
void SetCentralRecordLimit(std::size_t records) {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  w.recordLimit = records;
  for (auto& [address, central] : w.centrals) {
    detail::KeepLatest(central.writes, records);
    detail::KeepLatest(central.notifications, records);
  }
}

std::size_t CentralRecordLimit() {
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  return w.recordLimit;
}

void ResetGattServer() {
  auto& w = TheWorld();
  // Declared outside the locked block so that the old entries, and whatever they own, are
  // destroyed at the end of the function, after World::mu is released.
  std::map<std::uint64_t, detail::Central> centrals;
  std::vector<detail::ProviderEntry> providers;
  {
    std::lock_guard<std::mutex> lock(w.mu);
    w.providerErrors.clear();
    w.characteristicErrors.clear();
    centrals.swap(w.centrals);
    // Providers the program still holds keep working as objects, but are no longer listed and
    // accept no phones. The record limit isn't reset.
    providers.swap(w.providers);
    // Characteristics can outlive the reset through the program's handles, so the phones are taken
    // off their subscriber lists too. No SubscribedClientsChanged event is raised for it.
    for (auto& [address, central] : centrals) {
      for (auto& [uuid, subscription] : central.subscriptions) {
        if (auto c = subscription.characteristic.lock()) {
          auto& list = c->subscribers;
          list.erase(std::remove(list.begin(), list.end(), subscription.client), list.end());
        }
      }
    }
  }
}

}  // namespace sim

// ------------------------------------------------------------------------------------------
// The seam.

namespace plat {

using sim::detail::StartOperation;
using sim::detail::TheWorld;
using sim::detail::ThrowIfInjected;

// The pattern for the members below: ThrowIfInjected comes first, under the member's own name, so
// a planned failure strikes before any state is touched and even on an empty handle. The names are
// lookup keys; renaming one detaches the failures planned for it.
std::u16string BluetoothDeviceId::Id() const {
  ThrowIfInjected("BluetoothDeviceId.Id");
  return id_;
}

BluetoothDeviceId GattSession::DeviceId() const {
  ThrowIfInjected("GattSession.DeviceId");
  return object_ ? BluetoothDeviceId(object_->deviceId) : BluetoothDeviceId();
}

GattSession GattSubscribedClient::Session() const {
  ThrowIfInjected("GattSubscribedClient.Session");
  return object_ ? GattSession(object_->session) : GattSession();
}

// Finishes the write and lets the phone's next one go out. Repeating it is harmless because
// FinishWrite acts only once. An empty deferral does nothing.
void Deferral::Complete() const {
  ThrowIfInjected("Deferral.Complete");
  if (object_ && object_->flight) sim::detail::FinishWrite(object_->flight);
}

IBuffer GattWriteRequest::Value() const {
  ThrowIfInjected("GattWriteRequest.Value");
  return object_ ? object_->value : IBuffer();
}

std::uint32_t GattWriteRequest::Offset() const {
  ThrowIfInjected("GattWriteRequest.Offset");
  // A phone's write is queued as one complete value and carries no offset.
  return 0;
}

GattWriteOption GattWriteRequest::Option() const {
  ThrowIfInjected("GattWriteRequest.Option");
  return object_ ? object_->option : GattWriteOption::WriteWithResponse;
}

namespace {
// Notes that the PC answered and leaves the flight open: the phone's next write waits for the
// handlers to return or for the deferral, not for the response. Does nothing if the phone or the
// record is gone.
void RecordResponse(const std::shared_ptr<detail::GattWriteRequestObject>& request) {
  if (!request || !request->flight) return;
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  auto it = w.centrals.find(request->flight->phone);
  if (it == w.centrals.end()) return;
  if (auto* record = sim::detail::FindWriteLocked(it->second, request->flight->seq)) {
    record->responded = true;
  }
}
}  // namespace

void GattWriteRequest::Respond() const {
  ThrowIfInjected("GattWriteRequest.Respond");
  RecordResponse(object_);
}

// Recorded exactly like Respond. The error code isn't kept, so the record can't show which of the
// two answers was given.
void GattWriteRequest::RespondWithProtocolError(std::uint8_t) const {
  ThrowIfInjected("GattWriteRequest.RespondWithProtocolError");
  RecordResponse(object_);
}

GattSession GattWriteRequestedEventArgs::Session() const {
  ThrowIfInjected("GattWriteRequestedEventArgs.Session");
  return object_ ? GattSession(object_->session) : GattSession();
}

Deferral GattWriteRequestedEventArgs::GetDeferral() const {
  ThrowIfInjected("GattWriteRequestedEventArgs.GetDeferral");
  if (!object_) return Deferral();
  // Must happen while the handlers run, because the delivery task looks at the flag once, right
  // after they return. A handler that goes on asynchronously has to take its deferral before it
  // first gives up control.
  object_->flight->deferralTaken.store(true);
  auto deferral = std::make_shared<detail::DeferralObject>();
  deferral->flight = object_->flight;
  return Deferral(std::move(deferral));
}

IAsyncOperation<GattWriteRequest> GattWriteRequestedEventArgs::GetRequestAsync() const {
  // Copied so that the lambda owns the event's data and doesn't depend on this handle still
  // existing when it runs.
  auto object = object_;
  return StartOperation<GattWriteRequest>(
      "GattWriteRequestedEventArgs.GetRequestAsync",
      [object]() { return object ? object->request : GattWriteRequest(); });
}

guid GattLocalCharacteristic::Uuid() const {
  ThrowIfInjected("GattLocalCharacteristic.Uuid");
  return object_ ? object_->uuid : guid{};
}

GattCharacteristicProperties GattLocalCharacteristic::CharacteristicProperties() const {
  ThrowIfInjected("GattLocalCharacteristic.CharacteristicProperties");
  return object_ ? object_->properties : GattCharacteristicProperties::None;
}

GattProtectionLevel GattLocalCharacteristic::WriteProtectionLevel() const {
  ThrowIfInjected("GattLocalCharacteristic.WriteProtectionLevel");
  return object_ ? object_->writeProtection : GattProtectionLevel::Plain;
}

std::vector<GattSubscribedClient> GattLocalCharacteristic::SubscribedClients() const {
  ThrowIfInjected("GattLocalCharacteristic.SubscribedClients");
  std::vector<GattSubscribedClient> out;
  if (!object_) return out;
  auto& w = TheWorld();
  // The list is guarded, so it is copied under the lock. The result is a snapshot and doesn't
  // follow later subscriptions.
  std::lock_guard<std::mutex> lock(w.mu);
  out.reserve(object_->subscribers.size());
  for (auto& s : object_->subscribers) out.emplace_back(s);
  return out;
}

event_token GattLocalCharacteristic::SubscribedClientsChanged(
    SubscribedClientsChangedHandler handler) const {
  ThrowIfInjected("GattLocalCharacteristic.SubscribedClientsChanged");
  // The handler list has its own lock, so World::mu isn't needed here. An empty handle stores
  // nothing and gives back a default token.
  return object_ ? object_->subscribersChanged.Add(std::move(handler)) : event_token{};
}

void GattLocalCharacteristic::SubscribedClientsChanged(event_token token) const {
  // Removal has its own injection name ending in Remove, so a planned failure can hit adding or
  // removing a handler separately.
  ThrowIfInjected("GattLocalCharacteristic.SubscribedClientsChanged.Remove");
  if (object_) object_->subscribersChanged.Remove(token);
}

event_token GattLocalCharacteristic::WriteRequested(WriteRequestedHandler handler) const {
  ThrowIfInjected("GattLocalCharacteristic.WriteRequested");
  return object_ ? object_->writeRequested.Add(std::move(handler)) : event_token{};
}

void GattLocalCharacteristic::WriteRequested(event_token token) const {
  ThrowIfInjected("GattLocalCharacteristic.WriteRequested.Remove");
  if (object_) object_->writeRequested.Remove(token);
}

IAsyncOperation<GattClientNotificationResult>
GattLocalCharacteristic::NotifyValueForSubscribedClientAsync(const IBuffer& value,
                                                             const GattSubscribedClient& client) const {
  auto characteristic = object_;
  auto subscriber = client.object();
  IBuffer bytes = value;
  return StartOperation<GattClientNotificationResult>(
      "GattLocalCharacteristic.NotifyValueForSubscribedClientAsync",
      [characteristic, subscriber, bytes]() {
        // Stays Unreachable unless each check below passes. The checks are in the lambda, so they
        // judge the connection as it is when the lambda runs, not when the call was made.
        GattCommunicationStatus status = GattCommunicationStatus::Unreachable;
        if (characteristic && subscriber && subscriber->session) {
          auto& w = TheWorld();
          std::lock_guard<std::mutex> lock(w.mu);
          auto& list = characteristic->subscribers;
          bool subscribed = std::find(list.begin(), list.end(), subscriber) != list.end();
          auto it = w.centrals.find(subscriber->session->phone);
          // The client must still be in the list and its session must be the phone's present one.
          // If a phone subscribes, leaves and reconnects, a client kept from before fails both
          // tests and gets Unreachable, although the address is connected again.
          if (subscribed && it != w.centrals.end() && it->second.session == subscriber->session) {
            status = it->second.config.notifyStatus;
            // Any other configured status is returned as it is, and the phone records and counts
            // nothing.
            if (status == GattCommunicationStatus::Success) {
              sim::CentralNotification received;
              received.characteristic = sim::detail::ShortId(characteristic->uuid);
              received.bytes = bytes.bytes();
              sim::detail::PushBounded(it->second.notifications, std::move(received));
              ++it->second.notificationCount;
            }
          }
        }
        return GattClientNotificationResult(GattSubscribedClient(subscriber), status);
      });
}

GattCharacteristicProperties GattLocalCharacteristicParameters::CharacteristicProperties() const {
  return properties_;
}
void GattLocalCharacteristicParameters::CharacteristicProperties(GattCharacteristicProperties value) {
  // In the setters of the parameter classes the check comes before the assignment, so an injected
  // failure leaves the old value in place. Their getters have no injection point.
  ThrowIfInjected("GattLocalCharacteristicParameters.CharacteristicProperties");
  properties_ = value;
}
GattProtectionLevel GattLocalCharacteristicParameters::WriteProtectionLevel() const {
  return writeProtection_;
}
void GattLocalCharacteristicParameters::WriteProtectionLevel(GattProtectionLevel value) {
  ThrowIfInjected("GattLocalCharacteristicParameters.WriteProtectionLevel");
  writeProtection_ = value;
}
GattProtectionLevel GattLocalCharacteristicParameters::ReadProtectionLevel() const {
  return readProtection_;
}
void GattLocalCharacteristicParameters::ReadProtectionLevel(GattProtectionLevel value) {
  ThrowIfInjected("GattLocalCharacteristicParameters.ReadProtectionLevel");
  readProtection_ = value;
}

guid GattLocalService::Uuid() const {
  ThrowIfInjected("GattLocalService.Uuid");
  return object_ ? object_->uuid : guid{};
}

IAsyncOperation<GattLocalCharacteristicResult> GattLocalService::CreateCharacteristicAsync(
    const guid& characteristicUuid, const GattLocalCharacteristicParameters& parameters) const {
  auto service = object_;
  guid uuid = characteristicUuid;
  // The parameters are read now, so changing them after the call has no effect on the
  // characteristic being created.
  auto properties = parameters.CharacteristicProperties();
  auto protection = parameters.WriteProtectionLevel();
  return StartOperation<GattLocalCharacteristicResult>(
      "GattLocalService.CreateCharacteristicAsync",
      [service, uuid, properties, protection]() {
        auto& w = TheWorld();
        std::lock_guard<std::mutex> lock(w.mu);
        auto planned = w.characteristicErrors.find(sim::detail::ShortId(uuid));
        // A planned error is used up before anything else is looked at, and nothing is added to
        // the service. The error leaves the queue, so each one fails a single call.
        if (planned != w.characteristicErrors.end() && !planned->second.empty()) {
          BluetoothError error = planned->second.front();
          planned->second.pop_front();
          if (planned->second.empty()) w.characteristicErrors.erase(planned);
          return GattLocalCharacteristicResult(error, GattLocalCharacteristic());
        }
        if (!service) {
          return GattLocalCharacteristicResult(BluetoothError::OtherError, GattLocalCharacteristic());
        }
        auto object = std::make_shared<detail::GattLocalCharacteristicObject>();
        object->uuid = uuid;
        object->properties = properties;
        object->writeProtection = protection;
        // From here on phones can find the characteristic by its short id, even while the provider
        // is already advertising. Nothing checks for an id already in use; lookups then return the
        // earlier one.
        service->characteristics.push_back(object);
        return GattLocalCharacteristicResult(BluetoothError::Success, GattLocalCharacteristic(object));
      });
}

std::vector<GattLocalCharacteristic> GattLocalService::Characteristics() const {
  ThrowIfInjected("GattLocalService.Characteristics");
  std::vector<GattLocalCharacteristic> out;
  if (!object_) return out;
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  for (auto& c : object_->characteristics) out.emplace_back(c);
  return out;
}

bool GattServiceProviderAdvertisingParameters::IsConnectable() const { return connectable_; }
void GattServiceProviderAdvertisingParameters::IsConnectable(bool value) {
  ThrowIfInjected("GattServiceProviderAdvertisingParameters.IsConnectable");
  connectable_ = value;
}
bool GattServiceProviderAdvertisingParameters::IsDiscoverable() const { return discoverable_; }
void GattServiceProviderAdvertisingParameters::IsDiscoverable(bool value) {
  ThrowIfInjected("GattServiceProviderAdvertisingParameters.IsDiscoverable");
  discoverable_ = value;
}
IBuffer GattServiceProviderAdvertisingParameters::ServiceData() const { return serviceData_; }
void GattServiceProviderAdvertisingParameters::ServiceData(const IBuffer& value) {
  ThrowIfInjected("GattServiceProviderAdvertisingParameters.ServiceData");
  serviceData_ = value;
}

IAsyncOperation<GattServiceProviderResult> GattServiceProvider::CreateAsync(const guid& serviceUuid) {
  guid uuid = serviceUuid;
  return StartOperation<GattServiceProviderResult>("GattServiceProvider.CreateAsync", [uuid]() {
    // Read before World::mu is taken, so the adapter is queried without holding this lock.
    bool present = sim::GetBluetoothAdapter().present;
    auto& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    // Planned errors come before the adapter check, so a planned error is returned and used up
    // even when no adapter is present.
    if (!w.providerErrors.empty()) {
      BluetoothError error = w.providerErrors.front();
      w.providerErrors.pop_front();
      return GattServiceProviderResult(error, nullptr);
    }
    if (!present) return GattServiceProviderResult(BluetoothError::RadioNotAvailable, nullptr);
    auto object = std::make_shared<detail::GattServiceProviderObject>();
    object->serial = w.nextSerial++;
    object->service = std::make_shared<detail::GattLocalServiceObject>();
    object->service->uuid = uuid;
    object->state = std::make_shared<detail::ProviderState>();
    sim::detail::ProviderEntry entry;
    entry.serial = object->serial;
    entry.serviceUuid = uuid.Data1;
    entry.object = object;
    entry.state = object->state;
    // Listing the provider makes it the newest, so new connections go to it and not to an older
    // one. Phones already connected keep the provider they joined.
    w.providers.push_back(std::move(entry));
    return GattServiceProviderResult(BluetoothError::Success, object);
  });
}

GattLocalService GattServiceProvider::Service() const {
  ThrowIfInjected("GattServiceProvider.Service");
  return object_ ? GattLocalService(object_->service) : GattLocalService();
}

GattServiceProviderAdvertisementStatus GattServiceProvider::AdvertisementStatus() const {
  ThrowIfInjected("GattServiceProvider.AdvertisementStatus");
  if (!object_) return GattServiceProviderAdvertisementStatus::Created;
  auto& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  return object_->state->status;
}

event_token GattServiceProvider::AdvertisementStatusChanged(
    AdvertisementStatusChangedHandler handler) const {
  ThrowIfInjected("GattServiceProvider.AdvertisementStatusChanged");
  return object_ ? object_->statusChanged.Add(std::move(handler)) : event_token{};
}

void GattServiceProvider::AdvertisementStatusChanged(event_token token) const {
  ThrowIfInjected("GattServiceProvider.AdvertisementStatusChanged.Remove");
  if (object_) object_->statusChanged.Remove(token);
}

// Advertises as connectable, which CentralConnect requires. The parameter object is filled through
// its own setter, so a failure planned for IsConnectable also strikes here.
void GattServiceProvider::StartAdvertising() const {
  GattServiceProviderAdvertisingParameters parameters;
  parameters.IsConnectable(true);
  StartAdvertising(parameters);
}

void GattServiceProvider::StartAdvertising(
    const GattServiceProviderAdvertisingParameters& parameters) const {
  ThrowIfInjected("GattServiceProvider.StartAdvertising");
  if (!object_) return;
  sim::BluetoothAdapterConfig adapter = sim::GetBluetoothAdapter();
  // All four adapter settings must hold. With the radio on but the peripheral role unsupported,
  // for example, the start ends in Aborted with NotSupported.
  bool starts = adapter.present && adapter.radioOn && adapter.peripheralRoleSupported &&
                adapter.advertisingStarts;
  std::shared_ptr<sim::detail::PendingOp> delivery;
  {
    auto& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    auto& state = *object_->state;
    // The call is counted and its parameters stored even when the start fails or the provider is
    // already advertising, so the record shows what was last asked for.
    ++state.startCalls;
    state.connectable = parameters.IsConnectable();
    state.discoverable = parameters.IsDiscoverable();
    state.serviceData = parameters.ServiceData().bytes();
    // Each failing start sets Aborted and raises the event, even if the provider was aborted
    // already. A start while advertising raises nothing, but its new parameters apply to the next
    // phone that connects.
    if (!starts) {
      delivery = sim::detail::ChangeStatusLocked(
          object_, GattServiceProviderAdvertisementStatus::Aborted,
          adapter.radioOn ? BluetoothError::NotSupported : BluetoothError::RadioNotAvailable);
    } else if (!sim::detail::Advertising(state.status)) {
      delivery = sim::detail::ChangeStatusLocked(
          object_, GattServiceProviderAdvertisementStatus::Started, BluetoothError::Success);
    }
  }
  sim::detail::StartDelivery(std::move(delivery));
}

// Connected phones stay connected and can go on writing and being notified; only new connections
// are refused, as the status is no longer an advertising one.
void GattServiceProvider::StopAdvertising() const {
  ThrowIfInjected("GattServiceProvider.StopAdvertising");
  if (!object_) return;
  std::shared_ptr<sim::detail::PendingOp> delivery;
  {
    auto& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    ++object_->state->stopCalls;
    // Any other status leads to Stopped with an event, including Created for a provider that never
    // started. A second stop is counted but raises nothing, as delivery stays null.
    if (object_->state->status != GattServiceProviderAdvertisementStatus::Stopped) {
      delivery = sim::detail::ChangeStatusLocked(
          object_, GattServiceProviderAdvertisementStatus::Stopped, BluetoothError::Success);
    }
  }
  sim::detail::StartDelivery(std::move(delivery));
}

}  // namespace plat
