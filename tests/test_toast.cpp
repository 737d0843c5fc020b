// Toast notifications: notify_show and notify_cancel against the simulated notification
// centre, and the activation handler as the simulated user clicks and replies.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ToastFixture.h"
#include "toast/WindowsToast.h"

using namespace nativeapi;
using toasttest::kReplyToastXml;

namespace {

// Checks notify_show and notify_cancel by what they leave in a simulated notification centre, what
// they log and what reaches the host. Two table tests call pure functions; the others use fixtures
// built on toasttest::ToastTest, whose host() collects log lines. An activation needs a handler,
// and the first toast operation installs it, so those tests show a toast before they click or
// reply. The activation then runs on platform threads, so a test waits with sim::WaitIdle or moves
// the clock with sim::Advance before it reads the responses. sim::SetOutcome makes a named
// platform call fail.
constexpr const char* kToast =
    "<toast><visual><binding template=\"ToastGeneric\"><text>Hi</text></binding></visual></toast>";

// The route is chosen by a case-sensitive prefix at the very start of the argument. So
// "action=likes" still counts as Like and "event=01" as Event, while a leading space, a capital
// letter or the action in second place gives Other.
TEST(RouteToastActivation, Table) {
  struct Case {
    const char* argument;
    ToastActivationRoute route;
  };
  const std::vector<Case> cases = {
      {"action=like", ToastActivationRoute::Like},
      {"action=like&id=7", ToastActivationRoute::Like},
      {"action=likes", ToastActivationRoute::Like},
      {"action=reply", ToastActivationRoute::Reply},
      {"action=reply&conversationId=98132", ToastActivationRoute::Reply},
      {"event=0", ToastActivationRoute::Event},
      {"event=0&id=7", ToastActivationRoute::Event},
      {"event=01", ToastActivationRoute::Event},
      {"event=1", ToastActivationRoute::Other},
      {"action=lik", ToastActivationRoute::Other},
      {"Action=like", ToastActivationRoute::Other},
      {" action=like", ToastActivationRoute::Other},
      {"id=7&action=reply", ToastActivationRoute::Other},
      {"", ToastActivationRoute::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(RouteToastActivation(c.argument), c.route);
  }
}

// Names exist for 0 to 4; the values just outside that range, 5 and -1, must give "Unknown".
TEST(NotificationSettingName, Table) {
  EXPECT_STREQ(NotificationSettingName(0), "Enabled");
  EXPECT_STREQ(NotificationSettingName(1), "DisabledForApplication");
  EXPECT_STREQ(NotificationSettingName(2), "DisabledForUser");
  EXPECT_STREQ(NotificationSettingName(3), "DisabledByGroupPolicy");
  EXPECT_STREQ(NotificationSettingName(4), "DisabledByManifest");
  EXPECT_STREQ(NotificationSettingName(5), "Unknown");
  EXPECT_STREQ(NotificationSettingName(-1), "Unknown");
}

class ShowTest : public toasttest::ToastTest {};

// Flags 2 and -1 show that the flag is compared with one and not taken as true or false.
TEST_F(ShowTest, ThePopupIsSuppressedForFlagOneOnly) {
  const std::vector<std::pair<std::int32_t, bool>> cases = {{0, false}, {1, true}, {2, false}, {-1, false}};
  for (const auto& [flag, suppressed] : cases) {
    SCOPED_TRACE(flag);
    std::string tag = std::to_string(flag);
    // Puts one 't' in front, so -1 becomes "t-1". The four tags differ, no toast replaces another,
    // and the count after the loop is four.
    tag.insert(0, 1, 't');
    ASSERT_EQ(notify_show(kToast, tag.c_str(), "g", flag), 0);
    auto toast = sim::FindToast(tag, "g");
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->suppressPopup, suppressed);
    EXPECT_EQ(toast->popupShown, !suppressed);
    EXPECT_EQ(toast->applicationId, "com.orbisco.tessaly");
    EXPECT_EQ(toast->texts, (std::vector<std::string>{"Hi"}));
  }
  EXPECT_EQ(sim::Toasts().size(), 4u);
}

// Five toasts are shown and only the last meets an earlier one with the same tag and group. That
// leaves 5 - 1 = 4 in the centre, with the replacement at the end of the list, while ShownToasts
// still counts all five.
TEST_F(ShowTest, AToastWithTheSameTagAndGroupReplacesTheEarlierOne) {
  ASSERT_EQ(notify_show(kToast, "t", "g", 0), 0);
  ASSERT_EQ(notify_show(kToast, "t", "other", 0), 0);
  ASSERT_EQ(notify_show(kToast, "", "", 0), 0);
  ASSERT_EQ(notify_show(kToast, "", "", 0), 0);  // no tag: never replaces
  ASSERT_EQ(notify_show(kReplyToastXml, "t", "g", 0), 0);
  auto toasts = sim::Toasts();
  ASSERT_EQ(toasts.size(), 4u);
  EXPECT_EQ(toasts.back().texts, (std::vector<std::string>{"Anna", "Are you coming?"}));
  EXPECT_EQ(sim::ShownToasts().size(), 5u);
}

// "begin send!" is logged before the notifier is found to be missing, so both lines are expected
// here. The missing notifier is logged at level 2, not as an error at level 4, and the result
// alone tells the caller of the failure.
TEST_F(ShowTest, WithoutANotifierNothingIsShownAndTheResultIsNine) {
  sim::SetToastNotifierAvailable(false);
  EXPECT_EQ(notify_show(kToast, "t", "g", 0), 9);
  EXPECT_EQ(ToastMessages(), (Messages{"WindowsToast init", "GetPackageFamilyName result=15700",
                                       "onWinNotify -> begin send!", "onWinNotify -> nullptr!"}));
  EXPECT_EQ(Level("onWinNotify -> nullptr!"), 2);
  EXPECT_TRUE(sim::Toasts().empty());
}

// The XML is parsed before the send begins, so a refused text gives nine without the "begin send!"
// line. Null, the empty text and invalid UTF-8 all end in the same code, C00CE558, because each
// reaches the parser as an empty text.
TEST_F(ShowTest, MalformedXmlIsRefusedWithOneErrorLine) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"<toast><visual>", "C00CE553"},
      {"<toast></visual>", "C00CE56D"},
      {"not xml at all", "C00CE556"},
      {"", "C00CE558"},
      {"<toast/><toast/>", "C00CE555"},
      {"<toast a=1/>", "C00CE502"},
      {nullptr, "C00CE558"},
      {"<toast>\xff</toast>", "C00CE558"},  // invalid UTF-8 converts to the empty text
  };
  for (const auto& [xml, code] : cases) {
    SCOPED_TRACE(xml ? xml : "(null)");
    // Drops the lines of the previous case, so that the count of one below belongs to this case
    // alone.
    host().Clear();
    EXPECT_EQ(notify_show(xml, "t", "g", 0), 9);
    auto errors = LinesOfLevel(4);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The
    // wording between the prefix and the code is left unchecked.
    EXPECT_EQ(errors[0].rfind("onWinNotify -> Notification status err HRESULT:", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(std::string("(") + code + ")"), std::string::npos) << errors[0];
    EXPECT_FALSE(host().HasMessage("onWinNotify -> begin send!"));
  }
  EXPECT_TRUE(sim::Toasts().empty());
}

TEST_F(ShowTest, PlatformFailuresGiveNineAndTheErrorForm) {
  // The outcome is used up by one call. The second notify_show below therefore fails because of
  // its long tag and not because of this setting.
  sim::SetOutcome("ToastNotifier.Show", sim::Outcome::Throw(static_cast<plat::HRESULT>(0x80070490u),
                                                            "Element not found."));
  EXPECT_EQ(notify_show(kToast, "t", "g", 0), 9);
  EXPECT_EQ(LinesOfLevel(4),
            (Messages{"onWinNotify -> Notification status err HRESULT:Element not found.(80070490)"}));
  // The platform refuses tags longer than 64 characters.
  host().Clear();
  // 65 characters is one above the limit, the shortest tag that is refused.
  std::string longTag(65, 'x');
  EXPECT_EQ(notify_show(kToast, longTag.c_str(), "g", 0), 9);
  EXPECT_EQ(LinesOfLevel(4).size(), 1u);
  EXPECT_TRUE(sim::Toasts().empty());
}

// Setting 2 is the one named DisabledForUser. The result says only that the platform took the
// call, not that the user saw a toast.
TEST_F(ShowTest, ADisabledSettingStillGivesZeroButShowsNothing) {
  sim::SetNotificationSetting(2, "com.orbisco.tessaly");
  EXPECT_EQ(notify_show(kToast, "t", "g", 0), 0);
  EXPECT_TRUE(sim::Toasts().empty());
  // notify_show doesn't ask for the setting, so a caller can't learn from its result that toasts
  // are turned off.
  EXPECT_EQ(sim::CallCount("ToastNotifier.Setting"), 0u);
}

TEST_F(ShowTest, InvalidUtf8TagsAndGroupsBecomeEmpty) {
  // The tag holds an overlong form of '/' after a valid 'a', and the group holds an encoded
  // surrogate. One bad sequence empties the whole text, so the 'a' is lost too.
  EXPECT_EQ(notify_show(kToast, "a\xC0\xAF", "\xED\xA0\x80", 0), 0);
  auto toasts = sim::Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].tag, "");
  EXPECT_EQ(toasts[0].group, "");
}

// Four toasts are shown, three in g1 and one in g2. Cancelling "a" in g1 leaves three and must not
// touch the "a" in g2; an empty tag then clears the rest of g1 and leaves one.
TEST_F(ShowTest, CancelRemovesOneTagOrTheWholeGroup) {
  for (const char* tag : {"a", "b", "c"}) ASSERT_EQ(notify_show(kToast, tag, "g1", 0), 0);
  ASSERT_EQ(notify_show(kToast, "a", "g2", 0), 0);
  host().Clear();
  notify_cancel("a", "g1");
  EXPECT_EQ(ToastMessages(), (Messages{"WindowsToast init", "onCancelNotify: a, g1\n"}));
  EXPECT_EQ(Level("onCancelNotify: a, g1\n"), 2);
  auto toasts = sim::Toasts();
  ASSERT_EQ(toasts.size(), 3u);
  EXPECT_FALSE(sim::FindToast("a", "g1").has_value());
  EXPECT_TRUE(sim::FindToast("a", "g2").has_value());
  notify_cancel("", "g1");
  toasts = sim::Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].group, "g2");
  notify_cancel(nullptr, nullptr);  // an empty group: nothing in it
  EXPECT_EQ(sim::Toasts().size(), 1u);
  EXPECT_TRUE(host().HasMessage("onCancelNotify: , \n"));
  EXPECT_TRUE(LinesOfLevel(4).empty());
}

// notify_cancel gives no result, so the error line is the only sign of the failure. Unlike the
// line from notify_show, it carries no HRESULT, and the toast stays in the centre.
TEST_F(ShowTest, ACancelThatFailsIsLoggedAndReturns) {
  ASSERT_EQ(notify_show(kToast, "a", "g", 0), 0);
  sim::SetOutcome("ToastNotificationHistory.RemoveGroupedTag",
                  sim::Outcome::Throw(static_cast<plat::HRESULT>(0x80004005u), "busy"));
  notify_cancel("a", "g");
  EXPECT_EQ(LinesOfLevel(4), (Messages{"onCancelNotify -> Notification status err"}));
  EXPECT_TRUE(sim::FindToast("a", "g").has_value());
}

// ---- Activations --------------------------------------------------------------------------

class ActivationTest : public toasttest::ToastTest {
 protected:
  // Shows the reply toast, which also installs the activation handler, and returns its id, or 0 if
  // it isn't found. It uses EXPECT because a failing ASSERT returns without a value and so
  // compiles only in void functions. The lines logged by the show are cleared, so tests see only
  // what follows.
  std::uint64_t ShowReplyToast() {
    EXPECT_EQ(notify_show(kReplyToastXml, "m", "chat", 0), 0);
    auto toast = sim::FindToast("m", "chat");
    EXPECT_TRUE(toast.has_value());
    host().Clear();
    return toast ? toast->id : 0;
  }
};

TEST_F(ActivationTest, AReplyTypedByTheUserReachesTheHost) {
  std::uint64_t id = ShowReplyToast();
  // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16, so the reply must
  // survive the conversion both ways.
  ASSERT_TRUE(sim::Reply(id, "On my way \xF0\x9F\x9A\x97"));
  ASSERT_TRUE(sim::WaitIdle());
  auto responses = Responded();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].argument, "event=0&id=7");
  EXPECT_EQ(responses[0].content, "On my way \xF0\x9F\x9A\x97");
  auto activations = sim::Activations();
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].outcome, "activated");
  EXPECT_EQ(activations[0].result, 0);
  // The reply is private: it is not logged either.
  for (auto& m : host().Messages()) EXPECT_EQ(m.find("On my way"), std::string::npos) << m;
}

TEST_F(ActivationTest, EveryRouteCallsTheHostOnce) {
  struct Case {
    const char* argument;
    const char* reply;
    const char* content;
  };
  // Only the event route hands the typed reply to the host as content. The other routes still call
  // the host, but with empty content, even when tbReply was filled in.
  const std::vector<Case> cases = {
      {"event=0", "short text", "short text"},
      {"event=0&x=1", nullptr, ""},  // no tbReply entry: an empty reply
      {"action=reply&id=1", "hello", ""},
      {"something else", "ignored", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::u16string, std::u16string>> inputs;
    // A null reply leaves the entry out altogether, while "" adds an entry with an empty value;
    // both must be handled.
    if (c.reply) inputs.emplace_back(u"tbReply", sim::Utf16(c.reply));
    sim::ActivateToast(u"com.orbisco.tessaly", sim::Utf16(c.argument), inputs);
    ASSERT_TRUE(sim::WaitIdle());
  }
  auto responses = Responded();
  // Nothing is registered before the first toast operation: no handler, no response.
  EXPECT_TRUE(responses.empty());
  // This toast installs the handler, and the same five activations are sent again. Waiting after
  // each one keeps the responses in the order of the table, so they can be compared by index.
  ShowReplyToast();
  for (const auto& c : cases) {
    std::vector<std::pair<std::u16string, std::u16string>> inputs;
    if (c.reply) inputs.emplace_back(u"tbReply", sim::Utf16(c.reply));
    sim::ActivateToast(u"com.orbisco.tessaly", sim::Utf16(c.argument), inputs);
    ASSERT_TRUE(sim::WaitIdle());
  }
  responses = Responded();
  ASSERT_EQ(responses.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].argument);
    EXPECT_EQ(responses[i].argument, cases[i].argument);
    EXPECT_EQ(responses[i].content, cases[i].content);
  }
}

// The reply goes into a local confirmation toast and not to the host, whose content stays empty.
// The centre then holds two toasts, the original and the confirmation.
TEST_F(ActivationTest, AReplyActivationShowsTheConfirmationWithTheReplyAsText) {
  std::uint64_t id = ShowReplyToast();
  // Each piece would change the XML if it were inserted raw: tags, quotes, the end of a CDATA
  // section and a comment. The final "&amp;" must come back as those five characters, which fails
  // if the text isn't escaped a second time.
  const std::string reply = "<b>bold</b> & \"quoted\" 'too' ]]> <!-- --> &amp;";
  ASSERT_TRUE(sim::ClickButton(id, "Answer", {{"tbReply", reply}}));
  ASSERT_TRUE(sim::WaitIdle());
  auto responses = Responded();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].argument, "action=reply&id=7");
  EXPECT_EQ(responses[0].content, "");
  auto toasts = sim::Toasts();
  ASSERT_EQ(toasts.size(), 2u);
  const auto& confirmation = toasts.back();
  EXPECT_EQ(confirmation.texts, (std::vector<std::string>{"Sent reply! Reply: " + reply}));
  EXPECT_EQ(confirmation.tag, "");
  EXPECT_EQ(confirmation.group, "");
  EXPECT_FALSE(confirmation.suppressPopup);
  EXPECT_TRUE(confirmation.buttons.empty());
  // The texts above are compared after parsing; this looks at the raw XML, where the reply's tag
  // must not appear as markup.
  EXPECT_EQ(confirmation.xml.find("<b>"), std::string::npos) << confirmation.xml;
}

TEST_F(ActivationTest, AFailedConfirmationStillReachesTheHost) {
  ShowReplyToast();
  // Set only after the first toast is shown, because that toast goes through the same call and
  // would use up the failure.
  sim::SetOutcome("ToastNotifier.Show", sim::Outcome::Throw(static_cast<plat::HRESULT>(0x80004005u),
                                                            "no room"));
  sim::ActivateToast(u"com.orbisco.tessaly", u"action=reply", {{u"tbReply", u"x"}});
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(Responded().size(), 1u);
  EXPECT_EQ(LinesOfLevel(4),
            (Messages{"ShowTextToast -> Notification status err HRESULT:no room(80004005)"}));
}

TEST_F(ActivationTest, TextsTheShellCannotHaveMeantBecomeEmpty) {
  ShowReplyToast();
  // Built from a number because C++ doesn't accept a surrogate as a universal character name in a
  // literal.
  const std::u16string loneSurrogate(1, static_cast<char16_t>(0xD800));
  // The whole argument becomes empty, and an empty argument takes the Other route. That is why the
  // valid reply "ok" doesn't reach the host either.
  sim::ActivateToast(u"com.orbisco.tessaly", u"event=0" + loneSurrogate, {{u"tbReply", u"ok"}});
  ASSERT_TRUE(sim::WaitIdle());
  // Here only the reply is broken, so the event route is kept and just the content is emptied.
  sim::ActivateToast(u"com.orbisco.tessaly", u"event=0", {{u"tbReply", u"bad" + loneSurrogate}});
  ASSERT_TRUE(sim::WaitIdle());
  auto responses = Responded();
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].argument, "");
  EXPECT_EQ(responses[0].content, "");
  EXPECT_EQ(responses[1].argument, "event=0");
  EXPECT_EQ(responses[1].content, "");
}

TEST_F(ActivationTest, TheHandlerWritesNothingToStandardOutput) {
  std::uint64_t id = ShowReplyToast();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(sim::Reply(id, "secret"));
  ASSERT_TRUE(sim::WaitIdle());
  // The reply above took the event route; this button takes the reply route, so both paths that
  // handle typed text run while the output is captured.
  ASSERT_TRUE(sim::ClickButton(id, "Answer", {{"tbReply", "secret too"}}));
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Responded().size(), 2u);
}

// Every toast call installs the handler again while the user's activations run on platform
// threads: no activation is lost or sees a torn handler.
TEST_F(ActivationTest, ToastCallsOnManyThreadsWhileTheUserReplies) {
  // This toast has the tag "m" in the group "chat". The threads below work only in the group
  // "many", so its id stays valid while they show and cancel.
  std::uint64_t id = ShowReplyToast();
  constexpr int kThreads = 4, kCalls = 25, kReplies = 50;
  std::atomic<int> shown{0};
  {
    sim::ScopedDetach detach;  // the joins below block outside the world
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
      hosts.emplace_back([&shown, t] {
        for (int i = 0; i < kCalls; ++i) {
          // With 25 calls per thread the tags run 0 to 24, 100 to 124, 200 to 224 and 300 to 324.
          // They never overlap, so no thread replaces or cancels another's toast.
          std::string tag = std::to_string(t * 100 + i);
          if (notify_show(kReplyToastXml, tag.c_str(), "many", i % 2) == 0) ++shown;
          notify_cancel(tag.c_str(), "many");
        }
      });
    }
    for (int r = 0; r < kReplies; ++r) sim::Reply(id, "reply " + std::to_string(r));
    for (auto& h : hosts) h.join();
  }
  ASSERT_TRUE(sim::WaitIdle());
  // All the threads are joined by now, so the counter is final: 4 x 25 = 100 successful calls.
  EXPECT_EQ(shown, kThreads * kCalls);
  auto responses = Responded();
  ASSERT_EQ(responses.size(), static_cast<std::size_t>(kReplies));
  // The order of the replies isn't checked, only that each one arrived whole with its argument.
  for (const auto& r : responses) {
    EXPECT_EQ(r.argument, "event=0&id=7");
    EXPECT_EQ(r.content.rfind("reply ", 0), 0u) << r.content;
  }
  // More than two hundred toast operations have run, yet the class object is registered once.
  EXPECT_EQ(sim::ClassObjects().size(), 1u);
  EXPECT_TRUE(LinesOfLevel(4).empty());
}

TEST_F(ActivationTest, TheDemonstrationPathPausesOneSecondAndShowsALocalToast) {
  std::uint64_t id = ShowReplyToast();
  std::uint64_t before = sim::NowMs();
  ASSERT_TRUE(sim::ClickButton(id, "Like"));
  // Moves the simulated clock well past the one-second pause, so the test doesn't wait in real
  // time.
  sim::Advance(5000);
  auto responses = Responded();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].argument, "action=like&id=7");
  EXPECT_EQ(responses[0].content, "");
  EXPECT_EQ(ToastMessages(), (Messages{"onUpdateToast:", "onUpdateToast: update"}));
  auto toast = sim::FindToast("TestTag", "TestGroup");
  ASSERT_TRUE(toast.has_value());
  // The toast appears exactly 1000 ms after the click, since the clock stood still outside the
  // pause.
  EXPECT_EQ(toast->shownAtMs - before, 1000u);
  EXPECT_TRUE(toast->suppressPopup);
  EXPECT_EQ(toast->launch, "action=viewConversation&conversationId=9813&key=aa");
  ASSERT_EQ(toast->texts.size(), 2u);
  EXPECT_EQ(toast->texts[1], toast->data.at(0).second);  // {textConent} bound from the data
  // The key must be spelled exactly as the placeholder in the toast's XML, or the text would not
  // be bound.
  EXPECT_EQ(toast->data.at(0).first, "textConent");
  ASSERT_EQ(toast->images.size(), 2u);
  for (const auto& image : toast->images) {
    EXPECT_EQ(image, "C:\\Program Files\\Companion\\KavexRDP.ico");
  }
  EXPECT_EQ(toast->xml.find("http"), std::string::npos) << toast->xml;
  ASSERT_EQ(toast->buttons.size(), 3u);
  EXPECT_EQ(toast->buttons[0].arguments, "action=reply&conversationId=98132");
  EXPECT_EQ(toast->buttons[1].arguments, "action=abcd&conversationId=98132");
  EXPECT_EQ(toast->buttons[2].arguments,
            "action=viewImage&imageUrl=C:\\Program Files\\Companion\\KavexRDP.ico");
  EXPECT_NE(toast->xml.find("afterActivationBehavior=\"pendingUpdate\""), std::string::npos);
}

TEST_F(ActivationTest, AFailingDemonstrationIsLoggedAndTheHostIsStillCalled) {
  ShowReplyToast();
  // The reply toast is shown before this is set, because it loads XML too and would use up the
  // failure.
  sim::SetOutcome("XmlDocument.LoadXml", sim::Outcome::Throw(static_cast<plat::HRESULT>(0x80004005u), "x"));
  sim::ActivateToast(u"com.orbisco.tessaly", u"action=like", {});
  sim::Advance(2000);
  EXPECT_EQ(LinesOfLevel(4), (Messages{"onUpdateToast -> Notification status err"}));
  EXPECT_EQ(Responded().size(), 1u);
}

}  // namespace
