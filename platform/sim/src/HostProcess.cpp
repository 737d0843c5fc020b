// What the simulation itself needs from the operating system it runs on, where Windows and
// Linux differ: the one place for the module's lifetime and for per-thread clean-up.
//
// - The module stays loaded. The simulation's worker and timer threads run for the rest of
//   the process once started, as the real platform's do, and the real platform's DLLs are
//   never unloaded under them. On Windows NativeSim.dll is loaded as a dependency of
//   NativeAPI.dll and would go with it at FreeLibrary, under its own running threads: the
//   first use of the world pins it. On Linux the thread-local records of those threads keep
//   libNativeSim.so loaded already.
// - A thread's record is released when the thread ends. On Linux a thread_local with a
//   destructor does it. With MinGW-w64 such destructors may run after the thread's
//   thread-local storage is gone, so on Windows the record lives on the heap and a fiber-local
//   storage callback (which the system runs at every thread's end) releases it.
//
// A unit of its own: the platform's header defines macros (TRUE, INFINITE, ...) that the seam
// declares as constants, so this unit includes no seam header and declares its two functions
// (Kernel.h) itself.
#if defined(_WIN32)
#include <windows.h>
#endif

namespace sim::detail {

void PinModule();
void ReleaseAtThreadEnd(void* record, void (*release)(void* record));

void PinModule() {
#if defined(_WIN32)
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&PinModule)), &self);
#endif
}

#if defined(_WIN32)
void ReleaseAtThreadEnd(void* record, void (*release)(void* record)) {
  // One slot for the one kind of record; its callback is the first caller's `release`.
  static const DWORD slot = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(release));
  if (slot != FLS_OUT_OF_INDEXES) FlsSetValue(slot, record);
}
#else
void ReleaseAtThreadEnd(void*, void (*)(void*)) {}
#endif

}  // namespace sim::detail
