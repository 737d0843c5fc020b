// Application identity and the toast activator: the CLSID rule, the registry values, the
// class object's registration, package identity, and the COM entry points the shell calls.
#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/Desktop.h"
#include "toast/DesktopNotificationManagerCompat.h"
#include "ToastFixture.h"
#include "core/Utf.h"
#include "plat/Win32.h"

using namespace nativeapi;
using toasttest::kAppKey;
using toasttest::kLocalServerKey;

namespace {

// Checks how the application makes itself known to the shell and how the shell's calls come back.
// A toast operation derives a CLSID from the application id, writes five registry values and
// registers one class object; with package identity it does none of this. The tests read the
// simulated registry, the class objects and the call counts after notify_show, notify_cancel or a
// direct Register. The later tests act as the shell: they take a class factory, create an
// activator and call Activate, or send activations through sim. Handlers set with OnActivated
// replace one another.
constexpr const char* kToast =
    "<toast><visual><binding template=\"ToastGeneric\"><text>Hi</text></binding></visual></toast>";

// ---- Pure pieces -------------------------------------------------------------------------

TEST(ClsidTextFromAppId, Table) {
  struct Case {
    std::u16string appId;
    std::u16string clsid;
  };
  // The second row is the application's own id, and its CLSID is the one that the registry and
  // class object tests below expect.
  const std::vector<Case> cases = {
      {u"abcdefghijklmnopqrstuvwxyz", u"36397728-7703-2280-1260-000000000000"},
      {u"com.orbisco.tessaly", u"16404366-5704-0048-1808-000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.appId));
    EXPECT_EQ(ClsidTextFromAppId(c.appId), c.clsid);
  }
  // Short ids take the same rule: 36 characters, dashes in their four places, digits else.
  for (std::u16string id : {u"", u"a", u"sixteen-chars-id", u"\u00e9\u4e2d"}) {
    // The ids are empty, one character, sixteen characters with dashes of their own, and two
    // characters outside ASCII. None of them may shorten the result or let a character other than
    // a digit into it.
    std::u16string text = ClsidTextFromAppId(id);
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // These places split the text into groups of 8, 4, 4, 4 and 12, the usual form of a CLSID
      // without its braces.
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      EXPECT_EQ(text[i] == u'-', dash) << i;
      if (!dash) {
        EXPECT_TRUE(text[i] >= u'0' && text[i] <= u'9') << i;
      }
    }
    EXPECT_EQ(text.substr(24), u"000000000000");
  }
}

TEST(UserInputFromPairs, LaterDuplicatesReplaceAndNullsAreEmpty) {
  // Five pairs give four entries. The second tbReply takes over the place of the first, the null
  // key is stored under the empty key, and the null value becomes an empty text.
  const plat::NOTIFICATION_USER_INPUT_DATA pairs[] = {
      {u"tbReply", u"first"}, {u"other", u"x"}, {u"tbReply", u"second"}, {nullptr, u"v"},
      {u"k", nullptr}};
  plat::StringMap map = UserInputFromPairs(pairs, 5);
  using Entries = std::vector<std::pair<std::u16string, std::u16string>>;
  EXPECT_EQ(map.Entries(),
            (Entries{{u"tbReply", u"second"}, {u"other", u"x"}, {u"", u"v"}, {u"k", u""}}));
  // A null pointer must not be read even when the count says five, and a count of zero gives an
  // empty map whatever the pointer is.
  EXPECT_EQ(UserInputFromPairs(nullptr, 5).Size(), 0u);
  EXPECT_EQ(UserInputFromPairs(pairs, 0).Size(), 0u);
}

// ---- Registration --------------------------------------------------------------------------

class IdentityTest : public toasttest::ToastTest {
 protected:
  // Returns "(missing)" for an absent value, so that a failure can be told from a value that
  // exists but is empty.
  std::string Text(const std::string& key, const std::string& name) {
    auto value = sim::GetRegistryValue(key, name);
    return value ? value->text : "(missing)";
  }
  // REG_SZ data are the UTF-16 text with its NUL: 2 x (length + 1) bytes.
  void ExpectRegSz(const std::string& key, const std::string& name, const std::string& text) {
    // Adds the key and the name to each failure, because the failing line would otherwise point
    // only into this helper.
    SCOPED_TRACE(key + " " + name);
    auto value = sim::GetRegistryValue(key, name);
    ASSERT_TRUE(value.has_value());
    // Type 1 is REG_SZ.
    EXPECT_EQ(value->type, 1u);
    EXPECT_EQ(value->text, text);
    EXPECT_EQ(value->data.size(), 2 * (FromUtf8(text).size() + 1));
    EXPECT_TRUE(value->nulTerminated);
  }
};

TEST_F(IdentityTest, FirstToastRegistersTheApplicationIdAndTheActivator) {
  ASSERT_EQ(notify_show(kToast, "t", "g", 0), 0);
  ExpectRegSz(kAppKey, "DisplayName", "");  // no title set by the host
  ExpectRegSz(kAppKey, "IconUri", "C:\\Program Files\\Companion\\KavexRDP.ico");
  ExpectRegSz(kAppKey, "IconBackgroundColor", "C:\\Program Files\\Companion\\KavexRDP.ico");
  ExpectRegSz(kAppKey, "CustomActivator", "{16404366-5704-0048-1808-000000000000}");
  // The path contains a space, so it must be stored in quotes for the command line to be split
  // correctly.
  ExpectRegSz(kLocalServerKey, "",
              "\"C:\\Program Files\\Companion\\Companion.exe\" -ToastActivated");
  EXPECT_EQ(sim::RegistryValueNames(kAppKey),
            (std::vector<std::string>{"DisplayName", "IconUri", "IconBackgroundColor",
                                      "CustomActivator"}));
  auto classes = sim::ClassObjects();
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].clsid, "{16404366-5704-0048-1808-000000000000}");
  EXPECT_EQ(classes[0].classContext, 4u);  // CLSCTX_LOCAL_SERVER
  EXPECT_EQ(classes[0].flags, 1u);         // REGCLS_MULTIPLEUSE
  // 15700 is the Win32 result for a process without package identity, which is what leads to the
  // registration.
  EXPECT_EQ(ToastMessages(), (Messages{"WindowsToast init", "GetPackageFamilyName result=15700",
                                       "onWinNotify -> begin send!"}));
  EXPECT_EQ(Level("GetPackageFamilyName result=15700"), 2);
  EXPECT_EQ(Level("WindowsToast init"), 2);
}

TEST_F(IdentityTest, EveryOperationRewritesTheValuesButRegistersTheClassObjectOnce) {
  ASSERT_EQ(notify_show(kToast, "t", "g", 0), 0);
  // With both keys gone, the values found after notify_cancel can only have been written by that
  // call.
  sim::DeleteRegistryKey(kAppKey);
  sim::DeleteRegistryKey(kLocalServerKey);
  notify_cancel("t", "g");
  EXPECT_EQ(Text(kAppKey, "CustomActivator"), "{16404366-5704-0048-1808-000000000000}");
  EXPECT_TRUE(sim::RegistryKeyExists(kLocalServerKey));
  EXPECT_EQ(notify_show_progress(toasttest::kProgressToastXml, "p", "g", "", "", "", "", "", "", 0), 0);
  EXPECT_EQ(notify_update_progress("p", "g", "", "", "", "", "", ""), 0);
  // Four operations, namely show, cancel, show progress and update progress, each write five
  // values: the LocalServer32 command and the four under the application key.
  EXPECT_EQ(sim::CallCount("RegSetKeyValueW"), 4u * 5u);
  EXPECT_EQ(sim::CallCount("CoRegisterClassObject"), 1u);
  EXPECT_EQ(sim::ClassObjects().size(), 1u);
  // The identity is asked once per process.
  EXPECT_EQ(sim::CallCount("GetCurrentPackageFamilyName"), 1u);
  auto messages = ToastMessages();
  // The initialisation line comes with each operation, while the package result is logged just
  // once because it is remembered.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "WindowsToast init"), 4);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "GetPackageFamilyName result=15700"), 1);
}

TEST_F(IdentityTest, TheTitleBecomesTheDisplayNameAtTheNextInitialisation) {
  SetToastAppTitle(testhost::WideText(u"My Companion \u00e9"));
  // Setting the title only stores it; the registry is not touched until the next toast operation.
  EXPECT_EQ(Text(kAppKey, "DisplayName"), "(missing)");
  ASSERT_EQ(notify_show(kToast, "", "", 0), 0);
  ExpectRegSz(kAppKey, "DisplayName", "My Companion \xC3\xA9");
  // A null or empty title is ignored, so the earlier title is still written by the next operation.
  SetToastAppTitle(nullptr);
  SetToastAppTitle(testhost::WideText(u""));
  // There is no toast to remove here; the call serves only to run the initialisation.
  notify_cancel("", "");
  EXPECT_EQ(Text(kAppKey, "DisplayName"), "My Companion \xC3\xA9");
  SetToastAppTitle(testhost::WideText(u"Other"));
  notify_cancel("", "");
  EXPECT_EQ(Text(kAppKey, "DisplayName"), "Other");
}

TEST_F(IdentityTest, AnEmptyIconPathDeletesIconUriAndStillWritesIconBackgroundColor) {
  // Stands for a value left by an earlier run. With no icon it must be removed and not overwritten
  // with an empty text, unlike the other two values.
  sim::SetRegistryText(kAppKey, "IconUri", "C:\\old.ico");
  DesktopNotificationManagerCompat::Register(u"com.orbisco.tessaly", u"", u"");
  EXPECT_FALSE(sim::GetRegistryValue(kAppKey, "IconUri").has_value());
  ExpectRegSz(kAppKey, "IconBackgroundColor", "");
  ExpectRegSz(kAppKey, "DisplayName", "");
}

TEST_F(IdentityTest, TheExecutablePathIsReadIntoATextThatDoublesFromOneHundredCharacters) {
  struct Case {
    std::size_t pathLength;
    std::size_t calls;  // 100, 200, 400, ... characters
  };
  // A path fits only if it is shorter than the buffer, since the NUL needs a place. 99 characters
  // fit into 100 at the first call, 100 need a second call with 200, and 1000 need the sizes 100,
  // 200, 400, 800 and 1600, which makes five calls.
  const std::vector<Case> cases = {{10, 1}, {99, 1}, {100, 2}, {199, 2}, {200, 3}, {250, 3}, {1000, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pathLength);
    // The drive prefix and the ".exe" take 7 characters, so a length of 10 gives "C:\ppp.exe".
    std::string path = "C:\\" + std::string(c.pathLength - 7, 'p') + ".exe";
    ASSERT_EQ(path.size(), c.pathLength);
    sim::SetModulePath(path);
    // Resets the counts, so that the number of calls below belongs to this case only.
    sim::ClearCalls();
    DesktopNotificationManagerCompat::Register(u"com.orbisco.tessaly", u"", u"");
    EXPECT_EQ(sim::CallCount("GetModuleFileNameW"), c.calls);
    EXPECT_EQ(Text(kLocalServerKey, ""), "\"" + path + "\" -ToastActivated");
  }
}

TEST_F(IdentityTest, AFailedRegistryWriteIsLoggedAndTheOthersAreStillWritten) {
  // Outcomes for the same call are used up in the order they are set, one for each write. The list
  // therefore depends on the order of the writes, and moving a write in Register would make the
  // wrong value fail.
  sim::SetOutcome("RegSetKeyValueW", sim::Outcome::Win32Error(5));  // the LocalServer32 value
  sim::SetOutcome("RegSetKeyValueW", sim::Outcome::Normal());         // DisplayName
  sim::SetOutcome("RegSetKeyValueW", sim::Outcome::Win32Error(0x3F1));  // IconUri
  ASSERT_EQ(notify_show(kToast, "", "", 0), 0);
  auto errors = LinesOfLevel(4);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "RegSetKeyValueW fail, key=HKEY_CURRENT_USER\\SOFTWARE\\Classes\\CLSID\\"
                       "{16404366-5704-0048-1808-000000000000}\\LocalServer32, status=5");
  // The status is printed in hexadecimal without a prefix, so 0x3F1 appears as 3F1.
  EXPECT_EQ(errors[1], "RegSetKeyValueW fail, key=HKEY_CURRENT_USER\\SOFTWARE\\Classes\\"
                       "AppUserModelId\\com.orbisco.tessaly, status=3F1");
  EXPECT_FALSE(sim::RegistryKeyExists(kLocalServerKey));
  EXPECT_FALSE(sim::GetRegistryValue(kAppKey, "IconUri").has_value());
  // CustomActivator is written after the two failures, which shows that a failed write doesn't end
  // the registration.
  EXPECT_EQ(Text(kAppKey, "CustomActivator"), "{16404366-5704-0048-1808-000000000000}");
}

TEST_F(IdentityTest, CoRegisterClassObjectFailuresAreLoggedForThreeResultsAndTriedAgain) {
  struct Case {
    plat::HRESULT hr;
    const char* line;  // nullptr: not logged
  };
  // Only the first three results produce an error line. The last two are just as much failures,
  // but nothing is logged for them at level 4.
  const std::vector<Case> cases = {
      {static_cast<plat::HRESULT>(0x80070057u), "CoRegisterClassObject fail, result=80070057"},
      {static_cast<plat::HRESULT>(0x8007000Eu), "CoRegisterClassObject fail, result=8007000E"},
      {static_cast<plat::HRESULT>(0x8000FFFFu), "CoRegisterClassObject fail, result=8000FFFF"},
      {static_cast<plat::HRESULT>(0x80004005u), nullptr},
      {static_cast<plat::HRESULT>(0x800401FBu), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hr);
    host().Clear();
    sim::SetOutcome("CoRegisterClassObject", sim::Outcome::Throw(c.hr, "refused"));
    // The toast is shown all the same.
    EXPECT_EQ(notify_show(kToast, "", "", 0), 0);
    auto errors = LinesOfLevel(4);
    if (c.line) {
      EXPECT_EQ(errors, (Messages{c.line}));
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_TRUE(sim::ClassObjects().empty());
  }
  // The first of these calls registers the class object and the second finds it registered. With
  // one attempt for each failed case that makes 5 + 1 = 6 calls.
  EXPECT_EQ(notify_show(kToast, "", "", 0), 0);
  EXPECT_EQ(notify_show(kToast, "", "", 0), 0);
  EXPECT_EQ(sim::ClassObjects().size(), 1u);
  EXPECT_EQ(sim::CallCount("CoRegisterClassObject"), cases.size() + 1);
}

TEST_F(IdentityTest, ARefusedClsidTextFailsTheOperation) {
  // A CLSID that can't be parsed ends the operation before anything is shown, unlike a refused
  // class object, which leaves the toast unaffected. The failure isn't remembered, so the next
  // notify_show succeeds.
  sim::SetOutcome("CLSIDFromString", sim::Outcome::Throw(static_cast<plat::HRESULT>(0x800401F3u), ""));
  EXPECT_EQ(notify_show(kToast, "", "", 0), 9);
  EXPECT_EQ(LinesOfLevel(4),
            (Messages{"onWinNotify -> Notification status err HRESULT:Invalid class string(800401F3)"}));
  EXPECT_TRUE(sim::ClassObjects().empty());
  EXPECT_EQ(notify_show(kToast, "", "", 0), 0);
}

TEST_F(IdentityTest, WithPackageIdentityNothingIsRegisteredAndThePackageVariantsAreUsed) {
  // Must come before the first toast operation, because the identity is asked only once and then
  // kept.
  sim::SetPackageIdentity(std::string("Companion_8wekyb3d8bbwe"));
  ASSERT_EQ(notify_show(kToast, "t", "g", 0), 0);
  ASSERT_EQ(notify_show(kToast, "u", "g", 0), 0);
  EXPECT_FALSE(sim::RegistryKeyExists("HKEY_CURRENT_USER\\SOFTWARE\\Classes"));
  EXPECT_TRUE(sim::ClassObjects().empty());
  EXPECT_EQ(sim::CallCount("RegSetKeyValueW"), 0u);
  // The application id stays empty here; the toast gets its id from the package family name with
  // "!App" added.
  EXPECT_TRUE(DesktopNotificationManagerCompat::AppUserModelId().empty());
  auto toasts = sim::Toasts();
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[0].applicationId, "Companion_8wekyb3d8bbwe!App");
  EXPECT_EQ(Level("GetPackageFamilyName result=0"), 2);
  // Removal by tag and by group must both work without an application id, so each is tried: the
  // first leaves the toast "u", the second clears the group.
  notify_cancel("t", "g");
  EXPECT_EQ(sim::Toasts().size(), 1u);
  notify_cancel("", "g");
  EXPECT_TRUE(sim::Toasts().empty());
  EXPECT_TRUE(LinesOfLevel(4).empty());
}

TEST_F(IdentityTest, WithoutIdentityOrRegistrationEnsureRegisteredRaises) {
  try {
    DesktopNotificationManagerCompat::EnsureRegistered();
    // FAIL returns from the test and doesn't throw, so the catch below can't hide a missing error.
    FAIL() << "no error raised";
  } catch (const plat::hresult_error& e) {
    EXPECT_EQ(e.message(), u"Must call Register first.");
  }
  // The message is logged as well as raised, at level 2 and not as an error.
  EXPECT_EQ(Level("Must call Register first."), 2);
  DesktopNotificationManagerCompat::Register(u"com.orbisco.tessaly", u"", u"");
  EXPECT_NO_THROW(DesktopNotificationManagerCompat::EnsureRegistered());
}

// ---- The COM entry points ----------------------------------------------------------------

plat::IClassFactory* RegisteredFactory() {
  // A toast operation registers the class object, which is then looked up by its CLSID as COM
  // would do it.
  notify_show(kToast, "", "", 0);
  plat::guid clsid;
  EXPECT_EQ(plat::CLSIDFromString(u"{16404366-5704-0048-1808-000000000000}", &clsid), plat::S_OK);
  plat::IUnknown* object = sim::detail::FindClassObject(clsid);
  // Callers must check for null. Otherwise the returned factory carries its own reference from
  // QueryInterface, which the caller has to release.
  if (!object) return nullptr;
  void* factory = nullptr;
  EXPECT_EQ(object->QueryInterface(plat::IID_IClassFactory, &factory), plat::S_OK);
  // Gives back the reference from the lookup; the factory pointer keeps the object alive through
  // its own.
  object->Release();
  return static_cast<plat::IClassFactory*>(factory);
}

TEST_F(IdentityTest, CreateInstanceRefusesAggregationAndUnknownInterfaces) {
  plat::IClassFactory* factory = RegisteredFactory();
  ASSERT_NE(factory, nullptr);
  // A value other than null, never followed as a pointer, so that the check below can see
  // CreateInstance set it to null on failure.
  void* object = reinterpret_cast<void*>(0x1);
  // An outer object other than null asks for aggregation. The factory itself serves as one, since
  // it is refused before its kind matters.
  EXPECT_EQ(factory->CreateInstance(factory, plat::IID_INotificationActivationCallback, &object),
            plat::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(0x1);
  // The activator is not a class factory itself, so this interface is unknown to the object being
  // created.
  EXPECT_EQ(factory->CreateInstance(nullptr, plat::IID_IClassFactory, &object), plat::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, plat::IID_IUnknown, &object), plat::S_OK);
  ASSERT_NE(object, nullptr);
  static_cast<plat::IUnknown*>(object)->Release();
  EXPECT_EQ(factory->LockServer(plat::TRUE), plat::S_OK);
  // With no place to store the result the call must report E_POINTER and not write through the
  // null pointer.
  EXPECT_EQ(factory->CreateInstance(nullptr, plat::IID_INotificationActivationCallback, nullptr),
            plat::E_POINTER);
  factory->Release();
}

// Creates an activator straight from the factory. The caller owns the reference it returns and
// must release it.
plat::INotificationActivationCallback* NewActivator(plat::IClassFactory* factory) {
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, plat::IID_INotificationActivationCallback, &object),
            plat::S_OK);
  return static_cast<plat::INotificationActivationCallback*>(object);
}

TEST_F(IdentityTest, ActivateBeforeAnyHandlerSucceedsAndDoesNothing) {
  // The factory is made directly, because getting it through notify_show would also install the
  // application's handler.
  plat::IClassFactory* factory = NewCallbackFactory();
  plat::INotificationActivationCallback* activator = NewActivator(factory);
  ASSERT_NE(activator, nullptr);
  const plat::NOTIFICATION_USER_INPUT_DATA pairs[] = {{u"tbReply", u"hi"}};
  EXPECT_EQ(activator->Activate(u"com.orbisco.tessaly", u"event=0", pairs, 1), plat::S_OK);
  // The count of three comes with a null array, so the pairs must not be read; the null texts must
  // be accepted too.
  EXPECT_EQ(activator->Activate(nullptr, nullptr, nullptr, 3), plat::S_OK);
  EXPECT_TRUE(Responded().empty());
  EXPECT_TRUE(host().Logs().empty());
  activator->Release();
  factory->Release();
}

TEST_F(IdentityTest, AHandlerThatThrowsIsLoggedAndTheShellIsToldSuccess) {
  plat::IClassFactory* factory = NewCallbackFactory();
  plat::INotificationActivationCallback* activator = NewActivator(factory);
  // Three handlers cover the three ways an exception can be caught: the platform's error, a
  // standard exception and anything else. No exception may leave Activate, since it is called
  // across a COM boundary, so each is logged and S_OK returned.
  DesktopNotificationManagerCompat::OnActivated([](const DesktopNotificationActivatedEventArgsCompat&) {
    // The percent sign must reach the log unchanged, which fails if the message is used as a
    // format string.
    throw plat::hresult_error(static_cast<plat::HRESULT>(0x80004005u), u"handler 100% broken");
  });
  EXPECT_EQ(activator->Activate(u"a", u"x", nullptr, 0), plat::S_OK);
  DesktopNotificationManagerCompat::OnActivated([](const DesktopNotificationActivatedEventArgsCompat&) {
    throw std::runtime_error("out of luck");
  });
  EXPECT_EQ(activator->Activate(u"a", u"x", nullptr, 0), plat::S_OK);
  DesktopNotificationManagerCompat::OnActivated([](const DesktopNotificationActivatedEventArgsCompat&) {
    throw 7;
  });
  EXPECT_EQ(activator->Activate(u"a", u"x", nullptr, 0), plat::S_OK);
  EXPECT_EQ(LinesOfLevel(4),
            (Messages{"Activate -> activation handler err HRESULT:handler 100% broken(80004005)",
                      "Activate -> activation handler err: out of luck",
                      "Activate -> activation handler err"}));
  activator->Release();
  factory->Release();
}

TEST_F(IdentityTest, TheHandlerIsSwappedSafelyWhileAnActivationRuns) {
  // The application's handler set here is replaced below, so these activations don't reach the
  // host.
  ASSERT_EQ(notify_show(kToast, "", "", 0), 0);  // registers the activator
  // Both events need a manual reset and start unset: entered tells the test that the handler is
  // running, and release lets it finish.
  plat::HANDLE entered = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
  plat::HANDLE release = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
  struct Seen {
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    // Not atomic like the counters: the handler writes it once, and the test reads it only after
    // WaitIdle.
    std::u16string argument;
  };
  // Shared with both handlers by value, so the counters live as long as any handler that still
  // uses them.
  auto seen = std::make_shared<Seen>();
  DesktopNotificationManagerCompat::OnActivated(
      [seen, entered, release](const DesktopNotificationActivatedEventArgsCompat& args) {
        plat::SetEvent(entered);
        plat::WaitForSingleObject(release, plat::INFINITE);
        // Still alive and whole although it was replaced meanwhile.
        seen->argument = args.argument;
        ++seen->first;
      });
  sim::ActivateToast(u"com.orbisco.tessaly", u"first", {});
  // Waits until the first handler is running, so that the swap below happens in the middle of its
  // call. The limit of five seconds turns a handler that never starts into a failure and not a
  // hang.
  ASSERT_EQ(plat::WaitForSingleObject(entered, 5000), plat::WAIT_OBJECT_0);
  // Replaces the handler while the first is still blocked. Its captured variables must stay alive
  // until it returns, or the lines after its wait would use destroyed data.
  DesktopNotificationManagerCompat::OnActivated(
      [seen](const DesktopNotificationActivatedEventArgsCompat&) { ++seen->second; });
  plat::SetEvent(release);
  ASSERT_TRUE(sim::WaitIdle());
  // The next activation must reach only the new handler, so each counter ends at one.
  sim::ActivateToast(u"com.orbisco.tessaly", u"second", {});
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(seen->first, 1);
  EXPECT_EQ(seen->second, 1);
  EXPECT_EQ(seen->argument, u"first");
  // Closed only after WaitIdle, when no handler can still be waiting on them.
  plat::CloseHandle(entered);
  plat::CloseHandle(release);
}

TEST_F(IdentityTest, WithoutAClassObjectTheShellStartsTheApplicationToastActivated) {
  sim::SetOutcome("CoRegisterClassObject",
                  sim::Outcome::Throw(static_cast<plat::HRESULT>(0x80004005u), "refused"), -1);
  // The toast still succeeds, and the same operation writes the LocalServer32 command that the
  // shell falls back on.
  ASSERT_EQ(notify_show(toasttest::kReplyToastXml, "m", "chat", 0), 0);
  auto toast = sim::FindToast("m", "chat");
  ASSERT_TRUE(toast.has_value());
  ASSERT_TRUE(sim::Reply(toast->id, "on my way"));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(sim::Launches(),
            (std::vector<std::string>{"\"C:\\Program Files\\Companion\\Companion.exe\" -ToastActivated"}));
  // The reply doesn't reach this process, because the shell started the command and found no class
  // object to call.
  EXPECT_TRUE(Responded().empty());
}

}  // namespace
