#include "core/Log.h"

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

constexpr std::size_t kPrefixSize = kLogPrefixSize;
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

namespace {

// Formats the line with `format` (the whole line's format, prefix included) into a line
// buffer and hands it to `callback`.
void FormatAndDeliver(LogCallback callback, std::int32_t level, const char* tag, const char* format,
                      va_list args) noexcept {
  LineBuffer text;
  if (!text) return;  // out of memory: the line is dropped
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int written = std::vsnprintf(text.get(), kLineSize, format, args);
#pragma GCC diagnostic pop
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

}  // namespace

void LogFormat(std::int32_t level, const char* tag, const char* file, int line,
               const char* format, ...) noexcept {
  LogCallback callback = Callbacks().log.load(std::memory_order_acquire);
  if (!callback) return;  // nothing to see: skip the formatting too
  char prefix[kPrefixSize];
  // Only a cut can leave half a directive: an uncut format is the statement's own, which
  // the compiler has checked.
  bool cut = false;
  std::size_t length = BuildLogPrefix(prefix, file, line, format, true, &cut);
  if (cut) prefix[CompleteDirectivesLength(prefix, length)] = '\0';
  va_list args;
  va_start(args, format);
  FormatAndDeliver(callback, level, tag, prefix, args);
  va_end(args);
}

void LogCompiled(std::int32_t level, const char* tag, const char* lineFormat, ...) noexcept {
  LogCallback callback = Callbacks().log.load(std::memory_order_acquire);
  if (!callback) return;
  va_list args;
  va_start(args, lineFormat);
  FormatAndDeliver(callback, level, tag, lineFormat, args);
  va_end(args);
}

void LogText(std::int32_t level, const char* tag, const char* file, int line,
             const char* text) noexcept {
  LogCallback callback = Callbacks().log.load(std::memory_order_acquire);
  if (!callback) return;
  char prefix[kPrefixSize] = {};
  BuildLogPrefix(prefix, file, line, text, false);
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
