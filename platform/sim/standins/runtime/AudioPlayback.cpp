// Windows.Media.Audio.AudioPlaybackConnection of the simulated world (plat/AudioPlayback.h)
// through the binary interface: the statics (the device selector, TryCreateFromId) and the
// connections with their start, open and its result, state, state changes and close. The
// blocking Start and Open, which the seam does not offer, answer E_NOTIMPL.
//
// Identity: the same seam connection is always the same ABI object while the product holds it
// (StateChanged's sender), through an AbiIdentityMap.
#include "runtime/kit/Abi.h"

#include "windows.media.audio.h"

#include <utility>

#include "Component.h"
#include "plat/AudioPlayback.h"
#include "runtime/kit/AbiIdentity.h"
#include "runtime/kit/AbiOperation.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/HString.h"

namespace standins {
namespace {

namespace audio = ABI::Windows::Media::Audio;
namespace wf = ABI::Windows::Foundation;
using winplat::ComPtr;
using winplat::Guard;

using OpenOperation = wf::IAsyncOperation<audio::AudioPlaybackConnectionOpenResult*>;
using StateChangedHandler = wf::ITypedEventHandler<audio::AudioPlaybackConnection*, IInspectable*>;

// Wraps simulated audio playback connections as COM objects, so each call converts its arguments,
// goes to the plat object held inside and converts the answer back. Control enters at
// ConnectionStatics, whose TryCreateFromId leads through AbiOf to a ConnectionObject; from there
// OpenAsync yields an OpenResultObject. State change callbacks run the other way, from the plat
// connection through AbiOf to the caller's delegate. The shared state is the map behind
// Connections(), which AbiOf fills and the ConnectionObject destructor clears.
class OpenResultObject final : public winplat::Implements<audio::IAudioPlaybackConnectionOpenResult> {
 public:
  explicit OpenResultObject(plat::AudioPlaybackConnectionOpenResult result) : result_(result) {}

  HRESULT STDMETHODCALLTYPE get_Status(audio::AudioPlaybackConnectionOpenResultStatus* value) override {
    // The cast carries the number across unchanged, so both enums have to number their members
    // alike: a plat status of 2 comes out as ABI value 2, whatever either side calls it.
    return Guard([&] { *value = static_cast<audio::AudioPlaybackConnectionOpenResultStatus>(result_.Status()); },
                 value);
  }
  HRESULT STDMETHODCALLTYPE get_ExtendedError(HRESULT* value) override {
    // Two HRESULTs are in play: *value receives the error recorded for the open, while the return
    // value speaks for this read alone.
    return Guard([&] { *value = static_cast<HRESULT>(result_.ExtendedError()); }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Media.Audio.AudioPlaybackConnectionOpenResult";
  }

 private:
  const plat::AudioPlaybackConnectionOpenResult result_;
};

// Declared ahead because the map type and AbiOf both name the class before its body, and the body
// in turn calls both of them.
class ConnectionObject;

// The map is made on the first call and deliberately not deleted, so a ConnectionObject released
// late, during process exit, can still call Forget on it from its destructor.
winplat::AbiIdentityMap<ConnectionObject>& Connections() {
  static auto* map = new winplat::AbiIdentityMap<ConnectionObject>();  // used until the process ends
  return *map;
}

// The ABI object of a seam connection, the same one while it is alive; null for none.
ComPtr<ConnectionObject> AbiOf(const plat::AudioPlaybackConnection& connection);

class ConnectionObject final : public winplat::Implements<audio::IAudioPlaybackConnection, wf::IClosable> {
 public:
  // Within this code AbiOf is the place that constructs these. Making one directly would bypass
  // the map and give the same plat connection a second ABI identity.
  explicit ConnectionObject(plat::AudioPlaybackConnection connection) : connection_(std::move(connection)) {}
  // The body runs before connection_ is destroyed, so the object pointer that AbiOf used as the
  // key can still be read here. Without this the map would keep an entry for an object that no
  // longer exists.
  ~ConnectionObject() override { Connections().Forget(connection_.object().get(), this); }

  HRESULT STDMETHODCALLTYPE Start() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE StartAsync(wf::IAsyncAction** operation) override {
    // detach() gives up the smart pointer's reference without releasing it, so the caller owns the
    // action and has to release it.
    return Guard([&] { *operation = winplat::ToAbiAction<wf::IAsyncAction>(connection_.StartAsync()).detach(); },
                 operation);
  }
  HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(connection_.DeviceId()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_State(audio::AudioPlaybackConnectionState* value) override {
    return Guard([&] { *value = static_cast<audio::AudioPlaybackConnectionState>(connection_.State()); }, value);
  }
  HRESULT STDMETHODCALLTYPE Open(audio::IAudioPlaybackConnectionOpenResult** result) override {
    // Cleared before refusing, so a caller that ignores the HRESULT finds null and not a stale
    // pointer. A null result argument is tolerated.
    if (result) *result = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenAsync(OpenOperation** operation) override {
    return Guard([&] {
      *operation = winplat::ToAbi<OpenOperation>(
                       connection_.OpenAsync(),
                       [](const plat::AudioPlaybackConnectionOpenResult& result)
                           -> audio::IAudioPlaybackConnectionOpenResult* {
                         // Results are not kept in an identity map: each conversion makes a new
                         // OpenResultObject and passes its reference on through detach().
                         return winplat::MakeComObject<OpenResultObject>(result).detach();
                       })
                       .detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(StateChangedHandler* handler, EventRegistrationToken* token) override {
    return Guard([&] {
      // Checked before subscribing, so a null handler leaves no registration behind in the plat
      // connection.
      if (!handler) winplat::Throw(E_INVALIDARG);
      // The seam keeps the delegate alive for as long as it holds the handler.
      token->value = connection_.StateChanged(
          [keep = ComPtr<StateChangedHandler>(handler)](const plat::AudioPlaybackConnection& sender,
                                                         const std::nullptr_t&) {
            // The sender is looked up at the time of the event and this object is not captured, so
            // a registration does not by itself keep the ABI object alive. If the caller has
            // released it meanwhile, AbiOf makes a new one; the local pointer holds it for the
            // duration of Invoke.
            auto abiSender = AbiOf(sender);
            keep->Invoke(abiSender.get(), nullptr);
          }).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    // StateChanged is overloaded: given a handler it subscribes, given a token it unsubscribes.
    // The number makes a round trip, so if subscribing stored 7 in the caller's token, passing
    // that token here rebuilds plat::event_token{7}.
    return Guard([&] { connection_.StateChanged(plat::event_token{token.value}); });
  }
  // IClosable
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closes the plat connection only. This object keeps its place in the map until its last
    // reference goes and the destructor runs.
    return Guard([&] { connection_.Close(); });
  }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Media.Audio.AudioPlaybackConnection"; }

 private:
  // Target of the forwarded calls and also the source of the map key. It must refer to the same
  // plat object for the whole lifetime, or the destructor would forget the wrong key.
  plat::AudioPlaybackConnection connection_;
};

// Defined after the class because making a ConnectionObject needs the complete type. The key is
// the underlying object pointer, so two plat handles to one connection reach the same ABI object,
// and the lambda is there for the case where the map has no live one.
ComPtr<ConnectionObject> AbiOf(const plat::AudioPlaybackConnection& connection) {
  if (!connection) return nullptr;
  return Connections().Get(connection.object().get(),
                           [&] { return winplat::MakeComObject<ConnectionObject>(connection); });
}

class ConnectionStatics final : public StaticsFactory<audio::IAudioPlaybackConnectionStatics> {
 public:
  HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING* result) override {
    return Guard([&] { *result = winplat::DuplicateHString(plat::AudioPlaybackConnection::GetDeviceSelector()); },
                 result);
  }
  HRESULT STDMETHODCALLTYPE TryCreateFromId(HSTRING id, audio::IAudioPlaybackConnection** result) override {
    return Guard([&] {
      // When no connection comes back for the id, AbiOf returns null and *result becomes null, so
      // callers must test the pointer as well as the HRESULT.
      auto connection = plat::AudioPlaybackConnection::TryCreateFromId(winplat::HString::ToU16(id));
      *result = AbiOf(connection).detach();
    }, result);
  }
};

NATIVESIM_RUNTIME_CLASS(AudioPlaybackConnection, u"Windows.Media.Audio.AudioPlaybackConnection", [] {
  // The temporary from MakeComObject drops its reference at the end of this statement, so the
  // returned ComPtr has to hold one of its own.
  return ComPtr<IActivationFactory>(winplat::MakeComObject<ConnectionStatics>().get());
})

}  // namespace
}  // namespace standins
