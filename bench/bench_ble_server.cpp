// The GATT server's traffic, 512-byte messages, both ways, side by side:
//   BM_PhoneWriteToRawData  a simulated phone writes to "channel" and the bytes reach the
//                           host's raw data callback (write with response, acknowledged);
//   BM_BleSendServerPath    ble_send on the server path to subscribed phones, with a
//                           notification that the simulation completes at once, with 1, 10
//                           and 100 phones subscribed side by side (the sends go round the
//                           phones), so that the cost per message can be compared;
//   BM_MillionMessages      1,000,000 messages each way, resident memory before and after.
// The host installs a log callback that drops the lines, so every log line is formatted as a
// real host would have it. Counters: messages per second of wall time, and the process's CPU
// time per message (every thread: the host's, the platform's workers). Run it pinned to one
// core (taskset -c 2 ./bench_ble_server) for the one-core figures.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "NativeAPI.h"
#include "sim/GattServer.h"
#include "sim/World.h"

namespace {

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;
constexpr std::size_t kMessage = 512;
constexpr std::uint64_t kWindow = 64;  // writes the phone has queued at most

std::atomic<std::uint64_t> g_received{0};

void DropLog(int32_t, const char*, const char*) {}
void DropEvent(const char*, const char*) {}
void CountRaw(uint64_t, uint16_t, const uint8_t* data, uint32_t length) {
  benchmark::DoNotOptimize(data);
  benchmark::DoNotOptimize(length);
  g_received.fetch_add(1, std::memory_order_release);
  g_received.notify_one();
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long StatusField(const char* field) {
  long value = -1;
  std::size_t n = std::strlen(field);
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, field, n) == 0) std::sscanf(line + n, "%ld", &value);
    }
    std::fclose(f);
  }
  return value;
}
long ResidentKb() { return StatusField("VmRSS:"); }

// Bytes the heap has handed out and not taken back, over every arena.
long HeapInUseKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// Once per process: the link service advertised, the phone connected and subscribed.
void World() {
  static bool ready = [] {
    log_func(&DropLog);
    broadcast_send_func(&DropEvent);
    ble_on_raw_data_func(&CountRaw);
    ble_start_advertise(nullptr, 0);
    for (int i = 0; i < 1000 && !sim::CentralConnect({kPhone, "", plat::GattCommunicationStatus::Success}); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim::CentralSubscribe(kPhone, 0x0722);
    sim::WaitIdle();
    // The platform has each write request and each notification's result at hand.
    sim::SetOutcome("GattLocalCharacteristic.NotifyValueForSubscribedClientAsync", sim::Outcome::Now(), -1);
    sim::SetOutcome("GattWriteRequestedEventArgs.GetRequestAsync", sim::Outcome::Now(), -1);
    return true;
  }();
  (void)ready;
}

// Phones kPhone + 1 ... kPhone + n - 1 join the first one, connected and subscribed.
void EnsurePhones(std::uint64_t n) {
  static std::uint64_t phones = 1;
  for (; phones < n; ++phones) {
    sim::CentralConfig config;
    config.address = kPhone + phones;
    sim::CentralConnect(config);
    sim::CentralSubscribe(config.address, 0x0722);
  }
  sim::WaitIdle();
}

void WriteMessages(std::uint64_t count, const std::vector<std::uint8_t>& bytes) {
  std::uint64_t base = g_received.load(std::memory_order_acquire);
  for (std::uint64_t sent = 0; sent < count; ++sent) {
    for (;;) {
      std::uint64_t seen = g_received.load(std::memory_order_acquire);
      if (sent - (seen - base) < kWindow) break;
      g_received.wait(seen, std::memory_order_acquire);
    }
    sim::CentralWrite(kPhone, 0x0722, bytes);
  }
  for (;;) {
    std::uint64_t seen = g_received.load(std::memory_order_acquire);
    if (seen - base >= count) break;
    g_received.wait(seen, std::memory_order_acquire);
  }
}

std::uint64_t SendMessages(std::uint64_t count, const std::vector<std::uint8_t>& bytes,
                           std::uint64_t phones = 1) {
  std::uint64_t failures = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t address = kPhone + i % phones;
    if (ble_send(address, 1826, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) ++failures;
  }
  return failures;
}

void Report(benchmark::State& state, std::uint64_t messages, double cpuSeconds) {
  state.SetItemsProcessed(static_cast<std::int64_t>(messages));
  state.counters["cpu_us_per_msg"] = cpuSeconds * 1e6 / static_cast<double>(messages);
  state.counters["msgs_per_cpu_s"] = static_cast<double>(messages) / cpuSeconds;
}

void BM_PhoneWriteToRawData(benchmark::State& state) {
  World();
  std::vector<std::uint8_t> bytes(kMessage, 0x5A);
  std::uint64_t messages = 0;
  double cpu = ProcessCpuSeconds();
  for (auto _ : state) {
    WriteMessages(1000, bytes);
    messages += 1000;
  }
  Report(state, messages, ProcessCpuSeconds() - cpu);
}
BENCHMARK(BM_PhoneWriteToRawData)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BleSendServerPath(benchmark::State& state) {
  World();
  const auto phones = static_cast<std::uint64_t>(state.range(0));
  EnsurePhones(phones);
  std::vector<std::uint8_t> bytes(kMessage, 0xA5);
  std::uint64_t messages = 0, failures = 0;
  double cpu = ProcessCpuSeconds();
  for (auto _ : state) {
    failures += SendMessages(1000, bytes, phones);
    messages += 1000;
  }
  Report(state, messages, ProcessCpuSeconds() - cpu);
  state.counters["failures"] = static_cast<double>(failures);
}
// The phones subscribed (1, 10, 100): one variant each, side by side. The world only grows,
// so the variants run in this order.
BENCHMARK(BM_BleSendServerPath)->ArgName("phones")->Arg(1)->Arg(10)->Arg(100)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_MillionMessages(benchmark::State& state) {
  World();
  std::vector<std::uint8_t> bytes(kMessage, 0x33);
  // NATIVEAPI_BENCH_MESSAGES runs a longer (or shorter) soak than the million.
  std::uint64_t kMillion = 1000000;
  if (const char* env = std::getenv("NATIVEAPI_BENCH_MESSAGES")) kMillion = std::strtoull(env, nullptr, 10);
  for (auto _ : state) {
    // Warm up so that the bounded records (call record, phone's last messages) are full.
    WriteMessages(20000, bytes);
    SendMessages(20000, bytes);
    // Resident memory after each quarter: growth that comes from the messages keeps rising,
    // the allocator settling in does not.
    state.counters["threads_before"] = static_cast<double>(StatusField("Threads:"));
    long before = ResidentKb();
    long heapBefore = HeapInUseKb();
    std::uint64_t failures = 0;
    for (int quarter = 1; quarter <= 4; ++quarter) {
      WriteMessages(kMillion / 4, bytes);
      failures += SendMessages(kMillion / 4, bytes);
      char name[32];
      std::snprintf(name, sizeof name, "rss_growth_q%d_kb", quarter);
      state.counters[name] = static_cast<double>(ResidentKb() - before);
      std::snprintf(name, sizeof name, "heap_growth_q%d_kb", quarter);
      state.counters[name] = static_cast<double>(HeapInUseKb() - heapBefore);
      std::snprintf(name, sizeof name, "threads_q%d", quarter);
      state.counters[name] = static_cast<double>(StatusField("Threads:"));
    }
    state.counters["rss_before_kb"] = static_cast<double>(before);
    state.counters["failures"] = static_cast<double>(failures);
  }
}
BENCHMARK(BM_MillionMessages)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
