// Wi-Fi Direct: the group owner publisher, the connection listener and requesting phones,
// against the simulated Wi-Fi Direct world (sim/WiFiDirect.h), in virtual time.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "core/NativeContext.h"
#include "wifi/WifiDirect.h"
#include "sim/WiFiDirect.h"

using namespace nativeapi;

namespace {

// Default id for Phone(), Request() and several direct calls. The part after the # is also
// Phone()'s default address. The expected log lines spell the id out as literals, so changing it
// here means changing those literals too.
constexpr const char* kPhoneId = "WiFiDirect#a2:b3:c4:d5:e6:f7";

// Shared fixture: the host records log lines and events until Clear() is called, and Lines() and
// States() read what has gathered since then. sim::Advance moves virtual time past delays, and
// Settle() then waits for the work this releases, so a check on recorded lines normally comes
// after both.
class WiFiDirectTest : public testhost::WorldTest {
 protected:
  std::vector<std::string> Lines() { return host().MessagesTagged("WiFiDirect"); }
  // Returns the payloads in the order they were sent and keeps repeats, so a test can tell a state
  // sent twice from a state sent once. An empty result means that no state event reached the host
  // since the last Clear().
  std::vector<std::string> States() {
    std::vector<std::string> out;
    for (auto& e : host().Events()) {
      if (e.action == "wifi_direct_state_changed") out.push_back(e.payload);
    }
    return out;
  }
  // Compares whole log texts, not parts of them: counting "Start" does not count "Start done" or
  // "Start publisher".
  int Count(const std::string& message) {
    auto lines = Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), message));
  }
  bool Has(const std::string& message) { return Count(message) > 0; }
  // The lines are exactly the two runs `a` and `b` interleaved: what the host's call logs
  // and what the status handler logs on a worker meanwhile.
  void ExpectInterleaved(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    auto lines = Lines();
    EXPECT_EQ(lines.size(), a.size() + b.size());
    // A line whose text occurs in `a` goes to inA and any other to inB, so the two runs must have
    // no text in common. With a = {Start, Start done} and b = {New listener}, the log Start, New
    // listener, Start done passes. Start done before Start fails on inA, and an unexpected line
    // lands in inB and fails there.
    std::vector<std::string> inA, inB;
    for (auto& line : lines) {
      (std::find(a.begin(), a.end(), line) != a.end() ? inA : inB).push_back(line);
    }
    EXPECT_EQ(inA, a);
    EXPECT_EQ(inB, b);
  }
  // A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test
  // goes on to its next line.
  void Settle() { ASSERT_TRUE(sim::WaitIdle()); }
  // Starts advertising and lets the publisher report Started.
  void StartListening() {
    wifidirect_start();
    Settle();
    // Requires exactly one state event since the last Clear(), so a test that calls this after
    // other events, as in a loop, must clear the host first. The Clear() below lets the caller's
    // own Lines() and States() start empty.
    ASSERT_EQ(States(), std::vector<std::string>{"{\"state\":1}"});
    host().Clear();
  }
  // The default id and address belong together; a test that adds a second phone passes both. Tests
  // write to endpoints[0] of the result without adding an endpoint, so they rely on the default
  // configuration having one.
  static sim::WiFiDirectPhoneConfig Phone(const std::string& id = kPhoneId,
                                          const std::string& name = "Pixel 9",
                                          const std::string& address = "a2:b3:c4:d5:e6:f7") {
    sim::WiFiDirectPhoneConfig phone;
    phone.deviceId = id;
    phone.name = name;
    phone.aepAddress = address;
    return phone;
  }
  // A phone asks to connect; everything it leads to runs.
  void Request(const std::string& id = kPhoneId) {
    // The later steps of a connection sit behind a 100 ms pause, so time is advanced well past it
    // before waiting. Tests that need two requests under way together, or a stop before the
    // request arrives, call the simulation directly instead.
    ASSERT_EQ(sim::RequestWiFiDirectConnection(id), 1);
    sim::Advance(1000);
    Settle();
  }
};

// ---- The pure decisions ---------------------------------------------------------------------

TEST(WiFiDirectDecisions, StateOfAPublisherStatus) {
  // Status 1 gives state 1, also from state 2; 0 and 2 give state 0; 3 gives state 3. A status
  // outside these keeps the current state: 7 with current 2 stays 2, and -1 with current 1 stays
  // 1.
  struct Case {
    int status, current, state;
  } cases[] = {{1, 0, 1}, {1, 2, 1}, {0, 1, 0}, {2, 1, 0}, {2, 2, 0}, {3, 1, 3}, {7, 2, 2}, {-1, 1, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(StateForPublisherStatus(c.status, c.current), c.state);
  }
}

// A connected report (1) gives state 2 in the rows here. A disconnected report (0) lowers 2 to 1
// and leaves 0, 1 and 3 as they are, so a late disconnect cannot turn a stopped state 0 back into
// a listening 1.
TEST(WiFiDirectDecisions, StateOfADeviceConnectionStatus) {
  struct Case {
    int status, current, state;
  } cases[] = {{1, 0, 2}, {1, 1, 2}, {1, 2, 2}, {0, 2, 1}, {0, 1, 1}, {0, 0, 0}, {0, 3, 3}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.current);
    EXPECT_EQ(StateForConnectionStatus(c.status, c.current), c.state);
  }
}

// The quotation marks around the address are part of the selector: the simulated lookup in the
// next test finds nothing for the same address without them.
TEST(WiFiDirectDecisions, TheAepSelector) {
  EXPECT_EQ(AepSelector(u"a2:b3:c4:d5:e6:f7"),
            u"System.Devices.Aep.DeviceAddress:=\"a2:b3:c4:d5:e6:f7\"");
}

// ---- The simulated world's endpoint lookups --------------------------------------------------

TEST_F(WiFiDirectTest, TheWorldFindsEndpointsOnlyForTheExactSelectorAndKind) {
  auto phone = Phone();
  // Two endpoints under one address, so a matching lookup must return 2 and not stop at the first.
  phone.endpoints = {sim::AssociationEndpointConfig{}, sim::AssociationEndpointConfig{}};
  sim::AddWiFiDirectPhone(phone);
  using Kind = plat::DeviceInformationKind;
  // The address matches in either letter case. Asking for kind Device, leaving out the closing
  // quote or both quotes, or naming another address completes with 0 results instead of failing.
  struct Case {
    std::u16string filter;
    Kind kind;
    std::uint32_t found;
  } cases[] = {
      {u"System.Devices.Aep.DeviceAddress:=\"a2:b3:c4:d5:e6:f7\"", Kind::AssociationEndpoint, 2},
      {u"System.Devices.Aep.DeviceAddress:=\"A2:B3:C4:D5:E6:F7\"", Kind::AssociationEndpoint, 2},
      {u"System.Devices.Aep.DeviceAddress:=\"a2:b3:c4:d5:e6:f7\"", Kind::Device, 0},
      {u"System.Devices.Aep.DeviceAddress:=\"a2:b3:c4:d5:e6:f7", Kind::AssociationEndpoint, 0},
      {u"System.Devices.Aep.DeviceAddress:=a2:b3:c4:d5:e6:f7", Kind::AssociationEndpoint, 0},
      {u"System.Devices.Aep.DeviceAddress:=\"11:22:33:44:55:66\"", Kind::AssociationEndpoint, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter.begin(), c.filter.end()));
    // Makes the lookup complete at once, because the status is read right after the call with no
    // wait in between.
    sim::SetOutcome("DeviceInformation.FindAllAsync", sim::Outcome::Now());
    auto found = plat::DeviceInformation::FindAllAsync(c.filter, {}, c.kind);
    ASSERT_EQ(found.Status(), plat::AsyncStatus::Completed);
    EXPECT_EQ(found.GetResults().Size(), c.found);
  }
  // Lookups that found nothing are recorded too, in call order: six rows give six entries, and
  // index 2 is the row that asked for kind Device.
  auto lookups = sim::AepLookups();
  ASSERT_EQ(lookups.size(), 6u);
  EXPECT_EQ(lookups[2].kind, 3);
}

// ---- Start, the publisher's status, stop ----------------------------------------------------

TEST_F(WiFiDirectTest, StartAdvertisesAsAutonomousGroupOwnerAndStartsTheListener) {
  wifidirect_start();
  Settle();
  // The publisher's report is handled on a worker while the host's call may still be logging, so
  // only the order within each run is fixed. The listener lines belong to the second run because
  // the listener is made when status 1 arrives, not by the start call itself.
  ExpectInterleaved({"Start", "New publisher", "Start publisher", "Start done"},
                    {"OnPublisherStatusChanged: 1, error: 0", "New listener", "Start listener",
                     "Start listener listenerOnConnectionRequestedToken=1"});
  EXPECT_EQ(host().LevelOf("OnPublisherStatusChanged: 1, error: 0"), 2);
  EXPECT_EQ(host().LevelOf("Start"), 1);
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":1}"});
  auto publishers = sim::WiFiDirectPublishers();
  ASSERT_EQ(publishers.size(), 1u);
  EXPECT_EQ(publishers[0].status, 1);
  EXPECT_EQ(publishers[0].listenStateDiscoverability, 2);
  EXPECT_TRUE(publishers[0].autonomousGroupOwner);
  EXPECT_EQ(publishers[0].statusHandlers, 1u);
  ASSERT_EQ(sim::WiFiDirectListeners().size(), 1u);
  EXPECT_EQ(sim::WiFiDirectListeners()[0].requestHandlers, 1u);
  // The component's own state must agree with the payload the host was sent.
  EXPECT_EQ(GetComponent<WiFiDirect>()->State(), 1);
}

// With the publisher already reported as started, the call must not start it again or add a second
// status handler, and it sends no state. A second handler would process each later report twice.
TEST_F(WiFiDirectTest, ASecondStartWhileStartedOnlyLogs) {
  StartListening();
  wifidirect_start();
  Settle();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Start", "Start done"}));
  EXPECT_TRUE(States().empty());
  EXPECT_EQ(sim::WiFiDirectPublishers()[0].starts, 1u);
  EXPECT_EQ(sim::WiFiDirectPublishers()[0].statusHandlers, 1u);
}

TEST_F(WiFiDirectTest, ThePublisherStatusDecidesTheState) {
  // The rows run one after the other on the same publisher, so each starts from the state the
  // previous one left. The last row depends on this: status 9 keeps the current state, which the
  // row before set to 0, and the event is sent even though nothing changed.
  struct Case {
    int status, error;
    const char* line;
    const char* state;
  } cases[] = {
      {3, 1, "OnPublisherStatusChanged: 3, error: 1", "{\"state\":3}"},
      {3, 2, "OnPublisherStatusChanged: 3, error: 2", "{\"state\":3}"},
      {1, 0, "OnPublisherStatusChanged: 1, error: 0", "{\"state\":1}"},
      {2, 0, "OnPublisherStatusChanged: 2, error: 0", "{\"state\":0}"},
      {0, 0, "OnPublisherStatusChanged: 0, error: 0", "{\"state\":0}"},
      {9, 0, "OnPublisherStatusChanged: 9, error: 0", "{\"state\":0}"},  // unchanged: still 0
  };
  StartListening();
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    host().Clear();
    ASSERT_EQ(sim::ReportPublisherStatus(c.status, c.error, 0, false), 1);
    Settle();
    EXPECT_TRUE(Has(c.line));
    EXPECT_EQ(States(), std::vector<std::string>{c.state});
  }
}

TEST_F(WiFiDirectTest, TwoStartedReportsCreateTheListenerOnce) {
  StartListening();
  sim::ReportPublisherStatus(1, 0);
  Settle();
  // The repeated report is logged and its state sent again, but no listener lines follow, since
  // the listener from the first report is kept.
  EXPECT_EQ(Lines(), std::vector<std::string>{"OnPublisherStatusChanged: 1, error: 0"});
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":1}"});
  ASSERT_EQ(sim::WiFiDirectListeners().size(), 1u);
  EXPECT_EQ(sim::WiFiDirectListeners()[0].requestHandlers, 1u);
}

// The listener is made on status 1, so an advertisement that aborts with status 3 must leave none
// behind.
TEST_F(WiFiDirectTest, ARadioThatIsOffAbortsTheAdvertisement) {
  sim::WiFiDirectAdapterConfig adapter;
  adapter.radioAvailable = false;
  sim::SetWiFiDirectAdapter(adapter);
  wifidirect_start();
  Settle();
  EXPECT_TRUE(Has("OnPublisherStatusChanged: 3, error: 1"));
  EXPECT_FALSE(Has("New listener"));
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":3}"});
  // The publisher survives the abort; a later start finds it and starts it again.
  sim::SetWiFiDirectAdapter(sim::WiFiDirectAdapterConfig{});
  host().Clear();
  wifidirect_start();
  Settle();
  // "New publisher" is missing from the first run because the aborted publisher is reused; the
  // listener lines appear now because this is the first time status 1 arrives.
  ExpectInterleaved({"Start", "Start publisher", "Start done"},
                    {"OnPublisherStatusChanged: 1, error: 0", "New listener", "Start listener",
                     "Start listener listenerOnConnectionRequestedToken=1"});
  EXPECT_EQ(sim::WiFiDirectPublishers().size(), 1u);
}

// With nothing running, the lines for the single steps are absent, but state 0 is sent all the
// same, so the host gets an event for this stop too.
TEST_F(WiFiDirectTest, StopWithoutAStartSendsState0) {
  wifidirect_stop();
  Settle();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Stop", "Stop done"}));
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":0}"});
}

TEST_F(WiFiDirectTest, StopTakesEverythingDownInOrder) {
  sim::AddWiFiDirectPhone(Phone());
  sim::AddWiFiDirectPhone(Phone("WiFiDirect#11:22:33:44:55:66", "Galaxy", "11:22:33:44:55:66"));
  StartListening();
  Request();
  Request("WiFiDirect#11:22:33:44:55:66");
  ASSERT_EQ(sim::OpenWiFiDirectConnections(), 2u);
  host().Clear();
  wifidirect_stop();
  Settle();
  // The whole sequence is fixed: the listener first, then the devices in the order they connected,
  // then the publisher's handler, and the publisher itself last.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Stop", "listener stop", "listener stop done",
                         "Disonnect WiFiDirect#a2:b3:c4:d5:e6:f7",
                         "Disonnect WiFiDirect#11:22:33:44:55:66", "publisher StatusChanged stop",
                         "publisher stop", "publisher stop done", "Stop done"}));
  // Level 1 throughout means that no step failed: a failed stop step is logged at level 4.
  for (auto& line : host().Logs()) EXPECT_EQ(line.level, 1) << line.text;
  // The handler went before the publisher was stopped: only Stop's own state 0.
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":0}"});
  EXPECT_EQ(sim::OpenWiFiDirectConnections(), 0u);
  EXPECT_EQ(sim::WiFiDirectPublishers()[0].status, 2);
  EXPECT_EQ(sim::WiFiDirectPublishers()[0].statusHandlers, 0u);
  EXPECT_TRUE(sim::WiFiDirectListeners().empty());
  EXPECT_EQ(GetComponent<WiFiDirect>()->State(), 0);

  // The next start makes a new publisher and registers anew.
  host().Clear();
  wifidirect_start();
  Settle();
  EXPECT_TRUE(Has("New publisher"));
  EXPECT_TRUE(Has("New listener"));
  // The simulation keeps stopped publishers in its list, so the new one is at index 1. Listeners
  // that were let go disappear from theirs, which is why the check after the stop expects that
  // list to be empty.
  ASSERT_EQ(sim::WiFiDirectPublishers().size(), 2u);
  EXPECT_EQ(sim::WiFiDirectPublishers()[1].statusHandlers, 1u);
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":1}"});
}

TEST_F(WiFiDirectTest, ALateStatusReportAfterStopDoesNothing) {
  // The Started report is still in flight when the host stops.
  sim::WiFiDirectAdapterConfig adapter;
  // The publisher reports status 1 with error 0 only after 500 ms of virtual time. The stop below
  // therefore comes first, and Advance(1000) carries the clock past the report.
  adapter.startSteps = {sim::PublisherStatusStep{1, 0, 500}};
  sim::SetWiFiDirectAdapter(adapter);
  wifidirect_start();
  wifidirect_stop();
  sim::Advance(1000);
  Settle();
  EXPECT_FALSE(Has("OnPublisherStatusChanged: 1, error: 0"));
  EXPECT_FALSE(Has("New listener"));
  EXPECT_TRUE(sim::WiFiDirectListeners().empty());
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":0}"});
  EXPECT_EQ(GetComponent<WiFiDirect>()->State(), 0);
  // A start after that makes a new publisher; the old one's late reports are ignored.
  wifidirect_start();
  wifidirect_stop();
  wifidirect_start();
  sim::Advance(1000);
  Settle();
  // The host was not cleared in this test, so these counts cover all three starts: of their three
  // publishers only the last, which was not stopped, may have its report handled.
  EXPECT_EQ(Count("OnPublisherStatusChanged: 1, error: 0"), 1);
  EXPECT_EQ(Count("New listener"), 1);
  EXPECT_EQ(sim::WiFiDirectListeners().size(), 1u);
  EXPECT_EQ(GetComponent<WiFiDirect>()->State(), 1);
}

TEST_F(WiFiDirectTest, StartAndStopFromTwoThreadsLeaveNothingRunning) {
  for (int round = 0; round < 20; ++round) {
    std::thread starter([] { wifidirect_start(); });
    std::thread stopper([] { wifidirect_stop(); });
    {
      sim::ScopedDetach detach;
      starter.join();
      stopper.join();
    }
    // If the stopper thread ran first, the starter leaves a running publisher behind. This stop
    // ends that case, so both orders must arrive at the same end state.
    wifidirect_stop();
    Settle();
    // Whatever the interleaving, after the last stop nothing listens or advertises.
    EXPECT_TRUE(sim::WiFiDirectListeners().empty());
    // The list also holds the publishers of earlier rounds, so each round checks again that none
    // of them came back to status 1 or still has a handler.
    for (auto& p : sim::WiFiDirectPublishers()) {
      EXPECT_NE(p.status, 1) << "round " << round;
      EXPECT_EQ(p.statusHandlers, 0u);
    }
    EXPECT_EQ(GetComponent<WiFiDirect>()->State(), 0);
  }
}

TEST_F(WiFiDirectTest, FiveStartsFromFiveThreadsStartOnePublisherOnce) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    host().Clear();
    // Publishers of earlier rounds stay in the list, so the round is measured as growth: five
    // concurrent starts may add just one. The stop at the end of the round makes the next one need
    // a new publisher again.
    std::size_t made = sim::WiFiDirectPublishers().size();
    std::vector<std::thread> starters;
    for (int i = 0; i < 5; ++i) starters.emplace_back([] { wifidirect_start(); });
    {
      sim::ScopedDetach detach;
      for (auto& t : starters) t.join();
    }
    Settle();
    auto publishers = sim::WiFiDirectPublishers();
    ASSERT_EQ(publishers.size(), made + 1);
    EXPECT_EQ(publishers.back().starts, 1u);
    EXPECT_EQ(publishers.back().statusHandlers, 1u);
    // Each of the five calls logs its own beginning and end, while making and starting the
    // publisher happens once between them. The single state event comes from the publisher's
    // report, not from the calls.
    EXPECT_EQ(Count("Start"), 5);
    EXPECT_EQ(Count("Start done"), 5);
    EXPECT_EQ(Count("New publisher"), 1);
    EXPECT_EQ(Count("Start publisher"), 1);
    EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":1}"});
    ASSERT_EQ(sim::WiFiDirectListeners().size(), 1u);
    EXPECT_EQ(sim::WiFiDirectListeners()[0].requestHandlers, 1u);
    wifidirect_stop();
    Settle();
  }
}

TEST_F(WiFiDirectTest, StartsBackToBackBeforeThePublisherReportsStartItOnce) {
  sim::WiFiDirectAdapterConfig adapter;
  adapter.startSteps = {sim::PublisherStatusStep{1, 0, 500}};
  sim::SetWiFiDirectAdapter(adapter);
  // None of these calls can see a started publisher yet, as its report is 500 ms away. The
  // component must therefore remember that it already asked for the start; going by the reported
  // status alone would start the publisher again.
  for (int i = 0; i < 5; ++i) wifidirect_start();
  sim::Advance(1000);
  Settle();
  ASSERT_EQ(sim::WiFiDirectPublishers().size(), 1u);
  EXPECT_EQ(sim::WiFiDirectPublishers()[0].starts, 1u);
  EXPECT_EQ(Count("Start publisher"), 1);
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":1}"});
  // Once the platform reported, a start finds the publisher started.
  host().Clear();
  wifidirect_start();
  Settle();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Start", "Start done"}));
}

TEST_F(WiFiDirectTest, EveryStopStepIsAttemptedWhenOneFails) {
  struct Case {
    const char* call;
    // The line the failure replaces ("" for none) and the one it follows.
    const char* replaced;
    const char* after;
    // Also true for the row where reading the publisher's status fails: that failure must not keep
    // the publisher from being stopped.
    bool publisherStopped;
  } cases[] = {
      {"WiFiDirectConnectionListener.ConnectionRequested(remove)", "", "listener stop", true},
      {"WiFiDirectDevice.DeviceId", "Disonnect WiFiDirect#a2:b3:c4:d5:e6:f7", "listener stop done",
       true},
      {"WiFiDirectDevice.Close", "", "Disonnect WiFiDirect#a2:b3:c4:d5:e6:f7", true},
      {"WiFiDirectAdvertisementPublisher.StatusChanged(remove)", "", "publisher StatusChanged stop",
       true},
      {"WiFiDirectAdvertisementPublisher.Status", "", "publisher stop", true},
      {"WiFiDirectAdvertisementPublisher.Stop", "", "publisher stop", false},
  };
  const std::vector<std::string> steps = {
      "Stop", "listener stop", "listener stop done", "Disonnect WiFiDirect#a2:b3:c4:d5:e6:f7",
      "publisher StatusChanged stop", "publisher stop", "publisher stop done", "Stop done"};
  const std::string failure = "Stop exception HRESULT:denied(80070005)";
  sim::AddWiFiDirectPhone(Phone());
  for (auto& c : cases) {
    SCOPED_TRACE(c.call);
    // The previous row left state events behind, and StartListening() accepts exactly one since
    // the last Clear().
    host().Clear();
    StartListening();
    Request();
    ASSERT_EQ(sim::OpenWiFiDirectConnections(), 1u);
    host().Clear();
    sim::SetOutcome(c.call, sim::Outcome::Throw(plat::E_ACCESSDENIED, "denied"));
    wifidirect_stop();
    Settle();
    std::vector<std::string> expected;
    // Builds the expected log from the normal one. For the DeviceId row the "Disonnect" line is
    // left out, as the id could not be read, and the failure follows "listener stop done". For the
    // Close row, "" equals no step, so the normal lines all stay and the failure follows
    // "Disonnect".
    for (auto& step : steps) {
      if (step != c.replaced) expected.push_back(step);
      if (step == c.after) expected.push_back(failure);
    }
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(host().LevelOf(failure), 4);
    EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":0}"});
    EXPECT_EQ(GetComponent<WiFiDirect>()->State(), 0);
    // Closed, or (when its Close failed) let go: the library holds no connection.
    EXPECT_EQ(sim::OpenWiFiDirectConnections(), 0u);
    // back() is this row's publisher, since those of earlier rows stay in the list. When its Stop
    // call fails, the simulated publisher keeps status 1, although the component has let go of it.
    EXPECT_EQ(sim::WiFiDirectPublishers().back().status, c.publisherStopped ? 2 : 1);
    EXPECT_TRUE(sim::WiFiDirectListeners().empty());
    // Nothing of the stopped run is left to a later stop or start.
    host().Clear();
    // Drops the injected outcomes first, so that the second stop's two lines show that nothing was
    // kept from the failed run.
    sim::ClearOutcomes();
    wifidirect_stop();
    Settle();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Stop", "Stop done"}));
    sim::SetWiFiDirectPhoneConnected(kPhoneId, false);  // a device left open reports nothing
    Settle();
    EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":0}"});
  }
}

TEST_F(WiFiDirectTest, PlatformFailuresAreLoggedAndNeverReachTheHost) {
  struct Case {
    const char* call;
    bool stop;
    const char* line;
  } cases[] = {
      {"WiFiDirectAdvertisementPublisher", false, "Start exception HRESULT:denied(80070005)"},
      {"WiFiDirectAdvertisementPublisher.Start", false, "Start exception HRESULT:denied(80070005)"},
      {"WiFiDirectAdvertisementPublisher.Stop", true, "Stop exception HRESULT:denied(80070005)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.call);
    // A complete start and stop leaves no publisher, so the next start has to construct one and
    // really makes the call that the first row lets fail.
    wifidirect_start();
    Settle();
    wifidirect_stop();
    Settle();
    host().Clear();
    sim::SetOutcome(c.call, sim::Outcome::Throw(plat::E_ACCESSDENIED, "denied"));
    // The stop row needs something running to stop. Its outcome concerns the publisher's Stop call
    // alone, so this start goes through.
    if (c.stop) {
      wifidirect_start();
      Settle();
    }
    host().Clear();
    if (c.stop) {
      wifidirect_stop();
    } else {
      wifidirect_start();
    }
    Settle();
    EXPECT_TRUE(Has(c.line));
    EXPECT_EQ(host().LevelOf(c.line), 4);
    sim::ClearOutcomes();
    wifidirect_stop();
    Settle();
  }
  // The status handler's own failure.
  sim::SetOutcome("WiFiDirectConnectionListener", sim::Outcome::Throw(plat::E_FAIL, "no listener"));
  host().Clear();
  wifidirect_start();
  Settle();
  EXPECT_TRUE(Has("OnPublisherStatusChanged exception HRESULT:no listener(80004005)"));
  EXPECT_TRUE(States().empty());
}

// ---- Connection requests ----------------------------------------------------------------------

TEST_F(WiFiDirectTest, AFirstTimeRequesterIsConnectedWithOneAttempt) {
  // Known by its address, but its endpoints hold no pairing.
  sim::AddWiFiDirectPhone(Phone());
  StartListening();
  ASSERT_EQ(sim::RequestWiFiDirectConnection(kPhoneId), 1);
  sim::Advance(99);
  EXPECT_TRUE(sim::WiFiDirectConnectAttempts().empty());  // the 100 ms pause first
  sim::Advance(1000);
  Settle();
  // The aep value tells whether endpoints were found, not how many: a phone with three endpoints
  // is logged with aep:1 as well.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Connect to Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, aep:1",
                         "Connect to Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, Status:1"}));
  auto attempts = sim::WiFiDirectConnectAttempts();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].deviceId, kPhoneId);
  // 15 is the highest group owner intent in Wi-Fi Direct, with which a device insists on being the
  // group owner. This fits the publisher's autonomous group owner setting.
  EXPECT_EQ(attempts[0].groupOwnerIntent, 15);
  EXPECT_TRUE(attempts[0].connected);
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":2}"});
  // The association endpoints were looked up by the requester's address, as endpoints.
  auto lookups = sim::AepLookups();
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].filter, "System.Devices.Aep.DeviceAddress:=\"a2:b3:c4:d5:e6:f7\"");
  EXPECT_EQ(lookups[0].kind, 5);
  EXPECT_TRUE(lookups[0].properties.empty());
  EXPECT_EQ(lookups[0].matches, 1u);
}

// Finding no endpoint does not stop the connection: the one attempt is made and succeeds, and just
// the logged aep value differs.
TEST_F(WiFiDirectTest, ARequesterWithoutEndpointsIsLoggedWithAep0) {
  auto phone = Phone();
  phone.aepAddress = "";  // the lookup by its (empty) address finds nothing
  sim::AddWiFiDirectPhone(phone);
  StartListening();
  Request();
  EXPECT_TRUE(Has("Connect to Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, aep:0"));
  EXPECT_EQ(sim::WiFiDirectConnectAttempts().size(), 1u);
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":2}"});
}

TEST_F(WiFiDirectTest, AStalePairingIsUnpairedAndTheConnectRetriedOnce) {
  auto phone = Phone();
  // The phone refuses as long as its pairing exists, so the first attempt fails and leads to the
  // unpairing. The three endpoints cover an ordinary pairing, one without a pairing object, which
  // is logged and passed over, and a disabled one, which is unpaired like the first. The second
  // attempt then succeeds.
  phone.refusesWhilePaired = true;
  phone.endpoints = {sim::AssociationEndpointConfig{}, sim::AssociationEndpointConfig{},
                     sim::AssociationEndpointConfig{}};
  phone.endpoints[0].paired = true;
  phone.endpoints[0].isDefault = true;
  phone.endpoints[1].name = "Pixel 9 services";
  phone.endpoints[1].hasPairingObject = false;
  phone.endpoints[2].isEnabled = false;
  phone.endpoints[2].paired = true;
  sim::AddWiFiDirectPhone(phone);
  StartListening();
  Request();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "Connect to Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, aep:1",
                "aepDeviceCollection size:3",
                "AepUnpairedAsync Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, IsEnabled:1, IsDefault:1",
                "AepUnpairedAsync Pixel 9 result:0",
                "AepUnpairedAsync Pixel 9 services, id:WiFiDirect#a2:b3:c4:d5:e6:f7#1, IsEnabled:1, "
                "IsDefault:0",
                "AepUnpairedAsync Pixel 9 services, Pairing is null.",
                "AepUnpairedAsync Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7#2, IsEnabled:0, IsDefault:0",
                "AepUnpairedAsync Pixel 9 result:0",
                "Connect to Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, Status:1"}));
  for (auto& line : host().Logs()) EXPECT_EQ(line.level, 1) << line.text;
  auto attempts = sim::WiFiDirectConnectAttempts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_FALSE(attempts[0].connected);
  EXPECT_TRUE(attempts[1].connected);
  EXPECT_FALSE(sim::IsAepPaired(kPhoneId));
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":2}"});
}

TEST_F(WiFiDirectTest, TwoFailuresLogFailAndSendNothing) {
  auto phone = Phone();
  phone.refusesWhilePaired = true;
  phone.endpoints[0].paired = true;
  // The unpairing result is logged but does not decide the retry: the second attempt is made
  // although the pairing is still there, and is refused too.
  phone.endpoints[0].unpairStatus = 3;  // AccessDenied: the pairing stays
  sim::AddWiFiDirectPhone(phone);
  StartListening();
  Request();
  EXPECT_TRUE(Has("AepUnpairedAsync Pixel 9 result:3"));
  EXPECT_TRUE(Has("Connect to Pixel 9 fail"));
  // A refused connection is a warning at level 3, below the level 4 used for exceptions.
  EXPECT_EQ(host().LevelOf("Connect to Pixel 9 fail"), 3);
  EXPECT_EQ(sim::WiFiDirectConnectAttempts().size(), 2u);
  EXPECT_TRUE(States().empty());
  EXPECT_EQ(GetComponent<WiFiDirect>()->State(), 1);
}

// The retry depends on having endpoints to unpair. With none found, a second attempt would meet
// the same refusal, so the first one ends the request.
TEST_F(WiFiDirectTest, ARefusalWithoutEndpointsIsNotRetried) {
  auto phone = Phone();
  phone.accepts = false;
  phone.aepAddress = "";
  sim::AddWiFiDirectPhone(phone);
  StartListening();
  Request();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Connect to Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, aep:0",
                         "Connect to Pixel 9 fail"}));
  EXPECT_EQ(sim::WiFiDirectConnectAttempts().size(), 1u);
  EXPECT_TRUE(States().empty());
}

TEST_F(WiFiDirectTest, AFailedEndpointLookupIsLoggedWithTheIdAsText) {
  // An id with conversion directives in it: the context text is never a format.
  auto phone = Phone("WiFiDirect#%s%n%d");
  sim::AddWiFiDirectPhone(phone);
  StartListening();
  // 1168 is 0x490, and HRESULT_FROM_WIN32 puts it under 0x8007, which gives the 80070490 in the
  // expected line. The failed lookup counts as no endpoints, so the connection goes ahead with
  // aep:0.
  sim::SetOutcome("DeviceInformation.CreateFromIdAsync",
                  sim::Outcome::Error(plat::HRESULT_FROM_WIN32(1168), "Element not found."));
  Request("WiFiDirect#%s%n%d");
  EXPECT_TRUE(Has("getAepSelectorAsync. deviceId:WiFiDirect#%s%n%d HRESULT:Element not "
                  "found.(80070490)"));
  EXPECT_TRUE(Has("Connect to Pixel 9, id:WiFiDirect#%s%n%d, aep:0"));
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":2}"});
}

TEST_F(WiFiDirectTest, FailuresOfTheConnectionStepsHaveTheirContexts) {
  sim::AddWiFiDirectPhone(Phone());
  StartListening();
  sim::SetOutcome("WiFiDirectDevice.FromIdAsync", sim::Outcome::Error(plat::E_FAIL, "radio"));
  Request();
  EXPECT_TRUE(Has("Wifi direct connect exception HRESULT:radio(80004005)"));
  sim::SetOutcome("WiFiDirectConnectionRequestedEventArgs.GetConnectionRequest",
                  sim::Outcome::Throw(plat::E_FAIL, "gone"));
  Request();
  EXPECT_TRUE(Has("OnListenerConnectionRequested exception HRESULT:gone(80004005)"));
  // The third failure needs a phone that gets as far as unpairing: it refuses the first attempt
  // while paired, the unpairing fails and is logged, and the second attempt meets the same pairing
  // and ends in "fail".
  sim::SetOutcome("DeviceInformationPairing.UnpairAsync", sim::Outcome::Error(plat::E_FAIL, "x"));
  auto phone = Phone();
  phone.refusesWhilePaired = true;
  phone.endpoints[0].paired = true;
  sim::AddWiFiDirectPhone(phone);
  Request();
  EXPECT_TRUE(Has("AepUnpairedAsync error HRESULT:x(80004005)"));
  EXPECT_TRUE(Has("Connect to Pixel 9 fail"));
  EXPECT_TRUE(States().empty());
}

TEST_F(WiFiDirectTest, TwoRequestsAtOnceAreBothConnected) {
  sim::AddWiFiDirectPhone(Phone());
  sim::AddWiFiDirectPhone(Phone("WiFiDirect#11:22:33:44:55:66", "Galaxy", "11:22:33:44:55:66"));
  StartListening();
  // Both requests are made before time moves, so their pauses and lookups overlap; Request() would
  // finish the first before the second began.
  sim::RequestWiFiDirectConnection(kPhoneId);
  sim::RequestWiFiDirectConnection("WiFiDirect#11:22:33:44:55:66");
  sim::Advance(1000);
  Settle();
  EXPECT_TRUE(Has("Connect to Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, Status:1"));
  EXPECT_TRUE(Has("Connect to Galaxy, id:WiFiDirect#11:22:33:44:55:66, Status:1"));
  // One event for each connection, although the second leaves the state at 2.
  EXPECT_EQ(States(), (std::vector<std::string>{"{\"state\":2}", "{\"state\":2}"}));
  EXPECT_EQ(sim::OpenWiFiDirectConnections(), 2u);
}

TEST_F(WiFiDirectTest, DevicesThatLeaveAndComeBackMoveTheState) {
  sim::AddWiFiDirectPhone(Phone());
  sim::AddWiFiDirectPhone(Phone("WiFiDirect#11:22:33:44:55:66", "Galaxy", "11:22:33:44:55:66"));
  StartListening();
  Request();
  Request("WiFiDirect#11:22:33:44:55:66");
  host().Clear();
  // The state follows from the latest report and the current state, as StateForConnectionStatus()
  // decides, and is sent for each report even when it stays the same.
  struct Step {
    const char* phone;
    bool connected;
    const char* state;
  } steps[] = {
      {kPhoneId, false, "{\"state\":1}"},                       // 2 -> 1
      {"WiFiDirect#11:22:33:44:55:66", false, "{\"state\":1}"},  // 1 stays 1, sent again
      {kPhoneId, true, "{\"state\":2}"},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.state);
    host().Clear();
    ASSERT_EQ(sim::SetWiFiDirectPhoneConnected(s.phone, s.connected), 1);
    Settle();
    EXPECT_EQ(States(), std::vector<std::string>{s.state});
  }
  // A device that left stays in the list until Stop closes it.
  host().Clear();
  wifidirect_stop();
  Settle();
  // This phone left and came back, yet it is closed once: coming back does not add a second entry
  // to the list.
  EXPECT_EQ(Count("Disonnect WiFiDirect#a2:b3:c4:d5:e6:f7"), 1);
  EXPECT_EQ(Count("Disonnect WiFiDirect#11:22:33:44:55:66"), 1);
}

TEST_F(WiFiDirectTest, AConnectionStillBeingMadeAtStopNeverReachesTheHost) {
  // Each row holds the connection at a different asynchronous step. Unpairing is reached only
  // after a refused first attempt, so that row needs a phone with a stale pairing.
  struct Case {
    const char* call;
    bool stalePairing;
  } cases[] = {
      {"DeviceInformation.CreateFromIdAsync", false},
      {"DeviceInformation.FindAllAsync", false},
      {"WiFiDirectDevice.FromIdAsync", false},
      {"DeviceInformationPairing.UnpairAsync", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.call);
    auto phone = Phone();
    phone.refusesWhilePaired = c.stalePairing;
    phone.endpoints[0].paired = c.stalePairing;
    sim::AddWiFiDirectPhone(phone);
    host().Clear();
    StartListening();
    sim::SetOutcome(c.call, sim::Outcome::Hold());
    ASSERT_EQ(sim::RequestWiFiDirectConnection(kPhoneId), 1);
    sim::Advance(1000);
    Settle();
    // Makes sure that the connection really is waiting at this step; otherwise the stop below
    // would meet a connection that had already finished or had never got there.
    ASSERT_EQ(sim::HeldCount(c.call), 1u);
    wifidirect_stop();
    Settle();
    EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":0}"});
    // After the stop returned, the held step completes: nothing of that run reaches the host,
    // and a connection made that late is closed again.
    host().Clear();
    ASSERT_TRUE(sim::ReleaseHeld(c.call));
    sim::Advance(1000);
    Settle();
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(States().empty());
    EXPECT_EQ(sim::OpenWiFiDirectConnections(), 0u);
    EXPECT_EQ(GetComponent<WiFiDirect>()->State(), 0);
    sim::ClearOutcomes();
    // The next row adds a phone under the same id with its own pairing setup, so this one is taken
    // out first.
    sim::RemoveWiFiDirectPhone(kPhoneId);
  }
  // A connection made while the PC listens again after the stop is the new run's.
  sim::AddWiFiDirectPhone(Phone());
  host().Clear();
  StartListening();
  sim::SetOutcome("WiFiDirectDevice.FromIdAsync", sim::Outcome::Hold());
  Request();
  wifidirect_stop();
  Settle();
  host().Clear();
  StartListening();
  // The component is listening again with state 1, so the state alone cannot show that this
  // connection is out of date; it has to be recognised as belonging to the stopped run. It is
  // closed and sends nothing, and the new request below is then the one open connection.
  ASSERT_TRUE(sim::ReleaseHeld("WiFiDirectDevice.FromIdAsync"));
  Settle();
  EXPECT_TRUE(States().empty());
  EXPECT_EQ(sim::OpenWiFiDirectConnections(), 0u);
  Request();
  EXPECT_EQ(States(), std::vector<std::string>{"{\"state\":2}"});
  EXPECT_EQ(sim::OpenWiFiDirectConnections(), 1u);
}

TEST_F(WiFiDirectTest, RequestsAndDeviceReportsAfterStopAreIgnored) {
  sim::AddWiFiDirectPhone(Phone());
  StartListening();
  Request();
  // A request in flight when the host stops, and a report from the closed device.
  sim::RequestWiFiDirectConnection(kPhoneId, 50);
  wifidirect_stop();
  sim::SetWiFiDirectPhoneConnected(kPhoneId, false);
  host().Clear();
  sim::Advance(1000);
  Settle();
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(States().empty());
  // The simulation's record of attempts is not emptied by host().Clear(), so the one entry is from
  // the Request() before the stop and the late request added none.
  EXPECT_EQ(sim::WiFiDirectConnectAttempts().size(), 1u);
  EXPECT_EQ(GetComponent<WiFiDirect>()->State(), 0);
}

}  // namespace
