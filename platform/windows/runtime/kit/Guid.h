// GUIDs across the binary interface: the seam's plat::guid and the system's GUID, member for
// member.
//
// Thread safety: plain values.
#pragma once

#include <cstring>

#include "runtime/kit/Abi.h"

#include "plat/Foundation.h"

namespace winplat {

inline ::GUID ToAbiGuid(const plat::guid& value) {
  ::GUID out;
  out.Data1 = value.Data1;
  out.Data2 = value.Data2;
  out.Data3 = value.Data3;
  std::memcpy(out.Data4, value.Data4, sizeof out.Data4);
  return out;
}

inline plat::guid FromAbiGuid(const ::GUID& value) {
  plat::guid out;
  out.Data1 = value.Data1;
  out.Data2 = value.Data2;
  out.Data3 = value.Data3;
  std::memcpy(out.Data4, value.Data4, sizeof out.Data4);
  return out;
}

}  // namespace winplat
