// The simulated WLAN service (Native Wifi) and IP Helper of the PC: Wi-Fi interfaces with
// radios, profile stores and connections, the networks in range, the IP adapters and their
// addresses, the phone's USB tethering; plus inet_pton.
//
// One lock (World::mu) guards the world. Connections progress through timers on the world's
// clock (PostTaskAfter): each interface carries a generation that every connect, disconnect or
// drop advances, so a timer of an attempt that was overtaken does nothing. No library code is
// ever called with the lock held (the service raises no callbacks here).
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "com/ComBase.h"
#include "core/Kernel.h"
#include "wifi/NetSim.h"
#include "core/SimKit.h"
#include "plat/IpHlpApi.h"
#include "plat/Wlan.h"
#include "sim/Wlan.h"

namespace sim {

namespace detail {

namespace {

// A synchronous call held (Outcome::Hold) or never finishing: a kernel event the calling
// thread waits on inside the world, so that virtual time still moves.
class SyncGate final : public PendingOp {
 public:
  explicit SyncGate(std::shared_ptr<KObject> object) : object_(std::move(object)) {}
  void Complete() override { Open(); }
  void Fail(plat::HRESULT, std::u16string) override { Open(); }
  void Cancel() override { Open(); }

 private:
  void Open() {
    Kernel& k = Kernel::Get();
    std::lock_guard<std::mutex> lock(k.mu);
    k.SignalLocked(*object_);
  }
  std::shared_ptr<KObject> object_;
};

}  // namespace

Outcome SyncCall(const std::string& call) {
  Outcome outcome = TakeOutcome(call);
  switch (outcome.kind) {
    case Outcome::Kind::After:
      plat::Sleep(outcome.delayMs);
      break;
    case Outcome::Kind::Hold:
    case Outcome::Kind::Never: {
      auto object = std::make_shared<KObject>();
      object->manualReset = true;
      Dispatch(call, outcome, std::make_shared<SyncGate>(object));
      Kernel& k = Kernel::Get();
      std::unique_lock<std::mutex> lock(k.mu);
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
using detail::SyncCall;
using detail::Utf16;
using detail::Utf8;

constexpr const char* kProfileNamespace = "http://www.microsoft.com/networking/WLAN/profile/v1";
constexpr std::size_t kMaxWlanHandles = 128;
constexpr const char* kEthernetAdapterName = "{9B2E4D61-7C3A-4F58-A1B0-6D5E4F3A2B19}";
constexpr const char* kTetheringAdapterName = "{7E1D3C5B-9A2F-4C6E-8B0D-1F2E3D4C5B6A}";
constexpr const char* kTetheringInstanceId = "USB\\VID_F0F1&PID_7001&MI_00\\7&3B2C1A0&0&0000";
constexpr const char* kTetheringParentInstanceId = "USB\\VID_F0F1&PID_7001\\R58N70ABCDE";

struct Iface {
  WlanInterfaceConfig cfg;
  std::int32_t state = wlan_interface_state_disconnected;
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

World& TheWorld() {
  static World* world = new World();
  return *world;
}

// ---- Small helpers ----------------------------------------------------------------------

std::u16string WideZ(const WCHAR* text, std::size_t limit) {
  std::u16string out;
  if (!text) return out;
  for (std::size_t i = 0; i < limit && text[i]; ++i) out.push_back(text[i]);
  return out;
}

std::size_t WideLen(const WCHAR* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

void CopyWide(WCHAR* out, std::size_t capacity, const std::string& utf8) {
  std::u16string w = Utf16(utf8);
  std::size_t n = std::min(w.size(), capacity - 1);
  std::memcpy(out, w.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

void CopyText(char* out, std::size_t capacity, const std::string& text) {
  std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

Iface* FindIface(World& w, const GUID* guid) {
  if (!guid) return nullptr;
  for (auto& i : w.ifaces) {
    if (i.cfg.guid == *guid) return &i;
  }
  return nullptr;
}

WlanNetworkConfig* FindNetwork(World& w, const std::string& ssid) {
  for (auto& n : w.networks) {
    if (n.ssid == ssid) return &n;
  }
  return nullptr;
}

WlanProfileRecord* FindProfile(Iface& i, const std::string& name) {
  for (auto& p : i.profiles) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Memory the service hands out: calloc'ed so that a missing or doubled WlanFreeMemory shows
// under AddressSanitizer as a leak or a double free.
void* ServiceAlloc(World& w, std::size_t size) {
  void* p = std::calloc(1, size);
  if (p) ++w.outstanding;
  return p;
}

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

DOT11_CIPHER_ALGORITHM CipherAlgorithm(const std::string& enc) {
  if (enc == "WEP") return DOT11_CIPHER_ALGO_WEP;
  if (enc == "TKIP") return DOT11_CIPHER_ALGO_TKIP;
  if (enc == "AES") return DOT11_CIPHER_ALGO_CCMP;
  if (enc == "GCMP256") return DOT11_CIPHER_ALGO_GCMP_256;
  return DOT11_CIPHER_ALGO_NONE;
}

bool Secure(const WlanNetworkConfig& n) { return !(n.authentication == "open" && n.encryption == "none"); }

// ---- Profile validation -----------------------------------------------------------------------

bool IsHex(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Every "&" of a text taken without entity expansion must start one of XML's references;
// pugixml leaves a stray one as it stands, an XML parser of the platform refuses the document.
bool ReferencesWellFormed(const char* text) {
  for (const char* p = std::strchr(text, '&'); p; p = std::strchr(p + 1, '&')) {
    const char* end = std::strchr(p, ';');
    if (!end) return false;
    std::string ref(p + 1, end);
    if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos") continue;
    if (ref.size() > 1 && ref[0] == '#') {
      std::string digits = ref.substr(1);
      bool hex = !digits.empty() && digits[0] == 'x';
      if (hex) digits = digits.substr(1);
      if (digits.empty()) return false;
      bool ok = hex ? IsHex(digits)
                    : std::all_of(digits.begin(), digits.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
      if (ok) continue;
    }
    return false;
  }
  return true;
}

bool TreeReferencesWellFormed(const pugi::xml_node& node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata && !ReferencesWellFormed(child.value())) return false;
    if (child.type() == pugi::node_element) {
      for (pugi::xml_attribute a : child.attributes()) {
        if (!ReferencesWellFormed(a.value())) return false;
      }
      if (!TreeReferencesWellFormed(child)) return false;
    }
  }
  return true;
}

bool ParseBool(const pugi::xml_node& node, bool fallback, bool& ok) {
  if (!node) return fallback;
  std::string v = node.child_value();
  if (v == "true" || v == "1") return true;
  if (v == "false" || v == "0") return false;
  ok = false;
  return fallback;
}

bool Allowed(const std::string& auth, const std::string& enc) {
  static const std::map<std::string, std::vector<std::string>> pairs = {
      {"open", {"none", "WEP"}},     {"shared", {"WEP"}},          {"WPA", {"TKIP", "AES"}},
      {"WPAPSK", {"TKIP", "AES"}},   {"WPA2", {"TKIP", "AES"}},    {"WPA2PSK", {"TKIP", "AES"}},
      {"WPA3SAE", {"AES"}},          {"WPA3", {"GCMP256"}},        {"WPA3ENT192", {"GCMP256"}},
      {"WPA3ENT", {"AES", "GCMP256"}}, {"OWE", {"AES"}},
  };
  auto it = pairs.find(auth);
  return it != pairs.end() && std::find(it->second.begin(), it->second.end(), enc) != it->second.end();
}

bool Enterprise(const std::string& auth) {
  return auth == "WPA" || auth == "WPA2" || auth == "WPA3" || auth == "WPA3ENT192" || auth == "WPA3ENT";
}
bool Personal(const std::string& auth) { return auth == "WPAPSK" || auth == "WPA2PSK" || auth == "WPA3SAE"; }

// The WLAN service's check of a profile document (UTF-16). Returns the reason code.
std::uint32_t ParseProfile(const std::u16string& xml, WlanProfileRecord& out) {
  const std::uint32_t kSchema = WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA;
  const unsigned kFlags = pugi::parse_default | pugi::parse_declaration;
  pugi::xml_document raw;
  if (!raw.load_buffer(xml.data(), xml.size() * sizeof(char16_t), kFlags & ~pugi::parse_escapes,
                       pugi::encoding_utf16)) {
    return kSchema;
  }
  if (!TreeReferencesWellFormed(raw)) return kSchema;
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size() * sizeof(char16_t), kFlags, pugi::encoding_utf16)) {
    return kSchema;
  }
  int elements = 0;
  for (pugi::xml_node child : doc.children()) {
    if (child.type() == pugi::node_element) ++elements;
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return kSchema;
  }
  pugi::xml_node root = doc.document_element();
  if (elements != 1 || std::string(root.name()) != "WLANProfile") return kSchema;
  if (std::string(root.attribute("xmlns").value()) != kProfileNamespace) return kSchema;

  WlanProfileRecord r;
  pugi::xml_node name = root.child("name");
  if (!name) return kSchema;
  r.name = name.child_value();
  if (r.name.empty() || Utf16(r.name).size() >= WLAN_MAX_NAME_LENGTH) {
    return WLAN_REASON_CODE_INVALID_PROFILE_NAME;
  }

  pugi::xml_node ssidConfig = root.child("SSIDConfig");
  pugi::xml_node ssid = ssidConfig.child("SSID");
  if (!ssidConfig || !ssid) return kSchema;
  pugi::xml_node hex = ssid.child("hex");
  pugi::xml_node ssidName = ssid.child("name");
  if (!hex && !ssidName) return kSchema;
  if (hex) {
    std::string h = hex.child_value();
    if (h.empty() || h.size() % 2 != 0 || h.size() > 2 * DOT11_SSID_MAX_LENGTH || !IsHex(h)) {
      return WLAN_REASON_CODE_PROFILE_SSID_INVALID;
    }
    for (std::size_t i = 0; i < h.size(); i += 2) {
      r.ssid.push_back(static_cast<char>(std::stoul(h.substr(i, 2), nullptr, 16)));
    }
  } else {
    r.ssid = ssidName.child_value();
  }
  if (r.ssid.empty() || r.ssid.size() > DOT11_SSID_MAX_LENGTH) {
    return WLAN_REASON_CODE_PROFILE_SSID_INVALID;
  }
  bool ok = true;
  r.nonBroadcast = ParseBool(ssidConfig.child("nonBroadcast"), false, ok);
  if (!ok) return kSchema;

  pugi::xml_node type = root.child("connectionType");
  if (!type) return kSchema;
  r.connectionType = type.child_value();
  if (r.connectionType != "ESS" && r.connectionType != "IBSS") return kSchema;
  pugi::xml_node mode = root.child("connectionMode");
  r.connectionMode = mode ? mode.child_value() : "auto";
  if (r.connectionMode != "auto" && r.connectionMode != "manual") return kSchema;
  bool autoSwitch = ParseBool(root.child("autoSwitch"), false, ok);
  if (!ok) return kSchema;
  if (autoSwitch && r.connectionMode == "manual") {
    return WLAN_REASON_CODE_AUTO_SWITCH_SET_FOR_MANUAL_CONNECTION;
  }

  pugi::xml_node security = root.child("MSM").child("security");
  if (!security) return WLAN_REASON_CODE_MSM_SECURITY_MISSING;
  pugi::xml_node authEncryption = security.child("authEncryption");
  pugi::xml_node authentication = authEncryption.child("authentication");
  pugi::xml_node encryption = authEncryption.child("encryption");
  if (!authEncryption || !authentication || !encryption) return kSchema;
  r.authentication = authentication.child_value();
  r.encryption = encryption.child_value();
  static const std::vector<std::string> kAuths = {"open", "shared", "WPA", "WPAPSK", "WPA2",
                                                  "WPA2PSK", "WPA3", "WPA3SAE", "WPA3ENT192",
                                                  "WPA3ENT", "OWE"};
  static const std::vector<std::string> kCiphers = {"none", "WEP", "TKIP", "AES", "GCMP256"};
  if (std::find(kAuths.begin(), kAuths.end(), r.authentication) == kAuths.end() ||
      std::find(kCiphers.begin(), kCiphers.end(), r.encryption) == kCiphers.end()) {
    return kSchema;
  }
  r.useOneX = ParseBool(authEncryption.child("useOneX"), false, ok);
  if (!ok) return kSchema;
  if (!Allowed(r.authentication, r.encryption)) {
    return WLAN_REASON_CODE_MSMSEC_PROFILE_INVALID_AUTH_CIPHER;
  }
  if (Enterprise(r.authentication) && !r.useOneX) return WLAN_REASON_CODE_MSMSEC_PROFILE_ONEX_DISABLED;
  if ((Personal(r.authentication) || r.authentication == "shared" || r.authentication == "OWE" ||
       (r.authentication == "open" && r.encryption == "none")) &&
      r.useOneX) {
    return WLAN_REASON_CODE_MSMSEC_PROFILE_ONEX_ENABLED;
  }

  pugi::xml_node sharedKey = security.child("sharedKey");
  if (sharedKey) {
    pugi::xml_node keyType = sharedKey.child("keyType");
    pugi::xml_node prot = sharedKey.child("protected");
    pugi::xml_node material = sharedKey.child("keyMaterial");
    if (!keyType || !prot || !material) return kSchema;
    r.keyType = keyType.child_value();
    if (r.keyType != "passPhrase" && r.keyType != "networkKey") return kSchema;
    r.keyProtected = ParseBool(prot, false, ok);
    if (!ok) return kSchema;
    r.keyMaterial = material.child_value();
    if (r.useOneX || (r.authentication == "open" && r.encryption == "none") ||
        r.authentication == "OWE") {
      return WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_PRESENT;
    }
    if (!r.keyProtected) {
      const std::string& k = r.keyMaterial;
      if (r.encryption == "WEP") {
        if (r.keyType != "networkKey") return WLAN_REASON_CODE_MSMSEC_PROFILE_WRONG_KEYTYPE;
        bool ascii = k.size() == 5 || k.size() == 13;
        bool hexKey = (k.size() == 10 || k.size() == 26) && IsHex(k);
        if (!ascii && !hexKey) return WLAN_REASON_CODE_MSMSEC_PROFILE_KEY_LENGTH;
      } else if (r.keyType == "passPhrase") {
        if (k.size() < 8 || k.size() > 63) return WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_LENGTH;
        for (char c : k) {
          if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return WLAN_REASON_CODE_MSMSEC_PROFILE_PASSPHRASE_CHAR;
          }
        }
      } else {
        if (k.size() != 64) return WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_LENGTH;
        if (!IsHex(k)) return WLAN_REASON_CODE_MSMSEC_PROFILE_KEYMATERIAL_CHAR;
      }
    }
  }
  r.xml = Utf8(xml);
  out = std::move(r);
  return WLAN_REASON_CODE_SUCCESS;
}

// Stores a valid profile: replaces the one of the same name in its place, or appends.
DWORD StoreProfile(Iface& i, WlanProfileRecord record, bool overwrite) {
  if (record.authentication == "WPA3SAE" && !i.cfg.supportsWpa3) return ERROR_NO_MATCH;
  if (WlanProfileRecord* existing = FindProfile(i, record.name)) {
    if (!overwrite) return ERROR_ALREADY_EXISTS;
    *existing = std::move(record);
    return ERROR_SUCCESS;
  }
  i.profiles.push_back(std::move(record));
  return ERROR_SUCCESS;
}

// ---- Connections --------------------------------------------------------------------------------

// Generations are unique across the whole run, so that a timer of an interface that a reset
// replaced can never match its successor.
std::uint64_t NextGeneration() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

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

void Later(std::uint32_t ms, std::function<void(World&)> fn) {
  detail::PostTaskAfter(ms, [fn = std::move(fn)] {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    fn(w);
  });
}

void GiveAddress(Iface& i, const WlanNetworkConfig& n) {
  switch (n.dhcp) {
    case DhcpAnswer::Address:
      i.ip = n.ip;
      i.mask = n.mask;
      i.gateways = n.gateways;
      i.leaseObtained = plat::GetSystemTimeSeconds();
      break;
    case DhcpAnswer::Apipa: {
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
  if (p.connectionType != "ESS") return false;
  if (n.hidden && !p.nonBroadcast && !(flags & WLAN_CONNECTION_HIDDEN_NETWORK)) return false;
  if (p.authentication != n.authentication || p.encryption != n.encryption) return false;
  if (!Secure(n)) return true;
  return !p.keyProtected && !p.keyType.empty() && p.keyMaterial == n.passPhrase;
}

void StartAttempt(World& w, Iface& i, const WlanProfileRecord& profile, const std::string& ssid,
                  DWORD flags) {
  ClearConnection(i, wlan_interface_state_associating);
  i.ssid = ssid;
  i.profileName = profile.name;
  ++i.connectCount;
  const std::uint64_t gen = i.generation;
  const GUID guid = i.cfg.guid;
  const WlanNetworkConfig* n = FindNetwork(w, ssid);
  const std::uint32_t associationMs = n ? n->associationMs : 1000;
  const bool secure = !n || Secure(*n);
  if (secure) {
    Later(associationMs / 2, [guid, gen](World& w) {
      Iface* i = FindIface(w, &guid);
      if (i && i->generation == gen) i->state = wlan_interface_state_authenticating;
    });
  }
  Later(associationMs, [guid, gen, profile, flags](World& w) {
    Iface* i = FindIface(w, &guid);
    if (!i || i->generation != gen) return;
    WlanNetworkConfig* n = FindNetwork(w, i->ssid);
    if (!n || !i->RadioOn() || !ProfileFits(profile, *n, flags)) {
      ClearConnection(*i, wlan_interface_state_disconnected);
      return;
    }
    i->state = wlan_interface_state_connected;
    i->joined = true;
    const std::uint64_t joinedGen = i->generation;
    Later(n->dhcpDelayMs, [guid, joinedGen](World& w) {
      Iface* i = FindIface(w, &guid);
      if (!i || i->generation != joinedGen || !i->joined) return;
      if (WlanNetworkConfig* n = FindNetwork(w, i->ssid)) GiveAddress(*i, *n);
    });
  });
}

void Disconnect(Iface& i) {
  if (!i.joined && i.ssid.empty()) {
    i.state = wlan_interface_state_disconnected;
    return;
  }
  ++i.disconnectCount;
  ClearConnection(i, i.cfg.disconnectMs ? wlan_interface_state_disconnecting
                                        : wlan_interface_state_disconnected);
  if (!i.cfg.disconnectMs) return;
  const std::uint64_t gen = i.generation;
  const GUID guid = i.cfg.guid;
  Later(i.cfg.disconnectMs, [guid, gen](World& w) {
    Iface* i = FindIface(w, &guid);
    if (i && i->generation == gen) i->state = wlan_interface_state_disconnected;
  });
}

// ---- Handles -----------------------------------------------------------------------------------

// ERROR_SUCCESS when `handle` is a live session of the running service.
DWORD CheckHandle(World& w, HANDLE handle) {
  auto it = w.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (!handle || it == w.handles.end() || it->second != w.serviceEpoch || !w.serviceRunning) {
    return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}

// Common checks of the interface calls; sets *out to the interface.
DWORD CheckIface(World& w, HANDLE handle, const GUID* guid, PVOID reserved, Iface** out) {
  if (!handle || !guid || reserved) return ERROR_INVALID_PARAMETER;
  if (DWORD rc = CheckHandle(w, handle)) return rc;
  *out = FindIface(w, guid);
  return *out ? ERROR_SUCCESS : ERROR_NOT_FOUND;
}

// ---- IP adapters ---------------------------------------------------------------------------------

IpAdapterConfig WifiAdapter(const Iface& i) {
  IpAdapterConfig a;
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
  if (t.addressReady) {
    a.ips = {t.cfg.ip};
    a.masks = {t.cfg.mask};
    a.gateways = t.cfg.gateways;
  }
  return a;
}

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

void RemoveFromOrder(World& w, const std::string& name) {
  w.adapterOrder.erase(std::remove(w.adapterOrder.begin(), w.adapterOrder.end(), name),
                       w.adapterOrder.end());
}

void AddToOrder(World& w, const std::string& name) {
  if (std::find(w.adapterOrder.begin(), w.adapterOrder.end(), name) == w.adapterOrder.end()) {
    w.adapterOrder.push_back(name);
  }
}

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
  w.tethering = Tethering{false, UsbTetheringConfig(), false, w.tethering.generation};

  IpAdapterConfig ethernet;
  ethernet.adapterName = kEthernetAdapterName;
  ethernet.description = "Intel(R) Ethernet Connection (13) I219-V";
  ethernet.mac = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
  w.plainAdapters.push_back(ethernet);
  w.adapterOrder.push_back(ethernet.adapterName);

  w.networks.push_back(HomeNetwork());
  w.networks.push_back(PhoneHotspot());

  Iface i;
  i.cfg.guid = DefaultWlanInterfaceGuid();
  w.ifaces.push_back(i);
  w.adapterOrder.push_back(GuidText(i.cfg.guid));
}

// The user's own connection of the default world: joined, with its profile and address.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The profile Windows keeps for a network the user joined by hand (auto mode), as a document
// that goes through the service's own check.
std::string UserProfileXml(const WlanNetworkConfig& n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : n.ssid) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  std::string xml = std::string("<?xml version=\"1.0\"?><WLANProfile xmlns=\"") + kProfileNamespace +
                    "\"><name>" + XmlEscape(n.ssid) + "</name><SSIDConfig><SSID><hex>" + hex +
                    "</hex><name>" + XmlEscape(n.ssid) + "</name></SSID>" +
                    (n.hidden ? "<nonBroadcast>true</nonBroadcast>" : "") +
                    "</SSIDConfig><connectionType>ESS</connectionType><connectionMode>auto"
                    "</connectionMode><MSM><security><authEncryption><authentication>" +
                    n.authentication + "</authentication><encryption>" + n.encryption +
                    "</encryption><useOneX>false</useOneX></authEncryption>";
  if (Secure(n)) {
    xml += std::string("<sharedKey><keyType>") + (n.encryption == "WEP" ? "networkKey" : "passPhrase") +
           "</keyType><protected>false</protected><keyMaterial>" + XmlEscape(n.passPhrase) +
           "</keyMaterial></sharedKey>";
  }
  return xml + "</security></MSM></WLANProfile>";
}

void JoinNowLocked(Iface& i, const WlanNetworkConfig& n) {
  if (!FindProfile(i, n.ssid)) {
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
    p.name = n.ssid;
    i.profiles.push_back(p);
  }
  ClearConnection(i, wlan_interface_state_connected);
  i.joined = true;
  i.ssid = n.ssid;
  i.profileName = n.ssid;
  GiveAddress(i, n);
}

struct DefaultWorld {
  DefaultWorld() {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    ResetLocked(w);
    JoinNowLocked(w.ifaces.front(), w.networks.front());
  }
};

void EnsureWorld() {
  static DefaultWorld once;
  (void)once;
}

}  // namespace

// ==== Control API =================================================================================

GUID DefaultWlanInterfaceGuid() {
  return GUID{0x5C1B7E2A, 0x3D4F, 0x4A6B, {0x9C, 0x8D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
}

GUID NetAdapterClassGuid() {
  return GUID{0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
}

std::string GuidText(const GUID& g) { return detail::RegistryGuidText(g); }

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
    existing->cfg = config;
    return;
  }
  Iface i;
  i.cfg = config;
  w.ifaces.push_back(i);
  AddToOrder(w, GuidText(config.guid));
}

bool RemoveWlanInterface(const GUID& guid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  for (auto it = w.ifaces.begin(); it != w.ifaces.end(); ++it) {
    if (it->cfg.guid == guid) {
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
  if (!i->RadioOn()) ClearConnection(*i, wlan_interface_state_disconnected);
  return true;
}

bool SetWlanInterfaceState(const GUID& guid, std::int32_t state) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  if (!i) return false;
  i->state = state;
  return true;
}

bool ConnectWlanNow(const GUID& guid, const std::string& ssid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  WlanNetworkConfig* n = FindNetwork(w, ssid);
  if (!i || !n || !i->RadioOn()) return false;
  JoinNowLocked(*i, *n);
  return true;
}

bool DropWlanConnection(const GUID& guid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  if (!i) return false;
  ClearConnection(*i, wlan_interface_state_disconnected);
  return true;
}

bool GiveApipaAddress(const GUID& guid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  if (!i || !i->joined) return false;
  WlanNetworkConfig apipa;
  apipa.dhcp = DhcpAnswer::Apipa;
  GiveAddress(*i, apipa);
  return true;
}

std::vector<WlanProfileRecord> WlanProfiles(const GUID& guid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  return i ? i->profiles : std::vector<WlanProfileRecord>{};
}

std::uint32_t ValidateWlanProfileXml(const std::string& xml, WlanProfileRecord* record) {
  WlanProfileRecord r;
  std::uint32_t reason = ParseProfile(Utf16(xml), r);
  if (reason == WLAN_REASON_CODE_SUCCESS && record) *record = r;
  return reason;
}

std::uint32_t AddWlanProfileXml(const GUID& guid, const std::string& xml, std::uint32_t* result) {
  EnsureWorld();
  WlanProfileRecord r;
  std::uint32_t reason = ParseProfile(Utf16(xml), r);
  DWORD rc = ERROR_BAD_PROFILE;
  if (reason == WLAN_REASON_CODE_SUCCESS) {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    Iface* i = FindIface(w, &guid);
    rc = i ? StoreProfile(*i, std::move(r), true) : ERROR_NOT_FOUND;
  }
  if (result) *result = rc;
  return reason;
}

void ClearWlanProfiles(const GUID& guid) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  if (Iface* i = FindIface(w, &guid)) i->profiles.clear();
}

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
  for (auto& i : w.ifaces) {
    if (i.ssid == ssid) ClearConnection(i, wlan_interface_state_disconnected);
  }
  return true;
}

std::vector<WlanNetworkConfig> WlanNetworks() {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  return w.networks;
}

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

void AddIpAdapter(const IpAdapterConfig& config) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  for (auto& a : w.plainAdapters) {
    if (a.adapterName == config.adapterName) {
      a = config;
      return;
    }
  }
  w.plainAdapters.push_back(config);
  AddToOrder(w, config.adapterName);
}

bool RemoveIpAdapter(const std::string& adapterName) {
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  for (auto it = w.plainAdapters.begin(); it != w.plainAdapters.end(); ++it) {
    if (it->adapterName == adapterName) {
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
    t.addressReady = config.addressDelayMs == 0;
    const std::uint64_t gen = ++t.generation;
    AddToOrder(w, kTetheringAdapterName);
    if (!t.addressReady) {
      Later(config.addressDelayMs, [gen](World& w) {
        if (w.tethering.plugged && w.tethering.generation == gen) w.tethering.addressReady = true;
      });
    }
  }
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
    w.tethering.addressReady = false;
    ++w.tethering.generation;
    RemoveFromOrder(w, kTetheringAdapterName);
  }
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

// ==== The seam: Native Wifi =========================================================================

namespace plat {

using sim::detail::SyncCall;

namespace {

using sim::TheWorld;
using sim::World;

// Applies the call's outcome; true (and *rc set) when the call must fail with it.
bool Injected(const char* call, DWORD* rc) {
  sim::EnsureWorld();
  sim::Outcome o = SyncCall(call);
  if (o.kind != sim::Outcome::Kind::Win32Error) return false;
  *rc = o.win32;
  return true;
}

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
  if (w.handles.size() >= sim::kMaxWlanHandles) return ERROR_REMOTE_SESSION_LIMIT_EXCEEDED;
  *pdwNegotiatedVersion = dwClientVersion >= WLAN_API_VERSION_2_0 ? WLAN_API_VERSION_2_0
                                                                  : WLAN_API_VERSION_1_0;
  if (w.nullHandle) {
    *phClientHandle = nullptr;
    return ERROR_SUCCESS;
  }
  std::uintptr_t value = w.nextHandle++;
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
      r->dwNumberOfPhys = 1;
      r->PhyRadioState[0].dwPhyIndex = 0;
      r->PhyRadioState[0].dot11SoftwareRadioState =
          i->cfg.softwareRadioOn ? dot11_radio_state_on : dot11_radio_state_off;
      r->PhyRadioState[0].dot11HardwareRadioState =
          i->cfg.hardwareRadioOn ? dot11_radio_state_on : dot11_radio_state_off;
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
      assoc.dot11Ssid.uSSIDLength = static_cast<ULONG>(i->ssid.size());
      std::memcpy(assoc.dot11Ssid.ucSSID, i->ssid.data(), i->ssid.size());
      assoc.dot11BssType = dot11_BSS_type_infrastructure;
      for (std::size_t k = 0; k < 6; ++k) {
        assoc.dot11Bssid[k] = static_cast<UCHAR>(0x10 * (k + 1) + (i->ssid.size() > k ? i->ssid[k] & 0x0F : 0));
      }
      assoc.dot11Bssid[0] = 0x02;  // locally administered
      assoc.dot11PhyType = dot11_phy_type_he;
      assoc.uDot11PhyIndex = 0;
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
  if (dwDataSize != sizeof(WLAN_PHY_RADIO_STATE)) return ERROR_INVALID_PARAMETER;
  WLAN_PHY_RADIO_STATE state;
  std::memcpy(&state, pData, sizeof state);
  if (state.dwPhyIndex != 0) return ERROR_INVALID_PARAMETER;
  if (state.dot11SoftwareRadioState != dot11_radio_state_on &&
      state.dot11SoftwareRadioState != dot11_radio_state_off) {
    return ERROR_INVALID_PARAMETER;
  }
  i->cfg.softwareRadioOn = state.dot11SoftwareRadioState == dot11_radio_state_on;
  if (!i->RadioOn()) sim::ClearConnection(*i, wlan_interface_state_disconnected);
  return ERROR_SUCCESS;
}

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
  if (dwFlags & ~(WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_ADHOC_PROFILES |
                  WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_MANUAL_HIDDEN_PROFILES)) {
    return ERROR_INVALID_PARAMETER;
  }
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = nullptr;
  if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
  if (!i->RadioOn()) return ERROR_NDIS_DOT11_POWER_STATE_INVALID;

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
    for (auto* p : profiles) entries.push_back({&n, p, true, onIt && i->profileName == p->name});
  }

  auto* list = static_cast<WLAN_AVAILABLE_NETWORK_LIST*>(sim::ServiceAlloc(
      w, offsetof(WLAN_AVAILABLE_NETWORK_LIST, Network) + entries.size() * sizeof(WLAN_AVAILABLE_NETWORK)));
  if (!list) return ERROR_NOT_ENOUGH_MEMORY;
  list->dwNumberOfItems = static_cast<DWORD>(entries.size());
  list->dwIndex = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    WLAN_AVAILABLE_NETWORK& a = list->Network[k];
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

DWORD WlanSetProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD dwFlags,
                     const WCHAR* strProfileXml, const WCHAR* strAllUserProfileSecurity,
                     BOOL bOverwrite, PVOID pReserved, DWORD* pdwReasonCode) {
  DWORD rc;
  if (Injected("WlanSetProfile", &rc)) return rc;
  (void)strAllUserProfileSecurity;
  if (pdwReasonCode) *pdwReasonCode = WLAN_REASON_CODE_SUCCESS;
  if (!strProfileXml || (dwFlags & ~(WLAN_PROFILE_GROUP_POLICY | WLAN_PROFILE_USER))) {
    return ERROR_INVALID_PARAMETER;
  }
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    sim::Iface* i = nullptr;
    if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
    if (dwFlags & WLAN_PROFILE_GROUP_POLICY) return ERROR_ACCESS_DENIED;
  }
  // Parsed outside the lock: a large document must not stall the rest of the world.
  std::u16string xml(strProfileXml, sim::WideLen(strProfileXml, static_cast<std::size_t>(-1) / 2));
  sim::WlanProfileRecord record;
  std::uint32_t reason = sim::ParseProfile(xml, record);
  if (reason != WLAN_REASON_CODE_SUCCESS) {
    if (pdwReasonCode) *pdwReasonCode = reason;
    return ERROR_BAD_PROFILE;
  }
  record.flags = dwFlags;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = sim::FindIface(w, pInterfaceGuid);
  if (!i) return ERROR_NOT_FOUND;
  return sim::StoreProfile(*i, std::move(record), bOverwrite != FALSE);
}

DWORD WlanGetProfileList(HANDLE hClientHandle, const GUID* pInterfaceGuid, PVOID pReserved,
                         PWLAN_PROFILE_INFO_LIST* ppProfileList) {
  DWORD rc;
  if (Injected("WlanGetProfileList", &rc)) return rc;
  if (!ppProfileList) return ERROR_INVALID_PARAMETER;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = nullptr;
  if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
  const std::size_t n = i->profiles.size();
  auto* list = static_cast<WLAN_PROFILE_INFO_LIST*>(sim::ServiceAlloc(
      w, offsetof(WLAN_PROFILE_INFO_LIST, ProfileInfo) + n * sizeof(WLAN_PROFILE_INFO)));
  if (!list) return ERROR_NOT_ENOUGH_MEMORY;
  list->dwNumberOfItems = static_cast<DWORD>(n);
  list->dwIndex = 0;
  for (std::size_t k = 0; k < n; ++k) {
    sim::CopyWide(list->ProfileInfo[k].strProfileName, WLAN_MAX_NAME_LENGTH, i->profiles[k].name);
    list->ProfileInfo[k].dwFlags = i->profiles[k].flags;
  }
  *ppProfileList = list;
  return ERROR_SUCCESS;
}

DWORD WlanDeleteProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, const WCHAR* strProfileName,
                        PVOID pReserved) {
  DWORD rc;
  if (Injected("WlanDeleteProfile", &rc)) return rc;
  if (!strProfileName) return ERROR_INVALID_PARAMETER;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  sim::Iface* i = nullptr;
  if (DWORD check = sim::CheckIface(w, hClientHandle, pInterfaceGuid, pReserved, &i)) return check;
  std::string name = sim::detail::Utf8(sim::WideZ(strProfileName, WLAN_MAX_NAME_LENGTH));
  for (auto it = i->profiles.begin(); it != i->profiles.end(); ++it) {
    if (it->name == name) {
      i->profiles.erase(it);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_NOT_FOUND;
}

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
  if (!hClientHandle || !pInterfaceGuid || pReserved) return ERROR_INVALID_PARAMETER;
  if (p->pDot11Ssid && p->pDot11Ssid->uSSIDLength > DOT11_SSID_MAX_LENGTH) {
    return ERROR_INVALID_PARAMETER;
  }
  if (p->wlanConnectionMode == wlan_connection_mode_profile) {
    if (!p->strProfile || sim::WideLen(p->strProfile, WLAN_MAX_NAME_LENGTH) >= WLAN_MAX_NAME_LENGTH) {
      return ERROR_INVALID_PARAMETER;
    }
  } else if (p->wlanConnectionMode == wlan_connection_mode_discovery_secure ||
             p->wlanConnectionMode == wlan_connection_mode_discovery_unsecure) {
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
    ssid.assign(reinterpret_cast<const char*>(p->pDot11Ssid->ucSSID), p->pDot11Ssid->uSSIDLength);
  }
  // Already on that network with that profile: the connection stays as it is.
  if (i->joined && i->ssid == ssid && i->profileName == name && ssid == profile->ssid) {
    ++i->connectCount;
    return ERROR_SUCCESS;
  }
  sim::WlanProfileRecord used = *profile;
  if (ssid != profile->ssid || p->dot11BssType == dot11_BSS_type_independent) {
    used.connectionType = "none";  // the attempt cannot succeed: no such network for the profile
  }
  sim::StartAttempt(w, *i, used, ssid, p->dwFlags);
  return ERROR_SUCCESS;
}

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

void WlanFreeMemory(PVOID pMemory) {
  sim::EnsureWorld();
  sim::detail::TakeOutcome("WlanFreeMemory");
  if (!pMemory) return;
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    if (w.outstanding > 0) --w.outstanding;
  }
  std::free(pMemory);
}

// ==== The seam: IP Helper ===========================================================================

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, ULONG* SizePointer) {
  DWORD rc;
  if (Injected("GetAdaptersInfo", &rc)) return rc;
  if (!SizePointer) return ERROR_INVALID_PARAMETER;
  std::vector<sim::IpAdapterConfig> adapters;
  std::vector<std::int64_t> leases;
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    adapters = sim::AdaptersLocked(w);
    for (const auto& a : adapters) {
      std::int64_t lease = 0;
      for (const auto& i : w.ifaces) {
        if (sim::GuidText(i.cfg.guid) == a.adapterName) lease = i.leaseObtained;
      }
      leases.push_back(lease);
    }
  }
  if (adapters.empty()) return ERROR_NO_DATA;
  // Address lists of more than one entry need nodes after the adapter entries.
  auto listLength = [](const std::vector<std::string>& v) { return std::max<std::size_t>(v.size(), 1); };
  std::size_t extraNodes = 0;
  for (const auto& a : adapters) extraNodes += listLength(a.ips) - 1 + listLength(a.gateways) - 1;
  const std::size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO) + extraNodes * sizeof(IP_ADDR_STRING);
  if (!AdapterInfo || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(AdapterInfo, 0, needed);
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
    e.Index = static_cast<DWORD>(10 + k);
    e.ComboIndex = e.Index;
    sim::CopyText(e.AdapterName, sizeof e.AdapterName, a.adapterName);
    sim::CopyText(e.Description, sizeof e.Description, a.description);
    e.AddressLength = static_cast<UINT>(std::min<std::size_t>(a.mac.size(), MAX_ADAPTER_ADDRESS_LENGTH));
    std::memcpy(e.Address, a.mac.data(), e.AddressLength);
    e.Type = a.type;
    e.DhcpEnabled = a.dhcpEnabled ? 1 : 0;
    e.CurrentIpAddress = nullptr;
    fill(e.IpAddressList, a.ips, a.masks, 0x0100u * static_cast<DWORD>(k + 1));
    std::vector<std::string> gatewayMasks(a.gateways.size(), "255.255.255.255");
    fill(e.GatewayList, a.gateways, gatewayMasks, 0);
    const bool leased = !a.gateways.empty() && a.dhcpEnabled;
    fill(e.DhcpServer, leased ? std::vector<std::string>{a.gateways.front()} : std::vector<std::string>{},
         leased ? std::vector<std::string>{"255.255.255.255"} : std::vector<std::string>{}, 0);
    e.HaveWins = FALSE;
    fill(e.PrimaryWinsServer, {}, {}, 0);
    fill(e.SecondaryWinsServer, {}, {}, 0);
    if (leased) {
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
  std::uint8_t bytes[4];
  const char* s = pszAddrString;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*s != '.') return 0;
      ++s;
    }
    if (*s < '0' || *s > '9') return 0;
    unsigned value = 0;
    int digits = 0;
    const char* begin = s;
    while (*s >= '0' && *s <= '9') {
      value = value * 10 + static_cast<unsigned>(*s - '0');
      if (++digits > 3) return 0;
      ++s;
    }
    if (value > 255 || (digits > 1 && *begin == '0')) return 0;
    bytes[part] = static_cast<std::uint8_t>(value);
  }
  if (*s != '\0') return 0;
  std::memcpy(pAddrBuf, bytes, 4);
  return 1;
}

}  // namespace plat
