// Wi-Fi Direct of the product under Wine, through the stand-in runtime component
// (NativeSimRuntime.dll, named in this program's manifest): the product activates the
// advertisement publisher, the connection listener and the connection parameters by their system
// names, reaches WiFiDirectDevice's statics and the requester's device information, and talks to
// them through the binary interface (status reports, connection requests, the asynchronous
// connect, the device's status changes), while the test plays the adapter and the phone through
// the control API, in real time. The results are the simulated suite's
// (tests/test_wifi_direct.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "RealPlatformFixture.h"
#include "sim/WiFiDirect.h"

using namespace realhost;

namespace {

using Messages = std::vector<std::string>;

constexpr const char* kPhoneId = "WiFiDirect#a2:b3:c4:d5:e6:f7";
constexpr const char* kListening = "{\"state\":1}";
constexpr const char* kConnected = "{\"state\":2}";

class WiFiDirect : public ProductTest {
 protected:
  // The unit's lines, in order.
  static Messages Lines() {
    Messages out;
    for (auto& line : rec().Logs()) {
      if (line.tag == "WiFiDirect") out.push_back(line.message);
    }
    return out;
  }
  static Messages States() {
    Messages out;
    for (auto& e : rec().EventsNamed("wifi_direct_state_changed")) out.push_back(e.payload);
    return out;
  }
  static bool Has(const std::string& message) {
    Messages lines = Lines();
    return std::find(lines.begin(), lines.end(), message) != lines.end();
  }
  // The lines are exactly the two runs `a` and `b` interleaved: what the host's call logs and
  // what the status handler logs on a platform thread meanwhile.
  static void ExpectInterleaved(const Messages& a, const Messages& b) {
    Messages lines = Lines();
    EXPECT_EQ(lines.size(), a.size() + b.size()) << ::testing::PrintToString(lines);
    Messages inA, inB;
    for (auto& line : lines) {
      (std::find(a.begin(), a.end(), line) != a.end() ? inA : inB).push_back(line);
    }
    EXPECT_EQ(inA, a);
    EXPECT_EQ(inB, b);
  }
  static sim::WiFiDirectPhoneConfig Phone() {
    sim::WiFiDirectPhoneConfig phone;
    phone.deviceId = kPhoneId;
    phone.name = "Pixel 9";
    phone.aepAddress = "a2:b3:c4:d5:e6:f7";
    return phone;
  }
  // Starts advertising; the publisher reports Started and the listener is registered.
  void StartListening() {
    api().wifidirect_start();
    ASSERT_TRUE(rec().WaitUntil([] { return States() == Messages{kListening}; }, 3s))
        << ::testing::PrintToString(Lines());
  }
};

TEST_F(WiFiDirect, StartPublishesAsAutonomousGroupOwnerAndListens) {
  StartListening();
  ExpectInterleaved({"Start", "New publisher", "Start publisher", "Start done"},
                    {"OnPublisherStatusChanged: 1, error: 0", "New listener", "Start listener",
                     "Start listener listenerOnConnectionRequestedToken=1"});
  // What the adapter was given through the system's interfaces.
  auto publishers = sim::WiFiDirectPublishers();
  ASSERT_EQ(publishers.size(), 1u);
  EXPECT_EQ(publishers[0].status, 1);
  EXPECT_EQ(publishers[0].listenStateDiscoverability, 2);
  EXPECT_TRUE(publishers[0].autonomousGroupOwner);
  EXPECT_EQ(publishers[0].statusHandlers, 1u);
  EXPECT_EQ(publishers[0].starts, 1u);
  auto listeners = sim::WiFiDirectListeners();
  ASSERT_EQ(listeners.size(), 1u);
  EXPECT_EQ(listeners[0].requestHandlers, 1u);
}

TEST_F(WiFiDirect, APhoneThatAsksIsConnectedAndStopEndsEverything) {
  sim::AddWiFiDirectPhone(Phone());
  StartListening();
  rec().Clear();

  ASSERT_EQ(sim::RequestWiFiDirectConnection(kPhoneId), 1);
  ASSERT_TRUE(rec().WaitUntil([] { return States() == Messages{kConnected}; }, 3s))
      << ::testing::PrintToString(Lines());
  EXPECT_EQ(Lines(), (Messages{"Connect to Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, aep:1",
                               "Connect to Pixel 9, id:WiFiDirect#a2:b3:c4:d5:e6:f7, Status:1"}));
  EXPECT_TRUE(rec().Errors().empty()) << ::testing::PrintToString(rec().Errors());
  // The connect asked to own the group, with the requester's id from its device information.
  auto attempts = sim::WiFiDirectConnectAttempts();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].deviceId, kPhoneId);
  EXPECT_EQ(attempts[0].groupOwnerIntent, 15);
  EXPECT_TRUE(attempts[0].connected);
  // The association endpoints were looked up by the requester's address, as endpoints.
  auto lookups = sim::AepLookups();
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].filter, "System.Devices.Aep.DeviceAddress:=\"a2:b3:c4:d5:e6:f7\"");
  EXPECT_EQ(lookups[0].kind, 5);
  EXPECT_TRUE(lookups[0].properties.empty());
  EXPECT_EQ(lookups[0].matches, 1u);
  EXPECT_EQ(sim::OpenWiFiDirectConnections(), 1u);

  // The device's status changes reach the library as the device it connected.
  ASSERT_EQ(sim::SetWiFiDirectPhoneConnected(kPhoneId, false), 1);
  ASSERT_TRUE(rec().WaitUntil([] { return States().size() == 2; }, 2s));
  ASSERT_EQ(sim::SetWiFiDirectPhoneConnected(kPhoneId, true), 1);
  ASSERT_TRUE(rec().WaitUntil([] { return States().size() == 3; }, 2s));
  EXPECT_EQ(States(), (Messages{kConnected, kListening, kConnected}));

  rec().Clear();
  api().wifidirect_stop();
  EXPECT_EQ(Lines(),
            (Messages{"Stop", "listener stop", "listener stop done",
                      "Disonnect WiFiDirect#a2:b3:c4:d5:e6:f7", "publisher StatusChanged stop",
                      "publisher stop", "publisher stop done", "Stop done"}));
  // The handler went before the publisher was stopped: only Stop's own state 0.
  EXPECT_EQ(States(), Messages{"{\"state\":0}"});
  auto publishers = sim::WiFiDirectPublishers();
  ASSERT_EQ(publishers.size(), 1u);
  EXPECT_EQ(publishers[0].status, 2);
  EXPECT_EQ(publishers[0].statusHandlers, 0u);
  EXPECT_EQ(sim::OpenWiFiDirectConnections(), 0u);
  // Nothing holds the listener any more: every reference the binary interface handed out was
  // given back.
  EXPECT_TRUE(rec().WaitUntil([] { return sim::WiFiDirectListeners().empty(); }, 2s))
      << sim::WiFiDirectListeners().size();
}

TEST_F(WiFiDirect, ARadioThatIsOffAbortsTheAdvertisement) {
  sim::WiFiDirectAdapterConfig adapter;
  adapter.radioAvailable = false;
  sim::SetWiFiDirectAdapter(adapter);
  api().wifidirect_start();
  ASSERT_TRUE(rec().WaitUntil([] { return States() == Messages{"{\"state\":3}"}; }, 3s))
      << ::testing::PrintToString(Lines());
  EXPECT_TRUE(Has("OnPublisherStatusChanged: 3, error: 1"));
  EXPECT_FALSE(Has("New listener"));
  EXPECT_TRUE(sim::WiFiDirectListeners().empty());
}

}  // namespace
