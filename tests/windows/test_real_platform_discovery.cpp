// Discovery, pairing and the radio on the real platform's Windows Runtime classes, under Wine:
// the product NativeAPI.dll activates the advertisement watcher and its filter, the Bluetooth
// adapter with its radio, Bluetooth devices and their pairing by their system class names, and
// the stand-in runtime component (NativeSimRuntime.dll, named by this program's manifest) answers
// them from the simulated world, which the test drives through the control API in real time. The
// radio's classic search is the bluetoothapis stand-in's. Wine presents Windows 10 to this
// program (its fixture), so the radio control passes its build check.
//
// The same observable results as the simulated suite's cases (test_ble_watcher.cpp,
// test_ble_watcher_pairing.cpp, test_radio.cpp); each case is short.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "RealPlatformFixture.h"
#include "plat/Bluetooth.h"
#include "sim/Advertiser.h"
#include "sim/Devices.h"
#include "sim/Radio.h"
#include "sim/World.h"

using namespace realhost;

namespace {

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;
const std::string kAddr = "A1B2C3D4E5F6";

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<std::string>;

// The library's lines of the unit tagged "Ble", in order.
Messages BleMessages() {
  Messages out;
  for (const auto& line : Recorder::Get().Logs()) {
    if (line.tag == "Ble") out.push_back(line.message);
  }
  return out;
}

Messages Join(std::initializer_list<Messages> parts) {
  Messages out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::string> Payloads(const std::string& action) {
  std::vector<std::string> out;
  for (const auto& e : Recorder::Get().EventsNamed(action)) out.push_back(e.payload);
  return out;
}

// How many objects of the stand-in runtime component are alive (-1 when it is not loaded).
long StandInObjects() {
  HMODULE component = GetModuleHandleW(L"NativeSimRuntime.dll");
  if (!component) return -1;
  using Count = LONG(WINAPI*)();
  auto count = reinterpret_cast<Count>(
      reinterpret_cast<void*>(GetProcAddress(component, "NativeSimRuntimeLiveObjects")));
  return count ? count() : -1;
}

// Once the library has stopped (and let go of its watcher), every object the stand-in handed
// the product (watchers, filters, advertisements, event arguments, adapters, radios, devices,
// device information, pairings, custom pairings, requests, results, operations, collections,
// buffers) has been given back: the product's reference counts are right on every path the
// case took.
class StandInTest : public ProductTest {
 protected:
  void TearDown() override {
    api().ble_stop_scan();
    ProductTest::TearDown();
    EXPECT_TRUE(rec().WaitUntil([] { return StandInObjects() == 0; }, 2000ms))
        << StandInObjects() << " objects of the stand-in are still held";
  }
};

// ---- Scanning -----------------------------------------------------------------------------

class Scan : public StandInTest {};

TEST_F(Scan, APhoneAdvertisingTheLinkServiceReachesTheHost) {
  api().ble_start_scan();
  EXPECT_EQ(BleMessages(), Messages({"StartScan", "StartScan success"}));
  // The watcher the product made through the binary interface, as the world sees it.
  auto watchers = sim::AdvertisementWatchers();
  ASSERT_EQ(watchers.size(), 1u);
  EXPECT_EQ(watchers[0].status, 1);        // Started
  EXPECT_EQ(watchers[0].scanningMode, 0);  // Passive
  ASSERT_EQ(watchers[0].filterServiceUuids.size(), 1u);
  EXPECT_EQ(watchers[0].filterServiceUuids[0], plat::BluetoothUuidHelper::FromShortId(0x5246));
  EXPECT_EQ(watchers[0].receivedHandlers, 1u);
  EXPECT_EQ(watchers[0].stoppedHandlers, 1u);

  EXPECT_EQ(sim::Advertise(sim::LinkAdvertisement(kPhone, {1, 2, 3})), 1);
  EXPECT_EQ(sim::Advertise(sim::LinkScanResponse(kPhone, {9, 8}, "Pixel")), 1);
  EXPECT_EQ(sim::Advertise(sim::LinkScanResponse(kPhone, {}, "Pixel")), 1);
  // Another phone, not advertising the link service, is filtered out by the platform.
  sim::AdvertisementPacket other;
  other.address = 0x112233445566ull;
  other.sections = {sim::ServiceUuidList16({0x180D}), sim::ServiceData16(0x5246, {1})};
  EXPECT_EQ(sim::Advertise(other), 0);

  ASSERT_TRUE(rec().WaitUntil([] { return rec().Raw().size() == 3; }, 3s)) << rec().Raw().size();
  auto raw = rec().Raw();
  for (const auto& r : raw) EXPECT_EQ(r.address, kPhone);
  EXPECT_EQ(raw[0].id, 21062);
  EXPECT_EQ(raw[0].bytes, Bytes({1, 2, 3}));
  EXPECT_EQ(raw[1].id, 1824);
  EXPECT_EQ(raw[1].bytes, Bytes({9, 8}));
  EXPECT_EQ(raw[2].id, 9);
  EXPECT_EQ(raw[2].bytes, Bytes({'P', 'i', 'x', 'e', 'l'}));

  // The host's stop: the handlers go first, so the platform's stop reaches nobody; the
  // product lets the watcher go.
  rec().Clear();
  api().ble_stop_scan();
  EXPECT_EQ(BleMessages(), Messages({"StopScan", "StopScan Done"}));
  EXPECT_TRUE(rec().WaitUntil([] { return sim::AdvertisementWatchers().empty(); }, 2s));
  EXPECT_TRUE(Payloads("ble_scan_stopped_action").empty());
}

TEST_F(Scan, AStopByThePlatformIsReportedWithItsReasonAndTheNextStartRestartsTheWatcher) {
  struct Row {
    std::int32_t error;  // BluetoothError
    const char* payload;
    const char* line;
  };
  const Row rows[] = {
      {1, "{\"reason\":1}", "WathcerStopped, reason:1"},  // RadioNotAvailable
      {2, "{\"reason\":2}", "WathcerStopped, reason:2"},  // ResourceInUse
  };
  api().ble_start_scan();
  std::uint32_t starts = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    rec().Clear();
    EXPECT_EQ(sim::StopAdvertisementWatchers(row.error), 1);
    ASSERT_TRUE(rec().WaitUntil([] { return !Payloads("ble_scan_stopped_action").empty(); }, 2s));
    EXPECT_EQ(Payloads("ble_scan_stopped_action"), std::vector<std::string>({row.payload}));
    EXPECT_EQ(rec().LineOf(row.line).level, 3);
    EXPECT_EQ(sim::AdvertisementWatchers()[0].status, 4);  // Aborted

    rec().Clear();
    api().ble_start_scan();
    ++starts;
    EXPECT_EQ(BleMessages(), Messages({"StartScan", "StartScan again"}));
    auto watchers = sim::AdvertisementWatchers();
    ASSERT_EQ(watchers.size(), 1u);
    EXPECT_EQ(watchers[0].status, 1);
    EXPECT_EQ(watchers[0].starts, starts);
    EXPECT_EQ(watchers[0].receivedHandlers, 1u);  // not registered again
    EXPECT_EQ(watchers[0].stoppedHandlers, 1u);
  }
}

TEST_F(Scan, WithTheRadioOffTheWatcherStopsAtOnceAndSaysWhy) {
  sim::SetRadioOn(false);
  api().ble_start_scan();
  ASSERT_TRUE(rec().WaitUntil([] { return !Payloads("ble_scan_stopped_action").empty(); }, 2s));
  EXPECT_EQ(Payloads("ble_scan_stopped_action"), std::vector<std::string>({"{\"reason\":1}"}));
  EXPECT_TRUE(rec().Logged("StartScan success"));
  EXPECT_TRUE(rec().Logged("WathcerStopped, reason:1"));
}

// ---- The adapter's address, pairing state, pairing and unpairing ---------------------------

class Pairing : public StandInTest {
 protected:
  static sim::LeDeviceConfig Phone(bool paired) {
    sim::LeDeviceConfig phone;
    phone.address = kPhone;
    phone.name = "Pixel";
    phone.pairing.paired = paired;
    return phone;
  }
  static sim::ClassicDeviceConfig ClassicPhone(bool paired) {
    sim::ClassicDeviceConfig phone;
    phone.address = kPhone;
    phone.name = "Pixel";
    phone.pairing.paired = paired;
    return phone;
  }
  static Messages LeLookup() {
    return {"GetPairing. addr:" + kAddr, "bleDevice name:Pixel", "bleDeviceInfo name:Pixel"};
  }
  static Messages ClassicLookup() {
    return {"getClassicPairing. addr:" + kAddr, "Classic bleDevice name:Pixel",
            "Classic bleDeviceInfo name:Pixel"};
  }
};

TEST_F(Pairing, TheAdaptersAddress) {
  EXPECT_EQ(api().ble_adapter_addr(), 0x0012AB34CD56ull);
  auto adapter = sim::GetBluetoothAdapter();
  adapter.address = 0x00AABBCCDDEEull;
  sim::SetBluetoothAdapter(adapter);
  EXPECT_EQ(api().ble_adapter_addr(), 0x00AABBCCDDEEull);
  // No adapter: the lookup completes with none, which is no time-out.
  sim::UnplugBluetoothAdapter();
  rec().Clear();
  EXPECT_EQ(api().ble_adapter_addr(), 0u);
  EXPECT_EQ(BleMessages(), Messages({"AdapterAddr"}));
}

TEST_F(Pairing, PairedStateOfLeAndClassicDevices) {
  struct Row {
    const char* world;
    bool le, classic;  // which of the phone's sides the PC knows, paired
    std::uint32_t blePaired, btPaired;
    Messages bleLookup, btLookup;  // after the query's first two lines
  };
  const Row rows[] = {
      {"paired both ways", true, true, 1, 1, {"bleDevice name:Pixel", "bleDeviceInfo name:Pixel"},
       {"Classic bleDevice name:Pixel", "Classic bleDeviceInfo name:Pixel"}},
      {"paired as LE only", true, false, 1, 0, {"bleDevice name:Pixel", "bleDeviceInfo name:Pixel"},
       {"Classic device is null"}},
      {"known to nobody", false, false, 0, 0, {"device is null"}, {"Classic device is null"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.world);
    sim::RemoveLeDevice(kPhone);
    sim::RemoveClassicDevice(kPhone);
    if (row.le) sim::AddLeDevice(Phone(true));
    if (row.classic) sim::AddClassicDevice(ClassicPhone(true));
    rec().Clear();
    EXPECT_EQ(api().ble_is_paired(kPhone), row.blePaired);
    EXPECT_EQ(BleMessages(), Join({{"IsPairing. addr:" + kAddr, "GetPairing. addr:" + kAddr}, row.bleLookup}));
    rec().Clear();
    EXPECT_EQ(api().bt_is_paired(kPhone), row.btPaired);
    EXPECT_EQ(BleMessages(),
              Join({{"isClassicBtPaired. addr:" + kAddr, "getClassicPairing. addr:" + kAddr}, row.btLookup}));
  }
  // A phone the PC knows as not paired.
  sim::AddLeDevice(Phone(false));
  EXPECT_EQ(api().ble_is_paired(kPhone), 0u);
}

TEST_F(Pairing, PairingByNumericComparison) {
  sim::AddLeDevice(Phone(false));
  api().ble_pairing(kPhone);
  ASSERT_TRUE(rec().WaitForLog("Pairing done", 3s)) << ::testing::PrintToString(BleMessages());
  EXPECT_EQ(BleMessages(), Join({{"Pairing. addr:" + kAddr}, LeLookup(),
                                 {"PairAsync start ", "Accept Pairing Request", "PairAsync result:0",
                                  "Pairing done"}}));
  EXPECT_TRUE(sim::IsPaired(kPhone));
  auto attempts = sim::PairingAttempts();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].kindsOffered, 8u);  // ConfirmPinMatch only
  EXPECT_EQ(attempts[0].minProtectionLevel, 0);
  EXPECT_EQ(attempts[0].requestKinds, std::vector<std::uint32_t>({8}));
  EXPECT_EQ(attempts[0].accepted, std::vector<bool>({true}));

  rec().Clear();
  EXPECT_EQ(api().ble_is_paired(kPhone), 1u);
}

TEST_F(Pairing, PairingAPairedPhoneUnpairsItFirst) {
  sim::AddLeDevice(Phone(true));
  api().ble_pairing(kPhone);
  ASSERT_TRUE(rec().WaitForLog("Pairing done", 3s)) << ::testing::PrintToString(BleMessages());
  EXPECT_EQ(BleMessages(), Join({{"Pairing. addr:" + kAddr}, LeLookup(),
                                 {"UnpairAsync start ", "UnpairAsync result:0", "PairAsync start ",
                                  "Accept Pairing Request", "PairAsync result:0", "Pairing done"}}));
  EXPECT_TRUE(sim::IsPaired(kPhone));
}

TEST_F(Pairing, UnpairingLeAndClassic) {
  struct Row {
    const char* name;
    bool classic;  // the export's flag
    bool lePaired, classicPaired;
    Messages lines;
    bool lePairedAfter, classicPairedAfter;
  };
  const Row rows[] = {
      {"LE, paired", false, true, true,
       Join({{"unpairing . addr:" + kAddr}, LeLookup(), {"UnpairAsync start ", "UnpairAsync result:0", "unpairing done"}}),
       false, true},
      {"LE, not paired", false, false, true, Join({{"unpairing . addr:" + kAddr}, LeLookup(), {"unpairing done"}}),
       false, true},
      {"classic, paired", true, true, true,
       Join({{"unpairing . addr:" + kAddr}, ClassicLookup(),
             {"UnpairAsync start ", "UnpairAsync result:0", "unpairing done"}}),
       true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::AddLeDevice(Phone(row.lePaired));
    sim::AddClassicDevice(ClassicPhone(row.classicPaired));
    rec().Clear();
    api().bt_unpairing(kPhone, row.classic ? 1 : 0);
    ASSERT_TRUE(rec().WaitForLog("unpairing done", 3s)) << ::testing::PrintToString(BleMessages());
    EXPECT_EQ(BleMessages(), row.lines);
    EXPECT_EQ(sim::IsPaired(kPhone, false), row.lePairedAfter);
    EXPECT_EQ(sim::IsPaired(kPhone, true), row.classicPairedAfter);
  }
}

// ---- The radio ----------------------------------------------------------------------------

class RadioControl : public StandInTest {
 protected:
  void SetUp() override {
    // The radio switches quickly: the library's own pause of 2 s between a step's two looks
    // is then all the time a step takes.
    auto behaviour = sim::GetRadioBehaviour();
    behaviour.switchDelayMs = 100;
    sim::SetRadioBehaviour(behaviour);
    StandInTest::SetUp();
  }
};

TEST_F(RadioControl, TurnOnBlueToothSwitchesTheRadioOffAndOn) {
  api().TurnOnBlueTooth(&Recorder::OnBlueToothResult);
  EXPECT_EQ(rec().BlueToothResults(), std::vector<int>{0});
  EXPECT_TRUE(rec().Logged("isVersionOK : 1"));
  EXPECT_TRUE(rec().Logged("DisableBle FAILUE, try again"));
  EXPECT_TRUE(rec().Logged("EnableBle FAILUE, try again"));
  EXPECT_TRUE(rec().Logged("ReEnableBle SUCCESS"));
  // One request each way, through the adapter's radio (RadioState: 2 Off, 1 On), both allowed.
  auto requests = sim::RadioSwitchRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].state, 2);
  EXPECT_EQ(requests[0].accessStatus, 1);
  EXPECT_EQ(requests[1].state, 1);
  EXPECT_EQ(requests[1].accessStatus, 1);
  EXPECT_TRUE(rec().WaitUntil([] { return sim::IsRadioOn(); }, 1s));
}

TEST_F(RadioControl, TheRadioMonitorAnnouncesTheAdaptersRoles) {
  api().start();
  ASSERT_TRUE(rec().WaitUntil([] { return Payloads("ble_state_changed_action").size() == 1; }, 3s));
  EXPECT_EQ(Payloads("ble_state_changed_action")[0], "{\"state\":1,\"central\":1,\"peripheral\":1}");

  // The dongle goes, and one that supports the central role only comes.
  sim::UnplugBluetoothAdapter();
  api().OnHardWareChanged();
  ASSERT_TRUE(rec().WaitUntil([] { return Payloads("ble_state_changed_action").size() == 2; }, 3s));
  EXPECT_EQ(Payloads("ble_state_changed_action")[1], "{\"state\":0,\"central\":0,\"peripheral\":0}");
  sim::PlugInBluetoothAdapter(true, false);
  api().OnHardWareChanged();
  ASSERT_TRUE(rec().WaitUntil([] { return Payloads("ble_state_changed_action").size() == 3; }, 3s));
  EXPECT_EQ(Payloads("ble_state_changed_action")[2], "{\"state\":1,\"central\":1,\"peripheral\":0}");
}

}  // namespace
