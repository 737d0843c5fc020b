// Pairing of devices (Windows.Devices.Enumeration): pairing kinds, protection levels, the
// results of pairing and unpairing, and custom pairing with its pairing requests.
//
// Objects are value handles: copies refer to the same platform object, a default-constructed
// handle is "none" (tests false). Every member may raise plat::hresult_error.
//
// Threads: PairingRequested is raised on a platform worker thread while PairAsync runs; the
// ceremony goes on once the handler returns, so a handler accepts (or not) before returning.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/Async.h"
#include "plat/Foundation.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// Flags: the confirmations a caller is able to handle.
enum class DevicePairingKinds : std::uint32_t {
  None = 0,
  ConfirmOnly = 1,
  DisplayPin = 2,
  ProvidePin = 4,
  ConfirmPinMatch = 8,
  ProvidePasswordCredential = 16,
};
constexpr DevicePairingKinds operator|(DevicePairingKinds a, DevicePairingKinds b) {
  return static_cast<DevicePairingKinds>(static_cast<std::uint32_t>(a) |
                                         static_cast<std::uint32_t>(b));
}

enum class DevicePairingProtectionLevel : std::int32_t {
  Default = 0,
  None = 1,
  Encryption = 2,
  EncryptionAndAuthentication = 3,
};

enum class DevicePairingResultStatus : std::int32_t {
  Paired = 0,
  NotReadyToPair = 1,
  NotPaired = 2,
  AlreadyPaired = 3,
  ConnectionRejected = 4,
  TooManyConnections = 5,
  HardwareFailure = 6,
  AuthenticationTimeout = 7,
  AuthenticationNotAllowed = 8,
  AuthenticationFailure = 9,
  NoSupportedProfiles = 10,
  ProtectionLevelCouldNotBeMet = 11,
  AccessDenied = 12,
  InvalidCeremonyData = 13,
  PairingCanceled = 14,
  OperationAlreadyInProgress = 15,
  RequiredHandlerNotRegistered = 16,
  RejectedByHandler = 17,
  RemoteDeviceHasAssociation = 18,
  Failed = 19,
};

enum class DeviceUnpairingResultStatus : std::int32_t {
  Unpaired = 0,
  AlreadyUnpaired = 1,
  OperationAlreadyInProgress = 2,
  AccessDenied = 3,
  Failed = 4,
};

class PLAT_API DevicePairingResult {
 public:
  DevicePairingResult() = default;
  DevicePairingResult(DevicePairingResultStatus status, DevicePairingProtectionLevel used)
      : status_(status), protectionLevelUsed_(used) {}
  DevicePairingResultStatus Status() const { return status_; }
  DevicePairingProtectionLevel ProtectionLevelUsed() const { return protectionLevelUsed_; }

 private:
  DevicePairingResultStatus status_ = DevicePairingResultStatus::Failed;
  DevicePairingProtectionLevel protectionLevelUsed_ = DevicePairingProtectionLevel::None;
};

class PLAT_API DeviceUnpairingResult {
 public:
  DeviceUnpairingResult() = default;
  explicit DeviceUnpairingResult(DeviceUnpairingResultStatus status) : status_(status) {}
  DeviceUnpairingResultStatus Status() const { return status_; }

 private:
  DeviceUnpairingResultStatus status_ = DeviceUnpairingResultStatus::Failed;
};

namespace detail {
struct CustomPairingObject;
struct PairingRequestObject;
}  // namespace detail

// One confirmation the ceremony asks for.
class PLAT_API DevicePairingRequestedEventArgs {
 public:
  explicit DevicePairingRequestedEventArgs(std::shared_ptr<detail::PairingRequestObject> o)
      : object_(std::move(o)) {}

  DevicePairingKinds PairingKind() const;
  // The PIN to show or compare; empty for kinds without one.
  std::u16string Pin() const;
  void Accept();
  void Accept(const std::u16string& pin);

 private:
  std::shared_ptr<detail::PairingRequestObject> object_;
};

class PLAT_API DeviceInformationCustomPairing {
 public:
  using PairingRequestedHandler =
      TypedEventHandler<DeviceInformationCustomPairing, DevicePairingRequestedEventArgs>;

  DeviceInformationCustomPairing() = default;
  explicit DeviceInformationCustomPairing(std::shared_ptr<detail::CustomPairingObject> o)
      : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  event_token PairingRequested(PairingRequestedHandler handler);
  void PairingRequested(event_token token);

  // Runs the pairing ceremony offering `kinds`; without a protection level the platform's
  // default applies.
  IAsyncOperation<DevicePairingResult> PairAsync(DevicePairingKinds kinds);
  IAsyncOperation<DevicePairingResult> PairAsync(DevicePairingKinds kinds,
                                                 DevicePairingProtectionLevel minProtectionLevel);

  const std::shared_ptr<detail::CustomPairingObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::CustomPairingObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
