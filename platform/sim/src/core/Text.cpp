// Text conversion of the platform (MultiByteToWideChar / WideCharToMultiByte for UTF-8 and
// the ANSI code page, which is UTF-8 here) and the platform failure type.
#include <cstring>

#include "core/SimKit.h"

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 when invalid.
long DecodeUtf8(const unsigned char* s, int n, int& i) {
  // Every path moves `i` on by at least one, which is what ends the caller's loop.
  unsigned char c = s[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra;
  long cp;
  // `min` is the smallest code point that needs this length; a smaller result is an overlong form,
  // such as C0 80 for zero.
  long min;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    // A continuation byte without a lead byte, or a byte from F8 up.
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
      // Skips only the lead byte, so the byte that broke the sequence is decoded on its own: E2 41
      // gives one error and then 'A'.
      ++i;
      return -1;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // The sequence is complete here, so it is skipped whole even if its value is refused: ED A0 80,
  // a surrogate, gives one error, not three.
  i += extra + 1;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

}  // namespace

namespace plat {

hresult_error::hresult_error(HRESULT code, std::u16string message)
    : code_(code), message_(std::move(message)) {}
hresult_error::~hresult_error() = default;
// The same text for every failure; code() and message() tell them apart.
const char* hresult_error::what() const noexcept { return "hresult_error"; }

// With `outSize` 0 it only counts the units needed and leaves `out` alone. A failure part way
// returns 0, but units written before it stay in `out`.
int MultiByteToWideChar(std::uint32_t codePage, DWORD flags, const char* text, int length,
                        char16_t* out, int outSize) {
  if (!text || (codePage != CP_UTF8 && codePage != CP_ACP) || outSize < 0 || length < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted as well; with an explicit length none is
  // added.
  int n = length == -1 ? static_cast<int>(std::strlen(text)) + 1 : length;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  int needed = 0;
  for (int i = 0; i < n;) {
    long cp = DecodeUtf8(s, n, i);
    if (cp < 0) {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = 0xFFFD;
    }
    int units = cp >= 0x10000 ? 2 : 1;
    if (outSize > 0) {
      // Checked for the whole character, so a surrogate pair is never cut in half.
      if (needed + units > outSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      if (units == 1) {
        out[needed] = static_cast<char16_t>(cp);
      } else {
        // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives D83D DE00.
        long v = cp - 0x10000;
        out[needed] = static_cast<char16_t>(0xD800 + (v >> 10));
        out[needed + 1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      }
    }
    needed += units;
  }
  return needed;
}

// The reverse of MultiByteToWideChar, with the same rules for `outSize` 0, length -1 and failures
// part way.
int WideCharToMultiByte(std::uint32_t codePage, DWORD flags, const char16_t* text, int length,
                        char* out, int outSize) {
  if (!text || (codePage != CP_UTF8 && codePage != CP_ACP) || outSize < 0 || length < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = 0;
  if (length == -1) {
    while (text[n]) ++n;
    ++n;
  } else {
    n = length;
  }
  int needed = 0;
  for (int i = 0; i < n; ++i) {
    unsigned long cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins a pair into one code point, D83D DE00 into 0x1F600; the extra increment steps over
      // the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner, also a high one that ends the text.
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = 0xFFFD;
    }
    char buf[4];
    int units;
    if (cp < 0x80) {
      buf[0] = static_cast<char>(cp), units = 1;
    } else if (cp < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (cp >> 6));
      buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
      units = 2;
    } else if (cp < 0x10000) {
      // U+20AC becomes E2 82 AC here.
      buf[0] = static_cast<char>(0xE0 | (cp >> 12));
      buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
      units = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (cp >> 18));
      buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
      units = 4;
    }
    if (outSize > 0) {
      if (needed + units > outSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      std::memcpy(out + needed, buf, static_cast<std::size_t>(units));
    }
    needed += units;
  }
  return needed;
}

}  // namespace plat

namespace sim::detail {

// Converts in two passes, one to measure and one to write. Flags 0 turns bad sequences into U+FFFD
// instead of failing, and passing the size keeps embedded nulls.
std::u16string Utf16(const std::string& utf8) {
  // Non-empty text needs at least one unit, so past this check `n` isn't 0 and the second call
  // writes rather than measures.
  if (utf8.empty()) return {};
  int n = plat::MultiByteToWideChar(plat::CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  plat::MultiByteToWideChar(plat::CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                            out.data(), n);
  return out;
}

// Works like Utf16 in the other direction; unpaired surrogates become U+FFFD.
std::string Utf8(const std::u16string& utf16) {
  if (utf16.empty()) return {};
  int n = plat::WideCharToMultiByte(plat::CP_UTF8, 0, utf16.data(),
                                    static_cast<int>(utf16.size()), nullptr, 0);
  std::string out(static_cast<std::size_t>(n), '\0');
  plat::WideCharToMultiByte(plat::CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                            out.data(), n);
  return out;
}

}  // namespace sim::detail
