// Control API of the simulated Windows platform.
//
// libNativeSim implements the platform seam (platform/seam/plat/*.h) for libNativeAPI on a
// machine without Windows, and holds one in-process world: the PC, its devices and the phones
// around it. Tests and host developers drive that world through this header: the clock, the
// platform's threads, outcomes of platform calls (complete now, later, never, with an error or
// cancelled; Win32 calls failing with a code) and the PC's devices.
//
// Nothing here depends on a test framework. Every function may be called from any thread.
// docs/simulator.md describes the world and its defaults.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plat/Types.h"

// Exported by NativeSim (built with NATIVESIM_BUILDING), imported by its users on Windows.
#if defined(_WIN32) && defined(NATIVESIM_BUILDING)
#define SIM_API __declspec(dllexport)
#elif defined(_WIN32)
#define SIM_API __declspec(dllimport)
#else
#define SIM_API __attribute__((visibility("default")))
#endif

namespace sim {

// ---------------------------------------------------------------------------------------
// Time and threads
//
// Real time is the default. UseVirtualTime() switches the world to a virtual clock (call it
// once, before the library is used): time then stands still while any thread the world knows
// of is running, and jumps to the next deadline (a timed wait, a Sleep, a scheduled
// completion) once every known thread is blocked in the world. Known threads are the
// platform's worker threads, threads made with CreateThread, host threads that called
// UseVirtualTime() or AttachThread(), and any other host thread from its first platform call
// (through the library) in virtual time until it ends, so that time cannot jump between two
// of its steps. DetachThread() (or a ScopedDetach) opts a thread out: it then never holds time
// back, and its waits inside the library still run in virtual time.
//
// A known thread that blocks outside the world (std::thread::join, a mutex of its own) holds
// virtual time still; wrap such blocking in a ScopedDetach.

SIM_API void UseVirtualTime();
SIM_API void UseRealTime();
SIM_API bool IsVirtualTime();

// Milliseconds since the world started (virtual or real).
SIM_API std::uint64_t NowMs();

// The calling host thread waits through the world for `ms` milliseconds: in virtual time
// everything due until then runs, in real time it sleeps.
SIM_API void Advance(std::uint32_t ms);

// Waits until no known thread is running and no platform callback is queued, without
// advancing virtual time. Returns false if that did not happen within `realTimeoutMs` of
// real time (a safety net for a world that never settles).
SIM_API bool WaitIdle(std::uint32_t realTimeoutMs = 10000);

SIM_API void AttachThread();
SIM_API void DetachThread();

class SIM_API ScopedDetach {
 public:
  ScopedDetach();
  ~ScopedDetach();
  ScopedDetach(const ScopedDetach&) = delete;
  ScopedDetach& operator=(const ScopedDetach&) = delete;

 private:
  bool wasAttached_;
  bool wasOptedOut_;
};

// A short name of the calling thread for timelines: "worker-3" (platform worker),
// "thread-2" (made with CreateThread), "timer", or "host" for a thread the world did not make.
SIM_API std::string ThreadName();

// Runs `fn` on a platform worker thread, as a platform event would arrive.
SIM_API void Post(void (*fn)(void*), void* context);

// ---------------------------------------------------------------------------------------
// Outcomes of platform calls
//
// Every platform call of the seam has a name ("LockWorkStation", "CreateEventW",
// "GattServiceProvider.CreateAsync", ...; docs/simulator.md lists them). An outcome set for a
// name applies to its next `times` calls (-1: every call until cleared) and then the
// call behaves normally again.
//
// Asynchronous operations: Now completes the operation before the call returns; Async (the
// default) completes it on a worker thread at once; After(ms) after that much (virtual)
// time; Never leaves it running for ever; Hold keeps it running until ReleaseHeld; Error
// ends it in Error with the HRESULT and message; Canceled ends it in Canceled; Throw makes
// the call itself raise the platform failure. Win32 calls: Win32Error(code) makes the call fail
// with that code (FALSE or a null handle, GetLastError() == code); Throw is the same for calls
// of the Windows Runtime manner. OutOfMemory makes a Windows Runtime call raise std::bad_alloc,
// as an allocation that fails inside the platform's projection would.

struct SIM_API Outcome {
  enum class Kind { Normal, Now, Async, After, Never, Hold, Error, Canceled, Throw, Win32Error, OutOfMemory };
  Kind kind = Kind::Normal;
  std::uint32_t delayMs = 0;
  plat::HRESULT hresult = 0;
  std::string message;  // UTF-8
  plat::DWORD win32 = 0;

  static Outcome Of(Kind kind) {
    Outcome o;
    o.kind = kind;
    return o;
  }
  static Outcome Normal() { return {}; }
  static Outcome Now() { return Of(Kind::Now); }
  static Outcome Async() { return Of(Kind::Async); }
  static Outcome After(std::uint32_t ms) {
    Outcome o = Of(Kind::After);
    o.delayMs = ms;
    return o;
  }
  static Outcome Never() { return Of(Kind::Never); }
  static Outcome Hold() { return Of(Kind::Hold); }
  static Outcome Error(plat::HRESULT hr, std::string msg) {
    Outcome o = Of(Kind::Error);
    o.hresult = hr;
    o.message = std::move(msg);
    return o;
  }
  static Outcome Canceled() { return Of(Kind::Canceled); }
  static Outcome Throw(plat::HRESULT hr, std::string msg) {
    Outcome o = Of(Kind::Throw);
    o.hresult = hr;
    o.message = std::move(msg);
    return o;
  }
  static Outcome OutOfMemory() { return Of(Kind::OutOfMemory); }
  static Outcome Win32Error(plat::DWORD code) {
    Outcome o = Of(Kind::Win32Error);
    o.win32 = code;
    return o;
  }
};

SIM_API void SetOutcome(const std::string& call, const Outcome& outcome, int times = 1);
SIM_API void ClearOutcomes();

// Held operations (Outcome::Hold) of a call, oldest first.
SIM_API std::size_t HeldCount(const std::string& call);
// Finishes the oldest held operation of `call` as `how` says (Now, Async, After, Error,
// Canceled; Never drops it). False when none is held.
SIM_API bool ReleaseHeld(const std::string& call, const Outcome& how = Outcome::Async());

// The record of platform calls made, in order, by name.
SIM_API std::vector<std::string> Calls();
SIM_API std::size_t CallCount(const std::string& call);
SIM_API void ClearCalls();

// Watching the calls as they are made: `observer` is called with the name of every platform
// call once it is recorded, on the thread that makes the call, with no lock of the world held
// (null: no observer). It may read the world but must not call into the library. For a host
// that wants to see calls it can no longer read from the record, such as those the library
// would make while the process ends. Returns the observer set before.
using CallObserver = void (*)(const char* call);
SIM_API CallObserver SetCallObserver(CallObserver observer);

// ---------------------------------------------------------------------------------------
// The PC
//
// The default world is a plain, working PC: a Bluetooth LE adapter (address 0x0012AB34CD56)
// with its radio on that supports both roles and on which advertising starts, no phone in
// range or known, and an interactive desktop that LockWorkStation can lock.

struct SIM_API BluetoothAdapterConfig {
  bool present = true;
  std::uint64_t address = 0x0012AB34CD56ull;
  bool radioOn = true;
  bool centralRoleSupported = true;
  bool peripheralRoleSupported = true;
  bool advertisingStarts = true;
};

SIM_API BluetoothAdapterConfig GetBluetoothAdapter();
SIM_API void SetBluetoothAdapter(const BluetoothAdapterConfig& config);

struct SIM_API WorkstationState {
  bool locked = false;         // the desktop is locked now
  std::uint32_t lockCount = 0;  // successful LockWorkStation calls so far
};

SIM_API WorkstationState GetWorkstation();
// The user signs back in: the desktop is unlocked.
SIM_API void UnlockWorkstation();

}  // namespace sim
