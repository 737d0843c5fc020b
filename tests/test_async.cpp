// The bounded wait, fire-and-forget operations, awaitable int32 operations and
// resume_background, on operations of the simulated platform, in virtual time.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/AsyncOp.h"
#include "Harness.h"
#include "core/Log.h"
#include "core/SimKit.h"

using namespace nativeapi;
using plat::AsyncStatus;

namespace {

class AsyncTest : public testhost::WorldTest {};

// An outcome set under the name "Test.Op" decides how the operation started here ends, so each
// test sets it before calling this. The lambda only supplies the value that GetResults gives after
// a success.
plat::IAsyncOperation<std::int32_t> TestOp(std::int32_t value = 7) {
  return sim::detail::StartOperation<std::int32_t>("Test.Op", [value] { return value; });
}

TEST_F(AsyncTest, CompletedBeforeInstallReturnsAtOnce) {
  sim::SetOutcome("Test.Op", sim::Outcome::Now());
  auto op = TestOp();
  // The operation has to be finished before wait_for sees it, otherwise the unchanged clock below
  // would not prove that a finished operation is answered without waiting.
  ASSERT_EQ(op.Status(), AsyncStatus::Completed);
  auto before = sim::NowMs();
  EXPECT_EQ(wait_for(op, 150000000), AsyncStatus::Completed);
  EXPECT_EQ(sim::NowMs(), before);
  EXPECT_EQ(op.GetResults(), 7);
}

TEST_F(AsyncTest, LimitsAreWholeMillisecondsOfTheirHundredNanosecondUnits) {
  struct Case {
    std::int64_t limit;
    // Limits count units of 100 ns, 10000 to the millisecond, and the remainder is dropped: 19999
    // waits 1 ms, while 9999 gives 0 ms and returns Started with the clock unmoved.
    std::uint64_t waitedMs;
  } cases[] = {{10000000, 1000}, {150000000, 15000}, {19999, 1}, {9999, 0}, {0, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.limit);
    sim::SetOutcome("Test.Op", sim::Outcome::Never());
    auto op = TestOp();
    auto before = sim::NowMs();
    EXPECT_EQ(wait_for(op, c.limit), AsyncStatus::Started);
    EXPECT_EQ(sim::NowMs() - before, c.waitedMs);
  }
}

TEST_F(AsyncTest, CompletionInsideTheLimitEndsTheWaitThen) {
  sim::SetOutcome("Test.Op", sim::Outcome::After(300));
  auto op = TestOp(11);
  auto before = sim::NowMs();
  EXPECT_EQ(wait_for(op, 10000000), AsyncStatus::Completed);
  EXPECT_EQ(sim::NowMs() - before, 300u);
  EXPECT_EQ(op.GetResults(), 11);
}

TEST_F(AsyncTest, ErrorAndCanceledAreReportedNotRead) {
  sim::SetOutcome("Test.Op", sim::Outcome::Error(plat::E_ACCESSDENIED, "denied"));
  auto failed = TestOp();
  // wait_for returns the bare status even for a failure. The error code and message come out only
  // when GetResults raises them.
  EXPECT_EQ(wait_for(failed, 10000000), AsyncStatus::Error);
  try {
    failed.GetResults();
    FAIL() << "GetResults of an operation in Error must raise its failure";
  } catch (const plat::hresult_error& e) {
    EXPECT_EQ(e.code(), plat::E_ACCESSDENIED);
    EXPECT_EQ(e.message(), u"denied");
  }
  sim::SetOutcome("Test.Op", sim::Outcome::Canceled());
  auto canceled = TestOp();
  EXPECT_EQ(wait_for(canceled, 10000000), AsyncStatus::Canceled);
  EXPECT_THROW(canceled.GetResults(), plat::hresult_error);
}

TEST_F(AsyncTest, LateCompletionAfterTimeOutIsSafe) {
  sim::SetOutcome("Test.Op", sim::Outcome::Hold());
  {
    auto op = TestOp();
    EXPECT_EQ(wait_for(op, 10000000), AsyncStatus::Started);
  }  // the waiter drops its reference; the platform still holds the operation
  // The operation outlived both the wait and the local reference, so the release below completes
  // it when the wait_for call that watched it has long returned. Its completion must not depend on
  // anything in that call's stack frame.
  ASSERT_EQ(sim::HeldCount("Test.Op"), 1u);
  EXPECT_TRUE(sim::ReleaseHeld("Test.Op"));
  EXPECT_TRUE(sim::WaitIdle());
}

TEST_F(AsyncTest, SecondCompletedHandlerIsRefused) {
  sim::SetOutcome("Test.Op", sim::Outcome::Never());
  auto op = TestOp();
  // This takes the operation's single handler slot. The operation never finishes, so the refusal
  // below comes from the slot being taken and not from a completion.
  op.Completed([](auto&, AsyncStatus) {});
  EXPECT_THROW(op.Completed([](auto&, AsyncStatus) {}), plat::hresult_error);
}

// A component with a fire-and-forget member operation, as the components of the library do.
struct Component : std::enable_shared_from_this<Component> {
  std::string beforeThread, afterThread;
  std::atomic<int> result{0};
  std::string failure;
  // Counts instances across all tests, which shows whether a suspended coroutine still keeps its
  // component after the test dropped its own pointer.
  static inline std::atomic<int> alive{0};
  Component() { ++alive; }
  ~Component() { --alive; }

  fire_and_forget Run() {
    // This copy lives in the coroutine frame until the body ends. Without it, a caller dropping
    // its pointer during a co_await would leave the later member writes on a destroyed object.
    auto strong = shared_from_this();
    beforeThread = sim::ThreadName();
    // Run gives its caller no operation to query, so a failure raised by either co_await has to be
    // caught and logged here.
    try {
      auto op = TestOp(5);
      std::int32_t value = co_await op;
      afterThread = sim::ThreadName();
      auto failing = TestOp();
      // Stored before the second co_await, so the value stands even if that operation fails or
      // never completes.
      result = value;
      co_await failing;
    } catch (const plat::hresult_error& e) {
      failure = std::to_string(e.code());
      NLOG_HRESULT(kTagBle, "Run Exception", e);
    }
  }

  // There is no catch here: a failure leaves the body and becomes the Error status of the returned
  // operation. On success the value is doubled, so 21 comes back as 42.
  plat::IAsyncOperation<std::int32_t> SendAsync(std::int32_t value) {
    auto strong = shared_from_this();
    auto op = TestOp(value);
    std::int32_t got = co_await op;
    co_return got * 2;
  }

  plat::IAsyncOperation<std::int32_t> BackgroundAsync() {
    auto strong = shared_from_this();
    co_await resume_background();
    afterThread = sim::ThreadName();
    co_return 1;
  }
};

TEST_F(AsyncTest, FireAndForgetRunsEagerlyThenOnThePlatformThreadAndCatchesFailures) {
  sim::SetOutcome("Test.Op", sim::Outcome::After(100));
  // Outcomes queue up under one name: the first operation in Run completes after 100 ms, and the
  // second takes this error.
  sim::SetOutcome("Test.Op", sim::Outcome::Error(plat::E_FAIL, "boom"));
  std::weak_ptr<Component> weak;
  {
    auto c = std::make_shared<Component>();
    weak = c;
    c->Run();
    // The body runs on the caller's thread up to its first suspension, so this string is already
    // written when Run returns.
    EXPECT_EQ(c->beforeThread, "host");
  }
  // The operation holds its component while it runs.
  EXPECT_EQ(Component::alive, 1);
  sim::Advance(100);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Component::alive, 0);
  EXPECT_TRUE(host().HasMessage("Run Exception HRESULT:boom(80004005)"));
}

TEST_F(AsyncTest, FireAndForgetContinuesOnTheCompletingWorker) {
  // Held, so that the operation is certainly still running when the coroutine awaits it.
  sim::SetOutcome("Test.Op", sim::Outcome::Hold());
  sim::SetOutcome("Test.Op", sim::Outcome::Never());
  auto c = std::make_shared<Component>();
  c->Run();
  ASSERT_TRUE(sim::ReleaseHeld("Test.Op", sim::Outcome::Async()));
  ASSERT_TRUE(sim::WaitIdle());
  // rfind with position 0 can match only at the start, so this is a prefix test; any other name
  // gives npos.
  EXPECT_EQ(c->afterThread.rfind("worker-", 0), 0u) << c->afterThread;
  EXPECT_EQ(c->result, 5);
}

TEST_F(AsyncTest, AwaitableOperationCompletesWithItsResult) {
  auto c = std::make_shared<Component>();
  sim::SetOutcome("Test.Op", sim::Outcome::After(50));
  auto op = c->SendAsync(21);
  EXPECT_EQ(wait_for(op, 10000000), AsyncStatus::Completed);
  EXPECT_EQ(op.GetResults(), 42);
  // A synchronously completing platform operation needs no suspension at all.
  sim::SetOutcome("Test.Op", sim::Outcome::Now());
  auto now = c->SendAsync(4);
  EXPECT_EQ(now.Status(), AsyncStatus::Completed);
  EXPECT_EQ(now.GetResults(), 8);
}

TEST_F(AsyncTest, AwaitableOperationEndsInErrorOnAPlatformFailure) {
  auto c = std::make_shared<Component>();
  sim::SetOutcome("Test.Op", sim::Outcome::Error(plat::E_ACCESSDENIED, "denied"));
  auto op = c->SendAsync(1);
  EXPECT_EQ(wait_for(op, 10000000), AsyncStatus::Error);
  sim::SetOutcome("Test.Op", sim::Outcome::Throw(plat::E_INVALIDARG, "bad"));
  auto thrown = c->SendAsync(1);
  // Checked without a wait: the operation is already in Error when SendAsync returns, and the
  // exception does not reach the caller.
  EXPECT_EQ(thrown.Status(), AsyncStatus::Error);
}

TEST_F(AsyncTest, ResumeBackgroundMovesToAWorker) {
  auto c = std::make_shared<Component>();
  auto op = c->BackgroundAsync();
  EXPECT_EQ(wait_for(op, 10000000), AsyncStatus::Completed);
  EXPECT_EQ(c->afterThread.rfind("worker-", 0), 0u);
}

TEST_F(AsyncTest, ManyConcurrentWaitsAllEndTogether) {
  // Several host threads waiting at once on operations that never finish: all give up
  // after their own limit.
  constexpr int kThreads = 4;
  std::atomic<int> timedOut{0};
  std::vector<plat::HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(plat::CreateThread(
        nullptr, 0,
        [](void* p) -> plat::DWORD {
          sim::SetOutcome("Test.Op", sim::Outcome::Never());
          auto op = TestOp();
          // p points to the test's local counter, which stays valid because the test waits for
          // every thread before it returns.
          if (wait_for(op, 10000000) == AsyncStatus::Started) ++*static_cast<std::atomic<int>*>(p);
          return 0;
        },
        &timedOut, 0, nullptr));
  }
  auto before = sim::NowMs();
  for (auto t : threads) {
    EXPECT_EQ(plat::WaitForSingleObject(t, plat::INFINITE), plat::WAIT_OBJECT_0);
    plat::CloseHandle(t);
  }
  EXPECT_EQ(timedOut, kThreads);
  // The waits overlap in virtual time: four limits of 1 s take 1000 ms together, not 4000.
  EXPECT_EQ(sim::NowMs() - before, 1000u);
}

}  // namespace

namespace {

TEST_F(AsyncTest, AHostThreadOfItsOwnWaitsInVirtualTimeLikeTheDriver) {
  // A thread the host made itself, that never attached: from its first platform call it is
  // counted, so the completion due at 2 s cannot overtake its 1 s wait.
  struct Result {
    // Starts as a value the test does not expect, so a thread that never stored its status would
    // fail the check.
    plat::AsyncStatus status = plat::AsyncStatus::Completed;
    std::uint64_t waited = 0;
  } result;
  auto start = sim::NowMs();
  std::thread other([&result] {
    sim::SetOutcome("Test.Op", sim::Outcome::After(2000));
    auto op = TestOp();
    auto before = sim::NowMs();
    result.status = wait_for(op, 10000000);
    result.waited = sim::NowMs() - before;
  });
  {
    // join is not a platform wait, so this thread would still count as running and hold virtual
    // time back. Detached for the join, it lets the other thread's wait run out.
    sim::ScopedDetach detach;
    other.join();
  }
  EXPECT_EQ(result.status, plat::AsyncStatus::Started);
  EXPECT_EQ(result.waited, 1000u);
  // Once that thread ended nothing ran any more, and the completion took place at its 2 s.
  EXPECT_EQ(sim::NowMs() - start, 2000u);
}

}  // namespace
