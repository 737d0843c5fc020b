// Progress toasts: notify_show_progress and notify_update_progress with the notification
// data keys, the user's notification setting and failures.
#include <string>
#include <utility>
#include <vector>

#include "ToastFixture.h"

namespace {

using toasttest::kProgressToastXml;
using Pairs = std::vector<std::pair<std::string, std::string>>;

class ProgressTest : public toasttest::ToastTest {
 protected:
  std::int32_t Show(const char* tag, const char* group, std::int32_t popup = 0) {
    return notify_show_progress(kProgressToastXml, tag, group, "Sending photos", "3 photos",
                                "0.1", "photos.zip", "1/3", "Sending...", popup);
  }
};

TEST_F(ProgressTest, TheToastCarriesTheSixKeysInTheirOrder) {
  ASSERT_EQ(Show("p", "transfers"), 0);
  auto toast = sim::FindToast("p", "transfers");
  ASSERT_TRUE(toast.has_value());
  EXPECT_EQ(toast->data, (Pairs{{"progressValue", "0.1"},
                                {"progressValueString", "1/3"},
                                {"progressStatus", "Sending..."},
                                {"progressTitle", "photos.zip"},
                                {"textTitle", "Sending photos"},
                                {"textContent", "3 photos"}}));
  EXPECT_EQ(toast->sequenceNumber, 0u);
  EXPECT_FALSE(toast->suppressPopup);
  // What the user sees, bound from the data.
  EXPECT_EQ(toast->texts, (std::vector<std::string>{"Sending photos", "3 photos"}));
  ASSERT_TRUE(toast->progress.has_value());
  EXPECT_EQ(toast->progress->value, "0.1");
  EXPECT_EQ(toast->progress->valueString, "1/3");
  EXPECT_EQ(toast->progress->title, "photos.zip");
  EXPECT_EQ(toast->progress->status, "Sending...");
  EXPECT_EQ(ToastMessages(), (Messages{"WindowsToast init", "GetPackageFamilyName result=15700",
                                       "onNotifyProgress: show"}));
  EXPECT_EQ(Level("onNotifyProgress: show"), 2);
}

TEST_F(ProgressTest, FlagOneSuppressesThePopupAndOtherFlagsShowIt) {
  ASSERT_EQ(Show("a", "g", 1), 0);
  ASSERT_EQ(Show("b", "g", 2), 0);
  EXPECT_TRUE(sim::FindToast("a", "g")->suppressPopup);
  EXPECT_FALSE(sim::FindToast("b", "g")->suppressPopup);
}

TEST_F(ProgressTest, EmptyAndNullArgumentsGiveEmptyValues) {
  ASSERT_EQ(notify_show_progress(kProgressToastXml, "p", "g", nullptr, "", "0.5", "", "", "", 0), 0);
  auto toast = sim::FindToast("p", "g");
  ASSERT_TRUE(toast.has_value());
  EXPECT_EQ(toast->data, (Pairs{{"progressValue", "0.5"},
                                {"progressValueString", ""},
                                {"progressStatus", ""},
                                {"progressTitle", ""},
                                {"textTitle", ""},
                                {"textContent", ""}}));
}

TEST_F(ProgressTest, AnUpdateRebindsTheToastInPlace) {
  ASSERT_EQ(Show("p", "g"), 0);
  host().Clear();
  ASSERT_EQ(notify_update_progress("p", "g", "Sent", "3 photos", "1", "photos.zip", "3/3", "Done"), 0);
  EXPECT_EQ(ToastMessages(), (Messages{"WindowsToast init", "onUpdateProgress: update"}));
  auto toast = sim::FindToast("p", "g");
  ASSERT_TRUE(toast.has_value());
  EXPECT_EQ(toast->updates, 1u);
  EXPECT_EQ(toast->progress->value, "1");
  EXPECT_EQ(toast->progress->status, "Done");
  EXPECT_EQ(toast->texts, (std::vector<std::string>{"Sent", "3 photos"}));
  EXPECT_EQ(sim::Toasts().size(), 1u);
}

TEST_F(ProgressTest, AnUpdateOfAToastThatIsGoneStillGivesZero) {
  ASSERT_EQ(Show("p", "g"), 0);
  sim::ClearToasts();  // the user dismissed it
  EXPECT_EQ(notify_update_progress("p", "g", "", "", "0.9", "", "", ""), 0);
  EXPECT_EQ(notify_update_progress("nosuch", "g", "", "", "0.9", "", "", ""), 0);
  EXPECT_TRUE(host().HasMessage("onUpdateProgress: update"));
  EXPECT_TRUE(sim::Toasts().empty());
}

TEST_F(ProgressTest, ADisabledSettingIsReturnedAndLoggedByBothExports) {
  const std::vector<std::pair<std::int32_t, const char*>> cases = {
      {1, "DisabledForApplication"}, {2, "DisabledForUser"},
      {3, "DisabledByGroupPolicy"}, {4, "DisabledByManifest"}};
  ASSERT_EQ(Show("p", "g"), 0);
  for (const auto& [setting, name] : cases) {
    SCOPED_TRACE(name);
    host().Clear();
    sim::SetNotificationSetting(setting, "com.orbisco.tessaly");
    EXPECT_EQ(Show("q", "g"), setting);
    EXPECT_EQ(notify_update_progress("p", "g", "", "", "0.9", "", "", ""), setting);
    const std::string line = std::string("Notification status: ") + name;
    EXPECT_EQ(LinesOfLevel(3), (Messages{line, line}));
    EXPECT_FALSE(host().HasMessage("onNotifyProgress: show"));
    EXPECT_FALSE(host().HasMessage("onUpdateProgress: update"));
  }
  EXPECT_FALSE(sim::FindToast("q", "g").has_value());
  EXPECT_EQ(sim::FindToast("p", "g")->updates, 0u);
  sim::SetNotificationSetting(0, "com.orbisco.tessaly");
  EXPECT_EQ(Show("q", "g"), 0);
}

TEST_F(ProgressTest, FailuresGiveNine) {
  EXPECT_EQ(notify_show_progress("<toast>", "p", "g", "", "", "", "", "", "", 0), 9);
  EXPECT_EQ(LinesOfLevel(4), (Messages{"onNotifyProgress -> Notification status err"}));
  EXPECT_TRUE(sim::Toasts().empty());

  host().Clear();
  sim::SetToastNotifierAvailable(false);
  EXPECT_EQ(Show("p", "g"), 9);
  EXPECT_EQ(notify_update_progress("p", "g", "", "", "", "", "", ""), 9);
  EXPECT_EQ(LinesOfLevel(4), (Messages{"onNotifyProgress -> Notification status err",
                                       "onUpdateProgress -> Notification status err"}));
  sim::SetToastNotifierAvailable(true);

  host().Clear();
  ASSERT_EQ(Show("p", "g"), 0);
  sim::SetOutcome("ToastNotifier.Update", sim::Outcome::Throw(static_cast<plat::HRESULT>(0x80004005u), "x"));
  EXPECT_EQ(notify_update_progress("p", "g", "", "", "", "", "", ""), 9);
  sim::SetOutcome("ToastNotifier.Setting", sim::Outcome::Throw(static_cast<plat::HRESULT>(0x80004005u), "x"));
  EXPECT_EQ(Show("p", "g"), 9);
  EXPECT_EQ(LinesOfLevel(4), (Messages{"onUpdateProgress -> Notification status err",
                                       "onNotifyProgress -> Notification status err"}));
}

}  // namespace
