// The simulated Wi-Fi, IP adapters and setup devices: what the platform refuses, what it
// answers when, and the failures a test can ask for.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Harness.h"
#include "core/SimKit.h"
#include "plat/Com.h"
#include "plat/IpHlpApi.h"
#include "plat/SetupApi.h"
#include "plat/Win32.h"
#include "plat/Wlan.h"
#include "sim/Wlan.h"

using namespace plat;

namespace {

class WlanSimTest : public testhost::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    sim::ResetWlan();
    guid = sim::DefaultWlanInterfaceGuid();
    DWORD version = 0;
    ASSERT_EQ(WlanOpenHandle(2, nullptr, &version, &handle), ERROR_SUCCESS);
    EXPECT_EQ(version, 2u);
  }
  void TearDown() override {
    if (handle) WlanCloseHandle(handle, nullptr);
    EXPECT_EQ(sim::WlanMemoryOutstanding(), 0u);
  }

  DWORD SetProfile(const std::u16string& xml, DWORD* reason, BOOL overwrite = TRUE) {
    return WlanSetProfile(handle, &guid, 0, xml.c_str(), nullptr, overwrite, nullptr, reason);
  }
  DWORD Connect(const std::u16string& profile, const std::string& ssid, DWORD flags = 0) {
    DOT11_SSID dot11{};
    dot11.uSSIDLength = static_cast<ULONG>(ssid.size());
    std::memcpy(dot11.ucSSID, ssid.data(), ssid.size());
    WLAN_CONNECTION_PARAMETERS p{};
    p.wlanConnectionMode = wlan_connection_mode_profile;
    p.strProfile = profile.c_str();
    p.pDot11Ssid = &dot11;
    p.dot11BssType = dot11_BSS_type_infrastructure;
    p.dwFlags = flags;
    return WlanConnect(handle, &guid, &p, nullptr);
  }
  std::int32_t State() { return sim::WlanInterface(guid).state; }

  // The Wi-Fi adapter's first address and gateway as GetAdaptersInfo shows them.
  std::pair<std::string, std::string> WifiAddress() {
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_BUFFER_OVERFLOW);
    std::vector<std::uint8_t> buffer(size);
    auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    EXPECT_EQ(GetAdaptersInfo(info, &size), ERROR_SUCCESS);
    for (auto* a = info; a; a = a->Next) {
      if (a->Type == IF_TYPE_IEEE80211) return {a->IpAddressList.IpAddress.String, a->GatewayList.IpAddress.String};
    }
    return {};
  }

  GUID guid{};
  HANDLE handle = nullptr;
};

// The profile the library writes for the phone's hotspot, with its tabs and blanks.
std::string HotspotProfile(const std::string& name, const std::string& auth, const std::string& enc,
                           const std::string& key,
                           const std::string& ns = "http://www.microsoft.com/networking/WLAN/profile/v1") {
  return "<?xml version=\"1.0\"?>\t\t<WLANProfile xmlns =\"" + ns + "\">\t\t\t<name>" + name +
         "</name>\t\t    <SSIDConfig><SSID><name>" + name +
         "</name></SSID></SSIDConfig>\t\t\t<connectionType>ESS</connectionType>\t\t\t<connectionMode>"
         "manual</connectionMode>\t\t\t<autoSwitch>false</autoSwitch>\t\t\t<MSM>\t\t\t\t<security>\t\t\t"
         "\t\t<authEncryption><authentication>" +
         auth + "</authentication><encryption>" + enc +
         "</encryption><useOneX>false</useOneX></authEncryption>\t\t\t\t\t<sharedKey><keyType>passPhrase"
         "</keyType><protected>false</protected><keyMaterial>" +
         key + "</keyMaterial></sharedKey>\t\t\t\t</security>\t\t\t</MSM>\t\t</WLANProfile>";
}

std::u16string W(const std::string& s) { return sim::detail::Utf16(s); }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(WlanProfileCheck, RefusesWhatTheServiceRefuses) {
  const std::string ok = HotspotProfile("Wavelace-5F3A", "WPA2PSK", "AES", "wavelace-pass-01");
  struct Case {
    const char* what;
    std::string xml;
    std::uint32_t reason;
  } cases[] = {
      {"the library's profile", ok, 0},
      {"WPAPSK", HotspotProfile("W", "WPAPSK", "AES", "12345678"), 0},
      {"WPA3SAE", HotspotProfile("W", "WPA3SAE", "AES", "12345678"), 0},
      {"escaped &", HotspotProfile("A&amp;B&#x3C;", "WPA2PSK", "AES", "12345678"), 0},
      {"not well-formed", Replace(ok, "</WLANProfile>", "</WLANProfil>"), WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"raw &", HotspotProfile("A&B", "WPA2PSK", "AES", "12345678"), WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"raw <", HotspotProfile("A<B", "WPA2PSK", "AES", "12345678"), WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"two roots", ok + "<x/>", WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"wrong namespace", HotspotProfile("W", "WPA2PSK", "AES", "12345678", "http://www.microsoft.com/networking/WLAN/profile/v2"),
       WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"no namespace", Replace(ok, " xmlns =\"http://www.microsoft.com/networking/WLAN/profile/v1\"", ""),
       WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"no name", Replace(ok, "<name>Wavelace-5F3A</name>\t", ""), WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"empty name", Replace(ok, "<name>Wavelace-5F3A</name>\t", "<name></name>\t"), WLAN_REASON_CODE_INVALID_PROFILE_NAME},
      {"no SSIDConfig", Replace(ok, "<SSIDConfig><SSID><name>Wavelace-5F3A</name></SSID></SSIDConfig>", ""),
       WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"no connectionType", Replace(ok, "<connectionType>ESS</connectionType>", ""), WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"no MSM", ok.substr(0, ok.find("<MSM>")) + "</WLANProfile>", WLAN_REASON_CODE_MSM_SECURITY_MISSING},
      {"no encryption", Replace(ok, "<encryption>AES</encryption>", ""), WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"empty authentication", HotspotProfile("W", "", "AES", "12345678"), WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA},
      {"open with AES", HotspotProfile("W", "open", "AES", "12345678"), WLAN_REASON_CODE_MSMSEC_PROFILE_INVALID_AUTH_CIPHER},
      {"shared with AES", HotspotProfile("W", "shared", "AES", "12345678"), WLAN_REASON_CODE_MSMSEC_PROFILE_INVALID_AUTH_CIPHER},
      {"WPA without 802.1X", HotspotProfile("W", "WPA", "AES", "12345678"), WLAN_REASON_CODE_MSMSEC_PROFILE_ONEX_DISABLED},
      {"SSID of 32 bytes", HotspotProfile(std::string(32, 'S'), "WPA2PSK", "AES", "12345678"), 0},
      {"SSID of 33 bytes", HotspotProfile(std::string(33, 'S'), "WPA2PSK", "AES", "12345678"),
       WLAN_REASON_CODE_PROFILE_SSID_INVALID},
      {"pass phrase of 7", HotspotProfile("W", "WPA2PSK", "AES", "1234567"), WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_LENGTH},
      {"pass phrase of 63", HotspotProfile("W", "WPA2PSK", "AES", std::string(63, 'p')), 0},
      {"pass phrase of 64", HotspotProfile("W", "WPA2PSK", "AES", std::string(64, 'p')), WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_LENGTH},
      {"pass phrase with a tab", HotspotProfile("W", "WPA2PSK", "AES", "1234\t5678"), WLAN_REASON_CODE_MSMSEC_PROFILE_PASSPHRASE_CHAR},
      {"auto switch on a manual profile", Replace(ok, "<autoSwitch>false", "<autoSwitch>true"),
       WLAN_REASON_CODE_AUTO_SWITCH_SET_FOR_MANUAL_CONNECTION},
  };
  for (const auto& c : cases) {
    sim::WlanProfileRecord record;
    EXPECT_EQ(sim::ValidateWlanProfileXml(c.xml, &record), c.reason) << c.what;
  }
  sim::WlanProfileRecord record;
  ASSERT_EQ(sim::ValidateWlanProfileXml(HotspotProfile("A&amp;B&#x3C;", "WPA2PSK", "AES", "12345678"), &record), 0u);
  EXPECT_EQ(record.name, "A&B<");
  EXPECT_EQ(record.ssid, "A&B<");
  ASSERT_EQ(sim::ValidateWlanProfileXml(ok, &record), 0u);
  EXPECT_EQ(record.connectionMode, "manual");
  EXPECT_EQ(record.keyMaterial, "wavelace-pass-01");
}

TEST_F(WlanSimTest, SetProfileAnswersBadProfileWithItsReasonAndExistsWithoutOverwrite) {
  DWORD reason = 123;
  EXPECT_EQ(SetProfile(W(HotspotProfile("Wavelace-1", "open", "AES", "12345678")), &reason), ERROR_BAD_PROFILE);
  EXPECT_EQ(reason, WLAN_REASON_CODE_MSMSEC_PROFILE_INVALID_AUTH_CIPHER);
  EXPECT_EQ(SetProfile(W("<WLANProfile"), &reason), ERROR_BAD_PROFILE);
  EXPECT_EQ(reason, WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA);

  const auto xml = W(HotspotProfile("Wavelace-1", "WPA2PSK", "AES", "12345678"));
  EXPECT_EQ(SetProfile(xml, &reason), ERROR_SUCCESS);
  EXPECT_EQ(reason, 0u);
  EXPECT_EQ(SetProfile(xml, &reason, FALSE), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(SetProfile(W(HotspotProfile("Wavelace-1", "WPA2PSK", "AES", "other-key")), &reason, TRUE), ERROR_SUCCESS);
  auto profiles = sim::WlanProfiles();
  ASSERT_EQ(profiles.size(), 2u);  // the user's own, then the hotspot's
  EXPECT_EQ(profiles[0].name, sim::kHomeSsid);
  EXPECT_EQ(sim::ValidateWlanProfileXml(profiles[0].xml), 0u);  // the user's own, as a document
  EXPECT_EQ(profiles[1].keyMaterial, "other-key");

  // The profile list and deleting.
  PWLAN_PROFILE_INFO_LIST list = nullptr;
  ASSERT_EQ(WlanGetProfileList(handle, &guid, nullptr, &list), ERROR_SUCCESS);
  ASSERT_EQ(list->dwNumberOfItems, 2u);
  EXPECT_EQ(std::u16string(list->ProfileInfo[1].strProfileName), u"Wavelace-1");
  WlanFreeMemory(list);
  EXPECT_EQ(WlanDeleteProfile(handle, &guid, u"Wavelace-1", nullptr), ERROR_SUCCESS);
  EXPECT_EQ(WlanDeleteProfile(handle, &guid, u"Wavelace-1", nullptr), ERROR_NOT_FOUND);

  // An interface without WPA3 cannot take a WPA3 profile.
  auto status = sim::WlanInterface(guid);
  status.config.supportsWpa3 = false;
  sim::AddWlanInterface(status.config);
  EXPECT_EQ(SetProfile(W(HotspotProfile("W3", "WPA3SAE", "AES", "12345678")), &reason), ERROR_NO_MATCH);
}

TEST_F(WlanSimTest, ConnectJoinsAfterTheAssociationTimeAndGetsTheAddressAfterTheDhcpDelay) {
  auto hotspot = sim::PhoneHotspot();
  hotspot.associationMs = 2000;
  hotspot.dhcpDelayMs = 3000;
  sim::AddWlanNetwork(hotspot);
  DWORD reason = 0;
  ASSERT_EQ(SetProfile(W(HotspotProfile(sim::kHotspotSsid, "WPA2PSK", "AES", sim::kHotspotPassPhrase)), &reason), 0u);
  const auto start = sim::NowMs();
  ASSERT_EQ(Connect(W(sim::kHotspotSsid), sim::kHotspotSsid), ERROR_SUCCESS);
  // The call only starts the attempt; the PC is off its previous network at once.
  EXPECT_EQ(State(), wlan_interface_state_associating);
  EXPECT_EQ(WifiAddress().first, "0.0.0.0");
  sim::Advance(1000);
  EXPECT_EQ(State(), wlan_interface_state_authenticating);
  sim::Advance(999);
  EXPECT_EQ(State(), wlan_interface_state_authenticating);
  sim::Advance(1);
  EXPECT_EQ(State(), wlan_interface_state_connected);
  EXPECT_EQ(WifiAddress(), std::make_pair(std::string("0.0.0.0"), std::string("0.0.0.0")));
  sim::Advance(2999);
  EXPECT_EQ(WifiAddress().first, "0.0.0.0");
  sim::Advance(1);
  EXPECT_EQ(WifiAddress(), std::make_pair(hotspot.ip, hotspot.gateways[0]));
  EXPECT_EQ(sim::NowMs() - start, 5000u);

  // The network list shows the hotspot as the connected one.
  PWLAN_AVAILABLE_NETWORK_LIST networks = nullptr;
  ASSERT_EQ(WlanGetAvailableNetworkList(handle, &guid, 0, nullptr, &networks), ERROR_SUCCESS);
  int connected = 0;
  for (DWORD k = 0; k < networks->dwNumberOfItems; ++k) {
    const auto& n = networks->Network[k];
    if (n.dwFlags & WLAN_AVAILABLE_NETWORK_CONNECTED) {
      ++connected;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.dot11Ssid.ucSSID), n.dot11Ssid.uSSIDLength), sim::kHotspotSsid);
    }
  }
  EXPECT_EQ(connected, 1);
  WlanFreeMemory(networks);

  // The current connection names the profile.
  DWORD size = 0;
  PVOID data = nullptr;
  ASSERT_EQ(WlanQueryInterface(handle, &guid, wlan_intf_opcode_current_connection, nullptr, &size, &data, nullptr), 0u);
  EXPECT_EQ(size, sizeof(WLAN_CONNECTION_ATTRIBUTES));
  EXPECT_EQ(std::u16string(static_cast<WLAN_CONNECTION_ATTRIBUTES*>(data)->strProfileName), W(sim::kHotspotSsid));
  WlanFreeMemory(data);
}

TEST_F(WlanSimTest, AWrongKeyOrAMissingNetworkEndsDisconnected) {
  DWORD reason = 0;
  ASSERT_EQ(SetProfile(W(HotspotProfile(sim::kHotspotSsid, "WPA2PSK", "AES", "not-the-key")), &reason), 0u);
  ASSERT_EQ(Connect(W(sim::kHotspotSsid), sim::kHotspotSsid), ERROR_SUCCESS);
  sim::Advance(sim::PhoneHotspot().associationMs);
  EXPECT_EQ(State(), wlan_interface_state_disconnected);
  sim::Advance(10000);
  EXPECT_EQ(WifiAddress().first, "0.0.0.0");

  // The right key, but the phone switches its hotspot off while the PC joins.
  ASSERT_EQ(SetProfile(W(HotspotProfile(sim::kHotspotSsid, "WPA2PSK", "AES", sim::kHotspotPassPhrase)), &reason), 0u);
  ASSERT_EQ(Connect(W(sim::kHotspotSsid), sim::kHotspotSsid), ERROR_SUCCESS);
  sim::Advance(100);
  sim::RemoveWlanNetwork(sim::kHotspotSsid);
  sim::Advance(5000);
  EXPECT_EQ(State(), wlan_interface_state_disconnected);
  // No profile of that name: refused at once.
  EXPECT_EQ(Connect(u"NoSuchProfile", "NoSuchProfile"), ERROR_NOT_FOUND);
}

TEST_F(WlanSimTest, ANetworkWhoseSsidIsNotTextKeepsItsBytes) {
  // "Caf\xE9": a Latin-1 byte, no UTF-8. The profile a user's join leaves is named with the
  // SSID as text, U+FFFD for what is not text; its SSID keeps the bytes.
  const std::string bytes = "Caf\xE9";
  auto cafe = sim::PhoneHotspot(bytes, "cafe-pass-123");
  cafe.dhcpDelayMs = 0;
  sim::AddWlanNetwork(cafe);
  ASSERT_TRUE(sim::ConnectWlanNow(guid, bytes));
  auto profiles = sim::WlanProfiles(guid);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[1].name, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(profiles[1].ssid, bytes);
  auto wifi = sim::WlanInterface(guid);
  EXPECT_EQ(wifi.ssid, bytes);
  EXPECT_EQ(wifi.profileName, "Caf\xEF\xBF\xBD");

  // The network list flags it connected under that profile; joining again needs the bytes.
  PWLAN_AVAILABLE_NETWORK_LIST networks = nullptr;
  ASSERT_EQ(WlanGetAvailableNetworkList(handle, &guid, 0, nullptr, &networks), ERROR_SUCCESS);
  int connected = 0;
  for (DWORD k = 0; k < networks->dwNumberOfItems; ++k) {
    const auto& n = networks->Network[k];
    if (!(n.dwFlags & WLAN_AVAILABLE_NETWORK_CONNECTED)) continue;
    ++connected;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.dot11Ssid.ucSSID),
                          n.dot11Ssid.uSSIDLength),
              bytes);
    EXPECT_EQ(std::u16string(n.strProfileName), u"Caf\uFFFD");
  }
  EXPECT_EQ(connected, 1);
  WlanFreeMemory(networks);
  ASSERT_TRUE(sim::ConnectWlanNow(guid, "HomeNet"));
  ASSERT_EQ(Connect(u"Caf\uFFFD", "Caf\xEF\xBF\xBD"), ERROR_SUCCESS);
  sim::Advance(cafe.associationMs);
  EXPECT_EQ(State(), wlan_interface_state_disconnected);
  ASSERT_EQ(Connect(u"Caf\uFFFD", bytes), ERROR_SUCCESS);
  sim::Advance(cafe.associationMs);
  EXPECT_EQ(State(), wlan_interface_state_connected);
  EXPECT_EQ(sim::WlanInterface(guid).ssid, bytes);
}

TEST_F(WlanSimTest, AHiddenNetworkIsJoinedOnlyWhenTheConnectionSaysSo) {
  sim::WlanNetworkConfig hidden;
  hidden.ssid = "Attic";
  hidden.hidden = true;
  hidden.passPhrase = "attic-pass";
  sim::AddWlanNetwork(hidden);
  DWORD reason = 0;
  ASSERT_EQ(SetProfile(W(HotspotProfile("Attic", "WPA2PSK", "AES", "attic-pass")), &reason), 0u);
  ASSERT_EQ(Connect(u"Attic", "Attic"), ERROR_SUCCESS);
  sim::Advance(hidden.associationMs);
  EXPECT_EQ(State(), wlan_interface_state_disconnected);
  ASSERT_EQ(Connect(u"Attic", "Attic", WLAN_CONNECTION_HIDDEN_NETWORK), ERROR_SUCCESS);
  sim::Advance(hidden.associationMs);
  EXPECT_EQ(State(), wlan_interface_state_connected);
  EXPECT_EQ(Connect(u"Attic", "Attic", 0x80000000u), ERROR_INVALID_PARAMETER);
}

TEST_F(WlanSimTest, DhcpCanGiveUpWithAnApipaAddress) {
  auto hotspot = sim::PhoneHotspot();
  hotspot.dhcp = sim::DhcpAnswer::Apipa;
  sim::AddWlanNetwork(hotspot);
  DWORD reason = 0;
  ASSERT_EQ(SetProfile(W(HotspotProfile(sim::kHotspotSsid, "WPA2PSK", "AES", sim::kHotspotPassPhrase)), &reason), 0u);
  ASSERT_EQ(Connect(W(sim::kHotspotSsid), sim::kHotspotSsid), ERROR_SUCCESS);
  sim::Advance(hotspot.associationMs + hotspot.dhcpDelayMs + 1);
  auto address = WifiAddress();
  EXPECT_EQ(address.first.rfind("169.254.", 0), 0u) << address.first;
  EXPECT_EQ(address.second, "0.0.0.0");
  // On demand on the connection of the default world.
  ASSERT_TRUE(sim::ConnectWlanNow(guid, sim::kHomeSsid));
  EXPECT_EQ(WifiAddress().first, "192.168.1.23");
  ASSERT_TRUE(sim::GiveApipaAddress(guid));
  EXPECT_EQ(WifiAddress().first.rfind("169.254.", 0), 0u);
}

TEST_F(WlanSimTest, DisconnectPassesThroughDisconnectingAndNetworksGoingAwayDropTheConnection) {
  EXPECT_EQ(State(), wlan_interface_state_connected);  // the default world is on the user's network
  EXPECT_EQ(WlanDisconnect(handle, &guid, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(State(), wlan_interface_state_disconnecting);
  sim::Advance(50);
  EXPECT_EQ(State(), wlan_interface_state_disconnected);
  EXPECT_EQ(WifiAddress().first, "0.0.0.0");

  ASSERT_TRUE(sim::ConnectWlanNow(guid, sim::kHomeSsid));
  EXPECT_TRUE(sim::RemoveWlanNetwork(sim::kHomeSsid));
  EXPECT_EQ(State(), wlan_interface_state_disconnected);
  EXPECT_EQ(WifiAddress().first, "0.0.0.0");
}

TEST_F(WlanSimTest, NetworkListShowsProfilesHiddenNetworksAndLongSsids) {
  sim::WlanNetworkConfig hidden;
  hidden.ssid = "Attic";
  hidden.hidden = true;
  hidden.passPhrase = "attic-pass";
  sim::AddWlanNetwork(hidden);
  sim::WlanNetworkConfig longName;
  longName.ssid = std::string(32, 'L');
  longName.passPhrase = "long-pass-phrase";
  ASSERT_TRUE(sim::AddWlanNetwork(longName));
  longName.ssid += "X";
  EXPECT_FALSE(sim::AddWlanNetwork(longName));

  PWLAN_AVAILABLE_NETWORK_LIST list = nullptr;
  ASSERT_EQ(WlanGetAvailableNetworkList(handle, &guid, 0, nullptr, &list), ERROR_SUCCESS);
  ASSERT_EQ(list->dwNumberOfItems, 4u);
  const auto& home = list->Network[0];
  EXPECT_EQ(std::u16string(home.strProfileName), W(sim::kHomeSsid));
  EXPECT_EQ(home.dwFlags, WLAN_AVAILABLE_NETWORK_CONNECTED | WLAN_AVAILABLE_NETWORK_HAS_PROFILE);
  EXPECT_EQ(home.dot11DefaultAuthAlgorithm, DOT11_AUTH_ALGO_RSNA_PSK);
  EXPECT_EQ(home.dot11DefaultCipherAlgorithm, DOT11_CIPHER_ALGO_CCMP);
  const auto& phone = list->Network[1];
  EXPECT_EQ(phone.dwFlags, 0u);
  EXPECT_EQ(phone.strProfileName[0], u'\0');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(phone.dot11Ssid.ucSSID), phone.dot11Ssid.uSSIDLength), sim::kHotspotSsid);
  EXPECT_EQ(list->Network[2].dot11Ssid.uSSIDLength, 0u);  // hidden: no SSID in its beacons
  EXPECT_EQ(list->Network[3].dot11Ssid.uSSIDLength, 32u);
  WlanFreeMemory(list);
}

TEST_F(WlanSimTest, RadioStateSwitchesAndTheHardwareSwitchWins) {
  auto radio = [&] {
    DWORD size = 0;
    PVOID data = nullptr;
    EXPECT_EQ(WlanQueryInterface(handle, &guid, wlan_intf_opcode_radio_state, nullptr, &size, &data, nullptr), 0u);
    auto state = static_cast<WLAN_RADIO_STATE*>(data)->PhyRadioState[0];
    WlanFreeMemory(data);
    return std::make_pair(state.dot11SoftwareRadioState, state.dot11HardwareRadioState);
  };
  EXPECT_EQ(radio(), std::make_pair(dot11_radio_state_on, dot11_radio_state_on));
  WLAN_PHY_RADIO_STATE off{0, dot11_radio_state_off, dot11_radio_state_on};
  ASSERT_EQ(WlanSetInterface(handle, &guid, wlan_intf_opcode_radio_state, sizeof off, &off, nullptr), 0u);
  EXPECT_EQ(radio().first, dot11_radio_state_off);
  EXPECT_EQ(State(), wlan_interface_state_disconnected);
  EXPECT_EQ(WlanScan(handle, &guid, nullptr, nullptr, nullptr), ERROR_NDIS_DOT11_POWER_STATE_INVALID);
  EXPECT_EQ(Connect(W(sim::kHomeSsid), sim::kHomeSsid), ERROR_NDIS_DOT11_POWER_STATE_INVALID);
  EXPECT_EQ(WlanSetInterface(handle, &guid, wlan_intf_opcode_radio_state, 8, &off, nullptr), ERROR_INVALID_PARAMETER);

  sim::SetWlanRadio(guid, false, false);
  WLAN_PHY_RADIO_STATE on{0, dot11_radio_state_on, dot11_radio_state_on};
  ASSERT_EQ(WlanSetInterface(handle, &guid, wlan_intf_opcode_radio_state, sizeof on, &on, nullptr), 0u);
  EXPECT_EQ(radio(), std::make_pair(dot11_radio_state_on, dot11_radio_state_off));
  EXPECT_EQ(WlanScan(handle, &guid, nullptr, nullptr, nullptr), ERROR_NDIS_DOT11_POWER_STATE_INVALID);
}

TEST_F(WlanSimTest, StoppedServiceAndStaleHandles) {
  sim::SetWlanServiceRunning(false);
  HANDLE other = nullptr;
  DWORD version = 0;
  EXPECT_EQ(WlanOpenHandle(2, nullptr, &version, &other), ERROR_SERVICE_NOT_ACTIVE);
  PWLAN_INTERFACE_INFO_LIST list = nullptr;
  EXPECT_EQ(WlanEnumInterfaces(handle, nullptr, &list), ERROR_INVALID_HANDLE);
  sim::SetWlanServiceRunning(true);
  EXPECT_EQ(WlanEnumInterfaces(handle, nullptr, &list), ERROR_INVALID_HANDLE);  // that session ended
  EXPECT_EQ(WlanCloseHandle(handle, nullptr), ERROR_INVALID_HANDLE);
  handle = nullptr;
  EXPECT_EQ(sim::OpenWlanHandleCount(), 0u);
  ASSERT_EQ(WlanOpenHandle(2, nullptr, &version, &handle), ERROR_SUCCESS);
  ASSERT_EQ(WlanEnumInterfaces(handle, nullptr, &list), ERROR_SUCCESS);
  EXPECT_EQ(list->dwNumberOfItems, 1u);
  EXPECT_EQ(list->InterfaceInfo[0].isState, wlan_interface_state_disconnected);  // stopping dropped it
  EXPECT_EQ(std::u16string(list->InterfaceInfo[0].strInterfaceDescription), W(sim::kDefaultWlanDescription));
  EXPECT_EQ(sim::WlanMemoryOutstanding(), 1u);
  WlanFreeMemory(list);
}

TEST_F(WlanSimTest, CallsFailOrTakeTimeOnDemand) {
  sim::SetOutcome("WlanConnect", sim::Outcome::Win32Error(ERROR_ACCESS_DENIED));
  const auto before = sim::WlanInterface(guid).connectCount;
  EXPECT_EQ(Connect(W(sim::kHomeSsid), sim::kHomeSsid), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sim::WlanInterface(guid).connectCount, before);
  sim::SetOutcome("GetAdaptersInfo", sim::Outcome::Win32Error(ERROR_NOT_SUPPORTED));
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_NOT_SUPPORTED);

  // A slow call takes its time in world time.
  sim::SetOutcome("WlanGetAvailableNetworkList", sim::Outcome::After(3000));
  auto start = sim::NowMs();
  PWLAN_AVAILABLE_NETWORK_LIST list = nullptr;
  EXPECT_EQ(WlanGetAvailableNetworkList(handle, &guid, 0, nullptr, &list), ERROR_SUCCESS);
  EXPECT_EQ(sim::NowMs() - start, 3000u);
  WlanFreeMemory(list);

  // A held call returns only once released; time moves meanwhile.
  sim::SetOutcome("WlanEnumInterfaces", sim::Outcome::Hold());
  static HANDLE s_handle;
  s_handle = handle;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        PWLAN_INTERFACE_INFO_LIST l = nullptr;
        DWORD rc = WlanEnumInterfaces(s_handle, nullptr, &l);
        WlanFreeMemory(l);
        return rc;
      },
      nullptr, 0, nullptr);
  sim::Advance(10000);
  EXPECT_EQ(sim::HeldCount("WlanEnumInterfaces"), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(sim::ReleaseHeld("WlanEnumInterfaces"));
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, ERROR_SUCCESS);
  CloseHandle(t);
}

TEST_F(WlanSimTest, AdapterListAsksForMoreRoomAndShowsTethering) {
  // The default PC has a wired adapter and the Wi-Fi adapter: one entry's room is too small.
  ULONG size = sizeof(IP_ADAPTER_INFO);
  auto* one = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
  EXPECT_EQ(GetAdaptersInfo(one, &size), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 2 * sizeof(IP_ADAPTER_INFO));
  std::free(one);

  sim::UsbTetheringConfig tether;
  tether.gateways = {"192.168.42.129", "192.168.42.1"};
  sim::PlugInUsbTethering(tether);
  size = 0;
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 3 * sizeof(IP_ADAPTER_INFO) + sizeof(IP_ADDR_STRING));  // the second gateway
  auto* info = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
  ASSERT_EQ(GetAdaptersInfo(info, &size), ERROR_SUCCESS);
  std::vector<UINT> types;
  const IP_ADAPTER_INFO* rndis = nullptr;
  for (auto* a = info; a; a = a->Next) {
    types.push_back(a->Type);
    if (std::string(a->Description).rfind("Remote NDIS ", 0) == 0) rndis = a;
  }
  EXPECT_EQ(types, (std::vector<UINT>{MIB_IF_TYPE_ETHERNET, IF_TYPE_IEEE80211, MIB_IF_TYPE_ETHERNET}));
  ASSERT_NE(rndis, nullptr);
  EXPECT_EQ(rndis->Type, MIB_IF_TYPE_ETHERNET);
  EXPECT_STREQ(rndis->IpAddressList.IpAddress.String, "192.168.42.23");
  EXPECT_STREQ(rndis->GatewayList.IpAddress.String, "192.168.42.129");
  ASSERT_NE(rndis->GatewayList.Next, nullptr);
  EXPECT_STREQ(rndis->GatewayList.Next->IpAddress.String, "192.168.42.1");
  EXPECT_EQ(rndis->GatewayList.Next->Next, nullptr);
  std::free(info);

  sim::UnplugUsbTethering();
  EXPECT_EQ(sim::IpAdapters().size(), 2u);
}

TEST_F(WlanSimTest, TetheringAddressComesAfterItsDelay) {
  sim::UsbTetheringConfig tether;
  tether.addressDelayMs = 2000;
  sim::PlugInUsbTethering(tether);
  auto rndisIp = [] {
    for (const auto& a : sim::IpAdapters()) {
      if (a.type == MIB_IF_TYPE_ETHERNET && a.description == sim::kTetheringDescription) return a.ips.at(0);
    }
    return std::string("absent");
  };
  EXPECT_EQ(rndisIp(), "0.0.0.0");
  sim::Advance(2000);
  EXPECT_EQ(rndisIp(), "192.168.42.23");
}

TEST_F(WlanSimTest, SetupDevicesListTheTetheringFunctionWithItsIdsAndName) {
  sim::PlugInUsbTethering();
  const GUID net = sim::NetAdapterClassGuid();
  HDEVINFO set = SetupDiGetClassDevsW(&net, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  std::vector<std::string> netHardwareIds;
  std::string friendly;
  bool sawOtherClass = false;
  DWORD index = 0;
  for (; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
    if (!(data.ClassGuid == net)) {
      sawOtherClass = true;
      continue;
    }
    DWORD needed = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, nullptr, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    DWORD type = 0;
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, &type, buffer.data(), needed, &needed));
    EXPECT_EQ(type, REG_MULTI_SZ);
    std::string first = sim::detail::Utf8(reinterpret_cast<const char16_t*>(buffer.data()));
    if (first.rfind("USB\\VID_F0F1", 0) != 0) continue;
    netHardwareIds.push_back(first);
    std::vector<BYTE> name(8);  // too small: the platform says how much it needs
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_FRIENDLYNAME, nullptr, name.data(), 8, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    name.resize(needed);
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_FRIENDLYNAME, nullptr, name.data(), needed, nullptr));
    friendly = sim::detail::Utf8(reinterpret_cast<const char16_t*>(name.data()));
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_TRUE(sawOtherClass);  // all classes: the composite parent and the mouse are listed too
  EXPECT_EQ(netHardwareIds, std::vector<std::string>{"USB\\VID_F0F1&PID_7001&MI_00"});
  EXPECT_EQ(friendly, sim::kTetheringDescription);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Pulled out: not present any more, still installed.
  sim::UnplugUsbTethering();
  auto count = [&](DWORD flags) {
    HDEVINFO s = SetupDiGetClassDevsW(&net, nullptr, nullptr, flags);
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    DWORD n = 0;
    while (SetupDiEnumDeviceInfo(s, n, &d)) ++n;
    SetupDiDestroyDeviceInfoList(s);
    return n;
  };
  EXPECT_EQ(count(DIGCF_PRESENT | DIGCF_ALLCLASSES) + 2, count(DIGCF_ALLCLASSES));
  EXPECT_EQ(sim::OpenDeviceInfoListCount(), 0u);
}

TEST(WlanSimText, AddressTextAndGuidText) {
  struct {
    const char* text;
    int result;
  } cases[] = {{"192.168.43.1", 1}, {"0.0.0.0", 1}, {"255.255.255.255", 1}, {"256.1.1.1", 0},
               {"1.2.3", 0},        {"1.2.3.4.", 0}, {"192.168.43.1,192.168.43.2", 0}, {"", 0},
               {"01.2.3.4", 0},     {" 1.2.3.4", 0}};
  for (const auto& c : cases) {
    IN_ADDR a{};
    EXPECT_EQ(inet_pton(AF_INET, c.text, &a), c.result) << c.text;
  }
  IN_ADDR a{};
  ASSERT_EQ(inet_pton(AF_INET, "192.168.43.1", &a), 1);
  EXPECT_EQ(a.S_un.S_un_b.s_b1, 192);
  EXPECT_EQ(a.S_un.S_un_b.s_b4, 1);

  CLSID g{};
  EXPECT_EQ(CLSIDFromString(u"{4D36E972-E325-11CE-BFC1-08002BE10318}", &g), S_OK);
  EXPECT_TRUE(g == sim::NetAdapterClassGuid());
  EXPECT_EQ(sim::GuidText(g), "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(CLSIDFromString(u"{4D36E972-E325-11CE-BFC1-08002BE1031}", &g), CO_E_CLASSSTRING);
}

}  // namespace
