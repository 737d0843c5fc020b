// The platform's asynchronous operation: IAsyncOperation<T> and IAsyncAction.
//
// An operation has a status (Started, Completed, Canceled, Error), a result once Completed,
// an error once in Error, and one completion handler. A handler installed after the
// operation finished runs at once, on the installing thread; otherwise it runs on the thread
// that finishes the operation (a platform worker thread in the simulation). A second handler
// is refused with E_ILLEGAL_DELEGATE_ASSIGNMENT, as on the platform.
//
// Thread safety: every member may be called from any thread. The state's lock is never held
// while the handler runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

template <class T>
class IAsyncOperation;

namespace detail {

template <class T>
using StoredResult = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// The shared state behind an operation. Producers (the simulation, the library's own
// coroutines) finish it with Complete/Fail/Cancel; consumers read it through IAsyncOperation.
template <class T>
class AsyncState : public std::enable_shared_from_this<AsyncState<T>> {
 public:
  using Handler = std::function<void(const IAsyncOperation<T>&, AsyncStatus)>;

  AsyncStatus Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }

  // Finishes the operation; returns false when it had already finished.
  bool Complete(StoredResult<T> value) {
    return Finish(AsyncStatus::Completed, [&] { result_.emplace(std::move(value)); });
  }
  bool Fail(HRESULT code, std::u16string message) {
    return Finish(AsyncStatus::Error, [&] { error_.emplace(code, std::move(message)); });
  }
  bool Cancel() {
    return Finish(AsyncStatus::Canceled, [] {});
  }

  // A producer that runs the work elsewhere (the Windows platform's bridge to the system's own
  // operation) hears of a cancel through `hook`, called once, outside the lock, before the
  // operation ends as Canceled. Not called when the operation has already finished.
  void OnCancel(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_ == AsyncStatus::Started) cancelHook_ = std::move(hook);
  }
  // The consumer's cancel (IAsyncOperation::Cancel): the hook, then Canceled.
  void RequestCancel() {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (status_ != AsyncStatus::Started) return;
      hook = std::move(cancelHook_);
      cancelHook_ = nullptr;
    }
    if (hook) hook();
    Cancel();
  }

  void SetCompleted(Handler handler);

  StoredResult<T> GetResults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (status_) {
      case AsyncStatus::Completed:
        return *result_;
      case AsyncStatus::Error:
        throw *error_;
      case AsyncStatus::Canceled:
        throw hresult_error(HRESULT_CANCELED, u"The operation was canceled by the user.");
      case AsyncStatus::Started:
        break;
    }
    throw hresult_error(E_ILLEGAL_METHOD_CALL, u"A method was called at an unexpected time.");
  }

 private:
  template <class Record>
  bool Finish(AsyncStatus status, Record&& record) {
    Handler handler;
    std::function<void()> hook;  // released outside the lock: it may hold a platform object
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (status_ != AsyncStatus::Started) return false;
      record();
      status_ = status;
      handler = std::move(handler_);
      handler_ = nullptr;
      hook = std::move(cancelHook_);
      cancelHook_ = nullptr;
    }
    if (handler) Invoke(handler, status);
    return true;
  }

  void Invoke(const Handler& handler, AsyncStatus status);

  mutable std::mutex mutex_;
  AsyncStatus status_ = AsyncStatus::Started;  // guarded by mutex_
  std::optional<StoredResult<T>> result_;      // guarded by mutex_
  std::optional<hresult_error> error_;         // guarded by mutex_
  Handler handler_;                            // guarded by mutex_
  std::function<void()> cancelHook_;           // guarded by mutex_
  bool handlerSet_ = false;                    // guarded by mutex_
};

}  // namespace detail

// A value handle to an operation, as the platform hands it out. Copies share the operation.
template <class T>
class IAsyncOperation {
 public:
  using State = detail::AsyncState<T>;
  using CompletedHandler = typename State::Handler;

  IAsyncOperation() = default;
  explicit IAsyncOperation(std::shared_ptr<State> state) : state_(std::move(state)) {}

  explicit operator bool() const noexcept { return static_cast<bool>(state_); }
  AsyncStatus Status() const { return Checked().Status(); }
  void Completed(CompletedHandler handler) const { Checked().SetCompleted(std::move(handler)); }
  // Only valid once Completed; rethrows the platform failure of Error and Canceled.
  detail::StoredResult<T> GetResults() const { return Checked().GetResults(); }
  void Cancel() const { Checked().RequestCancel(); }

  const std::shared_ptr<State>& state() const noexcept { return state_; }

 private:
  State& Checked() const {
    if (!state_) throw hresult_error(E_ILLEGAL_METHOD_CALL, u"The operation object is empty.");
    return *state_;
  }
  std::shared_ptr<State> state_;
};

using IAsyncAction = IAsyncOperation<void>;

// Creates a new, still running operation and hands back both ends.
template <class T>
std::shared_ptr<detail::AsyncState<T>> MakeAsyncState() {
  return std::make_shared<detail::AsyncState<T>>();
}

template <class T>
void detail::AsyncState<T>::SetCompleted(Handler handler) {
  AsyncStatus finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handlerSet_) {
      throw hresult_error(E_ILLEGAL_DELEGATE_ASSIGNMENT,
                          u"A delegate was assigned when not allowed.");
    }
    handlerSet_ = true;
    if (status_ == AsyncStatus::Started) {
      handler_ = std::move(handler);
      return;
    }
    finished = status_;
  }
  // Installed late: the platform calls it at once on the installing thread.
  Invoke(handler, finished);
}

template <class T>
void detail::AsyncState<T>::Invoke(const Handler& handler, AsyncStatus status) {
  IAsyncOperation<T> self(this->shared_from_this());
  handler(self, status);
}

}  // namespace plat

#include "plat/SystemMacrosOn.h"
