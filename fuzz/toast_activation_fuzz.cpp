// Fuzzes the toast activator and the activation handler with what the shell may pass: any
// arguments text and any input pairs (keys and values of any UTF-16 units, duplicates and
// lone surrogates included). The activation runs as the shell runs it, through the class
// factory and Activate, on the simulated notification centre; the host's response must be
// valid UTF-8, the content empty unless the argument asks for the reply, and a reply
// confirmation must hold the reply as the text of its toast.
//
// Input: byte 0 picks a prefix for the argument ("", "action=like", "action=reply",
// "event=0"); the rest is UTF-16LE units in fields separated by a NUL unit: the rest of the
// argument, then key, value, key, value... A key of one unit below 4 stands for "tbReply".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "toast/DesktopNotificationManagerCompat.h"
#include "core/Log.h"
#include "core/Utf.h"
#include "toast/WindowsToast.h"
#include "sim/Notifications.h"
#include "sim/World.h"

namespace {

using nativeapi::ToastActivationRoute;

plat::INotificationActivationCallback* g_activator = nullptr;
ToastActivationRoute g_route = ToastActivationRoute::Other;
int g_responses = 0;

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b & 0x3F);
    }
    static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

void OnResponse(const char* argument, const char* content) {
  if (!argument || !content) std::abort();
  if (!ValidUtf8(argument) || !ValidUtf8(content)) std::abort();
  if (g_route != ToastActivationRoute::Event && *content) std::abort();
  ++g_responses;
}

void OnLog(std::int32_t, const char* tag, const char* text) {
  if (!tag || !text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::UseVirtualTime();
  nativeapi::Callbacks().log.store(&OnLog);
  nativeapi::Callbacks().notifyResponse.store(&OnResponse);
  nativeapi::DesktopNotificationManagerCompat::Register(nativeapi::WindowsToast::kAppId, u"", u"");
  nativeapi::DesktopNotificationManagerCompat::OnActivated(&nativeapi::WindowsToast::OnActivated);
  plat::IClassFactory* factory = nativeapi::NewCallbackFactory();
  void* object = nullptr;
  if (factory->CreateInstance(nullptr, plat::IID_INotificationActivationCallback, &object) != 0) {
    std::abort();
  }
  factory->Release();
  g_activator = static_cast<plat::INotificationActivationCallback*>(object);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char16_t* const kPrefixes[] = {u"", u"action=like", u"action=reply", u"event=0"};
  std::vector<std::u16string> fields(1);
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0) {
      fields.emplace_back();
    } else {
      fields.back() += unit;
    }
  }
  std::u16string argument = kPrefixes[data[0] % 4] + fields[0];
  std::vector<std::u16string> keys;
  std::vector<std::u16string> values;
  for (std::size_t f = 1; f < fields.size(); f += 2) {
    std::u16string key = fields[f];
    if (key.size() == 1 && key[0] < 4) key = u"tbReply";
    keys.push_back(key);
    values.push_back(f + 1 < fields.size() ? fields[f + 1] : std::u16string());
  }
  std::vector<plat::NOTIFICATION_USER_INPUT_DATA> pairs;
  for (std::size_t i = 0; i < keys.size(); ++i) pairs.push_back({keys[i].c_str(), values[i].c_str()});

  std::string utf8 = nativeapi::ToUtf8(argument);
  g_route = nativeapi::RouteToastActivation(utf8);
  int before = g_responses;
  plat::HRESULT hr = g_activator->Activate(u"com.orbisco.tessaly", argument.c_str(),
                                           pairs.empty() ? nullptr : pairs.data(),
                                           static_cast<plat::ULONG>(pairs.size()));
  if (hr != 0 || g_responses != before + 1) std::abort();
  if (g_route == ToastActivationRoute::Reply) {
    auto toasts = sim::Toasts();
    if (toasts.empty() || toasts.back().texts.size() != 1 ||
        toasts.back().texts[0].rfind("Sent reply! Reply: ", 0) != 0) {
      std::abort();
    }
  }
  // What this input added to the world goes again, so that every run ends where it began.
  sim::ClearToasts();
  sim::ClearToastRecords();
  sim::ClearCalls();
  return 0;
}
