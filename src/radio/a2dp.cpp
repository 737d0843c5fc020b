// The A2DP audio sink (tag "a2dp"): Open with its retry loop, Close, GetState, the
// connection state handler and "a2dp_state_changed".
#include "radio/a2dp.h"

#include <string>
#include <utility>

#include "core/Log.h"
#include "core/Utf.h"
#include "plat/DeviceEnumeration.h"
#include "plat/Win32.h"

namespace nativeapi {

namespace {

// The pause between two failed open attempts.
constexpr plat::DWORD kRetryPauseMs = 3000;

// A Bluetooth address is 48 bits, twelve hexadecimal digits.
constexpr std::uint64_t kBluetoothAddressMask = 0xFFFFFFFFFFFFull;
constexpr std::size_t kAddressDigits = 12;

}  // namespace

bool IdCarriesAddress(std::u16string_view deviceId, std::uint64_t address) {
  if (address > kBluetoothAddressMask) return false;
  auto hexValue = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < deviceId.size()) {
    if (deviceId[i] == u'{') {
      // A class GUID: its last group has twelve digits too, but it names no device.
      std::size_t close = deviceId.find(u'}', i);
      if (close == std::u16string_view::npos) return false;
      i = close + 1;
      continue;
    }
    if (hexValue(deviceId[i]) < 0) {
      ++i;
      continue;
    }
    std::size_t begin = i;
    std::uint64_t value = 0;
    while (i < deviceId.size() && hexValue(deviceId[i]) >= 0) {
      if (i - begin < kAddressDigits) value = value << 4 | static_cast<std::uint64_t>(hexValue(deviceId[i]));
      ++i;
    }
    if (i - begin == kAddressDigits && value == address) return true;
  }
  return false;
}

bool a2dp::IsOpening(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_devices.find(address);
  return it != m_devices.end() && it->second.opening;
}

std::size_t a2dp::EntryCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_devices.size();
}

void a2dp::SetOpening(std::uint64_t address, bool opening) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_devices.find(address);
  if (it != m_devices.end()) it->second.opening = opening;
}

std::uint64_t a2dp::ClosesLocked(std::uint64_t address) const {
  auto it = m_closes.find(address);
  return it == m_closes.end() ? 0 : it->second;
}

bool a2dp::IsOpening(std::uint64_t address, const plat::AudioPlaybackConnection& connection) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_devices.find(address);
  return it != m_devices.end() && it->second.connection == connection && it->second.opening;
}

bool a2dp::IsEntry(std::uint64_t address, const plat::AudioPlaybackConnection& connection) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_devices.find(address);
  return it != m_devices.end() && it->second.connection == connection;
}

bool a2dp::RemoveEntry(std::uint64_t address, const plat::AudioPlaybackConnection& connection) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_devices.find(address);
  if (it == m_devices.end() || it->second.connection != connection) return false;
  m_devices.erase(it);
  return true;
}

fire_and_forget a2dp::Open(std::uint64_t address) {
  auto strong = shared_from_this();
  NLOG(kDebug, kTagA2dp, "Open");
  // The connection this open made and recorded, if it got that far.
  plat::AudioPlaybackConnection connection;
  // A close of the address after this point ends this open.
  std::uint64_t closes = 0;
  try {
    plat::AudioPlaybackConnection existing;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      closes = ClosesLocked(address);
      auto it = m_devices.find(address);
      if (it != m_devices.end()) existing = it->second.connection;
    }
    if (existing && existing.State() == plat::AudioPlaybackConnectionState::Opened) {
      NLOG(kDebug, kTagA2dp, "a2dp already opened");
      co_return;
    }

    std::u16string selector = plat::AudioPlaybackConnection::GetDeviceSelector();
    NLOG(kDebug, kTagA2dp, "find a2dp device");
    auto lookup = plat::DeviceInformation::FindAllAsync(selector);
    plat::DeviceInformationCollection devices = co_await lookup;
    {
      // Closed while the devices were looked up: the open is over.
      std::lock_guard<std::mutex> lock(m_lock);
      if (ClosesLocked(address) != closes) co_return;
    }
    std::u16string deviceId;
    bool found = false;
    for (const auto& device : devices) {
      std::u16string id = device.Id();
      if (IdCarriesAddress(id, address)) {
        deviceId = std::move(id);
        found = true;
        break;
      }
    }
    if (!found) {
      NLOG(kDebug, kTagA2dp, "a2dp device Not found");
      co_return;
    }
    NLOG(kDebug, kTagA2dp, "a2dp device id:%s", ToUtf8(deviceId).c_str());

    plat::AudioPlaybackConnection created = plat::AudioPlaybackConnection::TryCreateFromId(deviceId);
    if (!created) {
      NLOG(kError, kTagA2dp, "a2dp connection not created");
      co_return;
    }
    std::weak_ptr<a2dp> weak = weak_from_this();
    created.StateChanged([weak](const plat::AudioPlaybackConnection& sender, const std::nullptr_t&) {
      if (auto self = weak.lock()) self->OnStateChanged(sender);
    });
    // An entry that is not open (a connection that closed, or an open still trying) gives
    // way to the new connection, so that a close always reaches the live one.
    plat::AudioPlaybackConnection replaced;
    bool closed;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      closed = ClosesLocked(address) != closes;
      if (!closed) {
        Entry& entry = m_devices[address];
        replaced = std::exchange(entry.connection, created);
        entry.opening = true;
      }
    }
    if (closed) {
      // Closed while the connection was being made: it never served.
      try {
        created.Close();
      } catch (const plat::hresult_error&) {
      }
      co_return;
    }
    connection = created;
    if (replaced) {
      try {
        replaced.Close();
      } catch (const plat::hresult_error& e) {
        NLOG_HRESULT(kTagA2dp, "Close Exception", e);
      }
    }

    NLOG(kDebug, kTagA2dp, "StartAsync");
    auto start = connection.StartAsync();
    co_await start;
    // An operation that finished before it was awaited continues on the awaiting thread,
    // which may still be the host's inside a2dp_open: the attempts and their pauses always
    // run on a platform thread, so that a2dp_open returns at once.
    co_await resume_background();

    // An open whose entry was closed or replaced meanwhile is over, whatever the flag says.
    while (IsOpening(address, connection)) {
      NLOG(kDebug, kTagA2dp, "OpenAsync");
      auto open = connection.OpenAsync();
      plat::AudioPlaybackConnectionOpenResult result = co_await open;
      int status = static_cast<int>(result.Status());
      NLOG(kDebug, kTagA2dp, "OpenAsync result:%d", status);
      if (result.Status() == plat::AudioPlaybackConnectionOpenResultStatus::Success) {
        bool live;
        {
          std::lock_guard<std::mutex> lock(m_lock);
          auto it = m_devices.find(address);
          live = it != m_devices.end() && it->second.connection == connection;
          if (live) it->second.opening = false;
        }
        if (!live) {
          // The host closed this address while the attempt was under way: the late
          // success is undone without an event.
          connection.Close();
          co_return;
        }
        BroadcastState(address, 1);
        NLOG(kWarning, kTagA2dp, "OpenAsync success");
        co_return;
      }
      BroadcastState(address, 0);
      NLOG(kWarning, kTagA2dp, "OpenAsync faild, status:%d, HResult:%X", status,
           static_cast<unsigned>(result.ExtendedError()));
      plat::Sleep(kRetryPauseMs);
    }
  } catch (const plat::hresult_error& e) {
    // A failed open does not leave its half-made entry behind, nor the flag that would hold
    // back that phone's later events. An open that a close ended already (its connection
    // closed under it) ends quietly.
    bool ours;
    if (connection) {
      ours = RemoveEntry(address, connection);
    } else {
      std::lock_guard<std::mutex> lock(m_lock);
      ours = ClosesLocked(address) == closes;
    }
    if (ours) NLOG_HRESULT(kTagA2dp, "Open Exception", e);
    if (connection && ours) {
      try {
        connection.Close();
      } catch (const plat::hresult_error&) {
      }
    }
  }
}

void a2dp::ExternalClose(std::uint64_t address) {
  NLOG(kDebug, kTagA2dp, "External Close");
  Close(address);
}

void a2dp::Close(std::uint64_t address) {
  NLOG(kDebug, kTagA2dp, "Close");
  plat::AudioPlaybackConnection connection;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Ends an open of this address that has not recorded its entry yet; the flag of the
    // entry goes with the entry.
    ++m_closes[address];
    auto it = m_devices.find(address);
    if (it != m_devices.end()) {
      connection = std::move(it->second.connection);
      m_devices.erase(it);
    }
  }
  if (!connection) {
    NLOG(kDebug, kTagA2dp, "a2dp device Not found");
    return;
  }
  try {
    connection.Close();
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagA2dp, "Close Exception", e);
  }
  NLOG(kDebug, kTagA2dp, "a2dp Closed");
}

std::int32_t a2dp::GetState(std::uint64_t address) {
  plat::AudioPlaybackConnection connection;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(address);
    if (it != m_devices.end()) connection = it->second.connection;
  }
  if (!connection) {
    NLOG(kDebug, kTagA2dp, "can't find the a2dpDevice ");
    return -1;
  }
  auto state = static_cast<std::int32_t>(connection.State());
  NLOG(kDebug, kTagA2dp, "get the state %d, btAddr %llx", state,
       static_cast<unsigned long long>(address));
  return state;
}

void a2dp::BroadcastState(std::uint64_t address, std::int32_t state) {
  NLOG(kDebug, kTagA2dp, "BroadcastState, state:%d", state);
  if (IsOpening(address)) {
    NLOG(kDebug, kTagA2dp, "Don't allow to broadcast");
    return;
  }
  NLOG(kDebug, kTagA2dp, "Allow to broadcast");
  Broadcast("a2dp_state_changed", 128, "{\"btAddr\":%llu,\"state\":%d}",
            static_cast<unsigned long long>(address), state);
}

void a2dp::OnStateChanged(const plat::AudioPlaybackConnection& sender) {
  try {
    std::uint64_t address = 0;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      for (const auto& [entryAddress, entry] : m_devices) {
        if (entry.connection == sender) {
          address = entryAddress;
          found = true;
          break;
        }
      }
    }
    if (!found) return;
    auto state = static_cast<std::int32_t>(sender.State());
    NLOG(kDebug, kTagA2dp, "StateChanged, state:%d", state);
    if (state != GetState(address)) {
      NLOG(kDebug, kTagA2dp, "State from broadcast is incorrect,skip");
      return;
    }
    if (state == static_cast<std::int32_t>(plat::AudioPlaybackConnectionState::Opened)) {
      SetOpening(address, false);
    }
    BroadcastState(address, state);
    if (state == static_cast<std::int32_t>(plat::AudioPlaybackConnectionState::Closed)) {
      Close(address);
    }
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagA2dp, "StateChanged Exception", e);
  } catch (...) {
    // Nothing may go back into the platform's handler.
  }
}

}  // namespace nativeapi
