// Radio control and the radio state monitor: TurnOnBlueTooth switches the radio off and on
// again (about 4 s), and a Bluetooth dongle is pulled out and put back while the host asks
// for fresh checks with OnHardWareChanged ("ble_state_changed_action").
#include <atomic>
#include <cstdint>

#include "Demo.h"
#include "sim/Radio.h"
#include "sim/World.h"

namespace {

std::atomic<int> g_turnOnResult{-1};
void OnTurnedOn(int32_t result) { g_turnOnResult = result; }

}  // namespace

DEMO_SCENE(50, radio, "Bluetooth radio control and the radio monitor") {
  const auto& api = demo.api();

  demo.Step("The radio is still there: a fresh check sends nothing");
  demo.Say("The library announced the radio once when it started; OnHardWareChanged checks "
           "again and stays quiet while the radio is present.");
  api.OnHardWareChanged();
  demo.Settle();

  demo.Step("The host switches the radio off and on again");
  demo.Say("Each step asks the radio for the change, waits 2 s and looks again: about 4 s.");
  g_turnOnResult = -1;
  std::uint64_t before = sim::NowMs();
  api.TurnOnBlueTooth(&OnTurnedOn);
  std::uint64_t took = sim::NowMs() - before;
  demo.Result("TurnOnBlueTooth -> callback", g_turnOnResult);
  demo.Result("world time it took (ms)", static_cast<long long>(took));
  demo.Expect(g_turnOnResult == 0 && sim::IsRadioOn(), "the radio was switched off and on again");
  demo.Expect(took >= 4000 && took < 6000, "about 4 s: two requests, each checked 2 s later");
  demo.Settle();

  demo.Step("The user pulls the Bluetooth dongle out");
  sim::UnplugBluetoothAdapter();
  api.OnHardWareChanged();
  demo.Settle();
  demo.Say("Without a radio every check says so: {\"state\":0,...} once per check.");
  api.OnHardWareChanged();
  demo.Settle();
  g_turnOnResult = -1;
  api.TurnOnBlueTooth(&OnTurnedOn);
  demo.Result("TurnOnBlueTooth without a dongle -> callback", g_turnOnResult);
  demo.Expect(g_turnOnResult == 1, "nothing to switch: failure, and no fresh check");
  demo.Settle();

  demo.Step("The user puts in a dongle that can only be an LE central");
  sim::PlugInBluetoothAdapter(true, false);
  api.OnHardWareChanged();
  demo.Settle();
  demo.Say("One event with state 1 and the new roles; the next check is quiet again.");
  api.OnHardWareChanged();
  demo.Settle();

  // Back to the default dongle for the scenes that follow.
  sim::PlugInBluetoothAdapter(true, true);
  api.OnHardWareChanged();
  demo.Settle();
}
