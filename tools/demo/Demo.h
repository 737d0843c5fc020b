// The demo host's scene API. The host loads libNativeAPI.so with dlopen by path and resolves
// every export by name, as the companion app loads the library; scenes drive the library
// through those pointers and play the phones and the user through the simulator's control
// API (sim/*.h, linked directly). Everything the library reports lands on the timeline.
//
// A scene is a function in its own file, registered with DEMO_SCENE; scenes run in the
// order of their `order` number. Every scene begins with the host's callbacks installed, the
// library started, no outcomes set and the call record empty; it leaves the world as a user
// would find it (phones gone, desktop unlocked). The host calls stop() after the last scene.
// Scene functions run on the main thread, which is attached to the world.
#pragma once

#include <cstdint>

#include "NativeAPI.h"

// printf-style checking of Say(): GCC's name for the C99 printf the Windows build uses
// (__USE_MINGW_ANSI_STDIO) is gnu_printf.
#if defined(__MINGW32__)
#define DEMO_PRINTF_FORMAT(formatIndex, firstArg) \
  __attribute__((format(gnu_printf, formatIndex, firstArg)))
#else
#define DEMO_PRINTF_FORMAT(formatIndex, firstArg) \
  __attribute__((format(printf, formatIndex, firstArg)))
#endif

namespace demo {

// Every export of the library, resolved by name.
struct NativeApi {
#define NATIVEAPI_DEMO_EXPORTS(X)                                                         \
  X(start) X(stop) X(log_func) X(broadcast_send_func) X(ble_on_raw_data_func)             \
  X(notify_response_func) X(SetNetWorkChangedCallback) X(ble_start_advertise)             \
  X(ble_stop_advertise) X(ble_connect) X(ble_send) X(ble_disconnect) X(ble_disconnect_all) \
  X(ble_start_scan) X(ble_stop_scan) X(ble_adapter_addr) X(ble_is_paired) X(bt_is_paired)  \
  X(ble_pairing) X(bt_unpairing) X(TurnOnBlueTooth) X(OnHardWareChanged) X(a2dp_open)     \
  X(a2dp_close) X(wifidirect_start) X(wifidirect_stop) X(StartTessalyHotSpotThread)        \
  X(StopTessalyHotSpotThread) X(StopWiFi) X(ClearAllTessalyHotSpot) X(TurnOnWiFi)          \
  X(GetWlanAdapterInfo) X(GetCurrentNetWorkType) X(NetWorkHibernate) X(NetWorkByWakeup)    \
  X(OnLockScreen) X(LockScreen) X(SetToastAppTitle) X(notify_show) X(notify_cancel)        \
  X(notify_show_progress) X(notify_update_progress) X(InitSupportedDecoderFormat)          \
  X(getSupportedDecoderFormat) X(GetD3DAdapterVendorId) X(GetD3DAdapterDeviceId)
#define NATIVEAPI_DEMO_MEMBER(name) decltype(&::name) name = nullptr;
  NATIVEAPI_DEMO_EXPORTS(NATIVEAPI_DEMO_MEMBER)
#undef NATIVEAPI_DEMO_MEMBER
};

class Demo {
 public:
  virtual ~Demo() = default;
  virtual const NativeApi& api() const = 0;
  // A heading on the timeline for the next part of the story.
  virtual void Step(const char* title) = 0;
  // A line of narration (what the user or the phone does), printf-style.
  virtual void Say(const char* format, ...) DEMO_PRINTF_FORMAT(2, 3) = 0;
  // A call's result, as "<call> -> <value>".
  virtual void Result(const char* call, long long value) = 0;
  // A call's result that is a Bluetooth address, in hex: "<call> -> 0x0012AB34CD56".
  virtual void ResultAddress(const char* call, std::uint64_t address) = 0;
  // A toast as the user sees it, laid out on one line ("toast  ..." on the timeline).
  virtual void Toast(const char* text) = 0;
  // Lets the world run until nothing is left to do now (queued platform work, events).
  virtual void Settle() = 0;
  // Lets `ms` milliseconds of world time pass (virtual by default, real with --real-time).
  virtual void Wait(std::uint32_t ms) = 0;
  // What the story expects at this point, shown as the step's result: "ok <what>", or
  // "!! expected: <what>" when `ok` is false, and the demo then ends with exit code 1, so the
  // demo doubles as a check.
  virtual void Expect(bool ok, const char* what) = 0;
  // Installs the host's five callbacks again, as a host does after start(): the
  // network-changed callback lives in the context and goes with it on stop().
  virtual void InstallCallbacks() = 0;
};

using SceneFn = void (*)(Demo&);

struct SceneRegistrar {
  SceneRegistrar(int order, const char* name, const char* title, SceneFn run);
};

}  // namespace demo

// Defines and registers a scene: DEMO_SCENE(10, lifecycle, "Start, stop and logging") { ... }
#define DEMO_SCENE(order, name, title)                                                 \
  static void demo_scene_##name(::demo::Demo& demo);                                 \
  static ::demo::SceneRegistrar demo_scene_registrar_##name(order, #name, title,       \
                                                            &demo_scene_##name);     \
  static void demo_scene_##name([[maybe_unused]] ::demo::Demo& demo)
