// The radio state monitor (tag "BLUETOOTH_RADIO"): one presence and role check per start,
// on a thread of its own, announced as "ble_state_changed_action".
#include "radio/BlueToothRadio.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/AsyncOp.h"
#include "core/Log.h"
#include "radio/Radio.h"
#include "plat/BluetoothApis.h"
#include "plat/Win32.h"

namespace nativeapi {

namespace {

bool IsThreadHandle(plat::HANDLE handle) {
  return handle != nullptr && handle != plat::INVALID_HANDLE_VALUE;
}

void CloseThreadHandle(plat::HANDLE handle) {
  if (IsThreadHandle(handle)) plat::CloseHandle(handle);
}

}  // namespace

// What a run's thread is started with: the record under shared ownership and the generation
// the run belongs to.
struct BlueToothRadio::RunArgs {
  std::shared_ptr<BlueToothRadio> record;
  std::uint64_t generation;
};

BlueToothRadio::BlueToothRadio() {
  std::snprintf(m_szAction, sizeof m_szAction, "%s", "ble_state_changed_action");
}

BlueToothRadio::~BlueToothRadio() { CloseThreadHandle(m_hThread); }

std::shared_ptr<BlueToothRadio> BlueToothRadio::Create() {
  auto record = std::make_shared<BlueToothRadio>();
  Restart(record);
  return record;
}

void BlueToothRadio::Restart(const std::shared_ptr<BlueToothRadio>& record) {
  if (!record) return;
  std::uint64_t generation;
  plat::HANDLE previous;
  {
    std::lock_guard<std::mutex> lock(record->m_lock);
    if (record->m_bStopped) return;
    // The run still going (if any) is superseded from here on; it is not waited for.
    generation = ++record->m_generation;
    previous = std::exchange(record->m_hThread, plat::INVALID_HANDLE_VALUE);
    record->m_dwThreadId = 0;
  }
  CloseThreadHandle(previous);

  auto* args = new RunArgs{record, generation};
  // The check runs the library's code on a thread of its own, which may outlive an unload.
  KeepResident();
  plat::DWORD threadId = 0;
  plat::HANDLE thread = plat::CreateThread(nullptr, 0, &BlueToothRadio::ThreadProc, args, 0, &threadId);
  if (!thread) {
    plat::DWORD error = plat::GetLastError();
    delete args;
    NLOG(kError, kTagBluetoothRadio, "CreateThread failed, error:%u", static_cast<unsigned>(error));
    return;
  }
  // The run may already have finished, or a later restart superseded it: then nobody else
  // will take this handle out of the record, so it is closed here.
  bool keep;
  {
    std::lock_guard<std::mutex> lock(record->m_lock);
    keep = record->m_generation == generation && record->m_finished != generation;
    if (keep) {
      record->m_hThread = thread;
      record->m_dwThreadId = threadId;
    }
  }
  if (!keep) plat::CloseHandle(thread);
}

void BlueToothRadio::Stop(const std::shared_ptr<BlueToothRadio>& record) {
  if (!record) return;
  plat::HANDLE previous;
  {
    std::lock_guard<std::mutex> lock(record->m_lock);
    record->m_bStopped = true;
    ++record->m_generation;
    previous = std::exchange(record->m_hThread, plat::INVALID_HANDLE_VALUE);
    record->m_dwThreadId = 0;
  }
  CloseThreadHandle(previous);
}

BlueToothRadio::State BlueToothRadio::Snapshot() {
  std::lock_guard<std::mutex> lock(m_lock);
  return State{m_nRadioPresence, IsThreadHandle(m_hThread), m_dwThreadId, m_generation};
}

plat::DWORD BlueToothRadio::ThreadProc(void* parameter) {
  std::unique_ptr<RunArgs> args(static_cast<RunArgs*>(parameter));
  if (!args || !args->record) return 0;
  try {
    args->record->Run(args->generation);
  } catch (...) {
    // Nothing may leave a thread of the library.
  }
  return 0;
}

void BlueToothRadio::Run(std::uint64_t generation) {
  std::int32_t remembered;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_generation != generation) return;
    remembered = m_nRadioPresence;
  }

  plat::BLUETOOTH_FIND_RADIO_PARAMS params{sizeof(plat::BLUETOOTH_FIND_RADIO_PARAMS)};
  plat::HANDLE radio = nullptr;
  plat::HBLUETOOTH_RADIO_FIND find = plat::BluetoothFindFirstRadio(&params, &radio);
  char text[256];
  if (!find) {
    // No radio: announced at every run that finds none.
    if (Commit(generation, kNoRadio, 0, 0, 0, text)) {
      BroadcastRadioState(text);
      NLOG(kInfo, kTagBluetoothRadio, "%s", text);
    }
  } else {
    plat::BluetoothFindRadioClose(find);
    if (radio) plat::CloseHandle(radio);
    if (remembered != kRadioFound) {
      bool current;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        current = m_generation == generation;
      }
      if (current) {
        std::int32_t central = 0;
        std::int32_t peripheral = 0;
        Radio::GetBleRoles(&central, &peripheral);
        if (Commit(generation, kRadioFound, 1, central != 0 ? 1 : 0, peripheral != 0 ? 1 : 0, text)) {
          BroadcastRadioState(text);
          NLOG(kInfo, kTagBluetoothRadio, "%s", text);
        }
      }
    } else {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_generation == generation) m_nRadioPresence = kRadioFound;
    }
  }
  Finish(generation);
}

bool BlueToothRadio::Commit(std::uint64_t generation, std::int32_t presence, int state,
                            int central, int peripheral, char (&text)[256]) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_generation != generation) return false;
  m_nRadioPresence = presence;
  std::memset(m_szBroadcast, 0, sizeof m_szBroadcast);
  std::snprintf(m_szBroadcast, sizeof m_szBroadcast, "{\"state\":%d,\"central\":%d,\"peripheral\":%d}",
                state, central, peripheral);
  std::memcpy(text, m_szBroadcast, sizeof text);
  return true;
}

void BlueToothRadio::BroadcastRadioState(const char (&text)[256]) {
  BroadcastText(m_szAction, text);
  NLOG(kInfo, kTagBluetoothRadio, "m_szBroadcast = %s", text);
}

void BlueToothRadio::Finish(std::uint64_t generation) {
  plat::HANDLE own = plat::INVALID_HANDLE_VALUE;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_generation != generation) return;
    m_finished = generation;
    own = std::exchange(m_hThread, plat::INVALID_HANDLE_VALUE);
    m_dwThreadId = 0;
  }
  CloseThreadHandle(own);
}

}  // namespace nativeapi
