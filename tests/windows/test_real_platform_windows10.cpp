// The version check the other way: a program with a Windows 10 compatibility manifest
// (windows10.manifest) on a prefix that Wine presents to it as Windows 10 (the suite's fixture
// sets that for this program alone: cmake/wine-prefix.sh app-version). The product's radio
// code then passes its build check (15063 or later) and goes on to the Windows Runtime's
// Bluetooth adapter, which Wine does not have (this program names no stand-in runtime
// component; the adapter and radio with one are test_real_platform_discovery.cpp's). The
// default prefix's answer is in test_real_platform.cpp (VersionCheck).
#include <string>
#include <vector>

#include "RealPlatformFixture.h"
#include "sim/Radio.h"

using namespace realhost;

namespace {

class Windows10 : public ProductTest {
 protected:
  void SetUp() override {
    // The system's own answer first: the program is written for Windows 10 and the system is.
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwBuildNumber = 15063;
    ASSERT_TRUE(VerifyVersionInfoW(&wanted, VER_BUILDNUMBER,
                                   VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER_EQUAL)))
        << "Wine does not present Windows 10 to this program (the fixture "
           "wine_windows10_setup sets it)";
    ProductTest::SetUp();
  }
};

TEST_F(Windows10, TurnOnBlueToothPassesTheVersionCheck) {
  api().TurnOnBlueTooth(&Recorder::OnBlueToothResult);
  EXPECT_EQ(rec().BlueToothResults(), std::vector<int>{1});
  EXPECT_TRUE(rec().Logged("isVersionOK : 1"));
  EXPECT_FALSE(rec().Logged("isVersionOK : 0"));
  // Past the check, the default adapter is the Windows Runtime's: Wine has none.
  EXPECT_TRUE(rec().Logged(WineHasNoClass("EnableBle Exception")));
  EXPECT_TRUE(rec().Logged("ReEnableBle FAILUE"));
}

TEST_F(Windows10, TheRadioCheckAsksForTheRoles) {
  api().start();
  ASSERT_TRUE(rec().WaitUntil([] { return !rec().EventsNamed("ble_state_changed_action").empty(); }, 2s));
  // The classic search found the radio; the roles come from the Windows Runtime's adapter,
  // which Wine does not have.
  EXPECT_EQ(rec().EventsNamed("ble_state_changed_action")[0].payload,
            "{\"state\":1,\"central\":0,\"peripheral\":0}");
  EXPECT_TRUE(rec().Logged("isVersionOK : 1"));
  EXPECT_TRUE(rec().Logged(WineHasNoClass("EnableBle Exception")));
}

}  // namespace
