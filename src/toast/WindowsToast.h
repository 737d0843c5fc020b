// Toast notifications (tag "WindowsToast"): toasts the host describes in XML, their removal,
// progress toasts and their updates, and the activation handler that turns a user's click or
// reply into a call of the host's toast response callback.
//
// Every toast operation first initialises (InitToast): it registers the application id
// "com.orbisco.tessaly" with the current toast title and icon, and installs the activation
// handler. The component keeps no toast objects between calls; what persists is the toast
// title (below) and the registration state of DesktopNotificationManagerCompat.
//
// Threads: the operations run on host threads, possibly concurrently; the activation
// handler runs on a thread of the COM runtime's choosing at any time after the first
// initialisation, concurrently with them. The toast title is guarded by its own mutex, held
// only to copy it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toast/DesktopNotificationManagerCompat.h"

namespace nativeapi {

// What an activation's argument asks for, tested in this order.
enum class ToastActivationRoute {
  Like,   // begins with "action=like": the demonstration update
  Reply,  // begins with "action=reply": a reply confirmation toast
  Event,  // begins with "event=0": the reply text goes to the host as the content
  Other,  // anything else: the host gets the argument alone
};

ToastActivationRoute RouteToastActivation(std::string_view argument);

// The name of a NotificationSetting value for log lines; "Unknown" outside 0 to 4.
const char* NotificationSettingName(std::int32_t setting);

class WindowsToast {
 public:
  static constexpr const char16_t* kAppId = u"com.orbisco.tessaly";

  // "WindowsToast init", then Register, EnsureRegistered and OnActivated. Raises what they
  // raise.
  static void InitToast();

  // notify_show: 0 once the toast was handed to the platform, 9 when it was not.
  static std::int32_t onWinNotify(const char* xml, const char* tag, const char* group,
                                  std::int32_t popup);
  // notify_cancel: an empty tag removes the whole group.
  static void onCancelNotify(const char* tag, const char* group);
  // notify_show_progress and notify_update_progress: 0, the setting (1 to 4) that prevented
  // it, or 9.
  static std::int32_t onNotifyProgress(const char* xml, const char* tag, const char* group,
                                       const char* title, const char* content,
                                       const char* progressValue, const char* progressTitle,
                                       const char* progressValueText, const char* progressStatus,
                                       std::int32_t popup);
  static std::int32_t onUpdateProgress(const char* tag, const char* group, const char* title,
                                       const char* content, const char* progressValue,
                                       const char* progressTitle, const char* progressValueText,
                                       const char* progressStatus);
  // Replaces the toast title when `title` is not null and not empty; used from the next
  // initialisation on.
  static void SetToastAppTitle(const char16_t* title);
  static std::u16string ToastAppTitle();

  // The activation handler.
  static void OnActivated(const DesktopNotificationActivatedEventArgsCompat& args);
  // The reply confirmation: `text` becomes the toast's first text, as text.
  static void ShowTextToast(const std::u16string& text);
  // The demonstration update of an "action=like" activation (pauses 1000 ms first).
  static void onUpdateToast();
};

}  // namespace nativeapi
