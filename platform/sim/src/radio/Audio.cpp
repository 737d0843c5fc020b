// The simulated PC as audio sink of paired phones: Windows.Media.Audio's
// AudioPlaybackConnection, the phones' audio endpoints in the device lookup, and the audio
// part of the control API (sim/Audio.h).
#include "sim/Audio.h"

#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "devices/DeviceEnumeration.h"
#include "core/SimKit.h"
#include "plat/AudioPlayback.h"

namespace plat::detail {

// The state shared by the copies of a connection handle. The address and deviceId are set before
// the object is put in AudioWorld::connections and not changed afterwards, so they are read
// without mu. Once closed is set it stays set, while state can go back and forth between Closed
// and Opened until then.
struct AudioPlaybackConnectionObject {
  std::uint64_t address = 0;
  std::u16string deviceId;

  std::mutex mu;
  AudioPlaybackConnectionState state = AudioPlaybackConnectionState::Closed;  // guarded by mu
  bool started = false;                                                        // guarded by mu
  bool closed = false;                                                         // guarded by mu
  std::uint32_t openAttempts = 0;                                              // guarded by mu

  // Used without holding mu: handlers are added, removed, counted and snapshotted outside the
  // lock.
  sim::detail::EventSource<AudioPlaybackConnection, std::nullptr_t> stateChanged;
};

}  // namespace plat::detail

namespace sim {

namespace {

using plat::detail::AudioPlaybackConnectionObject;

// RO_E_CLOSED: a member of a closed object was called.
constexpr plat::HRESULT kClosed = static_cast<plat::HRESULT>(0x80000013u);

// The interface class of audio playback connection endpoints, as the selector names it.
constexpr const char* kInterfaceClass = "{B3B5C1A9-7D62-4E0F-9A4C-2F81D6E0A7C3}";

// No path holds this mu together with a connection's own mu: callers copy what they need from
// here, let go, and then lock the connection. Keeping it so rules out a deadlock between the two.
struct AudioWorld {
  std::mutex mu;
  // Keyed by the address cut to its low 48 bits, as openResults is, so each lookup by address must
  // apply the same mask.
  std::map<std::uint64_t, AudioDeviceConfig> devices;                     // guarded by mu
  std::map<std::uint64_t, std::deque<AudioOpenResult>> openResults;       // guarded by mu
  // Strong references, added by TryCreateFromId and not dropped by Close, so closed connections
  // still appear in AudioConnections.
  std::vector<std::shared_ptr<AudioPlaybackConnectionObject>> connections;  // guarded by mu
};

AudioWorld& TheAudio() {
  static auto* world = new AudioWorld();  // never destroyed: platform threads may still ask
  return *world;
}

// Gives twelve upper-case digits with leading zeros: 0x1A2B3C becomes 0000001A2B3C. The mask keeps
// the number within twelve digits; a longer one would lose its last digits to the 13-byte buffer.
std::string Hex12(std::uint64_t address) {
  char text[13];
  std::snprintf(text, sizeof text, "%012llX",
                static_cast<unsigned long long>(address & 0xFFFFFFFFFFFFull));
  return text;
}

// Splits an AQS filter into its "name:=value" clauses joined by " AND ".
std::vector<std::pair<std::string, std::string>> Clauses(const std::string& filter) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  // The bound includes the end of the text, so an empty filter gives one empty clause, and so does
  // the part after a trailing " AND ". FindEndpoints then counts that clause as not understood.
  while (at <= filter.size()) {
    std::size_t end = filter.find(" AND ", at);
    std::string clause = filter.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::size_t op = clause.find(":=");
    if (op == std::string::npos) {
      out.emplace_back(clause, std::string());
    } else {
      out.emplace_back(clause.substr(0, op), clause.substr(op + 2));
    }
    if (end == std::string::npos) break;
    // Steps over the five characters of " AND ".
    at = end + 5;
  }
  return out;
}

// Ignores letter case, so a class GUID matches however its hex digits are written. The casts are
// needed because tolower is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The id is built from the address each time, not stored. EndpointFromId and TryCreateFromId build
// it the same way to recognise it.
plat::DeviceInformation EndpointInfo(const AudioDeviceConfig& config) {
  auto info = std::make_shared<plat::detail::DeviceInformationObject>();
  info->address = config.address;
  info->id = detail::Utf16(AudioDeviceIdText(config.address));
  info->name = detail::Utf16(config.name);
  info->classic = true;
  info->kind = plat::DeviceInformationKind::DeviceInterface;
  return plat::DeviceInformation(std::move(info));
}

// Answers the lookups whose filter names the audio playback interface class.
bool FindEndpoints(const detail::DeviceQuery& query, std::vector<plat::DeviceInformation>& out) {
  std::string filter = detail::Utf8(query.filter);
  bool ours = false;
  bool enabledOnly = false;
  bool understood = true;
  for (const auto& [name, value] : Clauses(filter)) {
    if (name == "System.Devices.InterfaceClassGuid") {
      // Clauses leaves the quotes on the value, so they are part of the comparison.
      ours = SameText(value, std::string("\"") + kInterfaceClass + "\"");
    } else if (name == "System.Devices.InterfaceEnabled") {
      enabledOnly = value == "System.StructuredQueryType.Boolean#True";
      // False is a valid value, but as these endpoints are always enabled it leads to an empty
      // answer below, as an unknown clause does.
      understood = understood && (enabledOnly || value == "System.StructuredQueryType.Boolean#False");
    } else {
      understood = false;
    }
  }
  // False says the filter does not name this interface class. The later returns of true with
  // nothing added say that it does, but that no endpoint fits.
  if (!ours) return false;
  // Audio endpoints are device interfaces, and always enabled while the phone is paired.
  if (!understood || !enabledOnly) return true;
  // A query without a kind is accepted; one with another kind gets an empty answer.
  if (query.kind && *query.kind != plat::DeviceInformationKind::DeviceInterface) return true;
  std::lock_guard<std::mutex> lock(TheAudio().mu);
  for (const auto& [address, config] : TheAudio().devices) out.push_back(EndpointInfo(config));
  return true;
}

// Compares the whole id text, letter case included, and gives an empty DeviceInformation when no
// device has it.
plat::DeviceInformation EndpointFromId(const std::u16string& id, const std::vector<std::u16string>&) {
  std::lock_guard<std::mutex> lock(TheAudio().mu);
  for (const auto& [address, config] : TheAudio().devices) {
    if (detail::Utf16(AudioDeviceIdText(address)) == id) return EndpointInfo(config);
  }
  return plat::DeviceInformation();
}

// Called before a device is added and before a selector is handed out, so the source is registered
// by the time either can matter. Repeated and concurrent calls register it once.
void EnsureSource() {
  static std::once_flag once;
  std::call_once(once, [] { detail::RegisterDeviceSource("audio", {&FindEndpoints, &EndpointFromId, nullptr}); });
}

// Raises StateChanged of `object` on a worker thread, to the handlers there are now.
void RaiseStateChanged(const std::shared_ptr<AudioPlaybackConnectionObject>& object) {
  auto snapshot = object->stateChanged.Take();
  // The captured pointer keeps the connection alive until delivery. The event carries no state, so
  // a handler that asks for State gets the value at that moment, which may be newer than the
  // change that raised it.
  detail::PostTask([object, snapshot] {
    plat::AudioPlaybackConnection sender(object);
    decltype(object->stateChanged)::Deliver(snapshot, sender, nullptr);
  });
}

// Returns a copy so that callers can lock each connection, and raise events, after AudioWorld::mu
// is released.
std::vector<std::shared_ptr<AudioPlaybackConnectionObject>> ConnectionsOf(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheAudio().mu);
  std::vector<std::shared_ptr<AudioPlaybackConnectionObject>> out;
  for (const auto& c : TheAudio().connections) {
    if (c->address == (address & 0xFFFFFFFFFFFFull)) out.push_back(c);
  }
  return out;
}

// The lock is released on return, so a Close may still come right after a successful check. Work
// that runs later, as in StartAsync, has to look at closed again.
void CheckOpen(AudioPlaybackConnectionObject* object) {
  if (!object) throw plat::hresult_error(plat::E_ILLEGAL_METHOD_CALL, u"The object is empty.");
  std::lock_guard<std::mutex> lock(object->mu);
  if (object->closed) throw plat::hresult_error(kClosed, u"The object has been closed.");
}

}  // namespace

void AddAudioDevice(const AudioDeviceConfig& config) {
  EnsureSource();
  std::lock_guard<std::mutex> lock(TheAudio().mu);
  AudioDeviceConfig stored = config;
  // Bits above the 48th are dropped: 0x1AABBCCDDEEFF is stored as 0xAABBCCDDEEFF. Adding an
  // address again replaces its configuration.
  stored.address &= 0xFFFFFFFFFFFFull;
  TheAudio().devices[stored.address] = stored;
}

// Takes the device out of lookups and TryCreateFromId only. Its existing connections and planned
// open results stay as they are.
void RemoveAudioDevice(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheAudio().mu);
  TheAudio().devices.erase(address & 0xFFFFFFFFFFFFull);
}

std::string AudioDeviceIdText(std::uint64_t address) {
  return std::string("\\\\?\\BTHENUM#{0000110a-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002#7&2f1e0b9&0&") +
         Hex12(address) + "_C00000000#" + kInterfaceClass;
}

// Must stay in the form FindEndpoints reads: Clauses splits it into two pairs, the first setting
// ours and the second enabledOnly.
std::string AudioDeviceSelectorText() {
  return std::string("System.Devices.InterfaceClassGuid:=\"") + kInterfaceClass +
         "\" AND System.Devices.InterfaceEnabled:=System.StructuredQueryType.Boolean#True";
}

// Replaces what was still queued for the address. OpenAsync takes results from the front, and uses
// a default AudioOpenResult once the queue is empty.
void SetAudioOpenResults(std::uint64_t address, std::vector<AudioOpenResult> results) {
  std::lock_guard<std::mutex> lock(TheAudio().mu);
  TheAudio().openResults[address & 0xFFFFFFFFFFFFull] =
      std::deque<AudioOpenResult>(results.begin(), results.end());
}

// Returns how many connections went from Opened to Closed. They keep started, so StartAudioStream
// can open them again.
int EndAudioStream(std::uint64_t address) {
  int n = 0;
  for (const auto& c : ConnectionsOf(address)) {
    {
      std::lock_guard<std::mutex> lock(c->mu);
      if (c->closed || c->state != plat::AudioPlaybackConnectionState::Opened) continue;
      c->state = plat::AudioPlaybackConnectionState::Closed;
    }
    ++n;
    // Raised after the connection's lock is released, and once per actual change.
    RaiseStateChanged(c);
  }
  return n;
}

int StartAudioStream(std::uint64_t address) {
  int n = 0;
  for (const auto& c : ConnectionsOf(address)) {
    {
      std::lock_guard<std::mutex> lock(c->mu);
      // A connection needs StartAsync first, but no earlier OpenAsync. One that is already open is
      // skipped, so it is neither counted nor reported twice.
      if (c->closed || !c->started || c->state == plat::AudioPlaybackConnectionState::Opened) continue;
      c->state = plat::AudioPlaybackConnectionState::Opened;
    }
    ++n;
    RaiseStateChanged(c);
  }
  return n;
}

bool IsAudioPlaying(std::uint64_t address) {
  for (const auto& c : ConnectionsOf(address)) {
    std::lock_guard<std::mutex> lock(c->mu);
    if (!c->closed && c->state == plat::AudioPlaybackConnectionState::Opened) return true;
  }
  return false;
}

std::vector<AudioConnectionInfo> AudioConnections() {
  std::vector<std::shared_ptr<AudioPlaybackConnectionObject>> all;
  {
    std::lock_guard<std::mutex> lock(TheAudio().mu);
    all = TheAudio().connections;
  }
  std::vector<AudioConnectionInfo> out;
  for (const auto& c : all) {
    AudioConnectionInfo info;
    info.address = c->address;
    info.deviceId = detail::Utf8(c->deviceId);
    info.stateChangedHandlers = c->stateChanged.Count();
    // The fields below are read under one hold of the lock, so they fit together.
    std::lock_guard<std::mutex> lock(c->mu);
    info.state = static_cast<std::int32_t>(c->state);
    info.started = c->started;
    info.closed = c->closed;
    info.openAttempts = c->openAttempts;
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace sim

namespace plat {

std::u16string AudioPlaybackConnection::GetDeviceSelector() {
  sim::detail::ThrowIfInjected("AudioPlaybackConnection.GetDeviceSelector");
  sim::EnsureSource();
  return sim::detail::Utf16(sim::AudioDeviceSelectorText());
}

// An unknown id and a device that is not connectable both give an empty connection, not an
// exception. Each success makes a separate connection, even for the same device.
AudioPlaybackConnection AudioPlaybackConnection::TryCreateFromId(const std::u16string& deviceId) {
  sim::detail::ThrowIfInjected("AudioPlaybackConnection.TryCreateFromId");
  std::lock_guard<std::mutex> lock(sim::TheAudio().mu);
  for (const auto& [address, config] : sim::TheAudio().devices) {
    if (sim::detail::Utf16(sim::AudioDeviceIdText(address)) != deviceId) continue;
    if (!config.connectable) return AudioPlaybackConnection();
    auto object = std::make_shared<detail::AudioPlaybackConnectionObject>();
    object->address = address;
    object->deviceId = deviceId;
    sim::TheAudio().connections.push_back(object);
    return AudioPlaybackConnection(std::move(object));
  }
  return AudioPlaybackConnection();
}

std::u16string AudioPlaybackConnection::DeviceId() const {
  sim::detail::ThrowIfInjected("AudioPlaybackConnection.DeviceId");
  sim::CheckOpen(object_.get());
  return object_->deviceId;
}

AudioPlaybackConnectionState AudioPlaybackConnection::State() const {
  sim::detail::ThrowIfInjected("AudioPlaybackConnection.State");
  sim::CheckOpen(object_.get());
  std::lock_guard<std::mutex> lock(object_->mu);
  return object_->state;
}

IAsyncAction AudioPlaybackConnection::StartAsync() const {
  sim::CheckOpen(object_.get());
  // The copy keeps the connection alive while the operation runs, even if the caller drops its
  // handle.
  auto object = object_;
  return sim::detail::StartOperation<void>("AudioPlaybackConnection.StartAsync",
                                           [object]() -> std::monostate {
                                             std::lock_guard<std::mutex> lock(object->mu);
                                             // Close may have run since the check made when the
                                             // operation was started.
                                             if (object->closed) {
                                               throw hresult_error(sim::kClosed, u"The object has been closed.");
                                             }
                                             object->started = true;
                                             return {};
                                           });
}

IAsyncOperation<AudioPlaybackConnectionOpenResult> AudioPlaybackConnection::OpenAsync() const {
  sim::CheckOpen(object_.get());
  auto object = object_;
  return sim::detail::StartOperation<AudioPlaybackConnectionOpenResult>(
      "AudioPlaybackConnection.OpenAsync", [object]() -> AudioPlaybackConnectionOpenResult {
        // Taken in a scope of its own, so that AudioWorld::mu is free before the connection's lock
        // is taken.
        sim::AudioOpenResult planned;
        {
          std::lock_guard<std::mutex> lock(sim::TheAudio().mu);
          auto& queue = sim::TheAudio().openResults[object->address];
          if (!queue.empty()) {
            planned = queue.front();
            queue.pop_front();
          }
        }
        std::lock_guard<std::mutex> lock(object->mu);
        // Only a connection that was neither started nor closed is refused here; a closed one goes
        // on to receive its result.
        if (!object->started && !object->closed) {
          throw hresult_error(E_ILLEGAL_METHOD_CALL, u"A method was called at an unexpected time.");
        }
        // Counts failed attempts too, but not the refused ones above.
        ++object->openAttempts;
        auto status = static_cast<AudioPlaybackConnectionOpenResultStatus>(planned.status);
        // The open's own result tells the caller: no StateChanged for it.
        // A connection closed while the attempt was under way still gets the attempt's
        // result (the close lost the race), but stays closed.
        if (status == AudioPlaybackConnectionOpenResultStatus::Success && !object->closed) {
          object->state = AudioPlaybackConnectionState::Opened;
          return AudioPlaybackConnectionOpenResult(status, S_OK);
        }
        // The state is left alone here, so a failed attempt on a connection that is already Opened
        // does not close it.
        return AudioPlaybackConnectionOpenResult(status, planned.extendedError);
      });
}

event_token AudioPlaybackConnection::StateChanged(StateChangedHandler handler) const {
  sim::detail::ThrowIfInjected("AudioPlaybackConnection.StateChanged(add)");
  sim::CheckOpen(object_.get());
  return object_->stateChanged.Add(std::move(handler));
}

// Works on a closed connection and ignores an empty one, so handlers can be removed after Close.
void AudioPlaybackConnection::StateChanged(event_token token) const {
  if (object_) object_->stateChanged.Remove(token);
}

void AudioPlaybackConnection::Close() const {
  sim::detail::ThrowIfInjected("AudioPlaybackConnection.Close");
  if (!object_) return;
  bool wasOpened;
  {
    std::lock_guard<std::mutex> lock(object_->mu);
    // A second Close ends here, so the end of the stream is not reported twice.
    if (object_->closed) return;
    object_->closed = true;
    // Has to be read before the state is overwritten on the next line.
    wasOpened = object_->state == AudioPlaybackConnectionState::Opened;
    object_->state = AudioPlaybackConnectionState::Closed;
  }
  // The platform reports the end of the stream to whoever still listens.
  if (wasOpened) sim::RaiseStateChanged(object_);
}

}  // namespace plat
