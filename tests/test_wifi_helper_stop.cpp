// Stopping hotspot runs and the race with USB tethering, in virtual time: StopTessalyHotSpotThread
// while the worker is stuck in a WLAN call, a new start over a stuck run, StopWiFi during a run,
// the give-up restore next to the host's StopWiFi, the tethering deadline and tethering winning.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "HotspotHarness.h"
#include "wifi/WiFiHelper.h"
#include "plat/Win32.h"
#include "sim/Wlan.h"

using namespace nativeapi;
using testhost::HotspotStatus;
using testhost::HotspotTest;

namespace {

std::vector<int> g_disconnect;
void OnDisconnect(int32_t code) { g_disconnect.push_back(code); }

class StopTest : public HotspotTest {
 protected:
  bool RunEnded() {
    return Logged("ConnectWiFiThread end......") && Logged("CheckUSBTethering end......");
  }
  void* Start(const char* ssid = sim::kHotspotSsid, std::uint32_t timeoutSeconds = 30,
              const char* password = sim::kHotspotPassPhrase) {
    startMs_ = sim::NowMs();
    return StartTessalyHotSpotThread(ssid, password, timeoutSeconds, 4, kCallback, 0);
  }
  std::uint64_t At(const HotspotStatus& s) const { return s.atMs - startMs_; }
  std::vector<HotspotStatus> Of(const std::string& ssid) {
    std::vector<HotspotStatus> out;
    for (auto& s : status().Statuses()) {
      if (s.ssid == ssid) out.push_back(s);
    }
    return out;
  }
  std::uint64_t startMs_ = 0;
};

TEST_F(StopTest, StoppedWorkerStuckInAWlanCallNeverActsAgain) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  sim::SetOutcome("WlanGetAvailableNetworkList", sim::Outcome::Hold());
  Start();
  ASSERT_TRUE(WaitUntil([] { return sim::HeldCount("WlanGetAvailableNetworkList") == 1; }, 5000));
  const auto before = sim::WlanInterface(guid);
  const auto stopAt = sim::NowMs();
  EXPECT_NE(StopTessalyHotSpotThread(), 0);
  EXPECT_EQ(sim::NowMs(), stopAt);  // no waiting for the worker
  EXPECT_EQ(StopTessalyHotSpotThread(), 0);
  const auto reportsAtStop = status().Statuses().size();

  // The worker comes back with HomeNet connected in its list: as a live worker it would record
  // the name and disconnect the PC. Stopped, it does neither and reports nothing.
  sim::ReleaseHeld("WlanGetAvailableNetworkList");
  sim::Advance(60000);
  EXPECT_EQ(status().Statuses().size() - reportsAtStop, 0u + status().Count(9, 2));
  EXPECT_EQ(status().Count(-2, 1), 1u);
  EXPECT_EQ(sim::WlanInterface(guid).disconnectCount, before.disconnectCount);
  EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");
  EXPECT_EQ(sim::CallCount("WlanConnect"), 0u);
  EXPECT_EQ(LastWiFiName(), "");
  // Its end is skipped; the tethering check ran on to its deadline.
  EXPECT_FALSE(Logged("ConnectWiFiThread end......"));
  EXPECT_TRUE(Logged("CheckUSBTethering end......"));
  EXPECT_EQ(status().Count(9, 2), 1u);
  EXPECT_EQ(sim::OpenWlanHandleCount(), 0u);
  EXPECT_EQ(sim::WlanMemoryOutstanding(), 0u);
}

TEST_F(StopTest, NewStartOverAStuckRunWaitsAtMostItsLimitAndOwnsEverything) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  sim::AddWlanNetwork(sim::PhoneHotspot("Wavelace-B2", "second-pass-02"));
  sim::SetOutcome("WlanGetAvailableNetworkList", sim::Outcome::Hold());
  Start(sim::kHotspotSsid);
  ASSERT_TRUE(WaitUntil([] { return sim::HeldCount("WlanGetAvailableNetworkList") == 1; }, 5000));

  // The old tethering check ends within 100 ms; the stuck worker holds the stop to its limit.
  const auto secondAt = sim::NowMs();
  void* second = Start("Wavelace-B2", 30, "second-pass-02");
  EXPECT_NE(second, nullptr);
  EXPECT_GE(sim::NowMs() - secondAt, 2100u);
  EXPECT_LE(sim::NowMs() - secondAt, 2650u);
  EXPECT_TRUE(Logged("Start Stop ConnectWiFi...."));
  EXPECT_TRUE(Logged("Stop ConnectWiFi end...."));
  EXPECT_EQ(TagOf("Start Stop ConnectWiFi...."), "WiFiHelper");
  // The new worker's settle delay shrank by the 2.2 s of the stop: it starts at once.
  ASSERT_TRUE(WaitUntil([&] { return !Of("Wavelace-B2").empty(); }, 100));
  EXPECT_EQ(Of("Wavelace-B2")[0].state, -2);

  // The old worker comes back in the middle of the new run: nothing from it, ever.
  sim::ReleaseHeld("WlanGetAvailableNetworkList");
  ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 20000));
  sim::Advance(40000);
  auto old = Of(sim::kHotspotSsid);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].state, -2);
  std::vector<std::pair<int, int>> fresh;
  for (auto& s : Of("Wavelace-B2")) fresh.emplace_back(s.state, s.kind);
  EXPECT_EQ(fresh, Pairs({{-2, 1}, {8, 1}, {9, 2}}));
  EXPECT_EQ(sim::WlanInterface(guid).ssid, "Wavelace-B2");
  EXPECT_EQ(LastWiFiName(), "HomeNet");
  // Both workers log their end; the old one cleared nothing of the new run.
  EXPECT_EQ(CountLogged("ConnectWiFiThread end......"), 2u);
  EXPECT_EQ(StopTessalyHotSpotThread(), 0);
}

TEST_F(StopTest, StopWiFiDuringARunStopsItFirst) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  Start();
  // Joining: HomeNet left and remembered, the hotspot associating.
  ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).ssid == sim::kHotspotSsid; }, 10000));
  g_disconnect.clear();
  EXPECT_EQ(StopWiFi(sim::kHotspotSsid, nullptr, &OnDisconnect), 1);
  EXPECT_EQ(g_disconnect, std::vector<int>({2}));
  auto lines = Tagged("WiFiHelper");
  auto at = std::find(lines.begin(), lines.end(), "DisConnectWiFi  Stop ConnectWiFi....");
  ASSERT_NE(at, lines.end());
  EXPECT_NE(std::find(at, lines.end(), "DisConnectWiFi  Stop ConnectWiFi end...."), lines.end());
  EXPECT_EQ(lines.back(), "DisConnectWiFi connect last Wi-Fi=HomeNet");
  sim::Advance(60000);
  // The stopped worker reported nothing more; the PC is back home.
  EXPECT_EQ(status().Pairs(), Pairs({{-2, 1}}));
  EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");
  EXPECT_EQ(sim::WlanInterface(guid).state, 1);
  EXPECT_EQ(LastWiFiName(), "HomeNet");
  EXPECT_EQ(StopTessalyHotSpotThread(), 0);
}

TEST_F(StopTest, GiveUpRestoreOnTheWorkerNextToTheHostsStopWiFi) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  ASSERT_TRUE(sim::RemoveWlanNetwork(sim::kHotspotSsid));
  Start(sim::kHotspotSsid, 1);
  // The worker gives up after 1 s and restores on its own thread; its stop procedure waits 2.1 s
  // for itself. The host's StopWiFi arrives in the middle of it.
  ASSERT_TRUE(WaitUntil([&] { return Logged("DisConnectWiFi  Stop ConnectWiFi...."); }, 10000));
  EXPECT_EQ(status().Pairs().back(), std::make_pair(9, 1));
  g_disconnect.clear();
  EXPECT_EQ(StopWiFi(sim::kHotspotSsid, nullptr, &OnDisconnect), 1);
  EXPECT_EQ(g_disconnect, std::vector<int>({2}));
  ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 10000));
  EXPECT_EQ(CountLogged("DisConnectWiFi connect last Wi-Fi=HomeNet"), 2u);
  ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).state == 1; }, 5000));
  EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");
  // Only the worker's give-up is reported.
  EXPECT_EQ(status().Count(9, 1), 1u);
  EXPECT_EQ(sim::OpenWlanHandleCount(), 0u);
}

TEST_F(StopTest, TetheringDeadline) {
  // No tethering adapter: absent at the deadline, timeoutSeconds from the check's start.
  Start(sim::kHotspotSsid, 5);
  ASSERT_TRUE(WaitUntil([&] { return status().Count(9, 2) == 1; }, 10000));
  for (auto& s : status().Statuses()) {
    if (s.kind == 2) {
      EXPECT_EQ(At(s), 5100u);
    }
  }
  EXPECT_TRUE(Logged("CheckUSBTethering not got USB tethering..."));
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 60000));

  // The phone's adapter is there but never gets an address: not reported as absent.
  status().Clear();
  host().Clear();
  sim::UsbTetheringConfig config;
  config.addressDelayMs = 600000;
  sim::PlugInUsbTethering(config);
  Start(sim::kHotspotSsid, 5);
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 60000));
  EXPECT_EQ(status().Count(9, 2), 0u);
  EXPECT_EQ(status().Count(8, 2), 0u);
  EXPECT_TRUE(Logged("CheckUSBTethering not got USB tethering..."));
}

TEST_F(StopTest, TetheringWinsWhileTheWorkerWaitsForItsAddress) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  auto hotspot = sim::PhoneHotspot();
  hotspot.dhcp = sim::DhcpAnswer::Never;
  sim::AddWlanNetwork(hotspot);
  Start();
  ASSERT_TRUE(WaitUntil([&] {
    auto wifi = sim::WlanInterface(guid);
    return wifi.ssid == sim::kHotspotSsid && wifi.state == 1;
  }, 10000));
  sim::PlugInUsbTethering();
  const auto pluggedAt = sim::NowMs();
  ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 10000));
  auto reports = status().Statuses();

  // The check reports once, the worker twice (when its attempt returns and as it ends);
  // no Wi-Fi success.
  EXPECT_EQ(status().Count(8, 1), 0u);
  EXPECT_EQ(status().Count(9, 1), 0u);
  ASSERT_EQ(status().Count(8, 2), 3u);
  for (auto& s : reports) {
    if (s.kind != 2) continue;
    EXPECT_EQ(s.ip, "192.168.42.23");
    EXPECT_EQ(s.gateway, "192.168.42.129");
    EXPECT_EQ(s.description, "");
  }
  EXPECT_LE(reports[1].atMs - pluggedAt, 100u);
  EXPECT_TRUE(Logged("CheckUSBTethering has got USB tethering ip=192.168.42.23, gateway=192.168.42.129"));
  EXPECT_TRUE(Logged("when WiFi has Connected but not got ip, USB TETHERING SUCCESS 192.168.42.23"));
}

TEST_F(StopTest, TetheringAlreadyThereWinsTheRace) {
  sim::PlugInUsbTethering();
  Start();
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 10000));
  EXPECT_EQ(status().Pairs(), Pairs({{8, 2}, {-2, 1}, {8, 2}, {8, 2}}));
  EXPECT_EQ(At(status().Statuses()[0]), 0u);
  EXPECT_EQ(sim::CallCount("WlanConnect"), 0u);
  EXPECT_EQ(sim::WlanInterface().ssid, "HomeNet");
  EXPECT_EQ(LastWiFiName(), "");
}

TEST_F(StopTest, TetheringCheckOfAnEndedWorkerCannotServeTheNextRun) {
  Start("Wavelace-OLD", 60);
  ASSERT_TRUE(WaitUntil([&] { return status().Count(-2, 1) == 1; }, 5000));
  EXPECT_EQ(StopTessalyHotSpotThread(), 1);
  // The old check goes on (the worker alone was ended); the next start finds no worker to stop,
  // yet the old check ends now and can no longer take the new run's tethering result.
  Start(sim::kHotspotSsid, 60);
  EXPECT_FALSE(Logged("Start Stop ConnectWiFi...."));
  sim::PlugInUsbTethering();
  ASSERT_TRUE(WaitUntil([&] { return status().Count(8, 2) >= 3; }, 10000));
  for (auto& s : status().Statuses()) {
    if (s.kind == 2) {
      EXPECT_EQ(s.ssid, sim::kHotspotSsid);
    }
  }
  EXPECT_EQ(CountLogged("CheckUSBTethering end......"), 2u);
}

TEST_F(StopTest, WorkerThatCannotStartLeavesNoRun) {
  GetContext();  // the context's own threads are not the ones that fail here
  ASSERT_TRUE(sim::WaitIdle());
  sim::SetOutcome("CreateThread", sim::Outcome::Normal(), 1);
  sim::SetOutcome("CreateThread", sim::Outcome::Win32Error(plat::ERROR_NOT_ENOUGH_MEMORY), 1);
  EXPECT_EQ(Start(), nullptr);
  EXPECT_EQ(StopTessalyHotSpotThread(), 0);
  sim::PlugInUsbTethering();
  sim::Advance(40000);
  // The tethering check that did start ends without a report for a run the host never got.
  EXPECT_TRUE(Logged("CheckUSBTethering end......"));
  EXPECT_TRUE(status().Statuses().empty());
  EXPECT_EQ(sim::WlanInterface().ssid, "HomeNet");
}

TEST_F(StopTest, EndedWorkerDropsItsGiveUpRestore) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  ASSERT_TRUE(sim::RemoveWlanNetwork(sim::kHotspotSsid));
  Start(sim::kHotspotSsid, 1);
  // The worker gave up and waits in its restore's stop procedure (for itself) when the host
  // ends it: from then on it must not take the PC anywhere.
  ASSERT_TRUE(WaitUntil([&] { return Logged("DisConnectWiFi  Stop ConnectWiFi...."); }, 10000));
  const auto connects = sim::WlanInterface(guid).connectCount;
  EXPECT_EQ(StopTessalyHotSpotThread(), 1);
  sim::Advance(10000);
  EXPECT_EQ(sim::WlanInterface(guid).connectCount, connects);
  EXPECT_FALSE(Logged("DisConnectWiFi connect last Wi-Fi=HomeNet"));
  EXPECT_NE(sim::WlanInterface(guid).ssid, "HomeNet");
  // The host brings the PC back itself.
  EXPECT_EQ(StopWiFi(sim::kHotspotSsid, nullptr, nullptr), 1);
  ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).state == 1; }, 5000));
  EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");
}

TEST_F(StopTest, GiveUpRestoreOfAReplacedRunLeavesTheNewRunAlone) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  ASSERT_TRUE(sim::RemoveWlanNetwork(sim::kHotspotSsid));
  sim::AddWlanNetwork(sim::PhoneHotspot("Wavelace-B2", "second-pass-02"));
  Start(sim::kHotspotSsid, 1);
  ASSERT_TRUE(WaitUntil([&] { return Logged("DisConnectWiFi  Stop ConnectWiFi...."); }, 10000));
  // The host starts the next run while the old worker is still inside its restore.
  Start("Wavelace-B2", 30, "second-pass-02");
  ASSERT_TRUE(WaitUntil([&] { return !Of("Wavelace-B2").empty() && Of("Wavelace-B2").back().state == 8; }, 20000));
  sim::Advance(5000);
  EXPECT_FALSE(Logged("DisConnectWiFi connect last Wi-Fi=HomeNet"));
  EXPECT_EQ(sim::WlanInterface(guid).ssid, "Wavelace-B2");
  EXPECT_EQ(sim::WlanInterface(guid).state, 1);
  EXPECT_EQ(LastWiFiName(), "HomeNet");
}

// A host that leaves the hotspot from inside the report that it joined, and one whose
// callback throws: the library carries on either way.
std::atomic<int> g_reentrantReports{0};
void LeaveWhenJoined(const char* ssid, int32_t state, int32_t kind, const char*, const char*, const char*) {
  ++g_reentrantReports;
  if (state == 8 && kind == 1) StopWiFi(ssid, nullptr, &OnDisconnect);
}
void ThrowingStatus(const char*, int32_t, int32_t, const char*, const char*, const char*) {
  ++g_reentrantReports;
  throw std::runtime_error("host callback failed");
}

TEST_F(StopTest, CallbackMayCallBackIntoTheLibrary) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  g_disconnect.clear();
  StartTessalyHotSpotThread(sim::kHotspotSsid, sim::kHotspotPassPhrase, 30, 4, &LeaveWhenJoined, 0);
  ASSERT_TRUE(WaitUntil([&] { return !g_disconnect.empty(); }, 20000));
  EXPECT_EQ(g_disconnect, std::vector<int>({2}));
  ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).ssid == "HomeNet" && sim::WlanInterface(guid).state == 1; },
                        5000));
  ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 5000));
  EXPECT_EQ(g_reentrantReports.load(), 2);  // (-2, 1) and (8, 1); the stop silenced the rest
}

TEST_F(StopTest, ThrowingCallbackDoesNotStopTheRun) {
  StartTessalyHotSpotThread(sim::kHotspotSsid, sim::kHotspotPassPhrase, 30, 4, &ThrowingStatus, 0);
  ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 20000));
  EXPECT_EQ(g_reentrantReports.load(), 2);
  EXPECT_EQ(sim::WlanInterface().ssid, sim::kHotspotSsid);
}

TEST_F(StopTest, HostThreadsStartingAndStoppingAtOnce) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  std::vector<std::thread> hosts;
  for (int t = 0; t < 3; ++t) {
    hosts.emplace_back([t] {
      sim::AttachThread();
      for (int i = 0; i < 4; ++i) {
        StartTessalyHotSpotThread(sim::kHotspotSsid, sim::kHotspotPassPhrase, 2, 4, kCallback, 0);
        sim::Advance(static_cast<std::uint32_t>(300 * (t + 1)));
        if ((i + t) % 2) {
          StopTessalyHotSpotThread();
        } else {
          StopWiFi(sim::kHotspotSsid, nullptr, nullptr);
        }
      }
      sim::DetachThread();
    });
  }
  {
    sim::ScopedDetach detach;
    for (auto& h : hosts) h.join();
  }
  sim::Advance(60000);
  StopWiFi(sim::kHotspotSsid, nullptr, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).ssid == "HomeNet" && sim::WlanInterface(guid).state == 1; },
                        10000));
  EXPECT_EQ(StopTessalyHotSpotThread(), 0);
  EXPECT_EQ(sim::OpenWlanHandleCount(), 0u);
  EXPECT_EQ(sim::WlanMemoryOutstanding(), 0u);
}

// ---- A stopped run is silent -----------------------------------------------------------------
//
// The host's view: every start uses a name of its own, so a report tells its run. Once a stop has
// returned, every run whose start had returned before the stop began is marked: all of its
// reports for a newer start, its worker's (kind 1) for StopTessalyHotSpotThread and StopWiFi. A
// report of a marked run that begins, or is still being delivered, breaks the promise.
struct SilenceBook {
  std::mutex mu;
  std::vector<std::string> returned;    // runs whose start has returned, in that order
  std::map<std::string, int> silenced;  // 1: the worker's reports, 2: all of the run's
  std::vector<std::string> broken;
  std::atomic<int> reports{0};

  std::size_t Returned() {
    std::lock_guard<std::mutex> lock(mu);
    return returned.size();
  }
  void Started(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu);
    returned.push_back(name);
  }
  // The runs whose starts had returned before the stop began (`count` of them).
  void Silence(std::size_t count, int level) {
    std::lock_guard<std::mutex> lock(mu);
    for (std::size_t i = 0; i < count; ++i) {
      int& l = silenced[returned[i]];
      l = std::max(l, level);
    }
  }
  void Check(const char* ssid, int kind, const char* when) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = silenced.find(ssid);
    if (it != silenced.end() && (it->second == 2 || kind == 1)) {
      broken.push_back(std::string(ssid) + " kind " + std::to_string(kind) + " " + when);
    }
  }
};

SilenceBook& Book() {
  static SilenceBook* book = new SilenceBook();
  return *book;
}

// A host that takes its time with each report (100 ms of world time).
void SlowStatus(const char* ssid, int32_t, int32_t kind, const char*, const char*, const char*) {
  Book().Check(ssid, kind, "began after its stop returned");
  ++Book().reports;
  plat::Sleep(100);
  Book().Check(ssid, kind, "was still being delivered after its stop returned");
}

TEST_F(StopTest, ManyHostThreadsStartingAndStoppingWhileReportsArrive) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  constexpr int kHosts = 4;
  constexpr int kRuns = 8;
  auto name = [](int host, int run) {
    return "Wavelace-S" + std::to_string(host) + "-" + std::to_string(run);
  };
  for (int t = 0; t < kHosts; ++t) {
    for (int i = 0; i < kRuns; ++i) {
      sim::AddWlanNetwork(sim::PhoneHotspot(name(t, i), "stress-pass-01"));
    }
  }
  // Leaving and joining take a while: a stop may come while the worker is inside such a call.
  sim::SetOutcome("WlanDisconnect", sim::Outcome::After(30), -1);
  sim::SetOutcome("WlanConnect", sim::Outcome::After(30), -1);
  std::vector<std::thread> hosts;
  // The phone's tethering comes and goes: each run's check reports it as soon as it looks.
  std::atomic<bool> hostsDone{false};
  hosts.emplace_back([&hostsDone] {
    sim::AttachThread();
    for (int k = 0; !hostsDone.load(); ++k) {
      if (k % 2) {
        sim::UnplugUsbTethering();
      } else {
        sim::PlugInUsbTethering();
      }
      sim::Advance(700);
    }
    sim::UnplugUsbTethering();
    sim::DetachThread();
  });
  std::vector<std::thread> starters;
  for (int t = 0; t < kHosts; ++t) {
    starters.emplace_back([t, &name] {
      sim::AttachThread();
      auto& book = Book();
      for (int i = 0; i < kRuns; ++i) {
        const std::string ssid = name(t, i);
        // Every other run has a pass phrase it refuses: it reports every 100 ms.
        const char* password = (t + i) % 2 ? "d" : "stress-pass-01";
        std::size_t before = book.Returned();
        StartTessalyHotSpotThread(ssid.c_str(), password, 30, 4, &SlowStatus, 0);
        book.Silence(before, 2);
        book.Started(ssid);
        sim::Advance(static_cast<std::uint32_t>(50 + 190 * ((t * 7 + i * 3) % 13)));
        before = book.Returned();
        switch ((t + i) % 3) {
          case 0:
            StopTessalyHotSpotThread();
            book.Silence(before, 1);
            break;
          case 1:
            StopWiFi(ssid.c_str(), nullptr, nullptr);
            book.Silence(before, 1);
            break;
          default:
            break;  // the next start stops it
        }
      }
      sim::DetachThread();
    });
  }
  {
    sim::ScopedDetach detach;
    for (auto& h : starters) h.join();
    hostsDone = true;
    for (auto& h : hosts) h.join();
  }
  // A last start stops whatever still runs; from its return on, nothing of the earlier runs: no
  // report, no WLAN call that changes the PC (this run has no callback and makes none).
  std::size_t before = Book().Returned();
  StartTessalyHotSpotThread("Wavelace-LAST", "d", 1, 4, nullptr, 0);
  Book().Silence(before, 2);
  const auto wifi = sim::WlanInterface(guid);
  const auto profiles = sim::WlanProfiles(guid).size();
  const auto radioSets = sim::CallCount("WlanSetInterface");
  sim::Advance(60000);
  EXPECT_EQ(Book().broken, std::vector<std::string>());
  EXPECT_GT(Book().reports.load(), 20);  // reports did arrive while runs were stopped
  EXPECT_EQ(sim::WlanInterface(guid).connectCount, wifi.connectCount);
  EXPECT_EQ(sim::WlanInterface(guid).disconnectCount, wifi.disconnectCount);
  EXPECT_EQ(sim::WlanProfiles(guid).size(), profiles);
  EXPECT_EQ(sim::CallCount("WlanSetInterface"), radioSets);
  EXPECT_NE(LastWiFiName().rfind("Wavelace-", 0), 0u);  // never a hotspot of the phone
  sim::ClearOutcomes();
  EXPECT_EQ(StopTessalyHotSpotThread(), 0);
  EXPECT_EQ(sim::OpenWlanHandleCount(), 0u);
  EXPECT_EQ(sim::WlanMemoryOutstanding(), 0u);
}

// A stop that comes while the worker is inside a call that changes the PC's network returns once
// that call has: nothing of the stopped run lands after it.
TEST_F(StopTest, AStopWaitsForTheWlanCallUnderWay) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  sim::SetOutcome("WlanDisconnect", sim::Outcome::Hold());
  Start();
  ASSERT_TRUE(WaitUntil([] { return sim::HeldCount("WlanDisconnect") == 1; }, 5000));
  const auto before = sim::WlanInterface(guid);
  std::atomic<bool> attached{false};
  std::atomic<bool> returned{false};
  std::uint32_t disconnectsAtReturn = 0;
  std::thread host([&] {
    sim::AttachThread();  // from here on time waits for this thread, which goes into the stop
    attached = true;
    EXPECT_EQ(StopTessalyHotSpotThread(), 1);
    disconnectsAtReturn = sim::WlanInterface(guid).disconnectCount;
    returned = true;
    sim::DetachThread();
  });
  while (!attached.load()) std::this_thread::yield();
  sim::Advance(500);
  EXPECT_FALSE(returned.load());  // the disconnect is still under way
  sim::ReleaseHeld("WlanDisconnect");
  ASSERT_TRUE(WaitUntil([&] { return returned.load(); }, 1000));
  {
    sim::ScopedDetach detach;
    host.join();
  }
  EXPECT_EQ(disconnectsAtReturn, before.disconnectCount + 1);
  sim::Advance(60000);
  EXPECT_EQ(sim::WlanInterface(guid).disconnectCount, disconnectsAtReturn);
  EXPECT_EQ(sim::WlanInterface(guid).connectCount, before.connectCount);
  EXPECT_EQ(status().Count(-2, 1), 1u);
  EXPECT_EQ(status().Count(6, 1) + status().Count(8, 1), 0u);
}

// Both threads of a run inside a report at the same moment, and each callback stops the run:
// the worker's with StopTessalyHotSpotThread, the tethering check's with a new start. Neither
// waits for the other for ever.
struct Rendezvous {
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  bool met = false;
  std::atomic<int> stopsReturned{0};
};
Rendezvous& Meeting() {
  static Rendezvous* r = new Rendezvous();
  return *r;
}
void StopFromInside(const char*, int32_t state, int32_t kind, const char*, const char*,
                    const char*) {
  auto& m = Meeting();
  if (!(kind == 2 && state == 8) && !(kind == 1 && state == -2)) return;
  {
    sim::ScopedDetach detach;  // waiting here must not hold the world's time
    std::unique_lock<std::mutex> lock(m.mu);
    ++m.inside;
    m.cv.notify_all();
    m.met = m.cv.wait_for(lock, std::chrono::seconds(10), [&] { return m.inside >= 2; });
  }
  if (kind == 1) {
    StopTessalyHotSpotThread();
  } else {
    StartTessalyHotSpotThread("Wavelace-B2", "second-pass-02", 30, 4, nullptr, 0);
  }
  ++m.stopsReturned;
}

TEST_F(StopTest, CallbacksOfBothThreadsMayStopTheirRunAtOnce) {
  sim::UsbTetheringConfig tethering;
  tethering.addressDelayMs = 1500;  // found by the check when the worker's first report comes
  sim::PlugInUsbTethering(tethering);
  StartTessalyHotSpotThread(sim::kHotspotSsid, sim::kHotspotPassPhrase, 30, 4, &StopFromInside, 0);
  {
    // The callbacks meet in real time, outside the world: wait the same way, so that the world's
    // time is not run ahead of them meanwhile (it moves by itself when its threads wait).
    sim::ScopedDetach detach;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Meeting().stopsReturned.load() < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_EQ(Meeting().stopsReturned.load(), 2);
  EXPECT_TRUE(Meeting().met);
  // Whichever stop came first, the run the tethering check's callback started (it has no
  // callback) is over, and so is the first one.
  Drain(40000);
  EXPECT_EQ(StopTessalyHotSpotThread(), 0);
  EXPECT_EQ(CountLogged("CheckUSBTethering end......"), 2u);
}

}  // namespace
