#include "core/Log.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/Utf.h"
#include "plat/Types.h"

namespace nativeapi {

namespace {

constexpr std::size_t kPrefixSize = 256;
constexpr std::size_t kLineSize = 2048;
constexpr std::size_t kMaxEventSize = 256;
constexpr std::size_t kMaxPlatformMessage = 255;
constexpr const char* kLogFailure = "_vsnprintf_s error";

// A callback that throws gets exactly one more call with the failure line; nothing escapes a
// log statement, also when that call throws too.
void DeliverValid(LogCallback callback, std::int32_t level, const char* tag,
                  const char* text) noexcept {
  try {
    callback(level, tag, text);
  } catch (...) {
    try {
      callback(kError, tag, kLogFailure);
    } catch (...) {
    }
  }
}

// Hands a finished line to the host, always as UTF-8: an argument that was not (an SSID's
// bytes, a host's tag or group) shows with U+FFFD in place of what is not, the line cut to its
// limit (`size` - 1 bytes) again. Kept out of line: the copy's buffer is on the stack only for
// such lines.
[[gnu::noinline]] void DeliverRepaired(LogCallback callback, std::int32_t level, const char* tag,
                                       const char* text, std::size_t size) noexcept {
  char repaired[kLineSize];
  CopyAsValidUtf8(text, repaired, size < sizeof repaired ? size : sizeof repaired);
  DeliverValid(callback, level, tag, repaired);
}

void Deliver(LogCallback callback, std::int32_t level, const char* tag, const char* text,
             std::size_t size) noexcept {
  if (!IsValidUtf8(text)) {
    DeliverRepaired(callback, level, tag, text, size);
    return;
  }
  DeliverValid(callback, level, tag, text);
}

// Appends `length` bytes of `text` to the `used` bytes of `prefix`, as far as they fit in
// kPrefixSize - 1 bytes; returns the new length.
std::size_t Append(char (&prefix)[kPrefixSize], std::size_t used, const char* text,
                   std::size_t length) noexcept {
  std::size_t room = kPrefixSize - 1 - used;
  if (length > room) length = room;
  std::memcpy(prefix + used, text, length);
  return used + length;
}

// Writes "<base>:<line> <text>" into `prefix`, cut to kPrefixSize - 1 bytes, and returns its
// length. With `asFormat`, a '%' in the base name is doubled, since the result is used as a
// format. Built by hand rather than with snprintf: this runs for every log line, and the
// result is the same text "%s:%d %s" would give.
std::size_t BuildPrefix(char (&prefix)[kPrefixSize], const char* file, int line,
                        const char* text, bool asFormat, bool* cut = nullptr) noexcept {
  const char* base = BaseName(file ? file : "");
  char escaped[kPrefixSize];
  std::size_t baseLength;
  if (asFormat && std::strchr(base, '%')) {
    std::size_t o = 0;
    for (const char* p = base; *p && o + 2 < sizeof escaped; ++p) {
      escaped[o++] = *p;
      if (*p == '%') escaped[o++] = '%';
    }
    escaped[o] = '\0';
    base = escaped;
    baseLength = o;
  } else {
    baseLength = std::strlen(base);
  }
  char number[16];
  std::size_t digits = static_cast<std::size_t>(
      std::to_chars(number, number + sizeof number, line).ptr - number);
  std::size_t n = Append(prefix, 0, base, baseLength);
  n = Append(prefix, n, ":", 1);
  n = Append(prefix, n, number, digits);
  n = Append(prefix, n, " ", 1);
  if (text) {
    std::size_t length = std::strlen(text);
    std::size_t kept = Append(prefix, n, text, length) - n;
    // A cut text never ends in half a character.
    if (kept < length) {
      kept = Utf8CompleteLength(prefix + n, kept);
      if (cut) *cut = true;
    }
    n += kept;
  }
  if (cut && n == kPrefixSize - 1) *cut = true;
  prefix[n] = '\0';
  return n;
}

// The 2048-byte line buffer of a statement comes from the heap. Released blocks are kept in
// a few shared slots for the next statements: a block of that size bypasses the allocator's
// per-thread cache and would cost as much as formatting the line. A statement that finds no
// free slot (many threads logging at once, or a log callback that logs) allocates its own.
// Shared slots rather than thread-local ones: a thread-local with a destructor would keep the
// library from being unloaded while any thread that logged is alive.
constexpr std::size_t kSpareLines = 8;
std::atomic<char*> g_spareLines[kSpareLines];
// Set once the library is being unloaded (or the process ends): the blocks are freed then,
// and statements after that free their own block again.
std::atomic<bool> g_spareLinesClosed{false};

struct SpareLinesRelease {
  ~SpareLinesRelease() {
    g_spareLinesClosed.store(true, std::memory_order_release);
    for (auto& slot : g_spareLines) delete[] slot.exchange(nullptr, std::memory_order_acquire);
  }
} g_spareLinesRelease;

class LineBuffer {
 public:
  LineBuffer() noexcept {
    for (auto& slot : g_spareLines) {
      if (slot.load(std::memory_order_relaxed) &&
          (data_ = slot.exchange(nullptr, std::memory_order_acquire))) {
        return;
      }
    }
    data_ = new (std::nothrow) char[kLineSize];
  }
  ~LineBuffer() {
    if (!data_) return;
    if (g_spareLinesClosed.load(std::memory_order_acquire)) {
      delete[] data_;
      return;
    }
    for (auto& slot : g_spareLines) {
      char* empty = nullptr;
      if (!slot.load(std::memory_order_relaxed) &&
          slot.compare_exchange_strong(empty, data_, std::memory_order_release,
                                       std::memory_order_relaxed)) {
        return;
      }
    }
    delete[] data_;
  }
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  explicit operator bool() const noexcept { return data_ != nullptr; }
  char& operator[](std::size_t i) noexcept { return data_[i]; }
  char* get() noexcept { return data_; }

 private:
  char* data_ = nullptr;
};

}  // namespace

HostCallbacks& Callbacks() {
  static HostCallbacks callbacks;
  return callbacks;
}

const char* BaseName(const char* path) noexcept {
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  const char* last = !slash ? backslash : (!backslash || slash > backslash) ? slash : backslash;
  return last ? last + 1 : path;
}

std::size_t CompleteDirectivesLength(const char* format, std::size_t length) noexcept {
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
    const void* percent = std::memchr(format + i, '%', length - i);
    if (!percent) return length;
    i = static_cast<std::size_t>(static_cast<const char*>(percent) - format);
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

void LogFormat(std::int32_t level, const char* tag, const char* file, int line,
               const char* format, ...) noexcept {
  LogCallback callback = Callbacks().log.load(std::memory_order_acquire);
  if (!callback) return;  // nothing to see: skip the formatting too
  char prefix[kPrefixSize];
  // Only a cut can leave half a directive: an uncut format is the statement's own, which
  // the compiler has checked.
  bool cut = false;
  std::size_t length = BuildPrefix(prefix, file, line, format, true, &cut);
  if (cut) prefix[CompleteDirectivesLength(prefix, length)] = '\0';

  LineBuffer text;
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
    try {
      callback(kError, tag, kLogFailure);
    } catch (...) {
    }
    return;
  }
  // A line cut at 2047 bytes never ends in half a character.
  if (static_cast<std::size_t>(written) >= kLineSize) {
    text[Utf8CompleteLength(text.get(), kLineSize - 1)] = '\0';
  }
  Deliver(callback, level, tag, text.get(), kLineSize);
}

void LogText(std::int32_t level, const char* tag, const char* file, int line,
             const char* text) noexcept {
  LogCallback callback = Callbacks().log.load(std::memory_order_acquire);
  if (!callback) return;
  char prefix[kPrefixSize] = {};
  BuildPrefix(prefix, file, line, text, false);
  Deliver(callback, level, tag, prefix, kPrefixSize);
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

void LogCaught(const char* tag, const char* file, int line, const char* context) noexcept {
  if (!Callbacks().log.load(std::memory_order_acquire)) return;
  const char* what = "Unspecified error";
  unsigned code = static_cast<unsigned>(plat::E_FAIL);
  try {
    throw;
  } catch (const plat::hresult_error& e) {
    LogHResult(tag, file, line, context, e);
    return;
  } catch (const std::bad_alloc&) {
    what = "Not enough memory resources are available to complete this operation.";
    code = static_cast<unsigned>(plat::E_OUTOFMEMORY);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  // LogText cuts the line at 255 bytes, as it cuts every composed message.
  char message[2 * kPrefixSize];
  std::snprintf(message, sizeof message, "%s HRESULT:%.255s(%X)", context ? context : "", what,
                code);
  LogText(kError, tag, file, line, message);
}

void InvokeRawData(std::uint64_t address, std::uint16_t id, const std::uint8_t* data,
                   std::uint32_t length) noexcept {
  static const std::uint8_t kNoBytes[1] = {0};
  InvokeHost(Callbacks().rawData, address, id, data ? data : kNoBytes, length);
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
  InvokeHost(callback, action, static_cast<const char*>(payload));
}

void BroadcastText(const char* action, const char* payload) noexcept {
  InvokeHost(Callbacks().broadcast, action, payload ? payload : "");
}

}  // namespace nativeapi
