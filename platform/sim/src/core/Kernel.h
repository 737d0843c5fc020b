// The simulated kernel: clock, known threads, worker pool, timers and waitable objects.
//
// One lock (Kernel::mu) guards all of it. Every blocking call of the seam parks on a Waiter
// under that lock, which is what lets virtual time jump: `busy` counts the known threads that
// are running plus the worker callbacks queued but not yet finished; when it drops to zero
// and nothing holds time (WaitIdle), the earliest timer fires.
//
// The worker pool is sized by the work it runs: a callback gets a new worker only when no
// idle or starting worker will take it and fewer than kRunningWorkers run callbacks (a worker
// waiting in the world does not count as running), up to kMaxWorkers. Idle workers beyond
// kRestingWorkers end after kIdleWorkerLingerMs of real time without work. Queued work that
// no worker took for kStallCheckMs (callbacks that wait outside the world, on a host's own
// lock) gets one more worker, so that such waits cannot hold up the rest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/Win32.h"

namespace sim::detail {

struct Waiter;

// An event, a thread or a Bluetooth radio handle (a radio search or a radio it found), as a
// kernel object. Guarded by Kernel::mu.
struct KObject {
  enum class Kind { Event, Thread, RadioSearch, Radio } kind = Kind::Event;
  bool signaled = false;
  bool manualReset = true;
  plat::DWORD exitCode = 259;  // STILL_ACTIVE
  std::u16string name;
  std::list<Waiter*> waiters;
};

using TimerKey = std::pair<std::int64_t, std::uint64_t>;  // (due ms, sequence)

struct Waiter {
  std::condition_variable cv;
  bool done = false;
  bool known = false;
  plat::DWORD result = plat::WAIT_TIMEOUT;
  KObject* object = nullptr;
  bool hasTimer = false;
  TimerKey timer{};
};

class Kernel {
 public:
  static Kernel& Get();  // never destroyed: worker threads may outlive static destruction

  std::mutex mu;

  // --- all below guarded by mu ---
  std::int64_t NowMsLocked() const;
  // Adds a timer firing `fn` (under mu) once time reaches `dueMs`.
  TimerKey AddTimerLocked(std::int64_t dueMs, std::function<void()> fn);
  void RemoveTimerLocked(const TimerKey& key);
  // Parks the calling thread on `w` until it is done or `timeoutMs` have passed (< 0: no
  // limit).
  void BlockLocked(std::unique_lock<std::mutex>& lock, Waiter& w, std::int64_t timeoutMs);
  void WakeLocked(Waiter& w, plat::DWORD result);
  void SignalLocked(KObject& object);
  void PostLocked(std::function<void()> fn);
  void AfterBusyDropLocked();

  void AttachLocked();
  void DetachLocked();
  // Counts the calling host thread from its first use of the world in virtual time, so that
  // time cannot jump while it is between two steps of its own.
  void AutoAttachLocked();
  void AutoAttach();

  bool virtualTime = false;
  std::int64_t virtualNowMs = 0;
  std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
  int busy = 0;
  int holds = 0;
  std::map<TimerKey, std::function<void()>> timers;
  std::uint64_t timerSeq = 0;

  std::deque<std::function<void()>> queue;
  // Idle workers, the one that went idle last at the back; a worker handed work is taken out
  // at once, so that the next post counts it no more.
  struct IdleWorker {
    std::condition_variable cv;
    bool woken = false;
  };
  std::vector<IdleWorker*> idleWorkers;
  int wakingWorkers = 0;    // woken for work, not yet at it
  int startingWorkers = 0;  // made, not yet come for work
  int blockedWorkers = 0;   // inside a callback, waiting in the world
  int workerCount = 0;      // alive
  std::uint64_t workersMade = 0;  // ever, for their names
  std::uint64_t callbacksTaken = 0;  // by any worker, ever
  // The check for queued work that no worker takes (the timer thread makes it).
  bool stallCheckArmed = false;
  std::chrono::steady_clock::time_point stallCheckDue;
  std::uint64_t stallCheckTaken = 0;
  std::condition_variable idleCv;
  std::condition_variable timerCv;
  bool timerThreadStarted = false;

  std::unordered_map<std::uintptr_t, std::shared_ptr<KObject>> handles;
  std::uintptr_t nextHandle = 0x1000;
  std::map<std::u16string, std::weak_ptr<KObject>> named;
  plat::DWORD nextThreadId = 1;

  // Looks up a handle; null when it is not open.
  std::shared_ptr<KObject> FindLocked(plat::HANDLE handle);
  plat::HANDLE OpenLocked(std::shared_ptr<KObject> object);

  void StartTimerThreadLocked();
  // The wall clock's seconds when the world started.
  const std::int64_t systemStartSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();

 private:
  Kernel() = default;
  // Wakes an idle worker for queued work, or makes one if the pool's rules allow.
  void ServeQueueLocked();
  void SpawnWorkerLocked();
  void ArmStallCheckLocked();
  // The timer thread's stall check: false when nothing is due now.
  bool CheckStallLocked(std::chrono::steady_clock::time_point now);
};

// Keeps the simulation's module loaded for the rest of the process (HostProcess.cpp): its
// threads outlive any unload of the library that loaded it.
void PinModule();
// Windows: calls `release(record)` when the calling thread ends (HostProcess.cpp).
void ReleaseAtThreadEnd(void* record, void (*release)(void* record));
// Runs `body(argument)` on a new thread of the operating system's own kind, which nobody
// joins; false if none could be made (HostProcess.cpp).
bool StartNativeThread(void (*body)(void* argument), void* argument);

// Per-thread record of the world's threads.
struct ThreadInfo {
  bool known = false;
  // A host thread counted because it used the world in virtual time; it stops counting when
  // it ends.
  bool autoAttached = false;
  // DetachThread() or a ScopedDetach: not counted, not even when it uses the world.
  bool optedOut = false;
  // One of the platform's pool workers (it waits in the world only inside a callback).
  bool poolWorker = false;
  std::string name = "host";
  plat::DWORD lastError = 0;
  plat::DWORD id = 0;
  ~ThreadInfo();
};
ThreadInfo& CurrentThread();

}  // namespace sim::detail
