#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Utf.h"
#include "plat/Types.h"

namespace nativeapi {

namespace {

constexpr std::size_t kPrefixSize = 256;
constexpr std::size_t kLineSize = 2048;
constexpr std::size_t kMaxEventSize = 256;
constexpr std::size_t kMaxPlatformMessage = 255;
constexpr const char* kLogFailure = "_vsnprintf_s error";

// Hands a finished line to the host. A callback that throws gets exactly one more call with
// the failure line; nothing escapes a log statement, also when that call throws too.
void Deliver(LogCallback callback, std::int32_t level, const char* tag, const char* text) noexcept {
  try {
    callback(level, tag, text);
  } catch (...) {
    try {
      callback(kError, tag, kLogFailure);
    } catch (...) {
    }
  }
}

// Writes "<base>:<line> <text>" into `prefix`, cut to kPrefixSize - 1 bytes. With
// `asFormat`, a '%' in the base name is doubled, since the result is used as a format.
void BuildPrefix(char (&prefix)[kPrefixSize], const char* file, int line, const char* text,
                 bool asFormat) noexcept {
  const char* base = BaseName(file ? file : "");
  char escaped[kPrefixSize];
  if (asFormat && std::strchr(base, '%')) {
    std::size_t o = 0;
    for (const char* p = base; *p && o + 2 < sizeof escaped; ++p) {
      escaped[o++] = *p;
      if (*p == '%') escaped[o++] = '%';
    }
    escaped[o] = '\0';
    base = escaped;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
  // Cutting at the buffer size is the intended behaviour of the prefix.
  std::snprintf(prefix, kPrefixSize, "%s:%d %s", base, line, text ? text : "");
#pragma GCC diagnostic pop
}

}  // namespace

HostCallbacks& Callbacks() {
  static HostCallbacks callbacks;
  return callbacks;
}

const char* BaseName(const char* path) noexcept {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

std::size_t CompleteDirectivesLength(const char* format, std::size_t length) noexcept {
  static constexpr const char* kFlags = "-+ #0'";
  static constexpr const char* kLengths = "hlLqjzt";
  static constexpr const char* kConversions = "diouxXeEfFgGaAcspnm%";
  std::size_t i = 0;
  while (i < length) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < length && std::strchr(kFlags, format[j])) ++j;
    while (j < length && (format[j] == '*' || (format[j] >= '0' && format[j] <= '9'))) ++j;
    if (j < length && format[j] == '.') {
      ++j;
      while (j < length && (format[j] == '*' || (format[j] >= '0' && format[j] <= '9'))) ++j;
    }
    while (j < length && std::strchr(kLengths, format[j])) ++j;
    if (j >= length || format[j] == '\0' || !std::strchr(kConversions, format[j])) {
      // The directive runs past the cut, or is not one: the text ends before it.
      return i;
    }
    i = j + 1;
  }
  return length;
}

void LogFormat(std::int32_t level, const char* tag, const char* file, int line,
               const char* format, ...) noexcept {
  LogCallback callback = Callbacks().log.load(std::memory_order_acquire);
  if (!callback) return;  // nothing to see: skip the formatting too
  char prefix[kPrefixSize] = {};
  BuildPrefix(prefix, file, line, format, true);
  prefix[CompleteDirectivesLength(prefix, std::strlen(prefix))] = '\0';

  std::unique_ptr<char[]> text(new (std::nothrow) char[kLineSize]);
  if (!text) return;  // out of memory: the line is dropped
  text[0] = '\0';
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int written = std::vsnprintf(text.get(), kLineSize, prefix, args);
#pragma GCC diagnostic pop
  va_end(args);
  if (written < 0) {
    Deliver(callback, kError, tag, kLogFailure);
    return;
  }
  Deliver(callback, level, tag, text.get());
}

void LogText(std::int32_t level, const char* tag, const char* file, int line,
             const char* text) noexcept {
  LogCallback callback = Callbacks().log.load(std::memory_order_acquire);
  if (!callback) return;
  char prefix[kPrefixSize] = {};
  BuildPrefix(prefix, file, line, text, false);
  Deliver(callback, level, tag, prefix);
}

void LogHResult(const char* tag, const char* file, int line, const char* context,
                const plat::hresult_error& error) noexcept {
  if (!Callbacks().log.load(std::memory_order_acquire)) return;
  try {
    std::string message = ToUtf8(error.message());
    CutUtf8(message, kMaxPlatformMessage);
    std::string text = context ? context : "";
    text += " HRESULT:";
    text += message;
    char code[16];
    std::snprintf(code, sizeof code, "(%X)", static_cast<unsigned>(error.code()));
    text += code;
    LogText(kError, tag, file, line, text.c_str());
  } catch (...) {
    // Out of memory while composing: the line is dropped, as any other log line would be.
  }
}

void Broadcast(const char* action, std::size_t bufferSize, const char* format, ...) noexcept {
  BroadcastCallback callback = Callbacks().broadcast.load(std::memory_order_acquire);
  if (!callback) return;
  char payload[kMaxEventSize];
  if (bufferSize == 0 || bufferSize > kMaxEventSize) bufferSize = kMaxEventSize;
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int written = std::vsnprintf(payload, bufferSize, format, args);
#pragma GCC diagnostic pop
  va_end(args);
  if (written < 0) payload[0] = '\0';
  InvokeHost(Callbacks().broadcast, action, static_cast<const char*>(payload));
}

void BroadcastText(const char* action, const char* payload) noexcept {
  InvokeHost(Callbacks().broadcast, action, payload ? payload : "");
}

}  // namespace nativeapi
