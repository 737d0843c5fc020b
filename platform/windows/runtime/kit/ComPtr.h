// An owning pointer to a COM interface: one reference, given back when it goes.
//
// Thread safety: as a plain pointer (the object's reference count is the object's own).
#pragma once

#include <utility>

#include "runtime/kit/Abi.h"
#include "runtime/kit/Error.h"

namespace winplat {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to `p`.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Adopts a reference the caller already holds (an out-parameter's).
  static ComPtr Attach(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out-parameter: gives back what is held, then lets the callee write the new one.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  T* detach() { return std::exchange(p_, nullptr); }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  // QueryInterface for U: null when the object does not offer it.
  template <class U>
  ComPtr<U> try_as() const {
    ComPtr<U> result;
    if (p_) p_->QueryInterface(__uuidof(U), result.put_void());
    return result;
  }
  // QueryInterface for U, raising the platform's failure when the object does not offer it.
  template <class U>
  ComPtr<U> as() const {
    ComPtr<U> result;
    if (!p_) Throw(E_POINTER);
    Check(p_->QueryInterface(__uuidof(U), result.put_void()));
    return result;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace winplat
