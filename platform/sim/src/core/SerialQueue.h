// Internal: a queue of platform events that a worker thread raises one at a time, in the order
// they were queued, as the platform does for one watcher, one connection point or one
// notification registration. A queue that has work always has one worker posted for it; that
// worker holds the queue and drains it, so events queued while one is raised follow it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "core/SimKit.h"

namespace sim::detail {

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  void Push(std::function<void()> event) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(std::move(event));
      if (raising_) return;
      raising_ = true;
    }
    PostTask([self = shared_from_this()] { self->Drain(); });
  }

 private:
  void Drain() {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (events_.empty()) {
          raising_ = false;
          return;
        }
        next = std::move(events_.front());
        events_.pop_front();
      }
      try {
        next();
      } catch (...) {
        // A failure a handler raises goes back to the platform as its result.
      }
    }
  }

  std::mutex mu_;
  std::deque<std::function<void()>> events_;  // guarded by mu_
  bool raising_ = false;                      // guarded by mu_
};

}  // namespace sim::detail
