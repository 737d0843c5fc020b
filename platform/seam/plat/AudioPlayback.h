// Windows.Media.Audio.AudioPlaybackConnection as the library uses it: the PC as the audio
// sink of a paired phone (A2DP). The devices that can play through such a connection are
// found with DeviceInformation.FindAllAsync(GetDeviceSelector()) (plat/DeviceEnumeration.h).
//
// Objects are value handles: copies refer to the same platform object, a default-constructed
// handle is "none" (tests false); == compares the platform objects' identity. Every member may
// raise plat::hresult_error; a member of a closed connection raises RO_E_CLOSED (0x80000013).
//
// Threads: the asynchronous calls complete, and StateChanged is raised, on platform worker
// threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plat/Async.h"
#include "plat/Foundation.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

enum class AudioPlaybackConnectionState : std::int32_t { Closed = 0, Opened = 1 };

enum class AudioPlaybackConnectionOpenResultStatus : std::int32_t {
  Success = 0,
  RequestTimedOut = 1,
  DeniedBySystem = 2,
  UnknownFailure = 3,
};

namespace detail {
struct AudioPlaybackConnectionObject;
}  // namespace detail

// What OpenAsync completes with: whether the connection opened and, if not, the extended
// error (an HRESULT; S_OK on success).
class AudioPlaybackConnectionOpenResult {
 public:
  AudioPlaybackConnectionOpenResult() = default;
  AudioPlaybackConnectionOpenResult(AudioPlaybackConnectionOpenResultStatus status, HRESULT error)
      : status_(status), error_(error) {}
  AudioPlaybackConnectionOpenResultStatus Status() const { return status_; }
  HRESULT ExtendedError() const { return error_; }

 private:
  AudioPlaybackConnectionOpenResultStatus status_ = AudioPlaybackConnectionOpenResultStatus::UnknownFailure;
  HRESULT error_ = S_OK;
};

class PLAT_API AudioPlaybackConnection {
 public:
  // The args of StateChanged carry nothing the library reads; the sender tells the state.
  using StateChangedHandler = TypedEventHandler<AudioPlaybackConnection, std::nullptr_t>;

  AudioPlaybackConnection() = default;
  explicit AudioPlaybackConnection(std::shared_ptr<detail::AudioPlaybackConnectionObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  friend bool operator==(const AudioPlaybackConnection& a, const AudioPlaybackConnection& b) {
    return a.object_ == b.object_;
  }
  friend bool operator!=(const AudioPlaybackConnection& a, const AudioPlaybackConnection& b) {
    return !(a == b);
  }

  // The AQS filter of the devices that offer audio playback connections.
  static std::u16string GetDeviceSelector();
  // A connection for the device of `deviceId`, in the Closed state; none when no connection
  // can be made for that id.
  static AudioPlaybackConnection TryCreateFromId(const std::u16string& deviceId);

  std::u16string DeviceId() const;
  AudioPlaybackConnectionState State() const;
  // Prepares the connection; completes once it can be opened.
  IAsyncAction StartAsync() const;
  // Opens it: audio from the device plays on the PC once the result is Success.
  IAsyncOperation<AudioPlaybackConnectionOpenResult> OpenAsync() const;
  event_token StateChanged(StateChangedHandler handler) const;
  void StateChanged(event_token token) const;
  // Closes the connection (IClosable): the audio stops; later calls raise RO_E_CLOSED.
  void Close() const;

  const std::shared_ptr<detail::AudioPlaybackConnectionObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::AudioPlaybackConnectionObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
