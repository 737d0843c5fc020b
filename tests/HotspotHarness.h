// Test fixture pieces for the Wi-Fi hotspot link: a recorder for the hotspot status callback
// (with the world time and thread of each report) and a world test that waits through the
// world until something happened.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Harness.h"
#include "core/NativeContext.h"
#include "core/Utf.h"
#include "sim/Wlan.h"
#include "sim/World.h"

namespace testhost {

struct HotspotStatus {
  std::string ssid;
  int state;
  int kind;
  std::string ip;
  std::string gateway;
  std::string description;
  std::uint64_t atMs;
  std::string thread;
};

class HotspotRecorder {
 public:
  static HotspotRecorder& Get() {
    static HotspotRecorder* recorder = new HotspotRecorder();
    return *recorder;
  }
  static void OnStatus(const char* ssid, int32_t state, int32_t kind, const char* ip,
                       const char* gateway, const char* description) {
    auto& r = Get();
    HotspotStatus s{ssid ? ssid : "(null)", state, kind, ip ? ip : "(null)",
                    gateway ? gateway : "(null)", description ? description : "(null)",
                    sim::NowMs(), sim::ThreadName()};
    std::lock_guard<std::mutex> lock(r.mu_);
    r.statuses_.push_back(std::move(s));
  }
  std::vector<HotspotStatus> Statuses() {
    std::lock_guard<std::mutex> lock(mu_);
    return statuses_;
  }
  // (state, kind) of every report, in order.
  std::vector<std::pair<int, int>> Pairs() {
    std::vector<std::pair<int, int>> out;
    for (auto& s : Statuses()) out.emplace_back(s.state, s.kind);
    return out;
  }
  std::size_t Count(int state, int kind) {
    std::size_t n = 0;
    for (auto& s : Statuses()) n += (s.state == state && s.kind == kind) ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    statuses_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<HotspotStatus> statuses_;
};

class HotspotTest : public WorldTest {
 protected:
  using Pairs = std::vector<std::pair<int, int>>;
  using Messages = std::vector<std::string>;

  HotspotRecorder& status() { return HotspotRecorder::Get(); }
  static constexpr HotspotStatusCallback kCallback = &HotspotRecorder::OnStatus;

  // Lets world time pass in 10 ms steps until `done` holds or `maxMs` have passed.
  bool WaitUntil(const std::function<bool()>& done, std::uint32_t maxMs = 60000) {
    for (std::uint32_t waited = 0; waited <= maxMs; waited += 10) {
      if (done()) return true;
      sim::Advance(10);
    }
    return done();
  }
  // Lets the world run until no library thread is left (both hotspot threads ended).
  void Drain(std::uint32_t ms) { sim::Advance(ms); }

  std::string LastWiFiName() { return nativeapi::ToUtf8(nativeapi::GetContext()->LastWiFiName()); }
  std::vector<std::string> Tagged(const char* tag) { return host().MessagesTagged(tag); }
  bool Logged(const std::string& message) { return host().HasMessage(message); }
  std::size_t CountLogged(const std::string& message) {
    std::size_t n = 0;
    for (auto& m : host().Messages()) n += m == message ? 1 : 0;
    return n;
  }
  // The tag of the first line with that message, "" when there is none.
  std::string TagOf(const std::string& message) {
    for (auto& line : host().Logs()) {
      if (line.text.substr(line.text.find(' ') + 1) == message) return line.tag;
    }
    return "";
  }
};

}  // namespace testhost
