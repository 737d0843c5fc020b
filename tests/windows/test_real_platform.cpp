// The product NativeAPI.dll on the real platform's Win32 services, under Wine: Wine's registry,
// COM, loader, threads, version, workstation lock and Direct3D 9 (under Xvfb), and the stand-in
// system DLLs over the simulated world for what Wine lacks (wlanapi, iphlpapi, setupapi,
// bluetoothapis, netprofm, dxva2: platform/sim/standins/). The test plays the phone, the networks
// and the PC through the control API, as the simulated suite does, but the library reaches them
// through the system's own calls, in real time. Each case is kept short; the long waits (time
// limits, retries) are the simulated suite's.
#include <d3d9.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "RealPlatformFixture.h"
#include "sim/Graphics.h"
#include "sim/Network.h"
#include "sim/Radio.h"
#include "sim/Wlan.h"
#include "sim/World.h"

using namespace realhost;

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// The phone's hotspot and the user's network as quick as real time allows, so that a join and a
// restore take a few hundred milliseconds beyond the worker's fixed settle delay of 1.5 s.
void QuickNetworks() {
  for (auto network : sim::WlanNetworks()) {
    network.associationMs = 100;
    network.dhcpDelayMs = 100;
    sim::AddWlanNetwork(network);
  }
}

bool OnNetwork(const std::string& ssid) {
  auto wifi = sim::WlanInterface();
  return wifi.state == 1 && wifi.ssid == ssid && wifi.ip != "0.0.0.0";
}

std::vector<std::string> ProfileNames() {
  std::vector<std::string> names;
  for (auto& profile : sim::WlanProfiles()) names.push_back(profile.name);
  return names;
}

// ---- The hotspot link ---------------------------------------------------------------------------

class HotspotLink : public ProductTest {
 protected:
  void* Start(std::uint32_t timeoutSeconds = 10) {
    return api().StartTessalyHotSpotThread(sim::kHotspotSsid, sim::kHotspotPassPhrase,
                                           timeoutSeconds, 4, &Recorder::OnHotspotStatus, 0);
  }
};

TEST_F(HotspotLink, JoinsThePhonesHotspotAndStopWiFiRestoresTheUsersNetwork) {
  QuickNetworks();
  ASSERT_TRUE(OnNetwork(sim::kHomeSsid));
  EXPECT_NE(Start(), nullptr);
  ASSERT_TRUE(rec().WaitUntil([] { return rec().HotspotCount(8, 1) == 1; }, 8s))
      << ::testing::PrintToString(rec().HotspotPairs());
  auto reports = rec().HotspotStatuses();
  ASSERT_EQ(rec().HotspotPairs(), Pairs({{-2, 1}, {8, 1}}));
  EXPECT_EQ(reports[1].ssid, sim::kHotspotSsid);
  EXPECT_EQ(reports[1].ip, "192.168.43.57");
  EXPECT_EQ(reports[1].gateway, "192.168.43.1");
  EXPECT_EQ(reports[1].description, sim::kDefaultWlanDescription);
  EXPECT_TRUE(OnNetwork(sim::kHotspotSsid));

  // The profile the WLAN service received through the system's WlanSetProfile, letter for
  // letter, named like the hotspot.
  auto profiles = sim::WlanProfiles();
  auto hotspot = std::find_if(profiles.begin(), profiles.end(),
                              [](const auto& p) { return p.name == sim::kHotspotSsid; });
  ASSERT_NE(hotspot, profiles.end());
  EXPECT_EQ(hotspot->xml, HotspotProfileXml(sim::kHotspotSsid, "WPA2PSK", sim::kHotspotPassPhrase));

  // StopWiFi ends the run, leaves the hotspot and joins the network the PC was on.
  EXPECT_EQ(api().StopWiFi(sim::kHotspotSsid, nullptr, &Recorder::OnDisconnect), 1);
  EXPECT_EQ(rec().DisconnectCodes(), std::vector<int>{2});
  EXPECT_TRUE(rec().Logged("DisConnectWiFi connect last Wi-Fi=HomeNet"));
  EXPECT_TRUE(rec().WaitUntil([] { return OnNetwork(sim::kHomeSsid); }, 3s))
      << sim::WlanInterface().ssid;
  EXPECT_EQ(sim::OpenWlanHandleCount(), 0u);
  EXPECT_EQ(sim::WlanMemoryOutstanding(), 0u);
}

TEST_F(HotspotLink, UsbTetheringWinsOverWiFi) {
  QuickNetworks();
  sim::PlugInUsbTethering();
  Start();
  // The tethering check finds the phone's adapter through GetAdaptersInfo and its setup device
  // through SetupDi (the phone maker's vendor id); the worker then gives up on Wi-Fi.
  ASSERT_TRUE(rec().WaitForLog("ConnectWiFiThread end......", 6s))
      << ::testing::PrintToString(rec().HotspotPairs());
  auto reports = rec().HotspotStatuses();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].state, 8);
  EXPECT_EQ(reports[0].kind, 2);
  EXPECT_EQ(reports[0].ip, "192.168.42.23");
  EXPECT_EQ(reports[0].gateway, "192.168.42.129");
  EXPECT_EQ(reports[0].description, "");
  EXPECT_EQ(rec().HotspotCount(8, 1), 0u);
  EXPECT_EQ(rec().HotspotCount(6, 1), 0u);
  EXPECT_TRUE(rec().Logged("CheckUSBTethering has got USB tethering ip=192.168.42.23, gateway=192.168.42.129"));
  // The PC stayed on its own network: no profile written, nothing joined.
  EXPECT_TRUE(OnNetwork(sim::kHomeSsid));
  EXPECT_EQ(sim::WlanInterface().connectCount, 0u);
  EXPECT_EQ(ProfileNames(), std::vector<std::string>{sim::kHomeSsid});
  EXPECT_EQ(sim::OpenDeviceInfoListCount(), 0u);
}

TEST_F(HotspotLink, ClearAllLeavesTheHotspotAndDeletesEveryHotspotProfile) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  ASSERT_TRUE(sim::ConnectWlanNow(guid, sim::kHotspotSsid));  // with its profile
  ASSERT_EQ(sim::AddWlanProfileXml(guid, HotspotProfileXml("Wavelace-", "WPA2PSK", "older-pass-02")), 0u);
  ASSERT_EQ(ProfileNames(), (std::vector<std::string>{sim::kHomeSsid, sim::kHotspotSsid, "Wavelace-"}));
  api().ClearAllTessalyHotSpot();
  EXPECT_EQ(ProfileNames(), std::vector<std::string>{sim::kHomeSsid});
  // This process never ran a hotspot worker, so there is no network to go back to.
  EXPECT_TRUE(rec().Logged("ClearAllTessalyHotSpot not connect last Wi-Fi, because last Wi-Fi is empty"));
  EXPECT_TRUE(rec().WaitUntil([] { return sim::WlanInterface().state == 4; }, 2s));
  EXPECT_EQ(sim::WlanInterface().disconnectCount, 1u);
}

TEST_F(HotspotLink, WithoutAWiFiInterfaceTheRunEnds) {
  sim::RemoveAllWlanInterfaces();
  Start();
  ASSERT_TRUE(rec().WaitForLog("ConnectWiFiThread end......", 4s));
  EXPECT_EQ(rec().HotspotPairs(), Pairs({{-2, 1}, {-3, 1}, {-3, 1}}));
  EXPECT_TRUE(rec().Logged("Not Found WiFi adapter"));
}

// ---- TurnOnWiFi and GetWlanAdapterInfo ------------------------------------------------------

class Wlan : public ProductTest {};

TEST_F(Wlan, TurnOnWiFiSwitchesARadioOnOrSaysWhyNot) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  struct Row {
    const char* world;
    void (*arrange)();
    std::uint8_t result;
    std::pair<int, int> report;
    bool radioOnAfter;
  };
  const Row rows[] = {
      {"the radio off", [] { sim::SetWlanRadio(sim::DefaultWlanInterfaceGuid(), false, true); },
       1, {0, 1}, true},
      {"the WLAN service stopped", [] { sim::SetWlanServiceRunning(false); }, 0, {-1, -3}, false},
      {"no Wi-Fi interface", [] { sim::RemoveAllWlanInterfaces(); }, 0, {-1, -3}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.world);
    sim::ResetWlan();
    rec().Clear();
    row.arrange();
    EXPECT_EQ(api().TurnOnWiFi(&Recorder::OnWiFiResult), row.result);
    EXPECT_EQ(rec().WiFiResults(), Pairs({row.report}));
    if (row.radioOnAfter) {
      EXPECT_TRUE(sim::WlanInterface(guid).config.softwareRadioOn);
    }
    EXPECT_EQ(sim::OpenWlanHandleCount(), 0u);
  }
}

TEST_F(Wlan, GetWlanAdapterInfoGivesTheAdaptersAddressesOnTheNetworkAskedFor) {
  struct Row {
    const char* description;
    const char* ssid;
    bool tethering;
    const char* ip;
    const char* gateway;
    std::uint8_t connected;
  };
  const Row rows[] = {
      {sim::kDefaultWlanDescription, sim::kHomeSsid, false, "192.168.1.23", "192.168.1.1", 1},
      {sim::kDefaultWlanDescription, sim::kHotspotSsid, false, "", "", 0},
      {"Remote NDIS Compatible Device", "", true, "192.168.42.23", "192.168.42.129", 1},
      {"Remote NDIS Compatible Device", "", false, "", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.description) + " / " + row.ssid);
    sim::ResetWlan();
    if (row.tethering) sim::PlugInUsbTethering();
    char ip[256] = "unset";
    char gateway[256] = "unset";
    char* ipOut = ip;
    char* gatewayOut = gateway;
    std::uint8_t connected = 7;
    api().GetWlanAdapterInfo(row.description, row.ssid, &ipOut, &gatewayOut, &connected);
    EXPECT_STREQ(ip, row.ip);
    EXPECT_STREQ(gateway, row.gateway);
    EXPECT_EQ(connected, row.connected);
  }
}

// ---- Network monitoring ---------------------------------------------------------------------------

class Network : public ProductTest {};

TEST_F(Network, ConnectivityAndCategoryChangesReachTheCallback) {
  api().start();
  api().SetNetWorkChangedCallback(&Recorder::OnNetworkChanged);
  // Wine's COM made the Network List Manager of the netprofm stand-in, and the library's sink is
  // advised on its connection point.
  EXPECT_EQ(sim::NetworkListManagers(), 1u);
  EXPECT_EQ(sim::NetworkEventSinks(), 1u);
  EXPECT_EQ(api().GetCurrentNetWorkType(), 1);
  EXPECT_TRUE(rec().Logged("Got private Network"));

  const std::string home = sim::Networks().at(0).id;
  ASSERT_TRUE(sim::SetNetworkConnectivity(home, sim::kIpv4Internet | sim::kIpv4LocalNetwork | sim::kIpv6Internet));
  ASSERT_TRUE(rec().WaitUntil([] { return rec().NetworkValues().size() == 1; }, 2s));
  ASSERT_TRUE(sim::SetNetworkCategory(home, sim::kCategoryPublic));
  ASSERT_TRUE(rec().WaitUntil([] { return rec().NetworkValues().size() == 2; }, 2s));
  ASSERT_TRUE(sim::SetNetworkConnectivity(home, 0));
  ASSERT_TRUE(rec().WaitUntil([] { return rec().NetworkValues().size() == 3; }, 2s));
  EXPECT_EQ(rec().NetworkValues(), (std::vector<int>{0x460, -1, 0}));
  EXPECT_TRUE(rec().Logged("NetworkConnectivityChanged has network, m_bIsHibernate=0"));
  EXPECT_TRUE(rec().Logged("Got Public Network"));  // the category change classifies first

  api().stop();
  EXPECT_EQ(sim::NetworkEventSinks(), 0u);  // unadvised with the context
}

TEST_F(Network, AnIpInterfaceChangeReachesTheBroadcast) {
  api().start();
  ASSERT_EQ(sim::IpInterfaceRegistrations(), 1u);
  EXPECT_EQ(sim::ChangeIpInterface(7), 1);
  ASSERT_TRUE(rec().WaitUntil([] { return !rec().EventsNamed("network_state_changed_action").empty(); }, 2s));
  EXPECT_EQ(rec().EventsNamed("network_state_changed_action")[0].payload, "");
  EXPECT_TRUE(rec().WaitForLog("send network_state_changed_action", 1s));
  api().stop();
  EXPECT_EQ(sim::IpInterfaceRegistrations(), 0u);  // CancelMibChangeNotify2
}

// The host that starts the library on a thread without COM: the system's COM refuses to make the
// Network List Manager there (CO_E_NOTINITIALIZED), so the library has no networks and no events.
class NetworkWithoutCom : public ProductTest {
 protected:
  NetworkWithoutCom() : ProductTest(false) {}
};

TEST_F(NetworkWithoutCom, StartedOnAThreadWithoutComTheLibraryHasNoListManager) {
  api().start();
  EXPECT_EQ(sim::NetworkListManagers(), 0u);
  EXPECT_EQ(sim::NetworkEventSinks(), 0u);
  EXPECT_EQ(api().GetCurrentNetWorkType(), -1);
  EXPECT_TRUE(rec().Logged("Got none  Network"));
  // IP Helper needs no COM: its notifications still arrive.
  EXPECT_EQ(sim::IpInterfaceRegistrations(), 1u);
}

// ---- The decode probe ---------------------------------------------------------------------------

class Decode : public ProductTest {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) {
      GTEST_SKIP() << "Direct3D 9 under Wine needs a display: DISPLAY is not set (the test "
                      "command runs the Windows build's tests under Xvfb)";
    }
    ProductTest::SetUp();
    // The system's own answer, to compare the library's with.
    using Create = IDirect3D9*(WINAPI*)(UINT);
    HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(d3d9, "Direct3DCreate9")));
    ASSERT_NE(create, nullptr);
    IDirect3D9* d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr) << "DISPLAY is set, but Wine's Direct3D 9 has nothing to show on: "
                               "was this Wine session's desktop started without it? "
                               "(wineserver -k ends the session)";
    ASSERT_EQ(d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &system_), D3D_OK);
    d3d->Release();
  }
  D3DADAPTER_IDENTIFIER9 system_{};
};

TEST_F(Decode, TheAdapterIdentityIsWinesDirect3D9s) {
  api().start();
  EXPECT_NE(system_.VendorId, 0u);
  EXPECT_EQ(api().GetD3DAdapterVendorId(), system_.VendorId);
  EXPECT_EQ(api().GetD3DAdapterDeviceId(), system_.DeviceId);
  EXPECT_TRUE(rec().Errors("MediaCodec").empty()) << ::testing::PrintToString(rec().Errors());
}

TEST_F(Decode, TheDecoderListComesFromTheDxva2StandIn) {
  struct Row {
    const char* decoders;
    std::vector<plat::GUID> guids;
    std::uint32_t format;
    int h265;
  };
  const Row rows[] = {
      {"HEVC Main", sim::DecodersHevcMain(), 3, 1},
      {"HEVC Main10", sim::DecodersHevcMain10(), 3, 1},
      {"H.264 only", sim::DecodersH264Only(), 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.decoders);
    rec().Clear();
    sim::GraphicsConfig graphics;
    graphics.adapters[0].decoderGuids = row.guids;
    sim::SetGraphics(graphics);
    api().start();  // a new context: a new probe
    EXPECT_EQ(api().getSupportedDecoderFormat(), 1u);
    api().InitSupportedDecoderFormat();
    ASSERT_TRUE(rec().WaitForLog("m_supportedDecodeMediaFormat = " + std::to_string(row.format), 5s))
        << ::testing::PrintToString(rec().Messages());
    EXPECT_EQ(api().getSupportedDecoderFormat(), row.format);
    EXPECT_TRUE(rec().Logged("support H265: " + std::to_string(row.h265)));
    // One attempt: Wine's device on the desktop window, the stand-in's manager and service.
    EXPECT_TRUE(rec().Logged("try init times:0"));
    EXPECT_FALSE(rec().Logged("try init times:1"));
    api().stop();
    // The world's manager, device handle, service and GUID array all given back.
    auto held = sim::GetGraphicsResources();
    EXPECT_EQ(held.deviceManagers, 0);
    EXPECT_EQ(held.deviceHandles, 0);
    EXPECT_EQ(held.decoderServices, 0);
    EXPECT_EQ(held.guidArrays, 0);
  }
}

// ---- The radio check's classic search -------------------------------------------------------------

class RadioCheck : public ProductTest {
 protected:
  static std::vector<std::string> RadioEvents() {
    std::vector<std::string> out;
    for (auto& e : rec().EventsNamed("ble_state_changed_action")) out.push_back(e.payload);
    return out;
  }
  static bool RadioEventCount(std::size_t n) {
    return rec().WaitUntil([n] { return RadioEvents().size() == n; }, 2s);
  }
};

TEST_F(RadioCheck, TheClassicSearchFindsTheRadioComeAndGo) {
  api().start();
  ASSERT_TRUE(RadioEventCount(1));
  // A radio. Its LE roles need the system's version check, which the default prefix fails
  // (Windows 7): no role is asked for, both are 0.
  EXPECT_EQ(RadioEvents()[0], "{\"state\":1,\"central\":0,\"peripheral\":0}");
  EXPECT_TRUE(rec().Logged("isVersionOK : 0"));

  sim::UnplugBluetoothAdapter();
  api().OnHardWareChanged();
  ASSERT_TRUE(RadioEventCount(2));
  EXPECT_EQ(RadioEvents()[1], "{\"state\":0,\"central\":0,\"peripheral\":0}");

  sim::PlugInBluetoothAdapter();
  api().OnHardWareChanged();
  ASSERT_TRUE(RadioEventCount(3));
  EXPECT_EQ(RadioEvents()[2], "{\"state\":1,\"central\":0,\"peripheral\":0}");
  EXPECT_TRUE(rec().WaitUntil([] { return sim::OpenRadioHandles() == 0; }, 1s));
}

// ---- The version check ---------------------------------------------------------------------------

class VersionCheck : public ProductTest {};

TEST_F(VersionCheck, OnTheDefaultPrefixTurnOnBlueToothFindsTheSystemTooOld) {
  // The system's own answer first: Wine's default prefix is Windows 7 (build 7601).
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.dwBuildNumber = 15063;
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_BUILDNUMBER,
                                  VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER_EQUAL)));

  api().TurnOnBlueTooth(&Recorder::OnBlueToothResult);
  EXPECT_EQ(rec().BlueToothResults(), std::vector<int>{1});
  EXPECT_TRUE(rec().Logged("isVersionOK : 0"));
  EXPECT_TRUE(rec().Logged("ReEnableBle FAILUE"));
  EXPECT_TRUE(sim::RadioSwitchRequests().empty());
}

// ---- The lock screen ---------------------------------------------------------------------------

class LockScreen : public ProductTest {};

TEST_F(LockScreen, WinesLockWorkStationRefusesSoEveryCallTriesAgain) {
  // What Wine answers: LockWorkStation is not implemented there.
  SetLastError(0);
  EXPECT_FALSE(LockWorkStation());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

  EXPECT_EQ(api().LockScreen(), 0);
  EXPECT_EQ(api().LockScreen(), 0);  // nothing recorded as locked: it tried again
  api().OnLockScreen(1);
  EXPECT_EQ(api().LockScreen(), 1);  // known to be locked: no system call
  api().OnLockScreen(0);
  EXPECT_EQ(api().LockScreen(), 0);
}

}  // namespace
