// The BLE link with the PC as GATT server: the host advertises the link service, a phone
// connects and subscribes to "channel", writes to it, the host answers with ble_send, and the
// phone unsubscribes. Everything the library reports lands on the timeline.
#include <cstdint>
#include <vector>

#include "Demo.h"
#include "sim/Devices.h"
#include "sim/GattServer.h"

DEMO_SCENE(20, ble_server, "BLE link, the PC as GATT server") {
  constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;
  const auto& api = demo.api();

  demo.Step("The host publishes the link service and advertises it");
  const std::uint8_t serviceData[] = {0x01, 0x52, 0x46, 0x00};
  demo.Say("ble_start_advertise with %zu bytes of service data", sizeof serviceData);
  api.ble_start_advertise(serviceData, sizeof serviceData);
  demo.Settle();
  if (auto service = sim::CurrentGattService()) {
    demo.Say("the PC advertises service %04X (connectable %d, discoverable %d, %zu bytes of data)",
             static_cast<unsigned>(service->serviceUuid), service->connectable ? 1 : 0,
             service->discoverable ? 1 : 0, service->serviceData.size());
  }

  demo.Step("A phone connects and subscribes to \"channel\"");
  sim::CentralConfig phone;
  phone.address = kPhone;
  demo.Say("the phone %s connects", sim::LeDeviceIdText(kPhone).c_str());
  demo.Result("sim::CentralConnect", sim::CentralConnect(phone) ? 1 : 0);
  sim::CentralSubscribe(kPhone, 0x0722);
  demo.Settle();

  demo.Step("The phone writes to \"channel\"; the bytes reach the raw data callback (id 1826)");
  const std::vector<std::uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  sim::CentralWrite(kPhone, 0x0722, hello);
  demo.Settle();
  auto writes = sim::CentralWrites(kPhone);
  if (!writes.empty()) {
    demo.Say("the phone's write was %s", writes.back().responded ? "acknowledged" : "not acknowledged");
  }

  demo.Step("The host answers with ble_send on \"channel\"");
  const std::uint8_t answer[] = {'w', 'o', 'r', 'l', 'd'};
  demo.Result("ble_send(phone, 1826, \"world\", 5)", api.ble_send(kPhone, 1826, answer, sizeof answer));
  demo.Say("the phone has received %llu notification(s)",
           static_cast<unsigned long long>(sim::CentralNotificationCount(kPhone)));

  demo.Step("The phone unsubscribes");
  sim::CentralUnsubscribe(kPhone, 0x0722);
  demo.Settle();
  demo.Result("ble_send after the phone left", api.ble_send(kPhone, 1826, answer, sizeof answer));

  demo.Step("The host stops advertising");
  api.ble_stop_advertise();
  demo.Settle();
  auto service = sim::CurrentGattService();
  bool stopped = !service || service->status == plat::GattServiceProviderAdvertisementStatus::Stopped;
  demo.Say("the PC's advertisement is %s", stopped ? "stopped" : "still running");
  sim::CentralGoAway(kPhone);
  demo.Settle();
}
