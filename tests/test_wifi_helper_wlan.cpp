// The WLAN building blocks against the simulated Wi-Fi: TurnOnWiFi, the adapter query for the
// Wi-Fi adapter and for USB tethering, GetWlanAdapterInfo, StopWiFi and ClearAllTessalyHotSpot.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HotspotHarness.h"
#include "plat/Win32.h"
#include "wifi/WiFiHelper.h"
#include "sim/Wlan.h"

using namespace nativeapi;
using testhost::HotspotTest;

namespace {

// An id of its own for a second adapter. The tests pass it to the simulator to connect that
// adapter, so it has to differ from DefaultWlanInterfaceGuid().
const plat::GUID kSecond = {0x11112222, 0x3333, 0x4444, {0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}};

// Sets just the id and the description and leaves the rest at the simulator's defaults, so a test
// can tell the two adapters apart by these fields.
sim::WlanInterfaceConfig Second() {
  sim::WlanInterfaceConfig config;
  config.guid = kSecond;
  config.description = "Second adapter";
  return config;
}

// The callbacks are plain function pointers without a context argument, so their reports land in a
// file-level list. A test has to clear the list before the call it checks.
std::vector<std::pair<int, int>> g_turnOn;
void OnTurnOn(int32_t result, int32_t detail) { g_turnOn.emplace_back(result, detail); }

std::vector<int> g_disconnect;
void OnDisconnect(int32_t code) { g_disconnect.push_back(code); }

// The leak checks sit in TearDown so that they also cover tests about failing calls: an early
// return that keeps a handle or a list fails the test that caused it.
class WlanTest : public HotspotTest {
 protected:
  void TearDown() override {
    // Every handle, list and device set the library got was given back.
    EXPECT_EQ(sim::OpenWlanHandleCount(), 0u);
    EXPECT_EQ(sim::WlanMemoryOutstanding(), 0u);
    EXPECT_EQ(sim::OpenDeviceInfoListCount(), 0u);
  }
  // TurnOnWiFi, the adapter query and StopWiFi log under this tag. ClearAllTessalyHotSpot logs
  // under "CWiFiHelper", so its tests read that tag instead.
  std::vector<std::string> WiFiHelperLines() { return Tagged("WiFiHelper"); }
};

// ---- TurnOnWiFi -------------------------------------------------------------------------

TEST_F(WlanTest, TurnOnWiFiCallbackTable) {
  // arrange runs twice per case, once for the call with a callback and once for the call without,
  // so it must set up the same world each time. An empty reports list means the callback must not
  // be called at all.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::uint8_t result;
    std::vector<std::pair<int, int>> reports;
  };
  const std::vector<Case> cases = {
      {"the radio is switched on", [] { sim::SetWlanRadio(sim::DefaultWlanInterfaceGuid(), false, true); },
       1, {{0, 1}}},
      {"the WLAN service is stopped", [] { sim::SetWlanServiceRunning(false); }, 0, {{-1, -3}}},
      {"no Wi-Fi interface", [] { sim::RemoveAllWlanInterfaces(); }, 0, {{-1, -3}}},
      {"every interface refuses",
       [] {
         sim::AddWlanInterface(Second());
         // Two refusals for two interfaces: the default one and the added one each use one up.
         // With every attempt refused the host gets (-1, 0), which differs from the (-1, -3) for a
         // stopped service or no interface.
         sim::SetOutcome("WlanSetInterface", sim::Outcome::Win32Error(plat::ERROR_ACCESS_DENIED), 2);
       },
       0, {{-1, 0}}},
      {"the second interface accepts",
       [] {
         sim::AddWlanInterface(Second());
         // The same set-up with one refusal less: the first interface uses it up and the second
         // accepts, and one success is enough for result 1 and the report (0, 1).
         sim::SetOutcome("WlanSetInterface", sim::Outcome::Win32Error(plat::ERROR_ACCESS_DENIED), 1);
       },
       1, {{0, 1}}},
      {"the interface list cannot be read",
       [] { sim::SetOutcome("WlanEnumInterfaces", sim::Outcome::Win32Error(plat::ERROR_NOT_ENOUGH_MEMORY)); },
       0, {}},
      {"a null handle", [] { sim::SetWlanNullHandle(true); }, 0, {}},
  };
  // Both resets are needed before a case, because the world and the scripted outcomes are cleared
  // by separate calls. A refusal left over from one case would change the result of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    sim::ClearOutcomes();
    c.arrange();
    g_turnOn.clear();
    EXPECT_EQ(TurnOnWiFi(&OnTurnOn), c.result);
    // Compares the whole list, so a second report would fail too. For an unreadable interface list
    // and a null handle the list is empty: the host learns of those failures from the return value
    // alone.
    EXPECT_EQ(g_turnOn, c.reports);
    // Without a callback: the same result, nothing reported.
    sim::ResetWlan();
    // The first call may have used up the scripted refusals or switched the radio on, so the case
    // is arranged afresh before the second call.
    sim::ClearOutcomes();
    c.arrange();
    EXPECT_EQ(TurnOnWiFi(nullptr), c.result);
  }
  sim::ResetWlan();
}

// Each failing call must log exactly one line. 1062 is Windows' code for a service that is not
// active and 8 is its code for too little memory.
TEST_F(WlanTest, TurnOnWiFiLogsItsFailures) {
  sim::SetWlanServiceRunning(false);
  TurnOnWiFi(&OnTurnOn);
  sim::SetWlanServiceRunning(true);
  sim::SetOutcome("WlanEnumInterfaces", sim::Outcome::Win32Error(plat::ERROR_NOT_ENOUGH_MEMORY));
  TurnOnWiFi(&OnTurnOn);
  auto lines = WiFiHelperLines();
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 is a starts-with test. It fixes the text up to "errorCode=" and leaves
  // the value after it open.
  EXPECT_EQ(lines[0].rfind("TurnOnWiFi WlanOpenHandle fail error=1062, errorCode=", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("WlanEnumInterfaces fail error=8, errorCode=", 0), 0u) << lines[1];
  EXPECT_EQ(host().LevelOf(lines[0]), 2);
  // Neither failed call may have changed the radio setting on its way out.
  EXPECT_TRUE(sim::WlanInterface().config.softwareRadioOn);
}

// ---- The Wi-Fi query and GetWlanAdapterInfo ----------------------------------------------

struct Answer {
  std::string ip;
  std::string gateway;
  int connected;
};

// Calls GetWlanAdapterInfo the way a host does: it owns the buffers and hands over pointers to its
// pointers. The answer is read from the original buffers, so the library has to write into them;
// putting another address in the pointer would go unnoticed here only as leftover filler text.
Answer Ask(const char* description, const char* ssid) {
  char ip[256];
  char gateway[256];
  // Filler without a terminator shows whether the library wrote a field. An untouched buffer comes
  // back as 256 times 'x', which differs from the empty string expected when there is no match.
  std::memset(ip, 'x', sizeof(ip));
  std::memset(gateway, 'x', sizeof(gateway));
  char* ipPtr = ip;
  char* gatewayPtr = gateway;
  // 7 is neither of the two answers, so a flag that was not written shows up as a mismatch.
  std::uint8_t connected = 7;
  GetWlanAdapterInfo(description, ssid, &ipPtr, &gatewayPtr, &connected);
  // Looks for the terminator inside the buffer only. A field without one gives its full 256
  // characters and the read does not run past the end.
  auto text = [](const char* field, std::size_t size) {
    return std::string(field, std::find(field, field + size, '\0'));
  };
  return {text(ip, sizeof(ip)), text(gateway, sizeof(gateway)), connected};
}

TEST_F(WlanTest, GetWlanAdapterInfoForTheConnectedNetworkOnly) {
  const char* description = sim::kDefaultWlanDescription;
  auto home = Ask(description, "HomeNet");
  EXPECT_EQ(home.ip, "192.168.1.23");
  EXPECT_EQ(home.gateway, "192.168.1.1");
  EXPECT_EQ(home.connected, 1);
  EXPECT_TRUE(Logged("WlanEnumInterfaces got Interface count=1"));
  EXPECT_TRUE(Logged("description=Intel(R) Wi-Fi 6 AX201 160MHz, Cur AdapterName =Intel(R) Wi-Fi 6 "
                     "AX201 160MHz has connect HomeNet"));
  EXPECT_TRUE(Logged("adaptername=Intel(R) Wi-Fi 6 AX201 160MHz ilist->InterfaceInfo[0].isState=1 "
                     "ip=192.168.1.23 gateway=192.168.1.1"));

  // SSIDs match by length and bytes: neither a prefix nor a longer name is the network.
  for (const char* other : {"Home", "HomeNet2", "", "Wavelace-5F3A"}) {
    SCOPED_TRACE(other);
    auto answer = Ask(description, other);
    EXPECT_EQ(answer.ip, "");
    EXPECT_EQ(answer.gateway, "");
    EXPECT_EQ(answer.connected, 0);
  }
  // A null SSID is treated like one that matches nothing: the fields are cleared and the flag is
  // 0, even though the adapter is connected.
  auto nullSsid = Ask(description, nullptr);
  EXPECT_EQ(nullSsid.connected, 0);
  EXPECT_EQ(nullSsid.ip, "");
}

// The address and the flag follow separate rules. States 3 and 4 still return HomeNet's address
// but with connected 0, so a caller must look at the flag and not take a filled address as proof
// of a connection.
TEST_F(WlanTest, GetWlanAdapterInfoFollowsTheInterfaceState) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  struct Case {
    std::int32_t state;
    Answer answer;
  };
  const Case cases[] = {
      {1, {"192.168.1.23", "192.168.1.1", 1}},
      {3, {"192.168.1.23", "192.168.1.1", 0}},  // disconnecting: the record, not connected
      {4, {"192.168.1.23", "192.168.1.1", 0}},
      {5, {"", "", 0}},  // associating: nothing although the network shows as connected
      {7, {"", "", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    sim::SetWlanInterfaceState(guid, c.state);
    auto answer = Ask(sim::kDefaultWlanDescription, "HomeNet");
    EXPECT_EQ(answer.ip, c.answer.ip);
    EXPECT_EQ(answer.gateway, c.answer.gateway);
    EXPECT_EQ(answer.connected, c.answer.connected);
  }
}

TEST_F(WlanTest, GetWlanAdapterInfoSkipsNullPointers) {
  char ip[256] = "untouched";
  char* ipPtr = ip;
  char* nullInner = nullptr;
  std::uint8_t connected = 9;
  GetWlanAdapterInfo(sim::kDefaultWlanDescription, "HomeNet", nullptr, nullptr, nullptr);
  GetWlanAdapterInfo(sim::kDefaultWlanDescription, "HomeNet", &nullInner, &ipPtr, &connected);
  EXPECT_STREQ(ip, "192.168.1.1");
  EXPECT_EQ(connected, 1);
  // Null texts do not leave old results behind: the buffer that held the gateway is emptied and
  // the flag falls from 1 to 0.
  GetWlanAdapterInfo(nullptr, nullptr, &ipPtr, nullptr, &connected);
  EXPECT_STREQ(ip, "");
  EXPECT_EQ(connected, 0);
}

TEST_F(WlanTest, OverlongTextsAtTheBoundary) {
  // An SSID has at most 32 bytes, so 5000 characters can match no network. The point is that both
  // entry points take such text without failing, and that StopWiFi leaves the PC on HomeNet.
  const std::string longText(5000, 'W');
  auto answer = Ask(longText.c_str(), longText.c_str());
  EXPECT_EQ(answer.ip, "");
  EXPECT_EQ(answer.connected, 0);
  EXPECT_EQ(StopWiFi(longText.c_str(), nullptr, &OnDisconnect), 1);
  EXPECT_EQ(sim::WlanInterface().ssid, "HomeNet");
}

TEST_F(WlanTest, WifiQueryAsksTheNamedWifiAdapterElseTheFirstAndTheFirstTenGateways) {
  // A second Wi-Fi interface connected to a network of its own: the query takes the IEEE
  // 802.11 adapter the caller names, and the first of the chain for any other description.
  sim::WlanInterfaceConfig second;
  second.guid = kSecond;
  second.description = "Second adapter";
  sim::AddWlanInterface(second);
  auto officeNetwork = sim::PhoneHotspot("Office", "office-pass-123");
  officeNetwork.dhcpDelayMs = 0;
  officeNetwork.associationMs = 100;
  sim::AddWlanNetwork(officeNetwork);
  ASSERT_TRUE(sim::ConnectWlanNow(kSecond, "Office"));
  // Runs past the 100 ms association, with no DHCP delay on top, so that the second adapter has
  // its address when it is asked.
  sim::Advance(500);
  auto office = Ask("Second adapter", "Office");
  EXPECT_EQ(office.connected, 1);
  EXPECT_EQ(office.ip, "192.168.43.57");
  // The adapter is chosen first and the SSID is compared with that adapter alone. "any text" falls
  // back to the first adapter, which is on HomeNet, so asking it for Office gives 0 although the
  // second adapter is on Office.
  EXPECT_EQ(Ask("Second adapter", "HomeNet").connected, 0);
  EXPECT_EQ(Ask(sim::kDefaultWlanDescription, "Office").connected, 0);
  EXPECT_EQ(Ask("any text", "Office").connected, 0);

  // Twelve gateways: the first ten, joined with ",".
  auto home = sim::WlanNetworks()[0];
  ASSERT_EQ(home.ssid, "HomeNet");
  home.gateways.clear();
  for (int i = 1; i <= 12; ++i) home.gateways.push_back("192.168.1." + std::to_string(i));
  home.dhcpDelayMs = 0;
  sim::AddWlanNetwork(home);
  // Connects again so that the adapter takes up the changed network entry with its twelve
  // gateways.
  ASSERT_TRUE(sim::ConnectWlanNow(sim::DefaultWlanInterfaceGuid(), "HomeNet"));
  sim::Advance(100);
  auto answer = Ask("any text", "HomeNet");
  EXPECT_EQ(answer.gateway,
            "192.168.1.1,192.168.1.2,192.168.1.3,192.168.1.4,192.168.1.5,192.168.1.6,192.168.1.7,"
            "192.168.1.8,192.168.1.9,192.168.1.10");
  // Cutting the list to ten does not affect the flag. The USB tethering query is stricter: there,
  // two gateways already give connected 0.
  EXPECT_EQ(answer.connected, 1);
}

// ---- USB tethering recognition ------------------------------------------------------------

TEST_F(WlanTest, TetheringRecognition) {
  // exists is the return value and records the size of the list afterwards. They can differ: true
  // with no record means that an adapter with the description is there but its device was not
  // recognised as the phone.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool exists;
    std::size_t records;
    int connected;
  };
  const std::vector<Case> cases = {
      {"no tethering adapter", [] {}, false, 0, 0},
      {"the phone's adapter with its address", [] { sim::PlugInUsbTethering(); }, true, 1, 1},
      {"the phone's adapter before DHCP",
       [] {
         sim::UsbTetheringConfig config;
         // Far beyond the 10 ms that the loop lets pass, so the adapter is still without an
         // address when it is queried. It gets a record all the same, with connected 0.
         config.addressDelayMs = 60000;
         sim::PlugInUsbTethering(config);
       },
       true, 1, 0},
      {"two gateways are not one clean link",
       [] {
         sim::UsbTetheringConfig config;
         config.gateways = {"192.168.42.129", "192.168.42.130"};
         sim::PlugInUsbTethering(config);
       },
       true, 1, 0},
      {"another maker's phone",
       [] {
         sim::UsbTetheringConfig config;
         config.hardwareIds = {"USB\\VID_18D1&PID_4EE3&MI_00", "USB\\VID_18D1&PID_4EE3"};
         sim::PlugInUsbTethering(config);
       },
       true, 0, 0},
      {"a friendly name that is not the adapter's",
       [] {
         sim::UsbTetheringConfig config;
         // The adapter itself is unchanged. Only the device's friendly name no longer fits it, and
         // that alone is enough to lose the record.
         config.friendlyName = "Phone network";
         sim::PlugInUsbTethering(config);
       },
       true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    c.arrange();
    sim::Advance(10);
    // Starts with three entries so that the size check also proves that the query replaces the
    // caller's list and does not append to it.
    std::vector<WlanAdapterInfo> list(3);
    EXPECT_EQ(CWiFiHelper::GetAdapterInfoList("Remote NDIS Compatible Device", "", list), c.exists);
    // Must be an ASSERT: the checks below read list[0], which does not exist in a list that came
    // back empty.
    ASSERT_EQ(list.size(), c.records);
    if (c.records == 1) {
      // The record carries a name other than the description that was asked for, so a caller
      // cannot find its record by comparing the two.
      EXPECT_STREQ(list[0].name, "Remote NDIS based Internet Sharing Device");
      EXPECT_EQ(list[0].connected, c.connected);
      EXPECT_EQ(list[0].isWifi, 0);
      EXPECT_EQ(list[0].isPhoneUsb, 1);
      if (c.connected) {
        EXPECT_STREQ(list[0].ip, "192.168.42.23");
        EXPECT_STREQ(list[0].gateway, "192.168.42.129");
      }
    }
  }
  sim::ResetWlan();
}

TEST_F(WlanTest, TetheringQueryGrowsItsBuffers) {
  sim::PlugInUsbTethering();
  // The counts below must cover this one query, so calls made before it are dropped.
  sim::ClearCalls();
  std::vector<WlanAdapterInfo> list;
  // The description may carry a number such as "#3", and the second text may be null where the
  // other tests pass an empty one.
  ASSERT_TRUE(CWiFiHelper::GetAdapterInfoList("Remote NDIS Compatible Device #3", nullptr, list));
  ASSERT_EQ(list.size(), 1u);
  // Three adapters: room for one entry is not enough (111), the second call has the size asked.
  EXPECT_EQ(sim::CallCount("GetAdaptersInfo"), 2u);
  // Every property read starts without a buffer (122), then reads with twice the size asked.
  auto calls = sim::CallCount("SetupDiGetDeviceRegistryPropertyW");
  EXPECT_EQ(calls % 2, 0u);
  // At two calls for one read, four calls mean that at least two property reads took place.
  EXPECT_GE(calls, 4u);
}

TEST_F(WlanTest, TetheringQueryWithFailingPlatform) {
  sim::PlugInUsbTethering();
  std::vector<WlanAdapterInfo> list;
  sim::SetOutcome("GetAdaptersInfo", sim::Outcome::Win32Error(plat::ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(CWiFiHelper::GetAdapterInfoList("Remote NDIS Compatible Device", "", list));
  sim::SetOutcome("SetupDiGetClassDevsW", sim::Outcome::Win32Error(plat::ERROR_INVALID_PARAMETER));
  // The return value depends on the adapter list, which can be read again here. Losing the device
  // set costs only the record, so the answer is true with an empty list, as for a phone that is
  // not recognised.
  EXPECT_TRUE(CWiFiHelper::GetAdapterInfoList("Remote NDIS Compatible Device", "", list));
  EXPECT_TRUE(list.empty());
  // A property that keeps asking for more room is given up, not read for ever.
  sim::SetOutcome("SetupDiGetDeviceRegistryPropertyW",
                  sim::Outcome::Win32Error(plat::ERROR_INSUFFICIENT_BUFFER), -1);
  EXPECT_TRUE(CWiFiHelper::GetAdapterInfoList("Remote NDIS Compatible Device", "", list));
  EXPECT_TRUE(list.empty());
  // The failure with count -1 lasts until it is cleared. After that the same adapter is found at
  // once, so the failed queries left nothing behind that blocks a later one.
  sim::ClearOutcomes();
  char ip[256];
  char* ipPtr = ip;
  std::uint8_t connected = 0;
  // For the tethering description an empty SSID still gives connected 1, whereas for the Wi-Fi
  // adapter an empty SSID matches nothing.
  GetWlanAdapterInfo("Remote NDIS Compatible Device", "", &ipPtr, nullptr, &connected);
  EXPECT_STREQ(ip, "192.168.42.23");
  EXPECT_EQ(connected, 1);
}

// ---- StopWiFi ---------------------------------------------------------------------------------

TEST_F(WlanTest, StopWiFiLeavesTheHotspotAndReconnectsTheLastNetwork) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  ASSERT_TRUE(sim::ConnectWlanNow(guid, sim::kHotspotSsid));
  // Gives the hotspot time to hand out an address. Without one StopWiFi would skip the disconnect
  // and only reconnect, as a case of the next test shows.
  sim::Advance(2000);
  GetContext()->SetLastWiFiName(u"HomeNet");
  auto before = sim::WlanInterface(guid);
  g_disconnect.clear();
  // The second argument is no valid address, so reading through it would most likely crash the
  // test.
  EXPECT_EQ(StopWiFi(sim::kHotspotSsid, reinterpret_cast<void*>(0x1234), &OnDisconnect), 1);
  EXPECT_EQ(g_disconnect, std::vector<int>({2}));
  // The full list fixes the order: the adapter query decides whether the PC is on the hotspot
  // before the reconnect is logged. Its three lines are the ones that GetWlanAdapterInfo logs as
  // well.
  EXPECT_EQ(WiFiHelperLines(),
            Messages({"DisConnectWiFi disConnect Wi-Fi=Wavelace-5F3A",
                      "WlanEnumInterfaces got Interface count=1",
                      "description=Intel(R) Wi-Fi 6 AX201 160MHz, Cur AdapterName =Intel(R) Wi-Fi 6 AX201 160MHz has connect Wavelace-5F3A",
                      "adaptername=Intel(R) Wi-Fi 6 AX201 160MHz ilist->InterfaceInfo[0].isState=1 ip=192.168.43.57 gateway=192.168.43.1",
                      "DisConnectWiFi connect last Wi-Fi=HomeNet"}));
  EXPECT_EQ(sim::WlanInterface(guid).disconnectCount, before.disconnectCount + 1);
  // StopWiFi returns once the connect has been requested, so the test has to let time pass before
  // the PC is back on HomeNet.
  ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).state == 1; }, 5000));
  EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");
  // The name stays: a second StopWiFi reconnects the same network again.
  EXPECT_EQ(LastWiFiName(), "HomeNet");
}

TEST_F(WlanTest, StopWiFiCases) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  // connects is counted per StopWiFi call, and the loop makes two of them. disconnects only says
  // whether there was a disconnect, because after the first call the PC may have left the hotspot
  // already.
  struct Case {
    const char* what;
    const char16_t* lastName;
    std::function<void()> arrange;
    bool disconnects;
    std::uint32_t connects;
    const char* line;  // a line it logs
  };
  const std::vector<Case> cases = {
      {"the hotspot is the last network itself", u"Wavelace-5F3A",
       [&] { sim::ConnectWlanNow(guid, sim::kHotspotSsid); }, false, 0,
       "DisConnectWiFi not disConnect wifi because last wifi and current wifi is same, WiFi=Wavelace-5F3A"},
      {"no last network: leave the hotspot and stay offline", u"",
       [&] { sim::ConnectWlanNow(guid, sim::kHotspotSsid); }, true, 0,
       "DisConnectWiFi not connect last Wi-Fi, because last Wi-Fi is empty"},
      {"on the hotspot without an address: reconnect only", u"HomeNet",
       [&] {
         auto hotspot = sim::PhoneHotspot();
         hotspot.dhcp = sim::DhcpAnswer::Never;
         sim::AddWlanNetwork(hotspot);
         sim::ConnectWlanNow(guid, sim::kHotspotSsid);
       },
       false, 1, "DisConnectWiFi connect last Wi-Fi=HomeNet"},
      {"a last name too long for an SSID is not connected", u"A-network-name-of-thirty-three-by",
       [&] { sim::ConnectWlanNow(guid, sim::kHotspotSsid); }, true, 0,
       "DisConnectWiFi connect last Wi-Fi=A-network-name-of-thirty-three-by"},
      {"the WLAN service is stopped", u"HomeNet", [] { sim::SetWlanServiceRunning(false); }, false, 0,
       nullptr},
      {"the WLAN service hands out no handle", u"HomeNet", [] { sim::SetWlanNullHandle(true); },
       false, 0, nullptr},
      {"the interface list fails", u"HomeNet",
       [] { sim::SetOutcome("WlanEnumInterfaces", sim::Outcome::Win32Error(plat::ERROR_NOT_ENOUGH_MEMORY), 2); },
       false, 0, nullptr},
      {"no Wi-Fi interface", u"HomeNet", [] { sim::RemoveAllWlanInterfaces(); }, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    sim::ClearOutcomes();
    // Several cases share the reconnect line, so the log is emptied first; otherwise a line from
    // an earlier case could satisfy the check.
    host().Clear();
    c.arrange();
    sim::Advance(3000);
    GetContext()->SetLastWiFiName(c.lastName);
    // Taken after the set-up and its 3 seconds, so the connects made by arrange itself are not
    // counted.
    auto before = sim::WlanInterfaces();
    g_disconnect.clear();
    EXPECT_EQ(StopWiFi(sim::kHotspotSsid, nullptr, &OnDisconnect), 1);
    // The host hears code 2 and gets 1 back in every case of the table, even with the service
    // stopped, so neither tells it whether anything was disconnected.
    EXPECT_EQ(g_disconnect, std::vector<int>({2}));
    EXPECT_EQ(StopWiFi(sim::kHotspotSsid, nullptr, nullptr), 1);
    if (c.line) {
      EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    auto after = sim::WlanInterfaces();
    // Without an interface there are no counters to compare. Indexing the empty lists would be
    // undefined behaviour.
    if (!before.empty() && !after.empty()) {
      EXPECT_EQ(after[0].disconnectCount > before[0].disconnectCount, c.disconnects);
      EXPECT_EQ(after[0].connectCount - before[0].connectCount, 2 * c.connects);
    }
    // StopWiFi keeps the remembered name whatever happens, whereas ClearAllTessalyHotSpot empties
    // it when it leaves a hotspot.
    EXPECT_EQ(ToUtf8(GetContext()->LastWiFiName()), ToUtf8(c.lastName));
  }
  sim::ResetWlan();
  sim::ClearOutcomes();
}

// ---- ClearAllTessalyHotSpot -------------------------------------------------------------------

std::string ProfileXml(const std::string& name) {
  // The name serves as both profile name and SSID and goes in unescaped, so it must not contain
  // characters that are special in XML, such as & or <.
  return "<?xml version=\"1.0\"?><WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
         "<name>" + name + "</name><SSIDConfig><SSID><name>" + name + "</name></SSID></SSIDConfig>"
         "<connectionType>ESS</connectionType><connectionMode>manual</connectionMode><MSM><security>"
         "<authEncryption><authentication>WPA2PSK</authentication><encryption>AES</encryption>"
         "<useOneX>false</useOneX></authEncryption><sharedKey><keyType>passPhrase</keyType>"
         "<protected>false</protected><keyMaterial>pass-phrase-1</keyMaterial></sharedKey>"
         "</security></MSM></WLANProfile>";
}

std::vector<std::string> ProfileNames() {
  std::vector<std::string> names;
  for (auto& p : sim::WlanProfiles()) names.push_back(p.name);
  return names;
}

TEST_F(WlanTest, ClearAllDeletesHotspotProfilesOnly) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  // The names probe the edges of the prefix "Wavelace-". The bare prefix counts as a hotspot; a
  // lower-case first letter or a missing end does not. So two of the five go, and the others keep
  // their order.
  for (const char* name : {"Wavelace-", "Wavelace-A1", "wavelace-b2", "Wavelac", "Office"}) {
    ASSERT_EQ(sim::AddWlanProfileXml(guid, ProfileXml(name)), 0u) << name;
  }
  GetContext()->SetLastWiFiName(u"HomeNet");
  auto before = sim::WlanInterface(guid);
  ClearAllTessalyHotSpot();
  EXPECT_EQ(ProfileNames(), std::vector<std::string>({"HomeNet", "wavelace-b2", "Wavelac", "Office"}));
  // Not on a hotspot: no disconnect, no reconnect, the last name stays.
  EXPECT_EQ(sim::WlanInterface(guid).disconnectCount, before.disconnectCount);
  EXPECT_EQ(sim::WlanInterface(guid).connectCount, before.connectCount);
  EXPECT_EQ(LastWiFiName(), "HomeNet");
  EXPECT_TRUE(Tagged("CWiFiHelper").empty());
}

TEST_F(WlanTest, ClearAllLeavesAConnectedHotspotAndForgetsTheLastName) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  ASSERT_TRUE(sim::ConnectWlanNow(guid, sim::kHotspotSsid));
  GetContext()->SetLastWiFiName(u"HomeNet");
  auto before = sim::WlanInterface(guid);
  auto startMs = sim::NowMs();
  ClearAllTessalyHotSpot();
  // In virtual time the duration is exact: leaving a hotspot keeps the caller waiting for 250 ms.
  // A changed delay in the library shows up here.
  EXPECT_EQ(sim::NowMs() - startMs, 250u);
  EXPECT_EQ(sim::WlanInterface(guid).disconnectCount, before.disconnectCount + 1);
  EXPECT_EQ(sim::WlanInterface(guid).connectCount, before.connectCount + 1);
  EXPECT_EQ(LastWiFiName(), "");
  EXPECT_EQ(ProfileNames(), std::vector<std::string>({"HomeNet"}));
  ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).state == 1; }, 5000));
  EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");

  // Again on the hotspot, now with nothing to go back to; then a name the SSID cannot hold.
  ASSERT_TRUE(sim::ConnectWlanNow(guid, sim::kHotspotSsid));
  // The first call emptied the last name, so this one leaves the hotspot without a reconnect.
  ClearAllTessalyHotSpot();
  // One line for two calls: the first one, which succeeded, logged nothing under this tag.
  EXPECT_EQ(Tagged("CWiFiHelper"),
            Messages({"ClearAllTessalyHotSpot not connect last Wi-Fi, because last Wi-Fi is empty"}));
  ASSERT_TRUE(sim::ConnectWlanNow(guid, sim::kHotspotSsid));
  GetContext()->SetLastWiFiName(u"A-network-name-of-thirty-three-by");
  ClearAllTessalyHotSpot();
  // The same error appears twice, in decimal and in hexadecimal: 87 is 0x57, Windows' code for an
  // invalid parameter, caused by the 33-character name. The name is forgotten even though the
  // reconnect failed.
  EXPECT_EQ(Tagged("CWiFiHelper").back(),
            "ClearAllTessalyHotSpot connect last Wi-Fi=A-network-name-of-thirty-three-by return= 87, errorCode=57");
  EXPECT_EQ(LastWiFiName(), "");
}

TEST_F(WlanTest, ClearAllFailures) {
  struct Case {
    const char* call;
    const char* line;
  };
  // WlanDeleteProfile has to stay last, because the check after the loop looks at the profiles
  // that this case leaves behind.
  const Case cases[] = {
      {"WlanOpenHandle", "ClearAllTessalyHotSpot WlanOpenHandle fail =1062 errorCode="},
      {"WlanEnumInterfaces", "ClearAllTessalyHotSpot WlanEnumInterfaces fail =1062 errorCode="},
      {"WlanGetAvailableNetworkList", "ClearAllTessalyHotSpot WlanGetAvailableNetworkList fail =1062 errorCode="},
      {"WlanGetProfileList", "ClearAllTessalyHotSpot WlanGetProfileList fail =1062 errorCode="},
      {"WlanDeleteProfile", "ClearAllTessalyHotSpot WlanDeleteProfile fail =1062 errorCode="},
  };
  const auto guid = sim::DefaultWlanInterfaceGuid();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    sim::ResetWlan();
    host().Clear();
    sim::AddWlanProfileXml(guid, ProfileXml("Wavelace-1"));
    sim::AddWlanProfileXml(guid, ProfileXml("Wavelace-2"));
    // Fails one call only. In the delete case Wavelace-1 uses up the failure and stays, and the
    // delete of Wavelace-2 then succeeds.
    sim::SetOutcome(c.call, sim::Outcome::Win32Error(plat::ERROR_SERVICE_NOT_ACTIVE));
    ClearAllTessalyHotSpot();
    auto lines = Tagged("CWiFiHelper");
    // Exactly one line per failure: a failed step must not set off further errors, and the later
    // indexing needs a line to be there.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    EXPECT_EQ(host().LevelOf(lines[0]), 2);
    sim::ClearOutcomes();
  }
  // The failed delete went on with the next profile.
  EXPECT_EQ(ProfileNames(), std::vector<std::string>({"HomeNet", "Wavelace-1"}));
  sim::ResetWlan();
}

}  // namespace
