/*
 * Finds functions in optional system DLLs at run time. A request picks the library's slot, the
 * first one loads the DLL under the slot's once_flag, and the export is then looked up in the kept
 * module.
 */
#include "win32/SystemHeaders.h"

#include "win32/SystemLibrary.h"

#include <atomic>
#include <cstddef>
#include <mutex>

namespace winplat {
namespace {

// Indexed by SystemLibrary, so the order must follow the enumerators: Direct3D9 is 2 and picks
// d3d9.dll. The assertion below compares only the counts, not the order.
const wchar_t* const kNames[] = {L"wlanapi.dll", L"bluetoothapis.dll", L"d3d9.dll"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<std::size_t>(SystemLibrary::Count));

struct Loaded {
  std::once_flag once;
  HMODULE module = nullptr;  // written once, under `once`
};

Loaded& Slot(SystemLibrary library) {
  // Never destroyed: platform threads may still look functions up while the process exits.
  static Loaded* slots = new Loaded[static_cast<std::size_t>(SystemLibrary::Count)];
  return slots[static_cast<std::size_t>(library)];
}

}  // namespace

void* SystemFunction(SystemLibrary library, const char* name) noexcept {
  Loaded& slot = Slot(library);
  try {
    // A failed load returns normally and so still completes the flag: module stays null and no
    // later call tries again.
    std::call_once(slot.once, [&] {
      slot.module = ::LoadLibraryExW(kNames[static_cast<std::size_t>(library)], nullptr,
                                     LOAD_LIBRARY_SEARCH_SYSTEM32);
    });
  } catch (...) {
    // call_once may throw std::system_error, which would end the process if it left this noexcept
    // function.
    return nullptr;
  }
  if (!slot.module) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(slot.module, name));
}

}  // namespace winplat
