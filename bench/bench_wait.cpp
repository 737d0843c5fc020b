// The bounded wait in real time: how soon a waiting export wakes once another thread
// completes the operation, how far past its limit a time-out returns, and how much CPU the
// process spends while a thread waits.
//
// The world stays on real time (the default). Each sample is timed by hand; the figures are
// the medians of the samples of one run, reported as counters in microseconds.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/AsyncOp.h"
#include "BenchMain.h"
#include "core/SimKit.h"
#include "sim/World.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHeldCall = "Bench.Op";
constexpr const char* kNeverCall = "Bench.NeverOp";

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[i];
}

void SetPercentiles(benchmark::State& state, const char* prefix, const std::vector<double>& us) {
  std::string p(prefix);
  state.counters[p + "median_us"] = Percentile(us, 0.5);
  state.counters[p + "p90_us"] = Percentile(us, 0.9);
  state.counters[p + "max_us"] = Percentile(us, 1.0);
}

plat::IAsyncOperation<int> StartOp(const char* call) {
  return sim::detail::StartOperation<int>(call, [] { return 1; });
}

// Another thread that completes the held operation when asked: it lets the waiter get into
// its wait first, notes the time and releases the operation (the completion then runs on
// this thread, as a platform thread would run it).
class Completer {
 public:
  Completer() : thread_([this] { Loop(); }) {}
  ~Completer() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Arm(std::chrono::microseconds delay) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      armed_ = true;
      delay_ = delay;
    }
    cv_.notify_one();
  }
  // When the last completion started; read after the wait returned.
  Clock::time_point releasedAt() const { return releasedAt_.load(); }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return armed_ || quit_; });
      if (quit_) return;
      armed_ = false;
      auto delay = delay_;
      lock.unlock();
      std::this_thread::sleep_for(delay);
      releasedAt_.store(Clock::now());
      sim::ReleaseHeld(kHeldCall, sim::Outcome::Now());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool armed_ = false;                 // guarded by mu_
  bool quit_ = false;                  // guarded by mu_
  std::chrono::microseconds delay_{};  // guarded by mu_
  std::atomic<Clock::time_point> releasedAt_{};
  std::thread thread_;
};

// From just before the completion on the other thread to the return of wait_for.
void BM_WaitWakeUp(benchmark::State& state) {
  Completer completer;
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  std::int64_t failures = 0;
  for (auto _ : state) {
    sim::SetOutcome(kHeldCall, sim::Outcome::Hold());
    auto op = StartOp(kHeldCall);
    completer.Arm(std::chrono::microseconds(1000));
    plat::AsyncStatus status = nativeapi::wait_for(op, 10 * nativeapi::kOneSecond);
    Clock::time_point woke = Clock::now();
    if (status != plat::AsyncStatus::Completed) ++failures;
    Clock::duration latency = woke - completer.releasedAt();
    state.SetIterationTime(std::chrono::duration<double>(latency).count());
    samples.push_back(Micros(latency));
  }
  SetPercentiles(state, "wake_", samples);
  state.counters["not_completed"] = static_cast<double>(failures);
}

// A 10 ms limit on an operation that never completes: elapsed time minus the limit (negative
// when the wait returned before its limit; "early" counts those samples).
void BM_WaitTimeoutOvershoot(benchmark::State& state) {
  constexpr std::int64_t kLimit = 100000;  // 10 ms in 100 ns units
  sim::SetOutcome(kNeverCall, sim::Outcome::Never(), -1);
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  std::int64_t failures = 0;
  std::int64_t early = 0;
  std::minstd_rand random(12345);
  for (auto _ : state) {
    // Start at a random point of a millisecond: one wait after another would otherwise all
    // begin just after the millisecond tick the previous one ended on.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
    state.ResumeTiming();
    auto op = StartOp(kNeverCall);
    Clock::time_point start = Clock::now();
    plat::AsyncStatus status = nativeapi::wait_for(op, kLimit);
    Clock::duration elapsed = Clock::now() - start;
    if (status != plat::AsyncStatus::Started) ++failures;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    samples.push_back(Micros(elapsed) - 10000.0);
    if (samples.back() < 0) ++early;
  }
  sim::ClearOutcomes();
  SetPercentiles(state, "overshoot_", samples);
  state.counters["overshoot_min_us"] = Percentile(samples, 0.0);
  state.counters["not_timed_out"] = static_cast<double>(failures);
  state.counters["early"] = static_cast<double>(early);
}

double CpuMicros(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// CPU time of the whole process (every thread of the world included) across a 200 ms wait.
void BM_WaitCpu(benchmark::State& state) {
  constexpr std::int64_t kLimit = 2000000;  // 200 ms
  sim::SetOutcome(kNeverCall, sim::Outcome::Never(), -1);
  std::vector<double> process;
  std::vector<double> thread;
  std::vector<double> wall;
  for (auto _ : state) {
    auto op = StartOp(kNeverCall);
    double p0 = CpuMicros(CLOCK_PROCESS_CPUTIME_ID);
    double t0 = CpuMicros(CLOCK_THREAD_CPUTIME_ID);
    Clock::time_point start = Clock::now();
    nativeapi::wait_for(op, kLimit);
    Clock::duration elapsed = Clock::now() - start;
    process.push_back(CpuMicros(CLOCK_PROCESS_CPUTIME_ID) - p0);
    thread.push_back(CpuMicros(CLOCK_THREAD_CPUTIME_ID) - t0);
    wall.push_back(Micros(elapsed));
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  sim::ClearOutcomes();
  state.counters["process_cpu_median_us"] = Percentile(process, 0.5);
  state.counters["process_cpu_max_us"] = Percentile(process, 1.0);
  state.counters["thread_cpu_median_us"] = Percentile(thread, 0.5);
  state.counters["wall_median_us"] = Percentile(wall, 0.5);
}

// For scale: the same figures for a plain 200 ms sleep, which costs the kernel's own
// bookkeeping of blocking and waking a thread and nothing else.
void BM_SleepCpu(benchmark::State& state) {
  std::vector<double> process;
  std::vector<double> thread;
  for (auto _ : state) {
    double p0 = CpuMicros(CLOCK_PROCESS_CPUTIME_ID);
    double t0 = CpuMicros(CLOCK_THREAD_CPUTIME_ID);
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Clock::duration elapsed = Clock::now() - start;
    process.push_back(CpuMicros(CLOCK_PROCESS_CPUTIME_ID) - p0);
    thread.push_back(CpuMicros(CLOCK_THREAD_CPUTIME_ID) - t0);
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  state.counters["process_cpu_median_us"] = Percentile(process, 0.5);
  state.counters["thread_cpu_median_us"] = Percentile(thread, 0.5);
}

BENCHMARK(BM_WaitWakeUp)->UseManualTime()->Iterations(500)->Repetitions(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaitTimeoutOvershoot)
    ->UseManualTime()
    ->Iterations(100)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitCpu)->UseManualTime()->Iterations(5)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SleepCpu)->UseManualTime()->Iterations(5)->Repetitions(1)->Unit(benchmark::kMillisecond);

void Summary(const std::map<std::string, benchmain::Result>& results) {
  auto counter = [&results](const char* bench, const char* name) {
    auto it = results.find(bench);
    if (it == results.end()) return -1.0;
    auto c = it->second.counters.find(name);
    return c == it->second.counters.end() ? -1.0 : c->second;
  };
  std::printf("\n");
  if (double v = counter("BM_WaitWakeUp", "wake_median_us"); v >= 0) {
    benchmain::PrintTarget("wait_for wake-up after completion, median", v, "us", "<=", 50);
  }
  if (results.count("BM_WaitTimeoutOvershoot")) {
    double v = counter("BM_WaitTimeoutOvershoot", "overshoot_median_us");
    benchmain::PrintTarget("wait_for 10 ms time-out overshoot, median", v / 1000.0, "ms", "<", 2);
    std::printf("       (%.0f of the time-outs returned before their limit, the earliest by %.0fus)\n",
                counter("BM_WaitTimeoutOvershoot", "early"),
                -std::min(0.0, counter("BM_WaitTimeoutOvershoot", "overshoot_min_us")));
  }
  if (double v = counter("BM_WaitCpu", "process_cpu_median_us"); v >= 0) {
    // "No CPU while waiting": well under 1% of the 200 ms wait.
    benchmain::PrintTarget("process CPU during a 200 ms wait, median", v, "us", "<", 2000);
    if (double sleep = counter("BM_SleepCpu", "process_cpu_median_us"); sleep >= 0) {
      std::printf("       (a plain 200 ms sleep of one thread: %.1fus of process CPU)\n", sleep);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return benchmain::Run(argc, argv, {}, Summary); }
