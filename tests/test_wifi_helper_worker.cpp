// The hotspot connection worker and the USB tethering check in virtual time: the reports and
// their timing, the time limits, the final statuses, invalid input, stopping a run (also one
// whose worker is stuck inside a WLAN call) and the give-up restore.
#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HotspotHarness.h"
#include "core/Utf.h"
#include "wifi/WiFiHelper.h"
#include "plat/Win32.h"
#include "sim/Wlan.h"

using namespace nativeapi;
using testhost::HotspotStatus;
using testhost::HotspotTest;

namespace {

constexpr const char* kWifiDescription = "Intel(R) Wi-Fi 6 AX201 160MHz";

class WorkerTest : public HotspotTest {
 protected:
  void SetUp() override {
    HotspotTest::SetUp();
    startMs_ = sim::NowMs();
  }
  void* Start(const char* ssid = sim::kHotspotSsid, const char* password = sim::kHotspotPassPhrase,
              std::uint32_t timeoutSeconds = 30, std::uint32_t securityType = 4,
              HotspotStatusCallback callback = kCallback, std::uint8_t forceRadioOn = 0) {
    startMs_ = sim::NowMs();
    return StartTessalyHotSpotThread(ssid, password, timeoutSeconds, securityType, callback, forceRadioOn);
  }
  // Milliseconds from the last start to the report.
  std::uint64_t At(const HotspotStatus& s) const { return s.atMs - startMs_; }
  // Both threads of the run have ended (their last lines are logged).
  bool RunEnded() {
    return Logged("ConnectWiFiThread end......") && Logged("CheckUSBTethering end......");
  }
  std::uint64_t startMs_ = 0;
};

TEST_F(WorkerTest, JoinsTheHotspotAndRemembersTheUsersNetwork) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  void* worker = Start();
  EXPECT_NE(worker, nullptr);
  EXPECT_EQ(sim::NowMs(), startMs_);  // returns without waiting
  ASSERT_TRUE(WaitUntil([&] { return status().Count(8, 1) == 1; }));
  auto reports = status().Statuses();
  ASSERT_EQ(status().Pairs(), Pairs({{-2, 1}, {8, 1}}));
  EXPECT_EQ(At(reports[0]), 1500u);  // the settle delay
  EXPECT_EQ(reports[0].ssid, sim::kHotspotSsid);
  EXPECT_EQ(reports[0].ip, "");
  // Attempt 1 leaves HomeNet (scan, 300 ms, disconnect, 100 ms); attempt 2 connects at 2300;
  // the hotspot associates in 1200 ms and DHCP answers 1500 ms later.
  EXPECT_EQ(At(reports[1]), 5000u);
  EXPECT_EQ(reports[1].ip, "192.168.43.57");
  EXPECT_EQ(reports[1].gateway, "192.168.43.1");
  EXPECT_EQ(reports[1].description, kWifiDescription);
  EXPECT_EQ(reports[1].thread.rfind("thread-", 0), 0u);
  EXPECT_EQ(LastWiFiName(), "HomeNet");
  EXPECT_EQ(sim::WlanInterface(guid).ssid, sim::kHotspotSsid);

  // The profile the service stored is the library's, named like the hotspot.
  auto profiles = sim::WlanProfiles(guid);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[1].name, sim::kHotspotSsid);
  EXPECT_EQ(profiles[1].xml, ToUtf8(CWiFiHelper::BuildWlanProfileXml(u"Wavelace-5F3A", u"wavelace-pass-01", 4)));
  EXPECT_EQ(profiles[1].connectionMode, "manual");
  EXPECT_EQ(profiles[1].keyMaterial, sim::kHotspotPassPhrase);

  // The worker ends; the tethering check runs to its deadline and says the phone was absent.
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 40000));
  EXPECT_EQ(status().Pairs(), Pairs({{-2, 1}, {8, 1}, {9, 2}}));
  EXPECT_EQ(At(status().Statuses()[2]), 30100u);
  EXPECT_EQ(TagOf("CheckUSBTethering start......"), "WIFIHelper");
  EXPECT_TRUE(Logged("ConnectWiFiThread"));
  EXPECT_TRUE(Logged("ConnectWiFiThread usb=0"));
  EXPECT_EQ(TagOf("WlanConnect.... dest wifi=Wavelace-5F3A error=0, errorCode=0 sucess"), "WIFIHelper");
  EXPECT_EQ(TagOf("should disconnect current wifi"), "WiFiHelper");
  EXPECT_TRUE(Logged("current connected wifi is :HomeNet"));
  EXPECT_TRUE(Logged("Has found ssid = Wavelace-5F3A"));
  EXPECT_TRUE(Logged("WlanDeleteProfile =Wavelace-5F3A fail 1168, errorCode=0"));
  EXPECT_TRUE(Logged("CheckUSBTethering not got USB tethering..."));
  EXPECT_EQ(sim::OpenWlanHandleCount(), 0u);
  EXPECT_EQ(sim::WlanMemoryOutstanding(), 0u);
  EXPECT_EQ(sim::OpenDeviceInfoListCount(), 0u);
}

TEST_F(WorkerTest, TimeoutZeroRunsOneAttemptThenGivesUpAndRestores) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 0);
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 10000));
  // The one attempt moved the PC off HomeNet; the time limit had passed: give up and go back.
  EXPECT_EQ(status().Pairs(), Pairs({{9, 2}, {-2, 1}, {9, 1}}));
  EXPECT_EQ(At(status().Statuses()[0]), 100u);  // tethering deadline 0: one look, then absent
  EXPECT_EQ(At(status().Statuses()[2]), 1900u);
  EXPECT_EQ(CountLogged("ConnectWiFiThread time out......"), 1u);
  EXPECT_EQ(sim::CallCount("WlanScan"), 1u);
  // The restore runs on the worker's own thread: its stop procedure waits for itself to its limit.
  auto worker = Tagged("WIFIHelper");
  EXPECT_EQ(Tagged("WiFiHelper").back(), "DisConnectWiFi connect last Wi-Fi=HomeNet");
  EXPECT_TRUE(Logged("DisConnectWiFi  Stop ConnectWiFi...."));
  EXPECT_TRUE(Logged("DisConnectWiFi  Stop ConnectWiFi end...."));
  EXPECT_TRUE(Logged("DisConnectWiFi disConnect Wi-Fi=Wavelace-5F3A"));
  ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).state == 1; }, 5000));
  EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");
  EXPECT_EQ(LastWiFiName(), "HomeNet");
}

TEST_F(WorkerTest, TimeoutZeroStillWaitsTwentySecondsForTheAddress) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  ASSERT_TRUE(sim::DropWlanConnection(guid));
  auto hotspot = sim::PhoneHotspot();
  hotspot.dhcpDelayMs = 15000;
  sim::AddWlanNetwork(hotspot);
  Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 0);
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 40000));
  // Connected at 1800 + 1200, the address 15 s later: inside the 20 s of the address wait.
  EXPECT_EQ(status().Pairs(), Pairs({{9, 2}, {-2, 1}, {8, 1}}));
  EXPECT_EQ(At(status().Statuses()[2]), 18000u);
  EXPECT_EQ(CountLogged("ConnectWiFiThread time out......"), 1u);
  EXPECT_EQ(LastWiFiName(), "");

  // No address at all: (9, 1) with the description once the 20 s have passed.
  status().Clear();
  host().Clear();
  hotspot.dhcp = sim::DhcpAnswer::Never;
  sim::AddWlanNetwork(hotspot);
  ASSERT_TRUE(sim::DropWlanConnection(guid));
  Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 0);
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 40000));
  auto reports = status().Statuses();
  ASSERT_EQ(status().Pairs(), Pairs({{9, 2}, {-2, 1}, {9, 1}}));
  EXPECT_EQ(reports[2].description, kWifiDescription);
  EXPECT_EQ(At(reports[2]), 21500u);
}

TEST_F(WorkerTest, AddressOnTheLastPollIsTheOneFinalStatus) {
  // The address wait polls every 50 ms from the connect (1800 ms after the start) and its last
  // poll is the one at 20 s into the run (21500 ms): an address that comes with that poll is a
  // success, and the only final status of the Wi-Fi path.
  const auto guid = sim::DefaultWlanInterfaceGuid();
  struct Case {
    std::uint32_t dhcpDelayMs;  // after the association, which ends 3000 ms after the start
    int state;
    std::uint64_t atMs;
  };
  const Case cases[] = {{18450, 8, 21450}, {18500, 8, 21500}, {18550, 9, 21500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dhcpDelayMs);
    sim::ResetWlan();
    status().Clear();
    host().Clear();
    ASSERT_TRUE(sim::DropWlanConnection(guid));
    auto hotspot = sim::PhoneHotspot();
    hotspot.dhcpDelayMs = c.dhcpDelayMs;
    sim::AddWlanNetwork(hotspot);
    Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 0);
    ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 40000));
    Pairs wifi;
    for (auto& p : status().Pairs()) {
      if (p.second == 1) wifi.push_back(p);
    }
    EXPECT_EQ(wifi, Pairs({{-2, 1}, {c.state, 1}}));
    auto last = status().Statuses().back();
    EXPECT_EQ(last.state, c.state);
    EXPECT_EQ(At(last), c.atMs);
    EXPECT_EQ(last.ip, c.state == 8 ? "192.168.43.57" : "");
    EXPECT_EQ(last.description, kWifiDescription);
  }
}

TEST_F(WorkerTest, AJoinThatNeverSucceedsTimesOutAndRestores) {
  // The profile is stored and the connection started, but the hotspot refuses the PC: the run
  // never joined, so it ends as a time-out (not "joined, no address") and takes the PC back to
  // the network it left, by itself.
  const auto guid = sim::DefaultWlanInterfaceGuid();
  struct Case {
    const char* what;
    const char* password;
    std::uint32_t securityType;
  };
  const Case cases[] = {
      {"a wrong pass phrase", "not-the-pass-99", 4},
      {"a security type the hotspot does not offer", sim::kHotspotPassPhrase, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    status().Clear();
    host().Clear();
    Start(sim::kHotspotSsid, c.password, 5, c.securityType);
    ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 60000));
    Pairs wifi;
    std::vector<HotspotStatus> finals;
    for (auto& s : status().Statuses()) {
      if (s.kind != 1) continue;
      wifi.emplace_back(s.state, s.kind);
      if (s.state == 9) finals.push_back(s);
    }
    EXPECT_EQ(wifi, Pairs({{-2, 1}, {9, 1}}));
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].description, "");  // the time-out, not "joined, no address"
    // The address wait still had its timeoutSeconds + 20 s.
    EXPECT_EQ(At(finals[0]), 26500u);
    EXPECT_EQ(CountLogged("ConnectWiFiThread time out......"), 1u);
    EXPECT_TRUE(Logged("DisConnectWiFi connect last Wi-Fi=HomeNet"));
    ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).state == 1; }, 5000));
    EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");
    EXPECT_EQ(LastWiFiName(), "HomeNet");
  }
}

TEST_F(WorkerTest, FinalStatusesArriveTwiceAndEndTheWorker) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int state;
  };
  const std::vector<Case> cases = {
      {"no Wi-Fi interface", [] { sim::RemoveAllWlanInterfaces(); }, -3},
      {"no interface with its radio on",
       [] { sim::SetWlanRadio(sim::DefaultWlanInterfaceGuid(), false, true); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    c.arrange();
    status().Clear();
    host().Clear();
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 5000));
    EXPECT_EQ(status().Pairs(), Pairs({{-2, 1}, {c.state, 1}, {c.state, 1}}));
    EXPECT_EQ(At(status().Statuses()[2]), 1500u);
    EXPECT_FALSE(Logged("ConnectWiFiThread time out......"));
    EXPECT_EQ(Logged("Not Found WiFi adapter"), c.state == -3);
    ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 40000));
  }
  sim::ResetWlan();
}

TEST_F(WorkerTest, RadioFoundOffAfterAFailedScanIsFinal) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  sim::SetOutcome("WlanScan", sim::Outcome::Hold());
  Start();
  ASSERT_TRUE(WaitUntil([] { return sim::HeldCount("WlanScan") == 1; }, 5000));
  sim::SetWlanRadio(guid, false, true);
  sim::ReleaseHeld("WlanScan");
  ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 5000));
  EXPECT_EQ(status().Pairs(), Pairs({{-2, 1}, {-4, 1}, {-4, 1}}));
  auto lines = Tagged("WiFiHelper");
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("WlanScan fail error=", 0) == 0; }),
            lines.end());
}

TEST_F(WorkerTest, UnusableServiceIsRetriedUntilTheTimeLimit) {
  sim::SetWlanServiceRunning(false);
  Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 1);
  ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 10000));
  // Attempts at 0, 100, ..., 1000 ms of the run, each reported; then the time limit. The limit
  // is counted on the monotonic clock from the run's start (1.5 s into the world): whole seconds
  // of the wall clock would have ended the run after 500 ms.
  EXPECT_EQ(status().Count(0, 1), 11u);
  EXPECT_EQ(status().Pairs().back(), std::make_pair(9, 1));
  EXPECT_EQ(At(status().Statuses().back()), 2500u);
  EXPECT_EQ(CountLogged("WlanOpenHandle fail error=1062, errorCode=0"), 11u);
}

TEST_F(WorkerTest, InvalidInputRepeatsUntilTheTimeLimit) {
  const std::string longName(33, 'W');
  const std::string longPass(128, 'k');
  struct Case {
    const char* what;
    std::string ssid;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"empty name", "", "secret123"},
      {"a pass phrase of one blank", sim::kHotspotSsid, " "},
      {"a pass phrase \"d\"", sim::kHotspotSsid, "d"},
      {"a name over 32 bytes", longName, "secret123"},
      {"a pass phrase over 127 bytes", sim::kHotspotSsid, longPass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    status().Clear();
    host().Clear();
    sim::ClearCalls();
    Start(c.ssid.c_str(), c.password.c_str(), 1);
    ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 10000));
    Pairs expected = {{-2, 1}};
    for (int i = 0; i < 11; ++i) expected.push_back({-1, 1});
    expected.push_back({9, 1});
    Pairs got;
    for (auto& p : status().Pairs()) {
      if (p.second == 1) got.push_back(p);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(sim::CallCount("WlanSetProfile"), 0u);
  }
  EXPECT_EQ(sim::WlanInterface().ssid, "HomeNet");
  // Null texts are empty texts.
  status().Clear();
  host().Clear();
  Start(nullptr, nullptr, 0);
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 10000));
  EXPECT_EQ(status().Count(-1, 1), 1u);
}

TEST_F(WorkerTest, ForceRadioOnSwitchesTheFirstInterfaceOn) {
  const auto guid = sim::DefaultWlanInterfaceGuid();
  sim::SetWlanRadio(guid, false, true);
  Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 30, 4, kCallback, 1);
  ASSERT_TRUE(WaitUntil([&] { return status().Count(8, 1) == 1; }, 20000));
  EXPECT_TRUE(sim::WlanInterface(guid).config.softwareRadioOn);
  EXPECT_EQ(status().Pairs(), Pairs({{-2, 1}, {8, 1}}));
  // The PC was on no network when the run began: nothing to remember.
  EXPECT_EQ(LastWiFiName(), "");
}

TEST_F(WorkerTest, NamesAndKeysWithXmlCharactersOrControlCharactersJoin) {
  struct Case {
    const char* what;
    std::string name;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"XML characters", "Wavelace-<A&B>'\"", "p&ss<w>rd\"'1"},
      // A carriage return the profile kept raw would come back as a line feed.
      {"a carriage return, a line feed and a tab", "Wavelace-\r\n\tC", "wavelace-pass-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    status().Clear();
    host().Clear();
    sim::AddWlanNetwork(sim::PhoneHotspot(c.name, c.key));
    Start(c.name.c_str(), c.key.c_str());
    ASSERT_TRUE(WaitUntil([&] { return status().Count(8, 1) == 1; }, 20000));
    auto profiles = sim::WlanProfiles();
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[1].name, c.name);
    EXPECT_EQ(profiles[1].ssid, c.name);
    EXPECT_EQ(profiles[1].keyMaterial, c.key);
    EXPECT_EQ(status().Pairs(), Pairs({{-2, 1}, {8, 1}}));
    EXPECT_EQ(status().Statuses()[0].ssid, c.name);
    EXPECT_EQ(status().Statuses()[1].ip, "192.168.43.57");
    EXPECT_EQ(sim::WlanInterface().ssid, c.name);
    EXPECT_EQ(StopTessalyHotSpotThread(), 1);
  }
}

TEST_F(WorkerTest, AUsersNetworkWhoseSsidIsNotTextIsRestoredByItsBytes) {
  // The user's network is "Caf\xE9" (a Latin-1 byte): the name kept is its text with U+FFFD,
  // the way back uses the SSID's own bytes, and every log line is UTF-8. Each way back: the
  // host's StopWiFi, ClearAllTessalyHotSpot, and the worker's own restore when it gives up.
  const auto guid = sim::DefaultWlanInterfaceGuid();
  const std::string cafe = "Caf\xE9";
  const std::string shown = "Caf\xEF\xBF\xBD";
  struct Case {
    const char* what;
    const char* password;
    std::function<void()> leave;
  };
  const std::vector<Case> cases = {
      {"StopWiFi", sim::kHotspotPassPhrase,
       [] { EXPECT_EQ(StopWiFi(sim::kHotspotSsid, nullptr, nullptr), 1); }},
      {"ClearAllTessalyHotSpot", sim::kHotspotPassPhrase, [] { ClearAllTessalyHotSpot(); }},
      {"the worker giving up", "not-the-pass-99", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    GetContext()->SetLastWiFiName(u"");
    status().Clear();
    host().Clear();
    auto network = sim::PhoneHotspot(cafe, "cafe-pass-123");
    network.dhcpDelayMs = 0;
    sim::AddWlanNetwork(network);
    ASSERT_TRUE(sim::ConnectWlanNow(guid, cafe));
    Start(sim::kHotspotSsid, c.password, 2);
    ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 40000));
    EXPECT_EQ(LastWiFiName(), shown);
    EXPECT_TRUE(Logged("current connected wifi is :" + shown));
    c.leave();
    ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).state == 1; }, 5000));
    EXPECT_EQ(sim::WlanInterface(guid).ssid, cafe);
    for (auto& line : host().Logs()) EXPECT_TRUE(IsValidUtf8(line.text)) << line.text;
    Drain(5000);
  }
}

TEST_F(WorkerTest, TheAdapterThatJoinedIsTheOneReported) {
  // Two Wi-Fi adapters; the first one's radio is off, so the run joins on the second, whose
  // IP adapter comes second in the adapter chain.
  const plat::GUID second = {0x11112222, 0x3333, 0x4444,
                             {0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}};
  sim::WlanInterfaceConfig config;
  config.guid = second;
  config.description = "Second adapter";
  config.mac = {0x3C, 0x6A, 0xA7, 0x65, 0x43, 0x21};
  sim::AddWlanInterface(config);
  sim::SetWlanRadio(sim::DefaultWlanInterfaceGuid(), false, true);
  Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 5);
  ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 40000));
  auto reports = status().Statuses();
  ASSERT_EQ(status().Pairs(), Pairs({{-2, 1}, {8, 1}}));
  EXPECT_EQ(reports[1].ip, "192.168.43.57");
  EXPECT_EQ(reports[1].gateway, "192.168.43.1");
  EXPECT_EQ(reports[1].description, "Second adapter");
  EXPECT_EQ(sim::WlanInterface(second).ssid, sim::kHotspotSsid);

  // The host asks again with the description it was given.
  char ip[256] = "x";
  char gateway[256] = "x";
  char* ipOut = ip;
  char* gatewayOut = gateway;
  std::uint8_t connected = 0;
  GetWlanAdapterInfo("Second adapter", sim::kHotspotSsid, &ipOut, &gatewayOut, &connected);
  EXPECT_STREQ(ip, "192.168.43.57");
  EXPECT_STREQ(gateway, "192.168.43.1");
  EXPECT_EQ(connected, 1);
}

TEST_F(WorkerTest, ConnectedSsidIsLoggedWithItsLength) {
  const std::string name(32, 'N');
  auto network = sim::PhoneHotspot(name, "network-pass-32");
  sim::AddWlanNetwork(network);
  ASSERT_TRUE(sim::ConnectWlanNow(sim::DefaultWlanInterfaceGuid(), name));
  Start();
  ASSERT_TRUE(WaitUntil([&] { return status().Count(8, 1) == 1; }, 20000));
  EXPECT_TRUE(Logged("current connected wifi is :" + name));
  EXPECT_EQ(LastWiFiName(), name);
}

TEST_F(WorkerTest, ProfileThatExistsEndsTheFirstAttemptOnly) {
  sim::AddWlanProfileXml(sim::DefaultWlanInterfaceGuid(),
                         ToUtf8(CWiFiHelper::BuildWlanProfileXml(u"Wavelace-5F3A", u"wavelace-pass-01", 4)));
  // The old profile cannot be deleted, and setting the new one answers that it exists.
  sim::SetOutcome("WlanDeleteProfile", sim::Outcome::Win32Error(plat::ERROR_ACCESS_DENIED));
  sim::SetOutcome("WlanSetProfile", sim::Outcome::Win32Error(plat::ERROR_ALREADY_EXISTS));
  Start();
  ASSERT_TRUE(WaitUntil([&] { return status().Count(8, 1) == 1; }, 20000));
  EXPECT_EQ(sim::CallCount("WlanSetProfile"), 1u);
  EXPECT_EQ(sim::CallCount("WlanDeleteProfile"), 1u);
  // The first attempt ended before its scan; the later ones scanned and joined.
  EXPECT_EQ(At(status().Statuses()[1]), 5100u);
}

TEST_F(WorkerTest, RunWithoutCallbackOnlyStartsAndEndsItsThreads) {
  Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 3, 4, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 10000));
  // The two threads run at the same time: each one's lines in order.
  Messages worker, tethering;
  for (auto& line : Tagged("WIFIHelper")) (line.rfind("Connect", 0) == 0 ? worker : tethering).push_back(line);
  EXPECT_EQ(worker, Messages({"ConnectWiFiThread", "ConnectWiFiThread end......"}));
  EXPECT_EQ(tethering, Messages({"CheckUSBTethering start......", "CheckUSBTethering not got USB tethering...",
                                 "CheckUSBTethering end......"}));
  EXPECT_EQ(status().Statuses().size(), 0u);
  EXPECT_EQ(sim::CallCount("WlanConnect"), 0u);
  EXPECT_EQ(sim::WlanInterface().ssid, "HomeNet");
}

TEST_F(WorkerTest, LeavingTheUsersNetworkLaterIsAnnounced) {
  // (6, 1) comes on the later way off the user's network only: the plain way (the interface
  // connected, left right after the scan) sends none (JoinsTheHotspotAndRemembersTheUsersNetwork).
  const auto guid = sim::DefaultWlanInterfaceGuid();
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      // The disconnect right after the scan fails once: the attempt then finds the PC still on
      // HomeNet through its current connection, announces the move and disconnects.
      {"leaving at once failed",
       [] {
         sim::SetOutcome("WlanDisconnect", sim::Outcome::Win32Error(plat::ERROR_ACCESS_DENIED));
       }},
      // The interface is shown as still associating to HomeNet: not left after the scan, but
      // through its current connection, announced.
      {"still associating", [guid] { sim::SetWlanInterfaceState(guid, 5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    sim::ClearOutcomes();
    GetContext()->SetLastWiFiName(u"");
    status().Clear();
    host().Clear();
    c.arrange();
    Start();
    ASSERT_TRUE(WaitUntil([&] { return status().Count(8, 1) == 1; }, 20000));
    auto reports = status().Statuses();
    ASSERT_EQ(status().Pairs(), Pairs({{-2, 1}, {6, 1}, {8, 1}}));
    EXPECT_EQ(reports[1].ip, "");
    EXPECT_EQ(reports[1].description, kWifiDescription);
    EXPECT_EQ(At(reports[1]), 1800u);
    EXPECT_TRUE(Logged("disconnect current wifi"));
    EXPECT_EQ(LastWiFiName(), "HomeNet");
    EXPECT_EQ(sim::WlanInterface(guid).ssid, sim::kHotspotSsid);
    Drain(40000);
  }
}

TEST_F(WorkerTest, OpenProfileWithAesIsRefusedAndTheRunTimesOut) {
  // Security type 0 keeps "AES" with "open", a pair the WLAN service refuses: the profile
  // step fails once, every later attempt finds no profile to connect with.
  Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 2, 0);
  ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 10000));
  EXPECT_EQ(status().Pairs().back(), std::make_pair(9, 1));
  EXPECT_EQ(CountLogged("not found ssid, add  profile=Wavelace-5F3A fail error=1206 errorcode=0"), 1u);
  EXPECT_TRUE(Logged("WlanConnect.... dest wifi=Wavelace-5F3A error=1168, errorCode=0"));
  // The run had moved the PC off HomeNet: the give-up took it back.
  ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface().ssid == "HomeNet" && sim::WlanInterface().state == 1; }, 5000));
}

TEST_F(WorkerTest, AlreadyOnTheHotspotWhenTheRunBegins) {
  // The PC is on the phone's hotspot already (joined by an earlier session, which remembered
  // HomeNet): the run says so and stays on it. It neither leaves the working connection nor
  // takes the hotspot for the network to go back to.
  const auto guid = sim::DefaultWlanInterfaceGuid();
  struct Case {
    const char* what;
    std::int32_t state;
  };
  const Case cases[] = {{"connected", 1}, {"still shown as associating", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    status().Clear();
    host().Clear();
    ASSERT_TRUE(sim::ConnectWlanNow(guid, sim::kHotspotSsid));
    sim::SetWlanInterfaceState(guid, c.state);
    GetContext()->SetLastWiFiName(u"HomeNet");
    const auto before = sim::WlanInterface(guid);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Logged("ConnectWiFiThread end......"); }, 20000));
    auto reports = status().Statuses();
    ASSERT_EQ(status().Pairs(), Pairs({{-2, 1}, {8, 1}}));
    EXPECT_EQ(reports[1].ip, "");
    EXPECT_EQ(reports[1].gateway, "");
    EXPECT_EQ(reports[1].description, kWifiDescription);
    EXPECT_EQ(At(reports[1]), 1800u);
    EXPECT_EQ(sim::WlanInterface(guid).disconnectCount, before.disconnectCount);
    EXPECT_EQ(sim::WlanInterface(guid).connectCount, before.connectCount);
    EXPECT_EQ(sim::WlanInterface(guid).ssid, sim::kHotspotSsid);
    EXPECT_EQ(LastWiFiName(), "HomeNet");

    // Leaving the hotspot later takes the PC back to the user's own network.
    std::vector<int> codes;
    static std::vector<int>* sink = &codes;
    sim::SetWlanInterfaceState(guid, 1);
    EXPECT_EQ(StopWiFi(sim::kHotspotSsid, nullptr, [](int32_t code) { sink->push_back(code); }), 1);
    EXPECT_EQ(codes, std::vector<int>({2}));
    EXPECT_TRUE(Logged("DisConnectWiFi connect last Wi-Fi=HomeNet"));
    ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).state == 1; }, 5000));
    EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");
    Drain(40000);
  }
}

TEST_F(WorkerTest, TwoRunsThenStopWiFiGoBackToTheUsersNetwork) {
  // A first run moves the PC from HomeNet to the hotspot; a second run starts while the PC is
  // on a hotspot of the phone (the same one, or another). The network to go back to stays
  // HomeNet until it has been restored.
  const auto guid = sim::DefaultWlanInterfaceGuid();
  struct Case {
    const char* what;
    const char* second;
    const char* secondKey;
    Pairs secondReports;
  };
  const std::vector<Case> cases = {
      {"the same hotspot", sim::kHotspotSsid, sim::kHotspotPassPhrase, {{-2, 1}, {8, 1}}},
      {"another hotspot of the phone", "Wavelace-B2", "second-pass-02", {{-2, 1}, {8, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetWlan();
    sim::AddWlanNetwork(sim::PhoneHotspot("Wavelace-B2", "second-pass-02"));
    GetContext()->SetLastWiFiName(u"");
    status().Clear();
    host().Clear();
    Start(sim::kHotspotSsid, sim::kHotspotPassPhrase, 5);
    ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 20000));
    ASSERT_EQ(status().Count(8, 1), 1u);
    EXPECT_EQ(LastWiFiName(), "HomeNet");

    status().Clear();
    host().Clear();
    Start(c.second, c.secondKey, 5);
    ASSERT_TRUE(WaitUntil([&] { return RunEnded(); }, 20000));
    Pairs wifi;
    for (auto& p : status().Pairs()) {
      if (p.second == 1) wifi.push_back(p);
    }
    EXPECT_EQ(wifi, c.secondReports);
    EXPECT_EQ(sim::WlanInterface(guid).ssid, c.second);
    EXPECT_EQ(LastWiFiName(), "HomeNet");

    EXPECT_EQ(StopWiFi(c.second, nullptr, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return sim::WlanInterface(guid).state == 1; }, 5000));
    EXPECT_EQ(sim::WlanInterface(guid).ssid, "HomeNet");
  }
}

}  // namespace
