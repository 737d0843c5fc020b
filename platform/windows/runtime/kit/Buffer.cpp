/*
 * Copies bytes between the seam's buffers and the system's, in both directions. Outgoing bytes go
 * into a COM object that owns them and exposes a raw pointer; incoming ones are read through that
 * same interface into a new vector. Neither side shares memory with the other afterwards.
 */
#include "runtime/kit/Buffer.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/kit/ComObject.h"

namespace winplat {
namespace {

using ABI::Windows::Storage::Streams::IBuffer;
using ABI::Windows::Storage::Streams::IBufferByteAccess;

class BufferObject final : public Implements<IBuffer, IBufferByteAccess> {
 public:
  explicit BufferObject(std::vector<std::uint8_t> bytes)
      : bytes_(std::move(bytes)), length_(static_cast<UINT32>(bytes_.size())) {}

  HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = static_cast<UINT32>(bytes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) override {
    // Capacity stays fixed: with 10 bytes, lengths 4 and then 10 are accepted, 11 is refused.
    if (value > bytes_.size()) return E_INVALIDARG;
    length_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Buffer(BYTE** value) override {
    if (!value) return E_POINTER;
    *value = bytes_.empty() ? nullptr : bytes_.data();
    return S_OK;
  }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Storage.Streams.Buffer"; }

 private:
  // Must stay declared before length_, whose initialiser reads its size.
  std::vector<std::uint8_t> bytes_;
  UINT32 length_;
};

}  // namespace

ComPtr<IBuffer> ToAbiBuffer(const plat::IBuffer& buffer) {
  return ComPtr<IBuffer>(MakeComObject<BufferObject>(buffer.bytes()).get());
}

plat::IBuffer FromAbiBuffer(IBuffer* buffer) {
  if (!buffer) return plat::IBuffer();
  UINT32 length = 0;
  Check(buffer->get_Length(&length));
  // Returning early means an empty buffer's null data pointer never reaches the E_POINTER check
  // below.
  if (length == 0) return plat::IBuffer(std::vector<std::uint8_t>());
  ComPtr<IBufferByteAccess> access = ComPtr<IBuffer>(buffer).as<IBufferByteAccess>();
  BYTE* data = nullptr;
  Check(access->Buffer(&data));
  if (!data) Throw(E_POINTER);
  return plat::IBuffer(std::vector<std::uint8_t>(data, data + length));
}

}  // namespace winplat
