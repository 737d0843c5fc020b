// The library's watchers at rest and under a burst, in real time:
//   BM_IdleWatchers        start() with both watchers running (the USB device watcher, the
//                          Network List Manager subscription and the IPv4 change notification),
//                          a phone plugged in, the world settled (its pool at its resting size),
//                          then one second with nothing changing: the context
//                          switches of every thread but the measuring one (getrusage: the
//                          process's minus the measuring thread's), and the process's CPU time;
//   BM_NetworkEventBurst   10,000 connectivity changes of one network, each delivered to the
//                          host's network-changed callback, after a warm-up burst of the same
//                          size: events per second, and the heap in use before and after;
//   BM_IpChangeBurst       the same for 10,000 IPv4 interface changes, each broadcast as
//                          "network_state_changed_action".
// Run it pinned to one core (taskset -c 2 ./bench_watchers).
#include <benchmark/benchmark.h>

#if defined(__linux__)
#include <malloc.h>
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "BenchMain.h"
#include "NativeAPI.h"
#include "sim/Network.h"
#include "sim/Usb.h"
#include "sim/World.h"

namespace {

constexpr int kBurst = 10000;

std::atomic<std::uint64_t> g_changes{0};
std::atomic<std::uint64_t> g_events{0};

void DropLog(int32_t, const char*, const char*) {}
void CountEvent(const char* action, const char*) {
  if (std::strcmp(action, "network_state_changed_action") != 0) return;
  g_events.fetch_add(1, std::memory_order_release);
  g_events.notify_one();
}
void CountChange(int32_t value) {
  benchmark::DoNotOptimize(value);
  g_changes.fetch_add(1, std::memory_order_release);
  g_changes.notify_one();
}

// The process's CPU time, context switches and heap in use come from the C library of Linux;
// elsewhere they read 0 (not measured).
#if defined(__linux__)
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
constexpr int kProcess = RUSAGE_SELF;
constexpr int kThisThread = RUSAGE_THREAD;
long Switches(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}
long HeapInUseBytes() { return static_cast<long>(mallinfo2().uordblks); }
#else
double ProcessCpuSeconds() { return 0; }
constexpr int kProcess = 0;
constexpr int kThisThread = 1;
long Switches(int) { return 0; }
long HeapInUseBytes() { return 0; }
#endif

std::string g_network;

// Once per process: the library started with its watchers, a phone on USB, one network.
void World() {
  static bool ready = [] {
    log_func(&DropLog);
    broadcast_send_func(&CountEvent);
    start();
    SetNetWorkChangedCallback(&CountChange);
    sim::UsbPhoneConfig phone;
    sim::PlugUsbPhone(phone);
    g_network = sim::Networks().at(0).id;
    sim::WaitIdle();
    return true;
  }();
  (void)ready;
}

void WaitFor(std::atomic<std::uint64_t>& counter, std::uint64_t target) {
  for (;;) {
    std::uint64_t seen = counter.load(std::memory_order_acquire);
    if (seen >= target) return;
    counter.wait(seen, std::memory_order_acquire);
  }
}

void NetworkBurst() {
  std::uint64_t target = g_changes.load() + kBurst;
  for (int i = 0; i < kBurst; ++i) {
    sim::SetNetworkConnectivity(g_network, (i & 1) ? sim::kIpv4Internet : sim::kIpv4Internet | sim::kIpv4LocalNetwork);
  }
  WaitFor(g_changes, target);
}

void IpBurst() {
  std::uint64_t target = g_events.load() + kBurst;
  for (int i = 0; i < kBurst; ++i) sim::ChangeIpInterface(static_cast<std::uint32_t>(i % 8));
  WaitFor(g_events, target);
}

void BM_IdleWatchers(benchmark::State& state) {
  World();
  for (auto _ : state) {
    sim::WaitIdle();
    // The last worker to finish is still on its way back to sleep when WaitIdle returns, and
    // the platform's pool lets its idle workers beyond the resting ones go half a second
    // after their last work: the world at rest is the world after that.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    long process = Switches(kProcess);
    long self = Switches(kThisThread);
    double cpu = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["other_thread_switches"] =
        static_cast<double>((Switches(kProcess) - process) - (Switches(kThisThread) - self));
    state.counters["process_cpu_us"] = (ProcessCpuSeconds() - cpu) * 1e6;
  }
}
BENCHMARK(BM_IdleWatchers)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

template <void (*Burst)()>
void RunBurst(benchmark::State& state) {
  World();
  Burst();  // warm-up: queues and caches reach their working size
  sim::WaitIdle();
  long before = HeapInUseBytes();
  double cpu = ProcessCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) Burst();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpuSeconds = ProcessCpuSeconds() - cpu;
  sim::WaitIdle();
  state.counters["heap_growth_kb"] = static_cast<double>(HeapInUseBytes() - before) / 1024.0;
  state.counters["events_per_s"] = kBurst * static_cast<double>(state.iterations()) / seconds;
  state.counters["cpu_us_per_event"] = cpuSeconds * 1e6 / (kBurst * static_cast<double>(state.iterations()));
}

void BM_NetworkEventBurst(benchmark::State& state) { RunBurst<&NetworkBurst>(state); }
BENCHMARK(BM_NetworkEventBurst)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IpChangeBurst(benchmark::State& state) { RunBurst<&IpBurst>(state); }
BENCHMARK(BM_IpChangeBurst)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void Summary(const std::map<std::string, benchmain::Result>& results) {
  auto counter = [&results](const char* bench, const char* name) {
    auto it = results.find(bench);
    if (it == results.end()) return -1.0;
    auto c = it->second.counters.find(name);
    return c == it->second.counters.end() ? -1.0 : c->second;
  };
  std::printf("\n");
  if (double v = counter("BM_IdleWatchers", "other_thread_switches"); v >= 0) {
    benchmain::PrintTarget("thread wake-ups in 1 s idle, both watchers on", v, "", "<=", 0);
    std::printf("       (process CPU in that second: %.0fus)\n", counter("BM_IdleWatchers", "process_cpu_us"));
  }
  if (results.count("BM_NetworkEventBurst")) {
    benchmain::PrintTarget("heap growth over 10 x 10,000 network events",
                           counter("BM_NetworkEventBurst", "heap_growth_kb"), "kB", "<=", 16);
    std::printf("       (%.0f network events per second reach the host)\n",
                counter("BM_NetworkEventBurst", "events_per_s"));
  }
  if (results.count("BM_IpChangeBurst")) {
    benchmain::PrintTarget("heap growth over 10 x 10,000 IP interface changes",
                           counter("BM_IpChangeBurst", "heap_growth_kb"), "kB", "<=", 16);
    std::printf("       (%.0f interface changes per second are broadcast)\n",
                counter("BM_IpChangeBurst", "events_per_s"));
  }
}

}  // namespace

int main(int argc, char** argv) { return benchmain::Run(argc, argv, {}, Summary); }
