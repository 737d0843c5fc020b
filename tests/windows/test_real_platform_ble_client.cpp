// The GATT client of the product under Wine: ble_connect, ble_send and ble_disconnect reach the
// phone through the Windows Runtime's binary interface (BluetoothLEDevice, its services and
// characteristics), answered by the stand-in runtime component over the simulated world
// (NativeSimRuntime.dll, named by the program's manifest). The test plays the phone as a
// peripheral through the control API, as the simulated suite does (test_ble_client.cpp), in
// real time.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RealPlatformFixture.h"
#include "sim/Devices.h"
#include "sim/GattPeripheral.h"
#include "sim/World.h"

using namespace realhost;

namespace {

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;
constexpr std::uint16_t kChannelId = 1826;  // 0x0722: "channel", written with response
constexpr std::uint16_t kMessageId = 1830;  // 0x0726: "message", written without response
using Bytes = std::vector<std::uint8_t>;

sim::GattPeripheralConfig Phone(std::uint64_t address = kPhone) {
  sim::GattPeripheralConfig config;
  config.address = address;
  return config;
}

std::string StatePayload(std::uint64_t address, int state) {
  return "{\"bleAddr\":" + std::to_string(address) + ",\"role\":2,\"state\":" + std::to_string(state) + "}";
}

std::string Hex(std::uint64_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(address));
  return text;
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

class BleClient : public ProductTest {
 public:
  // A phone of this case, taken away again (with the PC's knowledge of it) when it ends.
  void AddPhone(const sim::GattPeripheralConfig& config) {
    sim::AddGattPeripheral(config);
    phones_.push_back(config.address);
  }

 protected:
  // Once the library has stopped, every object the stand-in handed the product (devices,
  // services, characteristics, sessions, results, collections, operations, buffers, event
  // arguments) has been given back: the product's reference counts are right on every path the
  // case took.
  void TearDown() override {
    ProductTest::TearDown();
    sim::ClearOutcomes();
    for (auto address : phones_) {
      sim::RemoveGattPeripheral(address);
      sim::RemoveLeDevice(address);
    }
    EXPECT_TRUE(rec().WaitUntil([] { return StandInObjects() == 0; }, 2000ms))
        << StandInObjects() << " objects of the stand-in are still held";
  }

  static std::vector<std::string> States() {
    std::vector<std::string> out;
    for (auto& e : rec().EventsNamed("ble_device_state_changed")) out.push_back(e.payload);
    return out;
  }
  static bool StatesAre(const std::vector<std::string>& expected) {
    return rec().WaitUntil([&] { return States() == expected; }, 2000ms);
  }
  // Messages of the client unit, in order.
  static std::vector<std::string> ClientMessages() {
    std::vector<std::string> out;
    for (auto& line : rec().Logs()) {
      if (line.file == "BleClient.cpp") out.push_back(line.message);
    }
    return out;
  }
  bool Registered(std::uint64_t address) {
    // ble_send answers 37 for an address without a registered client, before any wait (33 for
    // an id that is neither characteristic, without writing).
    std::uint8_t byte = 0;
    return api().ble_send(address, 0x1234, &byte, 1) != 37;
  }
  std::uint32_t Send(std::uint64_t address, std::uint16_t id, const Bytes& bytes) {
    return api().ble_send(address, id, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }

 private:
  std::vector<std::uint64_t> phones_;
};

TEST_F(BleClient, ConnectSendReceiveAndDisconnect) {
  AddPhone(Phone());
  ASSERT_EQ(api().ble_connect(kPhone), 0u) << ::testing::PrintToString(rec().Messages());
  EXPECT_TRUE(StatesAre({StatePayload(kPhone, 1)})) << ::testing::PrintToString(States());
  auto phone = sim::GetGattPeripheralState(kPhone);
  EXPECT_TRUE(phone.connected);
  EXPECT_EQ(phone.channelCccd, 2);  // Indicate
  EXPECT_EQ(phone.messageCccd, 1);  // Notify
  // "statusChanged:1": the connection status change reached the library from the device it
  // registered on (the event's sender), and it read the status there.
  EXPECT_EQ(ClientMessages(), (std::vector<std::string>{
                                  "connect to addr:" + Hex(kPhone),
                                  "Connect Ble Device. addr:" + Hex(kPhone),
                                  "connect to gatt service(5246)",
                                  "statusChanged:1",
                                  "connectCharacteristics",
                                  "channel write cccd",
                                  "channel write cccd result:Success",
                                  "message write cccd",
                                  "message write cccd result:Success",
                              }));

  const Bytes hello = {'h', 'i', 0, 0xFF};
  EXPECT_EQ(Send(kPhone, kChannelId, hello), 0u);
  EXPECT_EQ(Send(kPhone, kMessageId, {hello[0], hello[1]}), 0u);
  auto writes = sim::GattPeripheralWrites(kPhone);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].characteristic, 0x0722);
  EXPECT_TRUE(writes[0].withResponse);
  EXPECT_EQ(writes[0].bytes, hello);
  EXPECT_EQ(writes[1].characteristic, 0x0726);
  EXPECT_FALSE(writes[1].withResponse);
  EXPECT_EQ(writes[1].bytes, (Bytes{'h', 'i'}));

  const Bytes a = {1, 2, 3};
  const Bytes b = {9};
  EXPECT_TRUE(sim::GattPeripheralIndicate(kPhone, a.data(), static_cast<std::uint32_t>(a.size())));
  EXPECT_TRUE(sim::GattPeripheralNotify(kPhone, b.data(), static_cast<std::uint32_t>(b.size())));
  ASSERT_TRUE(rec().WaitUntil([] { return rec().Raw().size() >= 2; }, 2000ms));
  auto raw = rec().Raw();
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0].address, kPhone);
  EXPECT_EQ(raw[0].id, 1829);
  EXPECT_EQ(raw[0].bytes, a);
  EXPECT_EQ(raw[1].address, kPhone);
  EXPECT_EQ(raw[1].id, 1829);
  EXPECT_EQ(raw[1].bytes, b);

  rec().Clear();
  api().ble_disconnect(kPhone);
  EXPECT_TRUE(StatesAre({StatePayload(kPhone, 0)})) << ::testing::PrintToString(States());
  EXPECT_EQ(ClientMessages(), (std::vector<std::string>{
                                  "Disconnect " + Hex(kPhone),
                                  "message close",
                                  "channel close",
                                  "gattService close",
                                  "bleDevice close",
                              }));
  EXPECT_FALSE(sim::GetGattPeripheralState(kPhone).connected);
  EXPECT_FALSE(Registered(kPhone));
  // The library took its handlers off: nothing reaches it any more.
  EXPECT_FALSE(sim::GattPeripheralNotify(kPhone, b.data(), 1));
  EXPECT_TRUE(rec().Raw().empty());
}

// A phone that is not there, each way: 33 well within the call's 15 s, its line, a state 0 only
// for a connection that was begun, and nothing left connected or registered.
TEST_F(BleClient, PhoneThatIsNotThere) {
  struct Case {
    const char* name;
    void (*arrange)(BleClient& test, std::uint64_t address);
    std::string line;
    bool closed;
  } cases[] = {
      {"unknown to the PC",
       [](BleClient& test, std::uint64_t address) {
         auto config = Phone(address);
         config.knownToPc = false;
         test.AddPhone(config);
       },
       "device is null", false},
      {"out of range",
       [](BleClient& test, std::uint64_t address) {
         test.AddPhone(Phone(address));
         sim::SetGattPeripheralInRange(address, false);
       },
       "connect to ble gatt false. status:Unreachable, size:0", true},
      // A platform failure of a step: its HRESULT crossed the binary interface as the
      // operation's error code, with the system's message for it.
      {"service query fails",
       [](BleClient& test, std::uint64_t address) {
         test.AddPhone(Phone(address));
         sim::SetOutcome("BluetoothLEDevice.GetGattServicesForUuidAsync",
                         sim::Outcome::Error(static_cast<plat::HRESULT>(0x80070005u), "denied"));
       },
       "connectGattService Exception HRESULT:Access denied.(80070005)", true},
  };
  std::uint64_t address = kPhone;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++address;
    rec().Clear();
    c.arrange(*this, address);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(api().ble_connect(address), 33u);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    sim::ClearOutcomes();
    EXPECT_TRUE(rec().WaitForLog(c.line, 2000ms)) << ::testing::PrintToString(ClientMessages());
    if (c.closed) {
      EXPECT_TRUE(StatesAre({StatePayload(address, 0)})) << ::testing::PrintToString(States());
      EXPECT_TRUE(rec().WaitForLog("bleDevice close", 2000ms));
    } else {
      EXPECT_TRUE(States().empty());
    }
    EXPECT_FALSE(sim::GetGattPeripheralState(address).connected);
    EXPECT_FALSE(Registered(address));
  }
}

TEST_F(BleClient, PhoneGoingAwayIsReported) {
  AddPhone(Phone());
  ASSERT_EQ(api().ble_connect(kPhone), 0u) << ::testing::PrintToString(rec().Messages());
  ASSERT_TRUE(StatesAre({StatePayload(kPhone, 1)}));
  rec().Clear();
  sim::SetGattPeripheralRadio(kPhone, false);
  EXPECT_TRUE(StatesAre({StatePayload(kPhone, 0)})) << ::testing::PrintToString(States());
  EXPECT_TRUE(rec().WaitForLog("bleDevice close", 2000ms));
  EXPECT_EQ(ClientMessages(), (std::vector<std::string>{
                                  "statusChanged:0",
                                  "Disconnect " + Hex(kPhone),
                                  "message close",
                                  "channel close",
                                  "gattService close",
                                  "bleDevice close",
                              }));
  EXPECT_FALSE(Registered(kPhone));
  // Back in reach, the phone connects again.
  sim::SetGattPeripheralRadio(kPhone, true);
  rec().Clear();
  EXPECT_EQ(api().ble_connect(kPhone), 0u);
  EXPECT_TRUE(StatesAre({StatePayload(kPhone, 1)}));
}

}  // namespace
