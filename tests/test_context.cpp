// The process-wide context, the component singletons, the lock screen and hibernate exports,
// and the export boundary.
#include <atomic>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/Export.h"
#include "Harness.h"
#include "core/NativeContext.h"
#include "sim/GattPeripheral.h"
#include "sim/Graphics.h"

using namespace nativeapi;

namespace {

class ContextTest : public testhost::WorldTest {
 protected:
  int Created() { return Count("CNativeContext created"); }
  int Destroyed() { return Count("CNativeContext destroyed"); }
  int Count(const std::string& message) {
    int n = 0;
    for (auto& m : host().Messages()) n += m == message;
    return n;
  }
};

TEST_F(ContextTest, ConcurrentFirstCallsCreateOneContext) {
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&go, i] {
      while (!go) std::this_thread::yield();
      if (i % 2) OnLockScreen(0); else NetWorkHibernate();
    });
  }
  go = true;
  {
    sim::ScopedDetach detach;
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(Created(), 1);
}

TEST_F(ContextTest, StopDestroysAndTheNextCallCreatesAFreshContext) {
  start();
  auto first = CurrentContext();
  ASSERT_TRUE(first);
  OnLockScreen(1);
  stop();
  EXPECT_FALSE(CurrentContext());
  EXPECT_EQ(Destroyed(), 1);
  // A holder from before stop keeps valid memory.
  EXPECT_TRUE(first->m_bWorkstationLocked);
  // A fresh context with a fresh network manager: the default world's private network.
  EXPECT_EQ(GetCurrentNetWorkType(), 1);
  auto second = CurrentContext();
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(Created(), 2);
  // The lock flag went with the old context.
  EXPECT_FALSE(second->m_bWorkstationLocked);
  stop();
  stop();  // stop without a context does nothing more
  EXPECT_EQ(Destroyed(), 2);
}

TEST_F(ContextTest, ConcurrentStopsEndEverythingOnceWithoutAFailure) {
  sim::GattPeripheralConfig phone;
  phone.address = 0xA1B2C3D4E5F6ull;
  sim::AddGattPeripheral(phone);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    start();
    ble_start_advertise(nullptr, 0);
    ASSERT_EQ(ble_connect(phone.address), 0u);
    ASSERT_TRUE(sim::WaitIdle());
    host().Clear();
    std::vector<std::thread> stoppers;
    for (int i = 0; i < 4; ++i) stoppers.emplace_back([] { stop(); });
    {
      sim::ScopedDetach detach;
      for (auto& t : stoppers) t.join();
    }
    ASSERT_TRUE(sim::WaitIdle());
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_EQ(Count("Watcher Stop"), 1);
    EXPECT_EQ(Count("Disconnect A1B2C3D4E5F6"), 1);
    // A failure would be logged where it happened, at level 4.
    for (auto& line : host().Logs()) EXPECT_LT(line.level, 4) << line.text;
    EXPECT_FALSE(CurrentContext());
    EXPECT_FALSE(sim::GetGattPeripheralState(phone.address).connected);
  }
}

TEST_F(ContextTest, LastWiFiNameIsReleasedWithTheContext) {
  auto context = GetContext();
  context->SetLastWiFiName(u"HomeNet");
  EXPECT_EQ(context->LastWiFiName(), u"HomeNet");
  stop();
  EXPECT_EQ(context->LastWiFiName(), u"");
}

TEST_F(ContextTest, LockScreenTwiceLocksOnce) {
  EXPECT_EQ(LockScreen(), 1);
  EXPECT_EQ(LockScreen(), 1);
  EXPECT_EQ(sim::GetWorkstation().lockCount, 1u);
  EXPECT_EQ(sim::CallCount("LockWorkStation"), 1u);
  // After the host says it is unlocked, the next call locks again.
  OnLockScreen(0);
  EXPECT_EQ(LockScreen(), 1);
  EXPECT_EQ(sim::GetWorkstation().lockCount, 2u);
}

TEST_F(ContextTest, LockScreenRefusedByThePlatformTriesAgainNextTime) {
  sim::SetOutcome("LockWorkStation", sim::Outcome::Win32Error(plat::ERROR_ACCESS_DENIED));
  EXPECT_EQ(LockScreen(), 0);
  EXPECT_FALSE(GetContext()->m_bWorkstationLocked);
  EXPECT_FALSE(sim::GetWorkstation().locked);
  EXPECT_EQ(LockScreen(), 1);
  EXPECT_EQ(sim::CallCount("LockWorkStation"), 2u);
  EXPECT_TRUE(sim::GetWorkstation().locked);
}

TEST_F(ContextTest, LockScreenAfterOnLockScreenDoesNotLock) {
  struct Case {
    uint8_t value;
    bool locks;
  } cases[] = {{1, false}, {0xFF, false}, {0, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    sim::ClearCalls();
    OnLockScreen(c.value);
    EXPECT_EQ(LockScreen(), 1);
    EXPECT_EQ(sim::CallCount("LockWorkStation"), c.locks ? 1u : 0u);
  }
}

TEST_F(ContextTest, HibernateBeforeAnyManagerOnlyCreatesTheContext) {
  NetWorkHibernate();
  // Creating the context asks the platform for what it holds (the adapter identity, ...);
  // the flags themselves make no platform call.
  sim::ClearCalls();
  NetWorkHibernate();
  NetWorkByWakeup();
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Created(), 1);
  // The only platform calls are those of the context's first radio check, and the library
  // pinning itself as that check hands the platform its first asynchronous operation.
  const std::set<std::string> radioCheck = {
      "CreateThread", "BluetoothFindFirstRadio", "BluetoothFindRadioClose", "VerifyVersionInfoW",
      "BluetoothAdapter.GetDefaultAsync", "BluetoothAdapter.IsCentralRoleSupported",
      "BluetoothAdapter.IsPeripheralRoleSupported", "CreateEventW", "SetEvent",
      // the library keeps itself loaded once a thread of its own runs
      "GetModuleHandleExW"};
  for (const auto& call : sim::Calls()) EXPECT_TRUE(radioCheck.count(call)) << call;
}

struct Counted {
  static inline std::atomic<int> constructed{0};
  Counted() {
    ++constructed;
    std::this_thread::yield();
  }
};

TEST(Singleton, ConcurrentFirstCallsCreateOneObject) {
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<Counted>> got(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&got, i] { got[i] = GetComponent<Counted>(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(Counted::constructed, 1);
  for (auto& p : got) EXPECT_EQ(p.get(), got[0].get());
  EXPECT_EQ(FindComponent<Counted>().get(), got[0].get());
}

struct FailsOnce {
  static inline int attempts = 0;
  FailsOnce() {
    if (++attempts == 1) throw std::bad_alloc();
  }
};

TEST_F(ContextTest, FailureToCreateAComponentIsCaughtAtTheBoundary) {
  int result = Boundary("ble_connect", 33, [] {
    GetComponent<FailsOnce>();
    return 0;
  });
  EXPECT_EQ(result, 33);
  EXPECT_TRUE(host().HasMessage("ble_connect: out of memory"));
  EXPECT_FALSE(FindComponent<FailsOnce>());
  // The next call creates it.
  EXPECT_TRUE(GetComponent<FailsOnce>());
}

TEST_F(ContextTest, BoundaryLogsEveryKindOfFailure) {
  Boundary("a", [] { throw plat::hresult_error(plat::E_FAIL, u"platform 50%"); });
  Boundary("b", [] { throw std::runtime_error("broken"); });
  Boundary("c", [] { throw 1; });
  auto msgs = host().Messages();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0], "a HRESULT:platform 50%(80004005)");
  EXPECT_EQ(msgs[1], "b: broken");
  EXPECT_EQ(msgs[2], "c: unknown failure");
  for (auto& line : host().Logs()) {
    EXPECT_EQ(line.level, 4);
    EXPECT_EQ(line.tag, "NativeAPI");
  }
}

TEST(Exports, EveryExportWorksWithNoCallbacksAndBadArguments) {
  sim::UseVirtualTime();
  log_func(nullptr);
  broadcast_send_func(nullptr);
  ble_on_raw_data_func(nullptr);
  notify_response_func(nullptr);
  start();
  SetNetWorkChangedCallback(nullptr);
  ble_start_advertise(nullptr, 5);
  ble_stop_advertise();
  EXPECT_EQ(ble_connect(1), 33u);
  EXPECT_EQ(ble_send(1, 1826, nullptr, 10), 33u);  // a null buffer with a length is refused
  ble_disconnect(1);
  ble_disconnect_all();
  ble_start_scan();
  ble_stop_scan();
  EXPECT_EQ(ble_adapter_addr(), sim::GetBluetoothAdapter().address);
  EXPECT_EQ(ble_is_paired(1), 0u);
  EXPECT_EQ(bt_is_paired(1), 0u);
  ble_pairing(1);
  bt_unpairing(1, 0);
  TurnOnBlueTooth(nullptr);
  OnHardWareChanged();
  a2dp_open(1);
  a2dp_close(1);
  wifidirect_start();
  wifidirect_stop();
  // A run with no texts and no callback starts its threads and reports nothing.
  EXPECT_NE(StartTessalyHotSpotThread(nullptr, nullptr, 0, 0, nullptr, 0), nullptr);
  // A run without a callback ends by itself at once: the stop finds it still there, or gone.
  const int32_t stopped = StopTessalyHotSpotThread();
  EXPECT_TRUE(stopped == 0 || stopped == 1) << stopped;
  EXPECT_EQ(StopWiFi(nullptr, nullptr, nullptr), 1);
  ClearAllTessalyHotSpot();
  EXPECT_EQ(TurnOnWiFi(nullptr), 1);  // the simulated PC's Wi-Fi radio
  GetWlanAdapterInfo(nullptr, nullptr, nullptr, nullptr, nullptr);
  char ip[256] = "stale", gateway[256] = "stale";
  char* ipp = ip;
  char* gwp = gateway;
  char* nullInner = nullptr;
  uint8_t connected = 7;
  GetWlanAdapterInfo("desc", "ssid", &ipp, &gwp, &connected);
  EXPECT_STREQ(ip, "");
  EXPECT_STREQ(gateway, "");
  EXPECT_EQ(connected, 0);
  GetWlanAdapterInfo("desc", "ssid", &nullInner, &nullInner, nullptr);
  EXPECT_EQ(GetCurrentNetWorkType(), 1);  // the default world's private network
  NetWorkHibernate();
  NetWorkByWakeup();
  OnLockScreen(0);
  EXPECT_EQ(LockScreen(), 1);
  SetToastAppTitle(nullptr);
  EXPECT_EQ(notify_show(nullptr, nullptr, nullptr, 0), 9);
  notify_cancel(nullptr, nullptr);
  EXPECT_EQ(notify_show_progress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0),
            9);
  // An update of a toast that does not exist (empty tag and group) is not a failure.
  EXPECT_EQ(notify_update_progress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
            0);
  InitSupportedDecoderFormat();
  // 1 while the probe runs, 3 once it found the default adapter's H.265 decoder.
  EXPECT_THAT(getSupportedDecoderFormat(), ::testing::AnyOf(1u, 3u));
  EXPECT_EQ(GetD3DAdapterVendorId(), sim::GetGraphics().adapters[0].vendorId);
  EXPECT_EQ(GetD3DAdapterDeviceId(), sim::GetGraphics().adapters[0].deviceId);
  stop();
}

TEST(Exports, TurnOnBlueToothReportsFailureWithoutAnAdapter) {
  sim::UseVirtualTime();
  auto adapter = sim::GetBluetoothAdapter();
  adapter.present = false;
  sim::SetBluetoothAdapter(adapter);
  static int reported = -1;
  TurnOnBlueTooth([](int32_t result) { reported = result; });
  EXPECT_EQ(reported, 1);
}

}  // namespace

namespace {

std::atomic<int> g_reentered{0};

TEST(ContextReentry, ALogCallbackThatCallsAnExportWhileTheContextIsCreatedDoesNotDeadlock) {
  sim::UseVirtualTime();
  log_func([](int32_t, const char*, const char* text) {
    if (std::string(text).find("CNativeContext created") != std::string::npos) {
      OnLockScreen(1);
      ++g_reentered;
    }
  });
  start();
  log_func(nullptr);
  EXPECT_EQ(g_reentered, 1);
  EXPECT_EQ(LockScreen(), 1);
  EXPECT_EQ(sim::CallCount("LockWorkStation"), 0u);
  stop();
}

}  // namespace
