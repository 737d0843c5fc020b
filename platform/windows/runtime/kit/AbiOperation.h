// The seam's asynchronous operations as the system's (the other direction of AsyncBridge.h),
// for the stand-in runtime components that offer the simulated world through the binary
// interface: ToAbi takes a plat::IAsyncOperation<T> and gives an object that implements
// IAsyncOperation<X> (or IAsyncAction) and IAsyncInfo, with the result converted by the
// caller's function into the ABI type X (an interface pointer with a reference for the
// receiver, an HSTRING the receiver owns, a value).
//
// Threads: the completion handler is invoked on the thread that finishes the seam's operation,
// or at once on the thread that installs it when the operation had finished already, as the
// system does. A second handler is refused with E_ILLEGAL_DELEGATE_ASSIGNMENT.
#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

#include "plat/Async.h"
#include "runtime/kit/ComObject.h"

namespace winplat {
namespace detail {

template <class Operation>
struct OperationTraits;
template <class T>
struct OperationTraits<ABI::Windows::Foundation::IAsyncOperation<T>> {
  using Handler = ABI::Windows::Foundation::IAsyncOperationCompletedHandler<T>;
};
template <>
struct OperationTraits<ABI::Windows::Foundation::IAsyncAction> {
  using Handler = ABI::Windows::Foundation::IAsyncActionCompletedHandler;
};

inline ::AsyncStatus ToAbiStatus(plat::AsyncStatus status) {
  return static_cast<::AsyncStatus>(static_cast<int>(status));
}

}  // namespace detail

// The operation object without GetResults, whose argument only the operation interface knows:
// AbiOperation below adds it.
template <class Operation, class T, class Convert>
class AbiOperationBase : public Implements<Operation, IAsyncInfo> {
  using Handler = typename detail::OperationTraits<Operation>::Handler;

 public:
  AbiOperationBase(plat::IAsyncOperation<T> operation, Convert convert)
      : operation_(std::move(operation)), convert_(std::move(convert)) {}

  // Starts listening to the seam's operation; the object holds itself until it has finished.
  void Listen() {
    ComPtr<AbiOperationBase> self(this);
    operation_.Completed([self](const plat::IAsyncOperation<T>&, plat::AsyncStatus) {
      self->Finished();
    });
  }

  HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
    if (!handler) return E_POINTER;
    ComPtr<Handler> run;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (handlerSet_) return static_cast<HRESULT>(0x80000018u);  // E_ILLEGAL_DELEGATE_ASSIGNMENT
      handlerSet_ = true;
      if (!finished_) {
        handler_ = ComPtr<Handler>(handler);
        return S_OK;
      }
      run = ComPtr<Handler>(handler);
    }
    run->Invoke(this, Status());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Completed(Handler** handler) override {
    if (!handler) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *handler = ComPtr<Handler>(handler_).detach();
    return S_OK;
  }

  template <class Result>
  HRESULT GetResultsInto(Result* results) {
    if (!results) return E_POINTER;
    try {
      if constexpr (std::is_void_v<T>) {
        operation_.GetResults();
      } else {
        *results = convert_(operation_.GetResults());
      }
      return S_OK;
    } catch (...) {
      return CurrentExceptionToHresult();
    }
  }

  // IAsyncInfo
  HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
    if (!id) return E_POINTER;
    *id = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Status(::AsyncStatus* status) override {
    if (!status) return E_POINTER;
    *status = Status();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
    if (!code) return E_POINTER;
    *code = S_OK;
    if (operation_.Status() == plat::AsyncStatus::Error) {
      try {
        operation_.GetResults();
      } catch (const plat::hresult_error& e) {
        *code = e.code();
      } catch (...) {
        *code = E_FAIL;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    operation_.Cancel();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

 private:
  ::AsyncStatus Status() const { return detail::ToAbiStatus(operation_.Status()); }

  void Finished() {
    ComPtr<Handler> run;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
      run = std::move(handler_);
      handler_ = nullptr;
    }
    if (run) run->Invoke(this, Status());
  }

  plat::IAsyncOperation<T> operation_;
  Convert convert_;
  std::mutex mutex_;
  ComPtr<Handler> handler_;  // guarded by mutex_
  bool handlerSet_ = false;  // guarded by mutex_
  bool finished_ = false;    // guarded by mutex_
};

template <class Operation, class T, class Convert,
          class Signature = decltype(&Operation::GetResults)>
class AbiOperation;

template <class Operation, class T, class Convert, class Base, class Result>
class AbiOperation<Operation, T, Convert, HRESULT (STDMETHODCALLTYPE Base::*)(Result*)> final
    : public AbiOperationBase<Operation, T, Convert> {
 public:
  using AbiOperationBase<Operation, T, Convert>::AbiOperationBase;
  HRESULT STDMETHODCALLTYPE GetResults(Result* results) override {
    return this->GetResultsInto(results);
  }
};

template <class Operation, class Convert, class Base>
class AbiOperation<Operation, void, Convert, HRESULT (STDMETHODCALLTYPE Base::*)()> final
    : public AbiOperationBase<Operation, void, Convert> {
 public:
  using AbiOperationBase<Operation, void, Convert>::AbiOperationBase;
  HRESULT STDMETHODCALLTYPE GetResults() override {
    int unused = 0;
    return this->GetResultsInto(&unused);
  }
};

// An IAsyncOperation<X> (or IAsyncAction, with T void) of the seam's operation; one reference
// for the caller. `convert` turns the seam's result into X (not called for an action).
template <class Operation, class T, class Convert>
ComPtr<Operation> ToAbi(plat::IAsyncOperation<T> operation, Convert convert) {
  auto object = MakeComObject<AbiOperation<Operation, T, Convert>>(std::move(operation),
                                                                  std::move(convert));
  object->Listen();
  return ComPtr<Operation>(object.get());
}

template <class Operation>
ComPtr<Operation> ToAbiAction(plat::IAsyncAction operation) {
  return ToAbi<Operation>(std::move(operation), [] {});
}

}  // namespace winplat
