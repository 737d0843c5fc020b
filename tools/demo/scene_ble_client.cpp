// The PC as GATT client: it connects to a simulated phone that publishes the link service,
// data goes both ways, and the phone switches its radio off.
#include <cstdint>
#include <cstring>
#include <string>

#include "Demo.h"
#include "sim/GattPeripheral.h"

DEMO_SCENE(30, ble_client, "BLE link with the PC as GATT client") {
  const auto& api = demo.api();
  const std::uint64_t phone = 0x5A1B2C3D4E5Full;

  demo.Step("A phone nearby publishes the link service");
  sim::GattPeripheralConfig config;
  config.address = phone;
  config.name = "Demo phone";
  sim::AddGattPeripheral(config);
  demo.Say("Phone %llX is known to the PC and publishes service 0x5246 with \"channel\" and "
           "\"message\"",
           static_cast<unsigned long long>(phone));

  demo.Step("The host connects to it");
  demo.Result("ble_connect(phone)", api.ble_connect(phone));
  auto state = sim::GetGattPeripheralState(phone);
  demo.Say("The phone sees the PC connected (%s), subscribed to \"channel\" with %d and to "
           "\"message\" with %d",
           state.connected ? "yes" : "no", state.channelCccd, state.messageCccd);

  demo.Step("The host sends to the phone");
  const char* hello = "hello phone";
  const char* ping = "ping";
  demo.Result("ble_send(phone, 1826, \"hello phone\")",
              api.ble_send(phone, 1826, reinterpret_cast<const std::uint8_t*>(hello),
                           static_cast<std::uint32_t>(std::strlen(hello))));
  demo.Result("ble_send(phone, 1830, \"ping\")",
              api.ble_send(phone, 1830, reinterpret_cast<const std::uint8_t*>(ping),
                           static_cast<std::uint32_t>(std::strlen(ping))));
  for (const auto& write : sim::GattPeripheralWrites(phone)) {
    demo.Say("The phone got \"%s\" on 0x%04X (%s)",
             std::string(write.bytes.begin(), write.bytes.end()).c_str(), write.characteristic,
             write.withResponse ? "write with response" : "write without response");
  }

  demo.Step("The phone sends to the PC");
  const char* indication = "hello PC";
  const char* notification = "pong";
  demo.Say("The phone indicates \"%s\" on \"channel\" and notifies \"%s\" on \"message\"",
           indication, notification);
  sim::GattPeripheralIndicate(phone, reinterpret_cast<const std::uint8_t*>(indication),
                              static_cast<std::uint32_t>(std::strlen(indication)));
  sim::GattPeripheralNotify(phone, reinterpret_cast<const std::uint8_t*>(notification),
                            static_cast<std::uint32_t>(std::strlen(notification)));
  demo.Settle();

  demo.Step("The phone switches its radio off");
  sim::SetGattPeripheralRadio(phone, false);
  demo.Settle();
  demo.Result("ble_send(phone, 1826, \"anyone?\") after the radio went off",
              api.ble_send(phone, 1826, reinterpret_cast<const std::uint8_t*>("anyone?"), 7));

  sim::SetGattPeripheralRadio(phone, true);
  sim::RemoveGattPeripheral(phone);
}
