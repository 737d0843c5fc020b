// The simulated WLAN service (Native Wifi) of the PC, its world itself: the Wi-Fi interfaces
// with their radios, the service's sessions (handles) and the memory it hands out, the default
// world and its reset; the control API of the service, the interfaces and their radios; the
// seam's WlanOpenHandle, WlanCloseHandle, WlanEnumInterfaces and WlanFreeMemory. Also SyncCall
// (NetSim.h), the outcome of a synchronous call, which IP Helper and SetupAPI share. The
// profile store, the networks and connections, and the IP adapters with USB tethering are the
// files next to this one; WlanWorld.h names them and declares what they share.
//
// One lock (World::mu) guards the world. Timers on the world's clock (Later) take it when they
// run. No library code is ever called with the lock held (the service raises no callbacks
// here).
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/ComBase.h"
#include "core/Kernel.h"
#include "wifi/NetSim.h"
#include "wifi/WlanWorld.h"
#include "core/SimKit.h"
#include "plat/Wlan.h"
#include "sim/Wlan.h"

namespace sim {

namespace detail {

namespace {

// A synchronous call held (Outcome::Hold) or never finishing: a kernel event the calling
// thread waits on inside the world, so that virtual time still moves.
class SyncGate final : public PendingOp {
 public:
  // Shares ownership of the event with the waiting call, so the event still exists if the gate is
  // opened after that call has returned.
  explicit SyncGate(std::shared_ptr<KObject> object) : object_(std::move(object)) {}
  void Complete() override { Open(); }
  void Fail(plat::HRESULT, std::u16string) override { Open(); }
  void Cancel() override { Open(); }

 private:
  // Complete, Fail and Cancel all end here: the waiting call just goes on, and the error passed to
  // Fail is dropped. It takes the kernel's lock itself, so it must not be called with that lock
  // held.
  void Open() {
    Kernel& k = Kernel::Get();
    std::lock_guard<std::mutex> lock(k.mu);
    k.SignalLocked(*object_);
  }
  std::shared_ptr<KObject> object_;
};

}  // namespace

// Takes the outcome set for the call, spends whatever time it asks for on the calling thread, and
// returns it so that the caller can act on an error. Call it without World::mu: a thread blocked
// here with the lock would stop the timers of Later, which need it.
Outcome SyncCall(const std::string& call) {
  Outcome outcome = TakeOutcome(call);
  switch (outcome.kind) {
    case Outcome::Kind::After:
      plat::Sleep(outcome.delayMs);
      break;
    case Outcome::Kind::Hold:
    case Outcome::Kind::Never: {
      auto object = std::make_shared<KObject>();
      // A manual-reset event stays signaled, so an opening that comes before the wait begins is
      // not lost.
      object->manualReset = true;
      // Done before k.mu is taken, because the gate locks it when opened and might be opened at
      // once.
      Dispatch(call, outcome, std::make_shared<SyncGate>(object));
      Kernel& k = Kernel::Get();
      std::unique_lock<std::mutex> lock(k.mu);
      // Tested under the same lock the gate signals with, so no opening can slip in between the
      // test and joining the waiters.
      if (!object->signaled) {
        Waiter w;
        w.object = object.get();
        object->waiters.push_back(&w);
        k.BlockLocked(lock, w, -1);
      }
      break;
    }
    default:
      break;
  }
  return outcome;
}

}  // namespace detail

namespace {

using namespace plat;
using namespace detail::wlan;  // the world's state and shared helpers (WlanWorld.h)

// Counts entries in World::handles, stale ones included: with 128 entries the next WlanOpenHandle
// is refused until one is closed.
constexpr std::size_t kMaxWlanHandles = 128;
// Goes into adapterOrder next to the GuidText of the Wi-Fi interfaces, so it must differ from all
// of them.
constexpr const char* kEthernetAdapterName = "{9B2E4D61-7C3A-4F58-A1B0-6D5E4F3A2B19}";

// ---- The default world ---------------------------------------------------------------------------

WlanNetworkConfig HomeNetwork() {
  WlanNetworkConfig n;
  n.ssid = kHomeSsid;
  n.passPhrase = kHomePassPhrase;
  n.ip = "192.168.1.23";
  n.gateways = {"192.168.1.1"};
  n.signalQuality = 90;
  return n;
}

// Rebuilds the default state in place; the caller holds World::mu. nextHandle and the count of
// outstanding memory are left alone: handle values are not given out a second time, and blocks
// handed out before a reset can still be freed and counted down.
void ResetLocked(World& w) {
  w.serviceRunning = true;
  w.nullHandle = false;
  ++w.serviceEpoch;  // handles of an earlier world are stale
  w.handles.clear();
  w.ifaces.clear();
  w.networks.clear();
  w.plainAdapters.clear();
  w.adapterOrder.clear();
  ++w.tethering.generation;
  // Everything about tethering goes back to its defaults except the generation, which has just
  // been raised and is carried over, so it keeps growing across resets.
  w.tethering = Tethering{false, UsbTetheringConfig(), false, w.tethering.generation};

  IpAdapterConfig ethernet;
  ethernet.adapterName = kEthernetAdapterName;
  ethernet.description = "Intel(R) Ethernet Connection (13) I219-V";
  ethernet.mac = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
  w.plainAdapters.push_back(ethernet);
  w.adapterOrder.push_back(ethernet.adapterName);

  // The home network has to come first: DefaultWorld and ResetWlan join the first interface to
  // networks.front().
  w.networks.push_back(HomeNetwork());
  w.networks.push_back(PhoneHotspot());

  Iface i;
  i.cfg.guid = DefaultWlanInterfaceGuid();
  w.ifaces.push_back(i);
  // adapterOrder names the adapters in order, here Ethernet and then Wi-Fi. It must be kept in
  // step with ifaces, as the functions that add or remove interfaces do.
  w.adapterOrder.push_back(GuidText(i.cfg.guid));
}

struct DefaultWorld {
  // Uses TheWorld and not EnsureWorld, because it runs while the static of EnsureWorld is being
  // initialized, and entering that again from the same thread is undefined.
  DefaultWorld() {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    ResetLocked(w);
    JoinNowLocked(w.ifaces.front(), w.networks.front());
  }
};

}  // namespace

namespace detail::wlan {

World& TheWorld() {
  // Allocated once and not destroyed, so the world and its lock still exist for code that runs
  // while the program's statics are torn down.
  static World* world = new World();
  return *world;
}

void EnsureWorld() {
  // The language runs this constructor once, and other threads arriving meanwhile wait for it. It
  // locks World::mu, so EnsureWorld must be called before that lock is taken.
  static DefaultWorld once;
  (void)once;
}

// The first step of the seam's functions that return a code: makes sure the world exists, then
// applies the outcome set for the call. True means that the caller must return *rc at once. A
// delay or a hold is spent inside SyncCall and then gives false, so the function goes on normally;
// rc is not written in that case.
bool Injected(const char* call, DWORD* rc) {
  sim::EnsureWorld();
  sim::Outcome o = SyncCall(call);
  if (o.kind != sim::Outcome::Kind::Win32Error) return false;
  *rc = o.win32;
  return true;
}

// ---- Small helpers ----------------------------------------------------------------------

std::u16string WideZ(const WCHAR* text, std::size_t limit) {
  // Copies up to the terminator or the limit, whichever comes first; null gives an empty string.
  std::u16string out;
  if (!text) return out;
  for (std::size_t i = 0; i < limit && text[i]; ++i) out.push_back(text[i]);
  return out;
}

// Unlike WideZ it does not accept null. WlanSetProfile tests its pointer first and passes a limit
// so high that in practice the terminator ends the count.
std::size_t WideLen(const WCHAR* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

void CopyWide(WCHAR* out, std::size_t capacity, const std::string& utf8) {
  std::u16string w = Utf16(utf8);
  // One unit is kept for the terminator, so capacity must be at least 1; at 0 the subtraction
  // would wrap. With a capacity of 256, a text of 300 units is cut to 255.
  std::size_t n = std::min(w.size(), capacity - 1);
  std::memcpy(out, w.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// The pointer leads into the world's own list: use it only under World::mu, and not after
// interfaces have been added or removed.
Iface* FindIface(World& w, const GUID* guid) {
  if (!guid) return nullptr;
  for (auto& i : w.ifaces) {
    if (i.cfg.guid == *guid) return &i;
  }
  return nullptr;
}

// Memory the service hands out: calloc'ed so that a missing or doubled WlanFreeMemory shows
// under AddressSanitizer as a leak or a double free.
void* ServiceAlloc(World& w, std::size_t size) {
  // The zeroed block leaves fields the caller doesn't fill at 0. Only a successful allocation is
  // counted, so the count matches the blocks WlanFreeMemory should get back. Call with World::mu
  // held.
  void* p = std::calloc(1, size);
  if (p) ++w.outstanding;
  return p;
}

// The function runs later with World::mu already held, so it must not call anything that locks it
// again, such as the control API. It should look its interface up anew, since that may have been
// removed in the meantime.
void Later(std::uint32_t ms, std::function<void(World&)> fn) {
  detail::PostTaskAfter(ms, [fn = std::move(fn)] {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    fn(w);
  });
}

// ---- Handles -----------------------------------------------------------------------------------

DWORD CheckHandle(World& w, HANDLE handle) {
  auto it = w.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  // A handle is good only in the epoch it was opened in. Opened in epoch 1, it fails while the
  // service is stopped, and also after a restart, because the stop raised the epoch to 2.
  if (!handle || it == w.handles.end() || it->second != w.serviceEpoch || !w.serviceRunning) {
    return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}

DWORD CheckIface(World& w, HANDLE handle, const GUID* guid, PVOID reserved, Iface** out) {
  // Bad arguments are reported before a bad handle, and a bad handle before an unknown interface.
  // *out is set only once the handle has passed, and is null with ERROR_NOT_FOUND. World::mu must
  // stay held for as long as the caller uses *out.
  if (!handle || !guid || reserved) return ERROR_INVALID_PARAMETER;
  if (DWORD rc = CheckHandle(w, handle)) return rc;
  *out = FindIface(w, guid);
  return *out ? ERROR_SUCCESS : ERROR_NOT_FOUND;
}
}  // namespace detail::wlan

// ==== Control API =================================================================================

GUID DefaultWlanInterfaceGuid() {
  return GUID{0x5C1B7E2A, 0x3D4F, 0x4A6B, {0x9C, 0x8D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
}

GUID NetAdapterClassGuid() {
  return GUID{0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
}

std::string GuidText(const GUID& g) { return detail::RegistryGuidText(g); }

// Open handles become invalid, and interfaces, networks and stored profiles go back to the
// defaults, with the home network joined again. The setup devices are reset after the world's lock
// has been released.
void ResetWlan() {
  EnsureWorld();
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    ResetLocked(w);
    JoinNowLocked(w.ifaces.front(), w.networks.front());
  }
  detail::ResetSetupDevices();
}

void SetWlanServiceRunning(bool running) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  // Only the change from running to stopped raises the epoch and drops the connections; stopping
  // twice does it once. Starting again doesn't reconnect, and old handles stay in the map,
  // unusable, until they are closed.
  if (w.serviceRunning && !running) {
    ++w.serviceEpoch;
    for (auto& i : w.ifaces) ClearConnection(i, wlan_interface_state_disconnected);
  }
  w.serviceRunning = running;
}

void SetWlanNullHandle(bool nullHandle) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  w.nullHandle = nullHandle;
}

std::size_t OpenWlanHandleCount() {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  // Includes handles made stale by a service stop, as those stay listed until WlanCloseHandle.
  return w.handles.size();
}

std::size_t WlanMemoryOutstanding() {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  return w.outstanding;
}

void AddWlanInterface(const WlanInterfaceConfig& config) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  if (Iface* existing = FindIface(w, &config.guid)) {
    // For a known GUID just the configuration changes; connection state, profiles and place in the
    // adapter order stay.
    existing->cfg = config;
    return;
  }
  Iface i;
  i.cfg = config;
  w.ifaces.push_back(i);
  // Only a new interface is entered in the order, so an update doesn't list it twice.
  AddToOrder(w, GuidText(config.guid));
}

bool RemoveWlanInterface(const GUID& guid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  for (auto it = w.ifaces.begin(); it != w.ifaces.end(); ++it) {
    if (it->cfg.guid == guid) {
      // The interface leaves the adapter order as well, or the order would name an adapter that no
      // longer exists. Its profiles and connection go with the erased entry.
      RemoveFromOrder(w, GuidText(guid));
      w.ifaces.erase(it);
      return true;
    }
  }
  return false;
}

void RemoveAllWlanInterfaces() {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  for (auto& i : w.ifaces) RemoveFromOrder(w, GuidText(i.cfg.guid));
  w.ifaces.clear();
}

namespace {
WlanInterfaceStatus StatusOf(const Iface& i) {
  WlanInterfaceStatus s;
  s.config = i.cfg;
  s.state = i.state;
  s.ssid = i.ssid;
  s.profileName = i.profileName;
  s.ip = i.ip;
  s.gateway = i.gateways.empty() ? "0.0.0.0" : i.gateways.front();
  s.connectCount = i.connectCount;
  s.disconnectCount = i.disconnectCount;
  return s;
}
}  // namespace

std::vector<WlanInterfaceStatus> WlanInterfaces() {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  std::vector<WlanInterfaceStatus> out;
  for (const auto& i : w.ifaces) out.push_back(StatusOf(i));
  return out;
}

WlanInterfaceStatus WlanInterface(const GUID& guid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  // An unknown GUID gives a default-constructed status, not an error.
  return i ? StatusOf(*i) : WlanInterfaceStatus{};
}

bool SetWlanRadio(const GUID& guid, bool softwareOn, bool hardwareOn) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  if (!i) return false;
  i->cfg.softwareRadioOn = softwareOn;
  i->cfg.hardwareRadioOn = hardwareOn;
  // Judged after both switches are stored. Losing the radio drops the connection; turning it back
  // on here doesn't restore it.
  if (!i->RadioOn()) ClearConnection(*i, wlan_interface_state_disconnected);
  return true;
}

bool SetWlanInterfaceState(const GUID& guid, std::int32_t state) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  if (!i) return false;
  // Sets the bare state: SSID, address and counters stay as they were, so a state can be shown
  // that doesn't match the connection.
  i->state = state;
  return true;
}

}  // namespace sim

// ==== The seam: Native Wifi, the service's sessions, interfaces and memory =====================

namespace plat {

namespace {

using sim::TheWorld;
using sim::World;
using sim::detail::wlan::Injected;

}  // namespace

DWORD WlanOpenHandle(DWORD dwClientVersion, PVOID pReserved, DWORD* pdwNegotiatedVersion,
                     HANDLE* phClientHandle) {
  DWORD rc;
  if (Injected("WlanOpenHandle", &rc)) return rc;
  if (pReserved || !pdwNegotiatedVersion || !phClientHandle || dwClientVersion == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  if (!w.serviceRunning) return ERROR_SERVICE_NOT_ACTIVE;
  // The limit is tested before the null-handle case, so a full table is reported even when a null
  // handle is set.
  if (w.handles.size() >= sim::kMaxWlanHandles) return ERROR_REMOTE_SESSION_LIMIT_EXCEEDED;
  *pdwNegotiatedVersion = dwClientVersion >= WLAN_API_VERSION_2_0 ? WLAN_API_VERSION_2_0
                                                                  : WLAN_API_VERSION_1_0;
  // Reports success with a null handle. Nothing is recorded, so it doesn't count as open and needs
  // no close.
  if (w.nullHandle) {
    *phClientHandle = nullptr;
    return ERROR_SUCCESS;
  }
  std::uintptr_t value = w.nextHandle++;
  // The epoch stored with the handle is what CheckHandle compares later.
  w.handles[value] = w.serviceEpoch;
  *phClientHandle = reinterpret_cast<HANDLE>(value);
  return ERROR_SUCCESS;
}

DWORD WlanCloseHandle(HANDLE hClientHandle, PVOID pReserved) {
  DWORD rc;
  if (Injected("WlanCloseHandle", &rc)) return rc;
  if (!hClientHandle || pReserved) return ERROR_INVALID_PARAMETER;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  // Taken before the erase, which would make the handle unknown. A stale handle is thus removed
  // from the map and still answered with ERROR_INVALID_HANDLE.
  DWORD check = sim::CheckHandle(w, hClientHandle);
  auto it = w.handles.find(reinterpret_cast<std::uintptr_t>(hClientHandle));
  if (it == w.handles.end()) return ERROR_INVALID_HANDLE;
  w.handles.erase(it);
  return check;
}

DWORD WlanEnumInterfaces(HANDLE hClientHandle, PVOID pReserved,
                         PWLAN_INTERFACE_INFO_LIST* ppInterfaceList) {
  DWORD rc;
  if (Injected("WlanEnumInterfaces", &rc)) return rc;
  if (!hClientHandle || pReserved || !ppInterfaceList) return ERROR_INVALID_PARAMETER;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  if (DWORD check = sim::CheckHandle(w, hClientHandle)) return check;
  const std::size_t n = w.ifaces.size();
  // Sized like the list of WlanGetProfileList: the part before the array plus n entries. The
  // caller's pointer is set only after the list has been filled, and the block goes back through
  // WlanFreeMemory.
  auto* list = static_cast<WLAN_INTERFACE_INFO_LIST*>(sim::ServiceAlloc(
      w, offsetof(WLAN_INTERFACE_INFO_LIST, InterfaceInfo) + n * sizeof(WLAN_INTERFACE_INFO)));
  if (!list) return ERROR_NOT_ENOUGH_MEMORY;
  list->dwNumberOfItems = static_cast<DWORD>(n);
  list->dwIndex = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const sim::Iface& i = w.ifaces[k];
    WLAN_INTERFACE_INFO& info = list->InterfaceInfo[k];
    info.InterfaceGuid = i.cfg.guid;
    sim::CopyWide(info.strInterfaceDescription, WLAN_MAX_NAME_LENGTH, i.cfg.description);
    info.isState = static_cast<WLAN_INTERFACE_STATE>(i.state);
  }
  *ppInterfaceList = list;
  return ERROR_SUCCESS;
}

void WlanFreeMemory(PVOID pMemory) {
  sim::EnsureWorld();
  // The outcome is taken but not acted on: the function has no result to report an error with, and
  // the memory is released either way.
  sim::detail::TakeOutcome("WlanFreeMemory");
  if (!pMemory) return;
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    // Held at 0, because the count is unsigned and would wrap to a huge number.
    if (w.outstanding > 0) --w.outstanding;
  }
  std::free(pMemory);
}

}  // namespace plat
