// The simulated IP Helper of the PC: the IP adapters (the wired Ethernet adapter, one adapter
// per Wi-Fi interface, the phone's USB tethering adapter) with their addresses, in the order
// GetAdaptersInfo lists them; plugging and unplugging the phone's USB tethering (its adapter
// and its setup devices); the control API of both; the seam's GetAdaptersInfo and inet_pton.
//
// World::mu (WlanWorld.h) guards the adapters, their order and the tethering; the setup devices
// (SetupApi.cpp, their own lock) are changed after it is released. No library code is ever
// called with the lock held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "wifi/NetSim.h"
#include "wifi/WlanWorld.h"
#include "core/SimKit.h"
#include "plat/IpHlpApi.h"
#include "plat/Wlan.h"
#include "sim/Wlan.h"

namespace sim {

namespace {

using namespace plat;
using namespace detail::wlan;  // the world's state and shared helpers (WlanWorld.h)

// An ordered list of adapter names decides what is listed; each name is resolved on demand to the
// tethering adapter, a Wi-Fi interface or a plain adapter. The control functions change that state
// under World::mu, and GetAdaptersInfo copies a snapshot under the same lock, then lays it out in
// the caller's buffer after releasing it. Plugging in the phone may make its address appear later,
// and a generation count ties that delayed step to the plug-in that started it. The address parser
// at the end uses none of this state.
constexpr const char* kTetheringAdapterName = "{7E1D3C5B-9A2F-4C6E-8B0D-1F2E3D4C5B6A}";
// Plugging in and unplugging must use the same instance ids, since unplugging names the setup
// devices by them.
constexpr const char* kTetheringInstanceId = "USB\\VID_F0F1&PID_7001&MI_00\\7&3B2C1A0&0&0000";
constexpr const char* kTetheringParentInstanceId = "USB\\VID_F0F1&PID_7001\\R58N70ABCDE";

void CopyText(char* out, std::size_t capacity, const std::string& text) {
  std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// ---- IP adapters ---------------------------------------------------------------------------------

IpAdapterConfig WifiAdapter(const Iface& i) {
  IpAdapterConfig a;
  // The name has to be the GUID text exactly, because AdaptersLocked and the lease lookup in
  // GetAdaptersInfo compare against the same GuidText result.
  a.adapterName = GuidText(i.cfg.guid);
  a.description = i.cfg.adapterDescription.empty() ? i.cfg.description : i.cfg.adapterDescription;
  a.type = IF_TYPE_IEEE80211;
  a.mac = i.cfg.mac;
  a.ips = {i.ip};
  a.masks = {i.mask};
  a.gateways = i.gateways;
  return a;
}

IpAdapterConfig TetheringAdapter(const Tethering& t) {
  IpAdapterConfig a;
  a.adapterName = kTetheringAdapterName;
  a.description = t.cfg.description;
  a.type = MIB_IF_TYPE_ETHERNET;
  a.mac = {0x02, 0x5A, 0x3C, 0x7E, 0x01, 0x23};
  // Until the address is ready the adapter is listed without the configured addresses, like a link
  // that is up but still waiting for DHCP.
  if (t.addressReady) {
    a.ips = {t.cfg.ip};
    a.masks = {t.cfg.mask};
    a.gateways = t.cfg.gateways;
  }
  return a;
}

// Call with w.mu held. The result follows adapterOrder, and a name that matches nothing is left
// out without an error.
std::vector<IpAdapterConfig> AdaptersLocked(World& w) {
  std::vector<IpAdapterConfig> out;
  for (const auto& name : w.adapterOrder) {
    if (w.tethering.plugged && name == kTetheringAdapterName) {
      out.push_back(TetheringAdapter(w.tethering));
      continue;
    }
    bool found = false;
    for (const auto& i : w.ifaces) {
      if (GuidText(i.cfg.guid) == name) {
        out.push_back(WifiAdapter(i));
        found = true;
        break;
      }
    }
    // Wi-Fi interfaces win over plain adapters, so a plain adapter with the same name as an
    // interface is not listed.
    if (found) continue;
    for (const auto& a : w.plainAdapters) {
      if (a.adapterName == name) {
        out.push_back(a);
        break;
      }
    }
  }
  return out;
}

}  // namespace

namespace detail::wlan {

// Removes every occurrence of the name and does nothing if it is absent. Call under w.mu.
void RemoveFromOrder(World& w, const std::string& name) {
  w.adapterOrder.erase(std::remove(w.adapterOrder.begin(), w.adapterOrder.end(), name),
                       w.adapterOrder.end());
}

// A name already in the list keeps its place, so the list holds no duplicates and adding twice
// does not move an adapter. Call under w.mu.
void AddToOrder(World& w, const std::string& name) {
  if (std::find(w.adapterOrder.begin(), w.adapterOrder.end(), name) == w.adapterOrder.end()) {
    w.adapterOrder.push_back(name);
  }
}

}  // namespace detail::wlan

// ==== Control API =================================================================================

void AddIpAdapter(const IpAdapterConfig& config) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  for (auto& a : w.plainAdapters) {
    if (a.adapterName == config.adapterName) {
      // Replacing by name leaves adapterOrder alone, so an updated adapter stays where it was in
      // the listing.
      a = config;
      return;
    }
  }
  w.plainAdapters.push_back(config);
  AddToOrder(w, config.adapterName);
}

// Looks only among the plain adapters: the name of a Wi-Fi interface or of the tethering adapter
// returns false and changes nothing.
bool RemoveIpAdapter(const std::string& adapterName) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  for (auto it = w.plainAdapters.begin(); it != w.plainAdapters.end(); ++it) {
    if (it->adapterName == adapterName) {
      // erase invalidates the iterator, so the loop must be left straight after it.
      w.plainAdapters.erase(it);
      RemoveFromOrder(w, adapterName);
      return true;
    }
  }
  return false;
}

std::vector<IpAdapterConfig> IpAdapters() {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  return AdaptersLocked(w);
}

void PlugInUsbTethering(const UsbTetheringConfig& config) {
  EnsureWorld();
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    Tethering& t = w.tethering;
    t.plugged = true;
    t.cfg = config;
    // With no delay the address is there at once and no timer is started.
    t.addressReady = config.addressDelayMs == 0;
    // Each plug-in gets a number of its own. Plug in (1), unplug (2), plug in again (3): the first
    // timer still carries 1, no longer matches, and can't make the new connection's address ready
    // too early.
    const std::uint64_t gen = ++t.generation;
    AddToOrder(w, kTetheringAdapterName);
    if (!t.addressReady) {
      // `gen` is captured by value because this block's locals may be gone when the step runs.
      Later(config.addressDelayMs, [gen](World& w) {
        if (w.tethering.plugged && w.tethering.generation == gen) w.tethering.addressReady = true;
      });
    }
  }
  // The parent device gets only the last id of the configured list, or a fixed one if the list is
  // empty; the network device below gets the whole list.
  std::string vidPid = config.hardwareIds.empty() ? std::string("USB\\VID_F0F1&PID_7001")
                                                  : config.hardwareIds.back();
  SetupDeviceConfig parent;
  parent.instanceId = kTetheringParentInstanceId;
  parent.classGuid = GUID{0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
  parent.hardwareIds = {vidPid};
  parent.deviceDescription = "USB Composite Device";
  AddSetupDevice(parent);
  SetupDeviceConfig net;
  net.instanceId = kTetheringInstanceId;
  net.classGuid = NetAdapterClassGuid();
  net.hardwareIds = config.hardwareIds;
  // Without a friendly name the device shows the adapter's description, so the two listings agree.
  net.friendlyName = config.friendlyName.empty() ? config.description : config.friendlyName;
  net.deviceDescription = "Remote NDIS based Internet Sharing Device";
  AddSetupDevice(net);
}

void UnplugUsbTethering() {
  EnsureWorld();
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    w.tethering.plugged = false;
    // Cleared together with `plugged`, so no address is left over from this connection.
    w.tethering.addressReady = false;
    ++w.tethering.generation;
    RemoveFromOrder(w, kTetheringAdapterName);
  }
  // The devices are marked as not present, in the reverse of the order in which they were added.
  SetSetupDevicePresent(kTetheringInstanceId, false);
  SetSetupDevicePresent(kTetheringParentInstanceId, false);
}

bool UsbTetheringPlugged() {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  return w.tethering.plugged;
}

}  // namespace sim

// ==== The seam: IP Helper ===========================================================================

namespace plat {

using sim::detail::SyncCall;

namespace {

using sim::TheWorld;
using sim::World;
using sim::detail::wlan::Injected;

}  // namespace

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, ULONG* SizePointer) {
  DWORD rc;
  if (Injected("GetAdaptersInfo", &rc)) return rc;
  if (!SizePointer) return ERROR_INVALID_PARAMETER;
  // Copies are taken under the lock so that the caller's buffer is filled after it is released.
  // `leases` runs parallel to `adapters`, index for index.
  std::vector<sim::IpAdapterConfig> adapters;
  std::vector<std::int64_t> leases;
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    adapters = sim::AdaptersLocked(w);
    for (const auto& a : adapters) {
      // Stays 0 for an adapter that is not a Wi-Fi interface; the lease code below then uses the
      // current time.
      std::int64_t lease = 0;
      for (const auto& i : w.ifaces) {
        if (sim::GuidText(i.cfg.guid) == a.adapterName) lease = i.leaseObtained;
      }
      leases.push_back(lease);
    }
  }
  // Returns before the size is worked out, so *SizePointer keeps the caller's value.
  if (adapters.empty()) return ERROR_NO_DATA;
  // Address lists of more than one entry need nodes after the adapter entries.
  auto listLength = [](const std::vector<std::string>& v) { return std::max<std::size_t>(v.size(), 1); };
  std::size_t extraNodes = 0;
  // The first address of a list sits inside the adapter entry, so only the others need a node. Two
  // addresses and one gateway need 1 node; no address and three gateways need 2. The DHCP and WINS
  // lists hold at most one address and need none.
  for (const auto& a : adapters) extraNodes += listLength(a.ips) - 1 + listLength(a.gateways) - 1;
  const std::size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO) + extraNodes * sizeof(IP_ADDR_STRING);
  // Supports the usual two calls: the first, with no buffer or a small one, learns the size, and
  // the second passes a buffer of that size.
  if (!AdapterInfo || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  // Zeroes the fields that are not set below, such as the lease times of an adapter without a
  // lease.
  std::memset(AdapterInfo, 0, needed);
  // The spare nodes start right behind the last adapter entry. `fill` captures this cursor by
  // reference, so it moves on across lists and adapters, and the nodes used must match extraNodes
  // or the writes would leave the buffer.
  auto* nodes = reinterpret_cast<IP_ADDR_STRING*>(AdapterInfo + adapters.size());
  auto fill = [&nodes](IP_ADDR_STRING& head, const std::vector<std::string>& addresses,
                       const std::vector<std::string>& masks, DWORD context) {
    IP_ADDR_STRING* node = &head;
    const std::size_t n = std::max<std::size_t>(addresses.size(), 1);
    for (std::size_t k = 0; k < n; ++k) {
      if (k > 0) {
        node->Next = nodes;
        node = nodes++;
      }
      sim::CopyText(node->IpAddress.String, sizeof node->IpAddress.String,
                    k < addresses.size() ? addresses[k] : std::string("0.0.0.0"));
      sim::CopyText(node->IpMask.String, sizeof node->IpMask.String,
                    k < masks.size() ? masks[k] : std::string(addresses.empty() ? "0.0.0.0" : ""));
      node->Context = context + static_cast<DWORD>(k);
      node->Next = nullptr;
    }
  };
  for (std::size_t k = 0; k < adapters.size(); ++k) {
    const sim::IpAdapterConfig& a = adapters[k];
    IP_ADAPTER_INFO& e = AdapterInfo[k];
    e.Next = k + 1 < adapters.size() ? &AdapterInfo[k + 1] : nullptr;
    // The index comes from the position in the listing (10, 11, 12), so removing an adapter shifts
    // the indexes of those after it.
    e.Index = static_cast<DWORD>(10 + k);
    e.ComboIndex = e.Index;
    sim::CopyText(e.AdapterName, sizeof e.AdapterName, a.adapterName);
    sim::CopyText(e.Description, sizeof e.Description, a.description);
    // The length is capped at the size of the Address field, and the copy below uses the capped
    // value, so a longer configured address is cut and does not overrun.
    e.AddressLength = static_cast<UINT>(std::min<std::size_t>(a.mac.size(), MAX_ADAPTER_ADDRESS_LENGTH));
    std::memcpy(e.Address, a.mac.data(), e.AddressLength);
    e.Type = a.type;
    e.DhcpEnabled = a.dhcpEnabled ? 1 : 0;
    e.CurrentIpAddress = nullptr;
    // The context numbers the addresses per adapter: the first adapter's are 0x100, 0x101 and so
    // on, the second's start at 0x200.
    fill(e.IpAddressList, a.ips, a.masks, 0x0100u * static_cast<DWORD>(k + 1));
    std::vector<std::string> gatewayMasks(a.gateways.size(), "255.255.255.255");
    fill(e.GatewayList, a.gateways, gatewayMasks, 0);
    // A lease needs both DHCP and a gateway, because the first gateway also plays the DHCP server.
    const bool leased = !a.gateways.empty() && a.dhcpEnabled;
    fill(e.DhcpServer, leased ? std::vector<std::string>{a.gateways.front()} : std::vector<std::string>{},
         leased ? std::vector<std::string>{"255.255.255.255"} : std::vector<std::string>{}, 0);
    e.HaveWins = FALSE;
    fill(e.PrimaryWinsServer, {}, {}, 0);
    fill(e.SecondaryWinsServer, {}, {}, 0);
    if (leased) {
      // With no recorded time the lease counts as obtained now, so it moves forward with each
      // call. It expires 86400 seconds, one day, later.
      e.LeaseObtained = static_cast<std::time_t>(leases[k] ? leases[k] : GetSystemTimeSeconds());
      e.LeaseExpires = e.LeaseObtained + 86400;
    }
  }
  *SizePointer = static_cast<ULONG>(needed);
  return ERROR_SUCCESS;
}

// ==== The seam: Winsock address text ===============================================================

int inet_pton(int Family, const char* pszAddrString, void* pAddrBuf) {
  sim::Outcome o = SyncCall("inet_pton");
  if (o.kind == sim::Outcome::Kind::Win32Error) return -1;
  if (Family != AF_INET) return -1;
  if (!pszAddrString || !pAddrBuf) return 0;
  // Parsed into a local array so that a refused text leaves the caller's buffer untouched.
  std::uint8_t bytes[4];
  const char* s = pszAddrString;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*s != '.') return 0;
      ++s;
    }
    // Each part needs at least one digit, which refuses "1..2.3" and an empty string.
    if (*s < '0' || *s > '9') return 0;
    unsigned value = 0;
    int digits = 0;
    const char* begin = s;
    while (*s >= '0' && *s <= '9') {
      value = value * 10 + static_cast<unsigned>(*s - '0');
      // Stopping at the fourth digit also keeps `value` at 999 or less, so it can't overflow.
      if (++digits > 3) return 0;
      ++s;
    }
    // "0" is accepted but "01" is not, and 256 is out of range for a byte.
    if (value > 255 || (digits > 1 && *begin == '0')) return 0;
    bytes[part] = static_cast<std::uint8_t>(value);
  }
  // Anything after the fourth part is refused, such as "1.2.3.4.5" or a trailing space.
  if (*s != '\0') return 0;
  std::memcpy(pAddrBuf, bytes, 4);
  return 1;
}

}  // namespace plat
