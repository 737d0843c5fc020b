// The hardware decode capability probe and the graphics adapter identity, against the
// simulated graphics adapter (sim/Graphics.h), in virtual time.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "media/MediaCodec.h"
#include "core/NativeContext.h"
#include "plat/Win32.h"
#include "sim/Graphics.h"

using namespace nativeapi;

namespace {

// Fixture for the probe and identity tests. A test shapes the simulated adapter through the static
// helpers, starts a context, moves virtual time by hand and then reads the outcome from the log,
// the decoder mask and the simulator's call record. Each setter copies the whole graphics
// configuration, changes its own fields and writes it back, so settings made earlier in the same
// test survive.
class MediaCodecTest : public testhost::WorldTest {
 protected:
  // Compares whole messages, not parts of them, so counting "try init times:1" does not pick up
  // "try init times:10".
  int Count(const std::string& message) {
    auto msgs = host().MessagesTagged("MediaCodec");
    return static_cast<int>(std::count(msgs.begin(), msgs.end(), message));
  }
  // Touches the first adapter only, and needs the configuration to hold at least one.
  static void SetDecoders(std::vector<plat::GUID> guids) {
    auto config = sim::GetGraphics();
    config.adapters[0].decoderGuids = std::move(guids);
    sim::SetGraphics(config);
  }
  // With `available` true, `unavailableCalls` makes that many creation calls fail before the first
  // success. The default of 0 also clears a count left by an earlier call.
  static void SetDirect3D(bool available, std::uint32_t unavailableCalls = 0) {
    auto config = sim::GetGraphics();
    config.direct3DAvailable = available;
    config.direct3DUnavailableCalls = unavailableCalls;
    sim::SetGraphics(config);
  }
  // True only when each resource count is zero, so one leaked reference, handle, GUID array or
  // library is enough to fail the test that asks.
  static bool NothingHeld() {
    auto r = sim::GetGraphicsResources();
    return r.direct3D == 0 && r.devices == 0 && r.deviceManagers == 0 && r.deviceHandles == 0 &&
           r.decoderServices == 0 && r.guidArrays == 0 && r.libraries == 0;
  }
};

// ---- The profile table ----------------------------------------------------------------------

TEST(DecoderProfiles, OnlyTheProfilesOfTheAskedCodecCount) {
  const plat::GUID intelH264{0x604f8e68, 0x4951, 0x4c54,
                             {0x88, 0xfe, 0xab, 0xd2, 0x5c, 0x15, 0xb3, 0xd6}};
  // Both codecs are asked about the same reported list, so a profile of one codec that wrongly
  // counted for the other would show. The Main10 case puts its match last, behind an MPEG-2 and an
  // H.264 entry, so a search that looked only at the first entry would fail.
  struct Case {
    const char* name;
    std::vector<plat::GUID> reported;
    bool h265;
    bool h264;
  } cases[] = {
      {"none", {}, false, false},
      {"HEVC Main", {plat::DXVA2_ModeHEVC_VLD_Main}, true, false},
      {"HEVC Main10 after others",
       {plat::DXVA2_ModeMPEG2_VLD, plat::DXVA2_ModeH264_E, plat::DXVA2_ModeHEVC_VLD_Main10},
       true, true},
      {"H.264 VLD with film grain", {plat::DXVA2_ModeH264_F}, false, true},
      {"Intel H.264", {intelH264}, false, true},
      {"MPEG-2 only", {plat::DXVA2_ModeMPEG2_VLD}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasDecoderProfile(kCodecH265, c.reported.data(),
                                static_cast<std::uint32_t>(c.reported.size())),
              c.h265);
    EXPECT_EQ(HasDecoderProfile(kCodecH264, c.reported.data(),
                                static_cast<std::uint32_t>(c.reported.size())),
              c.h264);
  }
  // A null list with a non-zero count must give false without being read.
  EXPECT_FALSE(HasDecoderProfile(kCodecH265, nullptr, 3));
}

// ---- The probe thread ------------------------------------------------------------------------

TEST_F(MediaCodecTest, TheMaskFollowsTheDecodersTheAdapterOffers) {
  // Bit 0 of the mask is set in each case and H.265 adds bit 1, giving 3. An adapter with no
  // decoders at all therefore ends at 1, the same value as before the probe.
  struct Case {
    const char* name;
    std::vector<plat::GUID> decoders;
    std::uint32_t mask;
  } cases[] = {
      {"HEVC Main", sim::DecodersHevcMain(), 3},
      {"HEVC Main10", sim::DecodersHevcMain10(), 3},
      {"H.264 only", sim::DecodersH264Only(), 1},
      {"no decoders", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is compared as a complete list below, so lines from the previous pass must be gone
    // first.
    host().Clear();
    SetDecoders(c.decoders);
    start();
    // Each pass runs in a new context, so a mask of 3 from the pass before must not show here.
    EXPECT_EQ(getSupportedDecoderFormat(), 1u);
    InitSupportedDecoderFormat();
    ASSERT_TRUE(sim::WaitIdle());
    EXPECT_EQ(getSupportedDecoderFormat(), c.mask);
    // One attempt: it obtained the decoder list, whatever was in it.
    EXPECT_EQ(host().MessagesTagged("MediaCodec"),
              (std::vector<std::string>{
                  "try init times:0",
                  "IsHardwareDecodeSupported DeviceId:39497 ,DeviceName:\\\\.\\DISPLAY1 "
                  ",Description:Simulated UHD Graphics",
                  c.mask == 3 ? "support H265: 1" : "support H265: 0",
                  "m_supportedDecodeMediaFormat = " + std::to_string(c.mask)}));
    EXPECT_EQ(host().LevelOf("try init times:0"), 2);
    EXPECT_EQ(host().LevelOf(c.mask == 3 ? "support H265: 1" : "support H265: 0"), 2);
    EXPECT_TRUE(NothingHeld());
    // Ends this pass's context; the next start() then probes with the next decoder list instead of
    // finding a finished probe.
    stop();
  }
}

TEST_F(MediaCodecTest, WithoutDirect3DTenAttemptsFiveSecondsApartLeaveTheMaskAt1) {
  SetDirect3D(false);
  start();
  EXPECT_EQ(Count("Direct3DCreate9 failed."), 1);  // the identity query at creation
  EXPECT_EQ(host().LevelOf("Direct3DCreate9 failed."), 4);
  auto t0 = sim::NowMs();
  InitSupportedDecoderFormat();
  // One millisecond lets the new thread run its first attempt. From here the clock stands at t0+1,
  // then t0+4999, and the next step lands on t0+5000, exactly when the second attempt is due.
  sim::Advance(1);
  EXPECT_EQ(Count("try init times:0"), 1);
  EXPECT_EQ(Count("try init times:1"), 0);
  sim::Advance(4998);
  EXPECT_EQ(Count("try init times:1"), 0);
  sim::Advance(1);
  EXPECT_EQ(Count("try init times:1"), 1);
  // Ten attempts, each followed by its 5 s wait: done after 50 s.
  sim::Advance(50000 - 5000 - 1);
  // The clock is at t0+49999. Attempt 9 began at 45000 and is still in its wait, so the final mask
  // line must not be there yet.
  EXPECT_EQ(Count("try init times:9"), 1);
  EXPECT_EQ(Count("try init times:10"), 0);
  EXPECT_EQ(Count("m_supportedDecodeMediaFormat = 1"), 0);
  sim::Advance(1);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(sim::NowMs() - t0, 50000u);
  EXPECT_EQ(Count("m_supportedDecodeMediaFormat = 1"), 1);
  EXPECT_EQ(host().LevelOf("m_supportedDecodeMediaFormat = 1"), 2);
  // One failure from the identity query at creation plus one from each of the ten attempts.
  EXPECT_EQ(Count("Direct3DCreate9 failed."), 11);
  // These lines come only from an attempt that got as far as the decoder list, and none did.
  EXPECT_EQ(Count("support H265: 0") + Count("support H265: 1"), 0);
  EXPECT_EQ(getSupportedDecoderFormat(), 1u);
  // Running out of attempts counts as finished too, not just finding a decoder.
  EXPECT_TRUE(GetContext()->DecodeProbe()->Done());
}

TEST_F(MediaCodecTest, ADisplayThatAppearsLateIsFoundOnALaterAttempt) {
  // The identity query at creation and the first three attempts find no Direct3D yet.
  SetDirect3D(true, 4);
  start();
  auto t0 = sim::NowMs();
  InitSupportedDecoderFormat();
  // Attempt 3 falls at 15 s and succeeds. The other 45 s are there to show that no attempt 4
  // follows.
  sim::Advance(60000);
  EXPECT_EQ(Count("try init times:3"), 1);
  EXPECT_EQ(Count("try init times:4"), 0);
  EXPECT_EQ(Count("Direct3DCreate9 failed."), 4);
  EXPECT_EQ(Count("support H265: 1"), 1);
  EXPECT_EQ(Count("m_supportedDecodeMediaFormat = 3"), 1);
  EXPECT_EQ(getSupportedDecoderFormat(), 3u);
  EXPECT_EQ(sim::NowMs() - t0, 60000u);
  // The identity was not known at creation, so it is asked again: now the display is there.
  EXPECT_EQ(GetD3DAdapterVendorId(), 0x8086u);
}

TEST_F(MediaCodecTest, AfterTheProbeFinishedInitDoesNothing) {
  start();
  InitSupportedDecoderFormat();
  ASSERT_TRUE(sim::WaitIdle());
  ASSERT_EQ(getSupportedDecoderFormat(), 3u);
  // With the record emptied, a new thread or a Direct3D call made by the repeated Init calls would
  // show up as a non-zero count.
  sim::ClearCalls();
  host().Clear();
  InitSupportedDecoderFormat();
  InitSupportedDecoderFormat();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(sim::Calls().size(), 0u);
  EXPECT_TRUE(host().MessagesTagged("MediaCodec").empty());
  EXPECT_EQ(getSupportedDecoderFormat(), 3u);
}

TEST_F(MediaCodecTest, ASecondInitDuringTheWaitStopsTheOldProbeAndStartsANewOne) {
  SetDirect3D(false);
  start();
  // Drops the calls made at creation, so that the CreateThread count at the end covers the two
  // probes alone.
  sim::ClearCalls();
  InitSupportedDecoderFormat();
  sim::Advance(2000);  // the first probe waits for its second attempt
  auto t0 = sim::NowMs();
  InitSupportedDecoderFormat();
  // The old probe ended at once (its wait was cut short), then the new one began. The old
  // one did not finish the probe: it neither marked it done nor logged its mask as final.
  EXPECT_EQ(sim::NowMs(), t0);
  EXPECT_EQ(Count("m_supportedDecodeMediaFormat = 1"), 0);
  EXPECT_FALSE(GetContext()->DecodeProbe()->Done());
  EXPECT_EQ(Count("try init times:1"), 0);
  sim::Advance(1);
  // One line from each probe: the new one counts its attempts from 0 again.
  EXPECT_EQ(Count("try init times:0"), 2);
  // The display appears; the new probe finds it on its own second attempt, 5 s after it began.
  SetDirect3D(true);
  // Brings the clock to t0+4999. The old probe began 2 s before t0, so its second attempt would
  // have come at t0+3000; the absence of "try init times:1" here shows that it is really gone.
  sim::Advance(4998);
  EXPECT_EQ(Count("try init times:1"), 0);
  sim::Advance(1);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Count("try init times:1"), 1);
  EXPECT_EQ(Count("m_supportedDecodeMediaFormat = 3"), 1);
  EXPECT_EQ(getSupportedDecoderFormat(), 3u);
  EXPECT_EQ(sim::CallCount("CreateThread"), 2u);
}

// A log sink that holds the probe thread inside its first attempt until the test lets go.
struct Gate {
  // Guards the fields below, which the test thread and the logging threads share.
  std::mutex mu;
  std::condition_variable cv;
  // Works once: the first matching line clears it, so the first attempt of a later probe passes
  // through unheld.
  bool armed = false;
  // Set by the held thread to tell the test that the probe is now inside its attempt.
  bool entered = false;
  // Set by the test to let the held thread go on.
  bool open = false;
  std::vector<std::string> lines;
};
Gate g_gate;

// Runs on whichever thread logs, so blocking here stops the probe in the middle of its attempt.
// Lines are stored for counting whether or not they trigger the gate.
void GatedLog(int32_t, const char* tag, const char* text) {
  std::string line = text ? text : "";
  std::unique_lock<std::mutex> lock(g_gate.mu);
  // Cuts off everything up to the first space, leaving the bare message. Without a space, find()
  // gives npos, npos + 1 wraps to 0 and the whole line is kept.
  g_gate.lines.push_back(line.substr(line.find(' ') + 1));
  if (std::string(tag) != "MediaCodec" || !g_gate.armed ||
      line.find("try init times:0") == std::string::npos) {
    return;
  }
  g_gate.armed = false;
  g_gate.entered = true;
  g_gate.cv.notify_all();
  // While detached, the held thread does not keep the simulated world busy, so the test's
  // WaitIdle() can return although the probe is blocked here.
  sim::ScopedDetach detach;  // waiting for the test, not for the world
  // The wait gives up the mutex, so other threads can still log and the test can set `open`. The
  // predicate covers the case where `open` was set before the wait began.
  g_gate.cv.wait(lock, [] { return g_gate.open; });
}

TEST_F(MediaCodecTest, AnOldProbeStoppedInsideAnAttemptDoesNotEndTheNewOne) {
  SetDirect3D(false);
  start();
  // Installed after start(), so the lines logged at creation do not reach the gate.
  log_func(&GatedLog);
  {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    g_gate.armed = true;
  }
  InitSupportedDecoderFormat();
  std::thread second;
  {
    // The test thread now blocks on a real condition variable and then spins, neither of which the
    // simulator can see, so it must not be counted as running meanwhile.
    sim::ScopedDetach detach;
    {
      std::unique_lock<std::mutex> lock(g_gate.mu);
      g_gate.cv.wait(lock, [] { return g_gate.entered; });
    }
    // The second call asks the old probe to stop (its signal stays untaken: the old probe is
    // inside its attempt) and waits for it.
    second = std::thread([] { InitSupportedDecoderFormat(); });
    while (sim::CallCount("SetEvent") == 0) std::this_thread::yield();
  }
  // Idle here means that the old probe sits in the gate and the second Init call waits for it to
  // end.
  ASSERT_TRUE(sim::WaitIdle());
  auto t0 = sim::NowMs();
  {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    g_gate.open = true;
  }
  g_gate.cv.notify_all();
  // Joined while still counted, so that time stands still until the test moves it: the
  // second call needs no time to pass.
  second.join();
  // Takes the gate's mutex because the new probe may be adding lines at the same time.
  auto count = [](const std::string& m) {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    return static_cast<int>(std::count(g_gate.lines.begin(), g_gate.lines.end(), m));
  };
  // The new probe began at t0, since no time passed before the join. If the stop signal meant for
  // the old probe were still set, it would cut this first wait short; instead nothing more may
  // happen until t0+5000.
  sim::Advance(4999);
  // One first attempt from the old probe and one from the new.
  EXPECT_EQ(count("try init times:0"), 2);
  // Only the old probe has ended so far, without a final mask; the new one waits its full 5 s.
  EXPECT_EQ(count("m_supportedDecodeMediaFormat = 1"), 0);
  EXPECT_FALSE(GetContext()->DecodeProbe()->Done());
  EXPECT_EQ(count("try init times:1"), 0);
  sim::Advance(1);
  EXPECT_EQ(count("try init times:1"), 1);
  EXPECT_EQ(sim::NowMs() - t0, 5000u);
  // The new probe is still waiting for its next attempt, so the context is stopped while the
  // gate's log function is still installed, and only then is that function removed.
  stop();
  log_func(nullptr);
}

TEST_F(MediaCodecTest, AnOldProbeWhoseAttemptSucceedsDespiteTheStopHasTheFinalWord) {
  start();
  ASSERT_TRUE(sim::WaitIdle());
  // The wait loop below watches for the first SetEvent, and the CreateThread count at the end must
  // cover this test's probes only, so earlier calls are dropped.
  sim::ClearCalls();
  log_func(&GatedLog);
  {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    g_gate.armed = true;
  }
  // Direct3D stays available here, unlike in the test above, so the held attempt will succeed once
  // it is let go.
  InitSupportedDecoderFormat();
  std::thread second;
  {
    sim::ScopedDetach detach;
    {
      std::unique_lock<std::mutex> lock(g_gate.mu);
      g_gate.cv.wait(lock, [] { return g_gate.entered; });
    }
    // Needs its own thread: the call does not return until the old probe has ended, and that probe
    // is held until this test opens the gate.
    second = std::thread([] { InitSupportedDecoderFormat(); });
    while (sim::CallCount("SetEvent") == 0) std::this_thread::yield();
  }
  ASSERT_TRUE(sim::WaitIdle());
  {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    g_gate.open = true;
  }
  g_gate.cv.notify_all();
  second.join();
  ASSERT_TRUE(sim::WaitIdle());
  auto count = [](const std::string& m) {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    return static_cast<int>(std::count(g_gate.lines.begin(), g_gate.lines.end(), m));
  };
  // The old probe's attempt found the decoder: its result is final and no new probe runs.
  EXPECT_EQ(count("support H265: 1"), 1);
  EXPECT_EQ(count("m_supportedDecodeMediaFormat = 3"), 1);
  EXPECT_EQ(count("try init times:0"), 1);
  // Only the first Init created a thread. The second waited, found the probe done and started
  // nothing.
  EXPECT_EQ(sim::CallCount("CreateThread"), 1u);
  EXPECT_EQ(getSupportedDecoderFormat(), 3u);
  EXPECT_TRUE(GetContext()->DecodeProbe()->Done());
  stop();
  log_func(nullptr);
}

TEST_F(MediaCodecTest, TeardownEndsTheWaitAtOnce) {
  SetDirect3D(false);
  start();
  InitSupportedDecoderFormat();
  sim::Advance(1000);
  auto t0 = sim::NowMs();
  stop();
  EXPECT_EQ(sim::NowMs(), t0);
  // A probe ended by teardown does log its mask as final, after 1 s instead of 50, whereas one
  // replaced by a second Init does not.
  EXPECT_EQ(Count("m_supportedDecodeMediaFormat = 1"), 1);
  EXPECT_EQ(Count("try init times:1"), 0);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(NothingHeld());
  // The next context starts afresh.
  EXPECT_EQ(getSupportedDecoderFormat(), 1u);
  // No start() comes between the stop and these calls; they must work all the same.
  SetDirect3D(true);
  InitSupportedDecoderFormat();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(getSupportedDecoderFormat(), 3u);
}

TEST_F(MediaCodecTest, TheExitEventIsANamedKernelObject) {
  start();
  // The event exists as soon as the context does, before a probe has run. Creating one of the same
  // name then yields a valid handle to the existing object, and only the last error tells that it
  // was not new, which is why both are checked.
  plat::HANDLE other = plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE,
                                          u"m_pExitThreadHandle");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_ALREADY_EXISTS);
  plat::CloseHandle(other);
}

// ---- The adapter identity ---------------------------------------------------------------------

TEST_F(MediaCodecTest, TheIdentityIsAskedOnceKnown) {
  // Set before start(), because creating the context already asks for the identity.
  auto config = sim::GetGraphics();
  config.adapters[0].vendorId = 0x10DE;
  config.adapters[0].deviceId = 0x2484;
  sim::SetGraphics(config);
  start();
  EXPECT_EQ(sim::CallCount("Direct3DCreate9"), 1u);
  EXPECT_EQ(GetD3DAdapterVendorId(), 0x10DEu);
  EXPECT_EQ(GetD3DAdapterDeviceId(), 0x2484u);
  EXPECT_EQ(GetD3DAdapterVendorId(), 0x10DEu);
  // Still the single call from creation: the three getter calls were answered from the stored
  // identity.
  EXPECT_EQ(sim::CallCount("Direct3DCreate9"), 1u);
  EXPECT_EQ(sim::CallCount("IDirect3D9.GetAdapterIdentifier"), 1u);
  EXPECT_TRUE(NothingHeld());
}

TEST_F(MediaCodecTest, AFailedIdentityQueryIsAskedAgain) {
  SetDirect3D(false);
  start();
  EXPECT_EQ(GetD3DAdapterVendorId(), 0u);
  // One failure at creation and one from the getter above, which asked again because nothing was
  // known yet.
  EXPECT_EQ(Count("Direct3DCreate9 failed."), 2);
  SetDirect3D(true);
  // The outcome is used up by one call: the next getter fails with it, and the one after that
  // succeeds.
  sim::SetOutcome("IDirect3D9.GetAdapterIdentifier",
                  sim::Outcome::Error(plat::D3DERR_INVALIDCALL, ""));
  EXPECT_EQ(GetD3DAdapterDeviceId(), 0u);
  EXPECT_EQ(Count("failed to GetAdapterIdentifier 0x8876086c"), 1);
  EXPECT_EQ(host().LevelOf("failed to GetAdapterIdentifier 0x8876086c"), 4);
  EXPECT_EQ(GetD3DAdapterVendorId(), 0x8086u);
  // The same device id appears in decimal in the probe's log line: 0x9A49 is 39497.
  EXPECT_EQ(GetD3DAdapterDeviceId(), 0x9A49u);
  EXPECT_TRUE(NothingHeld());
}

TEST_F(MediaCodecTest, APcWithoutAdaptersHasNoIdentity) {
  auto config = sim::GetGraphics();
  config.adapters.clear();
  sim::SetGraphics(config);
  EXPECT_EQ(GetD3DAdapterVendorId(), 0u);
  // A single getter call gives two lines: the context asks once when it is created, and the getter
  // asks again because the identity is still unknown.
  EXPECT_EQ(Count("failed to GetAdapterIdentifier 0x8876086c"), 2);
}

// ---- One attempt: each step of the chain --------------------------------------------------------

TEST_F(MediaCodecTest, EveryFailureOfTheChainHasItsTextCodeAndResult) {
  // One row for each step at which an attempt can end, in the order the chain runs, each breaking
  // just that step. `arrange` is a plain function pointer, so its lambdas cannot capture anything.
  struct Case {
    const char* name;
    void (*arrange)();
    std::int32_t result;
    std::string message;  // "" for none
    int level;
    // Whether the attempt got far enough to log the adapter. That line comes after the device is
    // made and before the DXVA2 library is looked for, so it is absent from the first three rows
    // and present in the rest.
    bool identityLine;
  } cases[] = {
      {"no Direct3D", [] { SetDirect3D(false); }, -2, "Direct3DCreate9 failed.", 4, false},
      {"device creation fails",
       [] {
         // The code is logged as a signed decimal: D3DERR_NOTAVAILABLE, 0x8876086A, reads as
         // -2005530518.
         sim::SetOutcome("IDirect3D9.CreateDevice",
                         sim::Outcome::Error(plat::D3DERR_NOTAVAILABLE, ""));
       },
       -3, "CreateDevice m_pDirect3DDevice failed -2005530518.", 4, false},
      {"no device",
       [] {
         // Here no error code comes back, only a missing device, hence a different text, level and
         // result from the row above.
         auto c = sim::GetGraphics();
         c.createDeviceGivesNoDevice = true;
         sim::SetGraphics(c);
       },
       -4, "initFakeDirect3D failed", 3, false},
      {"no system directory",
       [] {
         // The one failure whose result is 0 and not negative.
         sim::SetOutcome("GetSystemDirectoryW", sim::Outcome::Win32Error(plat::ERROR_ACCESS_DENIED));
       },
       0, "get DXVA2 library path failed", 3, true},
      {"no dxva2.dll",
       [] {
         auto c = sim::GetGraphics();
         c.dxva2Installed = false;
         sim::SetGraphics(c);
       },
       -5, "load DXVA2 library failed", 3, true},
      {"no entry point",
       [] {
         auto c = sim::GetGraphics();
         c.dxva2ExportsDeviceManager = false;
         sim::SetGraphics(c);
       },
       -6, "locate DXVA2CreateDirect3DDeviceManager9 failed", 3, true},
      {"no device manager",
       [] {
         sim::SetOutcome("DXVA2CreateDirect3DDeviceManager9",
                         sim::Outcome::Error(plat::E_OUTOFMEMORY, ""));
       },
       -7, "failed to create direct3d device manager -2147024882", 3, true},
      {"no device handle",
       [] {
         sim::SetOutcome("IDirect3DDeviceManager9.OpenDeviceHandle",
                         sim::Outcome::Error(plat::E_HANDLE, ""));
       },
       -8, "failed to open device handle -2147024890", 3, true},
      {"the device was not handed over",
       [] {
         // A failed ResetDevice has no result of its own. It surfaces one step later, when the
         // manager refuses to open a handle, so the logged code is 0x80041000 and not the
         // E_INVALIDARG set here.
         sim::SetOutcome("IDirect3DDeviceManager9.ResetDevice",
                         sim::Outcome::Error(plat::E_INVALIDARG, ""));
       },
       -8, "failed to open device handle -2147217408", 3, true},
      {"no video service",
       [] {
         sim::SetOutcome("IDirect3DDeviceManager9.GetVideoService",
                         sim::Outcome::Error(plat::E_NOINTERFACE, ""));
       },
       -9, "failed to get video service -2147467262", 3, true},
      {"no decoder list: still a success",
       [] {
         // The result tells whether the chain ran through, not whether the codec is supported: it
         // is 1 while `supported` stays false, and nothing is logged about the failure.
         sim::SetOutcome("IDirectXVideoDecoderService.GetDecoderDeviceGuids",
                         sim::Outcome::Error(plat::D3DERR_INVALIDCALL, ""));
       },
       1, "", 0, true},
  };
  const sim::GraphicsConfig defaults = sim::GetGraphics();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows break the chain in two ways, through the configuration or through a set outcome, so
    // both are put back before the next row.
    sim::SetGraphics(defaults);
    sim::ClearOutcomes();
    host().Clear();
    c.arrange();
    bool supported = false;
    // Called directly, this makes one attempt on the test's own thread, without the probe thread,
    // its retries or its waits.
    EXPECT_EQ(MediaCodec::IsHardwareDecodeSupported(kCodecH265, supported), c.result);
    EXPECT_FALSE(supported);
    auto msgs = host().MessagesTagged("MediaCodec");
    std::vector<std::string> expected;
    if (c.identityLine) {
      expected.push_back(
          "IsHardwareDecodeSupported DeviceId:39497 ,DeviceName:\\\\.\\DISPLAY1 "
          ",Description:Simulated UHD Graphics");
    }
    if (!c.message.empty()) expected.push_back(c.message);
    EXPECT_EQ(msgs, expected);
    if (!c.message.empty()) {
      EXPECT_EQ(host().LevelOf(c.message), c.level);
    }
    // Whatever step it ended at, the attempt gave back everything it acquired.
    EXPECT_TRUE(NothingHeld());
  }
}

TEST_F(MediaCodecTest, ASuccessfulAttemptReleasesInOrder) {
  bool supported = false;
  EXPECT_EQ(MediaCodec::IsHardwareDecodeSupported(kCodecH265, supported), 1);
  EXPECT_TRUE(supported);
  // The order matters: the device handle is closed while its manager still exists, and the library
  // is unloaded only after the manager obtained through it is gone, since releasing the manager
  // later would run unloaded code.
  const std::vector<std::string> releases = {
      "CoTaskMemFree",
      "IDirect3DDeviceManager9.CloseDeviceHandle",
      "IDirectXVideoDecoderService.Release",
      "IDirect3DDeviceManager9.Release",
      "FreeLibrary",
      "IDirect3DDevice9.Release",
      "IDirect3D9.Release"};
  // Keeps only the releasing calls, in the order they were made, so unrelated calls in between do
  // not disturb the comparison.
  std::vector<std::string> seen;
  for (auto& call : sim::Calls()) {
    if (std::find(releases.begin(), releases.end(), call) != releases.end()) seen.push_back(call);
  }
  // The device manager gives back its own reference to the device last, when it goes.
  std::vector<std::string> expected = releases;
  // Position 4 lies between the manager's release and FreeLibrary. The device release thus appears
  // twice: first the manager's reference, then the attempt's own after the library is unloaded.
  expected.insert(expected.begin() + 4, "IDirect3DDevice9.Release");
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(NothingHeld());
}

TEST_F(MediaCodecTest, TheDeviceIsAThrowAwayDeviceOnTheDesktopWindow) {
  bool supported = false;
  // The result is not checked, because the test is only about the arguments that reached
  // CreateDevice.
  MediaCodec::IsHardwareDecodeSupported(kCodecH265, supported);
  sim::DeviceCreation creation;
  ASSERT_TRUE(sim::LastDeviceCreation(&creation));
  EXPECT_EQ(creation.adapter, 0u);
  EXPECT_EQ(creation.deviceType, 1u);
  EXPECT_TRUE(creation.focusIsDesktopWindow);
  EXPECT_EQ(creation.behaviorFlags, 0x20u);
  EXPECT_EQ(creation.presentation.Windowed, 1);
  EXPECT_EQ(creation.presentation.SwapEffect, plat::D3DSWAPEFFECT_DISCARD);
  // Format, count and window stay zero: for a windowed device Direct3D 9 then takes the display's
  // current format and uses the focus window.
  EXPECT_EQ(creation.presentation.BackBufferFormat, 0u);
  EXPECT_EQ(creation.presentation.BackBufferCount, 0u);
  EXPECT_EQ(creation.presentation.hDeviceWindow, nullptr);
}

TEST_F(MediaCodecTest, Dxva2IsLoadedFromTheSystemDirectoryOnly) {
  auto config = sim::GetGraphics();
  // An unusual directory, so a path fixed in the code or a load by bare file name would fail the
  // comparison below.
  config.systemDirectory = "D:\\WINNT\\System32";
  sim::SetGraphics(config);
  bool supported = false;
  EXPECT_EQ(MediaCodec::IsHardwareDecodeSupported(kCodecH265, supported), 1);
  EXPECT_EQ(sim::LibraryLoads(), std::vector<std::string>{"D:\\WINNT\\System32\\dxva2.dll"});
  // A system directory that does not fit the path buffer is a failed query, not a cut path.
  config.systemDirectory = "C:\\" + std::string(300, 'x');
  // The path is now 303 characters long, more than the 260 of MAX_PATH.
  sim::SetGraphics(config);
  host().Clear();
  EXPECT_EQ(MediaCodec::IsHardwareDecodeSupported(kCodecH265, supported), 0);
  EXPECT_TRUE(host().HasMessage("get DXVA2 library path failed"));
  // Still the one load from the first attempt: the second ended before trying to load anything.
  EXPECT_EQ(sim::LibraryLoads().size(), 1u);
  EXPECT_TRUE(NothingHeld());
}

}  // namespace
