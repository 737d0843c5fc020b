// The simulated platform at the scale a host's test suite reaches, in real time:
//   BM_PoolPhoneWrites     a phone writes 512-byte messages to the PC's server (64 queued at
//                          most) as fast as the host takes them: writes per second, the
//                          process's threads at the end of the run and once the world has been
//                          idle for 2 s (the platform's thread pool shrinking);
//   BM_PoolPostBurst       bursts of 1,000 tiny platform callbacks (sim::Post) from one host
//                          thread: callbacks per second and the threads they left;
//   BM_UsbChange           a phone plugged in and pulled out again while the library's USB
//                          watcher runs, with 15, 150 and 1,500 other device nodes on the PC:
//                          the time from each change until "usb_ids_changed" reaches the host
//                          (a change costs what changed, not what the PC has);
//   BM_UsbIdList           the id list text of 50 phones (each with two interfaces: 150 map
//                          entries, 50 distinct tails) after a change, against
//   BM_UsbIdListJoin       a direct join of the 150 tails, in map order, into a text of the
//                          same form (no de-duplication, no comparison with the last text);
//   BM_GattRecords         100 phones subscribed, 1,100 writes of 512 bytes from each and 1,100
//                          notifications to each: the heap the world holds afterwards, with the
//                          records each phone keeps at the default (1,000) and set to 10.
// The first two run first, on a fresh pool. Run it pinned to one core
// (taskset -c 3 ./bench_sim).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "NativeAPI.h"
#include "core/Utf.h"
#include "net/Usb.h"
#include "sim/GattServer.h"
#include "sim/Usb.h"
#include "sim/World.h"

namespace {

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;
constexpr std::size_t kMessage = 512;
constexpr std::uint64_t kWindow = 64;

std::atomic<std::uint64_t> g_received{0};
std::atomic<std::uint64_t> g_usbEvents{0};
std::atomic<std::uint64_t> g_posted{0};

void DropLog(int32_t, const char*, const char*) {}
void CountEvent(const char* action, const char*) {
  if (std::strcmp(action, "usb_ids_changed") != 0) return;
  g_usbEvents.fetch_add(1, std::memory_order_release);
  g_usbEvents.notify_one();
}
void CountRaw(uint64_t, uint16_t, const uint8_t* data, uint32_t length) {
  benchmark::DoNotOptimize(data);
  benchmark::DoNotOptimize(length);
  g_received.fetch_add(1, std::memory_order_release);
  g_received.notify_one();
}
void CountPosted(void*) {
  g_posted.fetch_add(1, std::memory_order_release);
  g_posted.notify_one();
}

void WaitFor(std::atomic<std::uint64_t>& counter, std::uint64_t target) {
  for (;;) {
    std::uint64_t seen = counter.load(std::memory_order_acquire);
    if (seen >= target) return;
    counter.wait(seen, std::memory_order_acquire);
  }
}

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

long HeapInUseKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// Threads once the world has been idle for `seconds`.
long ThreadsAfterIdle(int seconds) {
  sim::WaitIdle();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return Threads();
}

// Once per process: the host's callbacks, the library started (its USB watcher runs), the
// link service advertised with the first phone connected and subscribed.
void World() {
  static bool ready = [] {
    log_func(&DropLog);
    broadcast_send_func(&CountEvent);
    ble_on_raw_data_func(&CountRaw);
    start();
    ble_start_advertise(nullptr, 0);
    for (int i = 0; i < 1000 && !sim::CentralConnect({kPhone, "", plat::GattCommunicationStatus::Success}); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim::CentralSubscribe(kPhone, 0x0722);
    sim::SetOutcome("GattLocalCharacteristic.NotifyValueForSubscribedClientAsync", sim::Outcome::Now(), -1);
    sim::SetOutcome("GattWriteRequestedEventArgs.GetRequestAsync", sim::Outcome::Now(), -1);
    sim::WaitIdle();
    return true;
  }();
  (void)ready;
}

void WriteMessages(std::uint64_t address, std::uint64_t count, const std::vector<std::uint8_t>& bytes) {
  std::uint64_t base = g_received.load(std::memory_order_acquire);
  for (std::uint64_t sent = 0; sent < count; ++sent) {
    for (;;) {
      std::uint64_t seen = g_received.load(std::memory_order_acquire);
      if (sent - (seen - base) < kWindow) break;
      g_received.wait(seen, std::memory_order_acquire);
    }
    sim::CentralWrite(address, 0x0722, bytes);
  }
  WaitFor(g_received, base + count);
}

// ---- the thread pool ------------------------------------------------------------------------

void BM_PoolPhoneWrites(benchmark::State& state) {
  World();
  std::vector<std::uint8_t> bytes(kMessage, 0x5A);
  long before = Threads();
  long peak = before;
  std::uint64_t messages = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    WriteMessages(kPhone, 1000, bytes);
    messages += 1000;
    peak = std::max(peak, Threads());
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["writes_per_s"] = static_cast<double>(messages) / seconds;
  state.counters["threads_before"] = static_cast<double>(before);
  state.counters["threads_peak"] = static_cast<double>(peak);
  state.counters["threads_idle_2s"] = static_cast<double>(ThreadsAfterIdle(2));
}
BENCHMARK(BM_PoolPhoneWrites)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PoolPostBurst(benchmark::State& state) {
  World();
  long peak = Threads();
  std::uint64_t callbacks = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::uint64_t target = g_posted.load() + 1000;
    for (int i = 0; i < 1000; ++i) sim::Post(&CountPosted, nullptr);
    WaitFor(g_posted, target);
    callbacks += 1000;
    peak = std::max(peak, Threads());
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["callbacks_per_s"] = static_cast<double>(callbacks) / seconds;
  state.counters["threads_peak"] = static_cast<double>(peak);
  state.counters["threads_idle_2s"] = static_cast<double>(ThreadsAfterIdle(2));
}
BENCHMARK(BM_PoolPostBurst)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the USB watcher and the id list --------------------------------------------------------

void BM_UsbChange(benchmark::State& state) {
  World();
  sim::ClearUsbDevices();
  sim::WaitIdle();
  const int others = static_cast<int>(state.range(0));
  for (int i = 0; i < others; ++i) {
    sim::UsbDeviceConfig node;
    char id[64];
    std::snprintf(id, sizeof id, "USB\\VID_1234&PID_%04X\\NODE%06d", i % 4096, i);
    node.instanceId = id;
    node.parentId = "USB\\ROOT_HUB30\\4&2a3b4c5d&0&0";
    node.name = "Device " + std::to_string(i);
    node.classGuid = (i % 3 == 0) ? sim::kClassUsbDevice : (i % 3 == 1) ? sim::kClassMedia : sim::kClassNet;
    sim::PlugUsbDevice(node);
  }
  sim::WaitIdle();
  sim::UsbPhoneConfig phone;
  phone.serial = "BENCH123456";
  for (auto _ : state) {
    std::uint64_t target = g_usbEvents.load() + 1;
    sim::PlugUsbPhone(phone);
    WaitFor(g_usbEvents, target);
    sim::UnplugUsbPhone(phone);
    WaitFor(g_usbEvents, target + 1);
  }
  state.counters["changes"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2);
  sim::WaitIdle();
  sim::ClearUsbDevices();
  sim::WaitIdle();
}
BENCHMARK(BM_UsbChange)->ArgName("nodes")->Arg(15)->Arg(150)->Arg(1500)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// 50 phones of the maker's first vendor id, each a parent and two interfaces, keyed by their
// ids; the tail of every entry is the parent's last 10 characters.
std::map<std::u16string, std::u16string> PhoneMap(int phones) {
  std::map<std::u16string, std::u16string> map;
  for (int i = 0; i < phones; ++i) {
    char serial[32];
    std::snprintf(serial, sizeof serial, "R58M%07d", 1000 * i + 17);
    std::string parent = std::string("USB\\VID_F0F1&PID_6860\\") + serial;
    std::u16string tail = nativeapi::FromUtf8(parent.substr(parent.size() - 10));
    map[nativeapi::FromUtf8(parent)] = tail;
    for (int mi = 0; mi < 2; ++mi) {
      char id[96];
      std::snprintf(id, sizeof id, "USB\\VID_F0F1&PID_6860&MI_%02d\\6&%08x&0&%04d", mi, 0x1234567 * (i + 1), mi);
      map[nativeapi::FromUtf8(id)] = tail;
    }
  }
  return map;
}

struct IdLists {
  std::map<std::u16string, std::u16string> map = PhoneMap(50);
  std::u16string lastSent;  // the text before the change: the last phone not yet in it
  IdLists() {
    auto before = PhoneMap(49);
    lastSent = nativeapi::BuildUsbIdList(before, u"").text;
  }
};

const IdLists& Lists() {
  static const IdLists lists;
  return lists;
}

void BM_UsbIdList(benchmark::State& state) {
  const IdLists& l = Lists();
  for (auto _ : state) {
    nativeapi::UsbIdList list = nativeapi::BuildUsbIdList(l.map, l.lastSent);
    std::string payload = nativeapi::CutUsbIdList(nativeapi::ToUtf8(list.text));
    benchmark::DoNotOptimize(payload.data());
    benchmark::DoNotOptimize(list.send);
  }
}
BENCHMARK(BM_UsbIdList);

void BM_UsbIdListJoin(benchmark::State& state) {
  const IdLists& l = Lists();
  for (auto _ : state) {
    std::u16string text;
    for (const auto& [id, tail] : l.map) {
      if (!text.empty()) text += u',';
      text += tail;
    }
    std::string payload = nativeapi::CutUsbIdList(nativeapi::ToUtf8(text));
    benchmark::DoNotOptimize(payload.data());
  }
}
BENCHMARK(BM_UsbIdListJoin);

// ---- the GATT server's records of 100 phones ------------------------------------------------

// The heap the world holds for 100 phones' records, with each phone keeping `records` of each
// kind (the default, 1,000, and a host's lower setting).
void BM_GattRecords(benchmark::State& state) {
  World();
  static const long baseline = [] {
    sim::WaitIdle();
    return HeapInUseKb();
  }();
  static bool connected = [] {
    for (std::uint64_t p = 1; p < 100; ++p) {
      sim::CentralConfig config;
      config.address = kPhone + p;
      sim::CentralConnect(config);
      sim::CentralSubscribe(config.address, 0x0722);
    }
    sim::WaitIdle();
    return true;
  }();
  (void)connected;
  sim::SetCentralRecordLimit(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> bytes(kMessage, 0x77);
  for (auto _ : state) {
    for (std::uint64_t p = 0; p < 100; ++p) {
      WriteMessages(kPhone + p, 1100, bytes);
      for (int i = 0; i < 1100; ++i) {
        ble_send(kPhone + p, 1826, bytes.data(), static_cast<uint32_t>(bytes.size()));
      }
    }
    sim::WaitIdle();
    state.counters["heap_held_mb"] = static_cast<double>(HeapInUseKb() - baseline) / 1024.0;
    state.counters["records_kept_per_phone"] =
        static_cast<double>(sim::CentralWrites(kPhone + 50).size() +
                            sim::CentralNotifications(kPhone + 50).size());
  }
}
BENCHMARK(BM_GattRecords)->ArgName("records")->Arg(1000)->Arg(10)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void Summary(const std::map<std::string, benchmain::Result>& results) {
  auto counter = [&results](const char* bench, const char* name) {
    auto it = results.find(bench);
    if (it == results.end()) return -1.0;
    auto c = it->second.counters.find(name);
    return c == it->second.counters.end() ? -1.0 : c->second;
  };
  auto time = [&results](const char* name) {
    auto it = results.find(name);
    return it == results.end() ? 0.0 : it->second.realNs;
  };
  std::printf("\n");
  if (results.count("BM_PoolPhoneWrites")) {
    std::printf("phone writes: %.0f per second; threads %.0f before, %.0f at the peak, %.0f after 2 s idle\n",
                counter("BM_PoolPhoneWrites", "writes_per_s"), counter("BM_PoolPhoneWrites", "threads_before"),
                counter("BM_PoolPhoneWrites", "threads_peak"), counter("BM_PoolPhoneWrites", "threads_idle_2s"));
    benchmain::PrintTarget("threads at the peak of the phone writes", counter("BM_PoolPhoneWrites", "threads_peak"),
                           "", "<=", 16);
  }
  if (results.count("BM_PoolPostBurst")) {
    std::printf("posted callbacks: %.0f per second; threads %.0f at the peak, %.0f after 2 s idle\n",
                counter("BM_PoolPostBurst", "callbacks_per_s"), counter("BM_PoolPostBurst", "threads_peak"),
                counter("BM_PoolPostBurst", "threads_idle_2s"));
    benchmain::PrintTarget("threads after 2 s idle", counter("BM_PoolPostBurst", "threads_idle_2s"), "", "<=", 8);
  }
  double few = time("BM_UsbChange/nodes:15"), many = time("BM_UsbChange/nodes:1500");
  if (few > 0 && many > 0) {
    std::printf("USB change (plug and pull, two events): %.0f / %.0f / %.0f us with 15 / 150 / 1,500 other nodes\n",
                few / 1e3, time("BM_UsbChange/nodes:150") / 1e3, many / 1e3);
    benchmain::PrintTarget("USB change, 1,500 nodes / 15 nodes", many / few, "x", "<=", 2);
  }
  double list = time("BM_UsbIdList"), join = time("BM_UsbIdListJoin");
  if (list > 0 && join > 0) {
    std::printf("USB id list of 50 phones: %.2f us, direct join %.2f us\n", list / 1e3, join / 1e3);
    benchmain::PrintTarget("USB id list / direct join", list / join, "x", "<=", 3);
  }
  for (const char* variant : {"BM_GattRecords/records:1000", "BM_GattRecords/records:10"}) {
    if (!results.count(variant)) continue;
    std::printf("100 phones, 1,100 writes and notifications each (%s): %.1f MB held, %.0f records kept per phone\n",
                variant + 15, counter(variant, "heap_held_mb"), counter(variant, "records_kept_per_phone"));
  }
  if (double low = counter("BM_GattRecords/records:10", "heap_held_mb"); low >= 0) {
    benchmain::PrintTarget("heap of 100 phones keeping 10 records each", low, "MB", "<=", 8);
  }
}

}  // namespace

int main(int argc, char** argv) { return benchmain::Run(argc, argv, {}, Summary); }
