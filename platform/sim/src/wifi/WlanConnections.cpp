// The simulated WLAN service's networks and connections: the networks in range, connect
// attempts and their steps (associating, authenticating, connected), the address DHCP gives
// (or APIPA's), disconnects; the control API of the networks and connections; the seam's
// WlanQueryInterface and WlanSetInterface (radio, state, current connection), WlanScan,
// WlanGetAvailableNetworkList, WlanConnect and WlanDisconnect.
//
// World::mu (WlanWorld.h) guards the networks and every interface's connection. Connections
// progress through timers on the world's clock (PostTaskAfter): each interface carries a
// generation that every connect, disconnect or drop advances, so a timer of an attempt that was
// overtaken does nothing. No library code is ever called with the lock held (the service raises
// no callbacks here).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "wifi/WlanWorld.h"
#include "core/SimKit.h"
#include "plat/Wlan.h"
#include "sim/Wlan.h"

namespace sim {

namespace {

using namespace plat;
using namespace detail::wlan;  // the world's state and shared helpers (WlanWorld.h)

// ---- Networks in range --------------------------------------------------------------------------

WlanNetworkConfig* FindNetwork(World& w, const std::string& ssid) {
  // The match is byte for byte. The result points into w.networks, which AddWlanNetwork may
  // reallocate and RemoveWlanNetwork shifts, so use it only under the lock and look the network up
  // again in every timer.
  for (auto& n : w.networks) {
    if (n.ssid == ssid) return &n;
  }
  return nullptr;
}

// Maps the profile schema's spelling to the platform's enum, case included. A string that matches
// nothing falls through to open, so a misspelt authentication is reported as an open network while
// Secure still counts it as secured.
DOT11_AUTH_ALGORITHM AuthAlgorithm(const std::string& auth) {
  if (auth == "open") return DOT11_AUTH_ALGO_80211_OPEN;
  if (auth == "shared") return DOT11_AUTH_ALGO_80211_SHARED_KEY;
  if (auth == "WPA") return DOT11_AUTH_ALGO_WPA;
  if (auth == "WPAPSK") return DOT11_AUTH_ALGO_WPA_PSK;
  if (auth == "WPA2") return DOT11_AUTH_ALGO_RSNA;
  if (auth == "WPA2PSK") return DOT11_AUTH_ALGO_RSNA_PSK;
  if (auth == "WPA3SAE") return DOT11_AUTH_ALGO_WPA3_SAE;
  if (auth == "WPA3" || auth == "WPA3ENT192") return DOT11_AUTH_ALGO_WPA3;
  if (auth == "WPA3ENT") return DOT11_AUTH_ALGO_WPA3_ENT;
  if (auth == "OWE") return DOT11_AUTH_ALGO_OWE;
  return DOT11_AUTH_ALGO_80211_OPEN;
}

// AES means CCMP here. "none" has no test of its own: it shares the fallback with strings that are
// not known.
DOT11_CIPHER_ALGORITHM CipherAlgorithm(const std::string& enc) {
  if (enc == "WEP") return DOT11_CIPHER_ALGO_WEP;
  if (enc == "TKIP") return DOT11_CIPHER_ALGO_TKIP;
  if (enc == "AES") return DOT11_CIPHER_ALGO_CCMP;
  if (enc == "GCMP256") return DOT11_CIPHER_ALGO_GCMP_256;
  return DOT11_CIPHER_ALGO_NONE;
}

// ---- Connections --------------------------------------------------------------------------------

// Generations are unique across the whole run, so that a timer of an interface that a reset
// replaced can never match its successor.
std::uint64_t NextGeneration() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

// Fills in only the address fields and leaves state and generation alone, so callers must have
// marked the interface as joined themselves. It runs from the DHCP timer, from JoinNowLocked and
// from GiveApipaAddress.
void GiveAddress(Iface& i, const WlanNetworkConfig& n) {
  switch (n.dhcp) {
    case DhcpAnswer::Address:
      i.ip = n.ip;
      i.mask = n.mask;
      i.gateways = n.gateways;
      i.leaseObtained = plat::GetSystemTimeSeconds();
      break;
    case DhcpAnswer::Apipa: {
      // The last two address bytes come from elements 4 and 5 of the configured MAC, so an
      // interface gets the same address each time. A missing element counts as 1, and 0 and 255
      // become 1 to stay within 1 to 254: elements 0x3C and 0x00 give 169.254.60.1.
      std::uint8_t a = i.cfg.mac.size() > 4 ? i.cfg.mac[4] : 1;
      std::uint8_t b = i.cfg.mac.size() > 5 ? i.cfg.mac[5] : 1;
      if (a == 0 || a == 255) a = 1;
      if (b == 0 || b == 255) b = 1;
      i.ip = "169.254." + std::to_string(a) + "." + std::to_string(b);
      i.mask = "255.255.0.0";
      i.gateways.clear();
      break;
    }
    case DhcpAnswer::Never:
      break;
  }
}

// Whether the profile lets the interface join the network.
bool ProfileFits(const WlanProfileRecord& p, const WlanNetworkConfig& n, DWORD flags) {
  // WlanConnect relies on this test: it sets the type to "none" in its copy of the profile to make
  // an attempt fail.
  if (p.connectionType != "ESS") return false;
  // A hidden network can be joined in two ways: the profile says it is non-broadcast, or the
  // caller passes the hidden-network flag for this one attempt.
  if (n.hidden && !p.nonBroadcast && !(flags & WLAN_CONNECTION_HIDDEN_NETWORK)) return false;
  if (p.authentication != n.authentication || p.encryption != n.encryption) return false;
  // From here on only the key is left to check, and an unsecured network has none to compare.
  if (!Secure(n)) return true;
  // A key stored in protected form cannot be compared with the pass phrase, so such a profile does
  // not fit. The others need a key type and exactly the same key.
  return !p.keyProtected && !p.keyType.empty() && p.keyMaterial == n.passPhrase;
}

// Runs one attempt as a chain of timers: associating now, authenticating halfway if secured, the
// verdict at associationMs, the address dhcpDelayMs after that. Timers capture the GUID and the
// generation rather than the Iface, which may be gone or replaced when they fire. The caller holds
// w.mu and must not pass i.ssid itself as ssid, because the first statement empties it.
void StartAttempt(World& w, Iface& i, const WlanProfileRecord& profile, const std::string& ssid,
                  DWORD flags) {
  // Has to come first: it ends the previous connection or attempt, wipes the fields set next and
  // issues the generation that the timers below capture.
  ClearConnection(i, wlan_interface_state_associating);
  i.ssid = ssid;
  i.profileName = profile.name;
  ++i.connectCount;
  const std::uint64_t gen = i.generation;
  const GUID guid = i.cfg.guid;
  const WlanNetworkConfig* n = FindNetwork(w, ssid);
  // A network out of range still gets a full attempt of 1000 ms with the authenticating step, and
  // fails only at the verdict.
  const std::uint32_t associationMs = n ? n->associationMs : 1000;
  const bool secure = !n || Secure(*n);
  if (secure) {
    // With an associationMs of 1200, authenticating shows at 600 ms and the verdict falls at 1200
    // ms. The generation check keeps a late timer from overwriting the state of a newer attempt.
    Later(associationMs / 2, [guid, gen](World& w) {
      Iface* i = FindIface(w, &guid);
      if (i && i->generation == gen) i->state = wlan_interface_state_authenticating;
    });
  }
  // The profile is captured by value, so deleting or changing the stored one during the attempt
  // does not affect the verdict.
  Later(associationMs, [guid, gen, profile, flags](World& w) {
    Iface* i = FindIface(w, &guid);
    if (!i || i->generation != gen) return;
    // Looked up afresh, since the network may have been removed or reconfigured since the start.
    // The verdict therefore uses the pass phrase and settings in force now, as it does the radio
    // state.
    WlanNetworkConfig* n = FindNetwork(w, i->ssid);
    if (!n || !i->RadioOn() || !ProfileFits(profile, *n, flags)) {
      // A failed attempt leaves no error code behind; callers see it only as a return to
      // disconnected with an empty SSID.
      ClearConnection(*i, wlan_interface_state_disconnected);
      return;
    }
    i->state = wlan_interface_state_connected;
    i->joined = true;
    // Success does not advance the generation, so this equals gen. Any later connect, disconnect
    // or drop changes it and thereby cancels the DHCP timer.
    const std::uint64_t joinedGen = i->generation;
    Later(n->dhcpDelayMs, [guid, joinedGen](World& w) {
      Iface* i = FindIface(w, &guid);
      if (!i || i->generation != joinedGen || !i->joined) return;
      if (WlanNetworkConfig* n = FindNetwork(w, i->ssid)) GiveAddress(*i, *n);
    });
  });
}

// An attempt under way already has its SSID set, so it is cancelled and counted like a finished
// connection. An idle interface only has its state set and is not counted.
void Disconnect(Iface& i) {
  if (!i.joined && i.ssid.empty()) {
    i.state = wlan_interface_state_disconnected;
    return;
  }
  ++i.disconnectCount;
  // With a disconnectMs of 0 the interface is disconnected at once and no timer is needed.
  // Otherwise it stays in disconnecting for that long, with SSID and address already gone.
  ClearConnection(i, i.cfg.disconnectMs ? wlan_interface_state_disconnecting
                                        : wlan_interface_state_disconnected);
  if (!i.cfg.disconnectMs) return;
  // Read after ClearConnection, which has just issued a new one; a value taken earlier would never
  // match and the state would stay at disconnecting. A connect during the wait advances it again,
  // so this timer then leaves the new attempt alone.
  const std::uint64_t gen = i.generation;
  const GUID guid = i.cfg.guid;
  Later(i.cfg.disconnectMs, [guid, gen](World& w) {
    Iface* i = FindIface(w, &guid);
    if (i && i->generation == gen) i->state = wlan_interface_state_disconnected;
  });
}

}  // namespace

namespace detail::wlan {

// Both halves must hold for a network to count as unsecured: open authentication with WEP
// encryption is still secured and needs a key.
bool Secure(const WlanNetworkConfig& n) { return !(n.authentication == "open" && n.encryption == "none"); }

// The one place that ends a connection or an attempt. Taking a new generation is what disarms the
// pending timers, so code that drops a connection must come through here rather than reset fields
// by hand. The caller holds w.mu; the connect and disconnect counters are left to the callers.
void ClearConnection(Iface& i, std::int32_t state) {
  i.generation = NextGeneration();
  i.state = state;
  i.joined = false;
  i.ssid.clear();
  i.profileName.clear();
  i.ip = "0.0.0.0";
  i.mask = "0.0.0.0";
  i.gateways.clear();
}

// Puts the interface straight into the finished state, with no timers: the address comes at once,
// whatever dhcpDelayMs says, and connectCount does not change. The caller holds w.mu and has
// checked the radio. A profile is added if none has the name, so that the connection refers to one
// that exists.
void JoinNowLocked(Iface& i, const WlanNetworkConfig& n) {
  // The profile is named like the SSID as text; bytes that are not UTF-8 show as U+FFFD there,
  // as the platform shows such a name. Its SSID keeps the bytes (the document's <hex>).
  const std::string name = Utf8(Utf16(n.ssid));
  // An existing profile of this name is kept as it is, even if its key or settings differ from the
  // network's; the join does not depend on it.
  if (!FindProfile(i, name)) {
    WlanProfileRecord p;
    if (ParseProfile(Utf16(UserProfileXml(n)), p) != WLAN_REASON_CODE_SUCCESS) {
      // A network the service would not keep a profile for (a key it refuses): record it as is.
      p = WlanProfileRecord{};
      p.ssid = n.ssid;
      p.nonBroadcast = n.hidden;
      p.connectionType = "ESS";
      p.connectionMode = "auto";
      p.authentication = n.authentication;
      p.encryption = n.encryption;
      p.keyType = Secure(n) ? "passPhrase" : "";
      p.keyMaterial = n.passPhrase;
    }
    // Set on both paths, so that the next FindProfile by this name finds the record instead of
    // adding a second one.
    p.name = name;
    i.profiles.push_back(p);
  }
  // Must precede the assignments below, which it would otherwise wipe. It also cancels an attempt
  // that was still running.
  ClearConnection(i, wlan_interface_state_connected);
  i.joined = true;
  i.ssid = n.ssid;
  i.profileName = name;
  GiveAddress(i, n);
}

}  // namespace detail::wlan

// ==== Control API =================================================================================

bool ConnectWlanNow(const GUID& guid, const std::string& ssid) {
  // Fails without touching the interface's current connection if the interface or network is
  // unknown or the radio is off. It does not check whether an existing profile fits the network.
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  WlanNetworkConfig* n = FindNetwork(w, ssid);
  if (!i || !n || !i->RadioOn()) return false;
  JoinNowLocked(*i, *n);
  return true;
}

// Unlike WlanDisconnect, this goes to disconnected immediately, whatever disconnectMs says, and
// does not raise disconnectCount, as when a link is lost. It succeeds on an idle interface too.
bool DropWlanConnection(const GUID& guid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  if (!i) return false;
  ClearConnection(*i, wlan_interface_state_disconnected);
  return true;
}

// Needs a joined interface. The generation stays the same, so a DHCP timer still pending will
// later apply the network's own answer over this address.
bool GiveApipaAddress(const GUID& guid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  if (!i || !i->joined) return false;
  // A throwaway config: for the APIPA answer GiveAddress reads nothing else from it.
  WlanNetworkConfig apipa;
  apipa.dhcp = DhcpAnswer::Apipa;
  GiveAddress(*i, apipa);
  return true;
}

// The length limit matters beyond this function: the seam copies SSIDs into fixed arrays without
// checking again. A network with a known SSID is replaced in place, which keeps SSIDs unique;
// interfaces already on it stay connected with the address they have.
bool AddWlanNetwork(const WlanNetworkConfig& config) {
  if (config.ssid.empty() || config.ssid.size() > DOT11_SSID_MAX_LENGTH) return false;
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  if (WlanNetworkConfig* n = FindNetwork(w, config.ssid)) {
    *n = config;
  } else {
    w.networks.push_back(config);
  }
  return true;
}

bool RemoveWlanNetwork(const std::string& ssid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  auto it = std::find_if(w.networks.begin(), w.networks.end(),
                         [&](const WlanNetworkConfig& n) { return n.ssid == ssid; });
  if (it == w.networks.end()) return false;
  w.networks.erase(it);
  // An interface's SSID is set both when joined and during an attempt, so this drops connections
  // and cancels attempts alike.
  for (auto& i : w.ifaces) {
    if (i.ssid == ssid) ClearConnection(i, wlan_interface_state_disconnected);
  }
  return true;
}

// Returns a copy made under the lock, so the caller can read it freely; changes to it do not reach
// the world.
std::vector<WlanNetworkConfig> WlanNetworks() {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  return w.networks;
}

// Only builds the description; the network comes into range when it is passed to AddWlanNetwork.
// With these times a WlanConnect that succeeds is connected after 1200 ms and has its address
// after 2700 ms.
WlanNetworkConfig PhoneHotspot(const std::string& ssid, const std::string& passPhrase) {
  WlanNetworkConfig n;
  n.ssid = ssid;
  n.passPhrase = passPhrase;
  n.signalQuality = 70;
  n.associationMs = 1200;
  n.dhcpDelayMs = 1500;
  n.ip = "192.168.43.57";
  n.gateways = {"192.168.43.1"};
  return n;
}

}  // namespace sim

// ==== The seam: Native Wifi, the networks and connections =======================================

namespace plat {

namespace {

using sim::TheWorld;
using sim::World;
using sim::detail::wlan::Injected;

}  // namespace

// An injected error wins over every check, then come the output pointers, then handle and
// interface. The answer is a block from ServiceAlloc, which the client releases with
// WlanFreeMemory.
DWORD WlanQueryInterface(HANDLE hClientHandle, const GUID* pInterfaceGuid, WLAN_INTF_OPCODE OpCode,
                         PVOID pReserved, DWORD* pdwDataSize, PVOID* ppData,
                         PWLAN_OPCODE_VALUE_TYPE pWlanOpcodeValueType) {
  DWORD rc;
  if (Injected("WlanQueryInterface", &rc)) return rc;
  if (!pdwDataSize || !ppData) return ERROR_INVALID_PARAMETER;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = nullptr;
  if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
  // Allocates the block and sets the output parameters only if that worked, so a failed call
  // leaves them untouched. Each case then fills the block through the returned pointer.
  auto answer = [&](std::size_t size) -> void* {
    void* p = sim::ServiceAlloc(w, size);
    if (p) {
      *pdwDataSize = static_cast<DWORD>(size);
      *ppData = p;
      if (pWlanOpcodeValueType) *pWlanOpcodeValueType = wlan_opcode_value_type_query_only;
    }
    return p;
  };
  switch (OpCode) {
    case wlan_intf_opcode_radio_state: {
      auto* r = static_cast<WLAN_RADIO_STATE*>(answer(sizeof(WLAN_RADIO_STATE)));
      if (!r) return ERROR_NOT_ENOUGH_MEMORY;
      // One PHY with index 0 is reported, the same index WlanSetInterface accepts.
      r->dwNumberOfPhys = 1;
      r->PhyRadioState[0].dwPhyIndex = 0;
      r->PhyRadioState[0].dot11SoftwareRadioState =
          i->cfg.softwareRadioOn ? dot11_radio_state_on : dot11_radio_state_off;
      r->PhyRadioState[0].dot11HardwareRadioState =
          i->cfg.hardwareRadioOn ? dot11_radio_state_on : dot11_radio_state_off;
      // Has to follow answer(), which has already stored query_only.
      if (pWlanOpcodeValueType) *pWlanOpcodeValueType = wlan_opcode_value_type_set_by_user;
      return ERROR_SUCCESS;
    }
    case wlan_intf_opcode_interface_state: {
      auto* s = static_cast<WLAN_INTERFACE_STATE*>(answer(sizeof(WLAN_INTERFACE_STATE)));
      if (!s) return ERROR_NOT_ENOUGH_MEMORY;
      *s = static_cast<WLAN_INTERFACE_STATE>(i->state);
      return ERROR_SUCCESS;
    }
    case wlan_intf_opcode_bss_type: {
      auto* b = static_cast<DOT11_BSS_TYPE*>(answer(sizeof(DOT11_BSS_TYPE)));
      if (!b) return ERROR_NOT_ENOUGH_MEMORY;
      *b = dot11_BSS_type_infrastructure;
      return ERROR_SUCCESS;
    }
    case wlan_intf_opcode_autoconf_enabled:
    case wlan_intf_opcode_background_scan_enabled: {
      auto* b = static_cast<BOOL*>(answer(sizeof(BOOL)));
      if (!b) return ERROR_NOT_ENOUGH_MEMORY;
      *b = TRUE;
      return ERROR_SUCCESS;
    }
    case wlan_intf_opcode_current_connection: {
      // Answers during an attempt as well as when joined. While disconnecting the SSID is already
      // empty, so the query fails then.
      if (i->ssid.empty() || !(i->joined || i->state == wlan_interface_state_associating ||
                               i->state == wlan_interface_state_authenticating)) {
        return ERROR_INVALID_STATE;
      }
      auto* c = static_cast<WLAN_CONNECTION_ATTRIBUTES*>(answer(sizeof(WLAN_CONNECTION_ATTRIBUTES)));
      if (!c) return ERROR_NOT_ENOUGH_MEMORY;
      c->isState = static_cast<WLAN_INTERFACE_STATE>(i->state);
      c->wlanConnectionMode = wlan_connection_mode_profile;
      sim::CopyWide(c->strProfileName, WLAN_MAX_NAME_LENGTH, i->profileName);
      auto& assoc = c->wlanAssociationAttributes;
      // The length travels separately and no terminator is written, since an SSID is raw bytes.
      // The copy needs an SSID of at most DOT11_SSID_MAX_LENGTH bytes.
      assoc.dot11Ssid.uSSIDLength = static_cast<ULONG>(i->ssid.size());
      std::memcpy(assoc.dot11Ssid.ucSSID, i->ssid.data(), i->ssid.size());
      assoc.dot11BssType = dot11_BSS_type_infrastructure;
      // Derives a BSSID from the SSID, so the same network shows the same one every time. Byte k
      // is 0x10 * (k + 1) plus the low four bits of character k, or plus 0 past the end; byte 0 is
      // then overwritten. "Home" gives 02:2F:3D:45:50:60.
      for (std::size_t k = 0; k < 6; ++k) {
        assoc.dot11Bssid[k] = static_cast<UCHAR>(0x10 * (k + 1) + (i->ssid.size() > k ? i->ssid[k] & 0x0F : 0));
      }
      assoc.dot11Bssid[0] = 0x02;  // locally administered
      assoc.dot11PhyType = dot11_phy_type_he;
      assoc.uDot11PhyIndex = 0;
      // Null when an attempt targets a network that is not in range; the attributes then fall back
      // to quality 0, open and no cipher.
      const sim::WlanNetworkConfig* n = sim::FindNetwork(w, i->ssid);
      assoc.wlanSignalQuality = n ? n->signalQuality : 0;
      assoc.ulRxRate = 866700;
      assoc.ulTxRate = 866700;
      auto& sec = c->wlanSecurityAttributes;
      sec.bSecurityEnabled = n && sim::Secure(*n) ? TRUE : FALSE;
      sec.bOneXEnabled = FALSE;
      sec.dot11AuthAlgorithm = n ? sim::AuthAlgorithm(n->authentication) : DOT11_AUTH_ALGO_80211_OPEN;
      sec.dot11CipherAlgorithm = n ? sim::CipherAlgorithm(n->encryption) : DOT11_CIPHER_ALGO_NONE;
      return ERROR_SUCCESS;
    }
    default:
      return ERROR_NOT_SUPPORTED;
  }
}

// Only the software radio switch can be set. Handle and interface are checked before the data, so
// a bad handle is reported even when the data is bad too.
DWORD WlanSetInterface(HANDLE hClientHandle, const GUID* pInterfaceGuid, WLAN_INTF_OPCODE OpCode,
                       DWORD dwDataSize, const PVOID pData, PVOID pReserved) {
  DWORD rc;
  if (Injected("WlanSetInterface", &rc)) return rc;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = nullptr;
  if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
  if (!pData || dwDataSize == 0) return ERROR_INVALID_PARAMETER;
  if (OpCode != wlan_intf_opcode_radio_state) return ERROR_NOT_SUPPORTED;
  // Takes the state of a single PHY, not the WLAN_RADIO_STATE list that the query returns.
  if (dwDataSize != sizeof(WLAN_PHY_RADIO_STATE)) return ERROR_INVALID_PARAMETER;
  WLAN_PHY_RADIO_STATE state;
  // Copied out because the caller's buffer need not be aligned for the structure.
  std::memcpy(&state, pData, sizeof state);
  if (state.dwPhyIndex != 0) return ERROR_INVALID_PARAMETER;
  if (state.dot11SoftwareRadioState != dot11_radio_state_on &&
      state.dot11SoftwareRadioState != dot11_radio_state_off) {
    return ERROR_INVALID_PARAMETER;
  }
  // The hardware state in the caller's data is ignored: software cannot move that switch.
  i->cfg.softwareRadioOn = state.dot11SoftwareRadioState == dot11_radio_state_on;
  // Losing the radio ends a connection or an attempt at once, with no disconnecting step.
  // Switching it back on does not reconnect.
  if (!i->RadioOn()) sim::ClearConnection(*i, wlan_interface_state_disconnected);
  return ERROR_SUCCESS;
}

// Checks the request and changes nothing: WlanGetAvailableNetworkList reads the networks live, so
// no scan has to finish before new ones show up.
DWORD WlanScan(HANDLE hClientHandle, const GUID* pInterfaceGuid, const DOT11_SSID* pDot11Ssid,
               const WLAN_RAW_DATA* pIeData, PVOID pReserved) {
  DWORD rc;
  if (Injected("WlanScan", &rc)) return rc;
  (void)pIeData;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = nullptr;
  if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
  if (pDot11Ssid && pDot11Ssid->uSSIDLength > DOT11_SSID_MAX_LENGTH) return ERROR_INVALID_PARAMETER;
  if (!i->RadioOn()) return ERROR_NDIS_DOT11_POWER_STATE_INVALID;
  return ERROR_SUCCESS;
}

DWORD WlanGetAvailableNetworkList(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD dwFlags,
                                  PVOID pReserved,
                                  PWLAN_AVAILABLE_NETWORK_LIST* ppAvailableNetworkList) {
  DWORD rc;
  if (Injected("WlanGetAvailableNetworkList", &rc)) return rc;
  if (!ppAvailableNetworkList) return ERROR_INVALID_PARAMETER;
  // Unknown bits are refused. The ad hoc flag is accepted but has no effect on the list.
  if (dwFlags & ~(WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_ADHOC_PROFILES |
                  WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_MANUAL_HIDDEN_PROFILES)) {
    return ERROR_INVALID_PARAMETER;
  }
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = nullptr;
  if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
  if (!i->RadioOn()) return ERROR_NDIS_DOT11_POWER_STATE_INVALID;

  // The pointers lead into w.networks and the interface's profiles, so entries are valid only
  // while the lock is held.
  struct Entry {
    const sim::WlanNetworkConfig* network;
    const sim::WlanProfileRecord* profile;  // null: no profile
    bool showSsid;
    bool connected;
  };
  std::vector<Entry> entries;
  for (const auto& n : w.networks) {
    std::vector<const sim::WlanProfileRecord*> profiles;
    for (const auto& p : i->profiles) {
      if (p.ssid == n.ssid && p.connectionType == "ESS") profiles.push_back(&p);
    }
    const bool onIt = i->joined && i->ssid == n.ssid;
    // A hidden network the interface is not on appears without its name. With the manual-hidden
    // flag, each matching non-broadcast profile adds a named entry: two such profiles make three
    // entries. Once joined, the network is listed like a visible one.
    if (n.hidden && !onIt) {
      entries.push_back({&n, nullptr, false, false});
      if (dwFlags & WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_MANUAL_HIDDEN_PROFILES) {
        for (auto* p : profiles) {
          if (p->nonBroadcast) entries.push_back({&n, p, true, false});
        }
      }
      continue;
    }
    if (profiles.empty()) {
      entries.push_back({&n, nullptr, true, false});
      continue;
    }
    // One entry per profile, so an SSID with two profiles appears twice, and only the one in use
    // is marked connected.
    for (auto* p : profiles) entries.push_back({&n, p, true, onIt && i->profileName == p->name});
  }

  // The structure declares Network with one element, so the size is counted from its offset. An
  // empty result is still a valid list, with just the header and a count of 0.
  auto* list = static_cast<WLAN_AVAILABLE_NETWORK_LIST*>(sim::ServiceAlloc(
      w, offsetof(WLAN_AVAILABLE_NETWORK_LIST, Network) + entries.size() * sizeof(WLAN_AVAILABLE_NETWORK)));
  if (!list) return ERROR_NOT_ENOUGH_MEMORY;
  list->dwNumberOfItems = static_cast<DWORD>(entries.size());
  list->dwIndex = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    WLAN_AVAILABLE_NETWORK& a = list->Network[k];
    // Entries without a profile or a visible SSID skip these writes, so those fields keep what
    // ServiceAlloc put in the block.
    if (e.profile) sim::CopyWide(a.strProfileName, WLAN_MAX_NAME_LENGTH, e.profile->name);
    if (e.showSsid) {
      a.dot11Ssid.uSSIDLength = static_cast<ULONG>(e.network->ssid.size());
      std::memcpy(a.dot11Ssid.ucSSID, e.network->ssid.data(), e.network->ssid.size());
    }
    a.dot11BssType = dot11_BSS_type_infrastructure;
    a.uNumberOfBssids = 1;
    a.bNetworkConnectable = TRUE;
    a.wlanNotConnectableReason = WLAN_REASON_CODE_SUCCESS;
    a.uNumberOfPhyTypes = 2;
    a.dot11PhyTypes[0] = dot11_phy_type_vht;
    a.dot11PhyTypes[1] = dot11_phy_type_he;
    a.bMorePhyTypes = FALSE;
    a.wlanSignalQuality = std::min<ULONG>(e.network->signalQuality, 100);
    a.bSecurityEnabled = sim::Secure(*e.network) ? TRUE : FALSE;
    a.dot11DefaultAuthAlgorithm = sim::AuthAlgorithm(e.network->authentication);
    a.dot11DefaultCipherAlgorithm = sim::CipherAlgorithm(e.network->encryption);
    a.dwFlags = (e.profile ? WLAN_AVAILABLE_NETWORK_HAS_PROFILE : 0) |
                (e.connected ? WLAN_AVAILABLE_NETWORK_CONNECTED : 0);
  }
  *ppAvailableNetworkList = list;
  return ERROR_SUCCESS;
}

// Success means only that the attempt has started. A wrong key or an absent network shows up
// later, when the timers of StartAttempt bring the interface back to disconnected.
DWORD WlanConnect(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                  const WLAN_CONNECTION_PARAMETERS* pConnectionParameters, PVOID pReserved) {
  DWORD rc;
  if (Injected("WlanConnect", &rc)) return rc;
  const WLAN_CONNECTION_PARAMETERS* p = pConnectionParameters;
  if (!p) return ERROR_INVALID_PARAMETER;
  const DWORD knownFlags = WLAN_CONNECTION_HIDDEN_NETWORK | WLAN_CONNECTION_ADHOC_JOIN_ONLY |
                           WLAN_CONNECTION_IGNORE_PRIVACY_BIT | WLAN_CONNECTION_EAPOL_PASSTHROUGH |
                           WLAN_CONNECTION_PERSIST_DISCOVERY_PROFILE |
                           WLAN_CONNECTION_PERSIST_DISCOVERY_PROFILE_CONNECTION_MODE_AUTO |
                           WLAN_CONNECTION_PERSIST_DISCOVERY_PROFILE_OVERWRITE_EXISTING;
  if (p->dwFlags & ~knownFlags) return ERROR_INVALID_PARAMETER;
  // Checked before the mode, so a missing handle is reported as an invalid parameter even with a
  // mode that is not supported.
  if (!hClientHandle || !pInterfaceGuid || pReserved) return ERROR_INVALID_PARAMETER;
  if (p->pDot11Ssid && p->pDot11Ssid->uSSIDLength > DOT11_SSID_MAX_LENGTH) {
    return ERROR_INVALID_PARAMETER;
  }
  if (p->wlanConnectionMode == wlan_connection_mode_profile) {
    // The length is bounded, so an unterminated name is not read past the limit; a name with no
    // terminator within WLAN_MAX_NAME_LENGTH characters is refused.
    if (!p->strProfile || sim::WideLen(p->strProfile, WLAN_MAX_NAME_LENGTH) >= WLAN_MAX_NAME_LENGTH) {
      return ERROR_INVALID_PARAMETER;
    }
  } else if (p->wlanConnectionMode == wlan_connection_mode_discovery_secure ||
             p->wlanConnectionMode == wlan_connection_mode_discovery_unsecure) {
    // Malformed discovery requests get a different error from well-formed ones, which are merely
    // unsupported.
    if (!p->pDot11Ssid || p->dot11BssType == dot11_BSS_type_any) return ERROR_INVALID_PARAMETER;
    return ERROR_NOT_SUPPORTED;  // the library joins with profiles only; not simulated
  } else if (p->wlanConnectionMode == wlan_connection_mode_temporary_profile) {
    return ERROR_NOT_SUPPORTED;
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = nullptr;
  if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
  if (!i->RadioOn()) return ERROR_NDIS_DOT11_POWER_STATE_INVALID;
  std::string name = sim::detail::Utf8(sim::WideZ(p->strProfile, WLAN_MAX_NAME_LENGTH));
  sim::WlanProfileRecord* profile = sim::FindProfile(*i, name);
  if (!profile) return ERROR_NOT_FOUND;
  std::string ssid = profile->ssid;
  if (p->pDot11Ssid) {
    // Built from pointer and length, since an SSID may contain zero bytes.
    ssid.assign(reinterpret_cast<const char*>(p->pDot11Ssid->ucSSID), p->pDot11Ssid->uSSIDLength);
  }
  // Already on that network with that profile: the connection stays as it is.
  if (i->joined && i->ssid == ssid && i->profileName == name && ssid == profile->ssid) {
    // Counted as a connect, but the generation stays, so a DHCP timer still pending goes on to
    // deliver the address.
    ++i->connectCount;
    return ERROR_SUCCESS;
  }
  // A copy, so that changing the type below does not alter the stored profile.
  sim::WlanProfileRecord used = *profile;
  if (ssid != profile->ssid || p->dot11BssType == dot11_BSS_type_independent) {
    used.connectionType = "none";  // the attempt cannot succeed: no such network for the profile
  }
  sim::StartAttempt(w, *i, used, ssid, p->dwFlags);
  return ERROR_SUCCESS;
}

// Also succeeds on an idle interface. With a nonzero disconnectMs the call returns while the
// interface is still disconnecting, so clients have to query the state to see the end.
DWORD WlanDisconnect(HANDLE hClientHandle, const GUID* pInterfaceGuid, PVOID pReserved) {
  DWORD rc;
  if (Injected("WlanDisconnect", &rc)) return rc;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = nullptr;
  if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
  sim::Disconnect(*i);
  return ERROR_SUCCESS;
}

}  // namespace plat
