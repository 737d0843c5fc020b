// Network monitoring: the network type classification, the Network List Manager's events
// forwarded to the host's NetWorkChangedCallback, hibernation, IPv4 interface changes and the
// clean end at stop().
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "core/NativeContext.h"
#include "net/NetWorkManager.h"
#include "sim/Network.h"

using namespace nativeapi;

namespace {

using Messages = std::vector<std::string>;

// ---- The classification ---------------------------------------------------------------------

NetworkRecord Net(bool internet, std::int32_t category) {
  return NetworkRecord{internet, category, internet ? 0x40 : 0x20, u"{id}"};
}

// The cases pin down the walk: networks without internet are passed over, a domain network
// outranks a private one, and the first public one ends the walk with 0. With no record at all the
// answer is -1, while records that all lack internet give 0, the same number as public, so the log
// lines are what tells those two apart.
TEST(NetworkClassification, Table) {
  struct Case {
    const char* name;
    std::vector<NetworkRecord> networks;
    std::int32_t type;
    Messages lines;
  } cases[] = {
      {"no connected network", {}, -1, {"Got none  Network"}},
      {"connected, none with internet", {Net(false, 1), Net(false, 0)}, 0, {"Got no internet Network"}},
      {"one public network", {Net(true, 0)}, 0, {"Got public Network", "Got Public Network"}},
      {"public after domain", {Net(true, 2), Net(true, 0)}, 0, {"Got public Network", "Got Public Network"}},
      {"public without internet does not count", {Net(false, 0), Net(true, 1)}, 1, {"Got private Network"}},
      {"only private", {Net(true, 1)}, 1, {"Got private Network"}},
      {"private plus domain", {Net(true, 1), Net(true, 2)}, 2, {"Got domain Network"}},
      {"domain then public stops the walk at the public one", {Net(true, 2), Net(true, 0), Net(true, 2)}, 0,
       {"Got public Network", "Got Public Network"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkClassification out = ClassifyNetworks(c.networks);
    EXPECT_EQ(out.type, c.type);
    Messages lines(out.lines.begin(), out.lines.end());
    EXPECT_EQ(lines, c.lines);
  }
}

// ---- With the simulated world -----------------------------------------------------------------

// The host's network-changed callback: the values it was called with, in order.
struct NetValues {
  static inline std::mutex mu;
  static inline std::vector<std::int32_t> values;
  static void OnChanged(std::int32_t value) {
    std::lock_guard<std::mutex> lock(mu);
    values.push_back(value);
  }
  static std::vector<std::int32_t> Get() {
    std::lock_guard<std::mutex> lock(mu);
    return values;
  }
};

class NetworkTest : public testhost::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    sim::ClearNetworks();
  }
  Messages Tagged() { return host().MessagesTagged("NetWorkManager"); }
  // The defaults make a network that counts as internet. With variantTrue false it is still
  // listed, but its internet property is 1 instead of VARIANT_TRUE, which is -1, and the
  // classification does not accept it. The returned id is what later changes use to name this
  // network.
  std::string AddNet(std::int32_t category, std::int32_t connectivity = sim::kIpv4Internet,
                     bool variantTrue = true) {
    sim::NetworkConfig config;
    config.category = category;
    config.connectivity = connectivity;
    config.internetIsVariantTrue = variantTrue;
    return sim::AddNetwork(config);
  }
  void Settle() { ASSERT_TRUE(sim::WaitIdle()); }
};

TEST_F(NetworkTest, CurrentTypeThroughTheNetworkListManager) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> categories;  // all with IPv4 internet
    std::int32_t type;
    Messages lines;
  } cases[] = {
      {"none", {}, -1, {"Got none  Network"}},
      {"public", {0}, 0, {"Got public Network", "Got Public Network"}},
      {"private", {1}, 1, {"Got private Network"}},
      {"private and domain", {1, 2}, 2, {"Got domain Network"}},
      {"public after domain", {2, 0}, 0, {"Got public Network", "Got Public Network"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ClearNetworks();
    for (auto category : c.categories) AddNet(category);
    Settle();
    host().Clear();
    EXPECT_EQ(GetCurrentNetWorkType(), c.type);
    EXPECT_EQ(Tagged(), c.lines);
    for (const auto& line : c.lines) EXPECT_EQ(host().LevelOf(line), 2);
  }
}

TEST_F(NetworkTest, OnlyThePlatformsTrueCountsAsInternetAndDisconnectedNetworksAreNotListed) {
  AddNet(0, sim::kIpv4Internet, /*variantTrue=*/false);  // reports 1, not VARIANT_TRUE
  AddNet(0, sim::kIpv4NoTraffic);                        // not connected: not enumerated
  Settle();
  host().Clear();
  // The 0 shows that a network was listed: with none the answer would be -1. It also equals the
  // type for public, and the log line is what rules that out.
  EXPECT_EQ(GetCurrentNetWorkType(), 0);
  EXPECT_EQ(Tagged(), Messages({"Got no internet Network"}));
}

TEST_F(NetworkTest, ConnectivityEventsReachTheCallbackAsTheMaskSays) {
  start();
  SetNetWorkChangedCallback(&NetValues::OnChanged);
  const std::string id = AddNet(1);
  Settle();
  NetValues::values.clear();
  host().Clear();
  // The calls follow from the bits 0x660: a value that has one of them is passed on unchanged, and
  // so is exactly 0. For 0x61, 0x61 & 0x660 is 0x60, so it calls; for 0x113 the result is 0
  // although the value is not, so the event is dropped.
  struct Case {
    std::int32_t connectivity;
    bool calls;
  } cases[] = {
      {0x20, true}, {0x40, true}, {0x200, true}, {0x400, true}, {0x660, true}, {0x61, true},
      {0x0, true},  {0x1, false}, {0x2, false},  {0x10, false}, {0x100, false}, {0x113, false},
  };
  std::vector<std::int32_t> expected;
  for (const auto& c : cases) {
    sim::RaiseNetworkConnectivityChanged(id, c.connectivity);
    if (c.calls) expected.push_back(c.connectivity);
  }
  Settle();
  EXPECT_EQ(NetValues::Get(), expected);
  // One "has network" line per event with reach; no classification while a callback is set.
  int hasNetwork = 0;
  for (const auto& m : Tagged()) {
    if (m == "NetworkConnectivityChanged has network, m_bIsHibernate=0") ++hasNetwork;
    EXPECT_EQ(m.rfind("Got ", 0), std::string::npos) << m;
  }
  EXPECT_EQ(hasNetwork, 6);
  EXPECT_EQ(host().LevelOf("NetworkConnectivityChanged has network, m_bIsHibernate=0"), 2);
}

TEST_F(NetworkTest, WithoutACallbackAConnectivityChangeRunsTheClassification) {
  start();
  const std::string id = AddNet(1);
  Settle();
  host().Clear();
  sim::SetNetworkConnectivity(id, 0x40);
  Settle();
  EXPECT_EQ(Tagged(), Messages({"NetworkConnectivityChanged has network, m_bIsHibernate=0",
                                "Got private Network"}));
  sim::SetNetworkConnectivity(id, 0);  // nothing to classify, nobody to tell
  Settle();
  EXPECT_EQ(Tagged().size(), 2u);
}

TEST_F(NetworkTest, OnlyACategoryChangeClassifiesBeforeMinusOne) {
  start();
  SetNetWorkChangedCallback(&NetValues::OnChanged);
  const std::string id = AddNet(1);
  Settle();
  NetValues::values.clear();
  host().Clear();
  // Other property bits, alone or with the category bit, do nothing.
  for (std::int32_t flags : {0x1, 0x2, 0x4, 0x8, 0x14, 0x11}) sim::RaiseNetworkPropertyChanged(id, flags);
  Settle();
  EXPECT_TRUE(NetValues::Get().empty());
  EXPECT_TRUE(Tagged().empty());

  // The classification's lines are logged before the callback hears -1.
  struct Order {
    static void OnChanged(std::int32_t value) {
      NetValues::OnChanged(value);
      NetValues::OnChanged(testhost::Recorder::Get().HasMessage("Got public Network") ? 100 : 200);
    }
  };
  SetNetWorkChangedCallback(&Order::OnChanged);
  sim::SetNetworkCategory(id, 0);
  Settle();
  EXPECT_EQ(NetValues::Get(), std::vector<std::int32_t>({-1, 100}));
  EXPECT_EQ(Tagged(), Messages({"Got public Network", "Got Public Network"}));
}

TEST_F(NetworkTest, HibernationSilencesTheClassificationButNotTheCallback) {
  start();
  SetNetWorkChangedCallback(&NetValues::OnChanged);
  const std::string id = AddNet(1);
  Settle();
  NetValues::values.clear();
  host().Clear();
  NetWorkHibernate();
  // While hibernating the answer is -1 even though a private network is connected. The notice is
  // written for the first query and not the second, which is why one such line is expected below;
  // the has-network line is likewise written once for two events.
  EXPECT_EQ(GetCurrentNetWorkType(), -1);
  EXPECT_EQ(GetCurrentNetWorkType(), -1);
  sim::SetNetworkConnectivity(id, 0x40);
  sim::SetNetworkConnectivity(id, 0x60);
  Settle();
  EXPECT_EQ(NetValues::Get(), std::vector<std::int32_t>({0x40, 0x60}));
  EXPECT_EQ(Tagged(), Messages({"System is hibernate ignore network changed event,netWorkState=-1",
                                "NetworkConnectivityChanged has network, m_bIsHibernate=1"}));
  EXPECT_EQ(host().LevelOf("System is hibernate ignore network changed event,netWorkState=-1"), 2);

  // A new hibernation logs its notices afresh; waking classifies again.
  NetWorkByWakeup();
  NetWorkHibernate();
  host().Clear();
  EXPECT_EQ(GetCurrentNetWorkType(), -1);
  sim::SetNetworkConnectivity(id, 0x40);
  Settle();
  EXPECT_EQ(Tagged(), Messages({"System is hibernate ignore network changed event,netWorkState=-1",
                                "NetworkConnectivityChanged has network, m_bIsHibernate=1"}));
  NetWorkByWakeup();
  host().Clear();
  EXPECT_EQ(GetCurrentNetWorkType(), 1);
  EXPECT_EQ(Tagged(), Messages({"Got private Network"}));
}

// Log lines and events on one timeline, to check their order.
struct Timeline {
  static inline std::mutex mu;
  static inline std::vector<std::string> entries;
  // The log text has a leading part up to the first space, which is cut so that the expected lines
  // stay fixed. For a text without a space find gives npos, npos + 1 wraps to 0, and the whole
  // text is kept.
  static void OnLog(int32_t, const char* tag, const char* text) {
    std::string t = text;
    std::lock_guard<std::mutex> lock(mu);
    entries.push_back(std::string(tag) + ": " + t.substr(t.find(' ') + 1));
  }
  static void OnEvent(const char* action, const char* payload) {
    std::lock_guard<std::mutex> lock(mu);
    entries.push_back(std::string("event ") + action + " [" + payload + "]");
  }
  static std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu);
    return std::exchange(entries, {});
  }
};

TEST_F(NetworkTest, IpInterfaceChangesBroadcastThenLogAndHibernationDropsThem) {
  start();
  Settle();
  // The callbacks are swapped after Settle(), as the radio check begun by start() would otherwise
  // put its own event and lines on the timeline.
  log_func(&Timeline::OnLog);
  broadcast_send_func(&Timeline::OnEvent);
  EXPECT_EQ(sim::IpInterfaceRegistrations(), 1u);
  EXPECT_EQ(sim::ChangeIpInterface(7), 1);
  EXPECT_EQ(sim::ChangeIpInterface(7, sim::kMibAddInstance, 23), 0);  // IPv6: not registered
  Settle();
  EXPECT_EQ(Timeline::Take(),
            Messages({"event network_state_changed_action []",
                      "CIPChangedNotification: send network_state_changed_action"}));
  NetWorkHibernate();
  sim::ChangeIpInterface(7);
  Settle();
  EXPECT_TRUE(Timeline::Take().empty());
  NetWorkByWakeup();
  sim::ChangeIpInterface(8, sim::kMibDeleteInstance);
  Settle();
  EXPECT_EQ(Timeline::Take().size(), 2u);
}

TEST_F(NetworkTest, RegistrationAndAdviseFailuresAreLogged) {
  // The number logged is a Win32 code. An outcome that carries one gives it back, here 5; a bare
  // HRESULT has none, and the line then says 0.
  struct Case {
    const char* name;
    sim::Outcome advise;
    std::string adviseLine;
  } cases[] = {
      {"Win32 code", sim::Outcome::Win32Error(5), "Advise fail error = 5"},
      {"HRESULT only", sim::Outcome::Throw(plat::E_FAIL, "Unspecified error"), "Advise fail error = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Clear();
    sim::SetOutcome("IConnectionPoint.Advise", c.advise);
    sim::SetOutcome("NotifyIpInterfaceChange", sim::Outcome::Win32Error(8));
    start();
    EXPECT_EQ(Tagged(), Messages({c.adviseLine}));
    EXPECT_EQ(host().LevelOf(c.adviseLine), 2);
    EXPECT_EQ(host().MessagesTagged("CIPChangedNotification"),
              Messages({"NotifyIpInterfaceChange error, code = 8"}));
    EXPECT_EQ(host().LevelOf("NotifyIpInterfaceChange error, code = 8"), 2);
    EXPECT_EQ(sim::NetworkEventSinks(), 0u);
    EXPECT_EQ(sim::IpInterfaceRegistrations(), 0u);
    // No events, but the classification still works.
    sim::ChangeIpInterface(3);
    AddNet(1);
    Settle();
    // (The radio check that start() began reports the radio; nothing else is sent.)
    for (const auto& event : host().Events()) {
      EXPECT_EQ(event.action, "ble_state_changed_action") << event.payload;
    }
    EXPECT_EQ(GetCurrentNetWorkType(), 1);
    stop();
    sim::ClearNetworks();
  }
}

TEST_F(NetworkTest, WithoutAListManagerTheTypeIsNone) {
  AddNet(1);
  // A list manager that cannot be created counts as an empty list: the query gives -1 and the
  // ordinary line, with no separate error line, although a private network with internet is there.
  sim::SetOutcome("CoCreateInstance", sim::Outcome::Throw(plat::CO_E_NOTINITIALIZED, "CoInitialize has not been called."));
  EXPECT_EQ(GetCurrentNetWorkType(), -1);
  EXPECT_EQ(Tagged(), Messages({"Got none  Network"}));
  EXPECT_EQ(sim::NetworkEventSinks(), 0u);
  EXPECT_EQ(sim::NetworkListManagers(), 0u);
}

TEST_F(NetworkTest, StopEndsTheSubscriptionsAndTheCallbackGoesWithTheContext) {
  start();
  SetNetWorkChangedCallback(&NetValues::OnChanged);
  EXPECT_EQ(sim::NetworkEventSinks(), 1u);
  EXPECT_EQ(sim::NetworkListManagers(), 1u);
  stop();
  EXPECT_EQ(sim::NetworkEventSinks(), 0u);
  EXPECT_EQ(sim::NetworkListManagers(), 0u);
  EXPECT_EQ(sim::IpInterfaceRegistrations(), 0u);
  start();
  const std::string id = AddNet(1);
  // The value 0 is one that a callback would receive, as the last lines of this test show, so the
  // silence here is due to the callback being gone and not to the event.
  sim::SetNetworkConnectivity(id, 0);
  Settle();
  // The new context's manager has no callback until the host installs it again.
  EXPECT_TRUE(NetValues::Get().empty());
  SetNetWorkChangedCallback(&NetValues::OnChanged);
  sim::SetNetworkConnectivity(id, 0);
  Settle();
  EXPECT_EQ(NetValues::Get(), std::vector<std::int32_t>({0}));
}

// Holds the thread that delivers network events inside the host's callback until the test opens
// it. A call is counted before it blocks, so a second event that got through would show in calls.
// Waiting releases mu, which lets the test set open.
struct Gate {
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  static inline bool entered = false, open = false;
  static inline std::atomic<int> calls{0};
  static void OnChanged(std::int32_t) {
    ++calls;
    std::unique_lock<std::mutex> lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [] { return open; });
  }
};

// An event already on its way when stop() runs reaches a handler whose owner is gone.
TEST_F(NetworkTest, AnEventOnItsWayDuringStopTouchesNoManager) {
  start();
  SetNetWorkChangedCallback(&Gate::OnChanged);
  const std::string id = AddNet(1, 0);
  sim::SetNetworkConnectivity(id, 0x40);  // held in the host's callback
  sim::SetNetworkConnectivity(id, 0x60);  // queued behind it
  {
    // The wait is on a real condition variable, so the thread is detached from the simulation for
    // it. The inner scope ends the detachment and frees the lock before stop() is called.
    sim::ScopedDetach outside;
    std::unique_lock<std::mutex> lock(Gate::mu);
    Gate::cv.wait(lock, [] { return Gate::entered; });
  }
  // stop() has to return while the callback is still held, since the gate opens after it. Waiting
  // for the running event here would hang the test.
  stop();
  {
    std::lock_guard<std::mutex> lock(Gate::mu);
    Gate::open = true;
    Gate::cv.notify_all();
  }
  Settle();
  // The held 0x40 is the one call. The 0x60 behind it is delivered after stop() and finds no
  // manager to pass it to the callback.
  EXPECT_EQ(Gate::calls.load(), 1);
}

// The inner query logs the same line and so comes back into OnLog on the same thread; inside stops
// it there, or the calls would nest without end. The start value -2 is none of the types the
// queries here return, so it shows when the inner query did not run.
struct Reentrant {
  static inline thread_local bool inside = false;
  static inline std::atomic<int> answer{-2};
  static void OnLog(int32_t, const char*, const char* text) {
    if (inside || std::string(text).find("Got private Network") == std::string::npos) return;
    inside = true;
    answer = GetCurrentNetWorkType();
    inside = false;
  }
};

// An IP change report that is still running when stop() runs: stop waits for it, so the
// notifier it was handed is never freed under it.
struct IpGate {
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  static inline bool entered = false, open = false;
  static inline std::vector<std::string> order;
  static void OnEvent(const char* action, const char*) {
    // The test sets this callback without settling first, so the radio event from start() can
    // arrive here too; it must pass without blocking.
    if (std::string(action) != "network_state_changed_action") return;
    std::unique_lock<std::mutex> lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [] { return open; });
    order.push_back("report ended");
  }
};

TEST_F(NetworkTest, StopWaitsForAnIpChangeReportThatStillRuns) {
  start();
  broadcast_send_func(&IpGate::OnEvent);
  sim::ChangeIpInterface(4);
  {
    sim::ScopedDetach outside;
    std::unique_lock<std::mutex> lock(IpGate::mu);
    IpGate::cv.wait(lock, [] { return IpGate::entered; });
  }
  sim::ClearCalls();
  // stop() blocks until the report ends, and the report ends when this thread opens the gate, so
  // stop() needs a thread of its own.
  std::thread stopper([] {
    stop();
    std::lock_guard<std::mutex> lock(IpGate::mu);
    IpGate::order.push_back("stop returned");
  });
  {
    // Once stop() has asked the platform to cancel, the report is let go.
    sim::ScopedDetach outside;
    while (sim::CallCount("CancelMibChangeNotify2") == 0) std::this_thread::yield();
    std::lock_guard<std::mutex> lock(IpGate::mu);
    IpGate::open = true;
    IpGate::cv.notify_all();
  }
  {
    sim::ScopedDetach outside;
    stopper.join();
  }
  EXPECT_EQ(IpGate::order, Messages({"report ended", "stop returned"}));
  EXPECT_EQ(sim::IpInterfaceRegistrations(), 0u);
}

// A log callback that asks for the network type while the classification logs.
TEST_F(NetworkTest, ALogCallbackMayAskForTheTypeItself) {
  AddNet(1);
  Settle();
  log_func(&Reentrant::OnLog);
  EXPECT_EQ(GetCurrentNetWorkType(), 1);
  EXPECT_EQ(Reentrant::answer.load(), 1);
}

}  // namespace
