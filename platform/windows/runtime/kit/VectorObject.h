// A vector of our own for the system's reader (IVector<T> with its iterable), for a stand-in whose
// seam offers a list only to be read: what a system class hands out as IVector<T> (an
// advertisement's data sections) while the seam has no way to change it. The elements are held
// as in Collections.h; the changing members answer E_NOTIMPL (the seam does not offer them), and
// GetView gives a view of the same elements.
//
// Threads: immutable once made; any thread.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "runtime/kit/Collections.h"

namespace winplat {

template <class Vector, class View, class Iterable>
class ReadOnlyVectorObject final : public Implements<Vector, Iterable> {
  using Element = ViewElement<Vector>;
  using Traits = ElementTraits<Element>;
  using Iterator =
      std::remove_pointer_t<typename detail::FirstArgument<decltype(&Iterable::First)>::type>;

 public:
  using Items = std::vector<typename Traits::Hold>;
  explicit ReadOnlyVectorObject(Items items)
      : items_(std::make_shared<const Items>(std::move(items))) {}

  HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, Element* value) override {
    return detail::CopyItemAt<Traits>(*items_, index, value);
  }
  HRESULT STDMETHODCALLTYPE get_Size(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = static_cast<UINT32>(items_->size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetView(View** view) override {
    if (!view) return E_POINTER;
    *view = nullptr;
    try {
      *view = MakeComObject<VectorViewObject<View, Iterable>>(*items_).detach();
      return S_OK;
    } catch (...) {
      return CurrentExceptionToHresult();
    }
  }
  HRESULT STDMETHODCALLTYPE IndexOf(Element, UINT32* index, BOOLEAN* found) override {
    if (!index || !found) return E_POINTER;
    *index = 0;
    *found = FALSE;  // nobody searches a vector of ours
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAt(UINT32, Element) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InsertAt(UINT32, Element) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveAt(UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Append(Element) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveAtEnd() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, Element* items,
                                    UINT32* count) override {
    return detail::CopyItems<Traits>(*items_, start, capacity, items, count);
  }
  HRESULT STDMETHODCALLTYPE ReplaceAll(UINT32, Element*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE First(Iterator** first) override {
    return detail::NewIterator(items_, first);
  }

 private:
  std::shared_ptr<const Items> items_;
};

}  // namespace winplat
