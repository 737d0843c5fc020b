// Internal: how the simulated areas that own devices (Bluetooth, audio endpoints, Wi-Fi Direct
// association endpoints, USB device nodes, ...) answer the platform's device lookups.
//
// DeviceInformation.FindAllAsync and CreateFromIdAsync ask every registered source in turn.
// Each source parses the AQS filters of its own area itself, so a filter the library builds
// wrongly finds nothing, as on the platform.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ble/Devices.h"
#include "plat/DeviceEnumeration.h"

namespace sim::detail {

struct DeviceQuery {
  std::u16string filter;
  std::vector<std::u16string> properties;  // additional properties asked for
  // The kind asked for; none for the FindAllAsync(filter) form, which looks for device
  // interfaces.
  std::optional<plat::DeviceInformationKind> kind;
};

struct DeviceSource {
  // Answers a lookup whose filter this source recognises: true, with the matches (possibly
  // none) appended to `out`. False when the filter is not one of this source's area. May
  // raise plat::hresult_error for a filter of its area that does not parse.
  std::function<bool(const DeviceQuery& query, std::vector<plat::DeviceInformation>& out)> find;
  // The device of `id` with the additional properties asked for, or none when this source
  // does not know the id. May be empty.
  std::function<plat::DeviceInformation(const std::u16string& id,
                                        const std::vector<std::u16string>& properties)>
      fromId;
  // Answers a lookup of a few devices only, for a watcher whose area said which of its devices
  // changed: true, with the matches among the devices `ids` appended to `out` in the order
  // `find` would give them (a device that is gone, or no longer matches, is not appended).
  // False when the filter is not one of this source's. May be empty: a change of the area
  // then makes its watchers look at everything again.
  std::function<bool(const DeviceQuery& query, const std::vector<std::u16string>& ids,
                     std::vector<plat::DeviceInformation>& out)>
      findIds;
};

// Registers (or, under the same name, replaces) a source. Call it from the area's own code,
// e.g. on the area's first use; sources are asked in the order they were first registered.
void RegisterDeviceSource(const std::string& name, DeviceSource source);

// Asks the registered sources in turn, as FindAllAsync does, on the calling thread. Raises the
// platform failure of a filter that does not parse. `answeredBy`, if given, gets the name of
// the source that answered (empty when none did).
std::vector<plat::DeviceInformation> FindDevices(const DeviceQuery& query,
                                                 std::string* answeredBy = nullptr);

// The source `name`'s answer for the devices `ids` (DeviceSource::findIds); false when it has
// no such answer for this query, and the caller must look at everything.
bool FindDeviceIds(const std::string& name, const DeviceQuery& query,
                   const std::vector<std::u16string>& ids, std::vector<plat::DeviceInformation>& out);

// An area's devices changed: every started device watcher looks again (DeviceWatcher.cpp)
// and raises Added, Removed and Updated for what now differs from what it reported.
void NotifyDevicesChanged();
// The devices `ids` of the source `source` came, went or changed: the watchers that source
// answers look at those devices only, so that a change costs what changed, not what the PC
// has; other watchers are not concerned.
void NotifyDevicesChanged(const std::string& source, std::vector<std::u16string> ids);

// The property map entry of a text value, for the sources.
std::shared_ptr<const plat::detail::DevicePropertyValueObject> TextProperty(std::u16string text);

}  // namespace sim::detail
