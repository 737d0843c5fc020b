// The USB phone watcher (tag "Usb"): one device watcher over six device setup classes; devices
// whose id names one of three vendor patterns are reduced to the tail of their USB instance id
// (of the parent device for an interface, "&MI_"), and "usb_ids_changed" carries the
// comma-separated list of distinct tails whenever it changes. A process-lifetime singleton
// (GetComponent<Usb>()), driven by start() and stop().
//
// Threads: Start and Stop run on host threads; the four handlers on platform threads, one at a
// time per watcher. The handlers hold only weak references and ignore events of any watcher
// but the one held now (an old watcher's late events after a stop and a start). Locks, never
// held across a platform call, a log line or a host callback:
//   m_watcherLock  the held watcher and the four registration tokens;
//   m_mapLock      the id map, the last list text and the state of the initial enumeration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "plat/DeviceEnumeration.h"

namespace nativeapi {

// The watcher's AQS filter: present devices of any of the six classes.
std::u16string UsbWatcherFilter();

// The tail length a device id asks for: 0 when it names none of the three vendor patterns,
// 8 when it names the maker's second vendor id, else 10.
std::size_t UsbIdTailLength(std::u16string_view id);

// The list text of the distinct tails in map order, and whether it must be sent: a tail that
// the last sent text lacks, or a length that differs from it.
struct UsbIdList {
  std::u16string text;
  bool send = false;
};
UsbIdList BuildUsbIdList(const std::map<std::u16string, std::u16string>& map,
                         const std::u16string& lastSent);

// The payload of "usb_ids_changed": the UTF-8 list cut to at most `maxBytes` bytes before a
// "," so that no id is ever cut.
std::string CutUsbIdList(std::string utf8, std::size_t maxBytes = 255);

class Usb : public std::enable_shared_from_this<Usb> {
 public:
  Usb();

  // Creates, wires and starts the watcher; nothing when one is held. A platform failure is
  // logged here at level 4 in the error form ("start HRESULT:..."), after the half-made
  // watcher was let go, so a later start tries again.
  void Start();
  // Unwires, stops and lets go of the watcher; nothing when none is held (so of several stops
  // at the same time one stops it). The watcher is let go also when stopping it fails (then
  // the failure is logged here, "stop HRESULT:..."), so a later start makes a new one. The id
  // map and the last sent list outlive it.
  void Stop();

 private:
  void OnUsbAdded(const plat::DeviceWatcher& sender, const plat::DeviceInformation& info);
  void OnUsbRemoved(const plat::DeviceWatcher& sender, const plat::DeviceInformationUpdate& update);
  void OnWatcherCompleted(const plat::DeviceWatcher& sender);
  void OnWatcherStopped(const plat::DeviceWatcher& sender);
  // Rebuilds the list from the map (m_mapLock held) and returns the payload to send, if any;
  // the caller logs and sends it once the lock is released.
  std::optional<std::string> OnUsbIdsChangedLocked();
  // Start's steps; raises a platform failure.
  void StartWatcher();
  void SendUsbIds(const std::string& payload);
  bool IsCurrent(const plat::DeviceWatcher& sender);
  void Unwire(const plat::DeviceWatcher& watcher);

  const char* const m_action = "usb_ids_changed";

  std::mutex m_watcherLock;
  plat::DeviceWatcher m_watcher;           // guarded by m_watcherLock
  plat::event_token m_addedToken;          // guarded by m_watcherLock
  plat::event_token m_removedToken;        // guarded by m_watcherLock
  plat::event_token m_completedToken;      // guarded by m_watcherLock
  plat::event_token m_stoppedToken;        // guarded by m_watcherLock

  std::mutex m_mapLock;
  std::u16string m_usbIds;                            // guarded by m_mapLock
  std::map<std::u16string, std::u16string> m_usbIdMap;  // guarded by m_mapLock
  // Keys the held watcher reported during its initial enumeration; at its completion the
  // entries it did not report (phones pulled out while no watcher ran) are pruned.
  bool m_enumerating = false;             // guarded by m_mapLock
  std::set<std::u16string> m_seenIds;     // guarded by m_mapLock
};

}  // namespace nativeapi
