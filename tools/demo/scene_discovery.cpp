// Discovery and pairing: the PC's adapter address, passive scanning for phones that advertise
// the link service, a stop by the platform, pairing by numeric comparison and unpairing.
#include <cstdint>
#include <vector>

#include "Demo.h"
#include "sim/Advertiser.h"
#include "sim/Devices.h"
#include "sim/World.h"

DEMO_SCENE(40, discovery, "Discovery and pairing") {
  const auto& api = demo.api();
  constexpr std::uint64_t kPhone = 0x3C5A8B21F04Dull;

  demo.Step("The host asks for the PC's Bluetooth address");
  std::uint64_t adapter = api.ble_adapter_addr();
  demo.ResultAddress("ble_adapter_addr()", adapter);
  demo.Expect(adapter == sim::GetBluetoothAdapter().address, "the default adapter's address");

  demo.Step("The host scans; a phone nearby advertises the link service");
  sim::LeDeviceConfig phone;
  phone.address = kPhone;
  phone.name = "Pixel 9";
  phone.pairing.requests = {sim::PairingRequestConfig{8, "482910"}};  // numeric comparison
  sim::AddLeDevice(phone);
  api.ble_start_scan();
  demo.Say("The phone advertises service 0x5246 with 4 bytes of service data (id 21062).");
  int seen = sim::Advertise(sim::LinkAdvertisement(kPhone, {0x01, 0x02, 0x03, 0x04}));
  demo.Settle();
  demo.Say("Its scan response carries service data 0x0720 (id 1824).");
  seen += sim::Advertise(sim::LinkScanResponse(kPhone, {0xA0, 0xB1}, ""));
  demo.Settle();
  demo.Say("Another scan response carries only its complete local name (id 9).");
  seen += sim::Advertise(sim::LinkScanResponse(kPhone, {}, "Pixel 9"));
  demo.Settle();
  demo.Expect(seen == 3, "the passive watcher received all three packets");
  sim::AdvertisementPacket other;
  other.address = 0x112233445566ull;
  other.sections = {sim::ServiceUuidList16({0x180D})};
  demo.Say("A heart-rate sensor advertises too; the scan filter keeps it out.");
  demo.Expect(sim::Advertise(other) == 0, "the filter lets only the link service through");
  demo.Settle();

  demo.Step("The radio goes away; the platform stops the scan by itself");
  sim::StopAdvertisementWatchers(1);  // RadioNotAvailable
  demo.Settle();
  demo.Say("The host starts scanning again; the held watcher is restarted.");
  api.ble_start_scan();
  demo.Settle();
  auto watchers = sim::AdvertisementWatchers();
  demo.Expect(watchers.size() == 1 && watchers[0].status == 1, "one watcher, scanning again");

  demo.Step("The host pairs with the phone");
  std::uint32_t paired = api.ble_is_paired(kPhone);
  demo.Result("ble_is_paired(phone)", paired);
  demo.Say("The phone asks for numeric comparison of 482910; the library accepts it.");
  api.ble_pairing(kPhone);
  demo.Settle();
  paired = api.ble_is_paired(kPhone);
  demo.Result("ble_is_paired(phone)", paired);
  demo.Expect(paired == 1 && sim::IsPaired(kPhone), "the phone is paired");
  std::uint32_t classic = api.bt_is_paired(kPhone);
  demo.Result("bt_is_paired(phone)", classic);
  demo.Expect(classic == 0, "no classic pairing: the PC knows the phone over LE only");

  demo.Step("The host unpairs the phone and stops scanning");
  api.bt_unpairing(kPhone, 0);
  demo.Settle();
  paired = api.ble_is_paired(kPhone);
  demo.Result("ble_is_paired(phone)", paired);
  demo.Expect(paired == 0 && !sim::IsPaired(kPhone), "the pairing is gone");
  api.ble_stop_scan();
  demo.Settle();
  demo.Say("A stop the host asked for sends no ble_scan_stopped_action.");
  sim::RemoveLeDevice(kPhone);
}
