// Toast notifications (tag "WindowsToast"): toasts, their removal, progress toasts, and the
// activation handler.
#include "toast/WindowsToast.h"

#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/Utf.h"
#include "plat/ModulePath.h"
#include "plat/Notifications.h"
#include "plat/Win32.h"
#include "plat/XmlDom.h"

namespace nativeapi {

namespace {

// Starts with the separator because IconPath appends it directly to the directory text.
constexpr char16_t kIconFileName[] = u"\\KavexRDP.ico";
constexpr plat::DWORD kDirectoryBufferSize = 256;
// Must equal the id of the input element in kDemonstrationTemplate: the user input map is keyed by
// input id, and ReplyText looks the reply up under this key.
constexpr char16_t kReplyInputKey[] = u"tbReply";
constexpr char16_t kReplyPrefix[] = u"Sent reply! Reply: ";

// The demonstration toast's fixed texts. Its images are the local application icon: a toast
// raised from an activation fetches nothing from the network.
constexpr char16_t kDemonstrationLaunch[] = u"action=viewConversation&conversationId=9813&key=aa";
constexpr char16_t kDemonstrationText[] = u"A new message arrived from your phone.";
constexpr char16_t kDemonstrationData[] = u"Reply here, or open the conversation on the phone.";

// The text element is left empty for ShowTextToast to fill through the DOM.
constexpr char16_t kReplyTemplate[] =
    u"<toast>    <visual>        <binding template=\"ToastGeneric\">            <text>"
    u"</text>        </binding>    </visual></toast>";
// sizeof counts the terminating null as well, hence 124 characters plus 1. An edit that changes
// the template's length stops the build until the number is changed with it.
static_assert(sizeof kReplyTemplate / sizeof(char16_t) == 124 + 1);
// onUpdateToast addresses these elements by position: text 1, images 1 and 2, actions 1 to 3.
// Reordering or inserting elements here therefore means changing its XPath expressions too. The
// name in braces is a data binding and must be spelled exactly like the key inserted there.
constexpr char16_t kDemonstrationTemplate[] =
    u"<toast>        <visual>            <binding template=\"ToastGeneric\">                "
    u"<text></text>                <text>{textConent}</text>                "
    u"<image placement=\"appLogoOverride\" hint-crop=\"circle\"/>                "
    u"<image/>            </binding>        </visual>        <actions>            "
    u"<input                id=\"tbReply\"                type=\"text\"                "
    u"placeHolderContent=\"Type a reply\"/>            "
    u"<action                content=\"Reply\"                "
    u"activationType=\"background\"/>            "
    u"<action                content=\"abcd\"                "
    u"activationType=\"background\"/>            "
    u"<action                content=\"Vie2\"                "
    u"activationType=\"background\"/>        "
    u"</actions>    </toast>";
static_assert(sizeof kDemonstrationTemplate / sizeof(char16_t) == 726 + 1);

// The toast title: empty at load, replaced by SetToastAppTitle. In static storage that is
// never destroyed; its text is released when the library is unloaded.
struct ToastTitle {
  std::mutex lock;
  std::u16string title;  // guarded by lock
};

// Builds the title in place on the first call; the language makes that initialisation happen once
// even when threads race for it. Only a pointer has static lifetime, so no destructor is run for
// the ToastTitle, and its mutex stays usable for calls that arrive during static destruction.
ToastTitle& Title() {
  alignas(ToastTitle) static unsigned char storage[sizeof(ToastTitle)];
  static ToastTitle* title = new (storage) ToastTitle();
  return *title;
}

// The destructor of this static object does the release when the module's statics are destroyed.
// It empties the title but leaves the ToastTitle itself alive, so a later ToastAppTitle gets an
// empty text rather than a destroyed object.
struct ReleaseTitleAtUnload {
  ~ReleaseTitleAtUnload() {
    // Declared before the lock guard, so it is destroyed after it: the old text is freed once the
    // mutex is released.
    std::u16string released;
    std::lock_guard<std::mutex> lock(Title().lock);
    released.swap(Title().title);
  }
} g_releaseTitleAtUnload;

// A null argument from the host counts as empty text, so the operations below need no null checks
// before converting.
std::u16string Wide(const char* text) { return text ? FromUtf8(text) : std::u16string(); }

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The current directory followed by the icon's file name. A directory longer than the first
// buffer is read again into one of the size it needs.
std::u16string IconPath() {
  char16_t buffer[kDirectoryBufferSize];
  // On success the result is the length without the terminator; when the buffer is too small it is
  // the size needed including the terminator. A result below 256 therefore means the text is
  // complete. A failure gives 0, which leaves just the icon's file name with its separator.
  plat::DWORD length = plat::GetCurrentDirectoryW(kDirectoryBufferSize, buffer);
  std::u16string path;
  if (length < kDirectoryBufferSize) {
    path.reserve(length + std::size(kIconFileName));
    path.assign(buffer, length);
  } else {
    path.assign(length, u'\0');
    // For a directory of 300 characters the first call returned 301, so the path gets 301 places;
    // this call returns 300, and the resize drops the terminator's place. If the directory became
    // longer between the calls, the result is not below 301 and the directory part is dropped
    // instead of keeping unfinished contents.
    plat::DWORD again = plat::GetCurrentDirectoryW(length, path.data());
    path.resize(again < length ? again : 0);
  }
  path += kIconFileName;
  return path;
}

// The reply text of the user input; a missing entry counts as an empty reply.
std::u16string ReplyText(const plat::StringMap& input) {
  // Asked first so that Lookup is never called for a key the map lacks, as when the clicked toast
  // had no such input field.
  if (!input.HasKey(kReplyInputKey)) return std::u16string();
  return input.Lookup(kReplyInputKey);
}

void SetAttribute(const plat::XmlDocument& doc, const char16_t* xpath, const char16_t* name,
                  const std::u16string& value) {
  doc.SelectSingleNode(xpath).AsElement().SetAttribute(name, value);
}

// The six data keys in the order the host's XML expects them to be inserted.
void InsertProgressValues(const plat::StringMap& values, const std::u16string& title,
                          const std::u16string& content, const std::u16string& progressValue,
                          const std::u16string& progressTitle,
                          const std::u16string& progressValueText,
                          const std::u16string& progressStatus) {
  // The parameter order differs from the insertion order, and two keys differ in name from their
  // parameters: progressValueText is stored as "progressValueString", and title and content as
  // "textTitle" and "textContent". All six keys are inserted on every call, so an argument the
  // host left null arrives as an empty value, not as a missing key.
  values.Insert(u"progressValue", progressValue);
  values.Insert(u"progressValueString", progressValueText);
  values.Insert(u"progressStatus", progressStatus);
  values.Insert(u"progressTitle", progressTitle);
  values.Insert(u"textTitle", title);
  values.Insert(u"textContent", content);
}

}  // namespace

// Only the start of the argument counts, and case matters: "action=reply&conversationId=98132" is
// Reply, "action=likes" is still Like, and "id=1&action=like" is Other.
ToastActivationRoute RouteToastActivation(std::string_view argument) {
  if (StartsWith(argument, "action=like")) return ToastActivationRoute::Like;
  if (StartsWith(argument, "action=reply")) return ToastActivationRoute::Reply;
  if (StartsWith(argument, "event=0")) return ToastActivationRoute::Event;
  return ToastActivationRoute::Other;
}

// The progress operations log this name and return the same number to the host.
const char* NotificationSettingName(std::int32_t setting) {
  switch (setting) {
    case 0: return "Enabled";
    case 1: return "DisabledForApplication";
    case 2: return "DisabledForUser";
    case 3: return "DisabledByGroupPolicy";
    case 4: return "DisabledByManifest";
    default: return "Unknown";
  }
}

// ------------------------------------------------------------------------------------------
// Initialisation and the title

void WindowsToast::SetToastAppTitle(const char16_t* title) {
  // Null and empty are ignored, so a title once set can be replaced but not cleared.
  if (!title || !*title) return;
  // Copied before the lock is taken, so the allocation does not happen while other threads wait
  // for the title.
  std::u16string copy(title);
  std::lock_guard<std::mutex> lock(Title().lock);
  Title().title = std::move(copy);
}

std::u16string WindowsToast::ToastAppTitle() {
  std::lock_guard<std::mutex> lock(Title().lock);
  // The returned copy is made before the guard is destroyed, so it cannot mix with a concurrent
  // SetToastAppTitle.
  return Title().title;
}

void WindowsToast::InitToast() {
  NLOG(kInfo, kTagWindowsToast, "WindowsToast init");
  // The order matters: EnsureRegistered raises unless there is package identity or a registered
  // id, and the handler is installed only after both calls succeeded. Since each host operation
  // comes through here, a changed title or current directory is picked up by the next one.
  DesktopNotificationManagerCompat::Register(kAppId, ToastAppTitle(), IconPath());
  DesktopNotificationManagerCompat::EnsureRegistered();
  DesktopNotificationManagerCompat::OnActivated(&WindowsToast::OnActivated);
}

// ------------------------------------------------------------------------------------------
// Toasts

std::int32_t WindowsToast::onWinNotify(const char* xml, const char* tag, const char* group,
                                       std::int32_t popup) {
  // Initialisation is inside the try as well, so a failed registration also ends as a logged 9 and
  // no exception reaches the host.
  try {
    InitToast();
    std::u16string wideXml = Wide(xml);
    std::u16string wideTag = Wide(tag);
    std::u16string wideGroup = Wide(group);
    plat::XmlDocument doc;
    doc.LoadXml(wideXml);
    plat::ToastNotification toast(doc);
    // Only the exact value 1 suppresses the popup, sending the toast straight to the action
    // centre; any other number lets it pop up.
    if (popup == 1) toast.SuppressPopup(true);
    // Tag and group are the toast's identity afterwards: onCancelNotify needs the same pair to
    // remove it, and a new toast with the same pair replaces it.
    toast.Tag(wideTag);
    toast.Group(wideGroup);
    NLOG(kInfo, kTagWindowsToast, "onWinNotify -> begin send!");
    plat::ToastNotifier notifier = DesktopNotificationManagerCompat::CreateToastNotifier();
    if (!notifier) {
      NLOG(kInfo, kTagWindowsToast, "onWinNotify -> nullptr!");
      return 9;
    }
    // The notifier's setting is not asked here, unlike in onNotifyProgress, so 0 says only that
    // Show returned without raising.
    notifier.Show(toast);
    return 0;
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagWindowsToast, "onWinNotify -> Notification status err", e);
  } catch (...) {
    NLOG(kError, kTagWindowsToast, "onWinNotify -> Notification status err");
  }
  // Both handlers fall through to this result.
  return 9;
}

void WindowsToast::onCancelNotify(const char* tag, const char* group) {
  try {
    InitToast();
    // A null pointer must not reach %s, so it is logged as empty text.
    NLOG(kInfo, kTagWindowsToast, "onCancelNotify: %s, %s\n", tag ? tag : "", group ? group : "");
    std::u16string wideTag = Wide(tag);
    std::u16string wideGroup = Wide(group);
    DesktopNotificationManagerCompat::EnsureRegistered();
    AppToastHistory history = DesktopNotificationManagerCompat::History();
    // A null tag has become empty by now and also selects the removal of the whole group.
    if (wideTag.empty()) {
      history.RemoveGroup(wideGroup);
    } else {
      history.RemoveGroupedTag(wideTag, wideGroup);
    }
  } catch (...) {
    // The host gets no result from this operation; a failure shows only in the log.
    NLOG(kError, kTagWindowsToast, "onCancelNotify -> Notification status err");
  }
}

std::int32_t WindowsToast::onNotifyProgress(const char* xml, const char* tag, const char* group,
                                            const char* title, const char* content,
                                            const char* progressValue, const char* progressTitle,
                                            const char* progressValueText,
                                            const char* progressStatus, std::int32_t popup) {
  try {
    InitToast();
    plat::XmlDocument doc;
    doc.LoadXml(Wide(xml));
    std::u16string wideTag = Wide(tag);
    std::u16string wideGroup = Wide(group);
    std::u16string wideTitle = Wide(title);
    std::u16string wideContent = Wide(content);
    std::u16string wideValue = Wide(progressValue);
    std::u16string wideProgressTitle = Wide(progressTitle);
    std::u16string wideValueText = Wide(progressValueText);
    std::u16string wideStatus = Wide(progressStatus);
    plat::ToastNotification toast(doc);
    if (popup == 1) toast.SuppressPopup(true);
    toast.Tag(wideTag);
    toast.Group(wideGroup);
    plat::NotificationData data;
    // The data object is attached first and filled afterwards, so this relies on data and the
    // toast referring to the same underlying object.
    toast.Data(data);
    InsertProgressValues(data.Values(), wideTitle, wideContent, wideValue, wideProgressTitle,
                         wideValueText, wideStatus);
    plat::ToastNotifier notifier = DesktopNotificationManagerCompat::CreateToastNotifier();
    // Caught by the handler at the end of this function, so a missing notifier is logged and
    // reported as 9.
    if (!notifier) throw plat::hresult_error(plat::E_POINTER, u"No toast notifier");
    auto setting = static_cast<std::int32_t>(notifier.Setting());
    // A disabled notifier ends the call before Show, and the host gets the reason: 2, for example,
    // is logged as "DisabledForUser" and returned. The failure result 9 lies outside the named
    // settings 0 to 4, so the two cannot be confused.
    if (setting != 0) {
      NLOG(kWarning, kTagWindowsToast, "Notification status: %s", NotificationSettingName(setting));
      return setting;
    }
    notifier.Show(toast);
    NLOG(kInfo, kTagWindowsToast, "onNotifyProgress: show");
    return 0;
  } catch (...) {
    NLOG(kError, kTagWindowsToast, "onNotifyProgress -> Notification status err");
  }
  return 9;
}

// Sends new values without any XML: the platform finds the shown toast by tag and group, so these
// must be the ones given to onNotifyProgress. All six values are sent again, and one passed as
// null is sent as empty text.
std::int32_t WindowsToast::onUpdateProgress(const char* tag, const char* group, const char* title,
                                            const char* content, const char* progressValue,
                                            const char* progressTitle,
                                            const char* progressValueText,
                                            const char* progressStatus) {
  try {
    InitToast();
    std::u16string wideTag = Wide(tag);
    std::u16string wideGroup = Wide(group);
    plat::NotificationData data;
    InsertProgressValues(data.Values(), Wide(title), Wide(content), Wide(progressValue),
                         Wide(progressTitle), Wide(progressValueText), Wide(progressStatus));
    plat::ToastNotifier notifier = DesktopNotificationManagerCompat::CreateToastNotifier();
    if (!notifier) throw plat::hresult_error(plat::E_POINTER, u"No toast notifier");
    auto setting = static_cast<std::int32_t>(notifier.Setting());
    if (setting != 0) {
      NLOG(kWarning, kTagWindowsToast, "Notification status: %s", NotificationSettingName(setting));
      return setting;
    }
    // What the platform reports about the update does not matter to the host: a toast the
    // user already dismissed is not an error.
    notifier.Update(data, wideTag, wideGroup);
    NLOG(kInfo, kTagWindowsToast, "onUpdateProgress: update");
    // Returned even when no toast matched the tag and group, because the result of Update is not
    // looked at.
    return 0;
  } catch (...) {
    NLOG(kError, kTagWindowsToast, "onUpdateProgress -> Notification status err");
  }
  return 9;
}

// ------------------------------------------------------------------------------------------
// Activations

void WindowsToast::OnActivated(const DesktopNotificationActivatedEventArgsCompat& args) {
  // The argument and the reply are the user's private text: nothing of them goes to the
  // process's standard output; the host receives them through its callback.
  std::string argument = ToUtf8(args.argument);
  // Filled in the Event case alone; for the other routes the host receives an empty content.
  std::string content;
  try {
    switch (RouteToastActivation(argument)) {
      case ToastActivationRoute::Like:
        // Runs to its end, including its pause, before the host is called below. It handles its
        // own exceptions.
        onUpdateToast();
        break;
      case ToastActivationRoute::Reply:
        try {
          ShowTextToast(kReplyPrefix + ReplyText(args.userInput));
        } catch (const plat::hresult_error& e) {
          // The host still hears of the reply when its confirmation cannot be shown.
          NLOG_HRESULT(kTagWindowsToast, "ShowTextToast -> Notification status err", e);
        }
        break;
      case ToastActivationRoute::Event:
        content = ToUtf8(ReplyText(args.userInput));
        break;
      case ToastActivationRoute::Other:
        break;
    }
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagWindowsToast, "OnActivated -> Notification status err", e);
  }
  // Reached on every route, and also after a plat::hresult_error, which is only logged. Other
  // exceptions skip this call and leave for the activator, which logs them. Both pointers refer to
  // local strings and are valid only until this function returns.
  InvokeHost(Callbacks().notifyResponse, argument.c_str(), content.c_str());
}

// Does not initialise: it relies on the registration made before the handler was installed.
// Platform errors go to the caller, and without a notifier nothing is shown.
void WindowsToast::ShowTextToast(const std::u16string& text) {
  plat::XmlDocument doc;
  doc.LoadXml(kReplyTemplate);
  // Through the text node only: a reply holding '<', '&' or quotes stays text and can
  // never change the toast's markup.
  doc.SelectSingleNode(u"//text[1]").InnerText(text);
  plat::ToastNotification toast(doc);
  plat::ToastNotifier notifier = DesktopNotificationManagerCompat::CreateToastNotifier();
  if (notifier) notifier.Show(toast);
}

void WindowsToast::onUpdateToast() {
  NLOG(kInfo, kTagWindowsToast, "onUpdateToast:");
  // Blocks the activation thread, and with it the host callback that OnActivated makes afterwards.
  plat::Sleep(1000);
  try {
    std::u16string image = IconPath();
    plat::XmlDocument doc;
    doc.LoadXml(kDemonstrationTemplate);
    // This is the argument that comes back when the toast's body is clicked. It begins with none
    // of the routed prefixes, so it takes the Other route.
    doc.DocumentElement().SetAttribute(u"launch", kDemonstrationLaunch);
    doc.SelectSingleNode(u"//text[1]").InnerText(kDemonstrationText);
    // The first image is the round application logo, the second the picture in the toast's
    // content.
    SetAttribute(doc, u"//image[1]", u"src", image);
    SetAttribute(doc, u"//image[2]", u"src", image);
    // Closes the loop for the Reply button: its click returns this argument, RouteToastActivation
    // answers Reply, and the text typed into the input field is shown by ShowTextToast.
    SetAttribute(doc, u"//action[1]", u"arguments", u"action=reply&conversationId=98132");
    // Keeps the toast on screen in a waiting state after the click instead of dismissing it.
    SetAttribute(doc, u"//action[1]", u"afterActivationBehavior", u"pendingUpdate");
    SetAttribute(doc, u"//action[2]", u"arguments", u"action=abcd&conversationId=98132");
    SetAttribute(doc, u"//action[2]", u"afterActivationBehavior", u"pendingUpdate");
    // Routed as Other, like the second button's argument, so the host gets the argument with empty
    // content.
    SetAttribute(doc, u"//action[3]", u"arguments", u"action=viewImage&imageUrl=" + image);
    plat::ToastNotification toast(doc);
    toast.SuppressPopup(true);
    // Tag and group are fixed, so a further "action=like" activation replaces the earlier
    // demonstration toast instead of adding another.
    toast.Tag(u"TestTag");
    toast.Group(u"TestGroup");
    plat::NotificationData data;
    toast.Data(data);
    // The key must match the placeholder in kDemonstrationTemplate letter for letter; it is not
    // the "textContent" key that the progress toasts use.
    data.Values().Insert(u"textConent", kDemonstrationData);
    plat::ToastNotifier notifier = DesktopNotificationManagerCompat::CreateToastNotifier();
    if (notifier) notifier.Show(toast);
    NLOG(kInfo, kTagWindowsToast, "onUpdateToast: update");
  } catch (...) {
    NLOG(kError, kTagWindowsToast, "onUpdateToast -> Notification status err");
  }
}

}  // namespace nativeapi
