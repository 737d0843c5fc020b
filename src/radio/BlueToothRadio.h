// The radio state monitor: tells the host whether the PC has a Bluetooth radio and which LE
// roles it supports ("ble_state_changed_action"). Not a resident loop: each start runs one
// check on a thread of its own (made with the platform's CreateThread) and ends.
//
// The record is owned by the process-wide context and shared with the runs: each run holds
// it (shared ownership) together with the generation it was started for. A restart or a stop
// bumps the generation and never waits; a run whose generation is no longer the record's is
// superseded and from then on writes nothing and sends nothing. A run commits the presence
// and its event's text in one step under the record's lock, checked against its generation,
// so a restart can never leave a presence behind whose event was not sent.
//
// Threads: Start, Restart and Stop run on host threads (context creation, OnHardWareChanged,
// TurnOnBlueTooth, stop); a run calls the host's event and log callbacks on its own thread,
// never under the lock. The thread handle of a run is closed by whoever takes it out of the
// record: the run itself when it finishes, a restart that replaces it, or the stop.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "plat/Types.h"

namespace nativeapi {

class BlueToothRadio {
 public:
  // Radio presence: the result of the last run.
  enum Presence : std::int32_t { kNoRunYet = 0, kRadioFound = 1, kNoRadio = 2 };

  BlueToothRadio();
  ~BlueToothRadio();
  BlueToothRadio(const BlueToothRadio&) = delete;
  BlueToothRadio& operator=(const BlueToothRadio&) = delete;

  // Makes the record ("ble_state_changed_action", presence 0, no thread) and starts its
  // first run (context creation).
  static std::shared_ptr<BlueToothRadio> Create();
  // Starts a run on `record`, superseding one that has not finished. Returns at once.
  static void Restart(const std::shared_ptr<BlueToothRadio>& record);
  // Supersedes a run that has not finished and starts none (context teardown). Returns at once.
  static void Stop(const std::shared_ptr<BlueToothRadio>& record);

  // The event's action name, copied in when the record is made.
  char m_szAction[64] = {};

  // --- all below guarded by m_lock ---
  char m_szBroadcast[256] = {};   // the JSON text of the last event sent
  std::int32_t m_nRadioPresence = kNoRunYet;
  plat::HANDLE m_hThread = plat::INVALID_HANDLE_VALUE;  // the running check
  plat::DWORD m_dwThreadId = 0;   // its id; 0 when none

  // Snapshot of the fields above, for tests and diagnostics.
  struct State {
    std::int32_t presence;
    bool running;
    plat::DWORD threadId;
    std::uint64_t generation;
  };
  State Snapshot();

 private:
  struct RunArgs;
  static plat::DWORD ThreadProc(void* parameter);
  void Run(std::uint64_t generation);
  // Formats the event into m_szBroadcast under the lock if `generation` is still current,
  // committing `presence` with it; false for a superseded run.
  bool Commit(std::uint64_t generation, std::int32_t presence, int state, int central,
              int peripheral, char (&text)[256]);
  void BroadcastRadioState(const char (&text)[256]);
  void Finish(std::uint64_t generation);

  std::mutex m_lock;
  std::uint64_t m_generation = 0;   // guarded by m_lock
  std::uint64_t m_finished = 0;     // guarded by m_lock: the last generation that finished
  bool m_bStopped = false;          // guarded by m_lock
};

}  // namespace nativeapi
