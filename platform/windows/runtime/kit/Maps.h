// Key-value pairs across the binary interface: reading the pairs a system map (or any iterable
// of IKeyValuePair<K, V>) gives, and pair objects of our own for a map of ours to hand out.
//
// Keys and values are in their ABI form, held and copied as Collections.h's ElementTraits say
// (an HSTRING is held as its text, an interface pointer as a ComPtr).
//
// Threads: a pair of ours is immutable once made and may be used from any thread.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/kit/Collections.h"

namespace winplat {

// The ABI key and value types of a pair interface (what get_Key and get_Value write).
template <class Pair>
using PairKey = typename detail::FirstArgument<decltype(&Pair::get_Key)>::type;
template <class Pair>
using PairValue = typename detail::FirstArgument<decltype(&Pair::get_Value)>::type;

template <class Pair>
using HeldPair = std::pair<typename ElementTraits<PairKey<Pair>>::Hold,
                           typename ElementTraits<PairValue<Pair>>::Hold>;

// A pair of held elements (IKeyValuePair<K, V>).
template <class Pair>
class KeyValuePairObject final : public Implements<Pair> {
  using KeyTraits = ElementTraits<PairKey<Pair>>;
  using ValueTraits = ElementTraits<PairValue<Pair>>;

 public:
  explicit KeyValuePairObject(HeldPair<Pair> pair) : pair_(std::move(pair)) {}

  HRESULT STDMETHODCALLTYPE get_Key(PairKey<Pair>* key) override {
    if (!key) return E_POINTER;
    try {
      *key = KeyTraits::Copy(pair_.first);
      return S_OK;
    } catch (...) {
      return CurrentExceptionToHresult();
    }
  }
  HRESULT STDMETHODCALLTYPE get_Value(PairValue<Pair>* value) override {
    if (!value) return E_POINTER;
    try {
      *value = ValueTraits::Copy(pair_.second);
      return S_OK;
    } catch (...) {
      return CurrentExceptionToHresult();
    }
  }

 private:
  const HeldPair<Pair> pair_;
};

template <class Pair>
ComPtr<Pair> MakePair(HeldPair<Pair> pair) {
  return ComPtr<Pair>(MakeComObject<KeyValuePairObject<Pair>>(std::move(pair)).get());
}

// Every pair that `iterable` (an IIterable<IKeyValuePair<K, V>*>) gives, held, in its order.
template <class Iterable>
auto ReadPairs(Iterable* iterable) {
  using Iterator =
      std::remove_pointer_t<typename detail::FirstArgument<decltype(&Iterable::First)>::type>;
  using Pair = std::remove_pointer_t<IteratorElement<Iterator>>;
  std::vector<HeldPair<Pair>> pairs;
  if (!iterable) return pairs;
  ComPtr<Iterator> iterator;
  Check(iterable->First(iterator.put()));
  if (!iterator) return pairs;
  // The platform writes one byte of these (see IIterator in platform/windows/idl/README.md).
  BOOL has = FALSE;
  Check(iterator->get_HasCurrent(&has));
  while (has & 0xFF) {
    Pair* raw = nullptr;
    Check(iterator->get_Current(&raw));
    ComPtr<Pair> pair = ComPtr<Pair>::Attach(raw);
    if (!pair) Throw(E_POINTER);
    PairKey<Pair> key{};
    Check(pair->get_Key(&key));
    auto heldKey = ElementTraits<PairKey<Pair>>::Adopt(key);
    PairValue<Pair> value{};
    Check(pair->get_Value(&value));
    pairs.emplace_back(std::move(heldKey), ElementTraits<PairValue<Pair>>::Adopt(value));
    has = FALSE;
    Check(iterator->MoveNext(&has));
  }
  return pairs;
}

}  // namespace winplat
