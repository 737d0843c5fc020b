// Device watchers of the simulated platform, for every area that owns devices: a watcher asks
// the areas' device sources (the same as FindAllAsync) at Start, and again whenever an area says
// its devices changed, and raises what differs from what it reported before. An area that
// names the devices that changed has its watchers look at those only (the source's answer for
// a few ids), so that a change costs what changed, not what the PC has.
//
// Events of one watcher are raised one at a time, in order, on platform worker threads: the
// initial enumeration (Added for each match), EnumerationCompleted, then Added, Removed and
// Updated as devices come, go and change, and Stopped once a Stop has taken effect. A filter
// that does not parse aborts the watcher when it starts (status Aborted, then Stopped), as the
// platform's query does; a filter that parses but names nothing finds nothing.
//
// Locks: Watchers::mu (the list of watchers), then each watcher's mu; neither is held while a
// handler runs or while a source is asked.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devices/DeviceEnumeration.h"
#include "core/SerialQueue.h"
#include "core/SimKit.h"
#include "sim/Usb.h"

namespace plat::detail {

struct DeviceInformationUpdateObject {
  std::u16string id;
  DeviceInformationKind kind = DeviceInformationKind::Unknown;
};

struct DeviceWatcherObject {
  sim::detail::DeviceQuery query;
  std::shared_ptr<sim::detail::SerialQueue> queue = std::make_shared<sim::detail::SerialQueue>();

  std::mutex mu;
  // --- guarded by mu ---
  DeviceWatcherStatus status = DeviceWatcherStatus::Created;
  std::uint32_t starts = 0;
  // Bumped by every Start and Stop, so that a look queued for an earlier run does nothing.
  std::uint64_t run = 0;
  std::int64_t nextToken = 0;
  sim::detail::HandlerList<DeviceWatcher::AddedHandler> added;
  sim::detail::HandlerList<DeviceWatcher::UpdateHandler> removed;
  sim::detail::HandlerList<DeviceWatcher::UpdateHandler> updated;
  sim::detail::HandlerList<DeviceWatcher::NotifyHandler> completed;
  sim::detail::HandlerList<DeviceWatcher::NotifyHandler> stopped;
  // What the watcher reported and not yet removed: id -> the object as reported.
  std::map<std::u16string, std::shared_ptr<DeviceInformationObject>> reported;
  // The source that answered the run's first look (empty before it): a change of another
  // source's devices does not concern the watcher.
  std::string source;
};

}  // namespace plat::detail

namespace sim {
namespace {

using plat::DeviceWatcherStatus;
using plat::detail::DeviceWatcherObject;

struct Watchers {
  std::mutex mu;
  std::vector<std::weak_ptr<DeviceWatcherObject>> list;  // guarded by mu
};

Watchers& TheWatchers() {
  static auto* watchers = new Watchers();  // never destroyed: platform threads may still ask
  return *watchers;
}

// Forgets the watchers that are gone: a weak reference keeps its watcher's memory (made in one
// block with its count), so the list never keeps them longer than until the next creation or
// look. TheWatchers().mu held.
void PruneLocked() {
  auto& list = TheWatchers().list;
  list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
             list.end());
}

std::vector<std::shared_ptr<DeviceWatcherObject>> LiveWatchers() {
  std::vector<std::shared_ptr<DeviceWatcherObject>> out;
  std::lock_guard<std::mutex> lock(TheWatchers().mu);
  PruneLocked();
  for (auto& w : TheWatchers().list) {
    if (auto strong = w.lock()) out.push_back(std::move(strong));
  }
  return out;
}

bool SameObject(const plat::detail::DeviceInformationObject& a,
                const plat::detail::DeviceInformationObject& b) {
  if (a.name != b.name || a.properties.size() != b.properties.size()) return false;
  for (const auto& [name, value] : a.properties) {
    auto it = b.properties.find(name);
    if (it == b.properties.end()) return false;
    const auto& other = it->second;
    if (!value || !other) {
      if (value != other) return false;
      continue;
    }
    if (value->isText != other->isText || value->text != other->text) return false;
  }
  return true;
}

template <class Handler, class... Args>
void Deliver(const std::vector<std::shared_ptr<Handler>>& handlers, const Args&... args) {
  for (auto& handler : handlers) {
    // A failure a handler raises goes back to the platform as its result.
    try {
      (*handler)(args...);
    } catch (...) {
    }
  }
}

plat::DeviceInformationUpdate UpdateOf(const plat::detail::DeviceInformationObject& object) {
  auto update = std::make_shared<plat::detail::DeviceInformationUpdateObject>();
  update->id = object.id;
  update->kind = object.kind;
  return plat::DeviceInformationUpdate(std::move(update));
}

using ObjectPtr = std::shared_ptr<plat::detail::DeviceInformationObject>;

// What a look found against what the watcher reported, in the order the events go out.
struct Differences {
  std::vector<ObjectPtr> removed, added, updated;
};

// Everything found against everything reported. watcher->mu held.
Differences CompareAllLocked(DeviceWatcherObject& watcher,
                             const std::vector<plat::DeviceInformation>& found) {
  Differences d;
  std::map<std::u16string, ObjectPtr> now;
  for (const auto& info : found) {
    if (info.object()) now.emplace(info.object()->id, info.object());
  }
  for (const auto& [id, object] : watcher.reported) {
    if (!now.count(id)) d.removed.push_back(object);
  }
  for (const auto& info : found) {
    const auto& object = info.object();
    if (!object) continue;
    auto it = watcher.reported.find(object->id);
    if (it == watcher.reported.end()) {
      d.added.push_back(object);
    } else if (!SameObject(*it->second, *object)) {
      d.updated.push_back(object);
    }
  }
  watcher.reported = std::move(now);
  return d;
}

// The devices `ids` as found now against what was reported of them, in the same order as
// CompareAllLocked would give. watcher->mu held.
Differences CompareSomeLocked(DeviceWatcherObject& watcher, const std::vector<std::u16string>& ids,
                              const std::vector<plat::DeviceInformation>& found) {
  Differences d;
  std::map<std::u16string, ObjectPtr> now;
  for (const auto& info : found) {
    if (info.object()) now.emplace(info.object()->id, info.object());
  }
  std::map<std::u16string, ObjectPtr> gone;  // in the order of the reported map
  for (const auto& id : ids) {
    auto it = watcher.reported.find(id);
    if (it != watcher.reported.end() && !now.count(id)) gone.emplace(id, it->second);
  }
  for (auto& [id, object] : gone) {
    d.removed.push_back(object);
    watcher.reported.erase(id);
  }
  for (const auto& info : found) {
    const auto& object = info.object();
    if (!object) continue;
    auto it = watcher.reported.find(object->id);
    if (it == watcher.reported.end()) {
      d.added.push_back(object);
    } else if (!SameObject(*it->second, *object)) {
      d.updated.push_back(object);
    }
  }
  for (auto& [id, object] : now) watcher.reported[id] = object;
  return d;
}

// One look at the world for `watcher`'s run `run`: the initial enumeration when `initial`,
// else the differences since the last look, of the devices `ids` only when they are given
// (and the source that answers the watcher can look at a few). Runs in the watcher's queue.
void Look(const std::shared_ptr<DeviceWatcherObject>& watcher, std::uint64_t run, bool initial,
          const std::shared_ptr<const std::vector<std::u16string>>& ids = nullptr) {
  std::string source;
  {
    std::lock_guard<std::mutex> lock(watcher->mu);
    if (watcher->run != run) return;
    if (watcher->status != DeviceWatcherStatus::Started &&
        watcher->status != DeviceWatcherStatus::EnumerationCompleted) {
      return;
    }
    source = watcher->source;
  }
  plat::DeviceWatcher sender(watcher);
  std::vector<plat::DeviceInformation> found;
  bool some = false;
  try {
    if (ids && !source.empty()) some = detail::FindDeviceIds(source, watcher->query, *ids, found);
    if (!some) {
      found.clear();
      found = detail::FindDevices(watcher->query, &source);
    }
  } catch (const plat::hresult_error&) {
    // The query does not parse: the watcher aborts.
    std::vector<std::shared_ptr<plat::DeviceWatcher::NotifyHandler>> handlers;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      if (watcher->run != run) return;
      watcher->status = DeviceWatcherStatus::Aborted;
      watcher->reported.clear();
      handlers = watcher->stopped.Snapshot();
    }
    Deliver(handlers, sender, nullptr);
    return;
  }

  // What to raise, worked out against what was reported, in the order the sources gave.
  std::vector<ObjectPtr> removedNow, addedNow, updatedNow;
  {
    std::lock_guard<std::mutex> lock(watcher->mu);
    if (watcher->run != run) return;
    if (!some) watcher->source = source;
    Differences d = some ? CompareSomeLocked(*watcher, *ids, found) : CompareAllLocked(*watcher, found);
    removedNow = std::move(d.removed);
    addedNow = std::move(d.added);
    updatedNow = std::move(d.updated);
  }
  // Each event goes to the handlers registered when it is raised, and stops as soon as the
  // watcher is stopped or started again.
  auto current = [&watcher, run] {
    std::lock_guard<std::mutex> lock(watcher->mu);
    return watcher->run == run;
  };
  for (const auto& object : removedNow) {
    if (!current()) return;
    std::vector<std::shared_ptr<plat::DeviceWatcher::UpdateHandler>> handlers;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      handlers = watcher->removed.Snapshot();
    }
    Deliver(handlers, sender, UpdateOf(*object));
  }
  for (const auto& object : addedNow) {
    if (!current()) return;
    std::vector<std::shared_ptr<plat::DeviceWatcher::AddedHandler>> handlers;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      handlers = watcher->added.Snapshot();
    }
    Deliver(handlers, sender, plat::DeviceInformation(object));
  }
  for (const auto& object : updatedNow) {
    if (!current()) return;
    std::vector<std::shared_ptr<plat::DeviceWatcher::UpdateHandler>> handlers;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      handlers = watcher->updated.Snapshot();
    }
    Deliver(handlers, sender, UpdateOf(*object));
  }
  if (!initial) return;
  std::vector<std::shared_ptr<plat::DeviceWatcher::NotifyHandler>> handlers;
  {
    std::lock_guard<std::mutex> lock(watcher->mu);
    if (watcher->run != run || watcher->status != DeviceWatcherStatus::Started) return;
    watcher->status = DeviceWatcherStatus::EnumerationCompleted;
    handlers = watcher->completed.Snapshot();
  }
  Deliver(handlers, sender, nullptr);
}

}  // namespace

std::vector<DeviceWatcherInfo> DeviceWatchers() {
  std::vector<DeviceWatcherInfo> out;
  for (auto& watcher : LiveWatchers()) {
    DeviceWatcherInfo info;
    info.filter = detail::Utf8(watcher->query.filter);
    for (const auto& p : watcher->query.properties) info.additionalProperties.push_back(detail::Utf8(p));
    info.kind = watcher->query.kind ? static_cast<std::int32_t>(*watcher->query.kind) : -1;
    std::lock_guard<std::mutex> lock(watcher->mu);
    info.status = static_cast<std::int32_t>(watcher->status);
    info.starts = watcher->starts;
    info.addedHandlers = watcher->added.entries.size();
    info.removedHandlers = watcher->removed.entries.size();
    info.updatedHandlers = watcher->updated.entries.size();
    info.enumerationCompletedHandlers = watcher->completed.entries.size();
    info.stoppedHandlers = watcher->stopped.entries.size();
    out.push_back(std::move(info));
  }
  return out;
}

int AbortDeviceWatchers() {
  int aborted = 0;
  for (auto& watcher : LiveWatchers()) {
    std::uint64_t run;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      if (watcher->status != DeviceWatcherStatus::Started &&
          watcher->status != DeviceWatcherStatus::EnumerationCompleted) {
        continue;
      }
      watcher->status = DeviceWatcherStatus::Aborted;
      watcher->reported.clear();
      run = ++watcher->run;
    }
    ++aborted;
    watcher->queue->Push([watcher, run] {
      std::vector<std::shared_ptr<plat::DeviceWatcher::NotifyHandler>> handlers;
      {
        std::lock_guard<std::mutex> lock(watcher->mu);
        if (watcher->run != run) return;
        handlers = watcher->stopped.Snapshot();
      }
      Deliver(handlers, plat::DeviceWatcher(watcher), nullptr);
    });
  }
  return aborted;
}

namespace detail {

void NotifyDevicesChanged() {
  for (auto& watcher : LiveWatchers()) {
    std::uint64_t run;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      if (watcher->status != DeviceWatcherStatus::Started &&
          watcher->status != DeviceWatcherStatus::EnumerationCompleted) {
        continue;
      }
      run = watcher->run;
    }
    watcher->queue->Push([watcher, run] { Look(watcher, run, false); });
  }
}

void NotifyDevicesChanged(const std::string& source, std::vector<std::u16string> ids) {
  auto changed = std::make_shared<const std::vector<std::u16string>>(std::move(ids));
  for (auto& watcher : LiveWatchers()) {
    std::uint64_t run;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      if (watcher->status != DeviceWatcherStatus::Started &&
          watcher->status != DeviceWatcherStatus::EnumerationCompleted) {
        continue;
      }
      // A watcher another source answers has nothing to look at.
      if (!watcher->source.empty() && watcher->source != source) continue;
      run = watcher->run;
    }
    watcher->queue->Push([watcher, run, changed] { Look(watcher, run, false, changed); });
  }
}

}  // namespace detail
}  // namespace sim

namespace plat {

std::u16string DeviceInformationUpdate::Id() const {
  sim::detail::ThrowIfInjected("DeviceInformationUpdate.Id");
  return object_ ? object_->id : std::u16string();
}

DeviceInformationKind DeviceInformationUpdate::Kind() const {
  sim::detail::ThrowIfInjected("DeviceInformationUpdate.Kind");
  return object_ ? object_->kind : DeviceInformationKind::Unknown;
}

DeviceWatcher DeviceInformation::CreateWatcher(const std::u16string& aqsFilter,
                                               const std::vector<std::u16string>& additionalProperties,
                                               DeviceInformationKind kind) {
  sim::detail::ThrowIfInjected("DeviceInformation.CreateWatcher");
  auto object = std::make_shared<detail::DeviceWatcherObject>();
  object->query = sim::detail::DeviceQuery{aqsFilter, additionalProperties, kind};
  {
    std::lock_guard<std::mutex> lock(sim::TheWatchers().mu);
    sim::PruneLocked();
    sim::TheWatchers().list.push_back(object);
  }
  return DeviceWatcher(std::move(object));
}

namespace {

detail::DeviceWatcherObject& Checked(const std::shared_ptr<detail::DeviceWatcherObject>& object) {
  if (!object) throw hresult_error(E_ILLEGAL_METHOD_CALL, u"The object is not valid.");
  return *object;
}

template <class Handler>
event_token AddHandler(const std::shared_ptr<detail::DeviceWatcherObject>& object,
                       sim::detail::HandlerList<Handler> detail::DeviceWatcherObject::*list,
                       Handler handler) {
  auto& o = Checked(object);
  if (!handler) throw hresult_error(E_INVALIDARG, u"The parameter is incorrect.");
  std::lock_guard<std::mutex> lock(o.mu);
  event_token token{++o.nextToken};
  (o.*list).entries.emplace_back(token.value, std::make_shared<Handler>(std::move(handler)));
  return token;
}

template <class Handler>
void RemoveHandler(const std::shared_ptr<detail::DeviceWatcherObject>& object,
                   sim::detail::HandlerList<Handler> detail::DeviceWatcherObject::*list,
                   event_token token) {
  auto& o = Checked(object);
  std::lock_guard<std::mutex> lock(o.mu);
  (o.*list).Remove(token.value);
}

}  // namespace

event_token DeviceWatcher::Added(AddedHandler handler) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Added(add)");
  return AddHandler(object_, &detail::DeviceWatcherObject::added, std::move(handler));
}
void DeviceWatcher::Added(event_token token) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Added(remove)");
  RemoveHandler(object_, &detail::DeviceWatcherObject::added, token);
}
event_token DeviceWatcher::Removed(UpdateHandler handler) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Removed(add)");
  return AddHandler(object_, &detail::DeviceWatcherObject::removed, std::move(handler));
}
void DeviceWatcher::Removed(event_token token) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Removed(remove)");
  RemoveHandler(object_, &detail::DeviceWatcherObject::removed, token);
}
event_token DeviceWatcher::Updated(UpdateHandler handler) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Updated(add)");
  return AddHandler(object_, &detail::DeviceWatcherObject::updated, std::move(handler));
}
void DeviceWatcher::Updated(event_token token) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Updated(remove)");
  RemoveHandler(object_, &detail::DeviceWatcherObject::updated, token);
}
event_token DeviceWatcher::EnumerationCompleted(NotifyHandler handler) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.EnumerationCompleted(add)");
  return AddHandler(object_, &detail::DeviceWatcherObject::completed, std::move(handler));
}
void DeviceWatcher::EnumerationCompleted(event_token token) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.EnumerationCompleted(remove)");
  RemoveHandler(object_, &detail::DeviceWatcherObject::completed, token);
}
event_token DeviceWatcher::Stopped(NotifyHandler handler) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Stopped(add)");
  return AddHandler(object_, &detail::DeviceWatcherObject::stopped, std::move(handler));
}
void DeviceWatcher::Stopped(event_token token) const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Stopped(remove)");
  RemoveHandler(object_, &detail::DeviceWatcherObject::stopped, token);
}

DeviceWatcherStatus DeviceWatcher::Status() const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Status");
  auto& o = Checked(object_);
  std::lock_guard<std::mutex> lock(o.mu);
  return o.status;
}

void DeviceWatcher::Start() const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Start");
  auto watcher = object_;
  auto& o = Checked(watcher);
  std::uint64_t run;
  {
    std::lock_guard<std::mutex> lock(o.mu);
    if (o.status != DeviceWatcherStatus::Created && o.status != DeviceWatcherStatus::Stopped &&
        o.status != DeviceWatcherStatus::Aborted) {
      throw hresult_error(E_ILLEGAL_METHOD_CALL, u"A method was called at an unexpected time.");
    }
    o.status = DeviceWatcherStatus::Started;
    o.reported.clear();
    o.source.clear();
    ++o.starts;
    run = ++o.run;
  }
  o.queue->Push([watcher, run] { sim::Look(watcher, run, true); });
}

void DeviceWatcher::Stop() const {
  sim::detail::ThrowIfInjected("DeviceWatcher.Stop");
  auto watcher = object_;
  auto& o = Checked(watcher);
  std::uint64_t run;
  {
    std::lock_guard<std::mutex> lock(o.mu);
    if (o.status != DeviceWatcherStatus::Started &&
        o.status != DeviceWatcherStatus::EnumerationCompleted) {
      throw hresult_error(E_ILLEGAL_METHOD_CALL, u"A method was called at an unexpected time.");
    }
    o.status = DeviceWatcherStatus::Stopping;
    run = ++o.run;
  }
  // The stop takes effect once the events already on their way have been raised.
  o.queue->Push([watcher, run] {
    std::vector<std::shared_ptr<NotifyHandler>> handlers;
    {
      std::lock_guard<std::mutex> lock(watcher->mu);
      if (watcher->run != run || watcher->status != DeviceWatcherStatus::Stopping) return;
      watcher->status = DeviceWatcherStatus::Stopped;
      watcher->reported.clear();
      handlers = watcher->stopped.Snapshot();
    }
    sim::Deliver(handlers, DeviceWatcher(watcher), nullptr);
  });
}

}  // namespace plat
