// The system's asynchronous operations as the seam's (plat/Async.h): FromAbi takes an
// IAsyncOperation<T> or IAsyncAction of the system and gives a plat::IAsyncOperation that
// finishes when the system's does, with the result converted by the caller's function, the
// failure's code and message, or Canceled. A cancel of the seam's operation cancels the
// system's. Once the system's operation has finished it is closed (IAsyncInfo::Close).
//
// Threads: the seam's operation finishes on the thread the system completes its operation on
// (or at once, on the calling thread, when it had already completed); the conversion runs
// there too. The system's operation and our handler keep each other alive until it finishes.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "plat/Async.h"
#include "runtime/kit/Delegate.h"

namespace winplat {
namespace detail {

template <class Signature>
struct ResultsArgument;
template <class Base, class R>
struct ResultsArgument<HRESULT (STDMETHODCALLTYPE Base::*)(R*)> {
  using type = R;
};

// The completion handler's interface for an operation type.
template <class Operation>
struct CompletedHandlerOf;
template <class T>
struct CompletedHandlerOf<ABI::Windows::Foundation::IAsyncOperation<T>> {
  using type = ABI::Windows::Foundation::IAsyncOperationCompletedHandler<T>;
};
template <>
struct CompletedHandlerOf<ABI::Windows::Foundation::IAsyncAction> {
  using type = ABI::Windows::Foundation::IAsyncActionCompletedHandler;
};

template <class State>
void FinishFailed(const std::shared_ptr<State>& state, IUnknown* operation,
                  ::AsyncStatus status) {
  if (status == ::AsyncStatus::Canceled) {
    state->Cancel();
    return;
  }
  HRESULT code = E_FAIL;
  ComPtr<IAsyncInfo> info;
  if (SUCCEEDED(operation->QueryInterface(__uuidof(IAsyncInfo), info.put_void()))) {
    HRESULT reported = S_OK;
    if (SUCCEEDED(info->get_ErrorCode(&reported)) && FAILED(reported)) code = reported;
  }
  state->Fail(code, ErrorMessage(code));
}

inline void Close(IUnknown* operation) {
  ComPtr<IAsyncInfo> info;
  if (SUCCEEDED(operation->QueryInterface(__uuidof(IAsyncInfo), info.put_void()))) info->Close();
}

template <class State>
void CancelWithSystem(const std::shared_ptr<State>& state, IUnknown* operation) {
  ComPtr<IAsyncInfo> info;
  if (FAILED(operation->QueryInterface(__uuidof(IAsyncInfo), info.put_void()))) return;
  state->OnCancel([info] { info->Cancel(); });
}

}  // namespace detail

// `convert` takes the system's result (its ABI type: an interface pointer the caller must adopt,
// an HSTRING, an enum, a boolean, ...) and returns the seam's value of type T; it may raise
// plat::hresult_error, which fails the operation.
template <class T, class Operation, class Convert>
plat::IAsyncOperation<T> FromAbi(const ComPtr<Operation>& operation, Convert convert) {
  if (!operation) Throw(E_POINTER);
  using Handler = typename detail::CompletedHandlerOf<Operation>::type;
  auto state = plat::MakeAsyncState<T>();
  detail::CancelWithSystem(state, operation.get());
  auto handler = MakeDelegate<Handler>(
      [state, convert = std::move(convert)](Operation* op, ::AsyncStatus status) {
        if (status != ::AsyncStatus::Completed) {
          detail::FinishFailed(state, op, status);
          detail::Close(op);
          return;
        }
        try {
          if constexpr (std::is_void_v<T>) {
            winplat::Check(op->GetResults());
            state->Complete({});
          } else {
            using Result = typename detail::ResultsArgument<decltype(&Operation::GetResults)>::type;
            Result result{};
            winplat::Check(op->GetResults(&result));
            state->Complete(convert(result));
          }
        } catch (const plat::hresult_error& e) {
          state->Fail(e.code(), e.message());
        } catch (...) {
          const HRESULT code = CurrentExceptionToHresult();
          state->Fail(code, ErrorMessage(code));
        }
        detail::Close(op);
      });
  Check(operation->put_Completed(handler.get()));
  return plat::IAsyncOperation<T>(state);
}

// For an IAsyncAction: no result.
template <class Operation>
plat::IAsyncAction FromAbiAction(const ComPtr<Operation>& operation) {
  return FromAbi<void>(operation, [] {});
}

}  // namespace winplat
