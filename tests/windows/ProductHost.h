// The real-platform suite's host: the product NativeAPI.dll (platform/windows/, importing system
// DLLs only) loaded as the companion app loads it, by path with LoadLibraryW, every export
// resolved by its undecorated name, and callbacks that record what the library reports.
//
// The suite runs under Wine in real time (the system's clock): the library's threads, Wine's and
// the simulated world's (behind the stand-in system DLLs) call back concurrently, so every record
// is kept under one lock and a test waits for what it expects with a short deadline
// (Recorder::WaitUntil) instead of sleeping.
//
// The product sits beside the test programs (<build>/product/), with a copy of NativeSim.dll:
// the programs link NativeSim to drive the world through the control API, and the stand-ins in
// the prefix's system32 import it by name, so the loader finds the one already loaded from the
// programs' directory and the product, the stand-ins and the test share one world.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "NativeAPI.h"

namespace realhost {

// Every export of the library, resolved by name.
struct Api {
#define REALHOST_EXPORTS(X)                                                                 \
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
#define REALHOST_MEMBER(name) decltype(&::name) name = nullptr;
  REALHOST_EXPORTS(REALHOST_MEMBER)
#undef REALHOST_MEMBER
};

// The product beside the running program: loaded once per process and never unloaded (the
// library pins itself once it has work of its own in flight). False with a message in `error`
// when it cannot be loaded or lacks an export.
bool LoadProduct(Api& api, std::string& error);

// The full path of the running program, as the system reports it (QueryFullProcessImageNameW).
std::wstring ProgramPath();

struct LogLine {
  int level;
  std::string tag;
  std::string message;  // the line without its "File.cpp:<line> " prefix
  std::string file;     // "File.cpp"
};

struct Event {
  std::string action;
  std::string payload;
};

// What the raw data callback received (the bytes copied: they live only for the call).
struct RawData {
  std::uint64_t address;
  std::uint16_t id;
  std::vector<std::uint8_t> bytes;
};

struct HotspotStatus {
  std::string ssid;
  int state;
  int kind;
  std::string ip;
  std::string gateway;
  std::string description;
};

// What the library reported, from any thread. One process-wide recorder, never destroyed
// (library threads may still call back while the process ends). Thread-safe; `mu_` guards
// every field.
class Recorder {
 public:
  static Recorder& Get();

  // Installs the recording callbacks of the five setters (SetNetWorkChangedCallback only when
  // `networkCallback`: it creates the context).
  void Install(const Api& api, bool networkCallback = false);

  // The callbacks, to hand to the exports that take one.
  static void OnHotspotStatus(const char* ssid, int32_t state, int32_t kind, const char* ip,
                              const char* gateway, const char* description);
  static void OnWiFiResult(int32_t result, int32_t detail);
  static void OnDisconnect(int32_t code);
  static void OnBlueToothResult(int32_t result);
  static void OnNetworkChanged(int32_t value);

  std::vector<LogLine> Logs();
  std::vector<std::string> Messages();
  bool Logged(const std::string& message);
  // The first line with `message`; level 0 when there is none.
  LogLine LineOf(const std::string& message);
  // Lines at level 4 (errors), of the unit with log tag `tag` (of every unit when empty).
  std::vector<std::string> Errors(const std::string& tag = "");
  std::vector<Event> Events();
  std::vector<Event> EventsNamed(const std::string& action);
  std::vector<HotspotStatus> HotspotStatuses();
  std::vector<std::pair<int, int>> HotspotPairs();
  std::size_t HotspotCount(int state, int kind);
  std::vector<std::pair<int, int>> WiFiResults();
  std::vector<int> DisconnectCodes();
  std::vector<int> BlueToothResults();
  std::vector<int> NetworkValues();
  std::vector<std::pair<std::string, std::string>> Responses();
  std::vector<RawData> Raw();
  void Clear();

  // Waits up to `limit` of real time until `done` holds: after each record (at once) and every
  // 20 ms (for state outside the recorder, such as the simulated world's). `done` may call
  // the accessors above. True when it held in time.
  bool WaitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  bool WaitForLog(const std::string& message,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

 private:
  Recorder() = default;
  void Changed();  // called with mu_ held

  static void OnLog(int32_t level, const char* tag, const char* text);
  static void OnEvent(const char* action, const char* json);
  static void OnRawData(uint64_t address, uint16_t id, const uint8_t* data, uint32_t length);
  static void OnNotifyResponse(const char* argument, const char* content);

  std::mutex mu_;
  std::condition_variable changed_;
  std::uint64_t version_ = 0;
  std::vector<LogLine> logs_;
  std::vector<Event> events_;
  std::vector<HotspotStatus> hotspot_;
  std::vector<std::pair<int, int>> wifiResults_;
  std::vector<int> disconnectCodes_;
  std::vector<int> blueToothResults_;
  std::vector<int> networkValues_;
  std::vector<std::pair<std::string, std::string>> responses_;
  std::vector<RawData> raw_;
};

// UTF-16 of the system and UTF-8 of the library's texts.
std::string Utf8(const std::wstring& wide);
std::wstring Wide(const std::string& utf8);

// A REG_SZ value of HKEY_CURRENT_USER read with the system's RegGetValueW; false when absent.
bool ReadUserString(const std::wstring& subKey, const wchar_t* valueName, std::wstring& out);

}  // namespace realhost
