// Windows.Media.Audio.AudioPlaybackConnection (plat/AudioPlayback.h) through its binary
// interface: the device selector, connections made from a device id, their start, open, state,
// state changes and close.
#include "runtime/kit/Abi.h"

#include "windows.media.audio.h"

#include "plat/AudioPlayback.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/AsyncBridge.h"
#include "runtime/kit/Events.h"
#include "runtime/kit/HString.h"

namespace abi_audio = ABI::Windows::Media::Audio;

namespace plat::detail {

// One per connection the system made (TryCreateFromId makes a new one each time, and the
// system hands a connection out nowhere else), so == on the seam's handles is the system
// object's identity.
struct AudioPlaybackConnectionObject {
  winplat::ComPtr<abi_audio::IAudioPlaybackConnection> abi;
};

}  // namespace plat::detail

namespace plat {
namespace {

constexpr const char16_t* kConnectionClass = u"Windows.Media.Audio.AudioPlaybackConnection";

winplat::ComPtr<abi_audio::IAudioPlaybackConnectionStatics> Statics() {
  return winplat::GetActivationFactory<abi_audio::IAudioPlaybackConnectionStatics>(kConnectionClass);
}

abi_audio::IAudioPlaybackConnection& Checked(
    const std::shared_ptr<detail::AudioPlaybackConnectionObject>& object) {
  if (!object) winplat::Throw(E_POINTER);
  return *object->abi.get();
}

AudioPlaybackConnectionOpenResult OpenResultFromAbi(abi_audio::IAudioPlaybackConnectionOpenResult* result) {
  auto held = winplat::ComPtr<abi_audio::IAudioPlaybackConnectionOpenResult>::Attach(result);
  if (!held) winplat::Throw(E_POINTER);
  abi_audio::AudioPlaybackConnectionOpenResultStatus status{};
  winplat::Check(held->get_Status(&status));
  ::HRESULT error = S_OK;
  winplat::Check(held->get_ExtendedError(&error));
  return AudioPlaybackConnectionOpenResult(static_cast<AudioPlaybackConnectionOpenResultStatus>(status),
                                           static_cast<plat::HRESULT>(error));
}

}  // namespace

std::u16string AudioPlaybackConnection::GetDeviceSelector() {
  winplat::HString selector;
  winplat::Check(Statics()->GetDeviceSelector(selector.put()));
  return selector.str();
}

AudioPlaybackConnection AudioPlaybackConnection::TryCreateFromId(const std::u16string& deviceId) {
  winplat::HString id(deviceId);
  winplat::ComPtr<abi_audio::IAudioPlaybackConnection> connection;
  winplat::Check(Statics()->TryCreateFromId(id.get(), connection.put()));
  if (!connection) return AudioPlaybackConnection();
  auto object = std::make_shared<detail::AudioPlaybackConnectionObject>();
  object->abi = std::move(connection);
  return AudioPlaybackConnection(std::move(object));
}

std::u16string AudioPlaybackConnection::DeviceId() const {
  winplat::HString id;
  winplat::Check(Checked(object_).get_DeviceId(id.put()));
  return id.str();
}

AudioPlaybackConnectionState AudioPlaybackConnection::State() const {
  abi_audio::AudioPlaybackConnectionState state{};
  winplat::Check(Checked(object_).get_State(&state));
  return static_cast<AudioPlaybackConnectionState>(state);
}

IAsyncAction AudioPlaybackConnection::StartAsync() const {
  winplat::ComPtr<ABI::Windows::Foundation::IAsyncAction> operation;
  winplat::Check(Checked(object_).StartAsync(operation.put()));
  return winplat::FromAbiAction(operation);
}

IAsyncOperation<AudioPlaybackConnectionOpenResult> AudioPlaybackConnection::OpenAsync() const {
  winplat::ComPtr<ABI::Windows::Foundation::IAsyncOperation<abi_audio::AudioPlaybackConnectionOpenResult*>>
      operation;
  winplat::Check(Checked(object_).OpenAsync(operation.put()));
  return winplat::FromAbi<AudioPlaybackConnectionOpenResult>(operation, &OpenResultFromAbi);
}

event_token AudioPlaybackConnection::StateChanged(StateChangedHandler handler) const {
  auto& connection = Checked(object_);
  if (!handler) winplat::Throw(E_INVALIDARG);
  // The sender is this seam object while it lives (the library finds its entry by ==); the
  // handler does not keep it alive, so that the system's connection and ours do not hold
  // each other.
  std::weak_ptr<detail::AudioPlaybackConnectionObject> weak = object_;
  return winplat::AddEvent(
      &connection, &abi_audio::IAudioPlaybackConnection::add_StateChanged,
      [weak, handler = std::move(handler)](abi_audio::IAudioPlaybackConnection*, IInspectable*) {
        std::shared_ptr<detail::AudioPlaybackConnectionObject> strong = weak.lock();
        if (!strong) return;
        handler(AudioPlaybackConnection(std::move(strong)), nullptr);
      });
}

void AudioPlaybackConnection::StateChanged(event_token token) const {
  if (!object_) return;
  winplat::RemoveEvent(object_->abi.get(), &abi_audio::IAudioPlaybackConnection::remove_StateChanged,
                       token);
}

void AudioPlaybackConnection::Close() const {
  if (!object_) return;
  winplat::Check(object_->abi.as<ABI::Windows::Foundation::IClosable>()->Close());
}

}  // namespace plat
