// Test fixture pieces: a recording host (log lines, events, raw data) installed into the
// library's callback slots, and a virtual-time world.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "NativeAPI.h"
#include "sim/World.h"

namespace testhost {

// A UTF-16 text as the header's wide type (wchar_t on Windows, char16_t elsewhere: the same
// code units either way), for literals written as u"...".
inline const NativeWideChar* WideText(const char16_t* text) {
  return reinterpret_cast<const NativeWideChar*>(text);
}

struct LogLine {
  int level;
  std::string tag;
  std::string text;
};

struct Event {
  std::string action;
  std::string payload;
};

struct RawData {
  std::uint64_t address;
  std::uint16_t id;
  std::vector<std::uint8_t> bytes;
};

// What the host received. The callbacks are plain functions, as a C host's would be.
class Recorder {
 public:
  // Never destroyed: the library logs at unload, after static destructors have run.
  static Recorder& Get() {
    static Recorder* recorder = new Recorder();
    return *recorder;
  }

  void Install() {
    log_func(&Recorder::OnLog);
    broadcast_send_func(&Recorder::OnEvent);
    ble_on_raw_data_func(&Recorder::OnRaw);
  }

  std::vector<LogLine> Logs() {
    std::lock_guard<std::mutex> lock(mu_);
    return logs_;
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  std::vector<RawData> Raw() {
    std::lock_guard<std::mutex> lock(mu_);
    return raw_;
  }
  // The messages (text after "File.cpp:<line> ") of every line, in order.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (auto& line : Logs()) {
      auto blank = line.text.find(' ');
      out.push_back(blank == std::string::npos ? line.text : line.text.substr(blank + 1));
    }
    return out;
  }
  // The messages of the lines with `tag`, in order.
  std::vector<std::string> MessagesTagged(const std::string& tag) {
    std::vector<std::string> out;
    for (auto& line : Logs()) {
      if (line.tag == tag) out.push_back(line.text.substr(line.text.find(' ') + 1));
    }
    return out;
  }
  // The level of the first line with that message, 0 when there is none.
  int LevelOf(const std::string& message) {
    for (auto& line : Logs()) {
      if (line.text.substr(line.text.find(' ') + 1) == message) return line.level;
    }
    return 0;
  }
  bool HasMessage(const std::string& message) {
    for (auto& m : Messages()) {
      if (m == message) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    logs_.clear();
    events_.clear();
    raw_.clear();
  }

 private:
  static void OnLog(int32_t level, const char* tag, const char* text) {
    auto& r = Get();
    std::lock_guard<std::mutex> lock(r.mu_);
    r.logs_.push_back({level, tag ? tag : "", text ? text : ""});
  }
  static void OnEvent(const char* action, const char* payload) {
    auto& r = Get();
    std::lock_guard<std::mutex> lock(r.mu_);
    r.events_.push_back({action ? action : "", payload ? payload : ""});
  }
  static void OnRaw(uint64_t address, uint16_t id, const uint8_t* data, uint32_t length) {
    auto& r = Get();
    std::lock_guard<std::mutex> lock(r.mu_);
    r.raw_.push_back({address, id, std::vector<std::uint8_t>(data, data + length)});
  }

  std::mutex mu_;
  std::vector<LogLine> logs_;
  std::vector<Event> events_;
  std::vector<RawData> raw_;
};

// A test in virtual time with the recording host installed.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::UseVirtualTime();
    Recorder::Get().Install();
  }
  Recorder& host() { return Recorder::Get(); }
};

}  // namespace testhost
