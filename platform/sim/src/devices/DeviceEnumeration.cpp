// Device information lookups of the simulated platform: the property map, the collection and
// the dispatch of FindAllAsync / CreateFromIdAsync to the areas that own devices.
#include "devices/DeviceEnumeration.h"

#include <mutex>
#include <utility>

#include "core/SimKit.h"

namespace sim::detail {
namespace {

// The list keeps registration order, and that order decides who answers: lookups stop at the first
// source that claims the query. RegisterDeviceSource keeps the names unique.
struct Sources {
  std::mutex mu;
  std::vector<std::pair<std::string, DeviceSource>> list;  // guarded by mu
};

Sources& TheSources() {
  static auto* sources = new Sources();  // never destroyed: platform threads may still ask
  return *sources;
}

// Copies the sources so that their callbacks run without the lock and may register sources
// themselves. A lookup under way keeps using the copy, even if a source is replaced meanwhile.
std::vector<DeviceSource> SnapshotSources() {
  std::lock_guard<std::mutex> lock(TheSources().mu);
  std::vector<DeviceSource> out;
  for (const auto& entry : TheSources().list) out.push_back(entry.second);
  return out;
}

// A source that returns true ends the search, even if it added nothing; one that returns false
// passes the query on. When no source claims it, the result is an empty collection, not a failure.
plat::DeviceInformationCollection Find(const DeviceQuery& query) {
  std::vector<plat::DeviceInformation> found;
  for (const auto& source : SnapshotSources()) {
    if (source.find && source.find(query, found)) break;
  }
  return plat::DeviceInformationCollection(std::move(found));
}

}  // namespace

// The same search as Find, but it also names the source that answered and records no platform
// call.
std::vector<plat::DeviceInformation> FindDevices(const DeviceQuery& query, std::string* answeredBy) {
  std::vector<std::pair<std::string, DeviceSource>> sources;
  {
    std::lock_guard<std::mutex> lock(TheSources().mu);
    sources = TheSources().list;
  }
  std::vector<plat::DeviceInformation> found;
  // Cleared first, so an empty name afterwards means that no source claimed the query.
  if (answeredBy) answeredBy->clear();
  for (const auto& [name, source] : sources) {
    if (source.find && source.find(query, found)) {
      if (answeredBy) *answeredBy = name;
      break;
    }
  }
  return found;
}

// Asks one named source only. Returns false when the name isn't registered, when that source has
// no `findIds`, or when `findIds` itself returns false.
bool FindDeviceIds(const std::string& name, const DeviceQuery& query,
                   const std::vector<std::u16string>& ids, std::vector<plat::DeviceInformation>& out) {
  std::function<bool(const DeviceQuery&, const std::vector<std::u16string>&,
                     std::vector<plat::DeviceInformation>&)>
      findIds;
  {
    std::lock_guard<std::mutex> lock(TheSources().mu);
    for (const auto& entry : TheSources().list) {
      // Only copied under the lock; the call below runs after it is released.
      if (entry.first == name) findIds = entry.second.findIds;
    }
  }
  return findIds && findIds(query, ids, out);
}

// Registering a known name again replaces the source in its old place: with A and B registered, a
// new A is still asked before B.
void RegisterDeviceSource(const std::string& name, DeviceSource source) {
  std::lock_guard<std::mutex> lock(TheSources().mu);
  for (auto& entry : TheSources().list) {
    if (entry.first == name) {
      entry.second = std::move(source);
      return;
    }
  }
  TheSources().list.emplace_back(name, std::move(source));
}

std::shared_ptr<const plat::detail::DevicePropertyValueObject> TextProperty(std::u16string text) {
  auto value = std::make_shared<plat::detail::DevicePropertyValueObject>();
  value->isText = true;
  value->text = std::move(text);
  return value;
}

}  // namespace sim::detail

namespace plat {

bool DevicePropertyValue::IsText() const { return object_ && object_->isText; }

// A value without an object isn't text either, so it raises the same failure.
std::u16string DevicePropertyValue::AsText() const {
  if (!IsText()) throw hresult_error(E_NOINTERFACE, u"No such interface supported");
  return object_->text;
}

// Size and HasKey treat a map without an object as empty and record no call; Lookup records one
// and raises E_BOUNDS.
std::uint32_t DevicePropertyMap::Size() const {
  return object_ ? static_cast<std::uint32_t>(object_->properties.size()) : 0;
}

bool DevicePropertyMap::HasKey(const std::u16string& name) const {
  return object_ && object_->properties.count(name) != 0;
}

DevicePropertyValue DevicePropertyMap::Lookup(const std::u16string& name) const {
  // Comes before the checks, so a lookup of a missing key is recorded too and an injected failure
  // wins over E_BOUNDS.
  sim::detail::ThrowIfInjected("DevicePropertyMap.Lookup");
  if (!object_) throw hresult_error(E_BOUNDS, u"The operation attempted to access data outside the valid range");
  auto it = object_->properties.find(name);
  if (it == object_->properties.end()) {
    throw hresult_error(E_BOUNDS, u"The operation attempted to access data outside the valid range");
  }
  return DevicePropertyValue(it->second);
}

DeviceInformationKind DeviceInformation::Kind() const {
  sim::detail::ThrowIfInjected("DeviceInformation.Kind");
  return object_ ? object_->kind : DeviceInformationKind::Unknown;
}

DevicePropertyMap DeviceInformation::Properties() const {
  sim::detail::ThrowIfInjected("DeviceInformation.Properties");
  return DevicePropertyMap(object_);
}

// Leaves the kind unset, so a source can tell this form from the one that names a kind. Both forms
// use the same call name and therefore share planned outcomes, held operations and counts.
IAsyncOperation<DeviceInformationCollection> DeviceInformation::FindAllAsync(
    const std::u16string& aqsFilter) {
  sim::detail::DeviceQuery query{aqsFilter, {}, std::nullopt};
  return sim::detail::StartOperation<DeviceInformationCollection>(
      "DeviceInformation.FindAllAsync",
      [query]() -> DeviceInformationCollection { return sim::detail::Find(query); });
}

IAsyncOperation<DeviceInformationCollection> DeviceInformation::FindAllAsync(
    const std::u16string& aqsFilter, const std::vector<std::u16string>& additionalProperties,
    DeviceInformationKind kind) {
  sim::detail::DeviceQuery query{aqsFilter, additionalProperties, kind};
  return sim::detail::StartOperation<DeviceInformationCollection>(
      "DeviceInformation.FindAllAsync",
      [query]() -> DeviceInformationCollection { return sim::detail::Find(query); });
}

// Asks the sources in registration order and returns the first device found; sources without
// `fromId` are skipped.
IAsyncOperation<DeviceInformation> DeviceInformation::CreateFromIdAsync(
    const std::u16string& id, const std::vector<std::u16string>& additionalProperties) {
  return sim::detail::StartOperation<DeviceInformation>(
      "DeviceInformation.CreateFromIdAsync", [id, additionalProperties]() -> DeviceInformation {
        for (const auto& source : sim::detail::SnapshotSources()) {
          if (!source.fromId) continue;
          if (auto info = source.fromId(id, additionalProperties)) return info;
        }
        // Thrown while the result is being produced, so it doesn't reach the caller of
        // CreateFromIdAsync: PendingOpImpl catches it and the operation ends in Error.
        throw hresult_error(HRESULT_FROM_WIN32(1168), u"Element not found.");
      });
}

// Valid indexes run from 0 to Size() - 1; the check comes before `items_` is dereferenced.
DeviceInformation DeviceInformationCollection::GetAt(std::uint32_t index) const {
  if (index >= Size()) throw hresult_error(E_BOUNDS, u"The operation attempted to access data outside the valid range");
  return (*items_)[index];
}

std::vector<DeviceInformation>::const_iterator DeviceInformationCollection::begin() const {
  static const std::vector<DeviceInformation> none;
  return items_ ? items_->begin() : none.begin();
}

std::vector<DeviceInformation>::const_iterator DeviceInformationCollection::end() const {
  static const std::vector<DeviceInformation> none;
  return items_ ? items_->end() : none.end();
}

}  // namespace plat
