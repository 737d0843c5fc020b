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
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ble/BleClient.h"
#include "Harness.h"
#include "core/NativeContext.h"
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

// The setup that would finish after ble_connect gave up: 34 at 15 s, then the setup closes
// itself (its pending step is cancelled, so at once): a state 0 event and never a state 1
// event, nothing left connected or registered.
TEST_F(BleClientTest, SetupFinishingAfterTheLimitClosesItself) {
  sim::AddGattPeripheral(Phone());
  sim::SetOutcome(kCharacteristics, sim::Outcome::After(20000));
  auto before = sim::NowMs();
  EXPECT_EQ(ble_connect(kPhone), 34u);
  EXPECT_EQ(sim::NowMs() - before, 15000u);
  EXPECT_EQ(LevelOf("Connect timeout"), 1);
  for (const auto& state : States()) EXPECT_EQ(state, State(kPhone, 0));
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
// The library's unload hook on Windows (src/api/NativeAPI.cpp). Linked into this program it is never
// called by the loader, so the test calls it as the loader would.
extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved);

// DLL_PROCESS_DETACH: at process termination (a non-null `reserved`) the library calls
// nothing; at FreeLibrary it starts the closes of the clients and returns without waiting.
TEST_F(BleClientTest, DllMainDetachTellsProcessEndFromFreeLibrary) {
  constexpr unsigned long kDllProcessDetach = 0;
  sim::AddGattPeripheral(Phone());
  ASSERT_EQ(ble_connect(kPhone), 0u);
  Settle();
  host().Clear();
  sim::ClearCalls();
  int terminating = 0;
  EXPECT_EQ(DllMain(nullptr, kDllProcessDetach, &terminating), 1);
  Settle();
  EXPECT_TRUE(sim::Calls().empty());
  EXPECT_TRUE(host().Logs().empty());
  EXPECT_TRUE(Registered(kPhone));

  auto before = sim::NowMs();
  EXPECT_EQ(DllMain(nullptr, kDllProcessDetach, nullptr), 1);
  EXPECT_EQ(sim::NowMs(), before);
  EXPECT_FALSE(Registered(kPhone));
  Settle();
  EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 0)});
  EXPECT_FALSE(sim::GetGattPeripheralState(kPhone).connected);
}
#else
void PrintClientLine(int32_t, const char*, const char* text) {
  if (std::strstr(text, "BleClient.cpp:")) std::fprintf(stderr, "%s\n", text);
}

// The end of the process waits for nothing and calls nothing: a client still registered then,
// whose close would take ten minutes, is left to end with the process. (On Windows the loader
// calls no DllMain of a program's own code: the test above calls it.)
TEST_F(BleClientTest, ProcessExitLeavesRegisteredClientsAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto config = Phone();
        config.closeDelayMs = 600000;
        sim::AddGattPeripheral(config);
        if (ble_connect(kPhone) != 0) std::_Exit(3);
        sim::WaitIdle();
        broadcast_send_func(nullptr);
        ble_on_raw_data_func(nullptr);
        log_func(&PrintClientLine);
        std::fprintf(stderr, "exiting\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      testing::AllOf(testing::EndsWith("exiting\n"),
                     testing::Not(testing::HasSubstr("BleClient.cpp:"))));
}
#endif

// At unload the closes are started, not waited for: a phone whose close takes a minute does
// not hold the unload up, and its close still ends with its event.
TEST_F(BleClientTest, UnloadStopStartsTheClosesWithoutWaitingForThem) {
  auto slow = Phone(0x1);
  slow.closeDelayMs = 60000;
  sim::AddGattPeripheral(slow);
  sim::AddGattPeripheral(Phone(0x2));
  ASSERT_EQ(ble_connect(0x1), 0u);
  ASSERT_EQ(ble_connect(0x2), 0u);
  host().Clear();
  auto before = sim::NowMs();
  nativeapi::StopAllClients(true);
  EXPECT_EQ(sim::NowMs(), before);
  EXPECT_FALSE(Registered(0x1));
  EXPECT_FALSE(Registered(0x2));
  sim::Advance(65000);
  Settle();
  auto states = States();
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{State(0x1, 0), State(0x2, 0)}));
  EXPECT_FALSE(sim::GetGattPeripheralState(0x1).connected);
}

// The portable unload hook: at the end of the process it makes no platform call at all; at an
// explicit unload it starts the closes and returns without waiting for them.
TEST_F(BleClientTest, UnloadHookWaitsForNothing) {
  auto slow = Phone();
  slow.closeDelayMs = 60000;
  sim::AddGattPeripheral(slow);
  ASSERT_EQ(ble_connect(kPhone), 0u);
  Settle();
  host().Clear();
  sim::ClearCalls();
  nativeapi::OnLibraryDetach(true);
  Settle();
  EXPECT_TRUE(sim::Calls().empty());
  EXPECT_TRUE(host().Logs().empty());
  EXPECT_TRUE(Registered(kPhone));

  auto before = sim::NowMs();
  nativeapi::OnLibraryDetach(false);
  EXPECT_EQ(sim::NowMs(), before);
  EXPECT_FALSE(Registered(kPhone));
  sim::Advance(65000);
  Settle();
  EXPECT_EQ(States(), std::vector<std::string>{State(kPhone, 0)});
  EXPECT_FALSE(sim::GetGattPeripheralState(kPhone).connected);
}

// ---- Slow host callbacks -----------------------------------------------------------------

std::mutex g_slowMutex;
std::vector<std::string> g_slowStates;
std::atomic<plat::HANDLE> g_slowRelease{nullptr};  // the state 1 callback waits for it, when set
std::atomic<std::uint32_t> g_slowWaitMs{0};        // ... or waits this long in world time

void SlowStateCallback(const char* action, const char* payload) {
  if (std::string(action) != "ble_device_state_changed") return;
  {
    std::lock_guard<std::mutex> lock(g_slowMutex);
    g_slowStates.push_back(payload);
  }
  if (std::string(payload).find("\"state\":1") == std::string::npos) return;
  if (plat::HANDLE release = g_slowRelease.load()) plat::WaitForSingleObject(release, plat::INFINITE);
  if (std::uint32_t ms = g_slowWaitMs.load()) plat::Sleep(ms);
}

std::vector<std::string> SlowStates() {
  std::lock_guard<std::mutex> lock(g_slowMutex);
  return g_slowStates;
}

// ble_connect returns within its 15 s whatever the host's event callback does with the state
// 1 event: take 20 s, or wait for the very thread that called ble_connect. The state 0 of a
// disconnect made at once still follows the state 1.
TEST_F(BleClientTest, SlowEventCallbackDoesNotHoldConnectBeyondItsLimit) {
  for (bool waitsOnCaller : {false, true}) {
    SCOPED_TRACE(waitsOnCaller ? "waits for the caller" : "takes 20 s");
    const std::uint64_t address = waitsOnCaller ? 0x2 : 0x1;
    sim::AddGattPeripheral(Phone(address));
    {
      std::lock_guard<std::mutex> lock(g_slowMutex);
      g_slowStates.clear();
    }
    g_slowRelease = waitsOnCaller ? plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr) : nullptr;
    g_slowWaitMs = waitsOnCaller ? 0 : 20000;
    broadcast_send_func(&SlowStateCallback);
    auto before = sim::NowMs();
    EXPECT_EQ(ble_connect(address), 0u);
    EXPECT_LE(sim::NowMs() - before, 15000u);
    EXPECT_TRUE(Registered(address));
    ble_disconnect(address);
    if (g_slowRelease.load()) plat::SetEvent(g_slowRelease.load());
    sim::Advance(20000);
    Settle();
    EXPECT_EQ(SlowStates(), (std::vector<std::string>{State(address, 1), State(address, 0)}));
    EXPECT_FALSE(sim::GetGattPeripheralState(address).connected);
    broadcast_send_func(nullptr);
    if (g_slowRelease.load()) plat::CloseHandle(g_slowRelease.load());
    g_slowRelease = nullptr;
    g_slowWaitMs = 0;
  }
}

// ---- One connection per phone ------------------------------------------------------------

// Host threads that call ble_connect for one phone at the same time, or while its setup runs,
// share one setup: one connection, one state 1, one state 0, and each indication reaches the
// host once.
TEST_F(BleClientTest, ConcurrentConnectsToOnePhoneShareOneSetup) {
  struct Case {
    const char* name;
    int threads;
    std::uint32_t staggerMs;  // how long after the first each later one starts
  } cases[] = {{"eight at once", 8, 0}, {"two that overlap", 2, 400}};
  std::uint64_t address = kPhone;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++address;
    host().Clear();
    sim::ClearCalls();
    sim::AddGattPeripheral(Phone(address));
    sim::SetOutcome(kServices, sim::Outcome::After(1000));
    std::vector<std::uint32_t> results(static_cast<std::size_t>(c.threads), 99);
    auto before = sim::NowMs();
    {
      std::atomic<int> attached{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < c.threads; ++i) {
        threads.emplace_back([&, i] {
          sim::AttachThread();
          ++attached;
          if (i > 0 && c.staggerMs) plat::Sleep(c.staggerMs);
          results[static_cast<std::size_t>(i)] = ble_connect(address);
          sim::DetachThread();
        });
      }
      while (attached.load() < c.threads) std::this_thread::yield();
      sim::ScopedDetach detach;
      for (auto& t : threads) t.join();
    }
    for (auto r : results) EXPECT_EQ(r, 0u);
    EXPECT_LE(sim::NowMs() - before, 1500u);
    Settle();
    EXPECT_EQ(sim::CallCount("BluetoothLEDevice.FromBluetoothAddressAsync"), 1u);
    EXPECT_EQ(sim::GetGattPeripheralState(address).openDevices, 1u);
    EXPECT_EQ(States(), std::vector<std::string>{State(address, 1)});
    const std::uint8_t byte = 0x42;
    ASSERT_TRUE(sim::GattPeripheralIndicate(address, &byte, 1));
    Settle();
    EXPECT_EQ(host().Raw().size(), 1u);
    ble_disconnect(address);
    Settle();
    EXPECT_EQ(States(), (std::vector<std::string>{State(address, 1), State(address, 0)}));
    EXPECT_FALSE(sim::GetGattPeripheralState(address).connected);
  }
}

// Host threads connecting to and sending to two phones at once, in every order: each phone
// gets one connection and one state 1, every send is answered, and each phone's end is
// reported once.
TEST_F(BleClientTest, HostThreadsConnectingAndSendingShareOneConnectionPerPhone) {
  const std::uint64_t phones[] = {0x11, 0x22};
  for (auto address : phones) sim::AddGattPeripheral(Phone(address));
  sim::SetOutcome(kCharacteristics, sim::Outcome::After(300), 2);
  constexpr int kThreads = 8;
  std::atomic<int> failedSends{0};
  {
    std::atomic<int> attached{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        sim::AttachThread();
        ++attached;
        const std::uint8_t byte = static_cast<std::uint8_t>(t);
        for (int i = 0; i < 20; ++i) {
          const std::uint64_t address = phones[(t + i) % 2];
          if (ble_connect(address) != 0) ++failedSends;
          if (ble_send(address, (i % 2) ? 1826 : 1830, &byte, 1) != 0) ++failedSends;
        }
        sim::DetachThread();
      });
    }
    while (attached.load() < kThreads) std::this_thread::yield();
    sim::ScopedDetach detach;
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(failedSends, 0);
  Settle();
  EXPECT_EQ(sim::CallCount("BluetoothLEDevice.FromBluetoothAddressAsync"), 2u);
  for (auto address : phones) {
    EXPECT_EQ(sim::GetGattPeripheralState(address).openDevices, 1u);
    EXPECT_EQ(sim::GattPeripheralWrites(address).size(), kThreads * 10u);
  }
  ble_disconnect_all();
  Settle();
  auto states = States();
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{State(0x11, 0), State(0x11, 1), State(0x22, 0),
                                              State(0x22, 1)}));
}

// One host thread disconnects a phone whose close takes a while, another connects it again
// meanwhile: the host hears the old connection's end before the new one's start, so that what
// it heard last is what holds.
TEST_F(BleClientTest, ReconnectDuringTheCloseReportsTheEndFirst) {
  auto config = Phone();
  config.closeDelayMs = 100;
  sim::AddGattPeripheral(config);
  ASSERT_EQ(ble_connect(kPhone), 0u);
  std::atomic<bool> disconnected{false};
  {
    std::atomic<int> attached{0};
    std::thread closer([&] {
      sim::AttachThread();
      ++attached;
      ble_disconnect(kPhone);
      disconnected = true;
      sim::DetachThread();
    });
    while (attached.load() < 1) std::this_thread::yield();
    // The old entry is out of the registry (its close is still running) before the new connect.
    while (Registered(kPhone)) std::this_thread::yield();
    EXPECT_EQ(ble_connect(kPhone), 0u);
    sim::ScopedDetach detach;
    closer.join();
  }
  EXPECT_TRUE(disconnected);
  Settle();
  EXPECT_EQ(States(), (std::vector<std::string>{State(kPhone, 1), State(kPhone, 0), State(kPhone, 1)}));
  EXPECT_TRUE(Registered(kPhone));
  EXPECT_TRUE(sim::GetGattPeripheralState(kPhone).connected);
}

// A ble_connect right after a 34 waits for the timed-out setup to finish closing itself, then
// starts afresh: connected, and the old setup's state 0 comes before the new state 1.
TEST_F(BleClientTest, ConnectRightAfterATimeOutStartsAfreshOnceTheOldSetupClosed) {
  for (std::uint32_t closeMs : {0u, 1000u}) {
    SCOPED_TRACE(closeMs);
    const std::uint64_t address = kPhone + closeMs;
    host().Clear();
    auto config = Phone(address);
    config.closeDelayMs = closeMs;
    sim::AddGattPeripheral(config);
    sim::SetOutcome(kCharacteristics, sim::Outcome::After(20000));
    EXPECT_EQ(ble_connect(address), 34u);
    auto before = sim::NowMs();
    EXPECT_EQ(ble_connect(address), 0u);
    EXPECT_LE(sim::NowMs() - before, 15000u);
    Settle();
    EXPECT_EQ(States(), (std::vector<std::string>{State(address, 0), State(address, 1)}));
    EXPECT_TRUE(Registered(address));
    EXPECT_EQ(sim::GetGattPeripheralState(address).openDevices, 1u);
  }
}

// A ble_connect that joins a setup which then runs out of time gets 34 as well, and the next
// one starts afresh.
TEST_F(BleClientTest, ConnectJoiningASetupThatTimesOutGets34) {
  sim::AddGattPeripheral(Phone());
  sim::SetOutcome(kServices, sim::Outcome::Never());
  std::atomic<std::uint32_t> first{99}, second{99};
  {
    std::atomic<int> attached{0};
    std::thread a([&] {
      sim::AttachThread();
      ++attached;
      first = ble_connect(kPhone);
      sim::DetachThread();
    });
    std::thread b([&] {
      sim::AttachThread();
      ++attached;
      plat::Sleep(5000);
      second = ble_connect(kPhone);
      sim::DetachThread();
    });
    while (attached.load() < 2) std::this_thread::yield();
    sim::ScopedDetach detach;
    a.join();
    b.join();
  }
  EXPECT_EQ(first, 34u);
  EXPECT_EQ(second, 34u);
  Settle();
  EXPECT_EQ(sim::CallCount("BluetoothLEDevice.FromBluetoothAddressAsync"), 1u);
  EXPECT_EQ(ble_connect(kPhone), 0u);
}

// ---- A setup step that never completes ---------------------------------------------------

// The step is cancelled at the time-out: the setup closes itself at once, nothing stays open,
// and no failure is logged for the cancellation.
TEST_F(BleClientTest, SetupStepThatNeverCompletesIsCancelledAtTheTimeOut) {
  struct Case {
    const char* call;
    bool closes;  // a device was open and is closed (with its state 0 event)
  } cases[] = {
      {"BluetoothLEDevice.FromBluetoothAddressAsync", false},
      {kServices, true},
      {kCharacteristics, true},
      {kCccd, true},
  };
  std::uint64_t address = kPhone;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    ++address;
    host().Clear();
    sim::AddGattPeripheral(Phone(address));
    sim::SetOutcome(c.call, sim::Outcome::Never());
    auto before = sim::NowMs();
    EXPECT_EQ(ble_connect(address), 34u);
    EXPECT_EQ(sim::NowMs() - before, 15000u);
    Settle();
    EXPECT_FALSE(sim::GetGattPeripheralState(address).connected);
    EXPECT_EQ(sim::GetGattPeripheralState(address).openDevices, 0u);
    EXPECT_EQ(Count("bleDevice close"), c.closes ? 1u : 0u);
    EXPECT_EQ(States(), c.closes ? std::vector<std::string>{State(address, 0)}
                                 : std::vector<std::string>{});
    for (auto& line : host().Logs()) EXPECT_LT(line.level, 3) << line.text;
    ble_disconnect(address);
    Settle();
    EXPECT_FALSE(sim::GetGattPeripheralState(address).connected);
    EXPECT_FALSE(Registered(address));
    sim::ClearOutcomes();
  }
}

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
