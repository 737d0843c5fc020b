// Waiting on platform operations: the bounded wait, fire-and-forget operations, awaitable
// operations with an int32 result, resume_background, and co_await on platform operations.
//
// Coroutine rules that keep these safe with g++ 12: no capturing lambda and no temporary with
// a non-trivial destructor inside a co_await expression (bind it to a named local first);
// take the strong reference (`auto strong = shared_from_this();`) before the first
// suspension; catch platform failures (plat::hresult_error) inside the coroutine and log them
// with NLOG_HRESULT.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "plat/Async.h"
#include "plat/Win32.h"

namespace nativeapi {

// Keeps the library loaded until the process ends, from the first time it hands the platform
// code of its own to run later (a completion handler, a continuation, an event handler): an
// unload while that code may still be called would leave the platform calling into unmapped
// memory. Pins the module once (plat::GetModuleHandleExW with ..._FLAG_PIN); later calls cost
// one atomic load. Defined in core/NativeContext.cpp; callable from any thread.
void KeepResident() noexcept;

// Time limits are in 100 ns units, as the platform's time spans: 10000000 is 1 s.
inline constexpr std::int64_t kOneSecond = 10000000;
inline constexpr plat::DWORD LimitToMilliseconds(std::int64_t limit) {
  // A limit too large for a DWORD is capped just below INFINITE: a bounded wait stays bounded.
  if (limit <= 0) return 0;
  std::int64_t ms = limit / 10000;
  return ms >= static_cast<std::int64_t>(plat::INFINITE) ? plat::INFINITE - 1
                                                          : static_cast<plat::DWORD>(ms);
}

// Waits for `event` for at most `limit` (whole milliseconds, fraction dropped): true when it
// was signalled. The one timed wait of the library; wait_for below and the waits of several
// callers on one shared outcome (ble_connect) use it.
inline bool WaitSignalled(plat::HANDLE event, std::int64_t limit) {
  return plat::WaitForSingleObject(event, LimitToMilliseconds(limit)) == plat::WAIT_OBJECT_0;
}

// The bounded wait. Installs a completion handler that records the final status and signals
// an event, waits for at most `limit` (whole milliseconds, fraction dropped) and returns the
// recorded status: Started when the wait ran out. The operation is neither cancelled nor
// closed on a time-out; its late completion only touches the shared record below. Any
// status but Completed is to be handled by the caller as a time-out.
//
// Runs on the caller's thread; blocks it for up to the limit.
template <class T>
plat::AsyncStatus wait_for(const plat::IAsyncOperation<T>& operation, std::int64_t limit) {
  struct Record {
    std::atomic<plat::AsyncStatus> status{plat::AsyncStatus::Started};
    plat::HANDLE event = nullptr;
    ~Record() {
      if (event) plat::CloseHandle(event);
    }
  };
  KeepResident();
  auto record = std::make_shared<Record>();
  record->event = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
  if (!record->event) return plat::AsyncStatus::Started;
  operation.Completed([record](const plat::IAsyncOperation<T>&, plat::AsyncStatus status) {
    record->status.store(status, std::memory_order_release);
    plat::SetEvent(record->event);
  });
  WaitSignalled(record->event, limit);
  return record->status.load(std::memory_order_acquire);
}

// A fire-and-forget operation: runs on the caller's thread up to its first co_await, then on
// the platform thread that completes each awaited operation. Returns nothing to anyone. The
// body catches platform failures itself; anything else that escapes is dropped here, because
// no failure may unwind into a platform thread or the host.
struct fire_and_forget {
  struct promise_type {
    fire_and_forget get_return_object() const noexcept { return {}; }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept {}
  };
};

// Awaiter of a platform operation. The completion handler and await_suspend race through
// `claimed`: whichever comes second resumes, so a handler that runs at once (the operation
// finished meanwhile) does not resume the coroutine inside await_suspend.
template <class T>
class OperationAwaiter {
 public:
  explicit OperationAwaiter(const plat::IAsyncOperation<T>& operation) : operation_(operation) {}
  bool await_ready() const { return operation_.Status() != plat::AsyncStatus::Started; }
  bool await_suspend(std::coroutine_handle<> handle) {
    KeepResident();
    operation_.Completed([this, handle](const plat::IAsyncOperation<T>&, plat::AsyncStatus) {
      if (claimed_.exchange(true, std::memory_order_acq_rel)) handle.resume();
    });
    return !claimed_.exchange(true, std::memory_order_acq_rel);
  }
  // Rethrows the platform failure of an operation that ended in Error or Canceled.
  auto await_resume() const { return operation_.GetResults(); }

 private:
  const plat::IAsyncOperation<T>& operation_;
  std::atomic<bool> claimed_{false};
};

// Continues the coroutine on a platform worker thread.
struct resume_background {
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle) noexcept {
    KeepResident();
    if (plat::TrySubmitThreadpoolCallback(
            [](void*, void* context) { std::coroutine_handle<>::from_address(context).resume(); },
            handle.address(), nullptr)) {
      return true;
    }
    failed_ = plat::GetLastError();
    return false;
  }
  void await_resume() const {
    if (failed_ != 0) throw plat::hresult_error(plat::HRESULT_FROM_WIN32(failed_), u"");
  }

 private:
  plat::DWORD failed_ = 0;
};

namespace detail {

// Promise of an awaitable member operation: a coroutine that returns
// plat::IAsyncOperation<T> starts eagerly on the caller's thread; co_return completes the
// operation (running its completion handler on the finishing thread), and a platform
// failure that escapes the body ends it in Error with that HRESULT.
template <class T>
struct OperationPromise {
  std::shared_ptr<plat::detail::AsyncState<T>> state = plat::MakeAsyncState<T>();

  plat::IAsyncOperation<T> get_return_object() const { return plat::IAsyncOperation<T>(state); }
  std::suspend_never initial_suspend() const noexcept { return {}; }
  std::suspend_never final_suspend() const noexcept { return {}; }
  void return_value(T value) { state->Complete(std::move(value)); }
  void unhandled_exception() noexcept {
    try {
      throw;
    } catch (const plat::hresult_error& e) {
      state->Fail(e.code(), e.message());
    } catch (...) {
      state->Fail(plat::E_FAIL, u"Unspecified error");
    }
  }
};

}  // namespace detail
}  // namespace nativeapi

namespace plat {

template <class T>
nativeapi::OperationAwaiter<T> operator co_await(const IAsyncOperation<T>& operation) {
  return nativeapi::OperationAwaiter<T>(operation);
}

}  // namespace plat

template <class T, class... Args>
struct std::coroutine_traits<plat::IAsyncOperation<T>, Args...> {
  using promise_type = nativeapi::detail::OperationPromise<T>;
};
