// Wi-Fi Direct: the PC advertises as group owner, a phone with a pairing left from an earlier
// connection asks to connect, is unpaired, retried and connected, then leaves; the host stops.
#include <cstdint>

#include "Demo.h"
#include "sim/WiFiDirect.h"
#include "sim/World.h"

DEMO_SCENE(60, wifi_direct, "Wi-Fi Direct with the PC as group owner") {
  const auto& api = demo.api();

  demo.Step("The host starts Wi-Fi Direct");
  demo.Say("The PC advertises itself as autonomous group owner, discoverable with intensive "
           "listening; once the publisher reports Started it listens for connection requests.");
  api.wifidirect_start();
  demo.Settle();
  auto publishers = sim::WiFiDirectPublishers();
  demo.Expect(!publishers.empty() && publishers.back().status == 1 &&
                  publishers.back().autonomousGroupOwner,
              "the publisher runs as autonomous group owner");
  demo.Expect(sim::WiFiDirectListeners().size() == 1, "one connection listener");

  demo.Step("A phone that was connected before asks to connect");
  sim::WiFiDirectPhoneConfig phone;
  phone.deviceId = "WiFiDirect#5e:0a:11:8c:42:d7";
  phone.name = "Pixel 9";
  phone.aepAddress = "5e:0a:11:8c:42:d7";
  phone.refusesWhilePaired = true;
  phone.endpoints = {sim::AssociationEndpointConfig{}, sim::AssociationEndpointConfig{}};
  phone.endpoints[0].paired = true;
  phone.endpoints[0].isDefault = true;
  phone.endpoints[1].name = "Pixel 9 (services)";
  phone.endpoints[1].hasPairingObject = false;
  sim::AddWiFiDirectPhone(phone);
  demo.Say("Its old association endpoint pairing makes it refuse the first connect. The "
           "library finds its endpoints by address, unpairs them and tries once more.");
  sim::RequestWiFiDirectConnection(phone.deviceId);
  demo.Wait(1000);
  demo.Settle();
  auto attempts = sim::WiFiDirectConnectAttempts();
  demo.Say("%u connect attempt(s), group owner intent %d.", static_cast<unsigned>(attempts.size()),
           attempts.empty() ? -1 : static_cast<int>(attempts.back().groupOwnerIntent));
  demo.Expect(attempts.size() == 2 && !attempts[0].connected && attempts[1].connected,
              "refused once, connected on the retry");
  demo.Expect(!sim::IsAepPaired(phone.deviceId), "the stale pairing is gone");

  demo.Step("The phone leaves");
  sim::SetWiFiDirectPhoneConnected(phone.deviceId, false);
  demo.Settle();
  demo.Say("The connection reports Disconnected: the state goes back from 2 to 1.");

  demo.Step("The host stops Wi-Fi Direct");
  api.wifidirect_stop();
  demo.Settle();
  demo.Expect(sim::WiFiDirectListeners().empty() && sim::OpenWiFiDirectConnections() == 0,
              "listener gone, connection closed");
  sim::RemoveWiFiDirectPhone(phone.deviceId);
}
