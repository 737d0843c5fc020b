// Pairing in the simulated world: the pairing objects of known LE and classic devices, their
// paired state, unpairing, and custom pairing ceremonies that raise the requests the device
// is configured to make.
#include <atomic>
#include <mutex>
#include <vector>

#include "ble/Devices.h"
#include "core/SimKit.h"
#include "plat/DevicePairing.h"

namespace plat::detail {

// Models pairing as state kept per device address and radio type, read through FindPairing and
// written through ChangePairing. A DeviceInformation hands out a pairing object that holds just
// this identity, or an areaPairing that answers instead, so paired state is looked up again on
// each question. Custom pairing runs through RunCeremony: it raises the configured requests one
// after another to the registered handlers, reads each answer, and marks the device paired if none
// is refused. Handlers must therefore be added before the operation runs. Every ceremony, whatever
// its result, ends in a shared log that tests can read and clear.
struct CustomPairingObject {
  std::uint64_t address = 0;
  bool classic = false;
  sim::detail::EventSource<DeviceInformationCustomPairing, DevicePairingRequestedEventArgs>
      requested;
};

// One request of a ceremony, shared between RunCeremony and the event args given to the handlers.
// Handlers answer by setting accepted; the ceremony reads it back from the same object.
struct PairingRequestObject {
  DevicePairingKinds kind = DevicePairingKinds::None;
  std::u16string pin;
  // Atomic because a handler may pass the args on and accept from another thread while the
  // ceremony reads the flag.
  std::atomic<bool> accepted{false};
};

}  // namespace plat::detail

namespace sim {

namespace {

struct Attempts {
  std::mutex mu;
  std::vector<PairingAttempt> list;  // guarded by mu
};

// Created on first use and never deleted, so a ceremony that finishes during process exit still
// finds a live mutex and list.
Attempts& TheAttempts() {
  static Attempts* attempts = new Attempts();
  return *attempts;
}

void Record(PairingAttempt attempt) {
  std::lock_guard<std::mutex> lock(TheAttempts().mu);
  TheAttempts().list.push_back(std::move(attempt));
}

// The ceremony of one PairAsync, run when its operation completes (on the completing thread,
// with no lock of the world held while the handlers run).
plat::DevicePairingResult RunCeremony(
    const std::shared_ptr<plat::detail::CustomPairingObject>& custom, std::uint32_t kinds,
    plat::DevicePairingProtectionLevel level) {
  using Status = plat::DevicePairingResultStatus;
  // Filled in step by step, so an early return records just what had happened by then.
  PairingAttempt attempt;
  attempt.address = custom->address;
  attempt.classic = custom->classic;
  attempt.kindsOffered = kinds;
  attempt.minProtectionLevel = static_cast<std::int32_t>(level);
  // Each way out of the ceremony goes through finish, which is what puts exactly one entry in the
  // log per run. It captures attempt by reference and so sees the requests added after this point.
  auto finish = [&attempt](Status status) {
    attempt.status = static_cast<std::int32_t>(status);
    Record(attempt);
    return plat::DevicePairingResult(status, status == Status::Paired
                                                 ? plat::DevicePairingProtectionLevel::Encryption
                                                 : plat::DevicePairingProtectionLevel::None);
  };

  auto config = detail::FindPairing(custom->address, custom->classic);
  if (!config) return finish(Status::NotReadyToPair);  // the device is gone
  // The order of these checks decides the result when several apply: a paired device offered no
  // kinds reports AlreadyPaired, not NoSupportedProfiles.
  if (config->paired) return finish(Status::AlreadyPaired);
  if (kinds == 0) return finish(Status::NoSupportedProfiles);
  // A handler is needed just when the device has requests to make; with an empty list it pairs
  // without one.
  if (!config->requests.empty() && custom->requested.Count() == 0) {
    return finish(Status::RequiredHandlerNotRegistered);
  }
  plat::DeviceInformationCustomPairing sender(custom);
  // The first refusal ends the ceremony and later requests are not raised. With three configured
  // requests and the second refused, requestKinds holds two entries, accepted holds true and
  // false, and the status is RejectedByHandler.
  for (const auto& request : config->requests) {
    auto object = std::make_shared<plat::detail::PairingRequestObject>();
    object->kind = static_cast<plat::DevicePairingKinds>(request.kind);
    object->pin = detail::Utf16(request.pin);
    custom->requested.Raise(sender, plat::DevicePairingRequestedEventArgs(object));
    // Read once, as soon as Raise returns. An Accept that arrives later changes neither the result
    // nor the log.
    bool accepted = object->accepted.load();
    attempt.requestKinds.push_back(request.kind);
    attempt.accepted.push_back(accepted);
    if (!accepted) return finish(Status::RejectedByHandler);
  }
  // A configured status other than 0 replaces success, but only after the requests were accepted;
  // the device then stays unpaired.
  if (config->pairStatus != 0) return finish(static_cast<Status>(config->pairStatus));
  // Handlers have run since the lookup above, so the device may have gone meanwhile. ChangePairing
  // then returns false and the ceremony reports NotReadyToPair.
  bool known = detail::ChangePairing(custom->address, custom->classic,
                                     [](PairingConfig& pairing) { pairing.paired = true; });
  return finish(known ? Status::Paired : Status::NotReadyToPair);
}

}  // namespace

// Keeps the low 48 bits of the address, the size of a Bluetooth address: 0x1AABBCCDDEEFF is looked
// up as 0xAABBCCDDEEFF. An unknown device counts as not paired.
bool IsPaired(std::uint64_t address, bool classic) {
  auto config = detail::FindPairing(address & 0xFFFFFFFFFFFFull, classic);
  return config && config->paired;
}

// Sets the state directly: no request is raised and no attempt is logged. Returns what
// ChangePairing reports for the masked address.
bool SetPaired(std::uint64_t address, bool paired, bool classic) {
  return detail::ChangePairing(address & 0xFFFFFFFFFFFFull, classic,
                               [paired](PairingConfig& pairing) { pairing.paired = paired; });
}

// Returns a copy made under the lock, so the caller can walk it while further ceremonies add
// entries.
std::vector<PairingAttempt> PairingAttempts() {
  std::lock_guard<std::mutex> lock(TheAttempts().mu);
  return TheAttempts().list;
}

void ClearPairingAttempts() {
  std::lock_guard<std::mutex> lock(TheAttempts().mu);
  TheAttempts().list.clear();
}

}  // namespace sim

namespace plat {

// Gives an empty pairing object when there is no device behind this one, or when the device is
// configured to have none. An areaPairing takes precedence, and then address and classic stay at
// their defaults because the area answers for itself.
DeviceInformationPairing DeviceInformation::Pairing() const {
  sim::detail::ThrowIfInjected("DeviceInformation.Pairing");
  if (!object_) return DeviceInformationPairing();
  if (object_->areaPairing) {
    if (!object_->areaPairing->HasPairingObject()) return DeviceInformationPairing();
    auto pairing = std::make_shared<detail::DeviceInformationPairingObject>();
    pairing->areaPairing = object_->areaPairing;
    return DeviceInformationPairing(std::move(pairing));
  }
  auto config = sim::detail::FindPairing(object_->address, object_->classic);
  if (!config || !config->hasPairingObject) return DeviceInformationPairing();
  auto pairing = std::make_shared<detail::DeviceInformationPairingObject>();
  pairing->address = object_->address;
  pairing->classic = object_->classic;
  return DeviceInformationPairing(std::move(pairing));
}

bool DeviceInformationPairing::IsPaired() const {
  sim::detail::ThrowIfInjected("DeviceInformationPairing.IsPaired");
  if (!object_) return false;
  if (object_->areaPairing) return object_->areaPairing->IsPaired();
  auto config = sim::detail::FindPairing(object_->address, object_->classic);
  return config && config->paired;
}

// Not the plain opposite of IsPaired: for an empty object or a device that is gone, both return
// false.
bool DeviceInformationPairing::CanPair() const {
  sim::detail::ThrowIfInjected("DeviceInformationPairing.CanPair");
  if (!object_) return false;
  if (object_->areaPairing) return !object_->areaPairing->IsPaired();
  auto config = sim::detail::FindPairing(object_->address, object_->classic);
  return config && !config->paired;
}

DevicePairingProtectionLevel DeviceInformationPairing::ProtectionLevel() const {
  sim::detail::ThrowIfInjected("DeviceInformationPairing.ProtectionLevel");
  // Goes through the public IsPaired, so a failure injected for that call surfaces here too.
  return IsPaired() ? DevicePairingProtectionLevel::Encryption
                    : DevicePairingProtectionLevel::None;
}

IAsyncOperation<DeviceUnpairingResult> DeviceInformationPairing::UnpairAsync() const {
  // Copies what the operation needs out of the object now, because the lambda may run after this
  // wrapper is gone.
  std::uint64_t address = object_ ? object_->address : 0;
  bool classic = object_ ? object_->classic : false;
  bool valid = static_cast<bool>(object_);
  auto area = object_ ? object_->areaPairing : nullptr;
  return sim::detail::StartOperation<DeviceUnpairingResult>(
      "DeviceInformationPairing.UnpairAsync",
      [address, classic, valid, area]() -> DeviceUnpairingResult {
        using Status = DeviceUnpairingResultStatus;
        if (!valid) return DeviceUnpairingResult(Status::Failed);
        if (area) return DeviceUnpairingResult(area->Unpair());
        Status status = Status::Failed;  // stays so when the device is gone
        // Test and change happen in one callback, so the decision rests on the state being
        // changed. AlreadyUnpaired comes before a configured unpairStatus, and a configured status
        // leaves the device paired.
        sim::detail::ChangePairing(address, classic, [&status](sim::PairingConfig& pairing) {
          if (!pairing.paired) {
            status = Status::AlreadyUnpaired;
          } else if (pairing.unpairStatus != 0) {
            status = static_cast<Status>(pairing.unpairStatus);
          } else {
            pairing.paired = false;
            status = Status::Unpaired;
          }
        });
        return DeviceUnpairingResult(status);
      });
}

DeviceInformationCustomPairing DeviceInformationPairing::Custom() const {
  sim::detail::ThrowIfInjected("DeviceInformationPairing.Custom");
  if (!object_) return DeviceInformationCustomPairing();
  // The custom object is made once and then shared: handlers added through one result of Custom()
  // must be there when PairAsync is called on another. The lock keeps two threads from each
  // creating one.
  std::lock_guard<std::mutex> lock(object_->mu);
  if (!object_->custom) {
    object_->custom = std::make_shared<detail::CustomPairingObject>();
    object_->custom->address = object_->address;
    object_->custom->classic = object_->classic;
  }
  return DeviceInformationCustomPairing(object_->custom);
}

event_token DeviceInformationCustomPairing::PairingRequested(PairingRequestedHandler handler) {
  sim::detail::ThrowIfInjected("DeviceInformationCustomPairing.PairingRequested(add)");
  if (!object_ || !handler) {
    throw hresult_error(E_INVALIDARG, u"The parameter is incorrect.");
  }
  // A failure a handler raises goes back to the platform as its result: the ceremony treats
  // the request as not accepted.
  return object_->requested.Add(
      [handler = std::move(handler)](const DeviceInformationCustomPairing& sender,
                                     const DevicePairingRequestedEventArgs& args) {
        try {
          handler(sender, args);
        } catch (...) {
        }
      });
}

void DeviceInformationCustomPairing::PairingRequested(event_token token) {
  sim::detail::ThrowIfInjected("DeviceInformationCustomPairing.PairingRequested(remove)");
  if (object_) object_->requested.Remove(token);
}

IAsyncOperation<DevicePairingResult> DeviceInformationCustomPairing::PairAsync(
    DevicePairingKinds kinds) {
  return PairAsync(kinds, DevicePairingProtectionLevel::Default);
}

IAsyncOperation<DevicePairingResult> DeviceInformationCustomPairing::PairAsync(
    DevicePairingKinds kinds, DevicePairingProtectionLevel minProtectionLevel) {
  auto custom = object_;
  // Thrown at the call itself, before any operation exists, unlike UnpairAsync, which reports an
  // empty object through its result.
  if (!custom) throw hresult_error(E_ILLEGAL_METHOD_CALL, u"The object is not valid.");
  auto flags = static_cast<std::uint32_t>(kinds);
  return sim::detail::StartOperation<DevicePairingResult>(
      "DeviceInformationCustomPairing.PairAsync",
      [custom, flags, minProtectionLevel]() -> DevicePairingResult {
        return sim::RunCeremony(custom, flags, minProtectionLevel);
      });
}

DevicePairingKinds DevicePairingRequestedEventArgs::PairingKind() const {
  sim::detail::ThrowIfInjected("DevicePairingRequestedEventArgs.PairingKind");
  return object_ ? object_->kind : DevicePairingKinds::None;
}

std::u16string DevicePairingRequestedEventArgs::Pin() const {
  sim::detail::ThrowIfInjected("DevicePairingRequestedEventArgs.Pin");
  return object_ ? object_->pin : std::u16string();
}

void DevicePairingRequestedEventArgs::Accept() {
  sim::detail::ThrowIfInjected("DevicePairingRequestedEventArgs.Accept");
  if (object_) object_->accepted = true;
}

// Accepts just as the overload without a PIN does; the text passed in is not compared with the
// request's pin.
void DevicePairingRequestedEventArgs::Accept(const std::u16string&) {
  sim::detail::ThrowIfInjected("DevicePairingRequestedEventArgs.Accept");
  if (object_) object_->accepted = true;
}

}  // namespace plat
