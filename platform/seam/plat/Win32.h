// Win32-style calls of the seam: threads, events, waits, sleep, clocks, the thread pool and
// the workstation. Each returns its result and error code as the platform does (FALSE or a
// null handle and GetLastError()); none of them throws.
//
// All sleeping, timed waiting and clock reading of the library goes through these calls, so
// that the simulated world can run them in virtual time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
// Thread pool callback; `instance` is opaque and may be ignored.
using PTP_SIMPLE_CALLBACK = void (*)(void* instance, void* context);

// Last-error slot of the calling thread.
PLAT_API DWORD GetLastError();
PLAT_API void SetLastError(DWORD code);

// Events. A named event is one kernel object per name: a second CreateEventW with the same
// name returns a new handle to it and sets ERROR_ALREADY_EXISTS.
PLAT_API HANDLE CreateEventW(void* securityAttributes, BOOL manualReset, BOOL initialState,
                             const char16_t* name);
PLAT_API BOOL SetEvent(HANDLE event);
PLAT_API BOOL ResetEvent(HANDLE event);
PLAT_API BOOL CloseHandle(HANDLE handle);

// Waits for an event or a thread; milliseconds, or INFINITE. Returns WAIT_OBJECT_0,
// WAIT_TIMEOUT or WAIT_FAILED.
PLAT_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
PLAT_API void Sleep(DWORD milliseconds);

// Threads. The handle is signalled when the thread has ended. Threads are never
// terminated from outside: TerminateThread is deliberately not offered by the seam.
PLAT_API HANDLE CreateThread(void* securityAttributes, std::size_t stackSize,
                             LPTHREAD_START_ROUTINE start, void* parameter, DWORD creationFlags,
                             DWORD* threadId);
PLAT_API DWORD GetCurrentThreadId();
PLAT_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// Runs `callback` once on a platform worker thread.
PLAT_API BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, void* context,
                                          void* environment);

// Clocks: milliseconds since the system started, and the wall clock in whole seconds since
// 1970 (the C library's time()).
PLAT_API std::uint64_t GetTickCount64();
PLAT_API std::int64_t GetSystemTimeSeconds();

// Locks the interactive desktop. Non-zero on success.
PLAT_API BOOL LockWorkStation();

}  // namespace plat

namespace plat {

// Text conversion between UTF-16 and a narrow code page, as the platform offers it.
// CP_ACP, the "ANSI code page", is UTF-8 on this platform. With the *_ERR_INVALID_CHARS flag
// invalid input fails (0, ERROR_NO_UNICODE_TRANSLATION) instead of being replaced.
constexpr std::uint32_t CP_ACP = 0;
constexpr std::uint32_t CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008u;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080u;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// Lengths are in units of the text (bytes, UTF-16 code units); -1 means NUL-terminated (the
// NUL is then converted and counted). A zero output size asks for the needed size.
PLAT_API int MultiByteToWideChar(std::uint32_t codePage, DWORD flags, const char* text,
                                 int length, char16_t* out, int outSize);
PLAT_API int WideCharToMultiByte(std::uint32_t codePage, DWORD flags, const char16_t* text,
                                 int length, char* out, int outSize);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
