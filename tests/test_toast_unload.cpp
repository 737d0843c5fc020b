// The toast activator when a host that uses only toasts unloads the library while the
// simulated world stays: once the library registered its class object, the shell may call it
// at any time, so the library keeps itself loaded; a library that could not pin itself takes
// its class object out of the COM class table when it goes, so that a click after that starts
// the application again instead of calling code that is gone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "DynamicLibrary.h"
#include "sim/Notifications.h"
#include "sim/Registry.h"
#include "sim/World.h"

namespace {

constexpr const char* kToast =
    "<toast><visual><binding template=\"ToastGeneric\"><text>Hi</text></binding></visual></toast>";

using NotifyShow = int32_t (*)(const char*, const char*, const char*, int32_t);
using NotifyResponseFunc = void (*)(void (*)(const char*, const char*));

// The host's response callback holds the shell's activation inside the library until the
// test lets it go.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  std::string argument;
  std::string content;
};
Gate g_gate;

void HeldResponse(const char* argument, const char* content) {
  std::unique_lock<std::mutex> lock(g_gate.mu);
  g_gate.argument = argument ? argument : "";
  g_gate.content = content ? content : "";
  g_gate.entered = true;
  g_gate.cv.notify_all();
  g_gate.cv.wait(lock, [] { return g_gate.open; });
}

TEST(ToastUnload, AClickBeingDeliveredWhileTheHostUnloadsReturnsIntoLoadedCode) {
  void* library = testlib::Load(NATIVEAPI_SO);
  ASSERT_NE(library, nullptr) << testlib::LoadError();
  auto notify_show = testlib::SymbolAs<NotifyShow>(library, "notify_show");
  auto notify_response_func = testlib::SymbolAs<NotifyResponseFunc>(library, "notify_response_func");
  ASSERT_NE(notify_show, nullptr);
  ASSERT_NE(notify_response_func, nullptr);
  notify_response_func(&HeldResponse);
  ASSERT_EQ(notify_show(kToast, "t", "g", 0), 0);
  ASSERT_EQ(sim::ClassObjects().size(), 1u);

  // The user's reply is being delivered: the shell's thread is inside the library.
  sim::ActivateToast(u"com.orbisco.tessaly", u"event=0", {{u"tbReply", u"hi"}});
  {
    std::unique_lock<std::mutex> lock(g_gate.mu);
    g_gate.cv.wait(lock, [] { return g_gate.entered; });
  }
  ASSERT_TRUE(testlib::Unload(library));
  EXPECT_TRUE(testlib::IsLoaded(NATIVEAPI_SO));
  EXPECT_EQ(sim::ClassObjects().size(), 1u);
  {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    g_gate.open = true;
  }
  g_gate.cv.notify_all();
  ASSERT_TRUE(sim::WaitIdle());
  auto activations = sim::Activations();
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].outcome, "activated");
  EXPECT_EQ(g_gate.argument, "event=0");
  EXPECT_EQ(g_gate.content, "hi");
}

TEST(ToastUnload, ALibraryThatCouldNotPinItselfRevokesItsClassObjectWhenItGoes) {
  sim::SetOutcome("GetModuleHandleExW", sim::Outcome::Win32Error(5), -1);
  void* library = testlib::Load(NATIVEAPI_SO);
  ASSERT_NE(library, nullptr) << testlib::LoadError();
  auto notify_show = testlib::SymbolAs<NotifyShow>(library, "notify_show");
  ASSERT_NE(notify_show, nullptr);
  ASSERT_EQ(notify_show(kToast, "t", "g", 0), 0);
  ASSERT_EQ(sim::ClassObjects().size(), 1u);
  ASSERT_TRUE(testlib::Unload(library));
  sim::ClearOutcomes();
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
