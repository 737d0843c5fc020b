// Every export of the product on plain Wine: Wine's own system DLLs (its WLAN service without an
// interface, IP Helper and SetupAPI with the machine's own adapters and devices, its Network
// List Manager, DXVA2 and Direct3D 9), but for the classic radio search, whose Wine version
// aborts the process: that one is the stand-in, over a world without a Bluetooth radio. So this
// is a PC without the hardware the library serves, and each export gives its documented answer
// for that within its bound, and nothing crashes. The Windows Runtime classes are missing: those
// the product reaches through their binary interface fail with the system's REGDB_E_CLASSNOTREG
// (for which Wine has no message text), the others answer "Class not registered" in the product
// for now; those exports take their documented failure paths and log their error lines.
#include <d3d9.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RealPlatformFixture.h"
#include "sim/Radio.h"

using namespace realhost;

namespace {

constexpr std::uint64_t kPhone = 0x0022AB34CD77ull;

// One export call: what it returns (0 for an export without a result), how long it may block
// (its documented longest wait, and room for Wine), the log lines it must write (they may come
// from a platform thread shortly after the call returned), and what else to check then (what
// reached the host's callbacks).
struct Call {
  const char* what;
  std::function<std::int64_t()> call;
  std::int64_t result;
  std::chrono::milliseconds bound;
  std::vector<std::string> lines;
  std::function<void()> then = [] {};
};

class PlainWine : public ProductTest {
 protected:
  void SetUp() override {
    sim::UnplugBluetoothAdapter();  // behind the classic radio search: no radio
    ProductTest::SetUp();
  }

  void Run(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      SCOPED_TRACE(c.what);
      rec().Clear();
      const auto began = std::chrono::steady_clock::now();
      const std::int64_t result = c.call();
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - began);
      EXPECT_EQ(result, c.result);
      EXPECT_LE(took.count(), c.bound.count());
      for (const std::string& line : c.lines) {
        EXPECT_TRUE(rec().WaitForLog(line, 2s)) << line << "\n"
                                                << ::testing::PrintToString(rec().Messages());
      }
      c.then();
    }
  }

  std::vector<std::string> RadioEvents() {
    std::vector<std::string> out;
    for (auto& e : rec().EventsNamed("ble_state_changed_action")) out.push_back(e.payload);
    return out;
  }
};

constexpr const char* kNoRadio = "{\"state\":0,\"central\":0,\"peripheral\":0}";

TEST_F(PlainWine, TheLibraryFrameStartsAndStops) {
  Run({
      {"start", [&] { api().start(); return 0; }, 0, 5s,
       {"CNativeContext created",
        // The USB phone watcher is a Windows Runtime device watcher: Wine has DeviceInformation,
        // but not its watchers of a kind (IDeviceInformationStatics2).
        "start HRESULT:Not implemented.(80004001)"}},
  });
  // The context's radio check: no radio.
  ASSERT_TRUE(rec().WaitUntil([&] { return !RadioEvents().empty(); }, 2s));
  EXPECT_EQ(RadioEvents()[0], kNoRadio);
  // A null callback uninstalls: the library goes on without it.
  api().log_func(nullptr);
  api().broadcast_send_func(nullptr);
  api().ble_on_raw_data_func(nullptr);
  api().notify_response_func(nullptr);
  api().OnHardWareChanged();
  api().GetCurrentNetWorkType();
  rec().Install(api());
  Run({
      {"stop", [&] { api().stop(); return 0; }, 0, 5s, {"CNativeContext destroyed"}},
  });
}

TEST_F(PlainWine, TheBleLinkHasNoBluetooth) {
  const std::uint8_t data[4] = {1, 2, 3, 4};
  Run({
      // Wine has no GATT service provider: nothing is published, no advertising status comes.
      {"ble_start_advertise", [&] { api().ble_start_advertise(data, sizeof data); return 0; }, 0, 1s,
       {"Create gatt service", WineHasNoClass("StartAdvertise Exception")},
       [&] { EXPECT_TRUE(rec().EventsNamed("ble_adv_state_changed_action").empty()); }},
      {"ble_stop_advertise", [&] { api().ble_stop_advertise(); return 0; }, 0, 1s,
       {"StopAdvertise done"}},
      // Wine has no BluetoothLEDevice: the device lookup fails, nothing was connected, so
      // nothing is closed or reported.
      {"ble_connect", [&] { return std::int64_t{api().ble_connect(kPhone)}; }, 33, 15s,
       {WineHasNoClass("connectGattService Exception")},
       [&] { EXPECT_TRUE(rec().EventsNamed("ble_device_state_changed").empty()); }},
      {"ble_send", [&] { return std::int64_t{api().ble_send(kPhone, 1826, data, sizeof data)}; },
       37, 15s, {}},
      {"ble_disconnect", [&] { api().ble_disconnect(kPhone); return 0; }, 0, 5s, {}},
      {"ble_disconnect_all", [&] { api().ble_disconnect_all(); return 0; }, 0, 5s,
       {"disconnect all"}},
  });
}

TEST_F(PlainWine, DiscoveryAndPairingHaveNoBluetooth) {
  // Wine has no advertisement watcher, Bluetooth adapter or Bluetooth devices: each lookup or
  // activation fails with Wine's answer.
  Run({
      {"ble_start_scan", [&] { api().ble_start_scan(); return 0; }, 0, 1s,
       {WineHasNoClass("StartScan Exception")}},
      {"ble_stop_scan", [&] { api().ble_stop_scan(); return 0; }, 0, 1s, {"StopScan"}},
      // A failed query is reported as its time-out, at once.
      {"ble_adapter_addr", [&] { return static_cast<std::int64_t>(api().ble_adapter_addr()); }, 0,
       2500ms, {"AdapterAddr timeout"}},
      // Wine has no BluetoothLEDevice for the LE device's lookup.
      {"ble_is_paired", [&] { return std::int64_t{api().ble_is_paired(kPhone)}; }, 0, 2500ms,
       {WineHasNoClass("GetPairing Exception")}},
      {"bt_is_paired", [&] { return std::int64_t{api().bt_is_paired(kPhone)}; }, 0, 2500ms,
       {WineHasNoClass("Classic GetPairing Exception")}},
      {"ble_pairing", [&] { api().ble_pairing(kPhone); return 0; }, 0, 1s,
       {WineHasNoClass("GetPairing Exception"), "Pairing done"}},
      {"bt_unpairing", [&] { api().bt_unpairing(kPhone, 1); return 0; }, 0, 1s,
       {WineHasNoClass("Classic GetPairing Exception"), "unpairing done"}},
  });
  // A start that failed tells the host so.
  Run({{"ble_start_scan again", [&] { api().ble_start_scan(); return 0; }, 0, 1s, {}}});
  ASSERT_TRUE(rec().WaitUntil([] { return !rec().EventsNamed("ble_scan_stopped_action").empty(); }, 2s));
  EXPECT_EQ(rec().EventsNamed("ble_scan_stopped_action")[0].payload, "{\"reason\":-1}");
}

TEST_F(PlainWine, TheRadioAndTheAudioSinkHaveNoBluetooth) {
  Run({
      // The default prefix is older than build 15063: each step fails at once, one retry 2 s later.
      {"TurnOnBlueTooth", [&] { api().TurnOnBlueTooth(&Recorder::OnBlueToothResult); return 0; }, 0,
       4500ms, {"isVersionOK : 0", "ReEnableBle FAILUE"},
       [] { EXPECT_EQ(rec().BlueToothResults(), std::vector<int>{1}); }},
      {"OnHardWareChanged", [&] { api().OnHardWareChanged(); return 0; }, 0, 1s, {kNoRadio}},
      // Wine has no AudioPlaybackConnection, and its FormatMessage no text for
      // REGDB_E_CLASSNOTREG (Windows says "Class not registered").
      {"a2dp_open", [&] { api().a2dp_open(kPhone); return 0; }, 0, 1s,
       {"Open Exception HRESULT:(80040154)"}},
      {"a2dp_close", [&] { api().a2dp_close(kPhone); return 0; }, 0, 1s,
       {"a2dp device Not found"}},
  });
}

TEST_F(PlainWine, WiFiDirectHasNoAdapter) {
  Run({
      // Wine has no Wi-Fi Direct publisher, and its FormatMessage no text for
      // REGDB_E_CLASSNOTREG (Windows says "Class not registered").
      {"wifidirect_start", [&] { api().wifidirect_start(); return 0; }, 0, 1s,
       {"Start exception HRESULT:(80040154)"}},
      {"wifidirect_stop", [&] { api().wifidirect_stop(); return 0; }, 0, 1s, {"Stop done"}},
  });
  ASSERT_TRUE(rec().WaitUntil([] { return !rec().EventsNamed("wifi_direct_state_changed").empty(); }, 2s));
  EXPECT_EQ(rec().EventsNamed("wifi_direct_state_changed")[0].payload, "{\"state\":0}");
}

TEST_F(PlainWine, TheHotspotLinkHasNoWiFiInterface) {
  // Wine's WLAN service opens, but has no interface.
  Run({
      {"StartTessalyHotSpotThread",
       [&] {
         return std::int64_t{api().StartTessalyHotSpotThread("Wavelace-77AB", "pass-phrase-77", 1, 4,
                                                             &Recorder::OnHotspotStatus, 0) != nullptr};
       },
       1, 1s, {}},
  });
  ASSERT_TRUE(rec().WaitForLog("ConnectWiFiThread end......", 4s));
  ASSERT_TRUE(rec().WaitForLog("CheckUSBTethering end......", 4s));
  EXPECT_EQ(rec().HotspotCount(-2, 1), 1u);
  EXPECT_EQ(rec().HotspotCount(-3, 1), 2u);
  EXPECT_EQ(rec().HotspotCount(9, 2), 1u);  // no phone on USB by the time limit
  EXPECT_TRUE(rec().Logged("Not Found WiFi adapter"));

  char ip[256] = "unset";
  char gateway[256] = "unset";
  char* ipOut = ip;
  char* gatewayOut = gateway;
  std::uint8_t connected = 7;
  Run({
      {"StopTessalyHotSpotThread", [&] { return std::int64_t{api().StopTessalyHotSpotThread()}; }, 0,
       1s, {}},
      {"StopWiFi", [&] { return std::int64_t{api().StopWiFi("Wavelace-77AB", nullptr, &Recorder::OnDisconnect)}; },
       1, 3s, {}, [] { EXPECT_EQ(rec().DisconnectCodes(), std::vector<int>{2}); }},
      {"ClearAllTessalyHotSpot", [&] { api().ClearAllTessalyHotSpot(); return 0; }, 0, 1s, {}},
      {"TurnOnWiFi", [&] { return std::int64_t{api().TurnOnWiFi(&Recorder::OnWiFiResult)}; }, 0, 1s, {},
       [] { EXPECT_EQ(rec().WiFiResults(), (std::vector<std::pair<int, int>>{{-1, -3}})); }},
      {"GetWlanAdapterInfo",
       [&] {
         api().GetWlanAdapterInfo("Intel(R) Wi-Fi 6 AX201 160MHz", "HomeNet", &ipOut, &gatewayOut,
                                  &connected);
         return 0;
       },
       0, 1s, {}},
  });
  EXPECT_STREQ(ip, "");
  EXPECT_STREQ(gateway, "");
  EXPECT_EQ(connected, 0);
}

TEST_F(PlainWine, NetworkMonitoringHearsWinesNetworkListManager) {
  api().SetNetWorkChangedCallback(&Recorder::OnNetworkChanged);  // makes the context
  // Wine's list manager shows the machine's own networks, so the type is whichever it lists;
  // the line says which.
  const std::vector<std::pair<std::int32_t, const char*>> answers = {
      {-1, "Got none  Network"}, {0, "Got no internet Network"}, {0, "Got Public Network"},
      {1, "Got private Network"}, {2, "Got domain Network"}};
  const std::int32_t type = api().GetCurrentNetWorkType();
  bool told = false;
  for (auto& [value, line] : answers) told = told || (type == value && rec().Logged(line));
  EXPECT_TRUE(told) << type << " " << ::testing::PrintToString(rec().Messages());
  Run({
      {"NetWorkHibernate", [&] { api().NetWorkHibernate(); return 0; }, 0, 1s, {}},
      {"GetCurrentNetWorkType hibernating", [&] { return std::int64_t{api().GetCurrentNetWorkType()}; },
       -1, 1s, {"System is hibernate ignore network changed event,netWorkState=-1"}},
      {"NetWorkByWakeup", [&] { api().NetWorkByWakeup(); return 0; }, 0, 1s, {}},
      {"GetCurrentNetWorkType awake", [&] { return std::int64_t{api().GetCurrentNetWorkType()}; },
       type, 1s, {}},
  });
}

TEST_F(PlainWine, TheLockScreenIsRefusedByWine) {
  Run({
      {"OnLockScreen", [&] { api().OnLockScreen(0); return 0; }, 0, 1s, {}},
      {"LockScreen", [&] { return std::int64_t{api().LockScreen()}; }, 0, 1s, {}},
  });
}

TEST_F(PlainWine, ToastsHaveNoNotifier) {
  ToastRegistryLock lock;
  Run({
      {"SetToastAppTitle", [&] { api().SetToastAppTitle(L"Tessaly Link"); return 0; }, 0, 1s, {}},
      {"notify_show", [&] { return std::int64_t{api().notify_show("<toast/>", "tag", "group", 0)}; },
       9, 1s, {PlatformError("onWinNotify -> Notification status err", REGDB_E_CLASSNOTREG)}},
      {"notify_cancel", [&] { api().notify_cancel("tag", "group"); return 0; }, 0, 1s,
       {"onCancelNotify -> Notification status err"}},
      {"notify_show_progress",
       [&] {
         return std::int64_t{api().notify_show_progress("<toast/>", "tag", "group", "Sending", "photo.jpg",
                                                        "0.5", "Progress", "50 %", "Sending...", 0)};
       },
       9, 1s, {"onNotifyProgress -> Notification status err"}},
      {"notify_update_progress",
       [&] {
         return std::int64_t{api().notify_update_progress("tag", "group", "Sending", "photo.jpg", "0.7",
                                                          "Progress", "70 %", "Sending...")};
       },
       9, 1s, {"onUpdateProgress -> Notification status err"}},
  });
}

TEST_F(PlainWine, TheDecodeProbeFindsNoHardwareDecoder) {
  // The system's own Direct3D 9: an adapter under a display (Xvfb), none without one.
  D3DADAPTER_IDENTIFIER9 system{};
  using Create = IDirect3D9*(WINAPI*)(UINT);
  HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
  ASSERT_NE(d3d9, nullptr);
  auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(d3d9, "Direct3DCreate9")));
  ASSERT_NE(create, nullptr);
  if (IDirect3D9* d3d = create(D3D_SDK_VERSION)) {
    d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &system);
    d3d->Release();
  }
  const bool direct3D = system.VendorId != 0;
  if (HaveDisplay()) {
    EXPECT_TRUE(direct3D) << "DISPLAY is set, but Wine's Direct3D 9 has no adapter: was this Wine "
                             "session's desktop started without it? (wineserver -k ends the session)";
  }

  const std::vector<std::string> noDirect3D = {"Direct3DCreate9 failed."};
  Run({
      {"GetD3DAdapterVendorId", [&] { return std::int64_t{api().GetD3DAdapterVendorId()}; },
       system.VendorId, 2s, direct3D ? std::vector<std::string>{} : noDirect3D},
      {"GetD3DAdapterDeviceId", [&] { return std::int64_t{api().GetD3DAdapterDeviceId()}; },
       system.DeviceId, 2s, direct3D ? std::vector<std::string>{} : noDirect3D},
      {"InitSupportedDecoderFormat", [&] { api().InitSupportedDecoderFormat(); return 0; }, 0, 1s,
       {"try init times:0"}},
      {"getSupportedDecoderFormat", [&] { return std::int64_t{api().getSupportedDecoderFormat()}; }, 1,
       1s, {}},
  });
  if (direct3D) {
    // Wine's DXVA2 lists no decoder (GetDecoderDeviceGuids is not implemented there): the
    // probe ends after one attempt without H.265.
    EXPECT_TRUE(rec().WaitForLog("m_supportedDecodeMediaFormat = 1", 5s));
    EXPECT_TRUE(rec().Logged("support H265: 0"));
  }
  EXPECT_EQ(api().getSupportedDecoderFormat(), 1u);
  // Without Direct3D the probe waits 5 s between attempts; stop ends it at once.
  Run({{"stop", [&] { api().stop(); return 0; }, 0, 1s,
        direct3D ? std::vector<std::string>{} : std::vector<std::string>{"m_supportedDecodeMediaFormat = 1"}}});
}

}  // namespace
