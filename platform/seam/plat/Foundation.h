// Foundation types of the platform's runtime, as the library uses them: GUIDs, event
// registration tokens and handlers, byte buffers with their writer and reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

struct guid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend bool operator==(const guid& a, const guid& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
  }
  friend bool operator!=(const guid& a, const guid& b) { return !(a == b); }
};

// The Win32 names of the same layout (guiddef.h).
using GUID = guid;
using CLSID = guid;
using IID = guid;

// Registration token of an event handler; 0 means "not registered".
struct event_token {
  std::int64_t value = 0;
  explicit operator bool() const noexcept { return value != 0; }
};

template <class Sender, class Args>
using TypedEventHandler = std::function<void(const Sender&, const Args&)>;

// An immutable run of bytes (Windows.Storage.Streams.IBuffer).
class IBuffer {
 public:
  IBuffer() = default;
  explicit IBuffer(std::vector<std::uint8_t> bytes)
      : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
  std::uint32_t Length() const { return bytes_ ? static_cast<std::uint32_t>(bytes_->size()) : 0; }
  const std::uint8_t* data() const { return bytes_ && !bytes_->empty() ? bytes_->data() : nullptr; }
  std::vector<std::uint8_t> bytes() const { return bytes_ ? *bytes_ : std::vector<std::uint8_t>(); }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

enum class ByteOrder : std::int32_t { LittleEndian = 0, BigEndian = 1 };

// Builds a buffer (Windows.Storage.Streams.DataWriter).
class DataWriter {
 public:
  void ByteOrder(plat::ByteOrder order) { order_ = order; }
  void WriteBytes(const std::uint8_t* data, std::uint32_t length) {
    if (length) bytes_.insert(bytes_.end(), data, data + length);
  }
  void WriteUInt16(std::uint16_t value) {
    if (order_ == plat::ByteOrder::LittleEndian) {
      bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
      bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    } else {
      bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
      bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
  }
  IBuffer DetachBuffer() {
    IBuffer buffer(std::move(bytes_));
    bytes_.clear();
    return buffer;
  }

 private:
  plat::ByteOrder order_ = plat::ByteOrder::BigEndian;  // the platform's default
  std::vector<std::uint8_t> bytes_;
};

// Reads a buffer (Windows.Storage.Streams.DataReader). Reading past the end raises the
// platform failure the platform raises (E_BOUNDS), never reads outside the buffer.
class DataReader {
 public:
  static DataReader FromBuffer(const IBuffer& buffer) { return DataReader(buffer); }
  void ByteOrder(plat::ByteOrder order) { order_ = order; }
  std::uint32_t UnconsumedBufferLength() const { return buffer_.Length() - position_; }
  std::uint8_t ReadByte() {
    Need(1);
    return buffer_.data()[position_++];
  }
  std::uint16_t ReadUInt16() {
    Need(2);
    const std::uint8_t* p = buffer_.data() + position_;
    position_ += 2;
    return order_ == plat::ByteOrder::LittleEndian
               ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
               : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  }
  IBuffer ReadBuffer(std::uint32_t length) {
    Need(length);
    const std::uint8_t* p = buffer_.data();
    std::vector<std::uint8_t> out;
    if (length) out.assign(p + position_, p + position_ + length);
    position_ += length;
    return IBuffer(std::move(out));
  }

 private:
  explicit DataReader(IBuffer buffer) : buffer_(std::move(buffer)) {}
  void Need(std::uint32_t n) const {
    if (n > UnconsumedBufferLength()) {
      throw hresult_error(static_cast<HRESULT>(0x8000000Bu),
                          u"The operation attempted to access data outside the valid range");
    }
  }
  IBuffer buffer_;
  std::uint32_t position_ = 0;
  plat::ByteOrder order_ = plat::ByteOrder::BigEndian;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
