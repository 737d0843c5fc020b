// The process-wide context and the component singletons.
//
// CNativeContext owns what runs by itself once created (network manager, radio monitor,
// decode probe, IP change notifier) and two pieces of shared state: the last Wi-Fi name and
// the workstation lock flag.
//
// The slot, the shared state and the component registry are defined here in core
// (core/NativeContext.cpp) and used by every area. The members the areas own are made by the
// constructor and ended by Destroy(), in the context's order; those two are defined with the
// exports (src/api/NativeAPI.cpp), the one layer that knows every area, so that core itself
// includes and calls no area.
//
// Ownership: the context is shared. GetContext() hands out strong references, so a library
// thread or platform handler that still runs after stop() keeps the memory it uses alive;
// Destroy() (from stop) ends the context's activity in the fixed order, and the memory goes
// with the last reference.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace nativeapi {

class BlueToothRadio;
class CNetWorkManager;
class CIPChangedNotification;
class MediaCodec;

class CNativeContext {
 public:
  CNativeContext();
  ~CNativeContext();
  CNativeContext(const CNativeContext&) = delete;
  CNativeContext& operator=(const CNativeContext&) = delete;

  // Ends the context's activity in its teardown order. Called once, by stop(), on the host
  // thread; later calls do nothing.
  void Destroy();

  // Name (SSID) of the network the PC was on before it joined the phone's hotspot.
  std::u16string LastWiFiName() const;
  void SetLastWiFiName(std::u16string name);

  // The host's and the library's knowledge that the workstation is locked. A single flag,
  // written by OnLockScreen and LockScreen without further ordering.
  std::atomic<bool> m_bWorkstationLocked{false};

  // The radio monitor record (BlueToothRadio.h), made with the context and shared with its
  // runs; written only by the constructor.
  std::shared_ptr<BlueToothRadio> m_pBlueToothRadio;
  // Network monitoring: the network manager and the IP change notifier, or null (not made,
  // or already ended by Destroy).
  std::shared_ptr<CNetWorkManager> NetWorkManager() const;
  std::shared_ptr<CIPChangedNotification> IPChangedNotification() const;

  // The decode probe record (MediaCodec.h): set at creation, kept until the context's memory
  // goes (Destroy only stops its probe), so exports holding the context may still use it.
  const std::shared_ptr<MediaCodec>& DecodeProbe() const { return m_pDecodeProbe; }

 private:
  std::shared_ptr<MediaCodec> m_pDecodeProbe;
  mutable std::mutex m_lastWiFiNameLock;
  std::u16string m_wszLastWiFiName;  // guarded by m_lastWiFiNameLock
  mutable std::mutex m_networkLock;
  std::shared_ptr<CNetWorkManager> m_pNetWorkManager;                // guarded by m_networkLock
  std::shared_ptr<CIPChangedNotification> m_pIPChangedNotification;  // guarded by m_networkLock
  std::atomic<bool> m_bDestroyed{false};
};

// Returns the context, creating it first if there is none (double-checked under the context
// mutex, so concurrent first calls create one). Never null; a failure to create it raises
// the exception to the caller (the exports catch it) and leaves no context behind.
std::shared_ptr<CNativeContext> GetContext();

// Returns the context if there is one, without creating it.
std::shared_ptr<CNativeContext> CurrentContext();

// Destroys the context if there is one and clears the pointer (stop() only).
void ReleaseContext();

// What the library does when it is unloaded, for both platforms' unload hooks (the library
// destructor on Linux, DllMain's process detach on Windows; defined with them in
// src/api/NativeAPI.cpp):
// - `processTerminating` (exit(), or the end of the process on Windows): nothing at all. No
//   wait, no platform call: the platform's threads may be gone already, and a phone whose
//   close takes long must not hold up the exit.
// - an explicit unload (dlclose, FreeLibrary of the last reference): only reached while the
//   library never handed the platform work of its own (after that it is pinned, see
//   KeepResident in AsyncOp.h): stops the GATT server and starts the closes of the clients
//   without waiting for them, releases the components, and revokes the toast activator's
//   class object (registered only if the pin failed).
// Runs on the unloading thread; never throws.
void OnLibraryDetach(bool processTerminating) noexcept;

// The end of the process as the Linux unload hook tells it from an unload (dlclose). The
// note is a C++ static made by the first call of WatchProcessEnd(), which every export makes
// (Boundary in core/Export.h): its destructor is then registered with exit() after the
// dynamic linker's own handler, so exit() runs it before the destructors of the loaded
// modules, also of a library the host linked at load time, whereas an unload runs it only
// after the module's own destructor (it is part of the module's teardown). Armed at load, it
// would run after them for a library linked at load time, whose statics are made before
// main. ProcessIsEnding() is true once the note is gone. Both callable from any thread.
void WatchProcessEnd() noexcept;
bool ProcessIsEnding() noexcept;

// A component singleton: created by the first call (once per process, also under concurrent
// first calls), kept until the library is unloaded. Each call returns a new strong reference.
//
// The slot is not a C++ static with a destructor: the library's unload handler runs after the
// statics are gone and still stops the components that exist, and only then releases them
// (ReleaseComponents).
template <class T>
struct ComponentSlot {
  static inline std::mutex creation;
  static inline std::shared_ptr<T>* instance = nullptr;  // written under `creation`
  static inline std::atomic<bool> created{false};
};

// Remembers how to release a component created by GetComponent.
void RegisterComponentRelease(void (*release)());
// Drops the process-wide reference of every component (library unload only, after their
// activity was stopped; no export runs then).
void ReleaseComponents();

// A mutex rather than std::call_once: a creation that throws must leave the slot free for
// the next call to try again, which call_once does not do reliably everywhere.
template <class T>
std::shared_ptr<T> GetComponent() {
  if (!ComponentSlot<T>::created.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(ComponentSlot<T>::creation);
    if (!ComponentSlot<T>::created.load(std::memory_order_relaxed)) {
      ComponentSlot<T>::instance = new std::shared_ptr<T>(std::make_shared<T>());
      RegisterComponentRelease([] {
        std::lock_guard<std::mutex> release(ComponentSlot<T>::creation);
        ComponentSlot<T>::created.store(false, std::memory_order_release);
        delete std::exchange(ComponentSlot<T>::instance, nullptr);
      });
      ComponentSlot<T>::created.store(true, std::memory_order_release);
    }
  }
  return *ComponentSlot<T>::instance;
}

// The component if it was created, else null; never creates it.
template <class T>
std::shared_ptr<T> FindComponent() {
  if (!ComponentSlot<T>::created.load(std::memory_order_acquire)) return nullptr;
  return *ComponentSlot<T>::instance;
}

}  // namespace nativeapi
