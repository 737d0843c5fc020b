// Desktop notifications: a message toast with a reply box, the user's reply reaching the
// host's response callback, the reply confirmation, and a progress toast from 0 to 100 %.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Demo.h"
#include "sim/Notifications.h"
#include "sim/Registry.h"
#include "sim/World.h"

namespace {

constexpr const char* kMessageXml =
    "<toast launch=\"event=0&amp;conversation=7\"><visual><binding template=\"ToastGeneric\">"
    "<text>Anna</text><text>Are you coming tonight?</text></binding></visual>"
    "<actions><input id=\"tbReply\" type=\"text\" placeHolderContent=\"Type a reply\"/>"
    "<action content=\"Send\" arguments=\"event=0&amp;conversation=7\" "
    "activationType=\"background\" hint-inputId=\"tbReply\"/>"
    "<action content=\"Answer\" arguments=\"action=reply&amp;conversation=7\" "
    "activationType=\"background\"/></actions></toast>";

constexpr const char* kProgressXml =
    "<toast><visual><binding template=\"ToastGeneric\"><text>{textTitle}</text>"
    "<text>{textContent}</text><progress title=\"{progressTitle}\" value=\"{progressValue}\" "
    "valueStringOverride=\"{progressValueString}\" status=\"{progressStatus}\"/>"
    "</binding></visual></toast>";

// What the user sees: the application's name, the texts, the inputs, the buttons and the
// progress bar.
std::string Layout(const sim::ToastInfo& toast) {
  std::string out;
  auto name = sim::GetRegistryValue(
      "HKEY_CURRENT_USER\\SOFTWARE\\Classes\\AppUserModelId\\" + toast.applicationId, "DisplayName");
  out += "[" + (name && !name->text.empty() ? name->text : toast.applicationId) + "]";
  for (const auto& text : toast.texts) out += " | " + text;
  for (const auto& input : toast.inputs) out += " | [" + input.placeHolderContent + "]";
  for (const auto& button : toast.buttons) out += " (" + button.content + ")";
  if (toast.progress) {
    const auto& p = *toast.progress;
    double value = std::atof(p.value.c_str());
    if (value < 0) value = 0;
    if (value > 1) value = 1;
    int filled = static_cast<int>(value * 20 + 0.5);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d %%", static_cast<int>(value * 100 + 0.5));
    out += " | " + p.title + " [" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(20 - filled), '-') + "] " + percent + " " +
           p.valueString + " " + p.status;
  }
  if (toast.suppressPopup) out += "  (in the action centre only)";
  return out;
}

void ShowToast(demo::Demo& demo, const std::string& tag, const std::string& group) {
  auto toast = sim::FindToast(tag, group);
  if (toast) demo.Toast(Layout(*toast).c_str());
}

}  // namespace

DEMO_SCENE(90, toasts, "Toasts with replies and progress") {
  const auto& api = demo.api();

  demo.Step("The host names its toasts and shows a message");
  demo.Say("SetToastAppTitle sets the name the toasts carry; notify_show hands the host's XML "
           "to the platform, with tag \"msg-7\" in group \"chat\".");
  static const NativeWideChar kTitle[] = {'C', 'o', 'm', 'p', 'a', 'n', 'i', 'o', 'n', 0};
  api.SetToastAppTitle(kTitle);
  std::int32_t shown = api.notify_show(kMessageXml, "msg-7", "chat", 0);
  demo.Result("notify_show(message, \"msg-7\", \"chat\", 0)", shown);
  demo.Expect(shown == 0, "the toast is handed to the platform");
  ShowToast(demo, "msg-7", "chat");
  auto message = sim::FindToast("msg-7", "chat");
  demo.Expect(message.has_value(), "the toast is in the action centre");

  demo.Step("The user types a reply and presses Send");
  demo.Say("The shell activates the library's registered activator on a platform thread; the "
           "host's response callback receives the argument and the reply.");
  bool replied = message && sim::Reply(message->id, "On my way, see you at 8");
  demo.Settle();
  auto activations = sim::Activations();
  demo.Expect(replied && !activations.empty() && activations.back().outcome == "activated",
              "the reply reaches the library through its activator");

  demo.Step("The user answers with the Answer button instead");
  demo.Say("An \"action=reply\" activation shows a confirmation toast; the reply stays text, "
           "markup and all.");
  bool answered = message && sim::ClickButton(message->id, "Answer", {{"tbReply", "<b>Sure</b> & thanks"}});
  demo.Settle();
  auto toasts = sim::Toasts();
  demo.Expect(answered && !toasts.empty() && !toasts.back().texts.empty() &&
                  toasts.back().texts[0] == "Sent reply! Reply: <b>Sure</b> & thanks",
              "the confirmation shows the reply as text");
  if (!toasts.empty()) demo.Toast(Layout(toasts.back()).c_str());

  demo.Step("A transfer runs: a progress toast from 0 to 100 %");
  demo.Say("notify_show_progress shows it once, silently (popup flag 1); notify_update_progress "
           "re-binds its values by tag and group.");
  std::int32_t progress = api.notify_show_progress(kProgressXml, "xfer-1", "transfers",
                                                   "Sending photos", "3 photos to the phone", "0",
                                                   "photos.zip", "0/3", "Starting...", 1);
  demo.Result("notify_show_progress(..., \"0\", ...)", progress);
  demo.Expect(progress == 0, "the progress toast is shown");
  ShowToast(demo, "xfer-1", "transfers");
  const char* values[] = {"0.33", "0.67", "1"};
  const char* counts[] = {"1/3", "2/3", "3/3"};
  const char* states[] = {"Sending...", "Sending...", "Done"};
  for (int i = 0; i < 3; ++i) {
    demo.Wait(1000);
    std::int32_t updated = api.notify_update_progress("xfer-1", "transfers", "Sending photos",
                                                      "3 photos to the phone", values[i],
                                                      "photos.zip", counts[i], states[i]);
    demo.Expect(updated == 0, "the update is applied");
    ShowToast(demo, "xfer-1", "transfers");
  }
  auto done = sim::FindToast("xfer-1", "transfers");
  demo.Expect(done && done->progress && done->progress->value == "1" && done->updates == 3,
              "the bar reached 100 % in three updates");

  demo.Step("The user turns notifications off; the host clears its toasts");
  sim::SetNotificationSetting(2, "com.orbisco.tessaly");  // DisabledForUser
  std::int32_t refused = api.notify_update_progress("xfer-1", "transfers", "", "", "1", "", "", "");
  demo.Result("notify_update_progress(...) with notifications off", refused);
  demo.Expect(refused == 2, "the setting that prevented it (2, DisabledForUser)");
  sim::SetNotificationSetting(0, "com.orbisco.tessaly");
  api.notify_cancel("", "chat");
  api.notify_cancel("xfer-1", "transfers");
  demo.Say("%u toast(s) left in the action centre: the reply confirmation, which has no group.",
           static_cast<unsigned>(sim::Toasts().size()));
  sim::ClearToasts();
}
