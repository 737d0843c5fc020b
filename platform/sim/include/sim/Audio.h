// Control API: phones that play their audio on the PC through an audio playback connection
// (Windows.Media.Audio.AudioPlaybackConnection, the PC as A2DP sink; docs/sim-audio.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/World.h"

namespace sim {

// A paired phone that offers its audio: it appears among the devices of
// AudioPlaybackConnection.GetDeviceSelector().
struct SIM_API AudioDeviceConfig {
  std::uint64_t address = 0;
  std::string name = "Phone";  // UTF-8
  // False: TryCreateFromId gives no connection for it.
  bool connectable = true;
};

SIM_API void AddAudioDevice(const AudioDeviceConfig& config);
SIM_API void RemoveAudioDevice(std::uint64_t address);

// The device id the platform gives the phone's audio endpoint; it carries the address as
// twelve upper-case hexadecimal digits.
SIM_API std::string AudioDeviceIdText(std::uint64_t address);
// The AQS filter GetDeviceSelector() returns.
SIM_API std::string AudioDeviceSelectorText();

// What one OpenAsync completes with. Status values (AudioPlaybackConnectionOpenResultStatus):
// 0 Success, 1 RequestTimedOut, 2 DeniedBySystem, 3 UnknownFailure.
struct SIM_API AudioOpenResult {
  std::int32_t status = 0;
  plat::HRESULT extendedError = 0;
};

// The results of the phone's next OpenAsync calls, in order (replacing any left); once they
// are used up, every open succeeds.
SIM_API void SetAudioOpenResults(std::uint64_t address, std::vector<AudioOpenResult> results);

// The phone ends the stream: its opened connections close and raise StateChanged. Returns
// how many closed.
SIM_API int EndAudioStream(std::uint64_t address);
// The phone starts streaming by itself: its started, closed (not Close()d) connections open
// and raise StateChanged. Returns how many opened.
SIM_API int StartAudioStream(std::uint64_t address);

// Whether the phone's audio plays on the PC now (a connection to it is opened).
SIM_API bool IsAudioPlaying(std::uint64_t address);

// A connection the library made (TryCreateFromId), oldest first.
struct SIM_API AudioConnectionInfo {
  std::uint64_t address = 0;
  std::string deviceId;
  std::int32_t state = 0;  // AudioPlaybackConnectionState: 0 Closed, 1 Opened
  bool started = false;    // StartAsync completed
  bool closed = false;     // Close() was called
  std::uint32_t openAttempts = 0;
  std::size_t stateChangedHandlers = 0;
};

SIM_API std::vector<AudioConnectionInfo> AudioConnections();

}  // namespace sim
