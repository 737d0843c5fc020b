// The simulated WLAN service's profile stores: the service's check of a profile document
// (parsed with pugixml), storing a profile in its interface's store or replacing one, the
// profile Windows keeps for a network the user joined by hand; the control API of the
// profiles; the seam's WlanSetProfile, WlanGetProfileList and WlanDeleteProfile.
//
// World::mu (WlanWorld.h) guards every interface's profiles. A document is checked without the
// lock. No library code is ever called with the lock held.
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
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
using detail::Utf16;

// Compared as an exact string with the root's xmlns when a document is checked, and written into
// the documents UserProfileXml builds, so those pass the same check.
constexpr const char* kProfileNamespace = "http://www.microsoft.com/networking/WLAN/profile/v1";

// ---- Profile validation -----------------------------------------------------------------------

bool IsHex(const std::string& s) {
  // An empty string passes, so a caller that needs digits has to test the length itself. The cast
  // matters because isxdigit is undefined for a negative char, which a UTF-8 byte above 0x7F can
  // be.
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Every "&" of a text taken without entity expansion must start one of XML's references;
// pugixml leaves a stray one as it stands, an XML parser of the platform refuses the document.
bool ReferencesWellFormed(const char* text) {
  for (const char* p = std::strchr(text, '&'); p; p = std::strchr(p + 1, '&')) {
    // The nearest semicolon closes the reference, wherever it stands. In "a & b;" the name becomes
    // " b", which is no known reference, so the text is refused; with no semicolon left it is
    // refused at once.
    const char* end = std::strchr(p, ';');
    if (!end) return false;
    std::string ref(p + 1, end);
    if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos") continue;
    // A bare "&#;" has a size of 1 and falls through to the refusal below; "&#x;" gets in here and
    // is refused once the x is taken off and no digits are left. "&#65;" and "&#x41;" pass. Only
    // the form is checked, not whether the number is a valid character.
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

// Walks the tree depth first and checks element text and attribute values. It must be given a tree
// parsed without entity expansion: once "&amp;x" has become "&x", a correct reference looks like a
// stray one. CDATA is passed over, since an ampersand is literal there.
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

// A missing element gives the fallback and leaves ok alone. An element that is present must hold
// exactly true, 1, false or 0; an empty one or " true " clears ok. Since ok is never set back to
// true here, the caller can use one flag for several calls, but must test it before it relies on
// the value.
bool ParseBool(const pugi::xml_node& node, bool fallback, bool& ok) {
  if (!node) return fallback;
  std::string v = node.child_value();
  if (v == "true" || v == "1") return true;
  if (v == "false" || v == "0") return false;
  ok = false;
  return fallback;
}

// Tells whether the cipher may go with the authentication. Both names are case-sensitive, and an
// unknown authentication matches nothing. For example WPA3SAE goes with AES but not with TKIP, and
// WEP only with open or shared.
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

// These authentications require useOneX in ParseProfile, while those of Personal forbid it. A new
// authentication name has to be placed in one of the two groups where it applies, as well as in
// the pairs of Allowed and in kAuths.
bool Enterprise(const std::string& auth) {
  return auth == "WPA" || auth == "WPA2" || auth == "WPA3" || auth == "WPA3ENT192" || auth == "WPA3ENT";
}
bool Personal(const std::string& auth) { return auth == "WPAPSK" || auth == "WPA2PSK" || auth == "WPA3SAE"; }

// Stores a valid profile: replaces the one of the same name in its place, or appends.
DWORD StoreProfile(Iface& i, WlanProfileRecord record, bool overwrite) {
  // Tested before the name is looked up, so an interface without WPA3 answers ERROR_NO_MATCH even
  // when a profile of that name exists, and the stored one stays untouched. The caller must hold
  // World::mu throughout, as the profiles are read and changed here.
  if (record.authentication == "WPA3SAE" && !i.cfg.supportsWpa3) return ERROR_NO_MATCH;
  if (WlanProfileRecord* existing = FindProfile(i, record.name)) {
    // Nothing has been changed at this point, so a refused overwrite leaves the old profile whole.
    // An accepted one replaces the entire record, flags included, but keeps its position in the
    // list.
    if (!overwrite) return ERROR_ALREADY_EXISTS;
    *existing = std::move(record);
    return ERROR_SUCCESS;
  }
  i.profiles.push_back(std::move(record));
  return ERROR_SUCCESS;
}

// Works byte by byte, so multi-byte UTF-8 passes through unchanged. The ampersands it writes
// belong to the references themselves and are not escaped again, because the loop reads the input
// and not the output.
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

}  // namespace

namespace detail::wlan {

// Compares names exactly, case included. The pointer leads into the interface's own list: it holds
// only while World::mu is held and until a profile is added or erased.
WlanProfileRecord* FindProfile(Iface& i, const std::string& name) {
  for (auto& p : i.profiles) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Checks run in a fixed order and the first failure decides the reason code, so a document with
// several errors reports just the earliest one. The result is gathered in a local record and moved
// to out at the end; on failure out keeps what it held. No world state is used, so no lock is
// needed.
std::uint32_t ParseProfile(const std::u16string& xml, WlanProfileRecord& out) {
  const std::uint32_t kSchema = WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA;
  // The declaration is kept as a node of its own type, so the top-level loop below neither counts
  // it as an element nor refuses it.
  const unsigned kFlags = pugi::parse_default | pugi::parse_declaration;
  pugi::xml_document raw;
  // The first of two parses, with entity expansion off, serves only the check of the references.
  // Sizes are given in bytes, hence the factor of sizeof(char16_t).
  if (!raw.load_buffer(xml.data(), xml.size() * sizeof(char16_t), kFlags & ~pugi::parse_escapes,
                       pugi::encoding_utf16)) {
    return kSchema;
  }
  if (!TreeReferencesWellFormed(raw)) return kSchema;
  // The second parse expands the references, so the values read from here on are the real ones: a
  // name written "A&amp;B" is read as "A&B".
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size() * sizeof(char16_t), kFlags, pugi::encoding_utf16)) {
    return kSchema;
  }
  // pugixml accepts a document with several top-level elements, and document_element would quietly
  // return the first. Counting them is what refuses a second root.
  int elements = 0;
  for (pugi::xml_node child : doc.children()) {
    if (child.type() == pugi::node_element) ++elements;
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return kSchema;
  }
  pugi::xml_node root = doc.document_element();
  if (elements != 1 || std::string(root.name()) != "WLANProfile") return kSchema;
  // A missing xmlns reads as an empty string and so fails the comparison too.
  if (std::string(root.attribute("xmlns").value()) != kProfileNamespace) return kSchema;

  WlanProfileRecord r;
  pugi::xml_node name = root.child("name");
  if (!name) return kSchema;
  r.name = name.child_value();
  // The length is counted in UTF-16 units, not UTF-8 bytes, and must leave room for the
  // terminator. With a limit of 256, a name of 255 units is the longest accepted, which is what
  // CopyWide can place whole in a WLAN_PROFILE_INFO.
  if (r.name.empty() || Utf16(r.name).size() >= WLAN_MAX_NAME_LENGTH) {
    return WLAN_REASON_CODE_INVALID_PROFILE_NAME;
  }

  pugi::xml_node ssidConfig = root.child("SSIDConfig");
  pugi::xml_node ssid = ssidConfig.child("SSID");
  if (!ssidConfig || !ssid) return kSchema;
  pugi::xml_node hex = ssid.child("hex");
  pugi::xml_node ssidName = ssid.child("name");
  if (!hex && !ssidName) return kSchema;
  // When both forms are present, hex wins and name is not looked at. Hex can carry bytes that are
  // not valid text.
  if (hex) {
    std::string h = hex.child_value();
    // Two digits make one byte, so the 32-byte limit of an SSID allows at most 64 digits. The
    // digits are proven here, before the conversion, so stoul below cannot throw on them: "4869"
    // becomes the two bytes of "Hi".
    if (h.empty() || h.size() % 2 != 0 || h.size() > 2 * DOT11_SSID_MAX_LENGTH || !IsHex(h)) {
      return WLAN_REASON_CODE_PROFILE_SSID_INVALID;
    }
    for (std::size_t i = 0; i < h.size(); i += 2) {
      r.ssid.push_back(static_cast<char>(std::stoul(h.substr(i, 2), nullptr, 16)));
    }
  } else {
    r.ssid = ssidName.child_value();
  }
  // Mainly for the name form, whose length has not been checked yet. It counts UTF-8 bytes, so 17
  // letters of two bytes each are 34 bytes and too long.
  if (r.ssid.empty() || r.ssid.size() > DOT11_SSID_MAX_LENGTH) {
    return WLAN_REASON_CODE_PROFILE_SSID_INVALID;
  }
  // Shared by the ParseBool calls below. Each call is followed by a test of ok before the value
  // counts.
  bool ok = true;
  r.nonBroadcast = ParseBool(ssidConfig.child("nonBroadcast"), false, ok);
  if (!ok) return kSchema;

  pugi::xml_node type = root.child("connectionType");
  if (!type) return kSchema;
  r.connectionType = type.child_value();
  if (r.connectionType != "ESS" && r.connectionType != "IBSS") return kSchema;
  pugi::xml_node mode = root.child("connectionMode");
  // A missing connectionMode means auto, but one that is present and empty is refused by the next
  // test.
  r.connectionMode = mode ? mode.child_value() : "auto";
  if (r.connectionMode != "auto" && r.connectionMode != "manual") return kSchema;
  bool autoSwitch = ParseBool(root.child("autoSwitch"), false, ok);
  if (!ok) return kSchema;
  if (autoSwitch && r.connectionMode == "manual") {
    return WLAN_REASON_CODE_AUTO_SWITCH_SET_FOR_MANUAL_CONNECTION;
  }

  // A null node of pugixml yields null children, so a missing MSM and a missing security both end
  // in the same reason code.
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
  // Unknown names are a schema error; known names that don't fit together get the auth and cipher
  // reason from Allowed below. That is why both lists are searched before the pair is tested.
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
  // Of the accepted pairs, open with WEP is caught by neither this rule nor the one before it, so
  // it may be used with or without 802.1X.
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
    // Past this point a shared key can only belong to a personal authentication, to shared, or to
    // open with WEP. The key's fields were read first, so a malformed sharedKey is reported as a
    // schema error even where no key is permitted.
    if (r.useOneX || (r.authentication == "open" && r.encryption == "none") ||
        r.authentication == "OWE") {
      return WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_PRESENT;
    }
    // Protected key material is stored as it came, since its length and characters say nothing
    // about the key inside.
    if (!r.keyProtected) {
      const std::string& k = r.keyMaterial;
      if (r.encryption == "WEP") {
        if (r.keyType != "networkKey") return WLAN_REASON_CODE_MSMSEC_PROFILE_WRONG_KEYTYPE;
        // A WEP key is 5 or 13 characters as text, or 10 or 26 as hex digits. "abcde" passes as
        // text; ten characters pass only if all of them are hex digits.
        bool ascii = k.size() == 5 || k.size() == 13;
        bool hexKey = (k.size() == 10 || k.size() == 26) && IsHex(k);
        if (!ascii && !hexKey) return WLAN_REASON_CODE_MSMSEC_PROFILE_KEY_LENGTH;
      } else if (r.keyType == "passPhrase") {
        // Length comes before content and is counted in bytes. Four two-byte letters make 8 bytes
        // and pass here, then fail the test for printable ASCII below with the other reason code.
        if (k.size() < 8 || k.size() > 63) return WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_LENGTH;
        for (char c : k) {
          if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return WLAN_REASON_CODE_MSMSEC_PROFILE_PASSPHRASE_CHAR;
          }
        }
      } else {
        // A networkKey outside WEP is the 256-bit key itself, written as 64 hex digits; this is
        // why a passphrase has to stop at 63 characters.
        if (k.size() != 64) return WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_LENGTH;
        if (!IsHex(k)) return WLAN_REASON_CODE_MSMSEC_PROFILE_KEYMATERIAL_CHAR;
      }
    }
  }
  // Keeps the caller's whole text, not a tree written out again, so spacing and elements this
  // function doesn't read survive in the stored profile.
  r.xml = Utf8(xml);
  out = std::move(r);
  return WLAN_REASON_CODE_SUCCESS;
}

// Builds the document from the network's SSID, which serves as the profile name too. The hex form
// holds the exact bytes and is the one ParseProfile reads; both text forms go through XmlEscape,
// as an SSID may contain "&" or "<".
std::string UserProfileXml(const WlanNetworkConfig& n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  // The bytes must be unsigned: a negative char would index outside kHex. The letter "H", 0x48,
  // gives "4" and then "8".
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

}  // namespace detail::wlan

// ==== Control API =================================================================================

std::vector<WlanProfileRecord> WlanProfiles(const GUID& guid) {
  // Must come before the lock. The first call builds the default world and takes World::mu itself,
  // and a std::mutex can't be locked twice by one thread.
  EnsureWorld();
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mu);
  Iface* i = FindIface(w, &guid);
  // A copy, so the caller can read it after the lock is released. An unknown interface and one
  // without profiles both give an empty list.
  return i ? i->profiles : std::vector<WlanProfileRecord>{};
}

// Only runs the check: nothing is stored and no interface is consulted, so a WPA3SAE profile can
// pass here and still be refused by StoreProfile. record may be null and is written on success
// alone.
std::uint32_t ValidateWlanProfileXml(const std::string& xml, WlanProfileRecord* record) {
  WlanProfileRecord r;
  std::uint32_t reason = ParseProfile(Utf16(xml), r);
  if (reason == WLAN_REASON_CODE_SUCCESS && record) *record = r;
  return reason;
}

// The two outcomes are separate: the return value is the reason code of the document, result the
// Win32 code of the whole operation. A valid document for an unknown interface returns
// WLAN_REASON_CODE_SUCCESS with ERROR_NOT_FOUND in result.
std::uint32_t AddWlanProfileXml(const GUID& guid, const std::string& xml, std::uint32_t* result) {
  EnsureWorld();
  WlanProfileRecord r;
  std::uint32_t reason = ParseProfile(Utf16(xml), r);
  DWORD rc = ERROR_BAD_PROFILE;
  if (reason == WLAN_REASON_CODE_SUCCESS) {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mu);
    Iface* i = FindIface(w, &guid);
    // Overwriting is fixed to true, so a profile of the same name is replaced and
    // ERROR_ALREADY_EXISTS can't come from here.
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

}  // namespace sim

// ==== The seam: Native Wifi, the profiles ========================================================

namespace plat {

namespace {

using sim::TheWorld;
using sim::World;
using sim::detail::wlan::Injected;

}  // namespace

DWORD WlanSetProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD dwFlags,
                     const WCHAR* strProfileXml, const WCHAR* strAllUserProfileSecurity,
                     BOOL bOverwrite, PVOID pReserved, DWORD* pdwReasonCode) {
  DWORD rc;
  // Runs before the lock is taken, since an injected outcome may put the calling thread to sleep
  // or hold it.
  if (Injected("WlanSetProfile", &rc)) return rc;
  (void)strAllUserProfileSecurity;
  if (pdwReasonCode) *pdwReasonCode = WLAN_REASON_CODE_SUCCESS;
  if (!strProfileXml || (dwFlags & ~(WLAN_PROFILE_GROUP_POLICY | WLAN_PROFILE_USER))) {
    return ERROR_INVALID_PARAMETER;
  }
  {
    // Handle and interface are checked before the document is parsed, so a stale handle is
    // reported as such even when the XML is bad. The block ends the lock before the parse.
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
  // The lock was released during the parse, so the interface may have been removed meanwhile; the
  // pointer from the first block must not be carried over, and the lookup is made again.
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
  // The structure ends in an array declared with one entry, so the size is the part before the
  // array plus n entries. With no profiles just the header is allocated. The caller owns the block
  // and returns it through WlanFreeMemory.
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
  // Reads at most WLAN_MAX_NAME_LENGTH units, so an unterminated name is not followed further.
  // Stored names are shorter than that, so a name cut at the limit matches none of them.
  std::string name = sim::detail::Utf8(sim::WideZ(strProfileName, WLAN_MAX_NAME_LENGTH));
  for (auto it = i->profiles.begin(); it != i->profiles.end(); ++it) {
    if (it->name == name) {
      // The iterator is invalid after the erase, hence the return at once. One match is enough,
      // because StoreProfile keeps names unique within an interface.
      i->profiles.erase(it);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_NOT_FOUND;
}

}  // namespace plat
