// Control API: the notification centre of the simulated PC and the user in front of it.
//
// The centre keeps the toasts that applications showed (the action centre), with their tag,
// group, popup suppression and bound data, as the platform does: a toast with the tag and
// group of one already there replaces it, data updates re-bind it by tag and group, and the
// history removes toasts by tag and group or by group. Each application has a notification
// setting; while it is not Enabled nothing is shown or updated. The centre reads every toast's
// XML with a real XML parser and shows what the user would see: texts, inputs, buttons,
// progress bar, with "{key}" placeholders bound from the toast's data.
//
// The user clicks a toast or one of its buttons and types into its text inputs. The shell
// then activates the application as Windows does for a desktop application: it reads the
// application id's "CustomActivator" CLSID from the key
// HKEY_CURRENT_USER\SOFTWARE\Classes\AppUserModelId\<id>, asks the class object
// registered for it (CoRegisterClassObject) for an INotificationActivationCallback on a
// platform worker thread and calls Activate with the arguments and the input fields. With
// no class object registered, the shell starts the application with the LocalServer32
// command line of that CLSID (which ends in "-ToastActivated"); Launches() records those
// starts.
//
// Calls that can fail on demand (SetOutcome): "ToastNotificationManager.CreateToastNotifier",
// "ToastNotificationManager.History", "ToastNotifier.Show", "ToastNotifier.Update",
// "ToastNotifier.Setting", "ToastNotificationHistory.RemoveGroupedTag",
// "ToastNotificationHistory.RemoveGroup", "ToastNotification" (creation), "NotificationData"
// (creation), "XmlDocument.LoadXml", "XmlDocument.SelectSingleNode", "IXmlNode.InnerText(set)",
// "XmlElement.SetAttribute". docs/sim-notifications.md lists them all.
//
// Every function may be called from any thread. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/World.h"

namespace sim {

struct SIM_API ToastInput {
  std::string id;
  std::string type;                // "text" or "selection"
  std::string placeHolderContent;
  std::string defaultInput;
};

struct SIM_API ToastButton {
  std::string content;             // the button's label
  std::string arguments;
  std::string activationType;      // "foreground" when the XML says nothing
  std::string inputId;             // hint-inputId: the input the button sits beside
};

struct SIM_API ToastProgress {
  std::string title;
  std::string value;               // "0.4", or "indeterminate"
  std::string valueString;         // valueStringOverride, e.g. "4/10 files"
  std::string status;
};

// A toast in the action centre, as the user sees it.
struct SIM_API ToastInfo {
  std::uint64_t id = 0;            // unique in the world, for the user functions below
  std::string applicationId;       // the notifier's application id
  std::string tag;
  std::string group;
  bool suppressPopup = false;
  bool popupShown = false;         // it appeared on screen (not suppressed)
  std::string launch;              // the toast's own arguments ("launch")
  std::vector<std::string> texts;  // the <text> elements of the visual, bound
  std::vector<std::string> images; // the src of each <image>
  std::vector<ToastInput> inputs;
  std::vector<ToastButton> buttons;
  std::optional<ToastProgress> progress;
  // The bound data, in the order the keys were first inserted, and its sequence number.
  std::vector<std::pair<std::string, std::string>> data;
  std::uint32_t sequenceNumber = 0;
  std::uint32_t updates = 0;       // data updates applied since it was shown
  std::string xml;                 // the XML as the application handed it over
  std::uint64_t shownAtMs = 0;
};

// The toasts in the action centre, oldest first.
SIM_API std::vector<ToastInfo> Toasts();
SIM_API std::optional<ToastInfo> FindToast(const std::string& tag, const std::string& group);
// Every toast shown so far (the latest 1000), also those replaced or removed since, oldest
// first.
SIM_API std::vector<ToastInfo> ShownToasts();
// The user clears the action centre.
SIM_API void ClearToasts();
// Forgets the records: ShownToasts(), Activations() and Launches() start empty again.
SIM_API void ClearToastRecords();

// NotificationSetting of an application: 0 Enabled (the default), 1 DisabledForApplication,
// 2 DisabledForUser, 3 DisabledByGroupPolicy, 4 DisabledByManifest. An empty application id
// sets the default of every application without a setting of its own.
SIM_API void SetNotificationSetting(std::int32_t setting, const std::string& applicationId = "");
// false: ToastNotificationManager.CreateToastNotifier hands out no notifier (none). Default true.
SIM_API void SetToastNotifierAvailable(bool available);

// ---- The user -------------------------------------------------------------------------------

struct SIM_API ActivationRecord {
  std::string applicationId;
  std::string arguments;
  std::vector<std::pair<std::string, std::string>> inputs;
  // What the shell did: "activated" (Activate returned), "launched" (no class object: the
  // application was started), or "failed" (no activator registered for the application id,
  // or the class object refused).
  std::string outcome;
  plat::HRESULT result = 0;        // Activate's (or CreateInstance's) result
  std::string commandLine;         // "launched": the command line started
};

// The user clicks the toast itself (its "launch" arguments), or its button with that label
// (its "arguments"), having typed `typed` into the toast's text inputs (input id, text; an
// input not named keeps its default). The activation runs on a platform worker thread;
// these return false, and nothing is activated, when there is no such toast or button.
SIM_API bool ClickToast(std::uint64_t toastId,
                        const std::vector<std::pair<std::string, std::string>>& typed = {});
SIM_API bool ClickButton(std::uint64_t toastId, const std::string& buttonContent,
                         const std::vector<std::pair<std::string, std::string>>& typed = {});
// The user types `text` into the first text input and presses the button beside it (the
// one whose hint-inputId names it, else the first button).
SIM_API bool Reply(std::uint64_t toastId, const std::string& text);

// The shell activates `applicationId` with exactly these arguments and input pairs, in this
// order (duplicates included), as if a toast had been clicked. UTF-16 texts, so that any unit
// sequence the shell may pass can be played; Utf16() helps.
SIM_API void ActivateToast(const std::u16string& applicationId, const std::u16string& arguments,
                           const std::vector<std::pair<std::u16string, std::u16string>>& inputs);
SIM_API std::u16string Utf16(const std::string& utf8);

// The activations the shell made (the latest 1000), oldest first, each once it finished.
SIM_API std::vector<ActivationRecord> Activations();
// The application starts the shell made for activations (their command lines; the latest
// 1000).
SIM_API std::vector<std::string> Launches();

}  // namespace sim
