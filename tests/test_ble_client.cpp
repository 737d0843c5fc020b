// The BLE GATT client through the C interface, against simulated phones, in virtual time:
// connection setup and its failures, the 15 s limits, send and receive, the close order and
// the ways a client leaves the registry.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "BleClient.h"
#include "Harness.h"
#include "sim/Devices.h"
#include "sim/GattPeripheral.h"
#include "plat/Win32.h"

namespace {

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;
constexpr const char* kServices = "BluetoothLEDevice.GetGattServicesForUuidAsync";
constexpr const char* kCharacteristics = "GattDeviceService.GetCharacteristicsAsync";
constexpr const char* kCccd = "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync";
constexpr const char* kWrite = "GattCharacteristic.WriteValueWithOptionAsync";

sim::GattPeripheralConfig Phone(std::uint64_t address = kPhone) {
  sim::GattPeripheralConfig config;
  config.address = address;
  return config;
}

std::string State(std::uint64_t address, int state) {
  char text[128];
  std::snprintf(text, sizeof text, "{\"bleAddr\":%llu,\"role\":2,\"state\":%d}",
                static_cast<unsigned long long>(address), state);
  return text;
}

class BleClientTest : public testhost::WorldTest {
 protected:
  // The recorder is a static that goes before the library's unload stop runs: leave nothing
  // registered and nothing installed behind.
  void TearDown() override {
    sim::ClearOutcomes();
    ble_disconnect_all();
    sim::WaitIdle();
    log_func(nullptr);
    broadcast_send_func(nullptr);
    ble_on_raw_data_func(nullptr);
  }
  // Payloads of "ble_device_state_changed", in order.
  std::vector<std::string> States() {
    std::vector<std::string> out;
    for (auto& e : host().Events()) {
      if (e.action == "ble_device_state_changed") out.push_back(e.payload);
    }
    return out;
  }
  // Messages of the client unit only, in order.
  std::vector<std::string> ClientMessages() {
    std::vector<std::string> out;
    for (auto& line : host().Logs()) {
      if (line.text.rfind("BleClient.cpp:", 0) != 0) continue;
      out.push_back(line.text.substr(line.text.find(' ') + 1));
    }
    return out;
  }
  int LevelOf(const std::string& message) {
    for (auto& line : host().Logs()) {
      if (line.text.substr(line.text.find(' ') + 1) == message) return line.level;
    }
    return -1;
  }
  std::size_t Count(const std::string& message) {
    auto m = ClientMessages();
    return static_cast<std::size_t>(std::count(m.begin(), m.end(), message));
  }
  bool Registered(std::uint64_t address) {
    // ble_send answers 37 for an address without a registered client, before any wait.
    std::uint8_t byte = 0;
    sim::SetOutcome(kWrite, sim::Outcome::Now());
    bool registered = ble_send(address, 0x1234, &byte, 1) != 37;
    sim::ClearOutcomes();
    return registered;
  }
  void Settle() { ASSERT_TRUE(sim::WaitIdle()); }
};

TEST_F(BleClientTest, ConnectSendReceiveAndDisconnectInTheirOrder) {
  sim::AddGattPeripheral(Phone());
  ASSERT_EQ(ble_connect(kPhone), 0u);
  EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 1)});
  auto phone = sim::GetGattPeripheralState(kPhone);
  EXPECT_TRUE(phone.connected);
  EXPECT_EQ(phone.channelCccd, 2);  // Indicate
  EXPECT_EQ(phone.messageCccd, 1);  // Notify
  EXPECT_EQ(ClientMessages(), (std::vector<std::string>{
                                  "connect to addr:A1B2C3D4E5F6",
                                  "Connect Ble Device. addr:A1B2C3D4E5F6",
                                  "connect to gatt service(5246)",
                                  "statusChanged:1",
                                  "connectCharacteristics",
                                  "channel write cccd",
                                  "channel write cccd result:Success",
                                  "message write cccd",
                                  "message write cccd result:Success",
                              }));

  const std::uint8_t hello[] = {'h', 'i', 0, 0xFF};
  EXPECT_EQ(ble_send(kPhone, 1826, hello, sizeof hello), 0u);
  EXPECT_EQ(ble_send(kPhone, 1830, hello, 2), 0u);
  auto writes = sim::GattPeripheralWrites(kPhone);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].characteristic, 0x0722);
  EXPECT_TRUE(writes[0].withResponse);
  EXPECT_EQ(writes[0].bytes, std::vector<std::uint8_t>(hello, hello + 4));
  EXPECT_EQ(writes[1].characteristic, 0x0726);
  EXPECT_FALSE(writes[1].withResponse);
  EXPECT_EQ(writes[1].bytes, std::vector<std::uint8_t>(hello, hello + 2));

  const std::uint8_t a[] = {1, 2, 3};
  const std::uint8_t b[] = {9};
  EXPECT_TRUE(sim::GattPeripheralIndicate(kPhone, a, sizeof a));
  EXPECT_TRUE(sim::GattPeripheralNotify(kPhone, b, sizeof b));
  Settle();
  auto raw = host().Raw();
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0].address, kPhone);
  EXPECT_EQ(raw[0].id, 1829);
  EXPECT_EQ(raw[0].bytes, std::vector<std::uint8_t>(a, a + 3));
  EXPECT_EQ(raw[1].id, 1829);
  EXPECT_EQ(raw[1].bytes, std::vector<std::uint8_t>(b, b + 1));

  host().Clear();
  ble_disconnect(kPhone);
  EXPECT_EQ(ClientMessages(), (std::vector<std::string>{
                                  "Disconnect A1B2C3D4E5F6",
                                  "message close",
                                  "channel close",
                                  "gattService close",
                                  "bleDevice close",
                              }));
  EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 0)});
  EXPECT_FALSE(sim::GetGattPeripheralState(kPhone).connected);
  EXPECT_FALSE(Registered(kPhone));
  EXPECT_FALSE(sim::GattPeripheralNotify(kPhone, b, 1));
}

TEST_F(BleClientTest, AlreadyRegisteredAnswersAtOnceWithoutThePlatform) {
  sim::AddGattPeripheral(Phone());
  ASSERT_EQ(ble_connect(kPhone), 0u);
  Settle();
  sim::ClearCalls();
  host().Clear();
  EXPECT_EQ(ble_connect(kPhone), 0u);
  EXPECT_TRUE(sim::Calls().empty());
  EXPECT_TRUE(host().Logs().empty());
  EXPECT_TRUE(States().empty());
}

// Each failing setup step: its line, its result, whether the partial connection is closed
// (with a state 0 event), and that nothing stays registered or connected.
TEST_F(BleClientTest, FailedSetupStepsTable) {
  struct Case {
    const char* name;
    void (*arrange)(sim::GattPeripheralConfig&);
    const char* call;  // a call to fail with an error, or null
    std::string line;
    int level;
    bool closed;
  } cases[] = {
      {"unknown to the PC", [](auto& c) { c.knownToPc = false; }, nullptr, "device is null", 3,
       false},
      {"no device information", [](auto& c) { c.hasDeviceInformation = false; }, nullptr,
       "bldDeviceInfo is null", 3, false},
      {"no link service", [](auto& c) { c.publishesLinkService = false; }, nullptr,
       "connect to ble gatt false. status:Success, size:0", 3, true},
      {"service query unreachable",
       [](auto& c) { c.servicesStatus = sim::GattStatus::Unreachable; }, nullptr,
       "connect to ble gatt false. status:Unreachable, size:0", 3, true},
      {"service query fails", [](auto&) {}, kServices,
       "connectGattService Exception HRESULT:denied(80070005)", 4, true},
      {"characteristics denied",
       [](auto& c) { c.characteristicsStatus = sim::GattStatus::AccessDenied; }, nullptr,
       "connect to Characteristics false. result:AccessDenied, size:0", 3, true},
      {"no characteristics",
       [](auto& c) {
         c.hasChannel = false;
         c.hasMessage = false;
       },
       nullptr, "connect to Characteristics false. result:Success, size:0", 3, true},
      {"no channel",
       [](auto& c) {
         c.hasChannel = false;
         c.otherCharacteristics = {0x2A00};
       },
       nullptr, "channel not found!", 3, true},
      {"characteristics query fails", [](auto&) {}, kCharacteristics,
       "connectChannel Exception HRESULT:denied(80070005)", 4, true},
  };
  std::uint64_t address = kPhone;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++address;
    host().Clear();
    auto config = Phone(address);
    c.arrange(config);
    sim::AddGattPeripheral(config);
    if (c.call) sim::SetOutcome(c.call, sim::Outcome::Error(plat::E_ACCESSDENIED, "denied"));
    // A platform failure is a failed step too: never 0.
    EXPECT_EQ(ble_connect(address), 33u);
    Settle();
    EXPECT_EQ(LevelOf(c.line), c.level);
    EXPECT_EQ(States(), c.closed ? std::vector<std::string>{State(address, 0)}
                                 : std::vector<std::string>{});
    EXPECT_EQ(Count("Disconnect " + [&] {
                char t[32];
                std::snprintf(t, sizeof t, "%llX", static_cast<unsigned long long>(address));
                return std::string(t);
              }()),
              c.closed ? 1u : 0u);
    EXPECT_FALSE(sim::GetGattPeripheralState(address).connected);
    EXPECT_FALSE(Registered(address));
  }
}

TEST_F(BleClientTest, PhoneWithoutMessageCarriesDataOnChannelOnly) {
  auto config = Phone();
  config.hasMessage = false;
  sim::AddGattPeripheral(config);
  ASSERT_EQ(ble_connect(kPhone), 0u);
  EXPECT_EQ(LevelOf("message not found!"), 3);
  const std::uint8_t byte = 7;
  EXPECT_EQ(ble_send(kPhone, 1826, &byte, 1), 0u);
  host().Clear();
  EXPECT_EQ(ble_send(kPhone, 1830, &byte, 1), 33u);
  EXPECT_TRUE(host().HasMessage("send Msg false, characteristic is null"));
  EXPECT_TRUE(sim::GattPeripheralIndicate(kPhone, &byte, 1));
  Settle();
  ASSERT_EQ(host().Raw().size(), 1u);
  EXPECT_EQ(host().Raw()[0].id, 1829);
}

TEST_F(BleClientTest, ConfigurationWriteFailuresOnlyLeaveTheCharacteristicUnused) {
  auto config = Phone();
  config.channelCccdStatus = sim::GattStatus::Unreachable;
  sim::AddGattPeripheral(config);
  ASSERT_EQ(ble_connect(kPhone), 0u);
  EXPECT_TRUE(host().HasMessage("channel write cccd result:Unreachable"));
  EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 1)});
  const std::uint8_t byte = 1;
  EXPECT_EQ(ble_send(kPhone, 1826, &byte, 1), 33u);
  EXPECT_TRUE(host().HasMessage("send Msg false, characteristic is null"));
  EXPECT_EQ(ble_send(kPhone, 1830, &byte, 1), 0u);

  // A configuration write that fails on the platform is a warning, and the setup goes on.
  const std::uint64_t other = kPhone + 1;
  sim::AddGattPeripheral(Phone(other));
  sim::SetOutcome(kCccd, sim::Outcome::Error(plat::E_FAIL, "no cccd"));
  EXPECT_EQ(ble_connect(other), 0u);
  EXPECT_EQ(LevelOf("write cccdValue exception: no cccd"), 3);
  EXPECT_EQ(ble_send(other, 1826, &byte, 1), 33u);
  EXPECT_EQ(ble_send(other, 1830, &byte, 1), 0u);
}

// The setup that finishes after ble_connect gave up: 34 at 15 s, then the setup closes
// itself: a state 0 event and never a state 1 event, nothing left connected or registered.
TEST_F(BleClientTest, SetupFinishingAfterTheLimitClosesItself) {
  sim::AddGattPeripheral(Phone());
  sim::SetOutcome(kCharacteristics, sim::Outcome::After(20000));
  auto before = sim::NowMs();
  EXPECT_EQ(ble_connect(kPhone), 34u);
  EXPECT_EQ(sim::NowMs() - before, 15000u);
  EXPECT_EQ(LevelOf("Connect timeout"), 1);
  EXPECT_TRUE(States().empty());
  sim::Advance(10000);
  Settle();
  EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 0)});
  EXPECT_FALSE(sim::GetGattPeripheralState(kPhone).connected);
  EXPECT_FALSE(Registered(kPhone));
  // A later connect starts afresh.
  EXPECT_EQ(ble_connect(kPhone), 0u);
}

TEST_F(BleClientTest, DeviceThatNeverAnswersTimesOutWithoutEvents) {
  sim::AddGattPeripheral(Phone());
  sim::SetOutcome("BluetoothLEDevice.FromBluetoothAddressAsync", sim::Outcome::Never());
  auto before = sim::NowMs();
  EXPECT_EQ(ble_connect(kPhone), 34u);
  EXPECT_EQ(sim::NowMs() - before, 15000u);
  Settle();
  EXPECT_TRUE(States().empty());
}

// Around the 15 s mark either outcome is allowed, but only as a whole.
TEST_F(BleClientTest, TimeOutAndSetupEndAreDecidedOnce) {
  std::uint64_t address = kPhone;
  for (std::uint32_t delay : {14999u, 15000u, 15001u}) {
    SCOPED_TRACE(delay);
    ++address;
    host().Clear();
    sim::AddGattPeripheral(Phone(address));
    sim::SetOutcome(kServices, sim::Outcome::After(delay));
    auto result = ble_connect(address);
    sim::Advance(100);
    Settle();
    if (result == 0) {
      EXPECT_EQ(States(), std::vector<std::string>{State(address, 1)});
      EXPECT_TRUE(sim::GetGattPeripheralState(address).connected);
      EXPECT_TRUE(Registered(address));
    } else {
      EXPECT_EQ(result, 34u);
      EXPECT_EQ(States(), std::vector<std::string>{State(address, 0)});
      EXPECT_FALSE(sim::GetGattPeripheralState(address).connected);
      EXPECT_FALSE(Registered(address));
    }
  }
}

// The decision itself, without timing: whichever side claims first wins.
TEST_F(BleClientTest, TheClaimOfTheTimeOutAndOfTheSetupExcludeEachOther) {
  sim::AddGattPeripheral(Phone());
  sim::AddGattPeripheral(Phone(kPhone + 1));
  {
    sim::SetOutcome(kServices, sim::Outcome::Hold());
    auto client = std::make_shared<nativeapi::BleClient>(kPhone);
    auto op = client->Connect();
    Settle();
    EXPECT_TRUE(client->ClaimTimeout());
    ASSERT_TRUE(sim::ReleaseHeld(kServices));
    EXPECT_EQ(nativeapi::wait_for(op, 150000000), plat::AsyncStatus::Completed);
    EXPECT_EQ(op.GetResults(), 34);
    Settle();
    EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 0)});
  }
  host().Clear();
  {
    auto client = std::make_shared<nativeapi::BleClient>(kPhone + 1);
    auto op = client->Connect();
    EXPECT_EQ(nativeapi::wait_for(op, 150000000), plat::AsyncStatus::Completed);
    EXPECT_EQ(op.GetResults(), 0);
    EXPECT_FALSE(client->ClaimTimeout());
    client->CloseNow();
  }
}

TEST_F(BleClientTest, SendResultsTable) {
  sim::AddGattPeripheral(Phone());
  ASSERT_EQ(ble_connect(kPhone), 0u);
  std::vector<std::uint8_t> big(513, 0x5A);
  struct Case {
    const char* name;
    std::uint16_t id;
    const std::uint8_t* data;
    std::uint32_t length;
    sim::Outcome outcome;
    sim::GattStatus status;
    std::uint32_t result;
    const char* line;
  } cases[] = {
      {"channel", 1826, big.data(), 512, sim::Outcome::Normal(), sim::GattStatus::Success, 0,
       "send Msg done"},
      {"empty message", 1830, nullptr, 0, sim::Outcome::Normal(), sim::GattStatus::Success, 0,
       "send Msg done"},
      {"other id", 1829, big.data(), 1, sim::Outcome::Normal(), sim::GattStatus::Success, 33,
       "send Msg false, characteristic is null"},
      {"write refused", 1826, big.data(), 1, sim::Outcome::Normal(),
       sim::GattStatus::ProtocolError, 33, "send Msg false"},
      {"write fails", 1830, big.data(), 1, sim::Outcome::Error(plat::E_FAIL, "gone"),
       sim::GattStatus::Success, 33, "send Msg Exception HRESULT:gone(80004005)"},
      {"too long", 1826, big.data(), 513, sim::Outcome::Normal(), sim::GattStatus::Success, 33,
       "send data too long:513, at most 512 bytes"},
      {"no bytes", 1826, nullptr, 4, sim::Outcome::Normal(), sim::GattStatus::Success, 33,
       "send data is null, length:4"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Clear();
    auto config = Phone();
    config.writeStatus = c.status;
    sim::AddGattPeripheral(config);
    if (c.outcome.kind != sim::Outcome::Kind::Normal) sim::SetOutcome(kWrite, c.outcome);
    EXPECT_EQ(ble_send(kPhone, c.id, c.data, c.length), c.result);
    EXPECT_TRUE(host().HasMessage(c.line));
  }
  EXPECT_EQ(sim::GattPeripheralWrites(kPhone).back().bytes.size(), 0u);

  host().Clear();
  sim::ClearCalls();
  EXPECT_EQ(ble_send(kPhone + 9, 1826, big.data(), 1), 37u);
  EXPECT_TRUE(sim::Calls().empty());
}

// 15 s for every id on the client path, and the bytes were taken before ble_send returned.
TEST_F(BleClientTest, SendThatNeverCompletesTimesOutAfterFifteenSeconds) {
  sim::AddGattPeripheral(Phone());
  ASSERT_EQ(ble_connect(kPhone), 0u);
  for (std::uint16_t id : {std::uint16_t{1826}, std::uint16_t{1830}}) {
    SCOPED_TRACE(id);
    sim::SetOutcome(kWrite, sim::Outcome::Hold());
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    auto before = sim::NowMs();
    EXPECT_EQ(ble_send(kPhone, id, bytes.data(), 3), 34u);
    EXPECT_EQ(sim::NowMs() - before, 15000u);
    EXPECT_TRUE(host().HasMessage("Send timeout"));
    bytes.assign(3, 0xEE);
    bytes.shrink_to_fit();
    ASSERT_TRUE(sim::ReleaseHeld(kWrite));
    Settle();
    EXPECT_EQ(sim::GattPeripheralWrites(kPhone).back().bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

TEST_F(BleClientTest, PhoneSwitchingItsRadioOffClosesAndRemovesTheClient) {
  sim::AddGattPeripheral(Phone());
  ASSERT_EQ(ble_connect(kPhone), 0u);
  host().Clear();
  sim::SetGattPeripheralRadio(kPhone, false);
  Settle();
  EXPECT_EQ(ClientMessages(), (std::vector<std::string>{
                                  "statusChanged:0",
                                  "Disconnect A1B2C3D4E5F6",
                                  "message close",
                                  "channel close",
                                  "gattService close",
                                  "bleDevice close",
                              }));
  EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 0)});
  EXPECT_FALSE(Registered(kPhone));
  sim::SetGattPeripheralRadio(kPhone, true);
  EXPECT_EQ(ble_connect(kPhone), 0u);
}

// The phone goes away while the setup waits on a configuration write: the setup must not
// end up registered and reported connected with nobody left to report its end.
TEST_F(BleClientTest, PhoneLostDuringSetupIsNeverRegistered) {
  sim::AddGattPeripheral(Phone());
  sim::SetOutcome(kCccd, sim::Outcome::After(1000));
  plat::HANDLE radioOff = plat::CreateThread(
      nullptr, 0,
      [](void*) -> plat::DWORD {
        plat::Sleep(500);
        sim::SetGattPeripheralRadio(kPhone, false);
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(radioOff, nullptr);
  EXPECT_EQ(ble_connect(kPhone), 33u);
  Settle();
  plat::CloseHandle(radioOff);
  EXPECT_TRUE(host().HasMessage("statusChanged:0"));
  EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 0)});
  EXPECT_EQ(Count("bleDevice close"), 1u);
  EXPECT_FALSE(Registered(kPhone));
  EXPECT_FALSE(sim::GetGattPeripheralState(kPhone).connected);
}

// The status handler and the host's disconnect (or the stop of all clients) race for one
// client: it is closed once and the host hears of it once.
TEST_F(BleClientTest, StatusHandlerAndDisconnectCloseOnce) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::uint64_t address = kPhone + round;
    sim::AddGattPeripheral(Phone(address));
    ASSERT_EQ(ble_connect(address), 0u);
    host().Clear();
    sim::SetGattPeripheralInRange(address, false);
    if (round == 0) ble_disconnect(address);
    if (round == 1) ble_disconnect_all();
    if (round == 2) stop();
    Settle();
    EXPECT_EQ(States(), std::vector<std::string>{State(address, 0)});
    EXPECT_EQ(Count("bleDevice close"), 1u);
    EXPECT_FALSE(Registered(address));
  }
}

TEST_F(BleClientTest, DisconnectAllWithOnePhoneThatNeverFinishesClosing) {
  const std::uint64_t phones[] = {0x30, 0x10, 0x20};
  for (auto address : phones) {
    auto config = Phone(address);
    if (address == 0x20) config.closeDelayMs = 600000;
    sim::AddGattPeripheral(config);
    ASSERT_EQ(ble_connect(address), 0u);
  }
  host().Clear();
  auto before = sim::NowMs();
  ble_disconnect_all();
  EXPECT_EQ(sim::NowMs() - before, 5000u);
  EXPECT_EQ(Count("disconnect timeout"), 1u);
  for (auto address : phones) EXPECT_FALSE(Registered(address));
  auto messages = ClientMessages();
  std::vector<std::string> disconnects;
  for (auto& m : messages) {
    if (m.rfind("Disconnect ", 0) == 0) disconnects.push_back(m);
  }
  EXPECT_EQ(disconnects, (std::vector<std::string>{"Disconnect 10", "Disconnect 20",
                                                   "Disconnect 30"}));
  EXPECT_EQ(messages.front(), "Stop");
  EXPECT_EQ(messages.back(), "Stop done");
  // The slow close ends in the background with its event.
  sim::Advance(600000);
  Settle();
  auto states = States();
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{State(0x10, 0), State(0x20, 0), State(0x30, 0)}));
}

// A part that fails to close is logged; the rest still closes and the host hears of it.
TEST_F(BleClientTest, CloseStepThatFailsDoesNotKeepTheConnectionOpen) {
  sim::AddGattPeripheral(Phone());
  ASSERT_EQ(ble_connect(kPhone), 0u);
  host().Clear();
  sim::SetOutcome("GattDeviceService.Session", sim::Outcome::Throw(plat::E_FAIL, "no session"));
  ble_disconnect(kPhone);
  EXPECT_EQ(LevelOf("disconnectAsync Exception HRESULT:no session(80004005)"), 4);
  EXPECT_EQ(Count("gattService close"), 1u);
  EXPECT_EQ(Count("bleDevice close"), 1u);
  EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 0)});
  EXPECT_FALSE(sim::GetGattPeripheralState(kPhone).connected);
}

TEST_F(BleClientTest, DataArrivingWhileTheClientClosesNeverCarriesAddressZero) {
  sim::AddGattPeripheral(Phone());
  ASSERT_EQ(ble_connect(kPhone), 0u);
  const std::uint8_t byte = 3;
  for (int i = 0; i < 200; ++i) sim::GattPeripheralNotify(kPhone, &byte, 1);
  ble_disconnect(kPhone);
  Settle();
  for (auto& r : host().Raw()) EXPECT_EQ(r.address, kPhone);
}

// At unload the clients are closed on the unloading thread, without any wait.
TEST_F(BleClientTest, UnloadStopClosesWithoutWaiting) {
  for (std::uint64_t address : {0x1ull, 0x2ull, 0x3ull}) {
    sim::AddGattPeripheral(Phone(address));
    ASSERT_EQ(ble_connect(address), 0u);
  }
  host().Clear();
  // Platform workers are not needed for it: a stop that waited on them would hang here.
  sim::SetOutcome("TrySubmitThreadpoolCallback", sim::Outcome::Win32Error(plat::ERROR_NOT_ENOUGH_MEMORY), -1);
  auto before = sim::NowMs();
  nativeapi::StopAllClients(true);
  EXPECT_EQ(sim::NowMs(), before);
  sim::ClearOutcomes();
  EXPECT_EQ(States().size(), 3u);
  EXPECT_EQ(Count("bleDevice close"), 3u);
  for (std::uint64_t address : {0x1ull, 0x2ull, 0x3ull}) {
    EXPECT_FALSE(sim::GetGattPeripheralState(address).connected);
    EXPECT_FALSE(Registered(address));
  }
}

#if defined(_WIN32)
// The library's unload hook on Windows (NativeAPI.cpp). Linked into this program it is never
// called by the loader, so the test calls it as the loader would.
extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved);

// At process termination Windows has ended every other thread before DLL_PROCESS_DETACH:
// the library calls nothing then. At FreeLibrary it closes the clients, without waiting.
TEST_F(BleClientTest, DllMainClosesClientsAtFreeLibraryAndLeavesThemAtProcessEnd) {
  constexpr unsigned long kDllProcessDetach = 0;
  sim::AddGattPeripheral(Phone());
  ASSERT_EQ(ble_connect(kPhone), 0u);
  Settle();
  host().Clear();
  int terminating = 0;
  EXPECT_EQ(DllMain(nullptr, kDllProcessDetach, &terminating), 1);
  EXPECT_TRUE(Registered(kPhone));
  EXPECT_EQ(Count("bleDevice close"), 0u);
  EXPECT_TRUE(sim::GetGattPeripheralState(kPhone).connected);

  auto before = sim::NowMs();
  EXPECT_EQ(DllMain(nullptr, kDllProcessDetach, nullptr), 1);
  EXPECT_EQ(sim::NowMs(), before);
  EXPECT_FALSE(Registered(kPhone));
  EXPECT_EQ(Count("bleDevice close"), 1u);
  EXPECT_FALSE(sim::GetGattPeripheralState(kPhone).connected);
}
#else
void PrintClientLine(int32_t, const char*, const char* text) {
  if (std::strstr(text, "BleClient.cpp:")) std::fprintf(stderr, "%s\n", text);
}

// The real unload: a client still registered when the process ends is closed by the library's
// unload stop. (Windows calls nothing at process end: the test above.)
TEST_F(BleClientTest, ClientsStillConnectedAtUnloadAreClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        sim::AddGattPeripheral(Phone());
        if (ble_connect(kPhone) != 0) std::_Exit(3);
        sim::WaitIdle();
        broadcast_send_func(nullptr);
        ble_on_raw_data_func(nullptr);
        log_func(&PrintClientLine);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Stop\n.*Disconnect A1B2C3D4E5F6\n(.*\n)*.*bleDevice close\n.*Stop done");
}
#endif

// Connects to different phones wait side by side; the registry lock is not held across them.
TEST_F(BleClientTest, ConnectsToDifferentPhonesRunInParallel) {
  sim::AddGattPeripheral(Phone(0x1));
  sim::AddGattPeripheral(Phone(0x2));
  sim::SetOutcome(kServices, sim::Outcome::After(10000), 2);
  std::atomic<std::uint32_t> r1{99}, r2{99};
  auto before = sim::NowMs();
  {
    // Both host threads join the world before time may move, so neither starts late.
    std::atomic<int> attached{0};
    auto connect = [&](std::uint64_t address, std::atomic<std::uint32_t>& result) {
      sim::AttachThread();
      ++attached;
      result = ble_connect(address);
      sim::DetachThread();
    };
    std::thread t1(connect, 0x1, std::ref(r1));
    std::thread t2(connect, 0x2, std::ref(r2));
    while (attached.load() < 2) std::this_thread::yield();
    sim::ScopedDetach detach;
    t1.join();
    t2.join();
  }
  EXPECT_EQ(r1, 0u);
  EXPECT_EQ(r2, 0u);
  EXPECT_EQ(sim::NowMs() - before, 10000u);
}

}  // namespace
