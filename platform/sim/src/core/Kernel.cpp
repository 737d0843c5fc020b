// The simulated kernel and the Win32 calls of the seam built on it (events, waits, sleep,
// threads, the thread pool, clocks), plus the time and thread part of the control API.
#include "core/Kernel.h"

#include <algorithm>
#include <thread>

#include "core/SimKit.h"
#include "sim/World.h"

namespace sim::detail {

namespace {
// The pool (Kernel.h): workers running callbacks at once, workers at most, idle workers kept
// without a time limit, and the real time after which the others end.
constexpr int kRunningWorkers = 4;
constexpr int kMaxWorkers = 64;
constexpr int kRestingWorkers = 2;
constexpr auto kIdleWorkerLinger = std::chrono::milliseconds(500);
// Queued work that no worker took for this long gets one more worker.
constexpr auto kStallCheck = std::chrono::milliseconds(50);

// Runs `fn` on a new thread of the system's own kind (StartNativeThread) that nobody joins;
// false if none could be made.
template <class Fn>
bool StartDetached(Fn fn) {
  auto body = std::make_unique<Fn>(std::move(fn));
  bool started = StartNativeThread(
      [](void* record) {
        std::unique_ptr<Fn> owned(static_cast<Fn*>(record));
        (*owned)();
      },
      body.get());
  if (started) body.release();  // the thread owns it now
  return started;
}

#if defined(_WIN32)
// A plain pointer: the record itself is released at the thread's end (HostProcess.cpp).
thread_local ThreadInfo* t_thread = nullptr;
#else
thread_local ThreadInfo t_thread;
#endif
}  // namespace

#if defined(_WIN32)
ThreadInfo& CurrentThread() {
  if (!t_thread) {
    t_thread = new ThreadInfo();
    ReleaseAtThreadEnd(t_thread, [](void* record) { delete static_cast<ThreadInfo*>(record); });
  }
  return *t_thread;
}
#else
ThreadInfo& CurrentThread() { return t_thread; }
#endif

ThreadInfo::~ThreadInfo() {
  if (!autoAttached || !known) return;
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  known = false;
  autoAttached = false;
  --k.busy;
  k.AfterBusyDropLocked();
}

Kernel& Kernel::Get() {
  static Kernel* kernel = (PinModule(), new Kernel());
  return *kernel;
}

std::int64_t Kernel::NowMsLocked() const {
  if (virtualTime) return virtualNowMs;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               realStart)
      .count();
}

TimerKey Kernel::AddTimerLocked(std::int64_t dueMs, std::function<void()> fn) {
  TimerKey key{dueMs, ++timerSeq};
  bool earliest = timers.empty() || key < timers.begin()->first;
  timers.emplace(key, std::move(fn));
  if (!virtualTime) {
    StartTimerThreadLocked();
    if (earliest) timerCv.notify_one();
  }
  return key;
}

void Kernel::RemoveTimerLocked(const TimerKey& key) { timers.erase(key); }

void Kernel::AfterBusyDropLocked() {
  if (busy == 0) idleCv.notify_all();
  if (!virtualTime) return;
  // Virtual time moves only while nothing the world knows of runs.
  while (busy == 0 && holds == 0 && !timers.empty()) {
    auto it = timers.begin();
    virtualNowMs = std::max(virtualNowMs, it->first.first);
    auto fire = std::move(it->second);
    timers.erase(it);
    fire();
  }
}

void Kernel::BlockLocked(std::unique_lock<std::mutex>& lock, Waiter& w, std::int64_t timeoutMs) {
  AutoAttachLocked();
  w.known = CurrentThread().known;
  // Real deadlines keep the clock's own resolution: a deadline taken from whole
  // milliseconds of "now" would end waits up to a millisecond early.
  const auto realDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (timeoutMs >= 0 && virtualTime) {
    w.hasTimer = true;
    w.timer = AddTimerLocked(virtualNowMs + timeoutMs, [this, &w] {
      w.hasTimer = false;
      WakeLocked(w, plat::WAIT_TIMEOUT);
    });
  }
  if (w.known) --busy;
  // A worker that waits inside a callback runs nothing meanwhile: queued work may need
  // another worker.
  const bool pooled = CurrentThread().poolWorker;
  if (pooled) {
    ++blockedWorkers;
    if (!queue.empty()) ServeQueueLocked();
  }
  // Also for a thread the world does not count: its wait may be the only thing left to
  // move time for.
  AfterBusyDropLocked();
  while (!w.done) {
    if (timeoutMs >= 0 && !virtualTime) {
      if (w.cv.wait_until(lock, realDue) == std::cv_status::timeout && !w.done &&
          std::chrono::steady_clock::now() >= realDue) {
        WakeLocked(w, plat::WAIT_TIMEOUT);
      }
    } else {
      w.cv.wait(lock);
    }
  }
  if (pooled) --blockedWorkers;
}

void Kernel::WakeLocked(Waiter& w, plat::DWORD result) {
  if (w.done) return;
  if (w.hasTimer) {
    RemoveTimerLocked(w.timer);
    w.hasTimer = false;
  }
  if (w.object) {
    w.object->waiters.remove(&w);
    w.object = nullptr;
  }
  w.result = result;
  w.done = true;
  // The waker counts a known thread as running again before it even wakes, so that time
  // cannot jump in the gap between its wake-up and its first step.
  if (w.known) ++busy;
  w.cv.notify_one();
}

void Kernel::SignalLocked(KObject& object) {
  object.signaled = true;
  while (object.signaled && !object.waiters.empty()) {
    Waiter* w = object.waiters.front();
    if (!object.manualReset) object.signaled = false;
    WakeLocked(*w, plat::WAIT_OBJECT_0);
  }
}

void Kernel::PostLocked(std::function<void()> fn) {
  queue.push_back(std::move(fn));
  ++busy;
  ServeQueueLocked();
}

void Kernel::ServeQueueLocked() {
  // Work that a worker on its way will take.
  if (queue.size() <= static_cast<std::size_t>(wakingWorkers + startingWorkers)) return;
  if (!idleWorkers.empty()) {
    IdleWorker* idle = idleWorkers.back();
    idleWorkers.pop_back();
    idle->woken = true;
    ++wakingWorkers;
    idle->cv.notify_one();
    return;
  }
  const int running = workerCount - blockedWorkers;  // no worker is idle
  if (running < kRunningWorkers && workerCount < kMaxWorkers) {
    SpawnWorkerLocked();
  } else {
    // The workers that run take it when they are done, unless they are stuck: checked.
    ArmStallCheckLocked();
  }
}

void Kernel::ArmStallCheckLocked() {
  if (stallCheckArmed) return;
  stallCheckArmed = true;
  stallCheckTaken = callbacksTaken;
  stallCheckDue = std::chrono::steady_clock::now() + kStallCheck;
  StartTimerThreadLocked();
  if (!timerThreadStarted) stallCheckArmed = false;  // no thread to check: the next post arms it again
  timerCv.notify_one();
}

bool Kernel::CheckStallLocked(std::chrono::steady_clock::time_point now) {
  if (!stallCheckArmed || now < stallCheckDue) return false;
  if (queue.empty()) {
    stallCheckArmed = false;
    return true;
  }
  // No worker took any of the waiting work since the last check: one more worker.
  if (callbacksTaken == stallCheckTaken && workerCount < kMaxWorkers) SpawnWorkerLocked();
  stallCheckTaken = callbacksTaken;
  stallCheckDue = now + kStallCheck;
  return true;
}

void Kernel::SpawnWorkerLocked() {
  ++workerCount;
  ++startingWorkers;
  const std::uint64_t index = ++workersMade;
  bool started = StartDetached([this, index] {
    ThreadInfo& self = CurrentThread();
    self.known = true;
    self.poolWorker = true;
    self.name = "worker-" + std::to_string(index);
    std::unique_lock<std::mutex> lock(mu);
    --startingWorkers;
    self.id = nextThreadId++;
    for (;;) {
      if (queue.empty()) {
        // Idle until handed work. The first idle workers wait without a limit; the others
        // end after a while without work, unless they have become resting ones by then.
        IdleWorker idle;
        idleWorkers.push_back(&idle);
        bool resting = idleWorkers.size() <= static_cast<std::size_t>(kRestingWorkers);
        while (!idle.woken) {
          if (resting) {
            idle.cv.wait(lock);
          } else if (idle.cv.wait_for(lock, kIdleWorkerLinger) == std::cv_status::timeout &&
                     !idle.woken) {
            if (idleWorkers.size() <= static_cast<std::size_t>(kRestingWorkers)) {
              resting = true;
              continue;
            }
            idleWorkers.erase(std::find(idleWorkers.begin(), idleWorkers.end(), &idle));
            --workerCount;
            self.known = false;
            self.poolWorker = false;
            return;
          }
        }
        --wakingWorkers;
        continue;  // the work may have gone to a worker that was quicker
      }
      auto task = std::move(queue.front());
      queue.pop_front();
      ++callbacksTaken;
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A platform callback must never take a worker thread down.
      }
      task = nullptr;
      lock.lock();
      --busy;
      AfterBusyDropLocked();
    }
  });
  // Without a new worker the work waits for one that is running; the next post tries again.
  if (!started) {
    --workerCount;
    --startingWorkers;
  }
}

void Kernel::StartTimerThreadLocked() {
  if (timerThreadStarted) return;
  timerThreadStarted = true;
  bool started = StartDetached([this] {
    CurrentThread().name = "timer";
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (CheckStallLocked(now)) continue;
      // Timers are served here in real time only; in virtual time they fire as time jumps.
      if (!virtualTime && !timers.empty()) {
        auto it = timers.begin();
        auto due = realStart + std::chrono::milliseconds(it->first.first);
        if (now >= due) {
          auto fire = std::move(it->second);
          timers.erase(it);
          fire();
          continue;
        }
        timerCv.wait_until(lock, stallCheckArmed ? std::min(due, stallCheckDue) : due);
      } else if (stallCheckArmed) {
        timerCv.wait_until(lock, stallCheckDue);
      } else {
        timerCv.wait(lock);
      }
    }
  });
  if (!started) timerThreadStarted = false;  // the next timer tries again
}

void Kernel::AttachLocked() {
  ThreadInfo& self = CurrentThread();
  if (self.known) return;
  self.known = true;
  if (self.id == 0) self.id = nextThreadId++;
  ++busy;
}

void Kernel::DetachLocked() {
  ThreadInfo& self = CurrentThread();
  if (!self.known) return;
  self.known = false;
  self.autoAttached = false;
  --busy;
  AfterBusyDropLocked();
}

void Kernel::AutoAttachLocked() {
  ThreadInfo& self = CurrentThread();
  if (!virtualTime || self.known || self.optedOut) return;
  AttachLocked();
  self.autoAttached = true;
}

void Kernel::AutoAttach() {
  ThreadInfo& self = CurrentThread();
  if (self.known || self.optedOut) return;
  std::lock_guard<std::mutex> lock(mu);
  AutoAttachLocked();
}

std::shared_ptr<KObject> Kernel::FindLocked(plat::HANDLE handle) {
  auto it = handles.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == handles.end() ? nullptr : it->second;
}

plat::HANDLE Kernel::OpenLocked(std::shared_ptr<KObject> object) {
  std::uintptr_t value = nextHandle;
  nextHandle += 4;
  handles.emplace(value, std::move(object));
  return reinterpret_cast<plat::HANDLE>(value);
}

void PostTask(std::function<void()> fn) {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  k.PostLocked(std::move(fn));
}

void PostTaskAfter(std::uint32_t delayMs, std::function<void()> fn) {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  k.AddTimerLocked(k.NowMsLocked() + delayMs,
                   [&k, fn = std::move(fn)]() mutable { k.PostLocked(std::move(fn)); });
  // With nothing known running, virtual time moves on to it at once.
  k.AfterBusyDropLocked();
}

}  // namespace sim::detail

// ------------------------------------------------------------------------------------------
// The Win32 calls of the seam.

namespace plat {

using sim::detail::CurrentThread;
using sim::detail::InjectedWin32Failure;
using sim::detail::Kernel;
using sim::detail::KObject;
using sim::detail::Waiter;

DWORD GetLastError() { return CurrentThread().lastError; }
void SetLastError(DWORD code) { CurrentThread().lastError = code; }

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const char16_t* name) {
  if (InjectedWin32Failure("CreateEventW")) return nullptr;
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  std::u16string key = name ? std::u16string(name) : std::u16string();
  if (!key.empty()) {
    auto it = k.named.find(key);
    if (it != k.named.end()) {
      if (auto existing = it->second.lock()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return k.OpenLocked(std::move(existing));
      }
    }
  }
  auto object = std::make_shared<KObject>();
  object->kind = KObject::Kind::Event;
  object->manualReset = manualReset != FALSE;
  object->signaled = initialState != FALSE;
  object->name = key;
  if (!key.empty()) k.named[key] = object;
  SetLastError(ERROR_SUCCESS);
  return k.OpenLocked(std::move(object));
}

namespace {

// Runs `change` on the event behind `handle` under the kernel lock; FALSE and
// ERROR_INVALID_HANDLE when the handle is not an open event.
template <class Change>
BOOL WithEvent(HANDLE handle, Change&& change) {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  auto object = k.FindLocked(handle);
  if (!object || object->kind != KObject::Kind::Event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  change(k, *object);
  return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE event) {
  if (InjectedWin32Failure("SetEvent")) return FALSE;
  return WithEvent(event, [](Kernel& k, KObject& object) { k.SignalLocked(object); });
}

BOOL ResetEvent(HANDLE event) {
  return WithEvent(event, [](Kernel&, KObject& object) { object.signaled = false; });
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<KObject> closing;  // released after the lock: it may own the last name ref
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  auto it = k.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == k.handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  closing = std::move(it->second);
  k.handles.erase(it);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Kernel& k = Kernel::Get();
  std::unique_lock<std::mutex> lock(k.mu);
  auto object = k.FindLocked(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (object->signaled) {
    if (!object->manualReset) object->signaled = false;
    return WAIT_OBJECT_0;
  }
  if (milliseconds == 0) return WAIT_TIMEOUT;
  Waiter w;
  w.object = object.get();
  object->waiters.push_back(&w);
  k.BlockLocked(lock, w, milliseconds == INFINITE ? -1 : static_cast<std::int64_t>(milliseconds));
  return w.result;
}

void Sleep(DWORD milliseconds) {
  Kernel& k = Kernel::Get();
  std::unique_lock<std::mutex> lock(k.mu);
  if (milliseconds == 0) {
    lock.unlock();
    std::this_thread::yield();
    return;
  }
  Waiter w;
  k.BlockLocked(lock, w, milliseconds == INFINITE ? -1 : static_cast<std::int64_t>(milliseconds));
}

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD,
                    DWORD* threadId) {
  if (InjectedWin32Failure("CreateThread")) return nullptr;
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Kernel& k = Kernel::Get();
  std::shared_ptr<KObject> object = std::make_shared<KObject>();
  object->kind = KObject::Kind::Thread;
  HANDLE handle;
  DWORD id;
  {
    std::lock_guard<std::mutex> lock(k.mu);
    handle = k.OpenLocked(object);
    id = k.nextThreadId++;
    ++k.busy;  // the new thread counts as running from now on
  }
  bool started = false;
  try {
    started = sim::detail::StartDetached([&k, object, start, parameter, id] {
      auto& self = CurrentThread();
      self.known = true;
      self.id = id;
      self.name = "thread-" + std::to_string(id);
      DWORD rc = 0;
      try {
        rc = start(parameter);
      } catch (...) {
        rc = static_cast<DWORD>(E_FAIL);
      }
      std::lock_guard<std::mutex> lock(k.mu);
      object->exitCode = rc;
      k.SignalLocked(*object);
      self.known = false;
      --k.busy;
      k.AfterBusyDropLocked();
    });
  } catch (...) {
    // No memory for the thread's start.
  }
  if (!started) {
    std::lock_guard<std::mutex> lock(k.mu);
    --k.busy;
    k.handles.erase(reinterpret_cast<std::uintptr_t>(handle));
    k.AfterBusyDropLocked();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = id;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

DWORD GetCurrentThreadId() {
  auto& self = CurrentThread();
  if (self.id == 0) {
    Kernel& k = Kernel::Get();
    std::lock_guard<std::mutex> lock(k.mu);
    self.id = k.nextThreadId++;
  }
  return self.id;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  auto object = k.FindLocked(thread);
  if (!object || object->kind != KObject::Kind::Thread || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = object->exitCode;
  return TRUE;
}

BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, void* context, void*) {
  if (InjectedWin32Failure("TrySubmitThreadpoolCallback")) return FALSE;
  if (!callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::detail::PostTask([callback, context] { callback(nullptr, context); });
  return TRUE;
}

std::uint64_t GetTickCount64() {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  return static_cast<std::uint64_t>(k.NowMsLocked());
}

std::int64_t GetSystemTimeSeconds() {
  // The world's wall clock starts at the real time the world started and runs with its
  // (possibly virtual) clock.
  return Kernel::Get().systemStartSeconds + static_cast<std::int64_t>(GetTickCount64() / 1000);
}

}  // namespace plat

// ------------------------------------------------------------------------------------------
// Time and threads of the control API.

namespace sim {

using detail::Kernel;

void UseVirtualTime() {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  if (!k.virtualTime) {
    k.virtualNowMs = k.NowMsLocked();
    k.virtualTime = true;
  }
  k.AttachLocked();
}

void UseRealTime() {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  if (!k.virtualTime) return;
  // Real time continues from the virtual instant.
  k.realStart = std::chrono::steady_clock::now() - std::chrono::milliseconds(k.virtualNowMs);
  k.virtualTime = false;
  // Timers set in virtual time are served by the real clock from now on.
  if (!k.timers.empty()) {
    k.StartTimerThreadLocked();
    k.timerCv.notify_all();
  }
}

bool IsVirtualTime() {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  return k.virtualTime;
}

std::uint64_t NowMs() {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  return static_cast<std::uint64_t>(k.NowMsLocked());
}

void Advance(std::uint32_t ms) { plat::Sleep(ms); }

bool WaitIdle(std::uint32_t realTimeoutMs) {
  Kernel& k = Kernel::Get();
  std::unique_lock<std::mutex> lock(k.mu);
  bool known = detail::CurrentThread().known;
  if (known) --k.busy;
  ++k.holds;
  bool settled = k.idleCv.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                   [&k] { return k.busy == 0; });
  --k.holds;
  if (known) ++k.busy;
  k.AfterBusyDropLocked();
  return settled;
}

void AttachThread() {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  detail::CurrentThread().optedOut = false;
  k.AttachLocked();
}

void DetachThread() {
  Kernel& k = Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  detail::CurrentThread().optedOut = true;
  k.DetachLocked();
}

ScopedDetach::ScopedDetach()
    : wasAttached_(detail::CurrentThread().known), wasOptedOut_(detail::CurrentThread().optedOut) {
  DetachThread();
}

ScopedDetach::~ScopedDetach() {
  if (wasAttached_) {
    AttachThread();
  } else {
    detail::CurrentThread().optedOut = wasOptedOut_;
  }
}

std::string ThreadName() { return detail::CurrentThread().name; }

void Post(void (*fn)(void*), void* context) {
  if (!fn) return;
  detail::PostTask([fn, context] { fn(context); });
}

}  // namespace sim
