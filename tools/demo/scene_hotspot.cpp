// The phone's hotspot: the host starts the hotspot worker, every status report reaches the
// timeline, GetWlanAdapterInfo gives the address, StopWiFi brings back the user's network; and
// USB tethering winning the race against the hotspot.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "Demo.h"
#include "sim/Wlan.h"
#include "sim/World.h"

namespace {

// The scene that is running, for the callbacks (which arrive on the library's threads).
std::atomic<demo::Demo*> g_demo{nullptr};

std::mutex g_lastLock;
std::string g_lastDescription;  // guarded by g_lastLock
std::atomic<int> g_wifiJoined{0};
std::atomic<int> g_tethering{0};
std::atomic<int> g_tetheringAbsent{0};
std::atomic<int> g_reports{0};
std::atomic<int> g_disconnected{-1};

const char* Meaning(int state, int kind, bool withAddress) {
  if (kind == 2) return state == 8 ? "USB tethering is up" : "no USB tethering before the time limit";
  switch (state) {
    case -2: return "the first attempt starts";
    case -1: return "invalid name or pass phrase";
    case 0: return "the WLAN service cannot be used";
    case -3: return "no Wi-Fi interface";
    case -4: return "the Wi-Fi radio is off";
    case 6: return "leaving the user's network to join the hotspot";
    case 8: return withAddress ? "joined, with an address" : "already on the hotspot";
    case 9: return withAddress ? "joined but no address in time" : "gave up at the time limit";
    default: return "?";
  }
}

void OnHotspotStatus(const char* ssid, int32_t state, int32_t kind, const char* ip, const char* gateway,
                     const char* description) {
  ++g_reports;
  if (state == 8 && kind == 1 && ip && *ip) ++g_wifiJoined;
  if (state == 8 && kind == 2) ++g_tethering;
  if (state == 9 && kind == 2) ++g_tetheringAbsent;
  if (description && *description) {
    std::lock_guard<std::mutex> lock(g_lastLock);
    g_lastDescription = description;
  }
  if (demo::Demo* scene = g_demo.load()) {
    bool withAddress = (ip && *ip) || (description && *description && state == 9);
    scene->Say("status (%d, %d) %s: ssid=\"%s\" ip=\"%s\" gateway=\"%s\" interface=\"%s\"", state, kind,
               Meaning(state, kind, withAddress), ssid ? ssid : "", ip ? ip : "", gateway ? gateway : "",
               description ? description : "");
  }
}

void OnDisconnected(int32_t code) { g_disconnected = code; }

void Reset(demo::Demo& scene) {
  g_wifiJoined = 0;
  g_tethering = 0;
  g_tetheringAbsent = 0;
  g_reports = 0;
  g_disconnected = -1;
  {
    std::lock_guard<std::mutex> lock(g_lastLock);
    g_lastDescription.clear();
  }
  g_demo = &scene;
}

// Lets world time pass in 100 ms steps until `done` or `maxMs`.
template <class Done>
bool WaitFor(demo::Demo& scene, Done done, std::uint32_t maxMs) {
  for (std::uint32_t waited = 0; waited < maxMs && !done(); waited += 100) scene.Wait(100);
  return done();
}

bool OnNetwork(const char* ssid) {
  auto wifi = sim::WlanInterface();
  return wifi.state == 1 && wifi.ssid == ssid;
}

bool HasHotspotProfile() {
  for (auto& profile : sim::WlanProfiles()) {
    if (profile.name.rfind("Wavelace-", 0) == 0) return true;
  }
  return false;
}

// The names of the Wi-Fi interface's profiles, for the timeline.
std::string ProfileNames() {
  std::string names;
  for (auto& profile : sim::WlanProfiles()) names += (names.empty() ? "\"" : ", \"") + profile.name + "\"";
  return names.empty() ? "none" : names;
}

}  // namespace

DEMO_SCENE(70, hotspot, "Online through the phone's hotspot") {
  const auto& api = demo.api();
  Reset(demo);

  demo.Step("The PC is on the user's own network");
  auto wifi = sim::WlanInterface();
  demo.Say("\"%s\" is connected to \"%s\" (%s). The phone offers its hotspot \"%s\".",
           wifi.config.description.c_str(), wifi.ssid.c_str(), wifi.ip.c_str(), sim::kHotspotSsid);

  demo.Step("The host starts the hotspot worker");
  demo.Say("StartTessalyHotSpotThread(\"%s\", pass phrase, 15 s, WPA2PSK, status callback, 0) "
           "returns at once; the reports arrive on the library's two threads.",
           sim::kHotspotSsid);
  void* worker = api.StartTessalyHotSpotThread(sim::kHotspotSsid, sim::kHotspotPassPhrase, 15, 4,
                                               &OnHotspotStatus, 0);
  demo.Result("StartTessalyHotSpotThread(...) != null", worker != nullptr);
  demo.Expect(worker != nullptr, "the worker was started");
  bool joined = WaitFor(demo, [] { return g_wifiJoined.load() > 0; }, 20000);
  demo.Expect(joined, "the PC joined the hotspot and got an address");

  demo.Step("The host asks for the Wi-Fi adapter's address");
  std::string description;
  {
    std::lock_guard<std::mutex> lock(g_lastLock);
    description = g_lastDescription;
  }
  char ip[256] = "";
  char gateway[256] = "";
  char* ipOut = ip;
  char* gatewayOut = gateway;
  std::uint8_t connected = 0;
  api.GetWlanAdapterInfo(description.c_str(), sim::kHotspotSsid, &ipOut, &gatewayOut, &connected);
  demo.Say("GetWlanAdapterInfo(\"%s\", \"%s\") -> ip \"%s\", gateway \"%s\", connected %u",
           description.c_str(), sim::kHotspotSsid, ip, gateway, connected);
  demo.Expect(std::strcmp(ip, "192.168.43.57") == 0 && connected == 1, "the hotspot's address");

  demo.Step("The tethering check runs on to its time limit");
  demo.Say("The phone is not plugged in, so the check reports (9, 2) after 15 s.");
  bool absent = WaitFor(demo, [] { return g_tetheringAbsent.load() > 0; }, 20000);
  demo.Expect(absent, "the tethering check ended at its time limit");

  demo.Step("The link ends: StopWiFi takes the PC back to the user's network");
  std::uint8_t stopped = api.StopWiFi(sim::kHotspotSsid, nullptr, &OnDisconnected);
  demo.Result("StopWiFi(...)", stopped);
  demo.Result("DisconnectCallback code", g_disconnected.load());
  demo.Expect(g_disconnected.load() == 2, "the callback said the restore is done");
  bool home = WaitFor(demo, [] { return OnNetwork(sim::kHomeSsid); }, 5000);
  demo.Say("The PC is on \"%s\" again.", sim::WlanInterface().ssid.c_str());
  demo.Expect(home, "back on the user's network");

  demo.Step("The host clears the hotspot profiles");
  demo.Say("Profiles before: %s.", ProfileNames().c_str());
  api.ClearAllTessalyHotSpot();
  demo.Say("ClearAllTessalyHotSpot() returned; profiles now: %s.", ProfileNames().c_str());
  demo.Expect(!HasHotspotProfile(), "no \"Wavelace-\" profile is left");
  g_demo = nullptr;
}

DEMO_SCENE(71, hotspot_tethering, "USB tethering wins the race") {
  const auto& api = demo.api();
  Reset(demo);

  demo.Step("The host starts the hotspot worker; the user plugs the phone in");
  demo.Say("The phone's USB tethering gets its address 3 s after plugging in, before the "
           "hotspot's DHCP answers.");
  sim::UsbTetheringConfig usb;
  usb.addressDelayMs = 3000;
  sim::PlugInUsbTethering(usb);
  void* worker = api.StartTessalyHotSpotThread(sim::kHotspotSsid, sim::kHotspotPassPhrase, 15, 4,
                                               &OnHotspotStatus, 0);
  demo.Expect(worker != nullptr, "the worker was started");
  bool tethered = WaitFor(demo, [] { return g_tethering.load() >= 3; }, 20000);
  demo.Say("The check reported USB tethering once and the worker twice more as it gave up on "
           "Wi-Fi: (8, 2) %d time(s), no Wi-Fi address reported.", g_tethering.load());
  demo.Expect(tethered && g_wifiJoined.load() == 0, "USB tethering won; no Wi-Fi success");

  char ip[256] = "";
  char* ipOut = ip;
  std::uint8_t connected = 0;
  api.GetWlanAdapterInfo("Remote NDIS Compatible Device", "", &ipOut, nullptr, &connected);
  demo.Say("GetWlanAdapterInfo(\"Remote NDIS Compatible Device\") -> ip \"%s\", connected %u", ip,
           connected);
  demo.Expect(std::strcmp(ip, "192.168.42.23") == 0 && connected == 1, "the tethering address");

  demo.Step("The user unplugs the phone; the host restores the network and clears profiles");
  sim::UnplugUsbTethering();
  g_disconnected = -1;
  demo.Result("StopWiFi(...)", api.StopWiFi(sim::kHotspotSsid, nullptr, &OnDisconnected));
  demo.Result("DisconnectCallback code", g_disconnected.load());
  bool home = WaitFor(demo, [] { return OnNetwork(sim::kHomeSsid); }, 5000);
  demo.Say("The PC is on \"%s\" again.", sim::WlanInterface().ssid.c_str());
  demo.Expect(home, "back on the user's network");
  api.ClearAllTessalyHotSpot();
  demo.Say("ClearAllTessalyHotSpot() returned; profiles now: %s.", ProfileNames().c_str());
  demo.Expect(!HasHotspotProfile(), "no \"Wavelace-\" profile is left");
  g_demo = nullptr;
}
