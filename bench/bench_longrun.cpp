// A long run of the library on the simulated platform, as a host's test suite drives it: does
// any record grow with the number of events? In virtual time (the world's clock jumps over
// the library's waits), the heap in use (mallinfo2, every arena) after each quarter of
//   BM_MixedEvents       100,000 events of eight kinds in turn: a connectivity change, an IPv4
//                        interface change, a radio check (OnHardWareChanged), a phone plugged
//                        in and pulled out on USB, GetCurrentNetWorkType, a progress toast
//                        update and a network category change; the world settles after each;
//   BM_StartStopCycles   10,000 cycles of stop() and start() (the context, its network
//                        manager, radio check, decode probe and IP change notifier, and the
//                        USB watcher), the world settling after each,
// against the heap after a warm-up of the same kind (caches and pools at their working
// size). Run it pinned to one core (taskset -c 3 ./bench_longrun).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "BenchMain.h"
#include "NativeAPI.h"
#include "sim/Network.h"
#include "sim/Usb.h"
#include "sim/World.h"

namespace {

void DropLog(int32_t, const char*, const char*) {}
void DropEvent(const char*, const char*) {}
void DropChange(int32_t) {}

constexpr const char* kProgressXml =
    "<toast><visual><binding template=\"ToastGeneric\"><text>{textTitle}</text>"
    "<text>{textContent}</text><progress title=\"{progressTitle}\" value=\"{progressValue}\" "
    "valueStringOverride=\"{progressValueString}\" status=\"{progressStatus}\"/>"
    "</binding></visual></toast>";

std::string g_network;

long HeapInUse() { return static_cast<long>(mallinfo2().uordblks); }

long Threads() {
  long value = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "Threads:", 8) == 0) std::sscanf(line + 8, "%ld", &value);
    }
    std::fclose(f);
  }
  return value;
}

void World() {
  static bool ready = [] {
    sim::UseVirtualTime();
    log_func(&DropLog);
    broadcast_send_func(&DropEvent);
    start();
    SetNetWorkChangedCallback(&DropChange);
    notify_show_progress(kProgressXml, "p", "transfers", "Sending photos", "3 photos", "0.1",
                         "photos.zip", "1/3", "Sending...", 0);
    g_network = sim::Networks().at(0).id;
    sim::WaitIdle();
    return true;
  }();
  (void)ready;
}

void MixedEvent(int i) {
  static const sim::UsbPhoneConfig phone;
  switch (i % 8) {
    case 0:
      sim::SetNetworkConnectivity(g_network, (i & 8) ? sim::kIpv4Internet
                                                     : sim::kIpv4Internet | sim::kIpv4LocalNetwork);
      break;
    case 1: sim::ChangeIpInterface(static_cast<std::uint32_t>(i % 5)); break;
    case 2: OnHardWareChanged(); break;
    case 3: sim::PlugUsbPhone(phone); break;
    case 4: sim::UnplugUsbPhone(phone); break;
    case 5: benchmark::DoNotOptimize(GetCurrentNetWorkType()); break;
    case 6:
      notify_update_progress("p", "transfers", "Sending photos", "3 photos", "0.5", "photos.zip",
                             "2/3", "Sending...");
      break;
    case 7: sim::SetNetworkCategory(g_network, sim::kCategoryPrivate); break;
  }
  sim::WaitIdle();
}

void StartStopCycle(int) {
  stop();
  start();
  sim::WaitIdle();
}

// Runs `quarter` steps four times after a warm-up of `quarter / 10`, with the heap growth
// against the warm world after each quarter as counters growth_q1_kb ... growth_q4_kb.
template <void (*Step)(int)>
void Quarters(benchmark::State& state, int quarter) {
  World();
  for (int i = 0; i < quarter / 10; ++i) Step(i);
  long before = HeapInUse();
  long threads = Threads();
  int step = 0;
  for (auto _ : state) {
    for (int q = 1; q <= 4; ++q) {
      for (int i = 0; i < quarter; ++i) Step(step++);
      state.counters["growth_q" + std::to_string(q) + "_kb"] =
          static_cast<double>(HeapInUse() - before) / 1024.0;
    }
  }
  state.counters["bytes_per_step"] = static_cast<double>(HeapInUse() - before) / step;
  state.counters["threads_before"] = static_cast<double>(threads);
  state.counters["threads_after"] = static_cast<double>(Threads());
}

void BM_MixedEvents(benchmark::State& state) { Quarters<&MixedEvent>(state, 25000); }
BENCHMARK(BM_MixedEvents)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StartStopCycles(benchmark::State& state) { Quarters<&StartStopCycle>(state, 2500); }
BENCHMARK(BM_StartStopCycles)->Iterations(1)->Unit(benchmark::kMillisecond);

void Summary(const std::map<std::string, benchmain::Result>& results) {
  std::printf("\n");
  struct Row {
    const char* bench;
    const char* what;
  } rows[] = {{"BM_MixedEvents", "heap growth, mixed events 25,001 to 100,000"},
              {"BM_StartStopCycles", "heap growth, start/stop cycles 2,501 to 10,000"}};
  for (const Row& row : rows) {
    auto it = results.find(row.bench);
    if (it == results.end()) continue;
    const auto& c = it->second.counters;
    auto at = [&c](const char* name) {
      auto f = c.find(name);
      return f == c.end() ? 0.0 : f->second;
    };
    std::printf("%s: heap against the warm world after each quarter %+.1f, %+.1f, %+.1f, %+.1f kB "
                "(%.1f bytes per step); threads %.0f before, %.0f after\n",
                row.bench, at("growth_q1_kb"), at("growth_q2_kb"), at("growth_q3_kb"),
                at("growth_q4_kb"), at("bytes_per_step"), at("threads_before"), at("threads_after"));
    // Flat: what the last three quarters added (the first may still fill bounded records).
    benchmain::PrintTarget(row.what, at("growth_q4_kb") - at("growth_q1_kb"), "kB", "<=", 16);
  }
}

}  // namespace

int main(int argc, char** argv) { return benchmain::Run(argc, argv, {}, Summary); }
