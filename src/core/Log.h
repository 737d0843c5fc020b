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
#include <type_traits>

#include "NativeAPI.h"
#include "core/Utf.h"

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

// ---- The prefix of a log line ---------------------------------------------------------------
//
// A line is formatted with "<base name>:<line> <format>" as its format, at most 255 bytes and
// its NUL (kLogPrefixSize). The pieces below are constant expressions: the NLOG macro builds the
// prefix of each statement whose format is a string literal when the statement is compiled, and
// the same code builds it at run time for a format made at run time, so both give one text.

inline constexpr std::size_t kLogPrefixSize = 256;

// The part of a source path after its last '/' or '\'.
constexpr const char* BaseName(const char* path) noexcept {
  const char* last = nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') last = p;
  }
  return last ? last + 1 : path;
}

// Length of the longest prefix of `format` (of `length` bytes) that ends after a complete
// conversion directive, so that a cut never leaves half a directive to be interpreted.
constexpr std::size_t CompleteDirectivesLength(const char* format, std::size_t length) noexcept {
  constexpr auto isFlag = [](char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
  };
  constexpr auto isLength = [](char c) {
    return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't';
  };
  constexpr auto isConversion = [](char c) {
    switch (c) {
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'e': case 'E':
      case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': case 'c': case 's':
      case 'p': case 'n': case 'm': case '%':
        return true;
      default:
        return false;
    }
  };
  std::size_t i = 0;
  while (i < length) {
    while (i < length && format[i] != '%') ++i;
    if (i == length) return length;
    std::size_t j = i + 1;
    while (j < length && isFlag(format[j])) ++j;
    while (j < length && (format[j] == '*' || (format[j] >= '0' && format[j] <= '9'))) ++j;
    if (j < length && format[j] == '.') {
      ++j;
      while (j < length && (format[j] == '*' || (format[j] >= '0' && format[j] <= '9'))) ++j;
    }
    while (j < length && isLength(format[j])) ++j;
    if (j >= length || !isConversion(format[j])) {
      // The directive runs past the cut, or is not one: the text ends before it.
      return i;
    }
    i = j + 1;
  }
  return length;
}

namespace logdetail {

// Appends `length` bytes of `text` to the `used` bytes of `prefix`, as far as they fit in
// kLogPrefixSize - 1 bytes; returns the new length.
constexpr std::size_t Append(char* prefix, std::size_t used, const char* text,
                             std::size_t length) noexcept {
  std::size_t room = kLogPrefixSize - 1 - used;
  if (length > room) length = room;
  for (std::size_t i = 0; i < length; ++i) prefix[used + i] = text[i];
  return used + length;
}

constexpr std::size_t Length(const char* text) noexcept {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// The decimal text of `value` into `out` (room for 11 digits and a sign); returns its length.
constexpr std::size_t Decimal(int value, char* out) noexcept {
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  char reversed[12] = {};
  std::size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (n > 0) out[length++] = reversed[--n];
  return length;
}

}  // namespace logdetail

// Writes "<base>:<line> <text>" into `prefix` (kLogPrefixSize bytes), cut to kLogPrefixSize - 1
// bytes and never in half a UTF-8 character of `text`, and returns its length. With
// `asFormat`, a '%' in the base name is doubled, since the result is used as a format; `*cut`
// (if given) is set when `text` did not fit or the prefix is full.
constexpr std::size_t BuildLogPrefix(char* prefix, const char* file, int line, const char* text,
                                     bool asFormat, bool* cut = nullptr) noexcept {
  const char* base = BaseName(file ? file : "");
  char escaped[kLogPrefixSize] = {};
  std::size_t baseLength = logdetail::Length(base);
  bool percent = false;
  for (std::size_t i = 0; i < baseLength; ++i) percent = percent || base[i] == '%';
  if (asFormat && percent) {
    std::size_t o = 0;
    for (const char* p = base; *p && o + 2 < kLogPrefixSize; ++p) {
      escaped[o++] = *p;
      if (*p == '%') escaped[o++] = '%';
    }
    base = escaped;
    baseLength = o;
  }
  char number[16] = {};
  std::size_t digits = logdetail::Decimal(line, number);
  std::size_t n = logdetail::Append(prefix, 0, base, baseLength);
  n = logdetail::Append(prefix, n, ":", 1);
  n = logdetail::Append(prefix, n, number, digits);
  n = logdetail::Append(prefix, n, " ", 1);
  if (text) {
    std::size_t length = logdetail::Length(text);
    std::size_t kept = logdetail::Append(prefix, n, text, length) - n;
    // A cut text never ends in half a character.
    if (kept < length) {
      kept = Utf8CompleteLength(prefix + n, kept);
      if (cut) *cut = true;
    }
    n += kept;
  }
  if (cut && n == kLogPrefixSize - 1) *cut = true;
  prefix[n] = '\0';
  return n;
}

// The format of a statement's line: "<base name>:<line> <format>", cut at 255 bytes and
// never in half a directive or half a character, as LogFormat builds it at run time.
struct LogPrefix {
  char text[kLogPrefixSize] = {};
  std::size_t length = 0;
};

constexpr LogPrefix MakeLogPrefix(const char* file, int line, const char* format) noexcept {
  LogPrefix prefix;
  bool cut = false;
  prefix.length = BuildLogPrefix(prefix.text, file, line, format, true, &cut);
  if (cut) {
    prefix.length = CompleteDirectivesLength(prefix.text, prefix.length);
    prefix.text[prefix.length] = '\0';
  }
  return prefix;
}

// The prefix of one statement, made when it is compiled and kept in just the bytes it needs.
// (The first template argument only ties the evaluation to the statement that asks for it.)
template <class Site>
consteval LogPrefix CompiledLogPrefix(const char* file, int line, const char* format) {
  return MakeLogPrefix(file, line, format);
}
template <std::size_t N>
struct CompiledLogFormat {
  char text[N];
  consteval explicit CompiledLogFormat(const LogPrefix& prefix) : text{} {
    for (std::size_t i = 0; i < N; ++i) text[i] = prefix.text[i];
  }
};

// One log statement: "<base name>:<line> <message>", at most 2047 bytes; the format text is
// cut so that "<base name>:<line> <format>" fits 255 bytes. Use the NLOG macro.
void LogFormat(std::int32_t level, const char* tag, const char* file, int line,
               const char* format, ...) noexcept NATIVEAPI_PRINTF_FORMAT(5, 6);

// A statement whose line format was made when it was compiled (NLOG with a literal format):
// `lineFormat` is "<base name>:<line> <format>" already, formatted once with the arguments.
void LogCompiled(std::int32_t level, const char* tag, const char* lineFormat, ...) noexcept;

// Never defined nor called: its declaration lets the compiler check a statement's literal
// format against its arguments (NLOG, in an unevaluated operand).
int CheckLogFormat(const char* format, ...) noexcept NATIVEAPI_PRINTF_FORMAT(1, 2);

template <class Format>
using IsLiteralLogFormat = std::bool_constant<std::is_array_v<std::remove_reference_t<Format>>>;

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

// A log statement. With a string literal as the format (every statement of the library), the
// line's format "<base name>:<line> <format>" is made when the statement is compiled and the
// line is formatted once at run time; a format made at run time takes LogFormat. The
// compiler checks a literal format against the arguments either way.
#define NLOG(level, tag, format, ...)                                                            \
  [&](auto nlog_literal_) {                                                                      \
    if constexpr (decltype(nlog_literal_)::value) {                                              \
      static constexpr ::nativeapi::LogPrefix nlog_prefix_ =                                     \
          ::nativeapi::CompiledLogPrefix<decltype(nlog_literal_)>(__FILE__, __LINE__, format);    \
      static constexpr ::nativeapi::CompiledLogFormat<nlog_prefix_.length + 1> nlog_format_{     \
          nlog_prefix_};                                                                         \
      (void)sizeof(::nativeapi::CheckLogFormat(format __VA_OPT__(, ) __VA_ARGS__));               \
      ::nativeapi::LogCompiled((level), (tag), nlog_format_.text __VA_OPT__(, ) __VA_ARGS__);     \
    } else {                                                                                     \
      ::nativeapi::LogFormat((level), (tag), __FILE__, __LINE__, format __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                            \
  }(::nativeapi::IsLiteralLogFormat<decltype(format)>{})
#define NLOG_HRESULT(tag, context, error) \
  ::nativeapi::LogHResult((tag), __FILE__, __LINE__, (context), (error))
#define NLOG_CAUGHT(tag, context) ::nativeapi::LogCaught((tag), __FILE__, __LINE__, (context))
