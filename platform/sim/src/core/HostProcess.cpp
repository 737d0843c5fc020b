// What the simulation itself needs from the operating system it runs on, where Windows and
// Linux differ: the one place for the module's lifetime, for starting threads and for
// per-thread clean-up.
//
// - The module stays loaded. The simulation's worker and timer threads run for the rest of
//   the process once started, as the real platform's do, and the real platform's DLLs are
//   never unloaded under them. On Windows NativeSim.dll is loaded as a dependency of
//   NativeAPI.dll and would go with it at FreeLibrary, under its own running threads: the
//   first use of the world pins it. On Linux libNativeSim.so is linked to stay loaded
//   (-z nodelete).
// - The simulation's threads (its workers, its timer and the threads of its CreateThread) are
//   the system's own: on Windows made with the system's CreateThread rather than a C++
//   library thread, which MinGW-w64 makes through its POSIX thread layer; under Wine such a
//   thread now and then never began to run when threads came and went quickly (about once
//   in 400 runs of a test that restarts the radio check), and the world then waited for it
//   for ever.
// - A thread's record is released when the thread ends. On Linux a thread_local with a
//   destructor does it. With MinGW-w64 such destructors may run after the thread's
//   thread-local storage is gone, so on Windows the record lives on the heap and a fiber-local
//   storage callback (which the system runs at every thread's end) releases it.
//
// A unit of its own: the platform's header defines macros (TRUE, INFINITE, ...) that the seam
// declares as constants, so this unit includes no seam header and declares its three functions
// (Kernel.h) itself.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <memory>
#include <new>
#include <thread>

namespace sim::detail {

void PinModule();
void ReleaseAtThreadEnd(void* record, void (*release)(void* record));
bool StartNativeThread(void (*body)(void* argument), void* argument);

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

#if defined(_WIN32)
namespace {

struct NativeStart {
  void (*body)(void*);
  void* argument;
};

DWORD WINAPI NativeThreadProc(LPVOID parameter) {
  std::unique_ptr<NativeStart> start(static_cast<NativeStart*>(parameter));
  start->body(start->argument);
  return 0;
}

}  // namespace

bool StartNativeThread(void (*body)(void* argument), void* argument) {
  auto* start = new (std::nothrow) NativeStart{body, argument};
  if (!start) return false;
  HANDLE thread = CreateThread(nullptr, 0, &NativeThreadProc, start, 0, nullptr);
  if (!thread) {
    delete start;
    return false;
  }
  CloseHandle(thread);
  return true;
}
#else
bool StartNativeThread(void (*body)(void* argument), void* argument) {
  try {
    std::thread([body, argument] { body(argument); }).detach();
    return true;
  } catch (...) {
    return false;
  }
}
#endif

}  // namespace sim::detail
