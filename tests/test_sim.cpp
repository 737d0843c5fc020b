// The simulated world itself: virtual time, kernel objects, threads, outcomes of calls.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "core/SimKit.h"
#include "plat/Win32.h"

using namespace plat;

namespace {

class SimTest : public testhost::WorldTest {};

TEST_F(SimTest, TimeStandsStillWhileTheDriverRuns) {
  static std::atomic<std::uint64_t> wokeAt{0};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        Sleep(250);
        wokeAt = sim::NowMs();
        return 3;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  auto start = sim::NowMs();
  // The driver is running: no amount of waiting outside the world lets time move.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(sim::NowMs(), start);
  EXPECT_EQ(wokeAt, 0u);
  sim::Advance(100);
  EXPECT_EQ(sim::NowMs(), start + 100);
  EXPECT_EQ(wokeAt, 0u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(wokeAt, start + 250);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_FALSE(CloseHandle(t));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SimTest, EventsWakeWaitersAndTimeOutsAreExact) {
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  auto start = sim::NowMs();
  EXPECT_EQ(WaitForSingleObject(manual, 15000), WAIT_TIMEOUT);
  EXPECT_EQ(sim::NowMs(), start + 15000);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);  // auto-reset consumed it
  EXPECT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // manual stays signalled
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7), 0), WAIT_FAILED);
  CloseHandle(manual);
  CloseHandle(autoReset);
}

TEST_F(SimTest, NamedEventIsOneKernelObject) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, u"m_pExitThreadHandle");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateEventW(nullptr, FALSE, FALSE, u"m_pExitThreadHandle");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_NE(a, b);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(SimTest, WaitIdleRunsQueuedWorkWithoutAdvancingTime) {
  static std::atomic<int> ran{0};
  sim::Post([](void*) { ++ran; }, nullptr);
  sim::detail::PostTaskAfter(500, [] { ++ran; });
  auto start = sim::NowMs();
  EXPECT_TRUE(sim::WaitIdle());
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(sim::NowMs(), start);
  sim::Advance(499);
  EXPECT_EQ(ran, 1);
  sim::Advance(1);
  EXPECT_TRUE(sim::WaitIdle());
  EXPECT_EQ(ran, 2);
}

TEST_F(SimTest, ThreadpoolCallbackRunsOnAWorker) {
  static std::string where;
  EXPECT_TRUE(TrySubmitThreadpoolCallback([](void*, void*) { where = sim::ThreadName(); },
                                          nullptr, nullptr));
  EXPECT_TRUE(sim::WaitIdle());
  EXPECT_EQ(where.rfind("worker-", 0), 0u);
  EXPECT_EQ(sim::ThreadName(), "host");
}

// The platform's workers: callbacks that wait, in the world or outside it, do not keep the
// queued ones from running, however many wait at once.
TEST_F(SimTest, CallbacksThatWaitInTheWorldDoNotHoldUpTheOthers) {
  static HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  static std::atomic<int> through{0};
  for (int i = 0; i < 12; ++i) {
    sim::Post([](void*) {
      WaitForSingleObject(gate, INFINITE);
      ++through;
    }, nullptr);
  }
  sim::Post([](void*) { SetEvent(gate); }, nullptr);  // queued behind the twelve
  EXPECT_TRUE(sim::WaitIdle());
  EXPECT_EQ(through, 12);
  CloseHandle(gate);
}

struct OutsideGate {
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  static inline int entered = 0;
  static inline bool open = false;
};

TEST_F(SimTest, CallbacksThatWaitOutsideTheWorldDoNotHoldUpTheOthers) {
  constexpr int kWaiting = 8;  // more than the workers that run callbacks at once
  for (int i = 0; i < kWaiting; ++i) {
    sim::Post([](void*) {
      sim::ScopedDetach outside;  // waits for the test, not for the world
      std::unique_lock<std::mutex> lock(OutsideGate::mu);
      ++OutsideGate::entered;
      OutsideGate::cv.notify_all();
      OutsideGate::cv.wait(lock, [] { return OutsideGate::open; });
    }, nullptr);
  }
  {
    sim::ScopedDetach outside;
    std::unique_lock<std::mutex> lock(OutsideGate::mu);
    // All of them in at once, each on a worker of its own (a safety limit, not a timing).
    EXPECT_TRUE(OutsideGate::cv.wait_for(lock, std::chrono::seconds(30),
                                         [] { return OutsideGate::entered == kWaiting; }));
    OutsideGate::open = true;
    OutsideGate::cv.notify_all();
  }
  EXPECT_TRUE(sim::WaitIdle());
}

TEST_F(SimTest, OutcomesApplyInOrderAndForTheirCount) {
  sim::SetOutcome("CreateEventW", sim::Outcome::Win32Error(ERROR_NOT_ENOUGH_MEMORY), 2);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  HANDLE ok = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(ok, nullptr);
  CloseHandle(ok);
  EXPECT_EQ(sim::CallCount("CreateEventW"), 3u);

  sim::SetOutcome("LockWorkStation", sim::Outcome::Win32Error(ERROR_ACCESS_DENIED), -1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(LockWorkStation());
  sim::ClearOutcomes();
  EXPECT_TRUE(LockWorkStation());
  EXPECT_TRUE(sim::GetWorkstation().locked);
  sim::UnlockWorkstation();
  EXPECT_FALSE(sim::GetWorkstation().locked);
}

std::mutex g_observedLock;
std::vector<std::string> g_observed;
void Observe(const char* call) {
  std::lock_guard<std::mutex> lock(g_observedLock);
  g_observed.push_back(call);
}

TEST_F(SimTest, TheCallObserverSeesEveryCallAsItIsRecorded) {
  sim::ClearCalls();
  EXPECT_EQ(sim::SetCallObserver(&Observe), nullptr);
  // A failing call is recorded and observed too, and the observer may read the world.
  sim::SetOutcome("SetEvent", sim::Outcome::Win32Error(ERROR_INVALID_HANDLE));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(SetEvent(event));
  std::thread other([] { LockWorkStation(); });
  {
    sim::ScopedDetach detach;
    other.join();
  }
  EXPECT_EQ(sim::SetCallObserver(nullptr), &Observe);
  CloseHandle(event);
  sim::UnlockWorkstation();
  std::lock_guard<std::mutex> lock(g_observedLock);
  EXPECT_EQ(g_observed, (std::vector<std::string>{"CreateEventW", "SetEvent", "LockWorkStation"}));
  EXPECT_EQ(sim::Calls(), (std::vector<std::string>{"CreateEventW", "SetEvent", "LockWorkStation"}));
}

TEST_F(SimTest, OperationOutcomes) {
  using K = sim::Outcome;
  auto make = [] {
    return sim::detail::StartOperation<int>("Test.Op", [] { return 1; });
  };
  sim::SetOutcome("Test.Op", K::Now());
  EXPECT_EQ(make().Status(), AsyncStatus::Completed);

  sim::SetOutcome("Test.Op", K::Throw(E_INVALIDARG, "The parameter is incorrect."));
  EXPECT_THROW(make(), hresult_error);

  sim::SetOutcome("Test.Op", K::Hold());
  auto held = make();
  sim::Advance(100000);
  EXPECT_EQ(held.Status(), AsyncStatus::Started);
  EXPECT_TRUE(sim::ReleaseHeld("Test.Op", K::Error(E_FAIL, "late")));
  EXPECT_FALSE(sim::ReleaseHeld("Test.Op"));
  EXPECT_TRUE(sim::WaitIdle());
  EXPECT_EQ(held.Status(), AsyncStatus::Error);

  auto normal = make();  // no outcome set: completes on a worker at once
  EXPECT_TRUE(sim::WaitIdle());
  EXPECT_EQ(normal.Status(), AsyncStatus::Completed);
  EXPECT_EQ(normal.GetResults(), 1);
}

TEST_F(SimTest, ResultIsComputedWhenTheOperationCompletes) {
  static int value = 1;
  sim::SetOutcome("Test.Op", sim::Outcome::After(10));
  auto op = sim::detail::StartOperation<int>("Test.Op", [] { return value; });
  value = 2;
  sim::Advance(10);
  EXPECT_TRUE(sim::WaitIdle());
  EXPECT_EQ(op.GetResults(), 2);
}

TEST_F(SimTest, TextConversionFollowsThePlatform) {
  char16_t wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xFF", 1, wide, 8), 1);
  EXPECT_EQ(wide[0], u'\xFFFD');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);  // NUL counted
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdefghij", 10, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char narrow[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xDC00", 1, narrow, 8), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\U0001F600", 2, narrow, 8), 4);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SimDefaults, DefaultWorldIsAPlainWorkingPc) {
  auto adapter = sim::GetBluetoothAdapter();
  EXPECT_TRUE(adapter.present);
  EXPECT_TRUE(adapter.radioOn);
  EXPECT_TRUE(adapter.centralRoleSupported);
  EXPECT_TRUE(adapter.peripheralRoleSupported);
  EXPECT_TRUE(adapter.advertisingStarts);
  EXPECT_EQ(adapter.address, 0x0012AB34CD56ull);
  EXPECT_FALSE(sim::IsVirtualTime());
  EXPECT_TRUE(LockWorkStation());
}

}  // namespace

namespace {

TEST(SimUnattached, HostThreadsThatAreNotAttachedStillWaitInVirtualTime) {
  sim::UseVirtualTime();
  sim::DetachThread();  // nothing the world knows of runs now
  auto start = sim::NowMs();
  plat::Sleep(1500);
  EXPECT_EQ(sim::NowMs(), start + 1500);
  // A completion scheduled while nothing runs happens at its virtual instant at once.
  sim::SetOutcome("Test.Op", sim::Outcome::After(250));
  auto op = sim::detail::StartOperation<int>("Test.Op", [] { return 3; });
  EXPECT_TRUE(sim::WaitIdle());
  EXPECT_EQ(op.Status(), plat::AsyncStatus::Completed);
  EXPECT_EQ(sim::NowMs(), start + 1750);
}

TEST(SimRealTime, WaitsAndCompletionsRunOnTheRealClock) {
  ASSERT_FALSE(sim::IsVirtualTime());
  sim::SetOutcome("Test.Op", sim::Outcome::After(5));
  auto op = sim::detail::StartOperation<int>("Test.Op", [] { return 9; });
  plat::HANDLE event = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
  op.Completed([event](auto&, plat::AsyncStatus) { plat::SetEvent(event); });
  EXPECT_EQ(plat::WaitForSingleObject(event, 60000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(op.GetResults(), 9);
  plat::HANDLE never = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
  EXPECT_EQ(plat::WaitForSingleObject(never, 2), plat::WAIT_TIMEOUT);
  plat::CloseHandle(event);
  plat::CloseHandle(never);
}

}  // namespace
