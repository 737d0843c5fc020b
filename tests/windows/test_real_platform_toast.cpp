// Toasts of the product on the real platform under Wine: the product reaches
// Windows.UI.Notifications and Windows.Data.Xml.Dom through their binary interface, answered by
// the stand-in runtime component (NativeSimRuntime.dll, named in this program's manifest) from
// the simulated notification centre; its activator is registered with Wine's own COM and its
// registration written to Wine's registry, where the world's shell finds them when the user
// clicks or replies (sim::ClickToast, ClickButton, Reply). The same observable results as the
// simulated suite's toast cases (tests/test_toast.cpp, test_toast_progress.cpp), in real time.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "RealPlatformFixture.h"
#include "sim/Notifications.h"

using namespace realhost;

namespace {

using Texts = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kAppId = "com.orbisco.tessaly";

// A toast with a reply box and the button beside it, as a host sends one for a message.
constexpr const char* kReplyToastXml =
    "<toast launch=\"event=0&amp;id=7\"><visual><binding template=\"ToastGeneric\">"
    "<text>Anna</text><text>Are you coming?</text></binding></visual>"
    "<actions><input id=\"tbReply\" type=\"text\" placeHolderContent=\"Type a reply\"/>"
    "<action content=\"Send\" arguments=\"event=0&amp;id=7\" activationType=\"background\" "
    "hint-inputId=\"tbReply\"/>"
    "<action content=\"Answer\" arguments=\"action=reply&amp;id=7\" activationType=\"background\"/>"
    "</actions></toast>";

constexpr const char* kToast =
    "<toast><visual><binding template=\"ToastGeneric\"><text>Hi</text></binding></visual></toast>";

constexpr const char* kProgressToastXml =
    "<toast><visual><binding template=\"ToastGeneric\"><text>{textTitle}</text>"
    "<text>{textContent}</text><progress title=\"{progressTitle}\" value=\"{progressValue}\" "
    "valueStringOverride=\"{progressValueString}\" status=\"{progressStatus}\"/>"
    "</binding></visual></toast>";

// Every case writes the toast identity into the prefix's registry, and the world's shell reads
// it back for a click: each holds the suite's toast registry lock for its whole length.
class Toasts : public ProductTest {
 protected:
  ToastRegistryLock lock_;

  std::vector<std::string> ToastErrors() { return rec().Errors("WindowsToast"); }

  // Shows the reply toast and gives its id in the world.
  std::uint64_t ShowReplyToast() {
    EXPECT_EQ(api().notify_show(kReplyToastXml, "m", "chat", 0), 0);
    auto toast = sim::FindToast("m", "chat");
    EXPECT_TRUE(toast.has_value());
    return toast ? toast->id : 0;
  }

  // Waits until the host has heard `count` responses and the shell has recorded as many
  // activations.
  bool WaitForResponses(std::size_t count) {
    return rec().WaitUntil([&] {
      return rec().Responses().size() >= count && sim::Activations().size() >= count;
    });
  }
};

// ---- Shown ----------------------------------------------------------------------------------

TEST_F(Toasts, TheWorldReceivesTheDocumentTagGroupAndPopupFlag) {
  ASSERT_EQ(api().notify_show(kReplyToastXml, "m", "chat", 0), 0);
  ASSERT_EQ(api().notify_show(kToast, "quiet", "chat", 1), 0);
  auto toast = sim::FindToast("m", "chat");
  ASSERT_TRUE(toast.has_value());
  // The document the centre received is the one the host described.
  EXPECT_EQ(toast->xml, kReplyToastXml);
  EXPECT_EQ(toast->applicationId, kAppId);
  EXPECT_EQ(toast->texts, (Texts{"Anna", "Are you coming?"}));
  EXPECT_FALSE(toast->suppressPopup);
  EXPECT_TRUE(toast->popupShown);
  ASSERT_EQ(toast->buttons.size(), 2u);
  EXPECT_EQ(toast->buttons[0].arguments, "event=0&id=7");
  auto quiet = sim::FindToast("quiet", "chat");
  ASSERT_TRUE(quiet.has_value());
  EXPECT_TRUE(quiet->suppressPopup);
  EXPECT_FALSE(quiet->popupShown);
  EXPECT_EQ(rec().Messages(),
            (Texts{"WindowsToast init", "GetPackageFamilyName result=15700", "onWinNotify -> begin send!",
                   "WindowsToast init", "onWinNotify -> begin send!"}));
  EXPECT_TRUE(ToastErrors().empty());
}

TEST_F(Toasts, AToastWithTheSameTagAndGroupReplacesTheEarlierOne) {
  ASSERT_EQ(api().notify_show(kToast, "t", "g", 0), 0);
  ASSERT_EQ(api().notify_show(kToast, "t", "other", 0), 0);
  ASSERT_EQ(api().notify_show(kReplyToastXml, "t", "g", 0), 0);
  auto toasts = sim::Toasts();
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts.back().texts, (Texts{"Anna", "Are you coming?"}));
  EXPECT_EQ(sim::ShownToasts().size(), 3u);
}

// ---- Refused --------------------------------------------------------------------------------

TEST_F(Toasts, AMalformedDocumentIsRefusedWithOneErrorLine) {
  // The parser's HRESULTs, as the world's parser reports them through the binary interface.
  const std::vector<std::pair<const char*, HRESULT>> cases = {
      {"<toast><visual>", static_cast<HRESULT>(0xC00CE553u)},
      {"<toast></visual>", static_cast<HRESULT>(0xC00CE56Du)},
      {"not xml at all", static_cast<HRESULT>(0xC00CE556u)},
      {"<toast/><toast/>", static_cast<HRESULT>(0xC00CE555u)},
  };
  for (const auto& [xml, code] : cases) {
    SCOPED_TRACE(xml);
    rec().Clear();
    EXPECT_EQ(api().notify_show(xml, "t", "g", 0), 9);
    EXPECT_EQ(ToastErrors(), (Texts{PlatformError("onWinNotify -> Notification status err", code)}));
    EXPECT_EQ(rec().LineOf(PlatformError("onWinNotify -> Notification status err", code)).level, 4);
    EXPECT_FALSE(rec().Logged("onWinNotify -> begin send!"));
  }
  // A well-formed document that is not a toast is refused by the notifier.
  rec().Clear();
  EXPECT_EQ(api().notify_show("<note>hi</note>", "t", "g", 0), 9);
  EXPECT_EQ(ToastErrors(), (Texts{PlatformError("onWinNotify -> Notification status err", E_INVALIDARG)}));
  EXPECT_TRUE(rec().Logged("onWinNotify -> begin send!"));
  EXPECT_TRUE(sim::Toasts().empty());
}

// ---- Clicked and replied --------------------------------------------------------------------

TEST_F(Toasts, AClickOnTheToastReachesTheHostThroughTheSystemsCom) {
  const std::uint64_t id = ShowReplyToast();
  ASSERT_TRUE(sim::ClickToast(id));
  ASSERT_TRUE(WaitForResponses(1));
  EXPECT_EQ(rec().Responses(), (Pairs{{"event=0&id=7", ""}}));
  auto activations = sim::Activations();
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].applicationId, kAppId);
  EXPECT_EQ(activations[0].arguments, "event=0&id=7");
  EXPECT_EQ(activations[0].outcome, "activated");
  EXPECT_EQ(activations[0].result, S_OK);
  EXPECT_TRUE(ToastErrors().empty());
}

TEST_F(Toasts, AReplyTypedByTheUserReachesTheHost) {
  const std::uint64_t id = ShowReplyToast();
  ASSERT_TRUE(sim::Reply(id, "On my way \xF0\x9F\x9A\x97"));
  ASSERT_TRUE(WaitForResponses(1));
  EXPECT_EQ(rec().Responses(), (Pairs{{"event=0&id=7", "On my way \xF0\x9F\x9A\x97"}}));
  auto activations = sim::Activations();
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].inputs, (Pairs{{"tbReply", "On my way \xF0\x9F\x9A\x97"}}));
  EXPECT_EQ(activations[0].outcome, "activated");
  EXPECT_EQ(activations[0].result, S_OK);
  // The reply is the user's: it reaches the host, never a log line.
  for (const auto& message : rec().Messages()) {
    EXPECT_EQ(message.find("On my way"), std::string::npos) << message;
  }
}

TEST_F(Toasts, AReplyActivationShowsTheConfirmationWithTheReplyAsText) {
  const std::uint64_t id = ShowReplyToast();
  const std::string reply = "<b>bold</b> & \"quoted\"";
  ASSERT_TRUE(sim::ClickButton(id, "Answer", {{"tbReply", reply}}));
  ASSERT_TRUE(WaitForResponses(1));
  EXPECT_EQ(rec().Responses(), (Pairs{{"action=reply&id=7", ""}}));
  // The handler made the confirmation on the shell's thread, through the system's classes.
  auto toasts = sim::Toasts();
  ASSERT_EQ(toasts.size(), 2u);
  const auto& confirmation = toasts.back();
  EXPECT_EQ(confirmation.texts, (Texts{"Sent reply! Reply: " + reply}));
  EXPECT_EQ(confirmation.tag, "");
  EXPECT_EQ(confirmation.group, "");
  EXPECT_TRUE(confirmation.buttons.empty());
  EXPECT_EQ(confirmation.xml.find("<b>"), std::string::npos) << confirmation.xml;
  EXPECT_TRUE(ToastErrors().empty());
}

// ---- Cancelled ------------------------------------------------------------------------------

TEST_F(Toasts, CancelRemovesOneTagOrTheWholeGroup) {
  for (const char* tag : {"a", "b", "c"}) ASSERT_EQ(api().notify_show(kToast, tag, "g1", 0), 0);
  ASSERT_EQ(api().notify_show(kToast, "a", "g2", 0), 0);
  rec().Clear();
  api().notify_cancel("a", "g1");
  EXPECT_EQ(rec().Messages(), (Texts{"WindowsToast init", "onCancelNotify: a, g1\n"}));
  EXPECT_EQ(sim::Toasts().size(), 3u);
  EXPECT_FALSE(sim::FindToast("a", "g1").has_value());
  EXPECT_TRUE(sim::FindToast("a", "g2").has_value());
  api().notify_cancel("", "g1");
  auto toasts = sim::Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].group, "g2");
  EXPECT_TRUE(ToastErrors().empty());
}

// ---- Progress -------------------------------------------------------------------------------

TEST_F(Toasts, AProgressToastIsShownAndUpdatedInPlace) {
  ASSERT_EQ(api().notify_show_progress(kProgressToastXml, "p", "transfers", "Sending photos",
                                       "3 photos", "0.1", "photos.zip", "1/3", "Sending...", 0),
            0);
  auto toast = sim::FindToast("p", "transfers");
  ASSERT_TRUE(toast.has_value());
  // The values the library bound after it handed the data to the toast are the toast's.
  EXPECT_EQ(toast->data, (Pairs{{"progressValue", "0.1"},
                                {"progressValueString", "1/3"},
                                {"progressStatus", "Sending..."},
                                {"progressTitle", "photos.zip"},
                                {"textTitle", "Sending photos"},
                                {"textContent", "3 photos"}}));
  EXPECT_EQ(toast->texts, (Texts{"Sending photos", "3 photos"}));
  ASSERT_TRUE(toast->progress.has_value());
  EXPECT_EQ(toast->progress->value, "0.1");
  EXPECT_TRUE(rec().Logged("onNotifyProgress: show"));

  rec().Clear();
  ASSERT_EQ(api().notify_update_progress("p", "transfers", "Sent", "3 photos", "1", "photos.zip",
                                         "3/3", "Done"),
            0);
  EXPECT_EQ(rec().Messages(), (Texts{"WindowsToast init", "onUpdateProgress: update"}));
  toast = sim::FindToast("p", "transfers");
  ASSERT_TRUE(toast.has_value());
  EXPECT_EQ(toast->updates, 1u);
  EXPECT_EQ(toast->progress->value, "1");
  EXPECT_EQ(toast->progress->valueString, "3/3");
  EXPECT_EQ(toast->progress->status, "Done");
  EXPECT_EQ(toast->texts, (Texts{"Sent", "3 photos"}));
  EXPECT_EQ(sim::Toasts().size(), 1u);

  // A toast that is gone: the platform's answer does not matter to the host.
  EXPECT_EQ(api().notify_update_progress("gone", "transfers", "a", "b", "0.5", "c", "d", "e"), 0);
  EXPECT_TRUE(ToastErrors().empty());
}

TEST_F(Toasts, TheUsersSettingIsReturnedByTheProgressExports) {
  sim::SetNotificationSetting(2, kAppId);
  EXPECT_EQ(api().notify_show_progress(kProgressToastXml, "p", "g", "a", "b", "0.5", "c", "d", "e", 0), 2);
  EXPECT_EQ(api().notify_update_progress("p", "g", "a", "b", "0.7", "c", "d", "e"), 2);
  EXPECT_EQ(rec().LineOf("Notification status: DisabledForUser").level, 3);
  EXPECT_TRUE(sim::Toasts().empty());
}

// ---- The toast identity ---------------------------------------------------------------------

// The shell's toast activation interface (notificationactivationcallback.h), which MinGW-w64's
// headers lack: declared here as the system has it.
struct ActivationInput {
  LPCWSTR Key;
  LPCWSTR Value;
};
struct INotificationActivationCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                             const ActivationInput* data, ULONG count) = 0;
};
constexpr GUID kIID_INotificationActivationCallback = {
    0x53e31837, 0x6600, 0x4a81, {0x93, 0x95, 0x75, 0xcf, 0xfe, 0x74, 0x6f, 0x94}};

class ToastIdentity : public ProductTest {
 protected:
  ToastRegistryLock lock_;  // (as the Toasts cases; this one also removes what they read)

  static void Forget() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kAppIdKey);
    RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + kActivatorClsid).c_str());
  }
  static std::string Value(const std::wstring& key, const wchar_t* name) {
    std::wstring value;
    if (!ReadUserString(key, name, value)) return "(absent)";
    return Utf8(value);
  }
};

TEST_F(ToastIdentity, TheRegistrationIsInTheRegistryAsTheSystemReadsIt) {
  Forget();
  api().SetToastAppTitle(L"Tessaly Link");
  EXPECT_EQ(api().notify_show(kToast, "tag", "group", 0), 0);
  // No package identity: the application id is registered for the user.
  EXPECT_TRUE(rec().Logged("GetPackageFamilyName result=15700"));

  wchar_t directory[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, directory), 0u);
  const std::string icon = Utf8(directory) + "\\KavexRDP.ico";
  EXPECT_EQ(Value(kAppIdKey, L"DisplayName"), "Tessaly Link");
  EXPECT_EQ(Value(kAppIdKey, L"IconUri"), icon);
  EXPECT_EQ(Value(kAppIdKey, L"IconBackgroundColor"), icon);
  EXPECT_EQ(Value(kAppIdKey, L"CustomActivator"), Utf8(kActivatorClsid));
  const std::wstring server = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + kActivatorClsid + L"\\LocalServer32";
  EXPECT_EQ(Value(server, nullptr), "\"" + Utf8(ProgramPath()) + "\" -ToastActivated");
  Forget();
}

TEST_F(ToastIdentity, TheActivatorIsReachableThroughTheSystemsCom) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromString(kActivatorClsid, &clsid), S_OK);
  // (Not asked before the library registered its class object: the system would start the
  // registered command line of an earlier run instead.)
  EXPECT_EQ(api().notify_show(kToast, "tag", "group", 0), 0);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_NE(factory, nullptr);

  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory),
                                    kIID_INotificationActivationCallback, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  INotificationActivationCallback* callback = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIID_INotificationActivationCallback,
                                    reinterpret_cast<void**>(&callback)),
            S_OK);
  ASSERT_NE(callback, nullptr);

  // The shell's call, as it makes it when the user sends a reply: the user input reaches the
  // library's handler as a StringMap of the system's, and the reply the host.
  const ActivationInput input[] = {{L"tbReply", L"on my way"}};
  EXPECT_EQ(callback->Activate(L"com.orbisco.tessaly", L"event=0&id=7", input, 1), S_OK);
  EXPECT_EQ(rec().Responses(), (Pairs{{"event=0&id=7", "on my way"}}));
  // A later pair with the same key replaces the earlier value; null texts are empty.
  const ActivationInput twice[] = {{L"tbReply", L"first"}, {L"tbReply", L"second"}, {nullptr, nullptr}};
  EXPECT_EQ(callback->Activate(L"com.orbisco.tessaly", L"event=0&id=8", twice, 3), S_OK);
  EXPECT_EQ(rec().Responses().back(), (std::pair<std::string, std::string>{"event=0&id=8", "second"}));
  EXPECT_TRUE(rec().Errors("WindowsToast").empty());
  callback->Release();
  factory->Release();
}

}  // namespace
