// The toast activator when the library is unloaded while the simulated world stays: the
// class object leaves the COM class table with the library, so a click after that starts
// the application again instead of calling code that is gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DynamicLibrary.h"
#include "sim/Notifications.h"
#include "sim/Registry.h"
#include "sim/World.h"

namespace {

TEST(ToastUnload, TheClassObjectIsRevokedWhenTheLibraryGoes) {
  void* library = testlib::Load(NATIVEAPI_SO);
  ASSERT_NE(library, nullptr) << testlib::LoadError();
  auto notify_show = testlib::SymbolAs<int32_t (*)(const char*, const char*, const char*, int32_t)>(
      library, "notify_show");
  ASSERT_NE(notify_show, nullptr);
  ASSERT_EQ(notify_show("<toast><visual><binding template=\"ToastGeneric\"><text>Hi</text>"
                        "</binding></visual></toast>",
                        "t", "g", 0),
            0);
  ASSERT_EQ(sim::ClassObjects().size(), 1u);
  ASSERT_TRUE(testlib::Unload(library));
  EXPECT_FALSE(testlib::IsLoaded(NATIVEAPI_SO));
  EXPECT_TRUE(sim::ClassObjects().empty());

  sim::ActivateToast(u"com.orbisco.tessaly", u"event=0", {{u"tbReply", u"hi"}});
  ASSERT_TRUE(sim::WaitIdle());
  auto activations = sim::Activations();
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].outcome, "launched");
  EXPECT_EQ(activations[0].commandLine,
            "\"C:\\Program Files\\Companion\\Companion.exe\" -ToastActivated");
}

}  // namespace
