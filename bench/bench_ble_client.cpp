// The BLE GATT client's throughput against a simulated phone that takes writes at once:
// ble_send on the client path, a phone notification reaching the raw data callback (512-byte
// messages each), and ble_connect to a phone that answers at once. Real time; no log callback
// is installed, as a host that does not trace would run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "NativeAPI.h"
#include "sim/GattPeripheral.h"
#include "sim/World.h"

namespace {

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;
std::atomic<std::uint64_t> g_received{0};

void OnRaw(uint64_t, uint16_t, const uint8_t*, uint32_t) {
  g_received.fetch_add(1, std::memory_order_relaxed);
}

void EnsureConnected() {
  static bool done = [] {
    sim::GattPeripheralConfig phone;
    phone.address = kPhone;
    sim::AddGattPeripheral(phone);
    sim::SetOutcome("GattCharacteristic.WriteValueWithOptionAsync", sim::Outcome::Now(), -1);
    ble_on_raw_data_func(&OnRaw);
    return ble_connect(kPhone) == 0;
  }();
  if (!done) std::abort();
}

void BM_ClientSend(benchmark::State& state) {
  EnsureConnected();
  const auto id = static_cast<std::uint16_t>(state.range(0));
  std::vector<std::uint8_t> message(512, 0xA5);
  for (auto _ : state) {
    if (ble_send(kPhone, id, message.data(), 512) != 0) state.SkipWithError("send failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 512);
}
BENCHMARK(BM_ClientSend)->Arg(1826)->Arg(1830);

// A batch of notifications from the phone, until the host has all of them.
void BM_PhoneNotification(benchmark::State& state) {
  EnsureConnected();
  constexpr int kBatch = 1000;
  std::vector<std::uint8_t> message(512, 0x5A);
  for (auto _ : state) {
    const std::uint64_t target = g_received.load() + kBatch;
    for (int i = 0; i < kBatch; ++i) sim::GattPeripheralNotify(kPhone, message.data(), 512);
    while (g_received.load(std::memory_order_relaxed) < target) {
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * 512);
}
BENCHMARK(BM_PhoneNotification)->UseRealTime();

void BM_Connect(benchmark::State& state) {
  static std::uint64_t next = 0x100000;
  for (auto _ : state) {
    const std::uint64_t address = ++next;
    state.PauseTiming();
    sim::GattPeripheralConfig phone;
    phone.address = address;
    sim::AddGattPeripheral(phone);
    state.ResumeTiming();
    if (ble_connect(address) != 0) state.SkipWithError("connect failed");
    state.PauseTiming();
    ble_disconnect(address);
    sim::RemoveGattPeripheral(address);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Connect)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
