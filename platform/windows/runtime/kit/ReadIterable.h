// Reading an iterable that someone else made (IIterable<T>: the additional properties the
// product hands a stand-in, a list the system hands out), element by element through its
// iterator, into held C++ values (ElementTraits of Collections.h).
//
// HasCurrent and MoveNext are read into a BOOL set to FALSE first: the platform's iterators
// write one byte (boolean), Wine's IDL declares a BOOL (see platform/windows/idl/README.md).
//
// Thread safety: as the iterable's.
#pragma once

#include <type_traits>
#include <vector>

#include "runtime/kit/Collections.h"

namespace winplat {

template <class Iterable>
auto ReadIterable(Iterable* iterable) {
  using Iterator =
      std::remove_pointer_t<typename detail::FirstArgument<decltype(&Iterable::First)>::type>;
  using Traits = ElementTraits<IteratorElement<Iterator>>;
  std::vector<typename Traits::Hold> items;
  if (!iterable) return items;
  ComPtr<Iterator> iterator;
  Check(iterable->First(iterator.put()));
  if (!iterator) return items;
  BOOL has = FALSE;
  Check(iterator->get_HasCurrent(&has));
  while (has & 0xFF) {
    IteratorElement<Iterator> element{};
    Check(iterator->get_Current(&element));
    items.push_back(Traits::Adopt(element));
    has = FALSE;
    Check(iterator->MoveNext(&has));
  }
  return items;
}

}  // namespace winplat
