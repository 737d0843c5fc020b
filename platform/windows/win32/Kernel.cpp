// The seam's Win32 kernel calls on the system: last error, events, waits, sleep, threads, the
// thread pool, clocks, the workstation lock and code-page conversion (plat/Win32.h). Each is
// the system's own call; the seam's types have the system's sizes (DWORD is 32 bits, BOOL an
// int, the wide character 16 bits), so only the C++ types are converted.
#include "win32/SystemHeaders.h"

#include <cstdint>

#include "plat/Win32.h"

namespace plat {

DWORD GetLastError() { return ::GetLastError(); }
void SetLastError(DWORD code) { ::SetLastError(code); }

HANDLE CreateEventW(void* securityAttributes, BOOL manualReset, BOOL initialState,
                    const char16_t* name) {
  return ::CreateEventW(static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes), manualReset,
                        initialState, reinterpret_cast<LPCWSTR>(name));
}

BOOL SetEvent(HANDLE event) { return ::SetEvent(event); }
BOOL ResetEvent(HANDLE event) { return ::ResetEvent(event); }
BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

namespace {

// The seam's thread routine and the system's have one calling convention on x64 and one
// result (a 32-bit value); the seam's names it with fixed-width types.
static_assert(sizeof(DWORD) == sizeof(::DWORD));

}  // namespace

HANDLE CreateThread(void* securityAttributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId) {
  return ::CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes), stackSize,
                        reinterpret_cast<::LPTHREAD_START_ROUTINE>(start), parameter,
                        creationFlags, reinterpret_cast<LPDWORD>(threadId));
}

DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  return ::GetExitCodeThread(thread, reinterpret_cast<LPDWORD>(exitCode));
}

BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, void* context, void* environment) {
  return ::TrySubmitThreadpoolCallback(reinterpret_cast<::PTP_SIMPLE_CALLBACK>(callback), context,
                                       static_cast<PTP_CALLBACK_ENVIRON>(environment));
}

std::uint64_t GetTickCount64() { return ::GetTickCount64(); }

std::int64_t GetSystemTimeSeconds() {
  // 100 ns units since 1601-01-01 (UTC); 11644473600 s lie between 1601 and 1970.
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000u) - 11644473600LL;
}

BOOL LockWorkStation() { return ::LockWorkStation(); }

int MultiByteToWideChar(std::uint32_t codePage, DWORD flags, const char* text, int length,
                        char16_t* out, int outSize) {
  return ::MultiByteToWideChar(codePage, flags, text, length, reinterpret_cast<LPWSTR>(out),
                               outSize);
}

int WideCharToMultiByte(std::uint32_t codePage, DWORD flags, const char16_t* text, int length,
                        char* out, int outSize) {
  return ::WideCharToMultiByte(codePage, flags, reinterpret_cast<LPCWCH>(text), length, out,
                               outSize, nullptr, nullptr);
}

}  // namespace plat
