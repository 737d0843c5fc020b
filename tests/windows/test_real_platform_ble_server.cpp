// The GATT server of the product under Wine: the library publishes the link service and
// advertises it through the Windows Runtime's binary interface (GattServiceProvider and the
// objects it leads to), answered by the stand-in runtime component over the simulated world
// (NativeSimRuntime.dll, named by the program's manifest). The test plays the phone as a central
// through the control API, as the simulated suite does (test_ble_server.cpp), in real time.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "RealPlatformFixture.h"
#include "sim/GattServer.h"

using namespace realhost;

namespace {

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;
constexpr std::uint16_t kChannel = 0x0722;
constexpr std::uint16_t kMessage = 0x0726;
using Bytes = std::vector<std::uint8_t>;

std::string StatePayload(std::uint64_t address, int state) {
  return "{\"bleAddr\":" + std::to_string(address) + ",\"role\":1,\"state\":" + std::to_string(state) + "}";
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

class BleServer : public ProductTest {
 protected:
  // Once the library has stopped, every object the stand-in handed the product (providers,
  // services, characteristics, subscribed clients, sessions, write requests, deferrals,
  // operations, results, collections, buffers) has been given back: the product's reference
  // counts are right on every path the case took.
  void TearDown() override {
    ProductTest::TearDown();
    EXPECT_TRUE(rec().WaitUntil([] { return StandInObjects() == 0; }, 2000ms))
        << StandInObjects() << " objects of the stand-in are still held";
  }

  static std::vector<std::string> Payloads(const std::string& action) {
    std::vector<std::string> out;
    for (auto& e : rec().EventsNamed(action)) out.push_back(e.payload);
    return out;
  }
  static std::vector<std::string> AdvEvents() { return Payloads("ble_adv_state_changed_action"); }
  static std::vector<std::string> StateEvents() { return Payloads("ble_device_state_changed"); }

  // Publishes and advertises; true once the library is done and the platform's "Started" has
  // reached the host (on a platform thread: either may come first).
  bool Advertise(const Bytes& data) {
    api().ble_start_advertise(data.data(), static_cast<std::uint32_t>(data.size()));
    return rec().WaitUntil([] {
      auto events = AdvEvents();
      return rec().Logged("StartAdvertise done!") &&
             std::find(events.begin(), events.end(), "{\"state\":2}") != events.end();
    });
  }
  // A phone that connects and subscribes to `characteristics`; true once the host heard of its
  // subscription to "channel" (when it is among them) and the world counts every subscriber.
  bool Phone(std::uint64_t address, std::vector<std::uint16_t> characteristics) {
    sim::CentralConfig config;
    config.address = address;
    if (!sim::CentralConnect(config)) return false;
    for (auto c : characteristics) {
      if (!sim::CentralSubscribe(address, c)) return false;
    }
    const bool channel =
        std::find(characteristics.begin(), characteristics.end(), kChannel) != characteristics.end();
    return rec().WaitUntil([&] {
      auto events = StateEvents();
      return !channel || std::find(events.begin(), events.end(), StatePayload(address, 1)) != events.end();
    });
  }
  std::uint32_t Send(std::uint64_t address, std::uint16_t id, const Bytes& bytes) {
    return api().ble_send(address, id, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
};

TEST_F(BleServer, PublishesTheLinkServiceAndAdvertisesTheHostsServiceData) {
  ASSERT_TRUE(Advertise({0xAA, 0xBB})) << ::testing::PrintToString(rec().Messages());
  for (const char* line : {"Create gatt service(5246) provider  result:0", "Create gatt channel result:0",
                           "Create gatt message result:0", "StartAdvertise done!"}) {
    EXPECT_TRUE(rec().Logged(line)) << line;
  }
  // The status reached the library from the provider it holds: the event's sender is that
  // provider, or the library would have ignored it.
  EXPECT_TRUE(rec().Logged("Provider Status: 2"));
  EXPECT_EQ(AdvEvents(), std::vector<std::string>{"{\"state\":2}"});

  // What the world received through the binary interface.
  auto service = sim::CurrentGattService();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->serviceUuid, 0x5246u);
  ASSERT_EQ(service->characteristics.size(), 2u);
  EXPECT_EQ(service->characteristics[0].uuid, 0x0722u);
  EXPECT_EQ(service->characteristics[0].properties, 0x28u);  // Write | Indicate
  EXPECT_EQ(service->characteristics[0].writeProtection, 0);
  EXPECT_EQ(service->characteristics[1].uuid, 0x0726u);
  EXPECT_EQ(service->characteristics[1].properties, 0x14u);  // WriteWithoutResponse | Notify
  EXPECT_EQ(service->characteristics[1].writeProtection, 0);
  // One handler of each kind, as the library registered them.
  EXPECT_EQ(service->statusHandlers, 1u);
  for (const auto& c : service->characteristics) {
    EXPECT_EQ(c.writeHandlers, 1u);
    EXPECT_EQ(c.subscriberHandlers, 1u);
  }
  EXPECT_TRUE(service->connectable);
  EXPECT_TRUE(service->discoverable);
  EXPECT_EQ(service->serviceData, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(service->startAdvertisingCalls, 1u);

  // A second start advertises the new data with the same service.
  rec().Clear();
  const Bytes second = {1, 2, 3};
  api().ble_start_advertise(second.data(), static_cast<std::uint32_t>(second.size()));
  ASSERT_TRUE(rec().WaitForLog("StartAdvertise done!"));
  EXPECT_FALSE(rec().Logged("Create gatt service"));
  EXPECT_EQ(sim::GattServices().size(), 1u);
  EXPECT_EQ(sim::CurrentGattService()->serviceData, second);
  EXPECT_EQ(sim::CurrentGattService()->startAdvertisingCalls, 2u);

  api().ble_stop_advertise();
  ASSERT_TRUE(rec().WaitUntil([] { return AdvEvents() == std::vector<std::string>{"{\"state\":1}"}; }))
      << ::testing::PrintToString(AdvEvents());
  EXPECT_TRUE(rec().Logged("StopAdvertise done"));
  EXPECT_EQ(sim::CurrentGattService()->stopAdvertisingCalls, 1u);
  // Stopped already: the library asks the status and leaves the platform alone.
  api().ble_stop_advertise();
  EXPECT_EQ(sim::CurrentGattService()->stopAdvertisingCalls, 1u);
}

TEST_F(BleServer, APhoneSubscribesWritesIsNotifiedAndUnsubscribes) {
  ASSERT_TRUE(Advertise({0x01}));
  ASSERT_TRUE(Phone(kPhone, {kChannel})) << ::testing::PrintToString(rec().Messages());
  EXPECT_EQ(StateEvents(), std::vector<std::string>{StatePayload(kPhone, 1)});
  EXPECT_TRUE(rec().Logged("722 subcribed size: 1"));

  // A write with response on "channel": acknowledged, handed to the host as id 1826.
  ASSERT_TRUE(sim::CentralWrite(kPhone, kChannel, {'h', 'i'}));
  ASSERT_TRUE(rec().WaitUntil([] { return rec().Raw().size() == 1; }));
  auto raw = rec().Raw();
  EXPECT_EQ(raw[0].address, kPhone);
  EXPECT_EQ(raw[0].id, 1826);
  EXPECT_EQ(raw[0].bytes, (Bytes{'h', 'i'}));
  ASSERT_TRUE(rec().WaitUntil([] {
    auto writes = sim::CentralWrites(kPhone);
    return writes.size() == 1 && writes[0].finished;
  }));
  EXPECT_TRUE(sim::CentralWrites(kPhone)[0].responded);
  EXPECT_TRUE(rec().Logged("bleAddr: A1B2C3D4E5F6"));

  // A write without response on "message": id 1830, the request finished by its deferral.
  ASSERT_TRUE(sim::CentralWrite(kPhone, kMessage, {7, 8, 9}, plat::GattWriteOption::WriteWithoutResponse));
  ASSERT_TRUE(rec().WaitUntil([] { return rec().Raw().size() == 2; }));
  raw = rec().Raw();
  EXPECT_EQ(raw[1].id, 1830);
  EXPECT_EQ(raw[1].bytes, (Bytes{7, 8, 9}));
  ASSERT_TRUE(rec().WaitUntil([] {
    auto writes = sim::CentralWrites(kPhone);
    return writes.size() == 2 && writes[1].finished;
  }));
  EXPECT_FALSE(sim::CentralWrites(kPhone)[1].responded);

  // ble_send notifies the subscriber it found by the phone's address.
  EXPECT_EQ(Send(kPhone, 1826, {'o', 'k'}), 0u);
  auto got = sim::CentralNotifications(kPhone);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].characteristic, kChannel);
  EXPECT_EQ(got[0].bytes, (Bytes{'o', 'k'}));
  // Not subscribed to "message": nobody takes it, nothing reaches the phone.
  EXPECT_EQ(Send(kPhone, 1830, {1}), 33u);
  EXPECT_EQ(sim::CentralNotificationCount(kPhone), 1u);

  ASSERT_TRUE(sim::CentralUnsubscribe(kPhone, kChannel));
  ASSERT_TRUE(rec().WaitUntil([] { return StateEvents().size() == 2; }));
  EXPECT_EQ(StateEvents()[1], StatePayload(kPhone, 0));
  EXPECT_TRUE(rec().Logged("722 subcribed size: 0"));
  EXPECT_EQ(Send(kPhone, 1826, {1}), 37u);
}

TEST_F(BleServer, APhoneThatGoesAwayIsReportedAndUnknownPhonesGetNothing) {
  ASSERT_TRUE(Advertise({}));
  EXPECT_EQ(sim::CurrentGattService()->serviceData, Bytes{});
  // "message" first: the library reads both characteristics' subscribers on every change, so
  // once it reports the "channel" subscription it knows the "message" one too.
  ASSERT_TRUE(Phone(kPhone, {kMessage, kChannel}));
  EXPECT_TRUE(rec().WaitUntil([] { return rec().Logged("726 subcribed size: 1"); }));
  EXPECT_EQ(Send(kPhone, 1830, {0x55}), 0u);
  ASSERT_EQ(sim::CentralNotifications(kPhone).size(), 1u);
  EXPECT_EQ(sim::CentralNotifications(kPhone)[0].characteristic, kMessage);
  EXPECT_EQ(Send(0x123456, 1826, {1}), 37u);
  EXPECT_TRUE(rec().Logged("bleAddr:123456 is disconnected"));

  // A failed notification is not a delivery.
  sim::SetCentralNotifyStatus(kPhone, plat::GattCommunicationStatus::Unreachable);
  EXPECT_EQ(Send(kPhone, 1826, {2}), 33u);
  EXPECT_TRUE(rec().Logged("Send msg to client. result:1"));

  ASSERT_TRUE(sim::CentralGoAway(kPhone));
  ASSERT_TRUE(rec().WaitUntil([] { return StateEvents().size() == 2; }));
  EXPECT_EQ(StateEvents(), (std::vector<std::string>{StatePayload(kPhone, 1), StatePayload(kPhone, 0)}));
  EXPECT_EQ(Send(kPhone, 1826, {3}), 37u);
  EXPECT_EQ(sim::CentralNotificationCount(kPhone), 1u);
}

TEST_F(BleServer, StopGivesEveryObjectBackToThePlatform) {
  ASSERT_TRUE(Advertise({0x01}));
  ASSERT_TRUE(Phone(kPhone, {kChannel, kMessage}));
  ASSERT_TRUE(sim::CentralWrite(kPhone, kChannel, {1}));
  ASSERT_TRUE(rec().WaitUntil([] { return rec().Raw().size() == 1; }));
  EXPECT_EQ(Send(kPhone, 1826, {2}), 0u);
  EXPECT_GT(StandInObjects(), 0) << "the product holds the published objects";
  api().stop();
  EXPECT_TRUE(rec().Logged("provider stop done"));
  // The handlers are off, and once the library let go of the provider, its characteristics and
  // subscribers, nothing of ours (the product's objects over the binary interface, the
  // stand-in's over the world) holds the world's provider any more.
  ASSERT_TRUE(rec().WaitUntil([] { return sim::GattServices().at(0).released; }, 2000ms))
      << "the world's provider is still held";
  EXPECT_FALSE(sim::CurrentGattService());
  EXPECT_TRUE(rec().WaitUntil([] { return StandInObjects() == 0; }, 2000ms)) << StandInObjects();

  // The next start publishes a new service, which the phone can use. The library still knows
  // the phone (a stop leaves the clients): its new subscription is no news to the host, but
  // once the library has read it, a send reaches the phone.
  rec().Clear();
  ASSERT_TRUE(Advertise({0x02}));
  EXPECT_EQ(sim::GattServices().size(), 2u);
  sim::CentralConfig config;
  config.address = kPhone;
  ASSERT_TRUE(sim::CentralConnect(config));
  ASSERT_TRUE(sim::CentralSubscribe(kPhone, kChannel));
  const auto before = sim::CentralNotificationCount(kPhone);
  EXPECT_TRUE(rec().WaitUntil([&] { return Send(kPhone, 1826, {4}) == 0; }));
  EXPECT_EQ(sim::CentralNotificationCount(kPhone), before + 1);
  EXPECT_TRUE(StateEvents().empty());
}

}  // namespace
