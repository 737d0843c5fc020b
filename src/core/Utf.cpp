#include "core/Utf.h"

#include <climits>

#include "plat/Win32.h"

namespace nativeapi {

namespace {

std::string Narrow(std::uint32_t codePage, plat::DWORD flags, std::u16string_view text) {
  if (text.empty() || text.size() > INT_MAX / 4) return {};
  int length = static_cast<int>(text.size());
  int needed = plat::WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  if (plat::WideCharToMultiByte(codePage, flags, text.data(), length, out.data(), needed) !=
      needed) {
    return {};
  }
  return out;
}

std::u16string Widen(std::uint32_t codePage, plat::DWORD flags, std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  int length = static_cast<int>(text.size());
  int needed = plat::MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  if (plat::MultiByteToWideChar(codePage, flags, text.data(), length, out.data(), needed) !=
      needed) {
    return {};
  }
  return out;
}

// The length of the UTF-8 character at the start of `text` (1 to 4), or 0 when the bytes there
// are not one; then `*invalid` is the length of the maximal piece to replace (at least 1).
std::size_t Utf8Sequence(const unsigned char* text, std::size_t length,
                         std::size_t* invalid) noexcept {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  std::size_t needed;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    *invalid = 1;
    return 0;
  }
  for (std::size_t i = 1; i < needed; ++i) {
    const unsigned char c = i < length ? text[i] : 0;
    const bool fits = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (i >= length || !fits) {
      *invalid = i;
      return 0;
    }
  }
  return needed;
}

}  // namespace

// The code page conversions pass no flags, as the platform's conversion of these texts does
// (the strict flags would turn a whole name into "" for one byte the code page lacks).
std::string ToUtf8(std::u16string_view text) {
  return Narrow(plat::CP_UTF8, plat::WC_ERR_INVALID_CHARS, text);
}
std::u16string FromUtf8(std::string_view text) {
  return Widen(plat::CP_UTF8, plat::MB_ERR_INVALID_CHARS, text);
}
std::string ToAnsi(std::u16string_view text) { return Narrow(plat::CP_ACP, 0, text); }
std::u16string FromAnsi(std::string_view text) { return Widen(plat::CP_ACP, 0, text); }

bool IsValidUtf8(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t invalid = 0;
    const std::size_t n = Utf8Sequence(bytes + i, text.size() - i, &invalid);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t CopyAsValidUtf8(std::string_view text, char* out, std::size_t size) noexcept {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t invalid = 0;
    const std::size_t n = Utf8Sequence(bytes + i, text.size() - i, &invalid);
    const char* piece = n ? text.data() + i : kReplacement;
    const std::size_t pieceLength = n ? n : sizeof kReplacement - 1;
    if (used + pieceLength > size - 1) break;  // a whole character or nothing
    for (std::size_t k = 0; k < pieceLength; ++k) out[used + k] = piece[k];
    used += pieceLength;
    i += n ? n : invalid;
  }
  out[used] = '\0';
  return used;
}

void CutUtf8(std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  std::size_t cut = maxBytes;
  // Step back over continuation bytes so the cut lands on the start of a sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

}  // namespace nativeapi
