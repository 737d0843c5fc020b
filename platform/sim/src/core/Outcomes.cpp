// Outcomes of platform calls, held operations and the record of calls made.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#include "core/Kernel.h"
#include "core/SimKit.h"

namespace sim {

namespace {

// One entry of a call's queue: TakeOutcome uses up the front entry before it looks at the one
// behind it.
struct PlannedOutcome {
  Outcome outcome;
  int remaining;  // -1: until cleared
};

// The call record is a bounded ring so that a long run (a million messages) does not grow.
constexpr std::size_t kCallRecordLimit = 10000;

// One mutex covers all five containers. It isn't recursive, so code holding it must not run an
// observer, finish an operation or call Dispatch, which may lock it again.
struct Registry {
  std::mutex mu;
  std::map<std::string, std::deque<PlannedOutcome>> planned;           // guarded by mu
  std::map<std::string, std::deque<std::shared_ptr<detail::PendingOp>>> held;  // guarded by mu
  std::vector<std::shared_ptr<detail::PendingOp>> never;               // guarded by mu
  std::deque<std::string> calls;                                       // guarded by mu
  std::unordered_map<std::string, std::size_t> callCounts;             // guarded by mu
};

Registry& Reg() {
  static Registry* registry = new Registry();
  return *registry;
}

// A plain atomic, never destroyed: calls made while the process ends still find it.
std::atomic<CallObserver> g_observer{nullptr};

}  // namespace

// Outcomes for the same call queue up in order. With `times` 2, the next two calls get the outcome
// and the third falls back to Normal or to the next entry. A negative `times` never runs out, so
// entries queued behind it aren't reached until ClearOutcomes.
void SetOutcome(const std::string& call, const Outcome& outcome, int times) {
  if (times == 0) return;
  std::lock_guard<std::mutex> lock(Reg().mu);
  Reg().planned[call].push_back(PlannedOutcome{outcome, times < 0 ? -1 : times});
}

// Drops only outcomes not yet taken; operations already held or delayed keep their state.
void ClearOutcomes() {
  std::lock_guard<std::mutex> lock(Reg().mu);
  Reg().planned.clear();
}

std::size_t HeldCount(const std::string& call) {
  std::lock_guard<std::mutex> lock(Reg().mu);
  auto it = Reg().held.find(call);
  return it == Reg().held.end() ? 0 : it->second.size();
}

// Finishes the longest-held operation of `call`; returns false when none is held.
bool ReleaseHeld(const std::string& call, const Outcome& how) {
  std::shared_ptr<detail::PendingOp> op;
  {
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto it = Reg().held.find(call);
    // ReleaseHeld leaves an emptied queue in the map, so a found key doesn't mean an operation is
    // waiting.
    if (it == Reg().held.end() || it->second.empty()) return false;
    op = std::move(it->second.front());
    it->second.pop_front();
  }
  // Holding again would put the operation back in the queue, and the other kinds listed don't
  // describe how a started operation ends, so all of them become a plain completion on a worker.
  Outcome release = how;
  if (release.kind == Outcome::Kind::Hold || release.kind == Outcome::Kind::Normal ||
      release.kind == Outcome::Kind::Throw || release.kind == Outcome::Kind::Win32Error ||
      release.kind == Outcome::Kind::OutOfMemory) {
    release = Outcome::Async();
  }
  // Runs after the lock is released: Dispatch locks the registry for Never, and for Now it
  // completes the operation on this thread.
  detail::Dispatch(call, release, std::move(op));
  return true;
}

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(Reg().mu);
  return std::vector<std::string>(Reg().calls.begin(), Reg().calls.end());
}

// Counts every call since the last ClearCalls, also those the ring has dropped: after 10001 calls
// of one name this returns 10001 while Calls() lists 10000.
std::size_t CallCount(const std::string& call) {
  std::lock_guard<std::mutex> lock(Reg().mu);
  auto it = Reg().callCounts.find(call);
  return it == Reg().callCounts.end() ? 0 : it->second;
}

void ClearCalls() {
  std::lock_guard<std::mutex> lock(Reg().mu);
  Reg().calls.clear();
  Reg().callCounts.clear();
}

// Returns the previous observer so that a caller can put it back. A call that loaded the old
// pointer just before the exchange may still run it afterwards.
CallObserver SetCallObserver(CallObserver observer) {
  return g_observer.exchange(observer, std::memory_order_acq_rel);
}

namespace detail {

Outcome TakeOutcome(const std::string& call) {
  Kernel::Get().AutoAttach();
  Registry& r = Reg();
  Outcome outcome = Outcome::Normal();
  {
    std::lock_guard<std::mutex> lock(r.mu);
    r.calls.push_back(call);
    if (r.calls.size() > kCallRecordLimit) r.calls.pop_front();
    ++r.callCounts[call];
    auto it = r.planned.find(call);
    if (it != r.planned.end() && !it->second.empty()) {
      PlannedOutcome& next = it->second.front();
      outcome = next.outcome;
      // Entries with -1 skip the countdown and stay in front. `next` dangles after the pop and
      // must not be used below.
      if (next.remaining > 0 && --next.remaining == 0) it->second.pop_front();
      if (it->second.empty()) r.planned.erase(it);
    }
  }
  // Called without the lock, so the observer may itself use Calls, SetOutcome and the like.
  if (CallObserver observer = g_observer.load(std::memory_order_acquire)) observer(call.c_str());
  return outcome;
}

// An outcome of another kind is used up too, but the call then goes on as normal.
bool InjectedWin32Failure(const std::string& call) {
  Outcome outcome = TakeOutcome(call);
  if (outcome.kind == Outcome::Kind::Win32Error) {
    plat::SetLastError(outcome.win32);
    return true;
  }
  return false;
}

// A synchronous call has no operation that could end in Error, so an Error outcome is thrown just
// like Throw.
void ThrowIfInjected(const std::string& call) {
  Outcome outcome = TakeOutcome(call);
  if (outcome.kind == Outcome::Kind::Throw || outcome.kind == Outcome::Kind::Error) {
    throw plat::hresult_error(outcome.hresult, Utf16(outcome.message));
  }
  if (outcome.kind == Outcome::Kind::OutOfMemory) throw std::bad_alloc();
}

void Dispatch(const std::string& call, const Outcome& outcome, std::shared_ptr<PendingOp> op) {
  switch (outcome.kind) {
    case Outcome::Kind::Now:
      // Completes on the calling thread, so StartOperation returns an operation that has already
      // finished.
      op->Complete();
      return;
    case Outcome::Kind::Normal:
    case Outcome::Kind::Async:
    case Outcome::Kind::Throw:
    case Outcome::Kind::Win32Error:
    case Outcome::Kind::OutOfMemory:
      PostTask([op] { op->Complete(); });
      return;
    case Outcome::Kind::After:
      PostTaskAfter(outcome.delayMs, [op] { op->Complete(); });
      return;
    case Outcome::Kind::Never: {
      // The platform keeps a never-finishing operation (and whatever awaits it) alive, as a
      // real one stays referenced by its driver until the process ends.
      std::lock_guard<std::mutex> lock(Reg().mu);
      Reg().never.push_back(std::move(op));
      return;
    }
    case Outcome::Kind::Hold: {
      std::lock_guard<std::mutex> lock(Reg().mu);
      Reg().held[call].push_back(std::move(op));
      return;
    }
    case Outcome::Kind::Error: {
      // Copied here because `outcome` is a reference that may be gone by the time the task runs.
      std::u16string message = Utf16(outcome.message);
      plat::HRESULT code = outcome.hresult;
      PostTask([op, code, message] { op->Fail(code, message); });
      return;
    }
    case Outcome::Kind::Canceled:
      PostTask([op] { op->Cancel(); });
      return;
  }
}

}  // namespace detail
}  // namespace sim
