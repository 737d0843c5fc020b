// The process-wide context's slot and shared state, the component release registry and the
// library's residency: the part of the library's lifetime that every area uses. The members
// the areas own are made and ended by CNativeContext's constructor and Destroy(), which are
// defined with the exports (src/api/NativeAPI.cpp), the one layer that knows every area.
#include "core/NativeContext.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "core/AsyncOp.h"
#include "core/Log.h"
#include "plat/Module.h"
#include "plat/Win32.h"

namespace nativeapi {

namespace {

// g_contextMutex serialises creation (held while the context is built); the slot has a lock
// of its own so that readers never wait for a creation, and threads the creation starts may
// read the slot. Holders of a reference keep a context's memory alive after stop() took it
// out of the slot. The slot is never destroyed: at unload the context is left alone, and
// platform threads may still read the slot while the process exits.
std::mutex g_contextMutex;

struct ContextSlot {
  std::mutex mutex;
  std::shared_ptr<CNativeContext> context;  // guarded by mutex
};

// Static storage that is never destroyed (and holds nothing on the heap once stop() took the
// context out), so that neither process exit nor dlclose leaves anything behind.
ContextSlot& Slot() {
  alignas(ContextSlot) static unsigned char storage[sizeof(ContextSlot)];
  static ContextSlot* slot = new (storage) ContextSlot();
  return *slot;
}

std::shared_ptr<CNativeContext> LoadContext() {
  std::lock_guard<std::mutex> lock(Slot().mutex);
  return Slot().context;
}

std::shared_ptr<CNativeContext> ExchangeContext(std::shared_ptr<CNativeContext> next) {
  std::lock_guard<std::mutex> lock(Slot().mutex);
  Slot().context.swap(next);
  return next;
}

}  // namespace

std::shared_ptr<CNetWorkManager> CNativeContext::NetWorkManager() const {
  std::lock_guard<std::mutex> lock(m_networkLock);
  return m_pNetWorkManager;
}

std::shared_ptr<CIPChangedNotification> CNativeContext::IPChangedNotification() const {
  std::lock_guard<std::mutex> lock(m_networkLock);
  return m_pIPChangedNotification;
}

std::u16string CNativeContext::LastWiFiName() const {
  std::lock_guard<std::mutex> lock(m_lastWiFiNameLock);
  return m_wszLastWiFiName;
}

void CNativeContext::SetLastWiFiName(std::u16string name) {
  std::lock_guard<std::mutex> lock(m_lastWiFiNameLock);
  m_wszLastWiFiName = std::move(name);
}

std::shared_ptr<CNativeContext> GetContext() {
  if (auto context = LoadContext()) return context;
  std::shared_ptr<CNativeContext> context;
  {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    if (auto existing = LoadContext()) return existing;
    // A constructor that throws has already released what it built; the slot stays empty.
    context = std::make_shared<CNativeContext>();
    ExchangeContext(context);
  }
  // Logged once the mutex is free: the host's log callback may call back into the library.
  NLOG(kDebug, kTagNativeAPI, "CNativeContext created");
  return context;
}

namespace {

// Room for every component type; registration happens under each component's creation lock,
// so the count only grows and each entry is written before it is counted.
constexpr std::size_t kMaxComponents = 32;
void (*g_componentReleases[kMaxComponents])() = {};
std::atomic<std::size_t> g_componentCount{0};
std::mutex g_componentReleaseLock;

}  // namespace

void RegisterComponentRelease(void (*release)()) {
  std::lock_guard<std::mutex> lock(g_componentReleaseLock);
  std::size_t n = g_componentCount.load(std::memory_order_relaxed);
  if (n == kMaxComponents) return;  // kept until the process ends instead
  g_componentReleases[n] = release;
  g_componentCount.store(n + 1, std::memory_order_release);
}

void ReleaseComponents() {
  std::size_t n;
  {
    std::lock_guard<std::mutex> lock(g_componentReleaseLock);
    n = g_componentCount.exchange(0, std::memory_order_acq_rel);
  }
  // Newest first, the reverse of their creation.
  while (n > 0) g_componentReleases[--n]();
}

std::shared_ptr<CNativeContext> CurrentContext() {
  return LoadContext();
}

void ReleaseContext() {
  std::shared_ptr<CNativeContext> context;
  {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    context = ExchangeContext(nullptr);
  }
  // Torn down outside the mutex: the teardown waits for threads, which may themselves ask
  // for the context.
  if (context) context->Destroy();
}

namespace {

std::atomic<bool> g_processEnding{false};

struct ProcessEndNote {
  ~ProcessEndNote() { g_processEnding.store(true, std::memory_order_release); }
};

}  // namespace

void WatchProcessEnd() noexcept {
  static ProcessEndNote note;
  (void)note;
}

bool ProcessIsEnding() noexcept { return g_processEnding.load(std::memory_order_acquire); }

namespace {
std::atomic<bool> g_resident{false};  // KeepResident has run
}  // namespace

void KeepResident() noexcept {
  if (g_resident.load(std::memory_order_acquire)) return;
  if (g_resident.exchange(true, std::memory_order_acq_rel)) return;
  // Any address inside this module names it.
  static const char anchor = 0;
  plat::HMODULE module = nullptr;
  if (!plat::GetModuleHandleExW(
          plat::GET_MODULE_HANDLE_EX_FLAG_PIN | plat::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
          reinterpret_cast<const char16_t*>(&anchor), &module)) {
    NLOG(kWarning, kTagNativeAPI, "GetModuleHandleExW pin failed:%u",
         static_cast<unsigned>(plat::GetLastError()));
  }
}

}  // namespace nativeapi
