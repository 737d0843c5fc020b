// What the real-platform programs share: a fixture that loads the product and records what it
// reports, and the expectations that are facts of the system (the WLAN profile document, the
// toast identity's registry names).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ProductHost.h"

namespace realhost {

using namespace std::chrono_literals;

// Each case is its own process (ctest runs every GoogleTest case alone): the product is loaded
// once, its callbacks record into the process-wide recorder, and TearDown stops the library as
// a host does before it exits.
class ProductTest : public ::testing::Test {
 protected:
  // `com`: the host initialises COM on its thread (the multithreaded apartment) before it
  // starts the library, as the system's Network List Manager and COM registration require.
  explicit ProductTest(bool com = true) : com_(com) {}

  void SetUp() override {
    if (com_) {
      ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    std::string error;
    ASSERT_TRUE(LoadProduct(api_, error)) << error;
    rec().Clear();
    rec().Install(api_);
    loaded_ = true;
  }
  void TearDown() override {
    if (loaded_) api_.stop();
  }

  const Api& api() const { return api_; }
  static Recorder& rec() { return Recorder::Get(); }

  // Whether Wine's Direct3D 9 can be used here: a display (DISPLAY, Xvfb in the test command).
  static bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
  }

 private:
  bool com_;
  bool loaded_ = false;
  Api api_;
};

// The WLAN profile the library writes for a hotspot (its fixed template with the name, the
// authentication and the pass phrase), as the service receives it.
inline std::string HotspotProfileXml(const std::string& ssid, const std::string& authentication,
                                     const std::string& passPhrase) {
  return "<?xml version=\"1.0\"?>\t\t<WLANProfile xmlns =\""
         "http://www.microsoft.com/networking/WLAN/profile/v1"
         "\">\t\t\t<name>" + ssid + "</name>\t\t    <SSIDConfig><SSID><name>" + ssid +
         "</name></SSID></SSIDConfig>\t\t\t<connectionType>ESS</connectionType>\t\t\t"
         "<connectionMode>manual</connectionMode>\t\t\t<autoSwitch>false</autoSwitch>\t\t\t"
         "<MSM>\t\t\t\t<security>\t\t\t\t\t<authEncryption><authentication>" + authentication +
         "</authentication><encryption>AES</encryption><useOneX>false</useOneX>"
         "</authEncryption>\t\t\t\t\t<sharedKey><keyType>passPhrase</keyType><protected>false"
         "</protected><keyMaterial>" + passPhrase + "</keyMaterial></sharedKey>\t\t\t\t"
         "</security>\t\t\t</MSM>\t\t</WLANProfile>";
}

// The toast identity of the library: its application id and the activator class derived
// from it.
inline constexpr const wchar_t* kAppIdKey = L"SOFTWARE\\Classes\\AppUserModelId\\com.orbisco.tessaly";
inline constexpr const wchar_t* kActivatorClsid = L"{16404366-5704-0048-1808-000000000000}";

// Every toast export writes the toast identity into the prefix's one HKEY_CURRENT_USER, with the
// calling program's path and the title it set; a case that reads the values back holds this
// lock (a named mutex of the system, across the suite's processes) from its write to its read,
// and every other case holds it around its toast calls.
class ToastRegistryLock {
 public:
  ToastRegistryLock() : mutex_(CreateMutexW(nullptr, FALSE, L"NativeAPI.RealPlatform.ToastRegistry")) {
    if (mutex_) owned_ = WaitForSingleObject(mutex_, 20000) != WAIT_TIMEOUT;
  }
  ~ToastRegistryLock() {
    if (owned_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  ToastRegistryLock(const ToastRegistryLock&) = delete;
  ToastRegistryLock& operator=(const ToastRegistryLock&) = delete;

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

// A platform failure of a Windows Runtime class that the product cannot reach yet, as the
// library's error lines show it.
inline std::string ClassNotRegistered(const std::string& context) {
  return context + " HRESULT:Class not registered(80040154)";
}

// The library's error line for a platform failure `hr` of the system's binary interface, with
// the system's own message for it (what FormatMessageW has, without the line break: Wine has
// none for some codes that Windows describes, such as 0x80040154 and the XML parser's).
inline std::string PlatformError(const std::string& context, HRESULT hr) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(hr), 0,
                                reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  char code[16];
  std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(hr));
  return context + " HRESULT:" + Utf8(message) + "(" + code + ")";
}

// A Windows Runtime class that the product reaches through its binary interface but Wine does
// not have, as the library's error lines show it: Wine's activation answers REGDB_E_CLASSNOTREG,
// for which Wine's FormatMessage has no text (Windows says "Class not registered").
inline std::string WineHasNoClass(const std::string& context) {
  return context + " HRESULT:(80040154)";
}

}  // namespace realhost
