// Control API: the PC as GATT server, and phones around it acting as GATT centrals.
//
// The PC side is what the library publishes through GattServiceProvider: each provider it
// creates is recorded (service, characteristics, advertising parameters and status) and can
// be told how creation ends and how advertising goes. The phone side plays centrals: a phone
// connects to the PC's published service, subscribes to characteristics, writes to them and
// receives what the PC notifies.
//
// The default world: provider and characteristic creation succeed; StartAdvertising reports
// Started (Aborted when the adapter is absent, its radio is off, it lacks the peripheral role
// or BluetoothAdapterConfig::advertisingStarts is false); no phone is around.
//
// A phone keeps the order of its own traffic as a real central does: its writes are handed to
// the PC one at a time, the next one once the previous request is finished (its deferral is
// completed, or the handler returned without taking one).
//
// Call names for sim::SetOutcome (docs/sim-gatt-server.md lists them with what each honours):
// "GattServiceProvider.CreateAsync", "GattLocalService.CreateCharacteristicAsync",
// "GattServiceProvider.StartAdvertising", "GattServiceProvider.StopAdvertising",
// "GattServiceProvider.AdvertisementStatus", "GattServiceProvider.Service",
// "GattServiceProvider.AdvertisementStatusChanged.Raise" (the delivery of the status event:
// Hold, After, Never, Now apply to it),
// "GattLocalCharacteristic.SubscribedClients", "GattSubscribedClient.Session",
// "GattSession.DeviceId", "BluetoothDeviceId.Id",
// "GattWriteRequestedEventArgs.GetDeferral", "GattWriteRequestedEventArgs.Session",
// "GattWriteRequestedEventArgs.GetRequestAsync", "GattWriteRequest.Value",
// "GattWriteRequest.Respond", "Deferral.Complete",
// "GattLocalCharacteristic.NotifyValueForSubscribedClientAsync", and the adding of event
// handlers ("GattLocalCharacteristic.WriteRequested", "GattServiceProvider.AdvertisementStatusChanged",
// ...; removing one is "<name>.Remove").
//
// Every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/GattServer.h"
#include "sim/World.h"

namespace sim {

// ---- The PC's GATT service -------------------------------------------------------------

// The next `times` GattServiceProvider.CreateAsync calls complete with this Error (and no
// provider). Success clears what is still planned.
SIM_API void SetServiceProviderError(plat::BluetoothError error, int times = 1);
// The next `times` CreateCharacteristicAsync calls for the characteristic with this short UUID
// complete with this Error (and no characteristic).
SIM_API void SetLocalCharacteristicError(std::uint16_t shortUuid, plat::BluetoothError error,
                                         int times = 1);

struct SIM_API LocalCharacteristicRecord {
  std::uint32_t uuid = 0;        // first 32 bits of the UUID (the short id)
  std::uint32_t properties = 0;  // GattCharacteristicProperties bits
  std::int32_t writeProtection = 0;
  std::size_t subscribers = 0;
  std::size_t writeHandlers = 0;       // registered WriteRequested handlers
  std::size_t subscriberHandlers = 0;  // registered SubscribedClientsChanged handlers
};

struct SIM_API GattServiceRecord {
  std::uint64_t provider = 0;  // 1 for the first provider created, 2 for the next, ...
  bool released = false;       // the library holds it no more (the service is gone)
  std::uint32_t serviceUuid = 0;
  std::vector<LocalCharacteristicRecord> characteristics;  // in creation order
  std::size_t statusHandlers = 0;
  plat::GattServiceProviderAdvertisementStatus status =
      plat::GattServiceProviderAdvertisementStatus::Created;
  std::uint32_t startAdvertisingCalls = 0;
  std::uint32_t stopAdvertisingCalls = 0;
  // The parameters of the last StartAdvertising call.
  bool connectable = false;
  bool discoverable = false;
  std::vector<std::uint8_t> serviceData;
};

// Every provider the library created, oldest first.
SIM_API std::vector<GattServiceRecord> GattServices();
// The newest provider the library still holds, if any.
SIM_API std::optional<GattServiceRecord> CurrentGattService();

// Changes the advertisement status of a provider (0: the current one) and raises its status
// event with `error`, as the platform does when advertising starts, stops or is aborted.
// False when there is no such provider.
SIM_API bool SetAdvertisementStatus(plat::GattServiceProviderAdvertisementStatus status,
                                    plat::BluetoothError error = plat::BluetoothError::Success,
                                    std::uint64_t provider = 0);

// ---- Phones as centrals ----------------------------------------------------------------

struct SIM_API CentralConfig {
  std::uint64_t address = 0;  // identifies the phone in this API
  // The device id text the PC's platform gives its GATT session; empty: LeDeviceIdText(address).
  std::string deviceId;
  // The status every notification to this phone completes with.
  plat::GattCommunicationStatus notifyStatus = plat::GattCommunicationStatus::Success;
};

// The phone connects to the PC's current service. False when no service is published or it
// is not advertising connectable. A phone that is already connected is connected again
// (a new session).
SIM_API bool CentralConnect(const CentralConfig& config);
// Subscribes to (enables notifications or indications of) a characteristic of the service it
// is connected to, by short UUID (0x0722 "channel", 0x0726 "message"); the PC's platform raises
// SubscribedClientsChanged. False when not connected, no such characteristic, or already
// subscribed.
SIM_API bool CentralSubscribe(std::uint64_t address, std::uint16_t characteristic);
SIM_API bool CentralUnsubscribe(std::uint64_t address, std::uint16_t characteristic);
// Writes to a characteristic; the PC's platform raises WriteRequested. False when not connected
// or no such characteristic.
SIM_API bool CentralWrite(std::uint64_t address, std::uint16_t characteristic,
                          const std::vector<std::uint8_t>& bytes,
                          plat::GattWriteOption option = plat::GattWriteOption::WriteWithResponse);
// The phone ends its session (goes out of range, switches off): it is no longer subscribed
// to anything; SubscribedClientsChanged is raised for each characteristic it was subscribed
// to. False when it was not connected.
SIM_API bool CentralGoAway(std::uint64_t address);
SIM_API void SetCentralNotifyStatus(std::uint64_t address, plat::GattCommunicationStatus status);

struct SIM_API CentralWriteRecord {
  std::uint16_t characteristic = 0;
  std::vector<std::uint8_t> bytes;
  plat::GattWriteOption option = plat::GattWriteOption::WriteWithResponse;
  bool delivered = false;  // WriteRequested was raised for it
  bool responded = false;  // the PC called Respond
  bool finished = false;   // the request was finished (deferral completed, or none taken)
};

struct SIM_API CentralNotification {
  std::uint16_t characteristic = 0;
  std::vector<std::uint8_t> bytes;
};

// The phone's most recent writes and received notifications (the last 1000 of each, or as
// many as SetCentralRecordLimit says), oldest first, and the counts since it connected first.
SIM_API std::vector<CentralWriteRecord> CentralWrites(std::uint64_t address);
SIM_API std::vector<CentralNotification> CentralNotifications(std::uint64_t address);
SIM_API std::uint64_t CentralNotificationCount(std::uint64_t address);
SIM_API bool CentralConnected(std::uint64_t address);

// How many writes and how many notifications each phone keeps (1000 unless set): every phone,
// now and later; a lower number drops the older records at once, 0 keeps none (the counts
// still count). Each record holds its bytes: 100 phones of 512-byte messages keep about
// 100 MB at 1000. ResetGattServer leaves the number as it is.
SIM_API void SetCentralRecordLimit(std::size_t records);
SIM_API std::size_t CentralRecordLimit();

// Forgets every phone and every recorded provider, and what was planned for creation.
SIM_API void ResetGattServer();

}  // namespace sim
