// The module loader of the simulated platform: GetModuleHandleExW for a module named by an
// address inside it. Modules are real here (the library is a real shared object or DLL), so
// this is the one place of the simulation that asks the host system's loader: dladdr and
// dlopen on Linux, the loader itself on Windows.
#include "plat/Module.h"

#include "core/SimKit.h"

#if defined(_WIN32)

// Declared here rather than taken from the system headers, whose macros (TRUE, INFINITE, ...)
// clash with the seam's own names.
struct HINSTANCE__;
extern "C" __declspec(dllimport) int __stdcall GetModuleHandleExW(unsigned long flags,
                                                                  const wchar_t* moduleName,
                                                                  HINSTANCE__** module);
extern "C" __declspec(dllimport) unsigned long __stdcall GetLastError(void);

#else

#include <dlfcn.h>
#include <link.h>

#endif

namespace plat {

#if defined(_WIN32)

BOOL GetModuleHandleExW(DWORD flags, const char16_t* moduleName, HMODULE* module) {
  if (module) *module = nullptr;
  if (sim::detail::InjectedWin32Failure("GetModuleHandleExW")) return FALSE;
  HINSTANCE__* handle = nullptr;
  if (!::GetModuleHandleExW(flags, reinterpret_cast<const wchar_t*>(moduleName), &handle)) {
    SetLastError(static_cast<DWORD>(::GetLastError()));
    return FALSE;
  }
  if (module) *module = handle;
  return TRUE;
}

#else

namespace {

// Load address of the main program: it is never unloaded, and the loader does not find it by
// its file name.
int FindMainProgram(dl_phdr_info* info, std::size_t, void* out) {
  *static_cast<ElfW(Addr)*>(out) = info->dlpi_addr;
  return 1;  // the first object listed is the main program
}

}  // namespace

BOOL GetModuleHandleExW(DWORD flags, const char16_t* moduleName, HMODULE* module) {
  if (module) *module = nullptr;
  if (sim::detail::InjectedWin32Failure("GetModuleHandleExW")) return FALSE;
  // Only the form the library uses: a module named by an address inside it.
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) || !moduleName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Dl_info info{};
  if (!dladdr(moduleName, &info) || !info.dli_fname) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  ElfW(Addr) mainBase = 0;
  dl_iterate_phdr(&FindMainProgram, &mainBase);
  if (reinterpret_cast<ElfW(Addr)>(info.dli_fbase) == mainBase) {
    if (module) *module = dlopen(nullptr, RTLD_NOW);
    return TRUE;
  }
  // RTLD_NOLOAD finds the loaded object; RTLD_NODELETE keeps it loaded until the process
  // ends, which is what a pin is. The reference taken here is never given back.
  int mode = RTLD_NOW | RTLD_NOLOAD;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) mode |= RTLD_NODELETE;
  void* handle = dlopen(info.dli_fname, mode);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (module) *module = handle;
  return TRUE;
}

#endif

}  // namespace plat
