// Control API: Wi-Fi Direct in the simulated world: the PC's Wi-Fi Direct adapter with the
// publishers and listeners the library makes on it, and phones that ask to connect, each with
// its association endpoints (AEP) and their pairings. docs/sim-wifidirect.md is the manual.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/World.h"

namespace sim {

// ---- The PC's adapter -------------------------------------------------------------------
//
// Statuses and errors are the platform's values: WiFiDirectAdvertisementPublisherStatus
// 0 Created, 1 Started, 2 Stopped, 3 Aborted; WiFiDirectError 0 Success, 1 RadioNotAvailable,
// 2 ResourceInUse.

// One status report of a publisher: after `delayMs` of world time the publisher takes
// `status` and reports it with `error`.
struct SIM_API PublisherStatusStep {
  std::int32_t status = 1;
  std::int32_t error = 0;
  std::uint32_t delayMs = 0;
};

struct SIM_API WiFiDirectAdapterConfig {
  // false: no Wi-Fi Direct capable adapter, or its radio is off. Start then reports Aborted
  // with RadioNotAvailable.
  bool radioAvailable = true;
  // What a publisher reports after Start, in order (each delay counted from Start).
  std::vector<PublisherStatusStep> startSteps = {PublisherStatusStep{}};
};

SIM_API WiFiDirectAdapterConfig GetWiFiDirectAdapter();
SIM_API void SetWiFiDirectAdapter(const WiFiDirectAdapterConfig& config);

// Every publisher the library made, oldest first.
struct SIM_API WiFiDirectPublisherInfo {
  std::int32_t status = 0;
  std::int32_t listenStateDiscoverability = 0;  // 0 None, 1 Normal, 2 Intensive
  bool autonomousGroupOwner = false;
  std::size_t statusHandlers = 0;  // StatusChanged handlers registered now
  std::uint32_t starts = 0;        // Start calls that started it
};
SIM_API std::vector<WiFiDirectPublisherInfo> WiFiDirectPublishers();

// The platform changes the status of every publisher that is Started by itself (the radio
// goes away: 3 with 1; the adapter is taken: 3 with 2) and reports it after `delayMs`. With
// `onlyStarted` false every publisher that exists reports, whatever its status (a repeated
// report). Returns how many publishers report.
SIM_API int ReportPublisherStatus(std::int32_t status, std::int32_t error,
                                  std::uint32_t delayMs = 0, bool onlyStarted = true);

struct SIM_API WiFiDirectListenerInfo {
  std::size_t requestHandlers = 0;  // ConnectionRequested handlers registered now
};
// Every listener that still exists (the library holds it), oldest first.
SIM_API std::vector<WiFiDirectListenerInfo> WiFiDirectListeners();

// ---- Phones -------------------------------------------------------------------------------

// One association endpoint of a phone: how Windows knows the phone over one protocol. All
// AEPs of a phone share its address.
struct SIM_API AssociationEndpointConfig {
  std::string id;  // UTF-8; empty: derived from the phone's id ("<phone id>#<n>")
  std::string name;  // empty: the phone's name
  bool isEnabled = true;
  bool isDefault = false;
  bool hasPairingObject = true;
  bool paired = false;
  // DeviceUnpairingResultStatus UnpairAsync gives for a paired endpoint; 0 unpairs it.
  std::int32_t unpairStatus = 0;
};

struct SIM_API WiFiDirectPhoneConfig {
  // The id of the phone's device information in its connection request, which
  // WiFiDirectDevice.FromIdAsync takes.
  std::string deviceId = "WiFiDirect#a2:b3:c4:d5:e6:f7";
  std::string name = "Phone";
  // System.Devices.Aep.DeviceAddress of its endpoints.
  std::string aepAddress = "a2:b3:c4:d5:e6:f7";
  // Its endpoints; the first one is the requester itself.
  std::vector<AssociationEndpointConfig> endpoints = {AssociationEndpointConfig{}};
  // true: the phone refuses a connection (FromIdAsync gives none) while any of its
  // endpoints is still paired: a pairing left from an earlier connection.
  bool refusesWhilePaired = false;
  // false: the phone never accepts a connection.
  bool accepts = true;
};

// Adds (or replaces, by device id) a phone in Wi-Fi Direct range.
SIM_API void AddWiFiDirectPhone(const WiFiDirectPhoneConfig& config);
SIM_API void RemoveWiFiDirectPhone(const std::string& deviceId);

// The phone asks the PC to connect: every listener reports the request to the handlers
// registered now, after `delayMs`. Returns how many listeners report it.
SIM_API int RequestWiFiDirectConnection(const std::string& deviceId, std::uint32_t delayMs = 0);

// The phone leaves (false) or comes back (true): every open connection to it changes its
// status and reports ConnectionStatusChanged. Returns how many connections report it.
SIM_API int SetWiFiDirectPhoneConnected(const std::string& deviceId, bool connected);

// Paired state of an endpoint (by its id; false for an unknown one), and setting it.
SIM_API bool IsAepPaired(const std::string& endpointId);
SIM_API bool SetAepPaired(const std::string& endpointId, bool paired);

// ---- What the library asked ---------------------------------------------------------------

// Every WiFiDirectDevice.FromIdAsync that completed, in order.
struct SIM_API WiFiDirectConnectAttempt {
  std::string deviceId;
  std::int32_t groupOwnerIntent = 0;
  bool connected = false;
};
SIM_API std::vector<WiFiDirectConnectAttempt> WiFiDirectConnectAttempts();

// Every association endpoint lookup by address (FindAllAsync with a filter that begins with
// System.Devices.Aep.DeviceAddress:), in
// order: the filter text, the kind asked for (DeviceInformationKind; -1 for the form without
// a kind), the additional properties and the number of matches.
struct SIM_API AepLookup {
  std::string filter;
  std::int32_t kind = -1;
  std::vector<std::string> properties;
  std::size_t matches = 0;
};
SIM_API std::vector<AepLookup> AepLookups();

// Connections the library holds open now (FromIdAsync results not yet closed).
SIM_API std::size_t OpenWiFiDirectConnections();

}  // namespace sim
