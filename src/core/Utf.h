// The library's one conversion between UTF-16 (the platform's wide texts) and narrow texts:
// UTF-8 for the toast exports and log lines, the ANSI code page (UTF-8 on this platform) for
// the hotspot and WLAN exports.
//
// UTF-8: invalid input converts to the empty text. The ANSI code page: converted as the
// platform does without flags, so nothing is refused; what the other side cannot hold comes
// out as a replacement (U+FFFD, or the code page's default character), and only a conversion
// the platform itself fails gives the empty text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nativeapi {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view text);

// True when all of `text` is UTF-8: no stray or missing continuation byte, no overlong form,
// no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) noexcept;

// Copies `text` into `out` (room for `size` bytes, the NUL included; size > 0) with each
// maximal piece that is not UTF-8 replaced by U+FFFD, and cut to fit without splitting a
// character. Returns the length written (without the NUL).
std::size_t CopyAsValidUtf8(std::string_view text, char* out, std::size_t size) noexcept;

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 sequence.
void CutUtf8(std::string& text, std::size_t maxBytes);

// The length of the longest prefix of the `length` bytes at `text` that does not end inside a
// UTF-8 sequence: a text that was cut at `length` bytes loses the half character it ends in.
// Bytes that are not UTF-8 at all are kept as they are. A constant expression where its text
// is one, so that a log statement's prefix can be cut when it is compiled (core/Log.h).
constexpr std::size_t Utf8CompleteLength(const char* text, std::size_t length) noexcept {
  // Find the lead byte of the last sequence (at most three continuation bytes back).
  std::size_t start = length;
  int continuation = 0;
  while (start > 0 && continuation < 4 &&
         (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuation;
  }
  if (start == 0) return length;
  unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (needed == 1) return length;  // ASCII, or stray continuation bytes: left as they are
  return static_cast<std::size_t>(continuation) + 1 < needed ? start - 1 : length;
}

}  // namespace nativeapi
