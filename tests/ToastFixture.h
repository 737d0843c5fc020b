// Test fixture pieces for the toast suites: the host's toast response callback recorded, and
// a few texts of the simulated desktop.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Harness.h"
#include "sim/Notifications.h"
#include "sim/Registry.h"

namespace toasttest {

struct Response {
  std::string argument;
  std::string content;
};

// The responses the host received, in order. The callback is a plain function, as a C
// host's would be.
class Responses {
 public:
  static Responses& Get() {
    static Responses* responses = new Responses();
    return *responses;
  }
  void Install() { notify_response_func(&Responses::OnResponse); }
  std::vector<Response> All() {
    std::lock_guard<std::mutex> lock(mu_);
    return responses_;
  }

 private:
  static void OnResponse(const char* argument, const char* content) {
    auto& r = Get();
    std::lock_guard<std::mutex> lock(r.mu_);
    r.responses_.push_back({argument ? argument : "(null)", content ? content : "(null)"});
  }
  std::mutex mu_;
  std::vector<Response> responses_;
};

inline constexpr const char* kAppId = "com.orbisco.tessaly";
inline constexpr const char* kClsid = "16404366-5704-0048-1808-000000000000";
inline const std::string kAppKey =
    std::string("HKEY_CURRENT_USER\\SOFTWARE\\Classes\\AppUserModelId\\") + kAppId;
inline const std::string kLocalServerKey =
    std::string("HKEY_CURRENT_USER\\SOFTWARE\\Classes\\CLSID\\{") + kClsid + "}\\LocalServer32";

// A toast with a reply box and a button beside it, as a host would send for a message.
inline constexpr const char* kReplyToastXml =
    "<toast launch=\"event=0&amp;id=7\"><visual><binding template=\"ToastGeneric\">"
    "<text>Anna</text><text>Are you coming?</text></binding></visual>"
    "<actions><input id=\"tbReply\" type=\"text\" placeHolderContent=\"Type a reply\"/>"
    "<action content=\"Send\" arguments=\"event=0&amp;id=7\" activationType=\"background\" "
    "hint-inputId=\"tbReply\"/>"
    "<action content=\"Like\" arguments=\"action=like&amp;id=7\" activationType=\"background\"/>"
    "<action content=\"Answer\" arguments=\"action=reply&amp;id=7\" activationType=\"background\"/>"
    "</actions></toast>";

inline constexpr const char* kProgressToastXml =
    "<toast><visual><binding template=\"ToastGeneric\"><text>{textTitle}</text>"
    "<text>{textContent}</text><progress title=\"{progressTitle}\" value=\"{progressValue}\" "
    "valueStringOverride=\"{progressValueString}\" status=\"{progressStatus}\"/>"
    "</binding></visual></toast>";

class ToastTest : public testhost::WorldTest {
 protected:
  void SetUp() override {
    testhost::WorldTest::SetUp();
    Responses::Get().Install();
  }
  std::vector<std::string> ToastMessages() { return host().MessagesTagged("WindowsToast"); }
  int Level(const std::string& message) { return host().LevelOf(message); }
  std::vector<Response> Responded() { return Responses::Get().All(); }
  // The lines of level `level` with the tag "WindowsToast".
  std::vector<std::string> LinesOfLevel(int level) {
    std::vector<std::string> out;
    for (auto& line : host().Logs()) {
      if (line.tag == "WindowsToast" && line.level == level) {
        out.push_back(line.text.substr(line.text.find(' ') + 1));
      }
    }
    return out;
  }
  using Messages = std::vector<std::string>;
};

}  // namespace toasttest
