// The library as the companion app loads it: exactly the 46 exports, each resolvable by its
// undecorated name, and an unload that runs the library's detach path and leaves nothing
// behind. The same cases run against libNativeAPI.so (dlopen, the dynamic symbol table) and
// NativeAPI.dll (LoadLibraryW, the DLL's export directory); DynamicLibrary.cpp loads, and the
// export tables are read below.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "DynamicLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using testlib::LoadError;
using testlib::Symbol;
using testlib::Unload;

void* Load() { return testlib::Load(NATIVEAPI_SO); }
bool StillLoaded() { return testlib::IsLoaded(NATIVEAPI_SO); }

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

// What the library exports: functions by name, and everything else it exports (data, or
// exports without a name).
struct ExportTable {
  std::set<std::string> functions, others;
};

#if defined(_WIN32)

// The DLL's export directory, read from the loaded image: named exports whose address lies
// in an executable section are functions.
bool ReadExports(ExportTable& table, std::string& error) {
  auto module = static_cast<HMODULE>(Load());
  if (!module) {
    error = LoadError();
    return false;
  }
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0) {
    FreeLibrary(module);
    error = "no export directory";
    return false;
  }
  const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + dir->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + dir->AddressOfNameOrdinals);
  const auto* addresses = reinterpret_cast<const DWORD*>(base + dir->AddressOfFunctions);
  const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
  auto executable = [&](DWORD rva) {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER& s = sections[i];
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize) {
        return (s.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
      }
    }
    return false;
  };
  for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
    std::string name = reinterpret_cast<const char*>(base + names[i]);
    (executable(addresses[ordinals[i]]) ? table.functions : table.others).insert(name);
  }
  for (DWORD i = dir->NumberOfNames; i < dir->NumberOfFunctions; ++i) {
    table.others.insert("(unnamed export " + std::to_string(i) + ")");
  }
  FreeLibrary(module);
  return true;
}

#else

// The dynamic symbol table: defined text symbols are functions.
bool ReadExports(ExportTable& table, std::string& error) {
  std::string command = std::string("nm -D --defined-only ") + NATIVEAPI_SO;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    error = "cannot run nm";
    return false;
  }
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    char type = 0;
    char name[900] = {};
    unsigned long long value;
    if (sscanf(line, "%llx %c %899s", &value, &type, name) != 3) continue;
    (type == 'T' ? table.functions : table.others).insert(name);
  }
  if (pclose(pipe) != 0) {
    error = "nm failed";
    return false;
  }
  return true;
}

#endif

#if defined(_WIN32)
// The DLLs a DLL imports from, read from its import directory.
std::set<std::string> ImportedDlls(const char* utf8Path, std::string& error) {
  std::set<std::string> dlls;
  auto module = static_cast<HMODULE>(testlib::Load(utf8Path));
  if (!module) {
    error = LoadError();
    return dlls;
  }
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (entry.VirtualAddress != 0) {
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + entry.VirtualAddress);
         d->Name != 0; ++d) {
      dlls.insert(reinterpret_cast<const char*>(base + d->Name));
    }
  }
  FreeLibrary(module);
  return dlls;
}

// The DLLs need nothing but system DLLs and each other: libgcc, libstdc++ and the thread
// library are linked in, so no MinGW runtime DLL has to travel with them.
TEST(DllDependencies, OnlySystemDllsAndEachOther) {
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<UINT>(MAX_PATH));
  for (const char* dll : {NATIVEAPI_SO, NATIVESIM_SO}) {
    SCOPED_TRACE(dll);
    std::string error;
    auto imports = ImportedDlls(dll, error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_FALSE(imports.empty());
    for (const auto& name : imports) {
      if (_stricmp(name.c_str(), "NativeSim.dll") == 0) continue;
      std::wstring file = std::wstring(system, n) + L"\\";
      for (char c : name) file += static_cast<wchar_t>(c);
      EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES)
          << name << " is not a system DLL";
    }
  }
}
#endif

TEST(ExportedSymbols, ExactlyTheFortySixFunctions) {
  ASSERT_EQ(kExports.size(), 46u);
  ExportTable table;
  std::string error;
  ASSERT_TRUE(ReadExports(table, error)) << error;
  EXPECT_EQ(table.functions, kExports);
  EXPECT_TRUE(table.others.empty()) << "also exported: " << *table.others.begin();
}

TEST(ExportedSymbols, LoadableByNameWithDlopen) {
  void* library = Load();
  ASSERT_NE(library, nullptr) << LoadError();
  for (const auto& name : kExports) EXPECT_NE(Symbol(library, name.c_str()), nullptr) << name;
  EXPECT_EQ(Symbol(library, "_ZN9nativeapi10GetContextEv"), nullptr);
  EXPECT_EQ(Symbol(library, "GetContext"), nullptr);
  Unload(library);
}

int g_lines = 0;

TEST(ExportedSymbols, UnloadsAfterItLoggedAndRunsItsDetachOnDlclose) {
  using LogFn = void (*)(int32_t, const char*, const char*);
  // Twice: an unload leaves nothing running that a second load of the library would meet.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    void* library = Load();
    ASSERT_NE(library, nullptr) << LoadError();
    auto log_func = reinterpret_cast<void (*)(LogFn)>(Symbol(library, "log_func"));
    ASSERT_TRUE(log_func);
    // Nothing of the library is left with the platform: no context (it starts the radio
    // check) and no platform operation, so nothing pins it.
    log_func([](int32_t, const char*, const char*) { ++g_lines; });
    int before = g_lines;
    ASSERT_TRUE(Unload(library));
    // The detach handler ran at the unload (it stops the clients and logs), not at process
    // exit, and nothing keeps the library loaded.
    EXPECT_GT(g_lines, before);
    EXPECT_FALSE(StillLoaded());
  }
}

TEST(ExportedSymbols, StaysResidentAfterStartBeganTheRadioCheck) {
  void* library = Load();
  ASSERT_NE(library, nullptr) << LoadError();
  auto start = reinterpret_cast<void (*)()>(Symbol(library, "start"));
  auto stop = reinterpret_cast<void (*)()>(Symbol(library, "stop"));
  ASSERT_TRUE(start && stop);
  // start() creates the context, whose radio check runs on a thread of the library and waits
  // on the platform: from then on the library keeps itself loaded, and an unload returns at
  // once without running the library's detach path.
  start();
  stop();
  ASSERT_TRUE(Unload(library));
  EXPECT_TRUE(StillLoaded());
}

}  // namespace
