// The A2DP audio sink: opens the platform's audio playback connection for a paired phone,
// retries every 3 s until it opens, closes it on request, and reports opened / closed as
// "a2dp_state_changed". A process-lifetime singleton (GetComponent<a2dp>()).
//
// Threads: Open starts on the host's thread and continues on platform threads (its 3 s
// pauses included); Close runs on the host's thread or inside the state handler; the state
// handler runs on platform threads and holds only a weak reference to the component.
//
// m_lock guards the registry and the opening flag. It is held only to read or change them,
// never across a platform call, a wait or a host callback: a connection is copied out under
// the lock and used outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/AsyncOp.h"
#include "plat/AudioPlayback.h"

namespace nativeapi {

class a2dp : public std::enable_shared_from_this<a2dp> {
 public:
  // Background operation: finds the phone's audio endpoint, creates, starts and opens its
  // connection, retrying until an attempt succeeds, the opening flag is cleared, or the
  // entry it made is closed or replaced.
  fire_and_forget Open(std::uint64_t address);
  // Clears the opening flag, closes and forgets the address's connection.
  void Close(std::uint64_t address);
  // a2dp_close: the host's close, logged as such, on the host's thread.
  void ExternalClose(std::uint64_t address);
  // The registry connection's state (0 closed, 1 opened), or -1 without an entry.
  std::int32_t GetState(std::uint64_t address);
  // Formats the event and sends it unless the opening flag is set.
  void BroadcastState(std::uint64_t address, std::int32_t state);

  // The address text used to pick the phone's endpoint: hexadecimal digits, upper case, no
  // prefix, no leading zeros, no separators.
  static std::string AddressText(std::uint64_t address);

  // For tests: the opening flag and the registry's size.
  bool IsOpening();
  std::size_t EntryCount();

 private:
  void OnStateChanged(const plat::AudioPlaybackConnection& sender);
  // True while `connection` is the registry entry of `address`.
  bool IsEntry(std::uint64_t address, const plat::AudioPlaybackConnection& connection);
  // Takes the address's entry out of the registry if it still holds `connection`.
  bool RemoveEntry(std::uint64_t address, const plat::AudioPlaybackConnection& connection);
  void SetOpening(bool opening);

  std::mutex m_lock;
  std::map<std::uint64_t, plat::AudioPlaybackConnection> m_devices;  // guarded by m_lock
  bool m_bOpening = false;                                           // guarded by m_lock
};

}  // namespace nativeapi
