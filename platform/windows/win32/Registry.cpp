// The seam's registry calls on the system's (plat/Registry.h): the root keys have the system's
// values, the data the system's layout.
#include "win32/SystemHeaders.h"

#include "plat/Registry.h"

namespace plat {

LSTATUS RegSetKeyValueW(HKEY root, const char16_t* subKey, const char16_t* valueName, DWORD type,
                        const void* data, DWORD size) {
  return ::RegSetKeyValueW(reinterpret_cast<::HKEY>(root), reinterpret_cast<LPCWSTR>(subKey),
                           reinterpret_cast<LPCWSTR>(valueName), type, data, size);
}

LSTATUS RegDeleteKeyValueW(HKEY root, const char16_t* subKey, const char16_t* valueName) {
  return ::RegDeleteKeyValueW(reinterpret_cast<::HKEY>(root), reinterpret_cast<LPCWSTR>(subKey),
                              reinterpret_cast<LPCWSTR>(valueName));
}

LSTATUS RegGetValueW(HKEY root, const char16_t* subKey, const char16_t* valueName, DWORD flags,
                     DWORD* type, void* data, DWORD* size) {
  return ::RegGetValueW(reinterpret_cast<::HKEY>(root), reinterpret_cast<LPCWSTR>(subKey),
                        reinterpret_cast<LPCWSTR>(valueName), flags,
                        reinterpret_cast<LPDWORD>(type), data, reinterpret_cast<LPDWORD>(size));
}

}  // namespace plat
