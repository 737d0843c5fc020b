#include "core/Utf.h"

#include <climits>

#include "plat/Win32.h"

namespace nativeapi {

namespace {

std::string Narrow(std::uint32_t codePage, std::u16string_view text) {
  if (text.empty() || text.size() > INT_MAX / 4) return {};
  int length = static_cast<int>(text.size());
  int needed = plat::WideCharToMultiByte(codePage, plat::WC_ERR_INVALID_CHARS, text.data(), length,
                                         nullptr, 0);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  if (plat::WideCharToMultiByte(codePage, plat::WC_ERR_INVALID_CHARS, text.data(), length,
                                out.data(), needed) != needed) {
    return {};
  }
  return out;
}

std::u16string Widen(std::uint32_t codePage, std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  int length = static_cast<int>(text.size());
  int needed = plat::MultiByteToWideChar(codePage, plat::MB_ERR_INVALID_CHARS, text.data(), length,
                                         nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  if (plat::MultiByteToWideChar(codePage, plat::MB_ERR_INVALID_CHARS, text.data(), length,
                                out.data(), needed) != needed) {
    return {};
  }
  return out;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) { return Narrow(plat::CP_UTF8, text); }
std::u16string FromUtf8(std::string_view text) { return Widen(plat::CP_UTF8, text); }
std::string ToAnsi(std::u16string_view text) { return Narrow(plat::CP_ACP, text); }
std::u16string FromAnsi(std::string_view text) { return Widen(plat::CP_ACP, text); }

void CutUtf8(std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  std::size_t cut = maxBytes;
  // Step back over continuation bytes so the cut lands on the start of a sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

}  // namespace nativeapi
