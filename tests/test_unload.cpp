// libNativeAPI.so unloaded with dlclose while platform work of its own is still pending: the
// library stays resident once it handed the platform such work, so the late completions run
// in loaded code and the host does not crash. Linux only: it loads the shared object by path.
#if defined(__linux__)

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/Audio.h"
#include "sim/Devices.h"
#include "sim/GattPeripheral.h"
#include "sim/GattServer.h"
#include "sim/Radio.h"
#include "sim/World.h"

namespace {

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;

std::mutex g_mutex;
std::vector<std::string> g_lines;   // messages, without "<file>:<line> "
std::vector<std::string> g_events;  // payloads

void OnLog(int32_t, const char*, const char* text) {
  std::string line = text ? text : "";
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back(line.substr(line.find(' ') + 1));
}

void OnEvent(const char*, const char* payload) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.push_back(payload ? payload : "");
}

bool Logged(const std::string& message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& line : g_lines) {
    if (line == message) return true;
  }
  return false;
}

// The exports a case uses, resolved from the loaded library.
struct Library {
  void* handle = nullptr;
  void (*log_func)(void (*)(int32_t, const char*, const char*)) = nullptr;
  void (*broadcast_send_func)(void (*)(const char*, const char*)) = nullptr;
  void (*ble_start_advertise)(const uint8_t*, uint32_t) = nullptr;
  uint32_t (*ble_connect)(uint64_t) = nullptr;
  uint32_t (*ble_send)(uint64_t, uint16_t, const uint8_t*, uint32_t) = nullptr;
  void (*ble_pairing)(uint64_t) = nullptr;
  void (*start)() = nullptr;
  void (*a2dp_open)(uint64_t) = nullptr;

  template <class Fn>
  void Resolve(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    ASSERT_NE(fn, nullptr) << name;
  }
};

struct PendingWork {
  const char* name;
  // Starts the work and leaves a platform operation of the library pending.
  std::function<void(Library&)> start;
  // Lets the pending operation finish.
  std::function<void()> finish;
  // What the library logs once the late completion has run.
  std::string line;
};

void PrintTo(const PendingWork& work, std::ostream* os) { *os << work.name; }

class UnloadTest : public testing::TestWithParam<PendingWork> {};

TEST_P(UnloadTest, DlcloseWithPendingWorkKeepsTheLibraryResident) {
  sim::UseVirtualTime();
  Library lib;
  lib.handle = dlopen(NATIVEAPI_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  lib.Resolve(lib.log_func, "log_func");
  lib.Resolve(lib.broadcast_send_func, "broadcast_send_func");
  lib.Resolve(lib.ble_start_advertise, "ble_start_advertise");
  lib.Resolve(lib.ble_connect, "ble_connect");
  lib.Resolve(lib.ble_send, "ble_send");
  lib.Resolve(lib.ble_pairing, "ble_pairing");
  lib.Resolve(lib.start, "start");
  lib.Resolve(lib.a2dp_open, "a2dp_open");
  lib.log_func(&OnLog);
  lib.broadcast_send_func(&OnEvent);

  GetParam().start(lib);
  ASSERT_TRUE(sim::WaitIdle());
  ASSERT_FALSE(Logged(GetParam().line));

  // The unload neither waits nor unloads: the library's work is still pending.
  auto before = sim::NowMs();
  ASSERT_EQ(dlclose(lib.handle), 0);
  EXPECT_EQ(sim::NowMs(), before);
  void* again = dlopen(NATIVEAPI_SO, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(again, nullptr);
  if (again) dlclose(again);

  // The late completion runs in the library, which is still there.
  GetParam().finish();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(Logged(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Pending, UnloadTest,
    testing::Values(
        PendingWork{"NotificationAfterA34",
                    [](Library& lib) {
                      lib.ble_start_advertise(nullptr, 0);
                      ASSERT_TRUE(sim::WaitIdle());
                      sim::CentralConfig phone;
                      phone.address = kPhone;
                      ASSERT_TRUE(sim::CentralConnect(phone));
                      ASSERT_TRUE(sim::CentralSubscribe(kPhone, 0x0726));
                      ASSERT_TRUE(sim::CentralSubscribe(kPhone, 0x0722));
                      ASSERT_TRUE(sim::WaitIdle());
                      sim::SetOutcome("GattLocalCharacteristic.NotifyValueForSubscribedClientAsync",
                                      sim::Outcome::Hold());
                      const uint8_t byte = 1;
                      ASSERT_EQ(lib.ble_send(kPhone, 1830, &byte, 1), 34u);
                    },
                    [] {
                      ASSERT_TRUE(sim::ReleaseHeld(
                          "GattLocalCharacteristic.NotifyValueForSubscribedClientAsync"));
                    },
                    "Send msg to client. result:0"},
        PendingWork{"ConnectSetupAfterA34",
                    [](Library& lib) {
                      sim::GattPeripheralConfig phone;
                      phone.address = kPhone;
                      phone.closeDelayMs = 60000;  // the setup's close is still running
                      sim::AddGattPeripheral(phone);
                      sim::SetOutcome("BluetoothLEDevice.GetGattServicesForUuidAsync",
                                      sim::Outcome::Never());
                      ASSERT_EQ(lib.ble_connect(kPhone), 34u);
                    },
                    [] { sim::Advance(65000); },
                    "bleDevice close"},
        PendingWork{"AdvertisementInFlight",
                    [](Library& lib) {
                      sim::SetOutcome("GattServiceProvider.CreateAsync", sim::Outcome::Hold());
                      lib.ble_start_advertise(nullptr, 0);
                    },
                    [] { ASSERT_TRUE(sim::ReleaseHeld("GattServiceProvider.CreateAsync")); },
                    "StartAdvertise done!"},
        PendingWork{"PairingInFlight",
                    [](Library& lib) {
                      sim::LeDeviceConfig phone;
                      phone.address = kPhone;
                      sim::AddLeDevice(phone);
                      sim::SetOutcome("DeviceInformationCustomPairing.PairAsync", sim::Outcome::Hold());
                      lib.ble_pairing(kPhone);
                    },
                    [] { ASSERT_TRUE(sim::ReleaseHeld("DeviceInformationCustomPairing.PairAsync")); },
                    "Pairing done"},
        PendingWork{"RadioCheckInTheRadioSearch",
                    [](Library& lib) {
                      sim::HoldRadioSearches(true);
                      lib.start();
                    },
                    [] {
                      sim::HoldRadioSearches(false);
                      ASSERT_TRUE(sim::ReleaseRadioSearch());
                    },
                    "m_szBroadcast = {\"state\":1,\"central\":1,\"peripheral\":1}"},
        PendingWork{"RadioCheckInTheRoleQuery",
                    [](Library& lib) {
                      sim::SetOutcome("BluetoothAdapter.GetDefaultAsync", sim::Outcome::Hold());
                      lib.start();
                    },
                    [] { ASSERT_TRUE(sim::ReleaseHeld("BluetoothAdapter.GetDefaultAsync")); },
                    "m_szBroadcast = {\"state\":1,\"central\":1,\"peripheral\":1}"},
        PendingWork{"AudioOpenInFlight",
                    [](Library& lib) {
                      sim::AudioDeviceConfig phone;
                      phone.address = kPhone;
                      sim::AddAudioDevice(phone);
                      sim::SetOutcome("AudioPlaybackConnection.OpenAsync", sim::Outcome::Hold());
                      lib.a2dp_open(kPhone);
                    },
                    [] { ASSERT_TRUE(sim::ReleaseHeld("AudioPlaybackConnection.OpenAsync")); },
                    "OpenAsync success"}),
    [](const testing::TestParamInfo<PendingWork>& info) { return std::string(info.param.name); });

}  // namespace

#endif  // defined(__linux__)
