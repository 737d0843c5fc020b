// HSTRING, the Windows Runtime's immutable UTF-16 text: an owning holder and the conversions
// to and from the seam's std::u16string.
//
// Thread safety: as a plain value.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "runtime/kit/Abi.h"
#include "runtime/kit/Error.h"

namespace winplat {

class HString {
 public:
  HString() = default;
  // Raises the platform's failure when the text cannot be made (out of memory).
  explicit HString(std::u16string_view text) {
    Check(::WindowsCreateString(reinterpret_cast<const wchar_t*>(text.data()),
                                static_cast<UINT32>(text.size()), &h_));
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HString(HString&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  HString& operator=(HString&& other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }
  ~HString() { reset(); }

  // Adopts a string the caller owns (an out-parameter's).
  static HString Attach(HSTRING h) {
    HString result;
    result.h_ = h;
    return result;
  }

  HSTRING get() const { return h_; }
  HSTRING* put() {
    reset();
    return &h_;
  }
  HSTRING detach() { return std::exchange(h_, nullptr); }
  void reset() {
    if (HSTRING h = std::exchange(h_, nullptr)) ::WindowsDeleteString(h);
  }
  std::u16string str() const { return ToU16(h_); }

  // The text of `h` (null is the empty text).
  static std::u16string ToU16(HSTRING h) {
    UINT32 length = 0;
    const wchar_t* raw = ::WindowsGetStringRawBuffer(h, &length);
    return std::u16string(reinterpret_cast<const char16_t*>(raw), length);
  }

 private:
  HSTRING h_ = nullptr;
};

// A new HSTRING with `text`, owned by the receiver (for an out-parameter of ours).
inline HSTRING DuplicateHString(std::u16string_view text) { return HString(text).detach(); }

}  // namespace winplat
