// A host that links the library at load time, as the CMake package and pkg-config make it
// do, uses it with a phone connected (a GATT client connection, a central subscribed to the
// server, a toast shown) and returns from main without stop(). Whatever the library logs or
// asks of the platform after that is written out as an "after main:" line, and the test fails
// on any such line: at the end of the process the library does nothing.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "NativeAPI.h"
#include "sim/GattPeripheral.h"
#include "sim/GattServer.h"
#include "sim/World.h"

namespace {

constexpr std::uint64_t kClientPhone = 0xA1B2C3D4E5F6ull;
constexpr std::uint64_t kCentralPhone = 0x112233445566ull;

std::atomic<bool> g_mainReturned{false};

void Report(const char* what, const char* text) {
  std::fprintf(stderr, "after main: %s %s\n", what, text ? text : "");
  std::fflush(stderr);
}

void OnLog(int32_t, const char*, const char* text) {
  if (g_mainReturned.load()) Report("log", text);
}

void OnEvent(const char* action, const char*) {
  if (g_mainReturned.load()) Report("event", action);
}

void OnCall(const char* call) { Report("call", call); }

int Fail(const char* what) {
  std::fprintf(stderr, "linked host: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  sim::UseVirtualTime();
  log_func(&OnLog);
  broadcast_send_func(&OnEvent);
  start();

  sim::GattPeripheralConfig peripheral;
  peripheral.address = kClientPhone;
  sim::AddGattPeripheral(peripheral);
  if (ble_connect(kClientPhone) != 0) return Fail("ble_connect did not connect");

  ble_start_advertise(nullptr, 0);
  if (!sim::WaitIdle()) return Fail("the world did not settle");
  sim::CentralConfig central;
  central.address = kCentralPhone;
  if (!sim::CentralConnect(central) || !sim::CentralSubscribe(kCentralPhone, 0x0722)) {
    return Fail("the central did not subscribe");
  }

  if (notify_show("<toast><visual><binding template=\"ToastGeneric\"><text>Hi</text>"
                  "</binding></visual></toast>",
                  "tag", "group", 0) != 0) {
    return Fail("notify_show did not show the toast");
  }
  if (!sim::WaitIdle()) return Fail("the world did not settle");

  std::printf("linked host: returns from main with a phone connected\n");
  std::fflush(stdout);
  g_mainReturned.store(true);
  sim::SetCallObserver(&OnCall);
  return 0;
}
