// Radio control (TurnOnBlueTooth, ReEnableBle, the build check) and the radio state monitor
// (the context's first run, OnHardWareChanged, restarts and stop while a run is blocked), in
// virtual time.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "radio/BlueToothRadio.h"
#include "Harness.h"
#include "core/NativeContext.h"
#include "radio/Radio.h"
#include "plat/BluetoothApis.h"
#include "plat/Version.h"
#include "plat/Win32.h"
#include "sim/Radio.h"

using namespace nativeapi;

namespace {

using Messages = std::vector<std::string>;

constexpr const char* kAction = "ble_state_changed_action";
constexpr const char* kAllRoles = "{\"state\":1,\"central\":1,\"peripheral\":1}";
constexpr const char* kNoRadio = "{\"state\":0,\"central\":0,\"peripheral\":0}";

class RadioTest : public testhost::WorldTest {
 protected:
  Messages RadioMessages() { return host().MessagesTagged("Radio"); }
  Messages MonitorMessages() { return host().MessagesTagged("BLUETOOTH_RADIO"); }
  std::vector<std::string> Payloads() {
    std::vector<std::string> out;
    for (auto& e : host().Events()) {
      if (e.action == kAction) out.push_back(e.payload);
    }
    return out;
  }
  // Returns a shared pointer of its own, so a test can hold the record beyond stop() and look at
  // what a leftover run did to it.
  std::shared_ptr<BlueToothRadio> Monitor() { return GetContext()->m_pBlueToothRadio; }
  // Starts the library and lets the context's first run finish, then forgets what it said.
  void StartAndSettle() {
    // Call counts start from zero after this helper, so a test that counts CreateThread sees the
    // runs it caused itself. A failed ASSERT leaves the helper, not the test that called it.
    start();
    ASSERT_TRUE(sim::WaitIdle());
    host().Clear();
    sim::ClearCalls();
  }
  // Report is handed over as a plain function pointer, so the result has to sit in a static. The
  // tests that loop set it to -1 first, which neither success (0) nor failure (1) reports.
  static int g_reported;
  static void Report(int32_t result) { g_reported = result; }
};

int RadioTest::g_reported = -1;

// ---- ReEnableBle ------------------------------------------------------------------------

struct ReEnableCase {
  const char* name;
  std::function<void()> world;
  Messages radio;           // the "Radio" lines, in order
  int result;
  std::uint64_t elapsedMs;  // world time TurnOnBlueTooth took
  bool radioOnAfter;
};

// How the lines come about: each step checks the version, looks at the radio and asks for the
// change; if that does not show the wanted state at once, it logs try again, pauses 2 s and makes
// a second attempt. With the radio on, both steps need that pause, so 2 x 2000 = 4000 ms. When the
// second attempt of the disable step fails, the enable step is not begun, which leaves one pause
// of 2000 ms.
TEST_F(RadioTest, ReEnableBleTimeline) {
  const std::vector<ReEnableCase> cases = {
      {"radio on: both steps ask, then find the change 2 s later",
       [] {},
       {"isVersionOK : 1", "DisableBle FAILUE, try again", "isVersionOK : 1", "isVersionOK : 1",
        "EnableBle FAILUE, try again", "isVersionOK : 1", "ReEnableBle SUCCESS"},
       0, 4000, true},
      {"radio off at the start: the first step succeeds at once",
       [] { sim::SetRadioOn(false); },
       {"isVersionOK : 1", "isVersionOK : 1", "EnableBle FAILUE, try again", "isVersionOK : 1",
        "ReEnableBle SUCCESS"},
       0, 2000, true},
      {"no adapter",
       [] { sim::UnplugBluetoothAdapter(); },
       {"isVersionOK : 1", "DisableBle FAILUE, try again", "isVersionOK : 1", "ReEnableBle FAILUE"},
       1, 2000, false},
      {"a radio that does not change",
       [] {
         auto b = sim::GetRadioBehaviour();
         b.obeys = false;
         sim::SetRadioBehaviour(b);
       },
       {"isVersionOK : 1", "DisableBle FAILUE, try again", "isVersionOK : 1", "ReEnableBle FAILUE"},
       1, 2000, true},
      {"a radio slower than 2 s to switch off",
       [] {
         // The request is made at 0 ms and the second attempt looks at 2000 ms, when the radio is
         // still on, so the step fails; the switch to off lands at 2500 ms, after the check of
         // radioOnAfter.
         auto b = sim::GetRadioBehaviour();
         b.switchDelayMs = 2500;
         sim::SetRadioBehaviour(b);
       },
       {"isVersionOK : 1", "DisableBle FAILUE, try again", "isVersionOK : 1", "ReEnableBle FAILUE"},
       1, 2000, true},
      {"an old system",
       [] { sim::SetOsBuildNumber(15062); },
       {"isVersionOK : 0", "DisableBle FAILUE, try again", "isVersionOK : 0", "ReEnableBle FAILUE"},
       1, 2000, true},
      {"the adapter's radio cannot be reached",
       [] {
         auto b = sim::GetRadioBehaviour();
         b.reachable = false;
         sim::SetRadioBehaviour(b);
       },
       {"isVersionOK : 1", "DisableBle FAILUE, try again", "isVersionOK : 1", "ReEnableBle FAILUE"},
       1, 2000, true},
  };
  StartAndSettle();
  // Taken while the adapter is present and on, so putting it back undoes an unplugged adapter or a
  // radio left off by the case before.
  const sim::BluetoothAdapterConfig original = sim::GetBluetoothAdapter();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SetBluetoothAdapter(original);
    sim::SetRadioBehaviour(sim::RadioBehaviour{});
    sim::SetOsBuildNumber(19045);
    // Every case starts from a radio that was seen: a restart then sends nothing.
    OnHardWareChanged();
    ASSERT_TRUE(sim::WaitIdle());
    // The world is changed after the monitor's run has ended, so the monitor still remembers a
    // radio that was found.
    c.world();
    host().Clear();
    sim::ClearCalls();
    g_reported = -1;
    auto before = sim::NowMs();
    TurnOnBlueTooth(&RadioTest::Report);
    EXPECT_EQ(sim::NowMs() - before, c.elapsedMs);
    EXPECT_EQ(g_reported, c.result);
    EXPECT_EQ(RadioMessages(), c.radio);
    EXPECT_EQ(sim::IsRadioOn(), c.radioOnAfter);
    ASSERT_TRUE(sim::WaitIdle());
    // A success restarts the radio check; a failure leaves it alone.
    EXPECT_EQ(sim::CallCount("CreateThread"), c.result == 0 ? 1u : 0u);
    EXPECT_EQ(host().LevelOf(c.radio.back()), 2);
    // A change that was asked for is not taken back; let a late one land before the next case.
    sim::Advance(5000);
  }
}

TEST_F(RadioTest, ReEnableBleLevelsAndTheRadioRequests) {
  StartAndSettle();
  TurnOnBlueTooth(&RadioTest::Report);
  EXPECT_EQ(g_reported, 0);
  EXPECT_EQ(host().LevelOf("DisableBle FAILUE, try again"), 3);
  EXPECT_EQ(host().LevelOf("EnableBle FAILUE, try again"), 3);
  EXPECT_EQ(host().LevelOf("ReEnableBle SUCCESS"), 2);
  EXPECT_EQ(host().LevelOf("isVersionOK : 1"), 1);
  // One request per step, although each step makes two attempts: the second finds the change done
  // and does not ask again. The list is not cleared, so the second operation brings it from 2 to
  // 4.
  auto requests = sim::RadioSwitchRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].state, 2);  // Off
  EXPECT_EQ(requests[1].state, 1);  // On
  // A null callback is skipped; the operation runs all the same.
  TurnOnBlueTooth(nullptr);
  EXPECT_EQ(sim::RadioSwitchRequests().size(), 4u);
}

TEST_F(RadioTest, ASuccessfulTurnOnAnnouncesARadioThatWasOffAtStart) {
  sim::SetRadioOn(false);
  start();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({kNoRadio}));
  // With the radio off, the disable step has nothing to do and the enable step switches it on.
  // Success restarts the monitor, which last saw no radio and so announces this one.
  TurnOnBlueTooth(&RadioTest::Report);
  EXPECT_EQ(g_reported, 0);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({kNoRadio, kAllRoles}));
}

TEST_F(RadioTest, PlatformErrorsAreLoggedAndCountAsFailure) {
  struct Case {
    const char* call;
    sim::Outcome outcome;
  };
  // Both ways of failing are covered, a call that completes with an error and one that throws. The
  // message with a percent sign must come through unchanged, which it would not if the text were
  // used as a format string.
  const std::vector<Case> cases = {
      {"BluetoothAdapter.GetDefaultAsync", sim::Outcome::Error(plat::E_FAIL, "no stack")},
      {"BluetoothAdapter.GetRadioAsync", sim::Outcome::Throw(plat::E_ACCESSDENIED, "denied")},
      {"Radio.State", sim::Outcome::Throw(plat::E_FAIL, "driver gone")},
      {"Radio.SetStateAsync", sim::Outcome::Throw(plat::E_FAIL, "100% busy")},
  };
  StartAndSettle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    sim::SetOutcome(c.call, c.outcome, -1);
    host().Clear();
    g_reported = -1;
    TurnOnBlueTooth(&RadioTest::Report);
    sim::ClearOutcomes();
    EXPECT_EQ(g_reported, 1);
    char code[16];
    // The code is printed as upper-case hex without a prefix: E_FAIL gives 80004005, so the first
    // case expects a line ending in no stack(80004005). Eight digits and the end mark fit in 16
    // bytes.
    std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(c.outcome.hresult));
    std::string line = "EnableBle Exception HRESULT:" + c.outcome.message + "(" + code + ")";
    EXPECT_EQ(host().LevelOf(line), 4) << line;
    EXPECT_EQ(RadioMessages().back(), "ReEnableBle FAILUE");
  }
}

TEST_F(RadioTest, ALookupThePlatformNeverAnswersEndsAfterTheLongestLimit) {
  // 15 s for each of the two attempts of the first step, with the 2 s pause between them.
  for (const char* call : {"BluetoothAdapter.GetDefaultAsync", "BluetoothAdapter.GetRadioAsync"}) {
    SCOPED_TRACE(call);
    // Each call gets a context of its own, started before the outcome is set so that the monitor's
    // first run still gets its answers.
    StartAndSettle();
    sim::SetOutcome(call, sim::Outcome::Never(), -1);
    g_reported = -1;
    auto before = sim::NowMs();
    TurnOnBlueTooth(&RadioTest::Report);
    EXPECT_EQ(sim::NowMs() - before, 32000u);
    EXPECT_EQ(g_reported, 1);
    // A time-out is no platform failure: no level 4 line, only the step's own lines.
    EXPECT_EQ(RadioMessages(), Messages({"isVersionOK : 1", "DisableBle FAILUE, try again",
                                         "isVersionOK : 1", "ReEnableBle FAILUE"}));
    for (auto& line : host().Logs()) EXPECT_LT(line.level, 4) << line.text;
    sim::ClearOutcomes();
    stop();
  }
}

TEST_F(RadioTest, TheRadioChecksRoleQueryEndsAfterTheLongestLimit) {
  sim::SetOutcome("BluetoothAdapter.GetDefaultAsync", sim::Outcome::Never(), -1);
  start();
  // The run waits in virtual time, so WaitIdle() returns while the query is still open. At 14999
  // ms nothing may have been sent; one more millisecond reaches the limit of 15000.
  sim::Advance(14999);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(Payloads().empty());
  // No answer in 15 s: no roles, and the radio the search found is announced.
  sim::Advance(1);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({"{\"state\":1,\"central\":0,\"peripheral\":0}"}));
  sim::ClearOutcomes();
}

TEST(RadioVersion, BuildNumberAloneIsCompared) {
  sim::UseVirtualTime();
  // 15062 and 15063 are the two sides of the limit; the higher builds show that the comparison is
  // at least and not equal.
  struct Case {
    std::uint32_t build;
    bool ok;
  } cases[] = {{10240, false}, {15062, false}, {15063, true}, {19045, true}, {22631, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.build);
    sim::SetOsBuildNumber(c.build);
    EXPECT_EQ(Radio::IsVersionOK(), c.ok);
  }
}

TEST(RadioPlatform, TheRadioSearchAndTheVersionCheckAnswerAsThePlatformDoes) {
  sim::UseVirtualTime();
  // size is what goes into the parameter block, whose single 32-bit field takes 4 bytes; 8 stands
  // for a caller with another layout. A radio switched off and a missing adapter give the same
  // error, so a search cannot tell them apart.
  struct SearchCase {
    const char* name;
    bool present;
    bool radioOn;
    plat::DWORD size;
    bool found;
    plat::DWORD error;
  } searches[] = {
      {"a radio", true, true, 4, true, plat::ERROR_SUCCESS},
      {"the radio switched off", true, false, 4, false, plat::ERROR_NO_MORE_ITEMS},
      {"no adapter", false, true, 4, false, plat::ERROR_NO_MORE_ITEMS},
      {"a parameter block of the wrong size", true, true, 8, false, plat::ERROR_REVISION_MISMATCH},
  };
  for (const auto& c : searches) {
    SCOPED_TRACE(c.name);
    auto adapter = sim::GetBluetoothAdapter();
    adapter.present = c.present;
    adapter.radioOn = c.radioOn;
    sim::SetBluetoothAdapter(adapter);
    plat::BLUETOOTH_FIND_RADIO_PARAMS params{c.size};
    plat::HANDLE radio = nullptr;
    plat::HBLUETOOTH_RADIO_FIND find = plat::BluetoothFindFirstRadio(&params, &radio);
    EXPECT_EQ(find != nullptr, c.found);
    EXPECT_EQ(plat::GetLastError(), c.error);
    if (find) {
      // A hit opens two handles, the radio and the search itself, and each needs its own close
      // call. Closing the search a second time reports failure instead of success.
      EXPECT_EQ(sim::OpenRadioHandles(), 2u);
      EXPECT_TRUE(plat::CloseHandle(radio));
      EXPECT_TRUE(plat::BluetoothFindRadioClose(find));
      EXPECT_FALSE(plat::BluetoothFindRadioClose(find));
    }
    EXPECT_EQ(sim::OpenRadioHandles(), 0u);
  }
  plat::HANDLE radio = nullptr;
  EXPECT_EQ(plat::BluetoothFindFirstRadio(nullptr, &radio), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);

  // Conditions per field: only the fields named are compared.
  sim::SetOsBuildNumber(19045);
  plat::OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = 11;  // not named below, so not compared
  info.dwBuildNumber = 19045;
  auto equal = plat::VerSetConditionMask(0, plat::VER_BUILDNUMBER, plat::VER_EQUAL);
  // The system's value stands on the left of the comparison: 19045 equals 19045 here, and further
  // down 19045 is less than 19046. The major version 11 is ignored as long as the type mask leaves
  // it out.
  EXPECT_TRUE(plat::VerifyVersionInfoW(&info, plat::VER_BUILDNUMBER, equal));
  // The new mask is built on the one for the build number, so both conditions must hold. The build
  // still matches, but the system's major version is below 11, and one failed condition fails the
  // call.
  auto major = plat::VerSetConditionMask(equal, plat::VER_MAJORVERSION, plat::VER_GREATER_EQUAL);
  EXPECT_FALSE(plat::VerifyVersionInfoW(&info, plat::VER_BUILDNUMBER | plat::VER_MAJORVERSION, major));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_OLD_WIN_VERSION);
  info.dwBuildNumber = 19046;
  auto less = plat::VerSetConditionMask(0, plat::VER_BUILDNUMBER, plat::VER_LESS);
  EXPECT_TRUE(plat::VerifyVersionInfoW(&info, plat::VER_BUILDNUMBER, less));
  // A failing version check on demand.
  sim::SetOutcome("VerifyVersionInfoW", sim::Outcome::Win32Error(plat::ERROR_INVALID_PARAMETER));
  // The build is 19045, which would pass; a check that cannot be made counts as not OK.
  EXPECT_FALSE(Radio::IsVersionOK());
}

// ---- GetBleRoles and the monitor's event ---------------------------------------------------

TEST_F(RadioTest, FirstRunAnnouncesOnceAndAStillPresentRadioStaysQuiet) {
  start();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({kAllRoles}));
  EXPECT_EQ(MonitorMessages(),
            Messages({std::string("m_szBroadcast = ") + kAllRoles, kAllRoles}));
  EXPECT_EQ(host().LevelOf(std::string("m_szBroadcast = ") + kAllRoles), 2);
  EXPECT_EQ(host().LevelOf(kAllRoles), 2);
  EXPECT_STREQ(Monitor()->m_szBroadcast, kAllRoles);
  EXPECT_STREQ(Monitor()->m_szAction, kAction);
  host().Clear();
  // The restarts may supersede one another, but whichever run finishes finds the radio that was
  // already announced and stays quiet.
  for (int i = 0; i < 3; ++i) OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(host().Events().empty());
  EXPECT_TRUE(MonitorMessages().empty());
  auto state = Monitor()->Snapshot();
  EXPECT_EQ(state.presence, BlueToothRadio::kRadioFound);
  EXPECT_FALSE(state.running);
  EXPECT_EQ(state.threadId, 0u);
  // Every run's thread handle and every radio search handle was closed.
  EXPECT_EQ(sim::OpenThreadHandles(), 0u);
  EXPECT_EQ(sim::OpenRadioHandles(), 0u);
}

TEST_F(RadioTest, RolesInTheFirstEvent) {
  struct Case {
    const char* name;
    std::function<void()> world;
    const char* payload;
    bool errorLogged;
  };
  // The central role is asked first, and a failure ends the query with the answers had so far:
  // central failing gives 0 and 0, peripheral failing gives 1 and 0. An old system gives 0 and 0
  // as well, but without an error line, since it is a version check and not a failed call.
  const std::vector<Case> cases = {
      {"central only", [] { sim::PlugInBluetoothAdapter(true, false); }, "{\"state\":1,\"central\":1,\"peripheral\":0}", false},
      {"peripheral only", [] { sim::PlugInBluetoothAdapter(false, true); }, "{\"state\":1,\"central\":0,\"peripheral\":1}", false},
      {"an old system", [] { sim::SetOsBuildNumber(14393); }, "{\"state\":1,\"central\":0,\"peripheral\":0}", false},
      {"the central query fails",
       [] { sim::SetOutcome("BluetoothAdapter.IsCentralRoleSupported", sim::Outcome::Throw(plat::E_FAIL, "gone")); },
       "{\"state\":1,\"central\":0,\"peripheral\":0}", true},
      {"the peripheral query fails after the central one answered",
       [] { sim::SetOutcome("BluetoothAdapter.IsPeripheralRoleSupported", sim::Outcome::Throw(plat::E_FAIL, "gone")); },
       "{\"state\":1,\"central\":1,\"peripheral\":0}", true},
      {"the adapter lookup fails",
       [] { sim::SetOutcome("BluetoothAdapter.GetDefaultAsync", sim::Outcome::Error(plat::E_FAIL, "gone")); },
       "{\"state\":1,\"central\":0,\"peripheral\":0}", true},
  };
  StartAndSettle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A run without a radio makes the next run with one announce again.
    sim::UnplugBluetoothAdapter();
    OnHardWareChanged();
    ASSERT_TRUE(sim::WaitIdle());
    sim::PlugInBluetoothAdapter();
    sim::SetOsBuildNumber(19045);
    c.world();
    host().Clear();
    OnHardWareChanged();
    ASSERT_TRUE(sim::WaitIdle());
    sim::ClearOutcomes();
    EXPECT_EQ(Payloads(), std::vector<std::string>({c.payload}));
    EXPECT_EQ(host().LevelOf("EnableBle Exception HRESULT:gone(80004005)") == 4, c.errorLogged);
  }
}

TEST_F(RadioTest, AbsentRadioIsAnnouncedAtEveryRunAndItsReturnOnce) {
  sim::UnplugBluetoothAdapter();
  start();
  OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  // The first run at start may be superseded by the restart right after it; each run that
  // finished sends one event.
  auto payloads = Payloads();
  ASSERT_GE(payloads.size(), 2u);
  for (auto& p : payloads) EXPECT_EQ(p, kNoRadio);
  EXPECT_EQ(MonitorMessages().back(), kNoRadio);
  EXPECT_EQ(Monitor()->Snapshot().presence, BlueToothRadio::kNoRadio);

  host().Clear();
  sim::PlugInBluetoothAdapter(true, false);
  OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({"{\"state\":1,\"central\":1,\"peripheral\":0}"}));

  // A radio switched off by the user is gone for the radio search too.
  host().Clear();
  sim::SetRadioOn(false);
  OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({kNoRadio}));
  EXPECT_EQ(sim::OpenThreadHandles(), 0u);
}

TEST_F(RadioTest, MissingCallbacksDropTheEventButThePresenceIsKept) {
  // Without a callback the event is lost, not stored: the run still records the radio as found, so
  // after Install() the next run sees no change and sends nothing.
  broadcast_send_func(nullptr);
  start();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Monitor()->Snapshot().presence, BlueToothRadio::kRadioFound);
  host().Install();
  OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(Payloads().empty());
}

// ---- Restarts and stop while a run is blocked ----------------------------------------------

TEST_F(RadioTest, RestartWhileARunIsBlockedInTheRoleQuery) {
  // The first run gets stuck inside GetBleRoles' adapter lookup.
  sim::SetOutcome("BluetoothAdapter.GetDefaultAsync", sim::Outcome::Hold());
  start();
  ASSERT_TRUE(sim::WaitIdle());
  ASSERT_EQ(sim::HeldCount("BluetoothAdapter.GetDefaultAsync"), 1u);
  EXPECT_TRUE(Monitor()->Snapshot().running);
  EXPECT_TRUE(Payloads().empty());

  // The restart does not wait for it, and the new run announces the radio: the stuck run had
  // committed nothing.
  OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({kAllRoles}));
  EXPECT_FALSE(Monitor()->Snapshot().running);

  // The superseded run finally gets its answer: it sends nothing and writes nothing.
  std::strcpy(Monitor()->m_szBroadcast, "untouched");
  ASSERT_TRUE(sim::ReleaseHeld("BluetoothAdapter.GetDefaultAsync"));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({kAllRoles}));
  EXPECT_STREQ(Monitor()->m_szBroadcast, "untouched");
  EXPECT_EQ(Monitor()->Snapshot().presence, BlueToothRadio::kRadioFound);
  EXPECT_EQ(sim::OpenThreadHandles(), 0u);
}

TEST_F(RadioTest, RestartWhileRunsAreBlockedInTheRadioSearch) {
  sim::HoldRadioSearches(true);
  start();
  ASSERT_TRUE(sim::WaitIdle());
  OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  ASSERT_EQ(sim::BlockedRadioSearches(), 2u);
  sim::HoldRadioSearches(false);
  // The superseded run answers first: it closes what the search gave it and sends nothing.
  ASSERT_TRUE(sim::ReleaseRadioSearch());
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(Payloads().empty());
  // kNoRunYet shows that the superseded run did not record its radio either. Had it done so, the
  // current run would find nothing new and the radio would go unannounced.
  EXPECT_EQ(Monitor()->Snapshot().presence, BlueToothRadio::kNoRunYet);
  ASSERT_TRUE(sim::ReleaseRadioSearch());
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({kAllRoles}));
  EXPECT_EQ(sim::OpenRadioHandles(), 0u);
  EXPECT_EQ(sim::OpenThreadHandles(), 0u);
}

TEST_F(RadioTest, StopWhileARunIsBlockedNeverWaitsAndTheRunSendsNothing) {
  sim::HoldRadioSearches(true);
  start();
  ASSERT_TRUE(sim::WaitIdle());
  ASSERT_EQ(sim::BlockedRadioSearches(), 1u);
  auto record = Monitor();
  auto before = sim::NowMs();
  stop();
  // Virtual time has not moved, so stop() did not wait for the run, which is still blocked in its
  // search.
  EXPECT_EQ(sim::NowMs(), before);
  EXPECT_FALSE(record->Snapshot().running);
  sim::HoldRadioSearches(false);
  ASSERT_TRUE(sim::ReleaseRadioSearch());
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(Payloads().empty());
  EXPECT_TRUE(MonitorMessages().empty());
  EXPECT_EQ(record->Snapshot().presence, BlueToothRadio::kNoRunYet);
  // A stopped record starts nothing more.
  BlueToothRadio::Restart(record);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(Payloads().empty());
  // The next context starts from scratch and announces again.
  start();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads(), std::vector<std::string>({kAllRoles}));
  record.reset();
  stop();
  EXPECT_EQ(sim::OpenThreadHandles(), 0u);
  EXPECT_EQ(sim::OpenRadioHandles(), 0u);
}

TEST_F(RadioTest, ConcurrentFirstCallsStartOneRunAndAFailedThreadIsLogged) {
  constexpr int kThreads = 8;
  // The threads spin until all have been created, so that their calls fall together. No start()
  // precedes them: the first OnLockScreen() creates the context, and the single CreateThread shows
  // that this happened once.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&go] {
      while (!go) std::this_thread::yield();
      OnLockScreen(0);
    });
  }
  go = true;
  {
    sim::ScopedDetach detach;
    for (auto& t : threads) t.join();
  }
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(sim::CallCount("CreateThread"), 1u);
  EXPECT_EQ(Payloads().size(), 1u);

  sim::SetOutcome("CreateThread", sim::Outcome::Win32Error(plat::ERROR_NOT_ENOUGH_MEMORY));
  OnHardWareChanged();
  EXPECT_EQ(host().LevelOf("CreateThread failed, error:8"), 4);
  // The failed start does not leave the record marked as running, so the next change can start a
  // run again.
  EXPECT_FALSE(Monitor()->Snapshot().running);
  // The adapter is unplugged because a run that finds the known radio sends nothing, and its
  // success would not show.
  sim::UnplugBluetoothAdapter();
  OnHardWareChanged();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Payloads().back(), kNoRadio);
}

}  // namespace
