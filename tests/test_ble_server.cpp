// The GATT server: publication and advertising, subscribed phones, their writes, notifications
// to them and the server side of the disconnects, through the C exports and simulated phones,
// in virtual time.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "ble/BleServer.h"
#include "Harness.h"
#include "core/NativeContext.h"
#include "core/Utf.h"
#include "sim/Devices.h"
#include "sim/GattServer.h"

using namespace nativeapi;
using plat::BluetoothError;
using plat::GattCommunicationStatus;
using plat::GattServiceProviderAdvertisementStatus;
using testing::ElementsAre;

namespace {

// Fills all six address bytes with digits and letters, so a dropped or swapped byte shows up both
// in the decimal event payloads and in the hexadecimal log lines.
constexpr std::uint64_t kPhoneA = 0xA1B2C3D4E5F6ull;
// Has leading zero bytes: the log prints the address without padding, as "B2", while kPhoneA
// appears with all twelve digits.
constexpr std::uint64_t kPhoneB = 0x0000000000B2ull;
// The name under which the simulator scripts, holds and counts the notification call. SetOutcome,
// ReleaseHeld and CallCount must be given the same text, hence the shared constant.
constexpr const char* kNotify = "GattLocalCharacteristic.NotifyValueForSubscribedClientAsync";

// Builds the exact event text the server is expected to broadcast. Payloads are compared as whole
// strings, so key order and spacing count. The address is decimal: 0x40 with state 1 gives
// {"bleAddr":64,"role":1,"state":1}.
std::string StatePayload(std::uint64_t address, int state) {
  // The fixed text, at most 20 digits of a 64-bit address and an int together stay well under 128
  // characters, so snprintf does not cut the payload.
  char text[128];
  std::snprintf(text, sizeof text, "{\"bleAddr\":%llu,\"role\":1,\"state\":%d}",
                static_cast<unsigned long long>(address), state);
  return text;
}

class BleServerTest : public testhost::WorldTest {
 protected:
  void TearDown() override {
    // The library stops the server again at unload, after this test's recorder is gone.
    ASSERT_TRUE(sim::WaitIdle());
    log_func(nullptr);
    broadcast_send_func(nullptr);
    ble_on_raw_data_func(nullptr);
  }
  // Calls the export and then lets the platform finish, so the status event has arrived when this
  // returns. Tests that look at the state in between call ble_start_advertise themselves.
  void Advertise(std::vector<std::uint8_t> data = {0x01, 0x02, 0x03}) {
    ble_start_advertise(data.data(), static_cast<std::uint32_t>(data.size()));
    ASSERT_TRUE(sim::WaitIdle());
  }
  // A phone that connects and subscribes to the characteristics given.
  void Phone(std::uint64_t address, std::vector<std::uint16_t> subscribe = {0x0722},
             std::string deviceId = "") {
    sim::CentralConfig config;
    config.address = address;
    config.deviceId = std::move(deviceId);
    ASSERT_TRUE(sim::CentralConnect(config));
    for (auto c : subscribe) {
      ASSERT_TRUE(sim::CentralSubscribe(address, c));
      // Waiting after each subscription makes the server handle it as a change of its own, which
      // keeps the order of events predictable when several characteristics are given.
      ASSERT_TRUE(sim::WaitIdle());
    }
  }
  // Payloads come back in the order the host received them and add up over the test, so
  // expectations list the earlier events too unless host().Clear() was called in between.
  std::vector<std::string> StateEvents() {
    std::vector<std::string> out;
    for (auto& e : host().Events()) {
      if (e.action == "ble_device_state_changed") out.push_back(e.payload);
    }
    return out;
  }
  std::vector<std::string> AdvEvents() {
    std::vector<std::string> out;
    for (auto& e : host().Events()) {
      if (e.action == "ble_adv_state_changed_action") out.push_back(e.payload);
    }
    return out;
  }
  // The messages of BleServer.cpp alone (the GATT client logs its own "Stop" lines too).
  std::vector<std::string> ServerMessages() {
    std::vector<std::string> out;
    for (auto& line : host().Logs()) {
      // A log line reads "BleServer.cpp:", a position, a blank and then the message. rfind with
      // position 0 is a prefix test, and the message is what follows the first blank. Without a
      // blank, npos + 1 wraps to 0 and the whole line is kept.
      if (line.text.rfind("BleServer.cpp:", 0) == 0) out.push_back(line.text.substr(line.text.find(' ') + 1));
    }
    return out;
  }
  // Counts messages that are equal to the text, not those that contain it: "Stop" does not count
  // "Stop done".
  std::size_t Count(const std::string& message) {
    auto m = ServerMessages();
    return static_cast<std::size_t>(std::count(m.begin(), m.end(), message));
  }
  // The messages from the first one equal to `from`, in order.
  std::vector<std::string> MessagesFrom(const std::string& from) {
    auto m = ServerMessages();
    auto it = std::find(m.begin(), m.end(), from);
    return std::vector<std::string>(it, m.end());
  }
  // Checks the severity and the tag as well as the text, which the message lists leave out. In
  // these tests refusals and missing targets are expected at level 3, platform exceptions at level
  // 4.
  bool HasLine(int level, const std::string& message) {
    for (auto& line : host().Logs()) {
      auto blank = line.text.find(' ');
      if (line.level == level && blank != std::string::npos && line.text.substr(blank + 1) == message &&
          line.text.rfind("BleServer.cpp:", 0) == 0 && line.tag == "Ble") {
        return true;
      }
    }
    return false;
  }
  // Returns the code of ble_send. The tests below pin 0 for an accepted notification, 33 for a
  // failed or refused one, 34 when the wait ran out and 37 for an address that is not a known
  // subscriber.
  std::uint32_t Send(std::uint64_t address, std::uint16_t id, std::vector<std::uint8_t> bytes) {
    return ble_send(address, id, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
};

// ---- Publication and advertising ---------------------------------------------------------

TEST_F(BleServerTest, TypicalExchangeOverTheLinkService) {
  Advertise({0xAA, 0xBB});
  // The match leaves the order open because the provider status is logged from a platform thread
  // and can fall anywhere among the lines of the operation itself.
  EXPECT_THAT(host().Messages(),
              testing::IsSupersetOf({"StartAdvertise", "Create gatt service",
                                     "Create gatt service(5246) provider  result:0",
                                     "Create gatt channel result:0", "Create gatt message result:0",
                                     "StartAdvertise done!", "Provider Status: 2"}));
  EXPECT_THAT(AdvEvents(), ElementsAre("{\"state\":2}"));
  auto service = sim::CurrentGattService();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->serviceUuid, 0x5246u);
  ASSERT_EQ(service->characteristics.size(), 2u);
  EXPECT_EQ(service->characteristics[0].uuid, 0x0722u);
  // In the GATT property bits 0x28 is write (0x08) plus indicate (0x20). The second
  // characteristic's 0x14 is write without response (0x04) plus notify (0x10), which is why only
  // writes to the first one are answered.
  EXPECT_EQ(service->characteristics[0].properties, 0x28u);
  EXPECT_EQ(service->characteristics[0].writeProtection, 0);
  EXPECT_EQ(service->characteristics[1].uuid, 0x0726u);
  EXPECT_EQ(service->characteristics[1].properties, 0x14u);
  EXPECT_EQ(service->characteristics[1].writeProtection, 0);
  EXPECT_TRUE(service->connectable);
  EXPECT_TRUE(service->discoverable);
  EXPECT_EQ(service->serviceData, (std::vector<std::uint8_t>{0xAA, 0xBB}));

  Phone(kPhoneA);
  // The event follows the subscription to 0x0722, not the connection: a phone that merely connects
  // is not reported.
  EXPECT_THAT(StateEvents(), ElementsAre(StatePayload(kPhoneA, 1)));
  EXPECT_TRUE(host().HasMessage("722 subcribed size: 1"));

  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {'h', 'i'}));
  ASSERT_TRUE(sim::WaitIdle());
  auto raw = host().Raw();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].address, kPhoneA);
  // The host sees the characteristic as a plain number: 0x0722 is 7 * 256 + 2 * 16 + 2 = 1826, and
  // 0x0726 is 1830. The log lines print the same ids in hexadecimal, as 722 and 726.
  EXPECT_EQ(raw[0].id, 1826);
  EXPECT_EQ(raw[0].bytes, (std::vector<std::uint8_t>{'h', 'i'}));
  auto writes = sim::CentralWrites(kPhoneA);
  ASSERT_EQ(writes.size(), 1u);
  // "responded" is the acknowledgement the phone waits for, "finished" the completed deferral of
  // the request. They are checked apart because a request can be finished without having been
  // answered.
  EXPECT_TRUE(writes[0].responded);
  EXPECT_TRUE(writes[0].finished);

  EXPECT_EQ(Send(kPhoneA, 1826, {'o', 'k'}), 0u);
  // No WaitIdle is needed here: ble_send returns 0 after the notification has completed, so the
  // phone already holds it.
  auto got = sim::CentralNotifications(kPhoneA);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].characteristic, 0x0722);
  EXPECT_EQ(got[0].bytes, (std::vector<std::uint8_t>{'o', 'k'}));

  ASSERT_TRUE(sim::CentralUnsubscribe(kPhoneA, 0x0722));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_THAT(StateEvents(), ElementsAre(StatePayload(kPhoneA, 1), StatePayload(kPhoneA, 0)));
  EXPECT_TRUE(host().HasMessage("722 subcribed size: 0"));
}

TEST_F(BleServerTest, StartAdvertiseRunsOnTheCallersThreadAsFarAsThePlatformCompletes) {
  // The platform completes everything at once: the whole operation runs inside the export.
  sim::SetOutcome("GattServiceProvider.CreateAsync", sim::Outcome::Now());
  // The trailing 2 applies the outcome to two calls, one for each characteristic the service
  // creates. With a single one, the second creation would complete later and the export would
  // return before "StartAdvertise done!".
  sim::SetOutcome("GattLocalService.CreateCharacteristicAsync", sim::Outcome::Now(), 2);
  std::uint8_t data[] = {7};
  ble_start_advertise(data, 1);
  // (Only the status event comes later, from a platform thread.)
  EXPECT_THAT(host().Messages(),
              testing::IsSupersetOf({"StartAdvertise", "Create gatt service",
                                     "Create gatt service(5246) provider  result:0",
                                     "Create gatt channel result:0", "Create gatt message result:0",
                                     "StartAdvertise done!"}));
  ASSERT_TRUE(sim::WaitIdle());
  host().Clear();
  // The platform completes later: "StartAdvertise" and "Create gatt service" come before the
  // export returns, the rest on a platform thread.
  stop();
  sim::SetOutcome("GattServiceProvider.CreateAsync", sim::Outcome::Hold());
  ble_start_advertise(data, 1);
  // Starts at "StartAdvertise" to leave out the lines that stop() has just logged. The list ends
  // at the held call, which shows that the export returned without waiting for the platform.
  EXPECT_THAT(MessagesFrom("StartAdvertise"), ElementsAre("StartAdvertise", "Create gatt service"));
  ASSERT_TRUE(sim::ReleaseHeld("GattServiceProvider.CreateAsync"));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(host().HasMessage("StartAdvertise done!"));
}

TEST_F(BleServerTest, AdvertisementDataOfEveryAllowedLengthAndASecondStart) {
  Advertise({});
  EXPECT_TRUE(sim::CurrentGattService()->serviceData.empty());
  // A null pointer is accepted as long as the length is 0. The refusal test below covers null with
  // a length.
  ble_start_advertise(nullptr, 0);
  ASSERT_TRUE(sim::WaitIdle());
  // 128 bytes is the largest length accepted. Each byte gets its own value, so a shifted or
  // shortened copy would not compare equal.
  std::vector<std::uint8_t> full(128);
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(i);
  Advertise(full);
  auto service = sim::CurrentGattService();
  EXPECT_EQ(service->serviceData, full);
  // The same service advertised again with the new data.
  EXPECT_EQ(service->startAdvertisingCalls, 3u);
  EXPECT_EQ(sim::GattServices().size(), 1u);
  EXPECT_EQ(sim::CallCount("GattServiceProvider.CreateAsync"), 1u);
}

TEST_F(BleServerTest, AdvertisementDataThatDoesNotFitIsRefused) {
  struct Case {
    const char* name;
    bool nullData;
    // 129 is the first length over the limit. 0xFFFFFFFF must be printed as 4294967295, so a
    // length turned into a signed number, or one that wraps when something is added to it, would
    // be noticed.
    std::uint32_t length;
    const char* line;
  } cases[] = {
      {"longer than 128", false, 129, "advertise data too long:129, at most 128 bytes"},
      {"far too long", false, 0xFFFFFFFFu, "advertise data too long:4294967295, at most 128 bytes"},
      {"null with a length", true, 5, "advertise data is null, length:5"},
  };
  // One byte behind the pointer: the refusal must not read the caller's buffer.
  auto one = std::make_unique<std::uint8_t[]>(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Clear();
    ble_start_advertise(c.nullData ? nullptr : one.get(), c.length);
    ASSERT_TRUE(sim::WaitIdle());
    // The exact list shows that the refusal comes before "Create gatt service": nothing is built
    // for data that cannot be advertised.
    EXPECT_THAT(host().Messages(), ElementsAre("StartAdvertise", c.line));
    EXPECT_TRUE(HasLine(3, c.line));
  }
  EXPECT_EQ(sim::CallCount("GattServiceProvider.CreateAsync"), 0u);
  EXPECT_TRUE(AdvEvents().empty());
}

TEST_F(BleServerTest, ProviderCreationErrorEndsTheOperationQuietly) {
  // The error is used up by one creation. The first Advertise logs it as result 1 and leaves no
  // service behind, and the second therefore starts from nothing and succeeds.
  sim::SetServiceProviderError(BluetoothError::RadioNotAvailable);
  Advertise();
  EXPECT_THAT(MessagesFrom("StartAdvertise"),
              ElementsAre("StartAdvertise", "Create gatt service",
                          "Create gatt service(5246) provider  result:1"));
  EXPECT_TRUE(host().Events().empty());
  EXPECT_FALSE(sim::CurrentGattService());
  Advertise();
  EXPECT_TRUE(host().HasMessage("Create gatt service(5246) provider  result:0"));
  EXPECT_THAT(AdvEvents(), ElementsAre("{\"state\":2}"));
}

// A service without "channel" (or "message") is useless: it is released, and the next
// StartAdvertise builds it whole.
TEST_F(BleServerTest, HalfBuiltServiceIsReleasedAndBuiltWholeNextTime) {
  struct Case {
    const char* name;
    // Arms the failure for the next build of the service. Each one is consumed by that build, so
    // the Advertise that follows it in the loop runs undisturbed.
    std::function<void()> fail;
    const char* line;
  } cases[] = {
      {"channel error", [] { sim::SetLocalCharacteristicError(0x0722, BluetoothError::OtherError); },
       "Create gatt channel result:4"},
      {"message error", [] { sim::SetLocalCharacteristicError(0x0726, BluetoothError::ResourceInUse); },
       "Create gatt message result:2"},
      {"creation fails on the platform",
       [] {
         // Outcomes for one call are used in the order they were set. The first creation succeeds
         // and the second fails, so the service already has its "channel" when the build breaks
         // off.
         sim::SetOutcome("GattLocalService.CreateCharacteristicAsync", sim::Outcome::Normal());
         sim::SetOutcome("GattLocalService.CreateCharacteristicAsync",
                         sim::Outcome::Error(plat::E_ACCESSDENIED, "denied"));
       },
       "StartAdvertise Exception HRESULT:denied(80070005)"},
      {"handler registration fails",
       [] {
         // Here creating the characteristic works and it is attaching the write handler that
         // throws. A service whose phones could not be heard counts as incomplete as well.
         sim::SetOutcome("GattLocalCharacteristic.WriteRequested",
                         sim::Outcome::Throw(plat::E_FAIL, "no handler"));
       },
       "StartAdvertise Exception HRESULT:no handler(80004005)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Clear();
    // Removes the whole service left by the previous case, which would otherwise be reused without
    // running the build under test. Its lines land in the log after the Clear, so the messages are
    // looked up one by one.
    stop();
    c.fail();
    Advertise();
    EXPECT_TRUE(host().HasMessage(c.line));
    EXPECT_TRUE(HasLine(3, "gatt service incomplete, released"));
    EXPECT_FALSE(host().HasMessage("StartAdvertise done!"));
    EXPECT_FALSE(sim::CurrentGattService());
    // GattServices keeps released services in its list, and the last entry is the one just built.
    // CurrentGattService, in contrast, gives nothing once the service is released.
    EXPECT_TRUE(sim::GattServices().back().released);
    Advertise();
    auto service = sim::CurrentGattService();
    ASSERT_TRUE(service);
    ASSERT_EQ(service->characteristics.size(), 2u);
    // Exactly one handler each: a second registration during the rebuild would deliver every write
    // or subscriber change twice.
    EXPECT_EQ(service->characteristics[0].writeHandlers, 1u);
    EXPECT_EQ(service->characteristics[1].subscriberHandlers, 1u);
    EXPECT_TRUE(host().HasMessage("StartAdvertise done!"));
  }
}

// Differs from a half-built service: both characteristics exist and only the start failed, so the
// service is kept and the next StartAdvertise reuses it, leaving CreateAsync at one call.
TEST_F(BleServerTest, PlatformFailureWhileStartingToAdvertiseKeepsTheService) {
  sim::SetOutcome("GattServiceProvider.StartAdvertising",
                  sim::Outcome::Throw(plat::E_ACCESSDENIED, "no radio 100%"));
  Advertise();
  EXPECT_TRUE(HasLine(4, "StartAdvertise Exception HRESULT:no radio 100%(80070005)"));
  EXPECT_FALSE(host().HasMessage("StartAdvertise done!"));
  ASSERT_TRUE(sim::CurrentGattService());
  Advertise();
  EXPECT_EQ(sim::CallCount("GattServiceProvider.CreateAsync"), 1u);
  EXPECT_THAT(AdvEvents(), ElementsAre("{\"state\":2}"));
}

TEST_F(BleServerTest, EveryAdvertisementStatusReachesTheHost) {
  auto adapter = sim::GetBluetoothAdapter();
  // Makes the start itself end in status 3 instead of 2, which is the first event expected below.
  // The other four statuses are then raised by hand.
  adapter.advertisingStarts = false;
  sim::SetBluetoothAdapter(adapter);
  Advertise();
  using S = GattServiceProviderAdvertisementStatus;
  for (S s : {S::Created, S::Started, S::StartedWithoutAllAdvertisementData, S::Stopped}) {
    // Waiting after each status keeps the events in the order of the loop, since they are raised
    // from platform threads.
    ASSERT_TRUE(sim::SetAdvertisementStatus(s));
    ASSERT_TRUE(sim::WaitIdle());
  }
  // The host gets the platform's number unchanged. The loop's order Created, Started,
  // StartedWithoutAllAdvertisementData, Stopped therefore reads 0, 2, 4, 1, after the 3 from the
  // failed start.
  EXPECT_THAT(AdvEvents(), ElementsAre("{\"state\":3}", "{\"state\":0}", "{\"state\":2}",
                                       "{\"state\":4}", "{\"state\":1}"));
  EXPECT_TRUE(host().HasMessage("Provider Status: 3"));
  EXPECT_TRUE(host().HasMessage("Provider Status: 4"));
}

TEST_F(BleServerTest, StatusOfAReplacedProviderIsIgnored) {
  // The first provider's "Started" is still on its way when the server is stopped and a
  // new service is published.
  sim::SetOutcome("GattServiceProvider.AdvertisementStatusChanged.Raise", sim::Outcome::Hold());
  Advertise();
  ASSERT_EQ(sim::HeldCount("GattServiceProvider.AdvertisementStatusChanged.Raise"), 1u);
  stop();
  Advertise();
  ASSERT_EQ(sim::GattServices().size(), 2u);
  EXPECT_THAT(AdvEvents(), ElementsAre("{\"state\":2}"));
  ASSERT_TRUE(sim::ReleaseHeld("GattServiceProvider.AdvertisementStatusChanged.Raise"));
  ASSERT_TRUE(sim::WaitIdle());
  // Still one event after the late status was let through. If the server did not tell the
  // providers apart, the host would get a second "Started" from a service that is already gone.
  EXPECT_THAT(AdvEvents(), ElementsAre("{\"state\":2}"));
  EXPECT_EQ(Count("Provider Status: 2"), 1u);
}

TEST_F(BleServerTest, StopAdvertiseCallsThePlatformOnlyWhenNotStopped) {
  ble_stop_advertise();
  EXPECT_THAT(host().Messages(), ElementsAre("StopAdvertise", "StopAdvertise done"));
  // With nothing published there is no provider to ask, so not even its status is read, yet the
  // operation still logs its normal end.
  EXPECT_EQ(sim::CallCount("GattServiceProvider.AdvertisementStatus"), 0u);
  Advertise();
  ble_stop_advertise();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(sim::CallCount("GattServiceProvider.StopAdvertising"), 1u);
  EXPECT_THAT(AdvEvents(), ElementsAre("{\"state\":2}", "{\"state\":1}"));
  // Status 1 already: no platform call.
  ble_stop_advertise();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(sim::CallCount("GattServiceProvider.StopAdvertising"), 1u);
  EXPECT_EQ(AdvEvents().size(), 2u);
  // A platform failure ends the operation after its line.
  ble_start_advertise(nullptr, 0);
  ASSERT_TRUE(sim::WaitIdle());
  host().Clear();
  sim::SetOutcome("GattServiceProvider.StopAdvertising", sim::Outcome::Throw(plat::E_FAIL, "busy"));
  ble_stop_advertise();
  // "StopAdvertise done" is missing on purpose: the exception line takes its place as the last
  // message.
  EXPECT_THAT(host().Messages(),
              ElementsAre("StopAdvertise", "StopAdvertise exception HRESULT:busy(80004005)"));
}

TEST_F(BleServerTest, StopReleasesTheServiceAndLeavesTheClients) {
  Advertise();
  Phone(kPhoneA);
  host().Clear();
  stop();
  // Pins the order of teardown: the "message" characteristic, then "channel", then the provider
  // that owns them.
  EXPECT_THAT(MessagesFrom("Stop"), ElementsAre("Stop", "message stop done", "channel stop done",
                                                "provider stop done", "Stop done"));
  // stop() lets go of the provider without calling StopAdvertising first. Only ble_stop_advertise
  // makes that call.
  EXPECT_EQ(sim::CallCount("GattServiceProvider.StopAdvertising"), 0u);
  EXPECT_FALSE(sim::CurrentGattService());
  EXPECT_TRUE(sim::GattServices().back().released);
  // The map of known phones outlives the service. It is emptied by the disconnect exports or by a
  // later subscriber change, so an entry here does not mean that the phone can be reached.
  EXPECT_EQ(GetComponent<BleServer>()->Clients().count(kPhoneA), 1u);
  // Nothing is published now: the phone is not connected, and a send does not wait.
  EXPECT_EQ(Send(kPhoneA, 1826, {1}), 37u);
  // The next StartAdvertise publishes a new service.
  Advertise();
  EXPECT_EQ(sim::GattServices().size(), 2u);
  EXPECT_FALSE(sim::GattServices().back().released);
  // Stop before anything was published.
  host().Clear();
  // Two stops in a row with a service present at the first one only: both must run through to
  // "Stop done", so stopping can be repeated freely.
  stop();
  stop();
  EXPECT_EQ(Count("Stop done"), 2u);
}

// ---- Subscribed phones -------------------------------------------------------------------

struct DiffCase {
  // Also becomes part of the test's name, so it has to be unique within the suite and consist of
  // letters, digits or underscores.
  const char* name;
  // Takes the base fixture because SubscriberDiffTest is declared further down and itself needs
  // DiffCase as its parameter. The scripts cast back, which is valid because Run passes its own
  // object.
  std::function<void(BleServerTest&)> script;
  // Address and state of each expected event, in order. The address is the one the server derives
  // from the device id, which need not be the simulator's.
  std::vector<std::pair<std::uint64_t, int>> expected;
};

// Found by GoogleTest through the argument's type. Failures then show the case's name instead of a
// dump of the struct's bytes.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

// Makes the protected Phone helper public, since the scripts are lambdas outside the class and
// could not call it otherwise.
class SubscriberDiffTest : public BleServerTest, public testing::WithParamInterface<DiffCase> {
 public:
  void Run() { GetParam().script(*this); }
  using BleServerTest::Phone;
};

TEST_P(SubscriberDiffTest, EventsFollowTheChannelSubscribers) {
  Advertise();
  Run();
  // Many scripts end with a change that is still on its way. It has to be handled before the
  // events are compared, or the last one could be missing.
  ASSERT_TRUE(sim::WaitIdle());
  std::vector<std::string> expected;
  for (auto& [address, state] : GetParam().expected) expected.push_back(StatePayload(address, state));
  EXPECT_EQ(StateEvents(), expected);
}

// Separates two steps of a script, so that the server handles the first before the second begins.
// Phones that connect with Phone have settled already.
void Settle() { ASSERT_TRUE(sim::WaitIdle()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SubscriberDiffTest,
    testing::Values(
        DiffCase{"Subscribe", [](BleServerTest& t) { static_cast<SubscriberDiffTest&>(t).Phone(kPhoneA); },
                 {{kPhoneA, 1}}},
        DiffCase{"SubscribeThenUnsubscribe",
                 [](BleServerTest& t) {
                   static_cast<SubscriberDiffTest&>(t).Phone(kPhoneA);
                   sim::CentralUnsubscribe(kPhoneA, 0x0722);
                 },
                 {{kPhoneA, 1}, {kPhoneA, 0}}},
        DiffCase{"GoingAwayUnsubscribes",
                 [](BleServerTest& t) {
                   static_cast<SubscriberDiffTest&>(t).Phone(kPhoneA, {0x0722, 0x0726});
                   // Leaving drops both subscriptions at once, yet a single state 0 is expected,
                   // because only the subscription to 0x0722 decides whether the phone counts.
                   sim::CentralGoAway(kPhoneA);
                 },
                 {{kPhoneA, 1}, {kPhoneA, 0}}},
        DiffCase{"MessageOnlySubscriberNeverCounts",
                 [](BleServerTest& t) {
                   static_cast<SubscriberDiffTest&>(t).Phone(kPhoneA, {0x0726});
                   sim::CentralUnsubscribe(kPhoneA, 0x0726);
                 },
                 {}},
        DiffCase{"WriterThatNeverSubscribedLeavesWithoutHavingCome",
                 // One change that removes two and adds two: removals first, each in
                 // ascending address order.
                 [](BleServerTest& t) {
                   auto& f = static_cast<SubscriberDiffTest&>(t);
                   f.Phone(0x40);
                   f.Phone(0x20);
                   // Empties the server's map while the platform still lists 0x40 and 0x20 as
                   // subscribers. The next change will find them as if they were new.
                   ble_disconnect_all();
                   f.Phone(0x30, {});
                   f.Phone(0x10, {});
                   // Writing puts 0x30 and 0x10 into the map without an event and without a
                   // subscription. The next change will not find them among the subscribers.
                   sim::CentralWrite(0x30, 0x0722, {1});
                   sim::CentralWrite(0x10, 0x0726, {2});
                   Settle();
                   // Triggers the comparison: the map holds {0x10, 0x30} and the channel's
                   // subscribers are {0x20, 0x40}. So 0x10 and 0x30 are reported with state 0,
                   // then 0x20 and 0x40 with state 1. A change on 0x0726 is enough to start it.
                   sim::CentralSubscribe(0x40, 0x0726);
                 },
                 {{0x40, 1}, {0x20, 1}, {0x10, 0}, {0x30, 0}, {0x20, 1}, {0x40, 1}}},
        DiffCase{"TwoSubscribersWithOneDeviceIdAreOnePhone",
                 [](BleServerTest& t) {
                   auto& f = static_cast<SubscriberDiffTest&>(t);
                   f.Phone(1, {0x0722}, sim::LeDeviceIdText(kPhoneA));
                   // A second subscriber with the same device id yields the same address, which is
                   // already in the map, so no event is sent for it.
                   f.Phone(2, {0x0722}, sim::LeDeviceIdText(kPhoneA));
                   sim::CentralGoAway(1);
                   // The first departure must be handled while the second subscriber is still
                   // there. It then reports nothing, and the single state 0 comes from the last
                   // one leaving.
                   Settle();
                   sim::CentralGoAway(2);
                 },
                 {{kPhoneA, 1}, {kPhoneA, 0}}},
        DiffCase{"ResubscribeAfterDisconnectIsReportedAgain",
                 [](BleServerTest& t) {
                   static_cast<SubscriberDiffTest&>(t).Phone(kPhoneA);
                   // Forgets the phone on the server's side only. Its subscription on the platform
                   // stays, which is what makes it look new at the next change.
                   ble_disconnect(kPhoneA);
                   // Any later change that still lists the phone reports it again.
                   sim::CentralSubscribe(kPhoneA, 0x0726);
                 },
                 {{kPhoneA, 1}, {kPhoneA, 1}}},
        DiffCase{"DisconnectAllThenUnsubscribeSendsNothing",
                 [](BleServerTest& t) {
                   static_cast<SubscriberDiffTest&>(t).Phone(kPhoneA);
                   ble_disconnect_all();
                   // The phone is no longer in the map, so its unsubscription finds nothing to
                   // remove and no state 0 follows.
                   sim::CentralUnsubscribe(kPhoneA, 0x0722);
                 },
                 {{kPhoneA, 1}}}),
    [](const testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.name); });

// Seventeen characters hold a whole address, six pairs of digits and five colons. Each hexadecimal
// digit there shifts the result by four bits and adds itself, and other characters are skipped, so
// "ab:cd" gives 0xABCD. In the last case the window is "ff:ffff:ffff:ffff", fourteen digits, hence
// 56 set bits.
TEST(BleAddressFromDeviceId, FoldsTheHexDigitsOfTheLastSeventeenCharacters) {
  struct Case {
    std::u16string id;
    std::uint64_t address;
  } cases[] = {
      {u"BluetoothLE#BluetoothLE00:12:ab:34:cd:56-a1:b2:c3:d4:e5:f6", 0xA1B2C3D4E5F6ull},
      {u"BluetoothLE#BluetoothLE00:12:AB:34:CD:56-A1:B2:C3:D4:E5:F6", 0xA1B2C3D4E5F6ull},
      {u"BluetoothLE#BluetoothLE00:12:ab:34:cd:56-0a:1B:2c:3D:4e:5F", 0x0A1B2C3D4E5Full},
      {u"11:22:33:44:55:66", 0x112233445566ull},
      {u"ab:cd", 0xABCDull},
      {u"f", 0xFull},
      {u"", 0},
      {u"xyz:?", 0},
      {u"no hex here", 0xEEEull},  // every hexadecimal digit counts, also inside words
      // Only the last 17 characters count: "3456789ABCDEFGHIJ".
      {u"0123456789ABCDEFGHIJ", 0x3456789ABCDEFull},
      {u"x-ffff:ffff:ffff:ffff", 0xFFFFFFFFFFFFFFull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BleAddressFromDeviceId(c.id), c.address) << ToUtf8(c.id);
  }
}

TEST_F(BleServerTest, PhoneWithALowerCaseShortIdGetsItsAddressFromTheId) {
  Advertise();
  // The simulator knows this phone as 7, the server as 0x0A0B. The send below therefore uses the
  // derived address while the notification is counted under 7.
  Phone(7, {0x0722}, "x-0a:0b");
  EXPECT_THAT(StateEvents(), ElementsAre(StatePayload(0x0A0B, 1)));
  EXPECT_EQ(Send(0x0A0B, 1826, {5}), 0u);
  EXPECT_EQ(sim::CentralNotificationCount(7), 1u);
}

// ---- Writes from phones ------------------------------------------------------------------

TEST_F(BleServerTest, WritesReachTheRawDataCallbackWithTheirCharacteristicsId) {
  Advertise();
  // Connects without subscribing, so the server first hears of the phone through its write.
  Phone(kPhoneA, {});
  host().Clear();
  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {1, 2, 3}));
  ASSERT_TRUE(sim::WaitIdle());
  std::string id = sim::LeDeviceIdText(kPhoneA);
  // The complete list for one write. The two characteristics end differently: "receive end" for
  // 722 and "receive data end" for 726.
  EXPECT_THAT(host().Messages(), ElementsAre("receive begin. uuid:722, ", "bleId:" + id,
                                             "bleAddr: A1B2C3D4E5F6", "receive end"));
  host().Clear();
  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0726, {4, 5}, plat::GattWriteOption::WriteWithoutResponse));
  // A write without bytes is still passed on. The host gets a second callback with an empty buffer
  // instead of silence.
  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0726, {}, plat::GattWriteOption::WriteWithoutResponse));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_THAT(host().Messages(),
              ElementsAre("receive begin. uuid:726, ", "bleId:" + id, "bleAddr: A1B2C3D4E5F6",
                          "receive data end", "receive begin. uuid:726, ", "bleId:" + id,
                          "bleAddr: A1B2C3D4E5F6", "receive data end"));
  auto raw = host().Raw();
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0].id, 1830);
  EXPECT_EQ(raw[0].bytes, (std::vector<std::uint8_t>{4, 5}));
  EXPECT_TRUE(raw[1].bytes.empty());
  auto writes = sim::CentralWrites(kPhoneA);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_TRUE(writes[0].responded);
  EXPECT_FALSE(writes[1].responded);  // "message" is written without response
  for (auto& w : writes) EXPECT_TRUE(w.finished);
  // A writer is known without an event.
  EXPECT_TRUE(StateEvents().empty());
  // The map keeps the full device id as UTF-16 text under the derived address.
  EXPECT_EQ(GetComponent<BleServer>()->Clients().at(kPhoneA), FromUtf8(id));
}

// A phone keeps as many records as the world is told to: the latest ones, for every phone,
// and the traffic goes on as before whatever the number.
TEST_F(BleServerTest, PhonesKeepAsManyRecordsAsTheWorldIsToldTo) {
  EXPECT_EQ(sim::CentralRecordLimit(), 1000u);
  Advertise();
  Phone(kPhoneA);
  for (std::uint8_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {i}));
    // Each notification carries 0x10 + i, so the records kept later can be told from one another
    // and from the written bytes: the last one is 0x14.
    ASSERT_EQ(Send(kPhoneA, 1826, {static_cast<std::uint8_t>(0x10 + i)}), 0u);
  }
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(sim::CentralWrites(kPhoneA).size(), 5u);
  sim::SetCentralRecordLimit(2);  // the older ones go at once
  auto writes = sim::CentralWrites(kPhoneA);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bytes, (std::vector<std::uint8_t>{3}));
  EXPECT_EQ(writes[1].bytes, (std::vector<std::uint8_t>{4}));
  // The limit holds for notifications separately from writes. Of the five, those with 0x13 and
  // 0x14 remain.
  auto got = sim::CentralNotifications(kPhoneA);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].bytes, (std::vector<std::uint8_t>{0x14}));

  Phone(kPhoneB);
  for (std::uint8_t i = 0; i < 3; ++i) ASSERT_TRUE(sim::CentralWrite(kPhoneB, 0x0722, {i}));
  ASSERT_TRUE(sim::WaitIdle());
  writes = sim::CentralWrites(kPhoneB);
  ASSERT_EQ(writes.size(), 2u);  // a phone that came later too
  EXPECT_TRUE(writes[1].delivered && writes[1].responded && writes[1].finished);

  sim::SetCentralRecordLimit(0);  // none kept; the traffic and the count go on
  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {9}));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Send(kPhoneA, 1826, {9}), 0u);
  EXPECT_TRUE(sim::CentralWrites(kPhoneA).empty());
  EXPECT_TRUE(sim::CentralNotifications(kPhoneA).empty());
  // The count does not depend on the stored records: five notifications from the loop and one
  // after the limit became 0.
  EXPECT_EQ(sim::CentralNotificationCount(kPhoneA), 6u);
  // The host saw every write whatever the limit was: five from the first phone, three from the
  // second and the final one.
  EXPECT_EQ(host().Raw().size(), 9u);
  sim::ResetGattServer();
  EXPECT_EQ(sim::CentralRecordLimit(), 0u);  // a setting, not a record
  // The reset leaves the limit alone, so it is put back to the default by hand. Later tests in the
  // same process would otherwise find no records.
  sim::SetCentralRecordLimit(1000);
}

// The request's deferral is completed on every path, so the phone's request never stays
// open and its next write still arrives.
TEST_F(BleServerTest, DeferralIsCompletedAfterAPlatformFailure) {
  struct Case {
    // The steps of answering a write, each failing once: fetching the request, finding the
    // session, acknowledging, and reading the value. Error makes the asynchronous result fail,
    // Throw makes the call itself throw.
    const char* call;
    sim::Outcome outcome;
    const char* line;
    bool responded;  // the failing write was still acknowledged
  } cases[] = {
      {"GattWriteRequestedEventArgs.GetRequestAsync", sim::Outcome::Error(plat::E_FAIL, "gone"),
       "Respond Exception HRESULT:gone(80004005)", false},
      {"GattWriteRequestedEventArgs.Session", sim::Outcome::Throw(plat::E_ACCESSDENIED, "no session"),
       "Respond Exception HRESULT:no session(80070005)", false},
      {"GattWriteRequest.Respond", sim::Outcome::Throw(plat::E_ILLEGAL_METHOD_CALL, "late"),
       "Respond Exception HRESULT:late(8000000E)", false},
      {"GattWriteRequest.Value", sim::Outcome::Throw(plat::E_FAIL, "no value"),
       "Respond Exception HRESULT:no value(80004005)", true},
  };
  Advertise();
  Phone(kPhoneA, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    host().Clear();
    sim::SetOutcome(c.call, c.outcome);
    ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {9}));
    // The failure is spent on the first write, so this one must arrive as usual. It could not if
    // the earlier request were still open.
    ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {10}));
    ASSERT_TRUE(sim::WaitIdle());
    EXPECT_TRUE(HasLine(4, c.line));
    auto writes = sim::CentralWrites(kPhoneA);
    ASSERT_GE(writes.size(), 2u);
    // Records of the earlier cases are still in the list, so the two writes of this case are
    // counted from its end.
    EXPECT_TRUE(writes[writes.size() - 2].finished);
    // True only for the Value case: the server acknowledges the write before reading its bytes, so
    // the phone got its answer although the host never receives the data.
    EXPECT_EQ(writes[writes.size() - 2].responded, c.responded);
    EXPECT_TRUE(writes.back().finished);
    auto raw = host().Raw();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].bytes, (std::vector<std::uint8_t>{10}));
  }
}

// ---- Sending -----------------------------------------------------------------------------

TEST_F(BleServerTest, SendChoosesTheCharacteristicById) {
  Advertise();
  Phone(kPhoneA, {0x0722, 0x0726});
  host().Clear();
  EXPECT_EQ(Send(kPhoneA, 1826, {1}), 0u);
  EXPECT_THAT(host().Messages(), ElementsAre("bleAddr:A1B2C3D4E5F6 is connected", "Send msg to client",
                                             "Send msg to client. result:0"));
  EXPECT_EQ(Send(kPhoneA, 1830, {2}), 0u);
  auto got = sim::CentralNotifications(kPhoneA);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].characteristic, 0x0722);
  EXPECT_EQ(got[1].characteristic, 0x0726);
  host().Clear();
  // An id that is neither 1826 nor 1830 selects no characteristic. The phone itself is known, so
  // the result is 33 and not 37.
  EXPECT_EQ(Send(kPhoneA, 9, {3}), 33u);
  EXPECT_TRUE(HasLine(3, "characteristic is null"));
  // Unsubscribed from "message": no current subscriber with that device id.
  ASSERT_TRUE(sim::CentralUnsubscribe(kPhoneA, 0x0726));
  ASSERT_TRUE(sim::WaitIdle());
  // The phone is still subscribed to 0x0722 and so passes the check for known phones. The search
  // for a subscriber of "message" then fails, which gives 33 where an unknown address would give
  // 37.
  EXPECT_EQ(Send(kPhoneA, 1830, {4}), 33u);
  EXPECT_TRUE(HasLine(3, "can not find client:A1B2C3D4E5F6"));
}

TEST_F(BleServerTest, AddressThatIsNotASubscriberGets37AtOnce) {
  Advertise();
  // Being subscribed to 1830 does not help: a phone counts as connected through its subscription
  // to 0x0722, so even a send on 1830 gets 37.
  Phone(kPhoneA, {0x0726});  // "message" only
  Phone(kPhoneB, {});
  ASSERT_TRUE(sim::CentralWrite(kPhoneB, 0x0722, {1}));  // a writer, never subscribed
  ASSERT_TRUE(sim::WaitIdle());
  // The -1 keeps the outcome in force for every call. A send that did reach the platform would
  // wait until its limit, and the virtual clock compared below would have moved.
  sim::SetOutcome(kNotify, sim::Outcome::Never(), -1);
  auto before = sim::NowMs();
  EXPECT_EQ(Send(kPhoneA, 1830, {1}), 37u);
  EXPECT_EQ(Send(kPhoneB, 1826, {1}), 37u);
  EXPECT_EQ(Send(0x123, 1826, {1}), 37u);
  EXPECT_EQ(sim::NowMs(), before);
  EXPECT_TRUE(host().HasMessage("bleAddr:A1B2C3D4E5F6 is disconnected"));
  EXPECT_TRUE(host().HasMessage("bleAddr:B2 is disconnected"));
  EXPECT_EQ(sim::CallCount(kNotify), 0u);
}

TEST_F(BleServerTest, SendWaitsOneSecondOnMessageAndFifteenOtherwise) {
  Advertise();
  Phone(kPhoneA, {0x0722, 0x0726});
  struct Case {
    std::uint16_t id;
    std::uint64_t waitedMs;
  } cases[] = {{1830, 1000}, {1826, 15000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The held notification outlasts either limit. The clock is virtual, so the fifteen seconds
    // pass without a real wait and the difference can be compared exactly.
    sim::SetOutcome(kNotify, sim::Outcome::Hold());
    auto before = sim::NowMs();
    EXPECT_EQ(Send(kPhoneA, c.id, {1}), 34u);
    EXPECT_EQ(sim::NowMs() - before, c.waitedMs);
    // Lets the abandoned notification finish before the next case, so that it does not mix with
    // the call held there.
    ASSERT_TRUE(sim::ReleaseHeld(kNotify));
    ASSERT_TRUE(sim::WaitIdle());
  }
  // Completing just inside the limit is a success.
  sim::SetOutcome(kNotify, sim::Outcome::After(999));
  EXPECT_EQ(Send(kPhoneA, 1830, {1}), 0u);
}

// The export gives up after its limit; the notification goes on with the caller's bytes,
// copied before the export returned.
TEST_F(BleServerTest, LateCompletionAfter34SendsTheCopiedBytes) {
  Advertise();
  Phone(kPhoneA);
  sim::SetOutcome(kNotify, sim::Outcome::Hold());
  auto bytes = std::make_unique<std::uint8_t[]>(3);
  bytes[0] = 'a';
  bytes[1] = 'b';
  bytes[2] = 'c';
  // 34 says that the caller stopped waiting, not that the send failed: the notification can still
  // reach the phone afterwards, as the checks below show.
  EXPECT_EQ(ble_send(kPhoneA, 1826, bytes.get(), 3), 34u);
  bytes.reset();  // the host frees its buffer once ble_send returned
  ASSERT_TRUE(sim::ReleaseHeld(kNotify));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(host().HasMessage("Send msg to client. result:0"));
  auto got = sim::CentralNotifications(kPhoneA);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

TEST_F(BleServerTest, FailedNotificationsCompleteWith33NeverZero) {
  Advertise();
  Phone(kPhoneA);
  sim::SetOutcome(kNotify, sim::Outcome::Error(plat::E_FAIL, "radio lost"));
  EXPECT_EQ(Send(kPhoneA, 1826, {1}), 33u);
  EXPECT_TRUE(HasLine(4, "Send Exception HRESULT:radio lost(80004005)"));
  // A call that throws at once must look the same to the host as one that fails later: the same
  // form of log line and the same 33.
  sim::SetOutcome(kNotify, sim::Outcome::Throw(plat::E_ACCESSDENIED, "refused"));
  EXPECT_EQ(Send(kPhoneA, 1826, {1}), 33u);
  EXPECT_TRUE(HasLine(4, "Send Exception HRESULT:refused(80070005)"));
  sim::SetCentralNotifyStatus(kPhoneA, GattCommunicationStatus::Unreachable);
  host().Clear();
  EXPECT_EQ(Send(kPhoneA, 1826, {1}), 33u);
  // An unsuccessful status is no exception, so it is logged as a result. The search goes on, runs
  // out of subscribers and ends with the "can not find" line.
  EXPECT_THAT(host().Messages(),
              ElementsAre("bleAddr:A1B2C3D4E5F6 is connected", "Send msg to client",
                          "Send msg to client. result:1", "can not find client:A1B2C3D4E5F6"));
}

TEST_F(BleServerTest, FirstAcceptingSubscriberWithTheDeviceIdEndsTheSend) {
  Advertise();
  std::string id = sim::LeDeviceIdText(kPhoneA);
  Phone(1, {0x0722}, id);
  Phone(2, {0x0722}, id);
  // The refusal of the first subscriber, result 2, must not end the send. The second one with the
  // same device id is tried and accepts, which makes the whole send a success.
  sim::SetCentralNotifyStatus(1, GattCommunicationStatus::ProtocolError);
  host().Clear();
  EXPECT_EQ(Send(kPhoneA, 1826, {1}), 0u);
  EXPECT_EQ(Count("Send msg to client"), 2u);
  EXPECT_TRUE(host().HasMessage("Send msg to client. result:2"));
  EXPECT_EQ(sim::CentralNotificationCount(1), 0u);
  EXPECT_EQ(sim::CentralNotificationCount(2), 1u);
  // Both accept: the first one ends it.
  sim::SetCentralNotifyStatus(1, GattCommunicationStatus::Success);
  EXPECT_EQ(Send(kPhoneA, 1826, {1}), 0u);
  EXPECT_EQ(sim::CentralNotificationCount(1), 1u);
  // Still 1 from the earlier send: once the first subscriber accepts, the second gets no copy.
  EXPECT_EQ(sim::CentralNotificationCount(2), 1u);
}

TEST_F(BleServerTest, SendDataThatDoesNotFitIsRefusedWithoutReadingIt) {
  Advertise();
  Phone(kPhoneA);
  auto one = std::make_unique<std::uint8_t[]>(1);
  struct Case {
    const std::uint8_t* data;
    std::uint32_t length;
    const char* line;
  } cases[] = {
      {one.get(), 513, "send data too long:513, at most 512 bytes"},
      {one.get(), 0xFFFFFFFFu, "send data too long:4294967295, at most 512 bytes"},
      {nullptr, 1, "send data is null, length:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    host().Clear();
    EXPECT_EQ(ble_send(kPhoneA, 1826, c.data, c.length), 33u);
    // One line only: the size check comes before the lookup, so the "is connected" line does not
    // appear even though the phone is subscribed.
    EXPECT_THAT(host().Messages(), ElementsAre(c.line));
    EXPECT_TRUE(HasLine(3, c.line));
  }
  EXPECT_EQ(sim::CentralNotificationCount(kPhoneA), 0u);
  // The largest attribute value and an empty one go out.
  std::vector<std::uint8_t> full(512, 0x5A);
  EXPECT_EQ(Send(kPhoneA, 1826, full), 0u);
  // As with advertising, a null pointer is fine when the length is 0, and the phone receives an
  // empty notification.
  EXPECT_EQ(ble_send(kPhoneA, 1826, nullptr, 0), 0u);
  auto got = sim::CentralNotifications(kPhoneA);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes, full);
  EXPECT_TRUE(got[1].bytes.empty());
}

TEST_F(BleServerTest, DisconnectsForgetPhonesWithoutEventOrPlatformCall) {
  Advertise();
  Phone(kPhoneA);
  Phone(kPhoneB);
  host().Clear();
  sim::ClearCalls();
  ble_disconnect(kPhoneA);
  EXPECT_THAT(host().Messages(), ElementsAre("Disconnect, bleAddr:A1B2C3D4E5F6"));
  EXPECT_EQ(Send(kPhoneA, 1826, {1}), 37u);
  EXPECT_EQ(Send(kPhoneB, 1826, {1}), 0u);
  host().Clear();
  ble_disconnect_all();
  // Filtered to the server's own lines because this export also reaches the GATT client, which
  // writes to the same log.
  EXPECT_THAT(ServerMessages(), ElementsAre("disconnect all"));
  EXPECT_TRUE(GetComponent<BleServer>()->Clients().empty());
  // Unlike the send to this phone a few lines up, this one gets 37: forgetting the phone is enough
  // to refuse a send, although its subscription on the platform has not changed.
  EXPECT_EQ(Send(kPhoneB, 1826, {1}), 37u);
  EXPECT_TRUE(StateEvents().empty());
  EXPECT_TRUE(sim::CentralConnected(kPhoneA));  // the phone's session stays up
}

// ---- Host callbacks that call back into the library --------------------------------------

std::atomic<int> g_reentrantSends{0};
// 99 is not a result the tests expect from ble_send, so finding 0 later proves that the callback
// ran and its send succeeded. The variables are atomic because callbacks arrive on platform
// threads.
std::atomic<std::uint32_t> g_reentrantResult{99};
std::atomic<std::uint32_t> g_eventSend{99};

// Echoes the bytes from within the raw data callback. The send waits for its notification there,
// so it could not finish if the server kept a lock it needs while calling the host.
void SendFromRawData(uint64_t address, uint16_t, const uint8_t* data, uint32_t length) {
  g_reentrantResult = ble_send(address, 1826, data, length);
  ++g_reentrantSends;
}

void DisconnectFromEvent(const char* action, const char* payload) {
  if (std::string(action) != "ble_device_state_changed") return;
  unsigned long long address = 0;
  int role = 0, state = 0;
  // sscanf returns 3 when all three numbers were read. The check for state 1 limits the send and
  // the disconnect to phones that have just subscribed.
  if (std::sscanf(payload, "{\"bleAddr\":%llu,\"role\":%d,\"state\":%d}", &address, &role, &state) == 3 &&
      state == 1) {
    g_eventSend = ble_send(address, 1826, nullptr, 0);
    ble_disconnect(address);
  }
}

TEST_F(BleServerTest, HostMayCallBackIntoTheServerFromItsCallbacks) {
  ble_on_raw_data_func(&SendFromRawData);
  broadcast_send_func(&DisconnectFromEvent);
  Advertise();
  Phone(kPhoneA);
  // The event callback sent to the phone and then forgot it while it was being reported.
  EXPECT_EQ(g_eventSend, 0u);
  EXPECT_TRUE(GetComponent<BleServer>()->Clients().empty());
  // A write makes the phone known again; the raw data callback answers at once.
  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {'p', 'i', 'n', 'g'}));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(g_reentrantSends, 1);
  EXPECT_EQ(g_reentrantResult, 0u);
  auto got = sim::CentralNotifications(kPhoneA);
  // The first notification is the empty one sent from the event callback, the second the echo of
  // "ping".
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].bytes, (std::vector<std::uint8_t>{'p', 'i', 'n', 'g'}));
}

TEST_F(BleServerTest, ConcurrentChangesReportEveryPhoneInTheOrderOfTheMap) {
  Advertise();
  constexpr int kPhones = 16;
  // Connects the phones directly, because the Phone helper waits after each subscription and would
  // take away the overlap this test is about.
  for (int i = 1; i <= kPhones; ++i) {
    sim::CentralConfig config;
    config.address = static_cast<std::uint64_t>(i);
    ASSERT_TRUE(sim::CentralConnect(config));
  }
  // Subscriptions and departures race on the platform's threads.
  for (int i = 1; i <= kPhones; ++i) ASSERT_TRUE(sim::CentralSubscribe(i, 0x0722));
  // The odd addresses leave while their subscriptions may still be in progress, so only the even
  // ones should be held at the end.
  for (int i = 1; i <= kPhones; i += 2) ASSERT_TRUE(sim::CentralGoAway(i));
  ASSERT_TRUE(sim::WaitIdle());
  // Whatever the interleaving, the last event of each phone matches what the server holds.
  std::map<std::uint64_t, int> last;
  for (auto& payload : StateEvents()) {
    unsigned long long address = 0;
    int role = 0, state = 0;
    ASSERT_EQ(std::sscanf(payload.c_str(), "{\"bleAddr\":%llu,\"role\":%d,\"state\":%d}", &address,
                          &role, &state),
              3);
    // A missing map entry starts as 0, so a first event with state 0 fails here too: a phone may
    // not be reported as gone before it was reported as come.
    EXPECT_NE(last[address], state) << payload;  // never twice the same state in a row
    last[address] = state;
  }
  auto clients = GetComponent<BleServer>()->Clients();
  for (int i = 1; i <= kPhones; ++i) {
    bool held = clients.count(static_cast<std::uint64_t>(i)) != 0;
    // A phone whose coming and going fell into one change may have no event at all. Its entry is
    // then 0, which agrees with not being held.
    EXPECT_EQ(held, last[static_cast<std::uint64_t>(i)] == 1) << i;
    EXPECT_EQ(held, i % 2 == 0) << i;
  }
}

// ---- Faults found by a demanding host ----------------------------------------------------

// A phone that writes before it subscribes is known without an event; its subscription is
// still reported when it comes, and a send to it works.
TEST_F(BleServerTest, WriterThatSubscribesLaterIsReported) {
  Advertise();
  Phone(kPhoneA, {});
  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {1}));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(StateEvents().empty());
  ASSERT_TRUE(sim::CentralSubscribe(kPhoneA, 0x0722));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_THAT(StateEvents(), ElementsAre(StatePayload(kPhoneA, 1)));
  EXPECT_EQ(Send(kPhoneA, 1826, {2}), 0u);
  // A further change that still lists it reports nothing new.
  ASSERT_TRUE(sim::CentralSubscribe(kPhoneA, 0x0726));
  ASSERT_TRUE(sim::WaitIdle());
  // The phone stays subscribed to 0x0726, yet giving up 0x0722 is reported as state 0.
  ASSERT_TRUE(sim::CentralUnsubscribe(kPhoneA, 0x0722));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_THAT(StateEvents(), ElementsAre(StatePayload(kPhoneA, 1), StatePayload(kPhoneA, 0)));
}

// stop() while StartAdvertise still waits on the platform wins: nothing is published or
// advertised afterwards, and no phone can subscribe.
TEST_F(BleServerTest, StopWinsOverAStartAdvertiseStillBuildingTheService) {
  const char* held[] = {"GattServiceProvider.CreateAsync", "GattLocalService.CreateCharacteristicAsync"};
  for (const char* call : held) {
    SCOPED_TRACE(call);
    host().Clear();
    // Each round stops the build at a different point: before a service exists, and when it exists
    // but has no characteristics yet.
    sim::SetOutcome(call, sim::Outcome::Hold());
    std::uint8_t data[] = {1};
    ble_start_advertise(data, 1);
    ASSERT_TRUE(sim::WaitIdle());
    // Makes sure that the build is really waiting at this call, so that stop() falls in the middle
    // of it.
    ASSERT_EQ(sim::HeldCount(call), 1u);
    stop();
    ASSERT_TRUE(sim::ReleaseHeld(call));
    ASSERT_TRUE(sim::WaitIdle());
    EXPECT_FALSE(sim::CurrentGattService());
    // The list carries over from round to round, so every service built so far must be released
    // and must not have been advertised.
    for (const auto& service : sim::GattServices()) {
      EXPECT_TRUE(service.released);
      EXPECT_EQ(service.startAdvertisingCalls, 0u);
    }
    EXPECT_FALSE(host().HasMessage("StartAdvertise done!"));
    EXPECT_TRUE(AdvEvents().empty());
    sim::CentralConfig phone;
    phone.address = kPhoneA;
    // With no service published, the simulated phone has nothing to connect to.
    EXPECT_FALSE(sim::CentralConnect(phone));
  }
  // The next StartAdvertise publishes as usual.
  Advertise();
  ASSERT_TRUE(sim::CurrentGattService());
  EXPECT_THAT(AdvEvents(), ElementsAre("{\"state\":2}"));
}

// The server path finds the phone's subscriber by its address: no subscriber list is asked of
// the platform for a message, however many phones there are.
TEST_F(BleServerTest, SendDoesNotWalkTheSubscribersOfThePlatform) {
  Advertise();
  for (std::uint64_t address = 1; address <= 20; ++address) Phone(address, {0x0722, 0x0726});
  // Handling the subscriptions does ask the platform for subscribers and sessions. Those calls are
  // cleared so that the counts below belong to the sends alone.
  sim::ClearCalls();
  for (std::uint64_t address = 1; address <= 20; ++address) {
    EXPECT_EQ(Send(address, 1826, {1}), 0u);
    EXPECT_EQ(Send(address, 1830, {2}), 0u);
  }
  EXPECT_EQ(sim::CallCount("GattLocalCharacteristic.SubscribedClients"), 0u);
  EXPECT_EQ(sim::CallCount("GattSubscribedClient.Session"), 0u);
  // Twenty phones with two messages each, and one platform call per message.
  EXPECT_EQ(sim::CallCount(kNotify), 40u);
  for (std::uint64_t address = 1; address <= 20; ++address) {
    auto got = sim::CentralNotifications(address);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].characteristic, 0x0722);
    EXPECT_EQ(got[1].characteristic, 0x0726);
  }
}

std::atomic<int> g_emptyWrites{0};
std::atomic<int> g_nullPointers{0};

// Counts empty writes and null pointers separately, so the test shows both that the callbacks came
// and that each had a pointer the host may pass on.
void CountEmptyWrites(uint64_t, uint16_t, const uint8_t* data, uint32_t length) {
  if (length == 0) ++g_emptyWrites;
  if (!data) ++g_nullPointers;
}

TEST_F(BleServerTest, EmptyWriteReachesTheHostWithAValidPointer) {
  ble_on_raw_data_func(&CountEmptyWrites);
  Advertise();
  Phone(kPhoneA, {});
  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {}));
  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0726, {}, plat::GattWriteOption::WriteWithoutResponse));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(g_emptyWrites, 2);
  EXPECT_EQ(g_nullPointers, 0);
}

// An allocation that fails inside a handler stays there and is logged once at level 4 in the
// error form; the phone's request is still finished.
TEST_F(BleServerTest, OutOfMemoryInsideTheHandlersIsLoggedOnce) {
  // The system's text for 0x8007000E, expected in the same form as platform errors although it is
  // an allocation that fails here.
  const std::string kNoMemory =
      "HRESULT:Not enough memory resources are available to complete this operation.(8007000E)";
  Advertise();
  Phone(kPhoneA, {});
  host().Clear();
  sim::SetOutcome("GattWriteRequestedEventArgs.Session", sim::Outcome::OutOfMemory());
  ASSERT_TRUE(sim::CentralWrite(kPhoneA, 0x0722, {1}));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Count("Respond Exception " + kNoMemory), 1u);
  EXPECT_TRUE(HasLine(4, "Respond Exception " + kNoMemory));
  EXPECT_TRUE(sim::CentralWrites(kPhoneA).back().finished);

  // Strikes while the server works out which phones are subscribed. The subscription itself stands
  // on the platform, only its handling is broken off and no event is sent.
  sim::SetOutcome("GattSubscribedClient.Session", sim::Outcome::OutOfMemory());
  ASSERT_TRUE(sim::CentralSubscribe(kPhoneA, 0x0722));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Count("SubscribedClientsChanged Exception " + kNoMemory), 1u);
  // The next change starts afresh and reports the phone.
  ASSERT_TRUE(sim::CentralSubscribe(kPhoneA, 0x0726));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_THAT(StateEvents(), ElementsAre(StatePayload(kPhoneA, 1)));
}

}  // namespace
