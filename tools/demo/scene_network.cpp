// Network monitoring: the kind of network the PC is on, the Wi-Fi dropping and coming back,
// the user changing the network's category, and the PC sleeping through network changes.
#include <string>

#include "Demo.h"
#include "sim/Network.h"
#include "sim/World.h"

DEMO_SCENE(80, network, "Network connectivity and the network type") {
  const auto& api = demo.api();
  const std::string home = sim::Networks().empty() ? std::string() : sim::Networks()[0].id;

  demo.Step("The host asks what kind of network the PC is on");
  demo.Expect(!home.empty(), "the default world's network \"Home\"");
  demo.Say("The PC is on \"Home\", a private Wi-Fi network with internet access.");
  int type = api.GetCurrentNetWorkType();
  demo.Result("GetCurrentNetWorkType()", type);
  demo.Expect(type == 1, "1: private");

  demo.Step("The Wi-Fi drops");
  sim::SetNetworkConnectivity(home, 0);
  demo.Settle();
  demo.Say("The network-changed callback heard 0; no network is connected now.");
  type = api.GetCurrentNetWorkType();
  demo.Result("GetCurrentNetWorkType()", type);
  demo.Expect(type == -1, "-1: no network");

  demo.Step("The Wi-Fi comes back");
  sim::SetNetworkConnectivity(home, sim::kIpv4Internet | sim::kIpv4LocalNetwork);
  demo.Settle();
  demo.Say("The callback heard the connectivity bits (0x60: IPv4 local network and internet).");

  demo.Step("The user makes the network public");
  sim::SetNetworkCategory(home, sim::kCategoryPublic);
  demo.Settle();
  demo.Say("The library classified the networks, then told the host -1: ask again.");
  type = api.GetCurrentNetWorkType();
  demo.Result("GetCurrentNetWorkType()", type);
  demo.Expect(type == 0, "0: public");

  demo.Step("The PC goes to sleep while the Wi-Fi comes and goes");
  api.NetWorkHibernate();
  sim::SetNetworkConnectivity(home, 0);
  sim::SetNetworkConnectivity(home, sim::kIpv4Internet);
  sim::SetNetworkConnectivity(home, sim::kIpv4Internet | sim::kIpv4LocalNetwork);
  demo.Say("An IPv4 interface changes too: no network_state_changed_action while asleep.");
  sim::ChangeIpInterface(12);
  demo.Settle();
  demo.Say("The callback still hears every change; the \"has network\" line is logged once.");
  type = api.GetCurrentNetWorkType();
  demo.Result("GetCurrentNetWorkType()", type);
  demo.Expect(type == -1, "-1 while hibernating, with its notice logged once");

  demo.Step("The PC wakes up");
  api.NetWorkByWakeup();
  sim::ChangeIpInterface(12);
  demo.Settle();
  demo.Say("The interface change is broadcast again.");
  type = api.GetCurrentNetWorkType();
  demo.Result("GetCurrentNetWorkType()", type);
  demo.Expect(type == 0, "0: still public");

  demo.Say("The user makes \"Home\" private again.");
  sim::SetNetworkCategory(home, sim::kCategoryPrivate);
  demo.Settle();
}
