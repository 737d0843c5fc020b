// libNativeAPI.so as the companion app loads it: exactly the 46 exports, each resolvable by
// its undecorated name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "sim/World.h"

namespace {

const std::set<std::string> kExports = {
    "start", "stop", "log_func", "broadcast_send_func", "ble_on_raw_data_func",
    "notify_response_func", "SetNetWorkChangedCallback", "ble_start_advertise",
    "ble_stop_advertise", "ble_connect", "ble_send", "ble_disconnect", "ble_disconnect_all",
    "ble_start_scan", "ble_stop_scan", "ble_adapter_addr", "ble_is_paired", "bt_is_paired",
    "ble_pairing", "bt_unpairing", "TurnOnBlueTooth", "OnHardWareChanged", "a2dp_open",
    "a2dp_close", "wifidirect_start", "wifidirect_stop", "StartTessalyHotSpotThread",
    "StopTessalyHotSpotThread", "StopWiFi", "ClearAllTessalyHotSpot", "TurnOnWiFi",
    "GetWlanAdapterInfo", "GetCurrentNetWorkType", "NetWorkHibernate", "NetWorkByWakeup",
    "OnLockScreen", "LockScreen", "SetToastAppTitle", "notify_show", "notify_cancel",
    "notify_show_progress", "notify_update_progress", "InitSupportedDecoderFormat",
    "getSupportedDecoderFormat", "GetD3DAdapterVendorId", "GetD3DAdapterDeviceId"};

TEST(ExportedSymbols, ExactlyTheFortySixFunctions) {
  ASSERT_EQ(kExports.size(), 46u);
  std::string command = std::string("nm -D --defined-only ") + NATIVEAPI_SO;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> functions, others;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    char type = 0;
    char name[900] = {};
    unsigned long long value;
    if (sscanf(line, "%llx %c %899s", &value, &type, name) != 3) continue;
    (type == 'T' ? functions : others).insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(functions, kExports);
  EXPECT_TRUE(others.empty()) << "also exported: " << *others.begin();
}

TEST(ExportedSymbols, LoadableByNameWithDlopen) {
  void* library = dlopen(NATIVEAPI_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const auto& name : kExports) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  EXPECT_EQ(dlsym(library, "_ZN9nativeapi10GetContextEv"), nullptr);
  dlclose(library);
}

}  // namespace

namespace {

int g_lines = 0;

TEST(ExportedSymbols, UnloadsAfterItLoggedAndRunsItsDetachOnDlclose) {
  void* library = dlopen(NATIVEAPI_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using LogFn = void (*)(int32_t, const char*, const char*);
  auto log_func = reinterpret_cast<void (*)(LogFn)>(dlsym(library, "log_func"));
  ASSERT_TRUE(log_func);
  // Nothing of the library is left with the platform: no context (it starts the radio check)
  // and no platform operation.
  log_func([](int32_t, const char*, const char*) { ++g_lines; });
  int before = g_lines;
  ASSERT_EQ(dlclose(library), 0);
  // The detach handler ran at dlclose (it stops the clients and logs), not at process exit,
  // and nothing keeps the library loaded.
  EXPECT_GT(g_lines, before);
  EXPECT_EQ(dlopen(NATIVEAPI_SO, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(ExportedSymbols, StaysResidentAfterStartBeganTheRadioCheck) {
  void* library = dlopen(NATIVEAPI_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto start = reinterpret_cast<void (*)()>(dlsym(library, "start"));
  auto stop = reinterpret_cast<void (*)()>(dlsym(library, "stop"));
  ASSERT_TRUE(start && stop);
  // start() creates the context, whose radio check runs on a thread of the library and waits
  // on the platform: from then on the library keeps itself loaded.
  start();
  stop();
  ASSERT_EQ(dlclose(library), 0);
  void* again = dlopen(NATIVEAPI_SO, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(again, nullptr);
  if (again) dlclose(again);
  ASSERT_TRUE(sim::WaitIdle());
}

}  // namespace
