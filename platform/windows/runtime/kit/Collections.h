// The Windows Runtime's collections as the bridge uses them: reading a system vector view into
// C++ values, and vectors, views and iterables of our own for the system (or the library) to
// read (the product's additional-property lists; the stand-ins' results).
//
// Elements are in their ABI form: an interface pointer (one reference per copy handed out), an
// HSTRING (a new string per copy handed out) or a plain value. ElementTraits<E> says how an
// element of ABI type E is held and copied.
//
// Threads: the objects of our own are immutable once made and may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/kit/ComObject.h"
#include "runtime/kit/HString.h"

// E_BOUNDS (winerror.h of newer SDKs; not in MinGW-w64's): an index past the end.
#ifndef E_BOUNDS
#define E_BOUNDS static_cast<HRESULT>(0x8000000Bu)
#endif

namespace winplat {

template <class E, class = void>
struct ElementTraits {  // plain values (enums, integers, booleans, GUIDs, structures)
  using Hold = E;
  static E Copy(const Hold& held) { return held; }
  static Hold Adopt(E value) { return value; }
};

template <class E>
struct ElementTraits<E, std::enable_if_t<std::is_pointer_v<E>>> {  // interface pointers
  using Interface = std::remove_pointer_t<E>;
  using Hold = ComPtr<Interface>;
  static E Copy(const Hold& held) { return Hold(held).detach(); }
  static Hold Adopt(E value) { return Hold::Attach(value); }
};

template <>
struct ElementTraits<HSTRING> {
  struct Hold {
    std::u16string text;
  };
  static HSTRING Copy(const Hold& held) { return DuplicateHString(held.text); }
  static Hold Adopt(HSTRING value) { return Hold{HString::Attach(value).str()}; }
};

namespace detail {

template <class Signature>
struct SecondArgument;
template <class Base, class A, class B>
struct SecondArgument<HRESULT (STDMETHODCALLTYPE Base::*)(A, B*)> {
  using type = B;
};
template <class Signature>
struct FirstArgument;
template <class Base, class A>
struct FirstArgument<HRESULT (STDMETHODCALLTYPE Base::*)(A*)> {
  using type = A;
};

}  // namespace detail

// The ABI element type of a view or vector interface (what GetAt writes).
template <class View>
using ViewElement = typename detail::SecondArgument<decltype(&View::GetAt)>::type;
// The ABI element type of an iterator interface (what get_Current writes).
template <class Iterator>
using IteratorElement = typename detail::FirstArgument<decltype(&Iterator::get_Current)>::type;

// Every element of a system vector view (or vector), held.
template <class View>
std::vector<typename ElementTraits<ViewElement<View>>::Hold> ReadAll(View* view) {
  using Traits = ElementTraits<ViewElement<View>>;
  std::vector<typename Traits::Hold> items;
  if (!view) return items;
  UINT32 size = 0;
  Check(view->get_Size(&size));
  items.reserve(size);
  for (UINT32 i = 0; i < size; ++i) {
    ViewElement<View> element{};
    Check(view->GetAt(i, &element));
    items.push_back(Traits::Adopt(element));
  }
  return items;
}

namespace detail {

// The bodies of the reading members that our iterators, views and vectors share, over a list of
// held elements: a copy of one element, of a run of them, and a new iterator over all of them.
template <class Traits, class Items, class Element>
HRESULT CopyItemAt(const Items& items, std::size_t index, Element* value) noexcept {
  if (!value) return E_POINTER;
  if (index >= items.size()) return E_BOUNDS;
  try {
    *value = Traits::Copy(items[index]);
    return S_OK;
  } catch (...) {
    return CurrentExceptionToHresult();
  }
}

// Copies up to `capacity` elements from `start` into `out`; `*copied` says how many.
template <class Traits, class Items, class Element>
HRESULT CopyItems(const Items& items, std::size_t start, UINT32 capacity, Element* out,
                  UINT32* copied) noexcept {
  if (!copied || (capacity && !out)) return E_POINTER;
  UINT32 n = 0;
  try {
    for (; n < capacity && start + n < items.size(); ++n) out[n] = Traits::Copy(items[start + n]);
  } catch (...) {
    return CurrentExceptionToHresult();
  }
  *copied = n;
  return S_OK;
}

template <class Iterator, class Items>
HRESULT NewIterator(const std::shared_ptr<const Items>& items, Iterator** first) noexcept;

}  // namespace detail

// An iterator over held elements (IIterator<T>).
template <class Iterator>
class IteratorObject final : public Implements<Iterator> {
  using Element = IteratorElement<Iterator>;
  using Traits = ElementTraits<Element>;

 public:
  using Items = std::vector<typename Traits::Hold>;
  explicit IteratorObject(std::shared_ptr<const Items> items) : items_(std::move(items)) {}

  HRESULT STDMETHODCALLTYPE get_Current(Element* value) override {
    return detail::CopyItemAt<Traits>(*items_, index_, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrent(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = index_ < items_->size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* value) override {
    if (!value) return E_POINTER;
    if (index_ < items_->size()) ++index_;
    *value = index_ < items_->size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMany(UINT32 capacity, Element* items, UINT32* count) override {
    const HRESULT hr = detail::CopyItems<Traits>(*items_, index_, capacity, items, count);
    if (SUCCEEDED(hr)) index_ += *count;
    return hr;
  }

 private:
  std::shared_ptr<const Items> items_;
  std::size_t index_ = 0;  // the iterator belongs to one reader at a time, as the system's
};

template <class Iterator, class Items>
HRESULT detail::NewIterator(const std::shared_ptr<const Items>& items, Iterator** first) noexcept {
  if (!first) return E_POINTER;
  *first = nullptr;
  try {
    *first = MakeComObject<IteratorObject<Iterator>>(items).detach();
    return S_OK;
  } catch (...) {
    return CurrentExceptionToHresult();
  }
}

// An immutable view of held elements with its iterable (IVectorView<T> and IIterable<T>).
template <class View, class Iterable>
class VectorViewObject final : public Implements<View, Iterable> {
  using Element = ViewElement<View>;
  using Traits = ElementTraits<Element>;
  using Iterator =
      std::remove_pointer_t<typename detail::FirstArgument<decltype(&Iterable::First)>::type>;

 public:
  using Items = std::vector<typename Traits::Hold>;
  explicit VectorViewObject(Items items)
      : items_(std::make_shared<const Items>(std::move(items))) {}

  HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, Element* value) override {
    return detail::CopyItemAt<Traits>(*items_, index, value);
  }
  HRESULT STDMETHODCALLTYPE get_Size(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = static_cast<UINT32>(items_->size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IndexOf(Element, UINT32* index, BOOLEAN* found) override {
    if (!index || !found) return E_POINTER;
    *index = 0;
    *found = FALSE;  // the library never searches a view of ours
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, Element* items,
                                    UINT32* count) override {
    return detail::CopyItems<Traits>(*items_, start, capacity, items, count);
  }
  HRESULT STDMETHODCALLTYPE First(Iterator** first) override {
    return detail::NewIterator(items_, first);
  }

 private:
  std::shared_ptr<const Items> items_;
};

// An iterable of held elements (IIterable<T>) alone.
template <class Iterable>
class IterableObject final : public Implements<Iterable> {
  using Iterator =
      std::remove_pointer_t<typename detail::FirstArgument<decltype(&Iterable::First)>::type>;

 public:
  using Items = typename IteratorObject<Iterator>::Items;
  explicit IterableObject(Items items) : items_(std::make_shared<const Items>(std::move(items))) {}
  HRESULT STDMETHODCALLTYPE First(Iterator** first) override {
    return detail::NewIterator(items_, first);
  }

 private:
  std::shared_ptr<const Items> items_;
};

// An IIterable<HSTRING> of texts (the additional properties of a device lookup).
inline ComPtr<ABI::Windows::Foundation::Collections::IIterable<HSTRING>> MakeStringIterable(
    const std::vector<std::u16string>& texts) {
  using Iterable = ABI::Windows::Foundation::Collections::IIterable<HSTRING>;
  IterableObject<Iterable>::Items items;
  items.reserve(texts.size());
  for (const auto& text : texts) items.push_back({text});
  return ComPtr<Iterable>(MakeComObject<IterableObject<Iterable>>(std::move(items)).get());
}

}  // namespace winplat
