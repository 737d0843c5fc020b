// Logging and event helpers shared by every unit of the library: the host callback slots,
// the one safe way to call a host callback, log statements, the platform error form and
// event broadcasts.
//
// Threads: everything here may run on any thread, concurrently, and takes no lock. Each
// statement reads the callback slot it uses once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "NativeAPI.h"

namespace plat {
class hresult_error;
}

// The compiler checks log statements against the C library's printf. The Windows build uses
// the C99 printf of MinGW-w64 (__USE_MINGW_ANSI_STDIO), which GCC calls gnu_printf there;
// plain printf would mean the system msvcrt's, which lacks %zu and others.
#if defined(__MINGW32__)
#define NATIVEAPI_PRINTF_FORMAT(formatIndex, firstArg) \
  __attribute__((format(gnu_printf, formatIndex, firstArg)))
#else
#define NATIVEAPI_PRINTF_FORMAT(formatIndex, firstArg) \
  __attribute__((format(printf, formatIndex, firstArg)))
#endif

namespace nativeapi {

// Log levels of LogCallback.
enum LogLevel : std::int32_t { kDebug = 1, kInfo = 2, kWarning = 3, kError = 4 };

// Tags, one per source unit (WiFiHelper uses three).
inline constexpr const char* kTagNativeAPI = "NativeAPI";
inline constexpr const char* kTagBle = "Ble";
inline constexpr const char* kTagA2dp = "a2dp";
inline constexpr const char* kTagBluetoothRadio = "BLUETOOTH_RADIO";
inline constexpr const char* kTagWindowsToast = "WindowsToast";
inline constexpr const char* kTagIPChanged = "CIPChangedNotification";
inline constexpr const char* kTagMediaCodec = "MediaCodec";
inline constexpr const char* kTagNetWorkManager = "NetWorkManager";
inline constexpr const char* kTagRadio = "Radio";
inline constexpr const char* kTagUsb = "Usb";
inline constexpr const char* kTagWiFiDirect = "WiFiDirect";

// The host's callback slots: plain pointer slots, empty at load. Setters store without
// ordering against other calls (the host installs callbacks before it calls anything else);
// atomics keep concurrent reads on platform threads well defined.
struct HostCallbacks {
  std::atomic<LogCallback> log{nullptr};
  std::atomic<BroadcastCallback> broadcast{nullptr};
  std::atomic<BleRawDataCallback> rawData{nullptr};
  std::atomic<NotifyResponseCallback> notifyResponse{nullptr};
};
HostCallbacks& Callbacks();

// Calls the host callback in `slot`, if one is installed. A callback that throws is contained
// here: nothing a host callback does may unwind into the library's or the platform's threads.
template <class Fn, class... Args>
void InvokeHost(Fn* fn, Args... args) noexcept {
  if (!fn) return;
  try {
    fn(args...);
  } catch (...) {
  }
}

template <class Fn, class... Args>
void InvokeHost(const std::atomic<Fn*>& slot, Args... args) noexcept {
  InvokeHost(slot.load(std::memory_order_acquire), args...);
}

// Hands BLE bytes to the host's raw data callback, if one is installed. No bytes still come
// with a valid (non-null) pointer and length 0, wherever they come from.
void InvokeRawData(std::uint64_t address, std::uint16_t id, const std::uint8_t* data,
                   std::uint32_t length) noexcept;

// The part of a source path after its last '/' or '\'.
const char* BaseName(const char* path) noexcept;

// Length of the longest prefix of `format` (of `length` bytes) that ends after a complete
// conversion directive, so that a cut never leaves half a directive to be interpreted.
std::size_t CompleteDirectivesLength(const char* format, std::size_t length) noexcept;

// One log statement: "<base name>:<line> <message>", at most 2047 bytes; the format text is
// cut so that "<base name>:<line> <format>" fits 255 bytes. Use the NLOG macro.
void LogFormat(std::int32_t level, const char* tag, const char* file, int line,
               const char* format, ...) noexcept NATIVEAPI_PRINTF_FORMAT(5, 6);

// A log line whose message is already composed: `text` is never used as a format, so a '%'
// in it reaches the host unchanged; "<base name>:<line> <text>" is cut at 255 bytes.
void LogText(std::int32_t level, const char* tag, const char* file, int line,
             const char* text) noexcept;

// The one platform error form, level 4: "<context> HRESULT:<message>(<code in hex>)", with
// the platform's message converted to UTF-8 and cut to at most 255 bytes.
void LogHResult(const char* tag, const char* file, int line, const char* context,
                const plat::hresult_error& error) noexcept;

// The one logger for whatever a handler or an operation caught with `catch (...)`: call it
// inside the catch block. A platform failure is logged as LogHResult does; any other failure
// in the same error form, level 4: out of memory as E_OUTOFMEMORY, anything else as E_FAIL
// with its what() text. Composed without the heap, so that it works when the heap is full.
void LogCaught(const char* tag, const char* file, int line, const char* context) noexcept;

// An event: the payload is formatted into a buffer of `bufferSize` bytes (128, or 256 for
// "ble_state_changed_action"; at most 256), cut and NUL-terminated, and handed to the
// broadcast callback if one is installed.
void Broadcast(const char* action, std::size_t bufferSize, const char* format, ...) noexcept
    NATIVEAPI_PRINTF_FORMAT(3, 4);

// An event whose payload is a fixed or already built text.
void BroadcastText(const char* action, const char* payload) noexcept;

}  // namespace nativeapi

#define NLOG(level, tag, ...) ::nativeapi::LogFormat((level), (tag), __FILE__, __LINE__, __VA_ARGS__)
#define NLOG_HRESULT(tag, context, error) \
  ::nativeapi::LogHResult((tag), __FILE__, __LINE__, (context), (error))
#define NLOG_CAUGHT(tag, context) ::nativeapi::LogCaught((tag), __FILE__, __LINE__, (context))
