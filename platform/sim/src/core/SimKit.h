// Building blocks for the simulation's implementation of the seam. Internal to libNativeSim:
// each simulated platform service (kernel objects, Bluetooth, WLAN, ...) uses these to record
// its calls, honour the outcomes a test or host set, and finish operations on worker threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "plat/Async.h"
#include "plat/Foundation.h"
#include "plat/Win32.h"
#include "sim/World.h"

namespace sim::detail {

// Records one call of `call` and takes the outcome set for it (Normal when none is set).
Outcome TakeOutcome(const std::string& call);

// For Win32 calls: records the call; when a Win32Error outcome is set, sets the last error and
// returns true (the call must then fail).
bool InjectedWin32Failure(const std::string& call);

// For synchronous Windows Runtime calls: records the call and raises the platform failure
// of a Throw outcome.
void ThrowIfInjected(const std::string& call);

std::u16string Utf16(const std::string& utf8);
std::string Utf8(const std::u16string& utf16);

// An operation that the simulation still has to finish.
class PendingOp {
 public:
  virtual ~PendingOp() = default;
  virtual void Complete() = 0;  // computes the result now and completes
  virtual void Fail(plat::HRESULT code, std::u16string message) = 0;
  virtual void Cancel() = 0;
};

// Finishes `op` as `outcome` says (see sim::Outcome). Throw outcomes are handled by
// StartOperation before the operation exists.
void Dispatch(const std::string& call, const Outcome& outcome, std::shared_ptr<PendingOp> op);

// Runs `fn` on a platform worker thread (counted as busy until it returns).
void PostTask(std::function<void()> fn);
// Runs `fn` on a worker thread once `delayMs` of (virtual or real) time have passed.
void PostTaskAfter(std::uint32_t delayMs, std::function<void()> fn);

template <class T>
class PendingOpImpl final : public PendingOp {
 public:
  using Produce = std::function<plat::detail::StoredResult<T>()>;
  PendingOpImpl(std::shared_ptr<plat::detail::AsyncState<T>> state, Produce produce)
      : state_(std::move(state)), produce_(std::move(produce)) {}
  void Complete() override {
    try {
      state_->Complete(produce_());
    } catch (const plat::hresult_error& e) {
      state_->Fail(e.code(), e.message());
    } catch (...) {
      // Never leave an operation running for ever because its result could not be made.
      state_->Fail(plat::E_FAIL, u"Unspecified error");
    }
  }
  void Fail(plat::HRESULT code, std::u16string message) override {
    state_->Fail(code, std::move(message));
  }
  void Cancel() override { state_->Cancel(); }

 private:
  std::shared_ptr<plat::detail::AsyncState<T>> state_;
  Produce produce_;
};

// Starts a simulated platform operation named `call`. `produce` computes its result when it
// completes (on the completing thread, so it sees the world as it is then) and may raise a
// platform failure to end the operation in Error.
template <class T>
plat::IAsyncOperation<T> StartOperation(const std::string& call,
                                        typename PendingOpImpl<T>::Produce produce) {
  Outcome outcome = TakeOutcome(call);
  if (outcome.kind == Outcome::Kind::Throw) {
    throw plat::hresult_error(outcome.hresult, Utf16(outcome.message));
  }
  if (outcome.kind == Outcome::Kind::OutOfMemory) throw std::bad_alloc();
  auto state = plat::MakeAsyncState<T>();
  Dispatch(call, outcome, std::make_shared<PendingOpImpl<T>>(state, std::move(produce)));
  return plat::IAsyncOperation<T>(state);
}

}  // namespace sim::detail

namespace sim::detail {

// A platform event: handlers added and removed by token; Raise calls a snapshot of them with
// no lock held, so a handler may add or remove handlers or call back into the world.
template <class... Args>
class EventSource {
 public:
  using Handler = std::function<void(const Args&...)>;

  plat::event_token Add(Handler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    plat::event_token token{++next_};
    handlers_.emplace_back(token.value, std::make_shared<Handler>(std::move(handler)));
    return token;
  }
  void Remove(plat::event_token token) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->first == token.value) {
        handlers_.erase(it);
        return;
      }
    }
  }
  std::size_t Count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return handlers_.size();
  }
  // The handlers as they are now. A delivery works on the list as it was when the event was
  // raised, as the platform's does, also when it is delivered later on another thread.
  using Snapshot = std::vector<std::shared_ptr<Handler>>;
  Snapshot Take() const {
    std::lock_guard<std::mutex> lock(mu_);
    Snapshot snapshot;
    snapshot.reserve(handlers_.size());
    for (auto& h : handlers_) snapshot.push_back(h.second);
    return snapshot;
  }
  static void Deliver(const Snapshot& snapshot, const Args&... args) {
    for (auto& h : snapshot) {
      if (*h) (*h)(args...);
    }
  }
  void Raise(const Args&... args) const { Deliver(Take(), args...); }

 private:
  mutable std::mutex mu_;
  std::int64_t next_ = 0;                                               // guarded by mu_
  std::vector<std::pair<std::int64_t, std::shared_ptr<Handler>>> handlers_;  // guarded by mu_
};

}  // namespace sim::detail

namespace sim::detail {

// Handlers of a platform event kept in an object under the object's own lock, by token; the
// event is raised on a snapshot, with that lock released.
template <class Handler>
struct HandlerList {
  std::vector<std::pair<std::int64_t, std::shared_ptr<Handler>>> entries;
  std::vector<std::shared_ptr<Handler>> Snapshot() const {
    std::vector<std::shared_ptr<Handler>> out;
    for (auto& e : entries) out.push_back(e.second);
    return out;
  }
  void Remove(std::int64_t token) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [token](const auto& e) { return e.first == token; });
    if (it != entries.end()) entries.erase(it);
  }
};

}  // namespace sim::detail
