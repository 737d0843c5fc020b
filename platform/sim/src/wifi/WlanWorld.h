// Internal to libNativeSim: the simulated WLAN world's state and the helpers its files share.
// The world is the PC's Wi-Fi interfaces (radios, profile stores, connections), the networks
// in range, the IP adapters and the phone's USB tethering, behind plat/Wlan.h and
// plat/IpHlpApi.h; four files keep it, one concern each:
//   WlanWorld.cpp        the world itself: interfaces and their radios, handles, the memory the
//                        service hands out, the default world and its reset; SyncCall (NetSim.h)
//   WlanProfiles.cpp     the profile stores and the service's check of profile documents
//   WlanConnections.cpp  the networks in range, connect attempts, addresses (DHCP), disconnects
//   IpAdapters.cpp       the IP adapters, USB tethering, GetAdaptersInfo, inet_pton
//
// Threads and locks: the seam's calls and the control API come from any thread; timers (Later)
// run on a platform worker. One lock, World::mu, guards every field of World, and so of its
// interfaces and its tethering. The helpers below that take a World, an Iface or a Tethering
// are called with World::mu held and call nothing outside the world; the others say what they
// need. No library code is ever called with the lock held.
//
// Each of the four files brings this namespace into its unnamed namespace within sim (using
// namespace detail::wlan), so that their seam code names these sim::World, sim::FindIface, ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plat/Wlan.h"
#include "sim/Wlan.h"

namespace sim::detail::wlan {

struct Iface {
  WlanInterfaceConfig cfg;
  std::int32_t state = plat::wlan_interface_state_disconnected;
  bool joined = false;        // the connection is up (the network shows as connected)
  std::string ssid;           // network joined or being joined
  std::string profileName;
  std::string ip = "0.0.0.0";
  std::string mask = "0.0.0.0";
  std::vector<std::string> gateways;
  std::int64_t leaseObtained = 0;
  std::uint64_t generation = 0;
  std::vector<WlanProfileRecord> profiles;
  std::uint32_t connectCount = 0;
  std::uint32_t disconnectCount = 0;
  bool RadioOn() const { return cfg.softwareRadioOn && cfg.hardwareRadioOn; }
};

struct Tethering {
  bool plugged = false;
  UsbTetheringConfig cfg;
  bool addressReady = false;
  std::uint64_t generation = 0;
};

struct World {
  std::mutex mu;
  bool serviceRunning = true;
  bool nullHandle = false;
  std::uint64_t serviceEpoch = 1;
  std::map<std::uintptr_t, std::uint64_t> handles;  // handle value -> epoch it was opened in
  std::uintptr_t nextHandle = 1;
  std::vector<Iface> ifaces;
  std::vector<WlanNetworkConfig> networks;
  std::vector<IpAdapterConfig> plainAdapters;
  std::vector<std::string> adapterOrder;  // adapter names in GetAdaptersInfo order
  Tethering tethering;
  std::size_t outstanding = 0;  // blocks handed out and not yet freed
};

// ---- The world itself (WlanWorld.cpp) ---------------------------------------------------------

World& TheWorld();
// Sets up the default world on first use. Takes World::mu: call it without the lock.
void EnsureWorld();
// Applies the call's outcome; true (and *rc set) when the call must fail with it. Calls
// EnsureWorld, and the outcome may make the call wait: call it without the lock.
bool Injected(const char* call, plat::DWORD* rc);
// Runs `fn` with World::mu held once `ms` of world time have passed (on a platform worker).
void Later(std::uint32_t ms, std::function<void(World&)> fn);

// Texts of the seam's structures: a wide text of at most `limit` characters, its length, and
// a UTF-8 text copied into a wide array of `capacity` characters (cut, always terminated).
std::u16string WideZ(const plat::WCHAR* text, std::size_t limit);
std::size_t WideLen(const plat::WCHAR* text, std::size_t limit);
void CopyWide(plat::WCHAR* out, std::size_t capacity, const std::string& utf8);

Iface* FindIface(World& w, const plat::GUID* guid);  // null when there is none (or no guid)
// A block the service hands out (zeroed), counted in World::outstanding until WlanFreeMemory.
void* ServiceAlloc(World& w, std::size_t size);
// ERROR_SUCCESS when `handle` is a live session of the running service.
plat::DWORD CheckHandle(World& w, plat::HANDLE handle);
// Common checks of the interface calls; sets *out to the interface.
plat::DWORD CheckIface(World& w, plat::HANDLE handle, const plat::GUID* guid, plat::PVOID reserved,
                       Iface** out);

// ---- The profile stores (WlanProfiles.cpp) -----------------------------------------------------

WlanProfileRecord* FindProfile(Iface& i, const std::string& name);
// The WLAN service's check of a profile document (UTF-16). Returns the reason code. Needs no
// lock.
std::uint32_t ParseProfile(const std::u16string& xml, WlanProfileRecord& out);
// The profile Windows keeps for a network the user joined by hand (auto mode), as a document
// that goes through the service's own check.
std::string UserProfileXml(const WlanNetworkConfig& n);

// ---- Networks and connections (WlanConnections.cpp) ----------------------------------------------

bool Secure(const WlanNetworkConfig& n);  // anything but open without encryption
// Ends the interface's connection or attempt (its timers then do nothing) and sets `state`.
void ClearConnection(Iface& i, std::int32_t state);
// The user's own connection of the default world: joined, with its profile and address.
// ConnectWlanNow joins any network in range the same way.
void JoinNowLocked(Iface& i, const WlanNetworkConfig& n);

// ---- IP adapters (IpAdapters.cpp) ----------------------------------------------------------------

// The adapter names in GetAdaptersInfo order: takes `name` out, or appends it once.
void RemoveFromOrder(World& w, const std::string& name);
void AddToOrder(World& w, const std::string& name);

}  // namespace sim::detail::wlan
