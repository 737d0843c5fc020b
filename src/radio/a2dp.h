// The A2DP audio sink: opens the platform's audio playback connection for a paired phone,
// retries every 3 s until it opens, closes it on request, and reports opened / closed as
// "a2dp_state_changed". A process-lifetime singleton (GetComponent<a2dp>()).
//
// Threads: Open starts on the host's thread and continues on platform threads (its 3 s
// pauses included); Close runs on the host's thread or inside the state handler; the state
// handler runs on platform threads and holds only a weak reference to the component.
//
// State per phone: each registry entry holds its connection and its own opening flag, so
// that one phone's open (its retries, its success, its close) never holds back or ends
// another's. A close also ends an open of that address that has not recorded its entry yet
// (still looking the device up): each close of an address is counted, and an open that began
// before the latest close ends without a line.
//
// m_lock guards the registry and the close counts. It is held only to read or change them,
// never across a platform call, a wait or a host callback: a connection is copied out under
// the lock and used outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/AsyncOp.h"
#include "plat/AudioPlayback.h"

namespace nativeapi {

// Whether an audio endpoint's device id carries the Bluetooth address `address`: the whole
// 48-bit address, as the twelve hexadecimal digits the platform writes into the id of the
// phone's endpoint (a run of exactly twelve hexadecimal digits, compared without regard to
// case, outside the id's braced class GUIDs). An address above 48 bits is no device's.
bool IdCarriesAddress(std::u16string_view deviceId, std::uint64_t address);

class a2dp : public std::enable_shared_from_this<a2dp> {
 public:
  // Background operation: finds the phone's audio endpoint, creates, starts and opens its
  // connection, retrying until an attempt succeeds, its entry's opening flag is cleared, or
  // the entry it made is closed or replaced. A close of the address before the entry was
  // made ends it too.
  fire_and_forget Open(std::uint64_t address);
  // Closes and forgets the address's connection (its opening flag goes with it) and ends an
  // open of the address still under way.
  void Close(std::uint64_t address);
  // a2dp_close: the host's close, logged as such, on the host's thread.
  void ExternalClose(std::uint64_t address);
  // The registry connection's state (0 closed, 1 opened), or -1 without an entry.
  std::int32_t GetState(std::uint64_t address);
  // Formats the event and sends it unless the address's opening flag is set.
  void BroadcastState(std::uint64_t address, std::int32_t state);

  // For tests: the address's opening flag and the registry's size.
  bool IsOpening(std::uint64_t address);
  std::size_t EntryCount();

 private:
  struct Entry {
    plat::AudioPlaybackConnection connection;
    bool opening = false;  // no event of this phone while set
  };

  void OnStateChanged(const plat::AudioPlaybackConnection& sender);
  // True while `connection` is the registry entry of `address` and that entry is opening.
  bool IsOpening(std::uint64_t address, const plat::AudioPlaybackConnection& connection);
  // True while `connection` is the registry entry of `address`.
  bool IsEntry(std::uint64_t address, const plat::AudioPlaybackConnection& connection);
  // Takes the address's entry out of the registry if it still holds `connection`.
  bool RemoveEntry(std::uint64_t address, const plat::AudioPlaybackConnection& connection);
  void SetOpening(std::uint64_t address, bool opening);
  // The closes of `address` so far (m_lock held).
  std::uint64_t ClosesLocked(std::uint64_t address) const;

  std::mutex m_lock;
  std::map<std::uint64_t, Entry> m_devices;          // guarded by m_lock
  std::map<std::uint64_t, std::uint64_t> m_closes;   // guarded by m_lock
};

}  // namespace nativeapi
