// The PC of the simulated world: its Bluetooth adapter and its interactive desktop.
// Later devices (phones, Wi-Fi, USB, ...) join the world in units of their own.
#include <mutex>

#include "core/SimKit.h"

namespace sim {

namespace {

struct Pc {
  std::mutex mu;
  BluetoothAdapterConfig adapter;  // guarded by mu
  WorkstationState workstation;    // guarded by mu
};

Pc& ThePc() {
  static Pc* pc = new Pc();
  return *pc;
}

}  // namespace

BluetoothAdapterConfig GetBluetoothAdapter() {
  std::lock_guard<std::mutex> lock(ThePc().mu);
  return ThePc().adapter;
}

void SetBluetoothAdapter(const BluetoothAdapterConfig& config) {
  std::lock_guard<std::mutex> lock(ThePc().mu);
  ThePc().adapter = config;
}

WorkstationState GetWorkstation() {
  std::lock_guard<std::mutex> lock(ThePc().mu);
  return ThePc().workstation;
}

void UnlockWorkstation() {
  std::lock_guard<std::mutex> lock(ThePc().mu);
  ThePc().workstation.locked = false;
}

}  // namespace sim

namespace plat {

BOOL LockWorkStation() {
  if (sim::detail::InjectedWin32Failure("LockWorkStation")) return FALSE;
  std::lock_guard<std::mutex> lock(sim::ThePc().mu);
  sim::ThePc().workstation.locked = true;
  ++sim::ThePc().workstation.lockCount;
  return TRUE;
}

}  // namespace plat
