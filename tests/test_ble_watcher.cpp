// Advertisement scanning: the advertisement decision, and ble_start_scan / ble_stop_scan with
// the simulated watcher and phones.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ble/AdvertisementData.h"
#include "Harness.h"
#include "plat/Bluetooth.h"
#include "sim/Advertiser.h"

using namespace nativeapi;

namespace {

// ---- The advertisement decision ---------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// One row of the decision table: the sections fed in and the single result expected back. An id of
// 9 makes the test look in names for the source bytes; other non-zero ids make it look in
// serviceData.
struct DecisionCase {
  const char* name;
  std::int32_t type;
  // Only the count is passed on. For an advertisement, 0 gives nothing even when the section
  // carries 0x5246; scan response rows get results with a count of 0 as well as 1.
  std::size_t serviceUuids;
  std::vector<Bytes> serviceData;  // 0x16 sections
  std::vector<Bytes> names;        // 0x09 sections
  // Expected: id 0 means nothing; otherwise the id, which section it came from (index into
  // serviceData, or into names for id 9), the offset into it and the byte count.
  std::uint16_t id;
  std::size_t from;
  // 2 for service data, because the first two bytes of the section are the UUID, and 0 for a name,
  // which is handed over whole.
  std::size_t offset;
  std::uint32_t length;
};

constexpr std::int32_t kScanResponse = 4;
constexpr std::int32_t kConnectable = 0;
// Shares the advertisement rules with type 0: the row using it expects the same id and offset as
// the connectable rows.
constexpr std::int32_t kNonConnectable = 3;

// In a scan response a lone 0x16 section settles the outcome: if it does not match, or has no
// bytes after the UUID, the result is nothing even when a name is present. With none or several,
// exactly one name is needed. An advertisement needs a listed service UUID and exactly one 0x16
// section with 0x5246, and its name is never used.
TEST(AdvertisementDecision, Table) {
  const Bytes name = {'P', 'i', 'x', 'e', 'l'};
  // The UUID is stored low byte first: 0x20, 0x07 reads as 0x0720, which is 1824, and 0x46, 0x52
  // as 0x5246, which is 21062. So {0x20, 0x07, 1, 2, 3, 4} gives id 1824, offset 2 and length 6 -
  // 2 = 4. A bare UUID is a result of length 0 for an advertisement, but nothing for a scan
  // response.
  const std::vector<DecisionCase> cases = {
      {"scan response, 0x0720 and 1 byte", kScanResponse, 0, {{0x20, 0x07, 0xAA}}, {}, 1824, 0, 2, 1},
      {"scan response, 0x0720 and 4 bytes", kScanResponse, 0, {{0x20, 0x07, 1, 2, 3, 4}}, {name}, 1824, 0, 2, 4},
      {"scan response, 2-byte 0x0720 section", kScanResponse, 0, {{0x20, 0x07}}, {name}, 0, 0, 0, 0},
      {"scan response, 1-byte section", kScanResponse, 0, {{0x20}}, {name}, 0, 0, 0, 0},
      {"scan response, empty section", kScanResponse, 0, {{}}, {name}, 0, 0, 0, 0},
      {"scan response, other UUID plus a name", kScanResponse, 0, {{0x46, 0x52, 1, 2}}, {name}, 0, 0, 0, 0},
      {"scan response, two 0x16 and one name", kScanResponse, 0, {{0x20, 0x07, 1}, {0x20, 0x07, 2}}, {name}, 9, 0, 0, 5},
      {"scan response, only a name", kScanResponse, 1, {}, {name}, 9, 0, 0, 5},
      {"scan response, empty name", kScanResponse, 0, {}, {{}}, 9, 0, 0, 0},
      {"scan response, two names", kScanResponse, 0, {}, {name, name}, 0, 0, 0, 0},
      {"scan response, nothing", kScanResponse, 0, {}, {}, 0, 0, 0, 0},
      {"advertisement, 0x5246 and 3 bytes", kConnectable, 1, {{0x46, 0x52, 7, 8, 9}}, {}, 21062, 0, 2, 3},
      {"advertisement, exactly the 2 bytes of 0x5246", kConnectable, 1, {{0x46, 0x52}}, {}, 21062, 0, 2, 0},
      {"non-connectable advertisement, 0x5246", kNonConnectable, 2, {{0x46, 0x52, 1}}, {name}, 21062, 0, 2, 1},
      {"advertisement, empty service UUID list", kConnectable, 0, {{0x46, 0x52, 1}}, {}, 0, 0, 0, 0},
      {"advertisement, two 0x16 sections", kConnectable, 1, {{0x46, 0x52, 1}, {0x46, 0x52, 2}}, {}, 0, 0, 0, 0},
      {"advertisement, other UUID", kConnectable, 1, {{0x20, 0x07, 1}}, {}, 0, 0, 0, 0},
      {"advertisement, 1-byte section", kConnectable, 1, {{0x46}}, {}, 0, 0, 0, 0},
      {"advertisement, empty section", kConnectable, 1, {{}}, {}, 0, 0, 0, 0},
      {"advertisement, only a name", kConnectable, 1, {}, {name}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AdSectionBytes> serviceData;
    std::vector<AdSectionBytes> names;
    // Empty sections go in as a null pointer with size 0, so the decision has to check the size
    // before it reads any UUID byte. The pointers refer to the vectors in cases, which outlive the
    // call.
    for (const auto& s : c.serviceData) serviceData.push_back({s.empty() ? nullptr : s.data(), s.size()});
    for (const auto& s : c.names) names.push_back({s.empty() ? nullptr : s.data(), s.size()});
    ReceivedAdvertisement advertisement{c.type, c.serviceUuids, serviceData, names};
    auto found = DecideAdvertisedData(advertisement);
    // The expected fields of a "nothing" row are zeros with no meaning, so they must not be
    // compared.
    if (c.id == 0) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    // Has to be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, c.id);
    EXPECT_EQ(found->length, c.length);
    const auto& source = c.id == 9 ? names : serviceData;
    // Comparing addresses rather than contents proves the result points into the caller's bytes
    // and is not a copy. The empty name row has a null source, so only its id and length are
    // checked.
    if (source[c.from].data) {
      EXPECT_EQ(found->data, source[c.from].data + c.offset);
    }
  }
}

// ---- Scanning with the simulated world ---------------------------------------------------

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;

// Tests compare the complete list of "Ble" messages, so a missing, extra or reordered line fails
// them as surely as a wrong one.
class ScanTest : public testhost::WorldTest {
 protected:
  std::vector<std::string> BleMessages() { return host().MessagesTagged("Ble"); }
  // Levels expected in these tests: 2 for normal progress, 3 for a stop raised by the platform, 4
  // for an exception.
  int Level(const std::string& message) { return host().LevelOf(message); }
  // Picks out the scan-stopped broadcasts, so that other events sent to the host do not disturb
  // the counts.
  std::vector<testhost::Event> StoppedEvents() {
    std::vector<testhost::Event> out;
    for (auto& e : host().Events()) {
      if (e.action == "ble_scan_stopped_action") out.push_back(e);
    }
    return out;
  }
  using Messages = std::vector<std::string>;
};

// With no watcher held, the stop ends after its first line: "StopScan Done" is not logged and no
// watcher is created on the way.
TEST_F(ScanTest, StopBeforeAnyStartOnlyLogs) {
  ble_stop_scan();
  EXPECT_EQ(BleMessages(), Messages({"StopScan"}));
  EXPECT_EQ(Level("StopScan"), 2);
  EXPECT_TRUE(sim::AdvertisementWatchers().empty());
}

TEST_F(ScanTest, StartBuildsOnePassiveFilteredWatcherAndASecondStartOnlyLogs) {
  ble_start_scan();
  EXPECT_EQ(BleMessages(), Messages({"StartScan", "StartScan success"}));
  EXPECT_EQ(Level("StartScan success"), 2);
  auto watchers = sim::AdvertisementWatchers();
  ASSERT_EQ(watchers.size(), 1u);
  EXPECT_EQ(watchers[0].status, 1);        // Started
  EXPECT_EQ(watchers[0].scanningMode, 0);  // Passive
  // Mode 0 could also be a value nobody touched, so the call count is what proves that the library
  // sets passive mode itself.
  EXPECT_EQ(sim::CallCount("BluetoothLEAdvertisementWatcher.ScanningMode(set)"), 1u);
  ASSERT_EQ(watchers[0].filterServiceUuids.size(), 1u);
  EXPECT_EQ(watchers[0].filterServiceUuids[0], plat::BluetoothUuidHelper::FromShortId(0x5246));
  EXPECT_EQ(watchers[0].receivedHandlers, 1u);
  EXPECT_EQ(watchers[0].stoppedHandlers, 1u);

  host().Clear();
  ble_start_scan();
  EXPECT_EQ(BleMessages(), Messages({"StartScan"}));
  watchers = sim::AdvertisementWatchers();
  ASSERT_EQ(watchers.size(), 1u);
  // Still 1: a start while the scan is running must not reach the platform's Start again, nor add
  // a second pair of handlers, which would deliver everything twice.
  EXPECT_EQ(watchers[0].starts, 1u);
  EXPECT_EQ(watchers[0].receivedHandlers, 1u);
}

TEST_F(ScanTest, HostStopRemovesHandlersSendsNoEventAndTheNextStartBuildsANewWatcher) {
  ble_start_scan();
  ble_stop_scan();
  // Lets the platform's own stop finish first. Without this wait, the empty event list below could
  // simply mean that the event had not arrived yet.
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(BleMessages(), Messages({"StartScan", "StartScan success", "StopScan", "StopScan Done"}));
  EXPECT_EQ(Level("StopScan Done"), 2);
  // The platform finished the stop and raised Stopped, but nobody was listening any more.
  EXPECT_TRUE(StoppedEvents().empty());
  EXPECT_TRUE(sim::AdvertisementWatchers().empty());  // released by the library

  host().Clear();
  ble_start_scan();
  // "StartScan success" marks the path that builds a watcher; restarting a held one logs
  // "StartScan again" instead.
  EXPECT_EQ(BleMessages(), Messages({"StartScan", "StartScan success"}));
  auto watchers = sim::AdvertisementWatchers();
  ASSERT_EQ(watchers.size(), 1u);
  EXPECT_EQ(watchers[0].receivedHandlers, 1u);
  EXPECT_EQ(watchers[0].stoppedHandlers, 1u);
}

// Unlike a host stop, a platform stop leaves the watcher held with its handlers in place. The next
// start therefore calls Start on the same object, which is why starts reaches 2 while the handler
// counts stay at 1.
TEST_F(ScanTest, PlatformStopIsReportedAndTheNextStartRestartsTheHeldWatcher) {
  ble_start_scan();
  // The argument is the reason code, which comes back both in the log line and in the JSON
  // payload.
  EXPECT_EQ(sim::StopAdvertisementWatchers(1), 1);  // RadioNotAvailable
  ASSERT_TRUE(sim::WaitIdle());
  // The platform's stop arrives on a worker thread while the start is still logging its
  // success, so these two lines may come in either order.
  auto messages = BleMessages();
  // Guards the index and the begin() + 1 range below, which need at least one message.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], Messages({"StartScan"})[0]);
  EXPECT_THAT(std::vector<std::string>(messages.begin() + 1, messages.end()),
              ::testing::UnorderedElementsAreArray(Messages({"StartScan success", "WathcerStopped, reason:1"})));
  EXPECT_EQ(Level("WathcerStopped, reason:1"), 3);
  auto events = StoppedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "{\"reason\":1}");
  EXPECT_EQ(sim::AdvertisementWatchers()[0].status, 4);  // Aborted

  host().Clear();
  ble_start_scan();
  EXPECT_EQ(BleMessages(), Messages({"StartScan", "StartScan again"}));
  auto watchers = sim::AdvertisementWatchers();
  ASSERT_EQ(watchers.size(), 1u);
  EXPECT_EQ(watchers[0].status, 1);
  EXPECT_EQ(watchers[0].starts, 2u);
  EXPECT_EQ(watchers[0].receivedHandlers, 1u);  // not registered again
  EXPECT_EQ(watchers[0].stoppedHandlers, 1u);
}

// Start itself does not throw when the radio is off, so success is still logged. The host learns
// of the problem only from the Stopped event that follows, with the same reason 1 as a radio lost
// during a scan.
TEST_F(ScanTest, StartWithTheRadioOffReportsTheRadioReason) {
  auto adapter = sim::GetBluetoothAdapter();
  adapter.radioOn = false;
  // Must come before the start, because the adapter object above is a local copy until it is set
  // back.
  sim::SetBluetoothAdapter(adapter);
  ble_start_scan();
  ASSERT_TRUE(sim::WaitIdle());
  // The platform's stop arrives on a worker thread while the start is still logging its
  // success, so these two lines may come in either order.
  auto messages = BleMessages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], Messages({"StartScan"})[0]);
  EXPECT_THAT(std::vector<std::string>(messages.begin() + 1, messages.end()),
              ::testing::UnorderedElementsAreArray(Messages({"StartScan success", "WathcerStopped, reason:1"})));
  ASSERT_EQ(StoppedEvents().size(), 1u);
  EXPECT_EQ(StoppedEvents()[0].payload, "{\"reason\":1}");
}

// A start that fails part-way leaves the created watcher held; the next start only restarts
// it and registers nothing that was not registered.
TEST_F(ScanTest, FailedStartReportsReasonMinusOneAndLeavesTheWatcherHeld) {
  struct Case {
    const char* failingCall;
    std::size_t receivedHandlers, stoppedHandlers;  // registered before the failure
  };
  const std::vector<Case> cases = {
      {"BluetoothLEAdvertisementWatcher.Start", 1, 1},
      {"BluetoothLEAdvertisementWatcher.Stopped(add)", 1, 0},
      {"BluetoothLEAdvertisementWatcher.Received(add)", 0, 0},
      {"BluetoothLEAdvertisementWatcher.ScanningMode(set)", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failingCall);
    // Releases the watcher held from the previous case. Otherwise the start would take the restart
    // path and never reach the setup calls that are meant to fail. In the first case nothing is
    // held and this only logs.
    ble_stop_scan();
    ASSERT_TRUE(sim::WaitIdle());
    host().Clear();
    // The outcome is used up by one call: in the first case the second ble_start_scan calls Start
    // again and succeeds without a reset.
    sim::SetOutcome(c.failingCall, sim::Outcome::Throw(plat::E_ACCESSDENIED, "Access is denied."));
    ble_start_scan();
    EXPECT_EQ(BleMessages(),
              Messages({"StartScan", "StartScan Exception HRESULT:Access is denied.(80070005)"}));
    EXPECT_EQ(Level("StartScan Exception HRESULT:Access is denied.(80070005)"), 4);
    auto events = StoppedEvents();
    ASSERT_EQ(events.size(), 1u);
    // -1 stands for an exception during the start itself, whereas a platform stop passes on its
    // own reason code.
    EXPECT_EQ(events[0].payload, "{\"reason\":-1}");

    host().Clear();
    ble_start_scan();
    EXPECT_EQ(BleMessages(), Messages({"StartScan", "StartScan again"}));
    auto watchers = sim::AdvertisementWatchers();
    ASSERT_EQ(watchers.size(), 1u);
    EXPECT_EQ(watchers[0].status, 1);
    EXPECT_EQ(watchers[0].receivedHandlers, c.receivedHandlers);
    EXPECT_EQ(watchers[0].stoppedHandlers, c.stoppedHandlers);
  }
}

// Here the construction of the watcher fails, so there is nothing to keep. The next start goes
// through the whole setup and logs "StartScan success", not "StartScan again".
TEST_F(ScanTest, FailureBeforeTheWatcherExistsHoldsNothing) {
  sim::SetOutcome("BluetoothLEAdvertisementWatcher", sim::Outcome::Throw(plat::E_FAIL, "Unspecified error"));
  ble_start_scan();
  EXPECT_EQ(BleMessages(), Messages({"StartScan", "StartScan Exception HRESULT:Unspecified error(80004005)"}));
  host().Clear();
  ble_start_scan();
  EXPECT_EQ(BleMessages(), Messages({"StartScan", "StartScan success"}));
}

// The handlers are removed first, then Stop is called, and the watcher is released only after that
// succeeds. An exception from Stop therefore leaves a held watcher without handlers, and "StopScan
// Done" is not logged.
TEST_F(ScanTest, FailedStopIsLoggedWithoutEventAndKeepsTheWatcher) {
  ble_start_scan();
  host().Clear();
  sim::SetOutcome("BluetoothLEAdvertisementWatcher.Stop", sim::Outcome::Throw(plat::E_FAIL, "Unspecified error"));
  ble_stop_scan();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(BleMessages(), Messages({"StopScan", "StopScan Exception HRESULT:Unspecified error(80004005)"}));
  EXPECT_TRUE(StoppedEvents().empty());
  auto watchers = sim::AdvertisementWatchers();
  ASSERT_EQ(watchers.size(), 1u);
  EXPECT_EQ(watchers[0].receivedHandlers, 0u);  // removed before the stop failed
}

// Follows three packets from one phone to the raw data callback: service data of the advertisement
// (id 21062), service data of the scan response (id 1824) and the name (id 9). The second packet
// also carries "Pixel", but its service data wins, so the name arrives only with the third, which
// has no data.
TEST_F(ScanTest, PhonesAdvertisedDataReachesTheHost) {
  ble_start_scan();
  EXPECT_EQ(sim::Advertise(sim::LinkAdvertisement(kPhone, {1, 2, 3})), 1);
  EXPECT_EQ(sim::Advertise(sim::LinkScanResponse(kPhone, {9, 8}, "Pixel")), 1);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(sim::Advertise(sim::LinkScanResponse(kPhone, {}, "Pixel")), 1);
  ASSERT_TRUE(sim::WaitIdle());
  // Another phone, not advertising the link service, is filtered out by the platform.
  sim::AdvertisementPacket other;
  other.address = 0x112233445566ull;
  // The section data would match 0x5246, but the UUID list holds only 0x180D. The filter goes by
  // the list, so Advertise returns 0 and no handler runs.
  other.sections = {sim::ServiceUuidList16({0x180D}), sim::ServiceData16(0x5246, {1})};
  EXPECT_EQ(sim::Advertise(other), 0);
  ASSERT_TRUE(sim::WaitIdle());

  auto raw = host().Raw();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0].address, kPhone);
  EXPECT_EQ(raw[0].id, 21062);
  EXPECT_EQ(raw[0].bytes, Bytes({1, 2, 3}));
  EXPECT_EQ(raw[1].id, 1824);
  EXPECT_EQ(raw[1].bytes, Bytes({9, 8}));
  EXPECT_EQ(raw[2].id, 9);
  EXPECT_EQ(raw[2].bytes, Bytes({'P', 'i', 'x', 'e', 'l'}));
  EXPECT_TRUE(BleMessages() == Messages({"StartScan", "StartScan success"}));  // nothing logged
}

// An empty payload is still a report: the host gets one call with id 21062 and no bytes, as in the
// table row with exactly the two UUID bytes.
TEST_F(ScanTest, AdvertisementWithOnlyTheUuidGivesZeroBytes) {
  ble_start_scan();
  sim::Advertise(sim::LinkAdvertisement(kPhone, {}));
  ASSERT_TRUE(sim::WaitIdle());
  auto raw = host().Raw();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].id, 21062);
  EXPECT_TRUE(raw[0].bytes.empty());
}

// After the stop and the new start a watcher is held again, so checking that one exists is not
// enough: the handler has to recognise that the event belongs to a different one.
TEST_F(ScanTest, LateEventsFromAReplacedOrReleasedWatcherAreIgnored) {
  ble_start_scan();
  // In flight to the first watcher's handler when the host stops and starts again.
  EXPECT_EQ(sim::Advertise(sim::LinkAdvertisement(kPhone, {1}), 100), 1);
  ble_stop_scan();
  ble_start_scan();
  // Releases the packet that was sent with a delay of 100, now that its watcher has been replaced.
  sim::Advance(100);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(host().Raw().empty());
  // ... and after a plain stop.
  EXPECT_EQ(sim::Advertise(sim::LinkAdvertisement(kPhone, {2}), 100), 1);
  ble_stop_scan();
  sim::Advance(100);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(host().Raw().empty());
}

TEST_F(ScanTest, FailureInsideTheReceivedHandlerReachesNobody) {
  ble_start_scan();
  host().Clear();
  sim::SetOutcome("BluetoothLEAdvertisementDataSection.Data", sim::Outcome::Throw(plat::E_FAIL, "Unspecified error"));
  sim::Advertise(sim::LinkAdvertisement(kPhone, {1}));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(host().Raw().empty());
  // Logged once, in the error form, and nothing else.
  EXPECT_THAT(host().Messages(),
              testing::ElementsAre("Received Exception HRESULT:Unspecified error(80004005)"));
  EXPECT_EQ(host().LevelOf("Received Exception HRESULT:Unspecified error(80004005)"), 4);
  // The failure hit one packet only. This second one must arrive, which shows that the exception
  // did not cost the watcher its handler.
  sim::Advertise(sim::LinkAdvertisement(kPhone, {2}));
  ASSERT_TRUE(sim::WaitIdle());
  ASSERT_EQ(host().Raw().size(), 1u);
}

// Whatever fails inside a scan handler, a platform failure or an allocation, stays there and
// is logged once at level 4 in the error form.
TEST_F(ScanTest, EveryFailureInsideTheScanHandlersIsLoggedOnce) {
  const std::string kNoMemory =
      "HRESULT:Not enough memory resources are available to complete this operation.(8007000E)";
  struct Case {
    const char* call;
    sim::Outcome outcome;
    bool stopped;  // raised by a platform stop rather than an advertisement
    std::string line;
  } cases[] = {
      {"BluetoothLEAdvertisementReceivedEventArgs.Advertisement", sim::Outcome::OutOfMemory(),
       false, "Received Exception " + kNoMemory},
      {"BluetoothLEAdvertisementWatcherStoppedEventArgs.Error",
       sim::Outcome::Throw(plat::E_FAIL, "gone"), true, "WathcerStopped Exception HRESULT:gone(80004005)"},
      {"BluetoothLEAdvertisementWatcherStoppedEventArgs.Error", sim::Outcome::OutOfMemory(), true,
       "WathcerStopped Exception " + kNoMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Gives each case a newly built watcher. After a platform stop the old one is still held, and
    // a start alone would merely restart it.
    ble_stop_scan();
    ble_start_scan();
    ASSERT_TRUE(sim::WaitIdle());
    host().Clear();
    sim::SetOutcome(c.call, c.outcome);
    if (c.stopped) {
      EXPECT_EQ(sim::StopAdvertisementWatchers(1), 1);
    } else {
      sim::Advertise(sim::LinkAdvertisement(kPhone, {1}));
    }
    ASSERT_TRUE(sim::WaitIdle());
    // Checks the messages of all tags, not just "Ble", so a second report under another tag would
    // fail as well.
    EXPECT_THAT(host().Messages(), testing::ElementsAre(c.line));
    EXPECT_EQ(host().LevelOf(c.line), 4);
    EXPECT_TRUE(host().Raw().empty());
    // When reading the error fails there is no reason to send, so the stopped event is dropped and
    // the log line is the only trace.
    EXPECT_TRUE(StoppedEvents().empty());
    // Keeps an outcome that was not used up from leaking into the next case.
    sim::ClearOutcomes();
  }
}

// Handlers run on platform threads while the host stops and starts: the read of the held
// watcher must never race with the stop that clears it (run under ThreadSanitizer).
TEST_F(ScanTest, HandlersRaceWithStopAndStart) {
  ble_start_scan();
  std::atomic<bool> done{false};
  std::thread phone([&done] {
    for (int i = 0; i < 300; ++i) sim::Advertise(sim::LinkAdvertisement(kPhone, {7, 7}));
    done = true;
  });
  for (int i = 0; i < 50; ++i) {
    ble_stop_scan();
    ble_start_scan();
  }
  {
    // Covers just the join; the scope closes before WaitIdle is called below.
    sim::ScopedDetach detach;
    phone.join();
  }
  ASSERT_TRUE(done);
  ASSERT_TRUE(sim::WaitIdle());
  // The number of packets received is not checked, since those sent between a stop and the next
  // start are lost and that depends on timing. Those that do arrive must be intact.
  for (auto& raw : host().Raw()) {
    EXPECT_EQ(raw.id, 21062);
    EXPECT_EQ(raw.bytes, Bytes({7, 7}));
  }
  // Every stop here comes from the host, which removes the Stopped handler first, so none of the
  // 50 may be reported.
  EXPECT_TRUE(StoppedEvents().empty());
}

// Clears the log, broadcast and raw data callbacks, then triggers a use of each: log lines from
// start and stop, a packet, and a platform stop. Each call site has to cope with a null callback.
TEST_F(ScanTest, WithoutCallbacksEverythingIsDropped) {
  log_func(nullptr);
  broadcast_send_func(nullptr);
  ble_on_raw_data_func(nullptr);
  ble_start_scan();
  sim::Advertise(sim::LinkAdvertisement(kPhone, {1}));
  sim::StopAdvertisementWatchers(2);
  ASSERT_TRUE(sim::WaitIdle());
  ble_stop_scan();
  EXPECT_TRUE(host().Logs().empty());
}

}  // namespace
