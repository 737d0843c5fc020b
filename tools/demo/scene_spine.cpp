// The library frame: start and stop, how log lines reach the host, locking the workstation,
// and the sleep and wake-up notices.
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Demo.h"
#include "sim/Usb.h"
#include "sim/World.h"

namespace {

// The device watchers that run (started, or done enumerating): the USB phone watcher goes
// with the context.
int RunningWatchers() {
  int running = 0;
  for (const auto& watcher : sim::DeviceWatchers()) running += watcher.status == 1 || watcher.status == 2;
  return running;
}

}  // namespace

DEMO_SCENE(10, lifecycle, "Start, stop and start again") {
  const auto& api = demo.api();

  demo.Step("The host stops the library");
  demo.Say("stop() ends the process-wide context and everything it runs.");
  api.stop();
  demo.Settle();
  demo.Say("Device watchers running: %d.", RunningWatchers());
  demo.Expect(RunningWatchers() == 0, "the USB phone watcher stopped with the context");

  demo.Step("The host starts it again");
  demo.Say("start() builds a fresh context. The network-changed callback went with the old "
           "one, so the host installs its callbacks again.");
  api.start();
  demo.InstallCallbacks();
  demo.Settle();
  demo.Say("Device watchers running: %d.", RunningWatchers());
  demo.Expect(RunningWatchers() == 1, "a fresh context with its USB phone watcher");

  demo.Step("A second start changes nothing");
  api.start();
  demo.Settle();
  demo.Say("No new context, so nothing to report.");
}

namespace {

// A log sink that throws for every line but the library's own fallback line. A C host
// cannot throw; a C++ host's sink might, and the library must carry on regardless.
std::atomic<int> g_thrown{0};
std::atomic<int> g_fallbacks{0};
std::mutex g_lastLineLock;
std::string g_lastLine;  // guarded by g_lastLineLock

void ThrowingLogSink(int32_t, const char*, const char* text) {
  if (text && std::strcmp(text, "_vsnprintf_s error") == 0) {
    ++g_fallbacks;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(g_lastLineLock);
    g_lastLine = text ? text : "";
  }
  ++g_thrown;
  throw std::runtime_error("log sink is full");
}

}  // namespace

DEMO_SCENE(11, logging, "Log lines as the host receives them") {
  const auto& api = demo.api();

  demo.Step("Every line names its source file and line");
  demo.Say("A log line arrives as level, tag and the text \"File.cpp:<line> message\": "
           "watch the context go and come back.");
  api.stop();
  api.start();
  demo.InstallCallbacks();
  demo.Settle();

  demo.Step("A host without a log sink");
  demo.Say("With no log callback installed the library drops its lines and works as before.");
  api.log_func(nullptr);
  api.stop();
  api.start();
  demo.Settle();
  demo.InstallCallbacks();
  demo.Say("stop() and start() ran; their lines went nowhere.");

  demo.Step("A log sink that throws");
  demo.Say("The sink throws for every line; the library catches it and sends exactly one "
           "\"_vsnprintf_s error\" line in its place.");
  g_thrown = 0;
  g_fallbacks = 0;
  api.log_func(&ThrowingLogSink);
  api.stop();
  api.start();
  demo.Settle();
  demo.InstallCallbacks();
  std::string last;
  {
    std::lock_guard<std::mutex> lock(g_lastLineLock);
    last = g_lastLine;
  }
  demo.Say("The sink threw %d time(s), last on \"%s\"; the library sent %d fallback line(s).",
           g_thrown.load(), last.c_str(), g_fallbacks.load());
  demo.Expect(g_thrown > 0, "the throwing sink is called");
  demo.Expect(g_fallbacks == g_thrown, "one \"_vsnprintf_s error\" line for each throw");
}

DEMO_SCENE(12, lock_screen, "Locking the workstation") {
  const auto& api = demo.api();

  demo.Step("The user locks the PC from the phone, twice");
  demo.Result("LockScreen()", api.LockScreen());
  demo.Result("LockScreen()", api.LockScreen());
  auto ws = sim::GetWorkstation();
  demo.Say("Desktop locked: %s, locked %u time(s): the second call knew it was locked already.",
           ws.locked ? "yes" : "no", ws.lockCount);
  demo.Expect(ws.locked && ws.lockCount == 1, "two LockScreen() calls lock the desktop once");

  demo.Step("The user signs back in");
  sim::UnlockWorkstation();
  demo.Say("The companion app hears of the unlock and tells the library: OnLockScreen(0).");
  api.OnLockScreen(0);
  demo.Expect(!sim::GetWorkstation().locked, "the desktop is unlocked");

  demo.Step("The platform refuses to lock");
  demo.Say("LockWorkStation fails with ERROR_ACCESS_DENIED (5) once.");
  sim::SetOutcome("LockWorkStation", sim::Outcome::Win32Error(5));
  std::uint8_t refused = api.LockScreen();
  demo.Result("LockScreen()", refused);
  demo.Expect(refused == 0 && !sim::GetWorkstation().locked, "a refused lock returns 0");
  demo.Say("Nothing was recorded as locked, so the next call tries again:");
  std::uint8_t again = api.LockScreen();
  demo.Result("LockScreen()", again);
  ws = sim::GetWorkstation();
  demo.Say("Desktop locked: %s, locked %u time(s).", ws.locked ? "yes" : "no", ws.lockCount);
  demo.Expect(again == 1 && ws.lockCount == 2, "the call after a refusal locks");

  demo.Step("Locked already, by the user");
  sim::UnlockWorkstation();
  api.OnLockScreen(0);
  demo.Say("The user locks the desktop by hand; the companion app passes that on with "
           "OnLockScreen(1).");
  api.OnLockScreen(1);
  std::size_t callsBefore = sim::CallCount("LockWorkStation");
  demo.Result("LockScreen()", api.LockScreen());
  demo.Say("LockWorkStation was not called again.");
  demo.Expect(sim::CallCount("LockWorkStation") == callsBefore,
              "LockScreen() after OnLockScreen(1) does not lock");

  sim::UnlockWorkstation();
  api.OnLockScreen(0);
}

DEMO_SCENE(13, hibernate, "The PC sleeps and wakes up") {
  const auto& api = demo.api();

  demo.Step("The PC goes to sleep");
  demo.Say("NetWorkHibernate(): the network manager and the IP change notifier keep quiet "
           "about the network coming and going while the PC sleeps.");
  api.NetWorkHibernate();
  int asleep = api.GetCurrentNetWorkType();
  demo.Result("GetCurrentNetWorkType() while asleep", asleep);
  demo.Expect(asleep == -1, "no network type while the PC sleeps");
  demo.Wait(5000);
  demo.Say("Five seconds of sleep later...");

  demo.Step("The PC wakes up");
  demo.Say("NetWorkByWakeup(): network changes are reported again.");
  api.NetWorkByWakeup();
  demo.Settle();
  int awake = api.GetCurrentNetWorkType();
  demo.Result("GetCurrentNetWorkType()", awake);
  demo.Expect(awake != -1, "the network type is known again");
}
