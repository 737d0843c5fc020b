// The toast activator when the library is unloaded while the simulated world stays: the
// class object leaves the COM class table with the library, so a click after that starts
// the application again instead of calling code that is gone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/Notifications.h"
#include "sim/Registry.h"
#include "sim/World.h"

namespace {

TEST(ToastUnload, TheClassObjectIsRevokedWhenTheLibraryGoes) {
  void* library = dlopen(NATIVEAPI_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto notify_show = reinterpret_cast<int32_t (*)(const char*, const char*, const char*, int32_t)>(
      dlsym(library, "notify_show"));
  ASSERT_NE(notify_show, nullptr);
  ASSERT_EQ(notify_show("<toast><visual><binding template=\"ToastGeneric\"><text>Hi</text>"
                        "</binding></visual></toast>",
                        "t", "g", 0),
            0);
  ASSERT_EQ(sim::ClassObjects().size(), 1u);
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_EQ(dlopen(NATIVEAPI_SO, RTLD_NOW | RTLD_NOLOAD), nullptr);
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
