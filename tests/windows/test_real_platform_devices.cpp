// Device enumeration and the audio sink of the product under Wine, through the stand-in runtime
// component (NativeSimRuntime.dll, named in this program's manifest): the product activates
// Windows.Devices.Enumeration.DeviceInformation and Windows.Media.Audio.AudioPlaybackConnection
// by their system names and talks to them through the binary interface (watchers and their
// events, property maps with boxed texts, lookups, asynchronous operations), and the test plays
// the phone through the control API, in real time. The results are the simulated suite's
// (tests/test_usb.cpp, tests/test_a2dp.cpp).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "RealPlatformFixture.h"
#include "sim/Audio.h"
#include "sim/Usb.h"
#include "sim/World.h"

using namespace realhost;

namespace {

using Messages = std::vector<std::string>;

// The USB watcher's filter, as the library sends it.
const char* const kUsbFilter =
    "(System.Devices.ClassGuid:=\"{146bf252-9f25-4209-a6dd-c45a1180abc4}\""
    " OR System.Devices.ClassGuid:=\"{ca3e7ab9-b4c3-4ae6-8251-579ef933890f}\""
    " OR System.Devices.ClassGuid:=\"{4d36e96c-e325-11ce-bfc1-08002be10318}\""
    " OR System.Devices.ClassGuid:=\"{4d36e972-e325-11ce-bfc1-08002be10318}\""
    " OR System.Devices.ClassGuid:=\"{eec5ad98-8080-425f-922a-dabf3de3f69a}\""
    " OR System.Devices.ClassGuid:=\"{88bae032-5a81-49f0-bc3d-a4ff138216d6}\")"
    " AND System.Devices.Present:=System.StructuredQueryType.Boolean#True";

constexpr std::uint64_t kPhone = 0x0012AB34CD56ull;
constexpr std::uint64_t kOther = 0xA1B2C3D4E5F6ull;
constexpr const char* kOpened = "{\"btAddr\":80181775702,\"state\":1}";
constexpr const char* kClosed = "{\"btAddr\":80181775702,\"state\":0}";

std::vector<std::string> Payloads(const char* action) {
  std::vector<std::string> out;
  for (auto& e : Recorder::Get().EventsNamed(action)) out.push_back(e.payload);
  return out;
}

// The messages of one unit's log tag, in order.
Messages Tagged(const std::string& tag) {
  Messages out;
  for (auto& line : Recorder::Get().Logs()) {
    if (line.tag == tag) out.push_back(line.message);
  }
  return out;
}

// ---- The USB watcher ----------------------------------------------------------------------------

class UsbWatcher : public ProductTest {
 protected:
  static std::vector<std::string> Lists() { return Payloads("usb_ids_changed"); }
  // The watcher the product made, as the simulated platform sees it.
  static sim::DeviceWatcherInfo OnlyWatcher() {
    auto watchers = sim::DeviceWatchers();
    EXPECT_EQ(watchers.size(), 1u);
    return watchers.empty() ? sim::DeviceWatcherInfo{} : watchers[0];
  }
};

TEST_F(UsbWatcher, APhonePluggedInAndPulledOutIsReportedByItsParentsTail) {
  api().start();
  ASSERT_TRUE(rec().WaitForLog("WatcherCompleted", 3s));
  sim::DeviceWatcherInfo watcher = OnlyWatcher();
  EXPECT_EQ(watcher.filter, kUsbFilter);
  EXPECT_EQ(watcher.additionalProperties, Messages({"System.Devices.Parent"}));
  EXPECT_EQ(watcher.kind, 3);    // Device
  EXPECT_EQ(watcher.status, 2);  // EnumerationCompleted
  EXPECT_EQ(watcher.addedHandlers, 1u);
  EXPECT_EQ(watcher.removedHandlers, 1u);
  EXPECT_EQ(watcher.enumerationCompletedHandlers, 1u);
  EXPECT_EQ(watcher.stoppedHandlers, 1u);
  EXPECT_TRUE(rec().Logged("Watcher Start"));
  EXPECT_TRUE(Lists().empty());

  // Both interfaces name the composite parent (a boxed text in the property map): one tail.
  auto ids = sim::PlugUsbPhone({});
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_TRUE(rec().WaitUntil([&] {
    Messages lines = Tagged("Usb");
    return Lists().size() == 1 && std::count(lines.begin(), lines.end(), "parentId:" + ids[0]) == 2;
  }, 3s)) << ::testing::PrintToString(rec().Messages());
  EXPECT_EQ(Lists(), Messages({"58M123ABCD"}));
  EXPECT_TRUE(rec().Logged("usb added. id:" + ids[1]));
  EXPECT_TRUE(rec().Logged("usb added. id:" + ids[2]));
  EXPECT_EQ(rec().LineOf("OnUsbIdsChanged:58M123ABCD").file, "Usb.cpp");

  // Pulling out one interface sends nothing; the second sends the empty list.
  rec().Clear();
  sim::UnplugUsbDevice(ids[1]);
  ASSERT_TRUE(rec().WaitForLog("usb removed. id:" + ids[1], 3s));
  sim::UnplugUsbDevice(ids[2]);
  ASSERT_TRUE(rec().WaitUntil([] { return !Lists().empty(); }, 3s));
  EXPECT_EQ(Lists(), Messages({""}));
  EXPECT_EQ(Tagged("Usb"), Messages({"usb removed. id:" + ids[1], "usb removed. id:" + ids[2],
                                     "OnUsbIdsChanged:"}));

  // The stop takes the handlers off first, then stops the watcher: no "WatcherStopped".
  rec().Clear();
  api().stop();
  EXPECT_TRUE(rec().WaitForLog("Watcher Stop", 2s));
  ASSERT_TRUE(rec().WaitUntil([] {
    auto watchers = sim::DeviceWatchers();
    return watchers.empty() || watchers[0].status == 4;  // Stopped (or let go)
  }, 2s));
  EXPECT_FALSE(rec().Logged("WatcherStopped"));
}

TEST_F(UsbWatcher, ThePhoneFoundAtStartAndOnePulledOutWhileStopped) {
  sim::UsbPhoneConfig first;
  first.serial = "AAAA000001";
  first.interfaceClasses.clear();  // a single node: its own id's tail
  sim::UsbPhoneConfig second = first;
  second.serial = "BBBB000002";
  sim::PlugUsbPhone(first);
  sim::PlugUsbPhone(second);
  api().start();
  // The initial enumeration reports both, each as it comes.
  ASSERT_TRUE(rec().WaitUntil([] { return Lists().size() == 2; }, 3s))
      << ::testing::PrintToString(rec().Messages());
  EXPECT_EQ(Lists(), Messages({"AAAA000001", "AAAA000001,BBBB000002"}));

  api().stop();
  sim::UnplugUsbPhone(second);
  rec().Clear();
  api().start();
  // The one still plugged in is found again (no event); the one pulled out is pruned when the
  // enumeration completes.
  ASSERT_TRUE(rec().WaitUntil([] { return !Lists().empty(); }, 3s));
  EXPECT_EQ(Lists(), Messages({"AAAA000001"}));
  EXPECT_TRUE(rec().Logged("WatcherCompleted"));
}

TEST_F(UsbWatcher, InterfacesWithoutATextParentAreNotRecorded) {
  api().start();
  ASSERT_TRUE(rec().WaitForLog("WatcherCompleted", 3s));
  // A parent asked for but without a value (a null in the map: no text to read), and one too
  // short to have a tail; then a phone, whose list is the only one sent.
  sim::PlugUsbDevice({"USB\\VID_F0F1&PID_2&MI_00\\7&2&0&0000", "", sim::kClassWpd, "y", true});
  sim::PlugUsbDevice({"USB\\VID_F0F1&PID_1&MI_00\\7&1&0&0000", "USB\\ABC", sim::kClassWpd, "x", true});
  sim::UsbPhoneConfig phone;
  phone.serial = "SER0123456789";
  phone.vendorId = "F0F2";  // the second vendor: the parent's last 8
  sim::PlugUsbPhone(phone);
  ASSERT_TRUE(rec().WaitUntil([] { return !Lists().empty(); }, 3s)) << ::testing::PrintToString(rec().Messages());
  EXPECT_EQ(Lists(), Messages({"23456789"}));
  EXPECT_TRUE(rec().Logged("usb added. id:USB\\VID_F0F1&PID_2&MI_00\\7&2&0&0000"));
  EXPECT_TRUE(rec().Logged("parentId:USB\\ABC"));
  EXPECT_TRUE(rec().Errors("Usb").empty()) << ::testing::PrintToString(rec().Errors("Usb"));
}

TEST_F(UsbWatcher, AWatcherThePlatformAbortsIsReportedAndAStopAndStartRecover) {
  api().start();
  ASSERT_TRUE(rec().WaitForLog("WatcherCompleted", 3s));
  rec().Clear();
  EXPECT_EQ(sim::AbortDeviceWatchers(), 1);
  ASSERT_TRUE(rec().WaitForLog("WatcherStopped", 2s));
  // The platform refuses to stop an aborted watcher (E_ILLEGAL_METHOD_CALL through the binary
  // interface); it is let go all the same and a start makes a new one. The line has the code
  // with the message Wine's FormatMessage has for it: none (Windows says "A method was called at
  // an unexpected time.").
  api().stop();
  EXPECT_TRUE(rec().WaitForLog("stop HRESULT:(8000000E)", 2s)) << ::testing::PrintToString(rec().Messages());
  EXPECT_EQ(rec().LineOf("stop HRESULT:(8000000E)").file, "Usb.cpp");
  api().start();
  sim::UsbPhoneConfig phone;
  phone.serial = "CCCC000003";
  sim::PlugUsbPhone(phone);
  ASSERT_TRUE(rec().WaitUntil([] { return !Lists().empty(); }, 3s));
  EXPECT_EQ(Lists(), Messages({"CCCC000003"}));
}

// ---- The A2DP audio sink ------------------------------------------------------------------------

class AudioSink : public ProductTest {
 protected:
  void SetUp() override {
    sim::AudioDeviceConfig phone;
    phone.address = kPhone;
    phone.name = "Pixel 9";
    sim::AddAudioDevice(phone);
    ProductTest::SetUp();
  }
  static std::vector<std::string> States() { return Payloads("a2dp_state_changed"); }
  static Messages A2dp() { return Tagged("a2dp"); }
  // Opens the phone and waits until the audio plays.
  void OpenPhone() {
    api().a2dp_open(kPhone);
    ASSERT_TRUE(rec().WaitUntil([] { return States().size() == 1 && sim::IsAudioPlaying(kPhone); }, 3s))
        << ::testing::PrintToString(rec().Messages());
    ASSERT_TRUE(rec().WaitForLog("OpenAsync success", 2s));
  }
};

TEST_F(AudioSink, OpenFindsThePhoneByItsAddressAndARequestedCloseSendsNothing) {
  sim::AudioDeviceConfig other;
  other.address = 0x000011112222ull;  // listed first, another address
  sim::AddAudioDevice(other);
  OpenPhone();
  EXPECT_EQ(A2dp(), Messages({"Open", "find a2dp device", "a2dp device id:" + sim::AudioDeviceIdText(kPhone),
                              "StartAsync", "OpenAsync", "OpenAsync result:0", "BroadcastState, state:1",
                              "Allow to broadcast", "OpenAsync success"}));
  EXPECT_EQ(States(), Messages({kOpened}));
  auto connections = sim::AudioConnections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].address, kPhone);
  EXPECT_TRUE(connections[0].started);
  EXPECT_EQ(connections[0].openAttempts, 1u);
  EXPECT_EQ(connections[0].stateChangedHandlers, 1u);

  rec().Clear();
  api().a2dp_close(kPhone);
  EXPECT_EQ(A2dp(), Messages({"External Close", "Close", "a2dp Closed"}));
  EXPECT_FALSE(sim::IsAudioPlaying(kPhone));
  EXPECT_TRUE(sim::AudioConnections()[0].closed);
  // The close raised StateChanged (on a worker of the world) to whoever still listened: the
  // library had let go of the connection, so nothing reaches the host.
  ASSERT_TRUE(sim::WaitIdle(2000));
  EXPECT_TRUE(States().empty());
}

TEST_F(AudioSink, ThePhoneEndingTheStreamSendsStateZero) {
  OpenPhone();
  rec().Clear();
  EXPECT_EQ(sim::EndAudioStream(kPhone), 1);
  // StateChanged comes through the runtime component; its sender is the library's connection.
  ASSERT_TRUE(rec().WaitUntil([] { return !States().empty() && Recorder::Get().Logged("a2dp Closed"); }, 3s))
      << ::testing::PrintToString(rec().Messages());
  EXPECT_EQ(States(), Messages({kClosed}));
  EXPECT_EQ(A2dp(), Messages({"StateChanged, state:0", "get the state 0, btAddr 12ab34cd56",
                              "BroadcastState, state:0", "Allow to broadcast", "Close", "a2dp Closed"}));
  EXPECT_FALSE(sim::IsAudioPlaying(kPhone));
  EXPECT_TRUE(sim::AudioConnections()[0].closed);
}

TEST_F(AudioSink, AFailedAttemptSendsNothingWhileOpeningAndACloseEndsTheRetries) {
  // The first attempt times out (its status and extended error through the binary interface);
  // the library reports state 0 only while it is not opening, so nothing is sent. A close while
  // the loop pauses before its next attempt closes the connection under it (the loop ends at
  // its next check, 3 s on: the simulated suite's to wait for).
  sim::SetAudioOpenResults(kPhone, {{1, static_cast<plat::HRESULT>(0x80070102u)}});
  api().a2dp_open(kPhone);
  ASSERT_TRUE(rec().WaitForLog("OpenAsync faild, status:1, HResult:80070102", 3s))
      << ::testing::PrintToString(rec().Messages());
  EXPECT_TRUE(rec().Logged("Don't allow to broadcast"));
  api().a2dp_close(kPhone);
  EXPECT_TRUE(rec().Logged("a2dp Closed"));
  auto connections = sim::AudioConnections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].openAttempts, 1u);
  EXPECT_TRUE(connections[0].closed);
  EXPECT_TRUE(States().empty());
  EXPECT_FALSE(sim::IsAudioPlaying(kPhone));
}

TEST_F(AudioSink, ALookupThatFindsNothingChangesNothing) {
  api().a2dp_open(kOther);
  ASSERT_TRUE(rec().WaitForLog("a2dp device Not found", 3s)) << ::testing::PrintToString(rec().Messages());
  EXPECT_EQ(A2dp(), Messages({"Open", "find a2dp device", "a2dp device Not found"}));
  EXPECT_TRUE(sim::AudioConnections().empty());
  EXPECT_TRUE(States().empty());
  // And a phone whose endpoint is gone: the selector's lookup lists nothing.
  sim::RemoveAudioDevice(kPhone);
  rec().Clear();
  api().a2dp_open(kPhone);
  ASSERT_TRUE(rec().WaitForLog("a2dp device Not found", 3s));
  EXPECT_TRUE(sim::AudioConnections().empty());
  EXPECT_TRUE(rec().Errors("a2dp").empty()) << ::testing::PrintToString(rec().Errors("a2dp"));
}

}  // namespace
