// Wi-Fi Direct in the simulated world: the PC's adapter with its advertisement publishers and
// connection listeners, phones that ask to connect, and their association endpoints (AEP),
// which the device information lookups find by address.
//
// Locks: World().mu guards the world's configuration and records; each platform object has
// its own lock for its state. Neither is held while an event is delivered or an operation
// completes.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "devices/DeviceEnumeration.h"
#include "ble/Devices.h"
#include "core/SimKit.h"
#include "plat/WiFiDirect.h"
#include "sim/WiFiDirect.h"

namespace plat::detail {

// Keeps one world of phones, publishers and listeners, and turns changes to it into events on the
// platform objects. Start and Stop plan status reports through ReportSteps,
// RequestWiFiDirectConnection raises a request on the live listeners, and FromIdAsync makes a
// device object that SetWiFiDirectPhoneConnected can later report on. The platform classes are
// thin handles that share these objects. Functions that need both locks copy pointers under
// World().mu, release it, and then lock each object. Handlers are taken when an event is planned
// and run later on a worker, so a handler must be registered before the call that causes its
// event.
struct WiFiDirectPublisherObject {
  std::mutex mu;
  // --- guarded by mu ---
  WiFiDirectAdvertisementPublisherStatus status = WiFiDirectAdvertisementPublisherStatus::Created;
  WiFiDirectAdvertisementListenStateDiscoverability discoverability =
      WiFiDirectAdvertisementListenStateDiscoverability::Normal;
  bool autonomous = false;
  std::uint32_t starts = 0;
  // Counts Start and Stop calls: a report planned by an earlier Start no longer changes the
  // status once the publisher was stopped or started again.
  std::uint64_t generation = 0;
  // Started but not yet reported: a Stop now still has something to stop.
  bool starting = false;
  // --- own lock ---
  sim::detail::EventSource<WiFiDirectAdvertisementPublisher,
                           WiFiDirectAdvertisementPublisherStatusChangedEventArgs>
      statusChanged;
};

// Needs no mutex of its own, because its one member is an event source that does its own locking.
struct WiFiDirectListenerObject {
  sim::detail::EventSource<WiFiDirectConnectionListener, WiFiDirectConnectionRequestedEventArgs>
      requested;
};

// A copy of the phone's id and name at the time of the request. It is filled before it is shared
// and not changed afterwards, so it is read without a lock and stays usable once the phone is
// removed.
struct WiFiDirectRequestObject {
  std::u16string id;
  std::u16string name;
};

// The two ids are set before the object is shared and stay fixed, so they are read without mu. The
// status starts as Connected because the object is created after the phone has accepted.
struct WiFiDirectDeviceObject {
  std::string phoneId;  // UTF-8, the phone's device id
  std::u16string deviceId;
  std::mutex mu;
  WiFiDirectConnectionStatus status = WiFiDirectConnectionStatus::Connected;  // guarded by mu
  // Set by Close and not cleared again; a closed device gets no more status reports.
  bool closed = false;                                                       // guarded by mu
  sim::detail::EventSource<WiFiDirectDevice, std::nullptr_t> statusChanged;
};

}  // namespace plat::detail

namespace sim {

namespace {

using plat::detail::WiFiDirectDeviceObject;
using plat::detail::WiFiDirectListenerObject;
using plat::detail::WiFiDirectPublisherObject;
using PublisherStatus = plat::WiFiDirectAdvertisementPublisherStatus;

constexpr const char16_t* kAepAddressProperty = u"System.Devices.Aep.DeviceAddress";

struct Phone {
  WiFiDirectPhoneConfig config;
  // Weak, so a connection does not outlive the handles the application holds. Expired entries are
  // skipped when they are locked.
  std::vector<std::weak_ptr<WiFiDirectDeviceObject>> connections;
};

struct WiFiDirectWorld {
  std::mutex mu;
  // --- guarded by mu ---
  WiFiDirectAdapterConfig adapter;
  // Strong references: a publisher stays listed and reportable after the application has dropped
  // its handles.
  std::vector<std::shared_ptr<WiFiDirectPublisherObject>> publishers;
  // Weak, unlike the publishers: a listener that the application has dropped no longer receives
  // connection requests.
  std::vector<std::weak_ptr<WiFiDirectListenerObject>> listeners;
  std::vector<Phone> phones;
  std::vector<WiFiDirectConnectAttempt> attempts;
  std::vector<AepLookup> lookups;
};

WiFiDirectWorld& World() {
  static auto* world = new WiFiDirectWorld();  // never destroyed: workers may still ask
  return *world;
}

// Both under World().mu.
Phone* FindPhone(const std::string& deviceId) {
  // The result points into the phones vector, which adding or removing a phone can invalidate, so
  // it must not be kept after World().mu is released.
  for (auto& phone : World().phones) {
    if (phone.config.deviceId == deviceId) return &phone;
  }
  return nullptr;
}
// Searches the endpoints of the phones in order and returns the first match. The owner is written
// on a hit and left alone otherwise, so callers initialise it to null.
AssociationEndpointConfig* FindEndpoint(const std::string& endpointId, Phone** owner = nullptr) {
  for (auto& phone : World().phones) {
    for (auto& endpoint : phone.config.endpoints) {
      if (endpoint.id == endpointId) {
        if (owner) *owner = &phone;
        return &endpoint;
      }
    }
  }
  return nullptr;
}

// Folds the ASCII letters A to Z and nothing else, so the result does not depend on the locale.
// Separators must match exactly: "AA:BB" equals "aa:bb" but not "aa-bb".
bool SameAddress(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The pairing of one association endpoint.
class AepPairing final : public plat::detail::AreaPairing {
 public:
  // Keeps the id rather than a pointer, since the phone may be replaced or removed between calls.
  // Each call searches again and sees the current state.
  explicit AepPairing(std::string endpointId) : endpointId_(std::move(endpointId)) {}
  bool HasPairingObject() override {
    std::lock_guard<std::mutex> lock(World().mu);
    auto* endpoint = FindEndpoint(endpointId_);
    return endpoint && endpoint->hasPairingObject;
  }
  bool IsPaired() override {
    std::lock_guard<std::mutex> lock(World().mu);
    auto* endpoint = FindEndpoint(endpointId_);
    return endpoint && endpoint->paired;
  }
  plat::DeviceUnpairingResultStatus Unpair() override {
    using Status = plat::DeviceUnpairingResultStatus;
    std::lock_guard<std::mutex> lock(World().mu);
    auto* endpoint = FindEndpoint(endpointId_);
    if (!endpoint) return Status::Failed;  // the phone is gone
    if (!endpoint->paired) return Status::AlreadyUnpaired;
    // A configured status other than 0 is returned as the result, and the endpoint stays paired.
    // It is looked at after the pairing check, so an unpaired endpoint reports AlreadyUnpaired
    // whatever is configured.
    if (endpoint->unpairStatus != 0) return static_cast<Status>(endpoint->unpairStatus);
    // Changes the world itself, so a phone that refuses while paired can accept the next
    // connection once its other endpoints are unpaired as well.
    endpoint->paired = false;
    return Status::Unpaired;
  }

 private:
  std::string endpointId_;
};

// The device information of an endpoint, with the additional properties asked for. Under
// World().mu.
plat::DeviceInformation EndpointInformation(const Phone& phone,
                                            const AssociationEndpointConfig& endpoint,
                                            const std::vector<std::u16string>& properties) {
  auto info = std::make_shared<plat::detail::DeviceInformationObject>();
  info->id = detail::Utf16(endpoint.id);
  info->name = detail::Utf16(endpoint.name);
  info->kind = plat::DeviceInformationKind::AssociationEndpoint;
  info->isEnabled = endpoint.isEnabled;
  info->isDefault = endpoint.isDefault;
  // The other fields are copies from this moment, while the pairing asks the world at each call.
  // Its constructor takes no lock, which matters because World().mu is already held here.
  info->areaPairing = std::make_shared<AepPairing>(endpoint.id);
  for (const auto& name : properties) {
    // A requested property that is not known still gets an entry, with a null value, so the caller
    // can tell it was asked for.
    info->properties[name] = name == kAepAddressProperty
                                 ? detail::TextProperty(detail::Utf16(phone.config.aepAddress))
                                 : nullptr;
  }
  return plat::DeviceInformation(std::move(info));
}

// Answers lookups of association endpoints by device address (filters that begin with
// System.Devices.Aep.DeviceAddress:). The one form it understands is
// System.Devices.Aep.DeviceAddress:="<address>"; any other finds nothing, as does any kind
// but AssociationEndpoint (only endpoints carry these properties).
bool FindEndpoints(const detail::DeviceQuery& query, std::vector<plat::DeviceInformation>& out) {
  // False means that the filter is of another sort, and nothing is recorded. From here on the
  // lookup counts as answered and the result is true, even with no match.
  if (query.filter.rfind(std::u16string(kAepAddressProperty) + u":", 0) != 0) return false;
  const std::u16string prefix = std::u16string(kAepAddressProperty) + u":=\"";
  std::u16string address;
  // The size check asks for at least one character between the quotes, and keeps the prefix's own
  // quote from passing as the closing one. With a prefix of n characters, an empty address gives n
  // + 1 and fails, while a one-character address gives n + 2 and passes.
  bool parsed = query.filter.size() > prefix.size() + 1 && query.filter.rfind(prefix, 0) == 0 &&
                query.filter.back() == u'"';
  if (parsed) {
    address = query.filter.substr(prefix.size(), query.filter.size() - prefix.size() - 1);
    // An inner quote marks a compound filter, such as two address clauses joined by OR, which also
    // begins and ends in the expected way. It is treated as not understood.
    parsed = address.find(u'"') == std::u16string::npos;
  }
  bool endpoints = query.kind == plat::DeviceInformationKind::AssociationEndpoint;
  std::lock_guard<std::mutex> lock(World().mu);
  // The output may already hold results, so the number of matches is the growth from this size.
  std::size_t before = out.size();
  if (parsed && endpoints) {
    for (const auto& phone : World().phones) {
      if (!SameAddress(detail::Utf16(phone.config.aepAddress), address)) continue;
      for (const auto& endpoint : phone.config.endpoints) {
        out.push_back(EndpointInformation(phone, endpoint, query.properties));
      }
    }
  }
  // Recorded for unparsed filters and other kinds as well, with 0 matches. A query without a kind
  // is stored as -1.
  AepLookup lookup;
  lookup.filter = detail::Utf8(query.filter);
  lookup.kind = query.kind ? static_cast<std::int32_t>(*query.kind) : -1;
  for (const auto& p : query.properties) lookup.properties.push_back(detail::Utf8(p));
  lookup.matches = out.size() - before;
  World().lookups.push_back(std::move(lookup));
  return true;
}

// Returns an empty DeviceInformation when no endpoint has this id, for instance after its phone
// was removed.
plat::DeviceInformation EndpointFromId(const std::u16string& id,
                                       const std::vector<std::u16string>& properties) {
  std::lock_guard<std::mutex> lock(World().mu);
  Phone* phone = nullptr;
  auto* endpoint = FindEndpoint(detail::Utf8(id), &phone);
  if (!endpoint) return plat::DeviceInformation();
  return EndpointInformation(*phone, *endpoint, properties);
}

// Publishers, listeners and phones each call this when created, so whichever comes first registers
// the lookups, and repeated calls do nothing.
void EnsureDeviceSource() {
  static std::once_flag once;
  std::call_once(once, [] {
    detail::DeviceSource source;
    source.find = &FindEndpoints;
    source.fromId = &EndpointFromId;
    detail::RegisterDeviceSource("WiFiDirect", std::move(source));
  });
}

// Runs `fn` on a worker now, or once `delayMs` of world time have passed.
void PostAfter(std::uint32_t delayMs, std::function<void()> fn) {
  if (delayMs == 0) {
    detail::PostTask(std::move(fn));
  } else {
    detail::PostTaskAfter(delayMs, std::move(fn));
  }
}

// Every method that goes on to lock or read its object calls this first, so an empty handle gives
// a platform error instead of a null dereference.
void Checked(const void* object) {
  if (!object) throw plat::hresult_error(plat::E_ILLEGAL_METHOD_CALL, u"The object is not set.");
}

// Reports `steps` one after the other: each takes its status (unless the publisher was
// started or stopped again since) and goes to the handlers registered when it was planned.
void ReportSteps(std::shared_ptr<WiFiDirectPublisherObject> publisher, std::uint64_t generation,
                 std::vector<PublisherStatusStep> steps, std::size_t index,
                 std::uint32_t previousDelay,
                 std::shared_ptr<const std::vector<std::shared_ptr<
                     plat::WiFiDirectAdvertisementPublisher::StatusChangedHandler>>> snapshot) {
  // Ends the chain. An empty step list therefore reports nothing and leaves the status as it was.
  if (index >= steps.size()) return;
  PublisherStatusStep step = steps[index];
  // Delays count from the start of the sequence, not from the previous step: 100 and 300 wait 100
  // and then 200 ms. A step with a smaller delay than the one before it follows at once.
  std::uint32_t wait = step.delayMs > previousDelay ? step.delayMs - previousDelay : 0;
  // The current step was copied out above because the vector moves into the task. The captured
  // pointer keeps the publisher alive until the report is delivered.
  PostAfter(wait, [publisher, generation, steps = std::move(steps), index, step,
                   snapshot]() mutable {
    {
      std::lock_guard<std::mutex> lock(publisher->mu);
      // A superseded report leaves the status alone but still reaches the handlers, so the status
      // in the event arguments can differ from what Status() returns at that moment.
      if (publisher->generation == generation) {
        publisher->status = static_cast<PublisherStatus>(step.status);
        // From the first report on, the status alone tells whether there is something to stop.
        publisher->starting = false;
      }
    }
    plat::WiFiDirectAdvertisementPublisherStatusChangedEventArgs args(
        static_cast<PublisherStatus>(step.status), static_cast<plat::WiFiDirectError>(step.error));
    plat::WiFiDirectAdvertisementPublisher sender(publisher);
    for (auto& handler : *snapshot) {
      try {
        if (*handler) (*handler)(sender, args);
      } catch (...) {
        // A failure a handler raises goes back to the platform and ends only that call.
      }
    }
    // The next step is planned after the handlers have returned, so the reports of one sequence
    // keep their order and do not overlap. Passing this step's delay lets the next wait be worked
    // out as a difference.
    ReportSteps(publisher, generation, std::move(steps), index + 1, step.delayMs, snapshot);
  });
}

using PublisherSnapshot = std::shared_ptr<const std::vector<
    std::shared_ptr<plat::WiFiDirectAdvertisementPublisher::StatusChangedHandler>>>;

// One immutable list is shared by all steps of a sequence, so each step reaches the same handlers
// without another copy.
PublisherSnapshot SnapshotOf(WiFiDirectPublisherObject& publisher) {
  return std::make_shared<const std::vector<
      std::shared_ptr<plat::WiFiDirectAdvertisementPublisher::StatusChangedHandler>>>(
      publisher.statusChanged.Take());
}

}  // namespace

WiFiDirectAdapterConfig GetWiFiDirectAdapter() {
  std::lock_guard<std::mutex> lock(World().mu);
  return World().adapter;
}

void SetWiFiDirectAdapter(const WiFiDirectAdapterConfig& config) {
  std::lock_guard<std::mutex> lock(World().mu);
  World().adapter = config;
}

std::vector<WiFiDirectPublisherInfo> WiFiDirectPublishers() {
  std::vector<std::shared_ptr<WiFiDirectPublisherObject>> publishers;
  {
    std::lock_guard<std::mutex> lock(World().mu);
    publishers = World().publishers;
  }
  std::vector<WiFiDirectPublisherInfo> out;
  for (auto& p : publishers) {
    WiFiDirectPublisherInfo info;
    {
      std::lock_guard<std::mutex> lock(p->mu);
      info.status = static_cast<std::int32_t>(p->status);
      info.listenStateDiscoverability = static_cast<std::int32_t>(p->discoverability);
      info.autonomousGroupOwner = p->autonomous;
      info.starts = p->starts;
    }
    // The event source has its own lock, so the count is read after the publisher's mutex is
    // released.
    info.statusHandlers = p->statusChanged.Count();
    out.push_back(info);
  }
  return out;
}

// Plans one report for each publisher, or with onlyStarted for those whose status is Started now.
// The result counts the reports planned; the handlers run later and may be none.
int ReportPublisherStatus(std::int32_t status, std::int32_t error, std::uint32_t delayMs,
                          bool onlyStarted) {
  std::vector<std::shared_ptr<WiFiDirectPublisherObject>> publishers;
  {
    std::lock_guard<std::mutex> lock(World().mu);
    publishers = World().publishers;
  }
  int reported = 0;
  for (auto& p : publishers) {
    std::uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(p->mu);
      if (onlyStarted && p->status != PublisherStatus::Started) continue;
      // The generation is read but not raised, so reports planned by an earlier Start remain in
      // force. A Start or Stop before the delivery keeps this report from changing the status.
      generation = p->generation;
    }
    ReportSteps(p, generation, {PublisherStatusStep{status, error, delayMs}}, 0, 0, SnapshotOf(*p));
    ++reported;
  }
  return reported;
}

std::vector<WiFiDirectListenerInfo> WiFiDirectListeners() {
  std::vector<std::shared_ptr<WiFiDirectListenerObject>> listeners;
  {
    std::lock_guard<std::mutex> lock(World().mu);
    for (auto& weak : World().listeners) {
      if (auto l = weak.lock()) listeners.push_back(std::move(l));
    }
  }
  std::vector<WiFiDirectListenerInfo> out;
  for (auto& l : listeners) out.push_back(WiFiDirectListenerInfo{l->requested.Count()});
  return out;
}

void AddWiFiDirectPhone(const WiFiDirectPhoneConfig& config) {
  EnsureDeviceSource();
  WiFiDirectPhoneConfig phone = config;
  for (std::size_t i = 0; i < phone.endpoints.size(); ++i) {
    auto& endpoint = phone.endpoints[i];
    if (endpoint.id.empty()) {
      // The first endpoint without an id takes the phone's own, and later ones get their index
      // added. A phone "P" with three unnamed endpoints gets "P", "P#1" and "P#2".
      endpoint.id = i == 0 ? phone.deviceId : phone.deviceId + "#" + std::to_string(i);
    }
    if (endpoint.name.empty()) endpoint.name = phone.name;
  }
  std::lock_guard<std::mutex> lock(World().mu);
  if (Phone* existing = FindPhone(phone.deviceId)) {
    // Replaces the configuration alone. The connections stay with the phone, so devices already
    // open still get its status reports.
    existing->config = std::move(phone);
    return;
  }
  World().phones.push_back(Phone{std::move(phone), {}});
}

void RemoveWiFiDirectPhone(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(World().mu);
  auto& phones = World().phones;
  // The list of connections goes with the phone. Device objects the application still holds live
  // on, but they get no more reports and are not counted as open.
  phones.erase(std::remove_if(phones.begin(), phones.end(),
                              [&](const Phone& p) { return p.config.deviceId == deviceId; }),
               phones.end());
}

// Returns the number of live listeners that will be notified, whether or not they have handlers,
// and 0 for an unknown phone. One request object is shared by them all.
int RequestWiFiDirectConnection(const std::string& deviceId, std::uint32_t delayMs) {
  auto request = std::make_shared<plat::detail::WiFiDirectRequestObject>();
  std::vector<std::shared_ptr<WiFiDirectListenerObject>> listeners;
  {
    std::lock_guard<std::mutex> lock(World().mu);
    Phone* phone = FindPhone(deviceId);
    if (!phone) return 0;
    request->id = detail::Utf16(phone->config.deviceId);
    request->name = detail::Utf16(phone->config.name);
    for (auto& weak : World().listeners) {
      if (auto l = weak.lock()) listeners.push_back(std::move(l));
    }
  }
  for (auto& listener : listeners) {
    // Taken now rather than when the delay ends, so a handler added in the meantime does not see
    // this request.
    auto snapshot = listener->requested.Take();
    PostAfter(delayMs, [listener, request, snapshot] {
      plat::WiFiDirectConnectionRequestedEventArgs args(request);
      plat::WiFiDirectConnectionListener sender(listener);
      for (auto& handler : snapshot) {
        // As with publishers, a handler that throws does not keep the remaining handlers from
        // being called.
        try {
          if (*handler) (*handler)(sender, args);
        } catch (...) {
        }
      }
    });
  }
  return static_cast<int>(listeners.size());
}

// Reports to each open connection of the phone, even if its status is already the requested one.
// The result counts those connections; it is 0 for an unknown phone.
int SetWiFiDirectPhoneConnected(const std::string& deviceId, bool connected) {
  std::vector<std::shared_ptr<WiFiDirectDeviceObject>> devices;
  {
    std::lock_guard<std::mutex> lock(World().mu);
    Phone* phone = FindPhone(deviceId);
    if (!phone) return 0;
    for (auto& weak : phone->connections) {
      if (auto d = weak.lock()) devices.push_back(std::move(d));
    }
  }
  int reported = 0;
  for (auto& device : devices) {
    {
      std::lock_guard<std::mutex> lock(device->mu);
      if (device->closed) continue;
      // Set before the event is posted, so a handler that reads ConnectionStatus sees a value at
      // least as new as this change.
      device->status = connected ? plat::WiFiDirectConnectionStatus::Connected
                                 : plat::WiFiDirectConnectionStatus::Disconnected;
    }
    auto snapshot = device->statusChanged.Take();
    detail::PostTask([device, snapshot] {
      plat::WiFiDirectDevice sender(device);
      for (auto& handler : snapshot) {
        try {
          // The event carries no arguments, so a handler has to read the new status from the
          // sender.
          if (*handler) (*handler)(sender, nullptr);
        } catch (...) {
        }
      }
    });
    ++reported;
  }
  return reported;
}

// False also for an unknown endpoint, so the result alone does not tell "unpaired" from "not
// there".
bool IsAepPaired(const std::string& endpointId) {
  std::lock_guard<std::mutex> lock(World().mu);
  auto* endpoint = FindEndpoint(endpointId);
  return endpoint && endpoint->paired;
}

// Sets the pairing directly, without regard to the configured unpair status that Unpair obeys.
bool SetAepPaired(const std::string& endpointId, bool paired) {
  std::lock_guard<std::mutex> lock(World().mu);
  auto* endpoint = FindEndpoint(endpointId);
  if (!endpoint) return false;
  endpoint->paired = paired;
  return true;
}

std::vector<WiFiDirectConnectAttempt> WiFiDirectConnectAttempts() {
  std::lock_guard<std::mutex> lock(World().mu);
  return World().attempts;
}

std::vector<AepLookup> AepLookups() {
  std::lock_guard<std::mutex> lock(World().mu);
  return World().lookups;
}

// Collects the live devices under World().mu and looks at them after releasing it. A device counts
// until it is closed, also while its status is Disconnected.
std::size_t OpenWiFiDirectConnections() {
  std::vector<std::shared_ptr<WiFiDirectDeviceObject>> devices;
  {
    std::lock_guard<std::mutex> lock(World().mu);
    for (auto& phone : World().phones) {
      for (auto& weak : phone.connections) {
        if (auto d = weak.lock()) devices.push_back(std::move(d));
      }
    }
  }
  std::size_t open = 0;
  for (auto& d : devices) {
    std::lock_guard<std::mutex> lock(d->mu);
    open += d->closed ? 0 : 1;
  }
  return open;
}

}  // namespace sim

namespace plat {

using sim::detail::ThrowIfInjected;

// ---- Advertisement ---------------------------------------------------------------------------

WiFiDirectAdvertisementListenStateDiscoverability
WiFiDirectAdvertisement::ListenStateDiscoverability() const {
  ThrowIfInjected("WiFiDirectAdvertisement.ListenStateDiscoverability");
  sim::Checked(object_.get());
  std::lock_guard<std::mutex> lock(object_->mu);
  return object_->discoverability;
}

// The value is stored in the publisher's object, so it shows at once in WiFiDirectPublishers. It
// does not start or restart anything.
void WiFiDirectAdvertisement::ListenStateDiscoverability(
    WiFiDirectAdvertisementListenStateDiscoverability value) {
  ThrowIfInjected("WiFiDirectAdvertisement.ListenStateDiscoverability");
  sim::Checked(object_.get());
  std::lock_guard<std::mutex> lock(object_->mu);
  object_->discoverability = value;
}

bool WiFiDirectAdvertisement::IsAutonomousGroupOwnerEnabled() const {
  ThrowIfInjected("WiFiDirectAdvertisement.IsAutonomousGroupOwnerEnabled");
  sim::Checked(object_.get());
  std::lock_guard<std::mutex> lock(object_->mu);
  return object_->autonomous;
}

void WiFiDirectAdvertisement::IsAutonomousGroupOwnerEnabled(bool value) {
  ThrowIfInjected("WiFiDirectAdvertisement.IsAutonomousGroupOwnerEnabled");
  sim::Checked(object_.get());
  std::lock_guard<std::mutex> lock(object_->mu);
  object_->autonomous = value;
}

WiFiDirectAdvertisementPublisherStatus
WiFiDirectAdvertisementPublisherStatusChangedEventArgs::Status() const {
  return status_;
}

WiFiDirectError WiFiDirectAdvertisementPublisherStatusChangedEventArgs::Error() const {
  return error_;
}

// ---- Publisher -------------------------------------------------------------------------------

WiFiDirectAdvertisementPublisher WiFiDirectAdvertisementPublisher::New() {
  ThrowIfInjected("WiFiDirectAdvertisementPublisher");
  sim::EnsureDeviceSource();
  auto object = std::make_shared<detail::WiFiDirectPublisherObject>();
  {
    std::lock_guard<std::mutex> lock(sim::World().mu);
    sim::World().publishers.push_back(object);
  }
  return WiFiDirectAdvertisementPublisher(std::move(object));
}

WiFiDirectAdvertisement WiFiDirectAdvertisementPublisher::Advertisement() const {
  ThrowIfInjected("WiFiDirectAdvertisementPublisher.Advertisement");
  sim::Checked(object_.get());
  // The advertisement is a second handle on the publisher's object, not a copy of its settings. It
  // keeps that object alive and uses the same mutex.
  return WiFiDirectAdvertisement(object_);
}

WiFiDirectAdvertisementPublisherStatus WiFiDirectAdvertisementPublisher::Status() const {
  ThrowIfInjected("WiFiDirectAdvertisementPublisher.Status");
  sim::Checked(object_.get());
  std::lock_guard<std::mutex> lock(object_->mu);
  return object_->status;
}

// A handler added after Start misses the reports that Start has already planned, even those still
// waiting for their delay.
event_token WiFiDirectAdvertisementPublisher::StatusChanged(StatusChangedHandler handler) const {
  ThrowIfInjected("WiFiDirectAdvertisementPublisher.StatusChanged(add)");
  sim::Checked(object_.get());
  if (!handler) throw hresult_error(E_INVALIDARG, u"The parameter is incorrect.");
  return object_->statusChanged.Add(std::move(handler));
}

void WiFiDirectAdvertisementPublisher::StatusChanged(event_token token) const {
  ThrowIfInjected("WiFiDirectAdvertisementPublisher.StatusChanged(remove)");
  sim::Checked(object_.get());
  object_->statusChanged.Remove(token);
}

// Returns before anything is reported: the status keeps its old value until the first step arrives
// on a worker.
void WiFiDirectAdvertisementPublisher::Start() const {
  ThrowIfInjected("WiFiDirectAdvertisementPublisher.Start");
  sim::Checked(object_.get());
  // Copied before the publisher's mutex is taken, so that World().mu and the object's lock are not
  // held together.
  sim::WiFiDirectAdapterConfig adapter = sim::GetWiFiDirectAdapter();
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(object_->mu);
    // A second Start before the first report does not stop here. It counts as another start and
    // supersedes the reports of the first.
    if (object_->status == WiFiDirectAdvertisementPublisherStatus::Started) return;
    generation = ++object_->generation;
    ++object_->starts;
    object_->starting = true;
  }
  std::vector<sim::PublisherStatusStep> steps =
      adapter.radioAvailable ? adapter.startSteps
                             : std::vector<sim::PublisherStatusStep>{
                                   {static_cast<std::int32_t>(WiFiDirectAdvertisementPublisherStatus::Aborted),
                                    static_cast<std::int32_t>(WiFiDirectError::RadioNotAvailable), 0}};
  sim::ReportSteps(object_, generation, std::move(steps), 0, 0, sim::SnapshotOf(*object_));
}

void WiFiDirectAdvertisementPublisher::Stop() const {
  ThrowIfInjected("WiFiDirectAdvertisementPublisher.Stop");
  sim::Checked(object_.get());
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(object_->mu);
    // The second condition covers a restart: after Stop and then Start the status still reads
    // Stopped until the first report, and this Stop must cancel that start. A publisher that is
    // still Created passes as well and gets a Stopped report.
    if (object_->status == WiFiDirectAdvertisementPublisherStatus::Stopped &&
        !object_->starting) {
      return;
    }
    // Unlike Start, the new status holds at once; the event follows on a worker.
    object_->status = WiFiDirectAdvertisementPublisherStatus::Stopped;
    object_->starting = false;
    // Raised so that steps left over from a Start cannot set the status back to Started after this
    // call.
    generation = ++object_->generation;
  }
  sim::ReportSteps(object_, generation,
                   {sim::PublisherStatusStep{
                       static_cast<std::int32_t>(WiFiDirectAdvertisementPublisherStatus::Stopped), 0, 0}},
                   0, 0, sim::SnapshotOf(*object_));
}

// ---- Listener and requests -------------------------------------------------------------------

WiFiDirectConnectionListener WiFiDirectConnectionListener::New() {
  ThrowIfInjected("WiFiDirectConnectionListener");
  sim::EnsureDeviceSource();
  auto object = std::make_shared<detail::WiFiDirectListenerObject>();
  {
    std::lock_guard<std::mutex> lock(sim::World().mu);
    auto& listeners = sim::World().listeners;
    // Dropping the expired entries before each addition keeps the list from growing with listeners
    // that are gone.
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [](const auto& weak) { return weak.expired(); }),
                    listeners.end());
    listeners.push_back(object);
  }
  return WiFiDirectConnectionListener(std::move(object));
}

event_token WiFiDirectConnectionListener::ConnectionRequested(
    ConnectionRequestedHandler handler) const {
  ThrowIfInjected("WiFiDirectConnectionListener.ConnectionRequested(add)");
  sim::Checked(object_.get());
  if (!handler) throw hresult_error(E_INVALIDARG, u"The parameter is incorrect.");
  return object_->requested.Add(std::move(handler));
}

void WiFiDirectConnectionListener::ConnectionRequested(event_token token) const {
  ThrowIfInjected("WiFiDirectConnectionListener.ConnectionRequested(remove)");
  sim::Checked(object_.get());
  object_->requested.Remove(token);
}

WiFiDirectConnectionRequest WiFiDirectConnectionRequestedEventArgs::GetConnectionRequest() const {
  ThrowIfInjected("WiFiDirectConnectionRequestedEventArgs.GetConnectionRequest");
  // No check for an empty object here: the request is handed on as it is, and its
  // DeviceInformation call is what fails.
  return WiFiDirectConnectionRequest(object_);
}

// Built from the copy in the request, not from the world, so it works after the phone was removed.
// The id is the phone's device id, which FromIdAsync accepts; no pairing or properties are filled
// in.
DeviceInformation WiFiDirectConnectionRequest::DeviceInformation() const {
  ThrowIfInjected("WiFiDirectConnectionRequest.DeviceInformation");
  sim::Checked(object_.get());
  auto info = std::make_shared<detail::DeviceInformationObject>();
  info->id = object_->id;
  info->name = object_->name;
  info->kind = DeviceInformationKind::AssociationEndpoint;
  return plat::DeviceInformation(std::move(info));
}

// ---- Devices -----------------------------------------------------------------------------------

IAsyncOperation<WiFiDirectDevice> WiFiDirectDevice::FromIdAsync(
    const std::u16string& deviceId, const WiFiDirectConnectionParameters& parameters) {
  // Read before the operation starts, so later changes to the parameters do not affect it.
  std::int32_t intent = parameters.GroupOwnerIntent();
  return sim::detail::StartOperation<WiFiDirectDevice>(
      "WiFiDirectDevice.FromIdAsync", [deviceId, intent]() -> WiFiDirectDevice {
        std::string id = sim::detail::Utf8(deviceId);
        // Held for the whole decision, so that the pairing state, the recorded attempt and the new
        // connection agree and the phone pointer stays valid.
        std::lock_guard<std::mutex> lock(sim::World().mu);
        sim::Phone* phone = sim::FindPhone(id);
        bool connected = phone && phone->config.accepts;
        if (connected && phone->config.refusesWhilePaired) {
          // One paired endpoint is enough for a refusal: with the flags false and true the result
          // goes from true to true and then to false. A phone without endpoints is not refused
          // here.
          for (const auto& endpoint : phone->config.endpoints) connected &= !endpoint.paired;
        }
        // Recorded before the refusal returns, so attempts on unknown or refusing phones are
        // listed too.
        sim::World().attempts.push_back(sim::WiFiDirectConnectAttempt{id, intent, connected});
        // A refusal completes the operation with an empty device rather than an error, so callers
        // have to test the result.
        if (!connected) return WiFiDirectDevice();
        auto device = std::make_shared<detail::WiFiDirectDeviceObject>();
        device->phoneId = id;
        device->deviceId = deviceId;
        phone->connections.push_back(device);
        return WiFiDirectDevice(std::move(device));
      });
}

WiFiDirectConnectionStatus WiFiDirectDevice::ConnectionStatus() const {
  ThrowIfInjected("WiFiDirectDevice.ConnectionStatus");
  sim::Checked(object_.get());
  std::lock_guard<std::mutex> lock(object_->mu);
  return object_->status;
}

std::u16string WiFiDirectDevice::DeviceId() const {
  ThrowIfInjected("WiFiDirectDevice.DeviceId");
  sim::Checked(object_.get());
  return object_->deviceId;
}

event_token WiFiDirectDevice::ConnectionStatusChanged(ConnectionStatusChangedHandler handler) const {
  ThrowIfInjected("WiFiDirectDevice.ConnectionStatusChanged(add)");
  sim::Checked(object_.get());
  if (!handler) throw hresult_error(E_INVALIDARG, u"The parameter is incorrect.");
  return object_->statusChanged.Add(std::move(handler));
}

void WiFiDirectDevice::ConnectionStatusChanged(event_token token) const {
  ThrowIfInjected("WiFiDirectDevice.ConnectionStatusChanged(remove)");
  sim::Checked(object_.get());
  object_->statusChanged.Remove(token);
}

// Closing an empty handle does nothing instead of throwing, and a second Close changes nothing. No
// status event is raised; the phone's entry remains, but is passed over because of the closed
// flag.
void WiFiDirectDevice::Close() const {
  ThrowIfInjected("WiFiDirectDevice.Close");
  if (!object_) return;
  std::lock_guard<std::mutex> lock(object_->mu);
  object_->closed = true;
  object_->status = WiFiDirectConnectionStatus::Disconnected;
}

}  // namespace plat
