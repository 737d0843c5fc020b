// Exports against the platform calls they must make, side by side in one run: each export is
// timed through its C entry point, and beside it the same platform calls, with the same
// arguments prepared beforehand, made directly on the same simulated platform. What the export
// costs beyond its reference is the library's own work (its log lines included: the host's
// log callback is installed and drops the lines, so they are still formatted).
//
//   GetCurrentNetWorkType   one connected private network with internet: the enumeration of the
//                           connected networks with each network's category and internet flag
//                           (5 calls: GetNetworks, Next, GetCategory, get_IsConnectedToInternet,
//                           Next), and "Got private Network";
//   notify_update_progress  the registration the system rewrites on every toast call (current
//                           directory, activator CLSID, module path, five registry values), then
//                           the notification data with its six values, the notifier, its
//                           setting and the update: 12 calls;
//   notify_show             the same registration, then the document, the toast with its tag
//                           and group, the notifier and Show;
//   GetWlanAdapterInfo      the adapter chain, a WLAN handle, its interfaces and the Wi-Fi
//                           interface's visible networks (the PC is on "HomeNet");
//   TurnOnWiFi              a WLAN handle, its interfaces, the radio switched on.
//
// Run it pinned to one core (taskset -c 3 ./bench_exports).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "NativeAPI.h"
#include "plat/Com.h"
#include "plat/ComBaseApi.h"
#include "plat/IpHlpApi.h"
#include "plat/ModulePath.h"
#include "plat/NetworkList.h"
#include "plat/Notifications.h"
#include "plat/Registry.h"
#include "plat/Wlan.h"
#include "plat/XmlDom.h"
#include "sim/Network.h"
#include "sim/Wlan.h"
#include "sim/World.h"

namespace {

volatile std::uint64_t g_sink;
void DropLog(int32_t level, const char*, const char* text) { g_sink = g_sink + level + text[0]; }
void DropEvent(const char*, const char* json) { g_sink = g_sink + json[0]; }
void DropWiFiResult(int32_t result, int32_t detail) { g_sink = g_sink + result + detail; }

constexpr const char* kProgressXml =
    "<toast><visual><binding template=\"ToastGeneric\"><text>{textTitle}</text>"
    "<text>{textContent}</text><progress title=\"{progressTitle}\" value=\"{progressValue}\" "
    "valueStringOverride=\"{progressValueString}\" status=\"{progressStatus}\"/>"
    "</binding></visual></toast>";
constexpr const char* kMessageXml =
    "<toast launch=\"event=0&amp;id=7\"><visual><binding template=\"ToastGeneric\">"
    "<text>Anna</text><text>Are you coming?</text></binding></visual>"
    "<actions><input id=\"tbReply\" type=\"text\" placeHolderContent=\"Type a reply\"/>"
    "<action content=\"Send\" arguments=\"event=0&amp;id=7\" activationType=\"background\" "
    "hint-inputId=\"tbReply\"/></actions></toast>";

// Once per process: the library started, its callbacks installed, one progress toast shown.
void World() {
  static bool ready = [] {
    log_func(&DropLog);
    broadcast_send_func(&DropEvent);
    start();
    notify_show_progress(kProgressXml, "p", "transfers", "Sending photos", "3 photos", "0.1",
                         "photos.zip", "1/3", "Sending...", 0);
    sim::WaitIdle();
    return true;
  }();
  (void)ready;
}

// ---- the platform calls each export must make ---------------------------------------------

// The list manager the library's network manager holds (made once, as the manager is).
plat::INetworkListManager* ListManager() {
  static plat::INetworkListManager* manager = [] {
    void* created = nullptr;
    plat::CoCreateInstance(plat::CLSID_NetworkListManager, nullptr, plat::CLSCTX_ALL,
                           plat::IID_INetworkListManager, &created);
    return static_cast<plat::INetworkListManager*>(created);
  }();
  return manager;
}

// The classification's calls: each connected network's category and internet flag.
std::int32_t NetworkTypeCalls() {
  plat::IEnumNetworks* networks = nullptr;
  if (plat::FAILED(ListManager()->GetNetworks(plat::NLM_ENUM_NETWORK_CONNECTED, &networks))) return -1;
  std::int32_t type = -1;
  for (;;) {
    plat::INetwork* network = nullptr;
    plat::ULONG fetched = 0;
    if (networks->Next(1, &network, &fetched) != plat::S_OK || !network) break;
    plat::NLM_NETWORK_CATEGORY category = 0;
    network->GetCategory(&category);
    plat::VARIANT_BOOL internet = plat::VARIANT_FALSE;
    network->get_IsConnectedToInternet(&internet);
    network->Release();
    type = category;
  }
  networks->Release();
  return type;
}

// The registration every toast call rewrites, with its texts made beforehand.
struct Registration {
  std::u16string clsid = u"{16404366-5704-0048-1808-000000000000}";
  std::u16string localServerKey =
      u"SOFTWARE\\Classes\\CLSID\\{16404366-5704-0048-1808-000000000000}\\LocalServer32";
  std::u16string appKey = u"SOFTWARE\\Classes\\AppUserModelId\\com.orbisco.tessaly";
  std::u16string commandLine;
  std::u16string icon;
  std::u16string title;  // the toast title: empty, none was set
  std::u16string activator = u"{16404366-5704-0048-1808-000000000000}";
  Registration() {
    char16_t path[100];
    plat::DWORD n = plat::GetModuleFileNameW(nullptr, path, 100);
    commandLine.assign(1, u'"');
    commandLine.append(path, n);
    commandLine.append(u"\" -ToastActivated");
    char16_t directory[256];
    n = plat::GetCurrentDirectoryW(256, directory);
    icon.assign(directory, n);
    icon.append(u"\\KavexRDP.ico");
  }
  void Calls() const {
    char16_t directory[256];
    plat::GetCurrentDirectoryW(256, directory);
    plat::guid id;
    plat::CLSIDFromString(clsid.c_str(), &id);
    char16_t path[100];
    plat::GetModuleFileNameW(nullptr, path, 100);
    Set(localServerKey, nullptr, commandLine);
    Set(appKey, u"DisplayName", title);
    Set(appKey, u"IconUri", icon);
    Set(appKey, u"IconBackgroundColor", icon);
    Set(appKey, u"CustomActivator", activator);
  }
  static void Set(const std::u16string& key, const char16_t* name, const std::u16string& value) {
    plat::RegSetKeyValueW(plat::HKEY_CURRENT_USER, key.c_str(), name, plat::REG_SZ, value.c_str(),
                          static_cast<plat::DWORD>((value.size() + 1) * sizeof(char16_t)));
  }
};

const Registration& TheRegistration() {
  static const Registration registration;
  return registration;
}

struct ProgressTexts {
  std::u16string appId = u"com.orbisco.tessaly";
  std::u16string tag = u"p", group = u"transfers", title = u"Sending photos",
                 content = u"3 photos", value = u"0.5", progressTitle = u"photos.zip",
                 valueText = u"2/3", status = u"Sending...";
  std::u16string xml;
  std::u16string messageTag = u"m", messageGroup = u"chat";
};

const ProgressTexts& Texts() {
  static const ProgressTexts texts = [] {
    ProgressTexts t;
    for (const char* c = kMessageXml; *c; ++c) t.xml += static_cast<char16_t>(*c);
    return t;
  }();
  return texts;
}

// notify_update_progress: the registration, then the update's own four.
void UpdateProgressCalls(bool withRegistration) {
  if (withRegistration) TheRegistration().Calls();
  const ProgressTexts& t = Texts();
  plat::NotificationData data;
  plat::StringMap values = data.Values();
  values.Insert(u"progressValue", t.value);
  values.Insert(u"progressValueString", t.valueText);
  values.Insert(u"progressStatus", t.status);
  values.Insert(u"progressTitle", t.progressTitle);
  values.Insert(u"textTitle", t.title);
  values.Insert(u"textContent", t.content);
  plat::ToastNotifier notifier = plat::ToastNotificationManager::CreateToastNotifier(t.appId);
  if (notifier.Setting() == plat::NotificationSetting::Enabled) notifier.Update(data, t.tag, t.group);
}

// notify_show: the registration, then the toast's own calls.
void ShowCalls(bool withRegistration) {
  if (withRegistration) TheRegistration().Calls();
  const ProgressTexts& t = Texts();
  plat::XmlDocument doc;
  doc.LoadXml(t.xml);
  plat::ToastNotification toast(doc);
  toast.Tag(t.messageTag);
  toast.Group(t.messageGroup);
  plat::ToastNotifier notifier = plat::ToastNotificationManager::CreateToastNotifier(t.appId);
  notifier.Show(toast);
}

// GetWlanAdapterInfo: the adapter chain (one entry, then the size asked for), the WLAN
// interfaces and the visible networks of the Wi-Fi interface.
void WlanAdapterCalls() {
  plat::ULONG size = sizeof(plat::IP_ADAPTER_INFO);
  std::vector<std::uint64_t> buffer((size + 7) / 8);
  plat::ULONG r = plat::GetAdaptersInfo(reinterpret_cast<plat::PIP_ADAPTER_INFO>(buffer.data()), &size);
  if (r == plat::ERROR_BUFFER_OVERFLOW) {
    buffer.assign((static_cast<std::size_t>(size) + 7) / 8, 0);
    plat::GetAdaptersInfo(reinterpret_cast<plat::PIP_ADAPTER_INFO>(buffer.data()), &size);
  }
  plat::DWORD negotiated = 0;
  plat::HANDLE handle = nullptr;
  plat::WlanOpenHandle(2, nullptr, &negotiated, &handle);
  plat::PWLAN_INTERFACE_INFO_LIST interfaces = nullptr;
  plat::WlanEnumInterfaces(handle, nullptr, &interfaces);
  plat::PWLAN_AVAILABLE_NETWORK_LIST networks = nullptr;
  plat::WlanGetAvailableNetworkList(handle, &interfaces->InterfaceInfo[0].InterfaceGuid, 0, nullptr,
                                    &networks);
  g_sink = g_sink + networks->dwNumberOfItems;
  plat::WlanFreeMemory(networks);
  plat::WlanFreeMemory(interfaces);
  plat::WlanCloseHandle(handle, nullptr);
}

// TurnOnWiFi: the radio of the first interface switched on.
void TurnOnCalls() {
  plat::DWORD negotiated = 0;
  plat::HANDLE handle = nullptr;
  plat::WlanOpenHandle(2, nullptr, &negotiated, &handle);
  plat::PWLAN_INTERFACE_INFO_LIST interfaces = nullptr;
  plat::WlanEnumInterfaces(handle, nullptr, &interfaces);
  plat::WLAN_PHY_RADIO_STATE state{};
  state.dwPhyIndex = 0;
  state.dot11SoftwareRadioState = plat::dot11_radio_state_on;
  plat::WlanSetInterface(handle, &interfaces->InterfaceInfo[0].InterfaceGuid,
                         plat::wlan_intf_opcode_radio_state, sizeof(state), &state, nullptr);
  DropWiFiResult(0, 1);
  plat::WlanFreeMemory(interfaces);
  plat::WlanCloseHandle(handle, nullptr);
}

// ---- benchmarks --------------------------------------------------------------------------------

void BM_GetCurrentNetWorkType(benchmark::State& state) {
  World();
  for (auto _ : state) benchmark::DoNotOptimize(GetCurrentNetWorkType());
}
void BM_GetCurrentNetWorkTypeCalls(benchmark::State& state) {
  World();
  for (auto _ : state) benchmark::DoNotOptimize(NetworkTypeCalls());
}

void BM_NotifyUpdateProgress(benchmark::State& state) {
  World();
  for (auto _ : state) {
    benchmark::DoNotOptimize(notify_update_progress("p", "transfers", "Sending photos", "3 photos",
                                                    "0.5", "photos.zip", "2/3", "Sending..."));
  }
}
void BM_NotifyUpdateProgressCalls(benchmark::State& state) {
  World();
  for (auto _ : state) UpdateProgressCalls(true);
}
void BM_NotifyUpdateProgressOwnCalls(benchmark::State& state) {
  World();
  for (auto _ : state) UpdateProgressCalls(false);
}

void BM_NotifyShow(benchmark::State& state) {
  World();
  for (auto _ : state) benchmark::DoNotOptimize(notify_show(kMessageXml, "m", "chat", 0));
}
void BM_NotifyShowCalls(benchmark::State& state) {
  World();
  for (auto _ : state) ShowCalls(true);
}
void BM_NotifyShowOwnCalls(benchmark::State& state) {
  World();
  for (auto _ : state) ShowCalls(false);
}

void BM_GetWlanAdapterInfo(benchmark::State& state) {
  World();
  char ip[256];
  char gateway[256];
  char* ipOut = ip;
  char* gatewayOut = gateway;
  std::uint8_t connected = 0;
  for (auto _ : state) {
    GetWlanAdapterInfo(sim::kDefaultWlanDescription, sim::kHomeSsid, &ipOut, &gatewayOut, &connected);
    benchmark::DoNotOptimize(connected);
  }
}
void BM_GetWlanAdapterInfoCalls(benchmark::State& state) {
  World();
  for (auto _ : state) WlanAdapterCalls();
}

void BM_TurnOnWiFi(benchmark::State& state) {
  World();
  for (auto _ : state) benchmark::DoNotOptimize(TurnOnWiFi(&DropWiFiResult));
}
void BM_TurnOnWiFiCalls(benchmark::State& state) {
  World();
  for (auto _ : state) TurnOnCalls();
}

BENCHMARK(BM_GetCurrentNetWorkType);
BENCHMARK(BM_GetCurrentNetWorkTypeCalls);
BENCHMARK(BM_NotifyUpdateProgress);
BENCHMARK(BM_NotifyUpdateProgressCalls);
BENCHMARK(BM_NotifyUpdateProgressOwnCalls);
BENCHMARK(BM_NotifyShow);
BENCHMARK(BM_NotifyShowCalls);
BENCHMARK(BM_NotifyShowOwnCalls);
BENCHMARK(BM_GetWlanAdapterInfo);
BENCHMARK(BM_GetWlanAdapterInfoCalls);
BENCHMARK(BM_TurnOnWiFi);
BENCHMARK(BM_TurnOnWiFiCalls);

// Before measuring: the exports answer as the references assume (the world is as described).
bool CheckWorld() {
  World();
  bool ok = true;
  auto expect = [&ok](const char* what, long got, long want) {
    if (got != want) {
      std::fprintf(stderr, "%s gave %ld, expected %ld\n", what, got, want);
      ok = false;
    }
  };
  expect("GetCurrentNetWorkType", GetCurrentNetWorkType(), 1);
  expect("the classification's calls", NetworkTypeCalls(), 1);
  expect("notify_update_progress",
         notify_update_progress("p", "transfers", "Sending photos", "3 photos", "0.5", "photos.zip",
                                "2/3", "Sending..."),
         0);
  expect("notify_show", notify_show(kMessageXml, "m", "chat", 0), 0);
  char ip[256] = "";
  char gateway[256] = "";
  char* ipOut = ip;
  char* gatewayOut = gateway;
  std::uint8_t connected = 0;
  GetWlanAdapterInfo(sim::kDefaultWlanDescription, sim::kHomeSsid, &ipOut, &gatewayOut, &connected);
  expect("GetWlanAdapterInfo connected", connected, 1);
  if (std::strcmp(ip, "192.168.1.23") != 0) {
    std::fprintf(stderr, "GetWlanAdapterInfo gave ip \"%s\"\n", ip);
    ok = false;
  }
  expect("TurnOnWiFi", TurnOnWiFi(&DropWiFiResult), 1);
  return ok;
}

void Summary(const std::map<std::string, benchmain::Result>& results) {
  auto time = [&results](const std::string& name) {
    auto it = results.find(name);
    return it == results.end() ? 0.0 : it->second.realNs;
  };
  std::printf("\nMedian real time per call (ns), export / its platform calls:\n");
  struct Row {
    const char* what;
    const char* bench;
  } rows[] = {{"GetCurrentNetWorkType / its 5 calls", "BM_GetCurrentNetWorkType"},
              {"notify_update_progress / its 12 calls", "BM_NotifyUpdateProgress"},
              {"notify_show / its calls", "BM_NotifyShow"},
              {"GetWlanAdapterInfo / its calls", "BM_GetWlanAdapterInfo"},
              {"TurnOnWiFi / its calls", "BM_TurnOnWiFi"}};
  for (const Row& row : rows) {
    double exported = time(row.bench);
    double calls = time(std::string(row.bench) + "Calls");
    std::printf("  %-40s %9.0f / %9.0f\n", row.what, exported, calls);
  }
  if (double own = time("BM_NotifyUpdateProgressOwnCalls"); own > 0) {
    std::printf("  notify_update_progress / its 4 calls without the registration: %.2fx\n",
                time("BM_NotifyUpdateProgress") / own);
  }
  if (double own = time("BM_NotifyShowOwnCalls"); own > 0) {
    std::printf("  notify_show / its calls without the registration: %.2fx\n",
                time("BM_NotifyShow") / own);
  }
  for (const Row& row : rows) {
    double exported = time(row.bench);
    double calls = time(std::string(row.bench) + "Calls");
    if (exported > 0 && calls > 0) benchmain::PrintTarget(row.what, exported / calls, "x", "<=", 1.5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!CheckWorld()) return 1;
  return benchmain::Run(argc, argv,
                        {"--benchmark_repetitions=20", "--benchmark_enable_random_interleaving=true",
                         "--benchmark_display_aggregates_only=true", "--benchmark_min_time=0.1"},
                        Summary);
}
