// The USB phone watcher: a phone with two interfaces plugged in, a second phone, and both
// pulled out again.
#include <string>
#include <vector>

#include "Demo.h"
#include "sim/Usb.h"
#include "sim/World.h"

DEMO_SCENE(85, usb, "Phones on USB") {
  sim::UsbPhoneConfig first;
  first.vendorId = "F0F1";
  first.serial = "R58M123ABCD";
  first.interfaceClasses = {sim::kClassWpd, sim::kClassNet};  // file transfer and tethering
  first.name = "Phone A";

  demo.Step("A phone with two interfaces is plugged in");
  demo.Say("Its interfaces (portable device, network adapter) name their composite parent, "
           "whose id ends with the serial number.");
  std::vector<std::string> ids = sim::PlugUsbPhone(first);
  demo.Settle();
  demo.Say("One usb_ids_changed with the last 10 characters of the parent's id.");

  demo.Step("A second phone, of the maker's second vendor id, is plugged in");
  sim::UsbPhoneConfig second;
  second.vendorId = "F0F2";
  second.serial = "0A1B2C3D4E5F";
  second.interfaceClasses = {sim::kClassWpd};
  second.name = "Phone B";
  sim::PlugUsbPhone(second);
  demo.Settle();
  demo.Say("Its tail is 8 characters long; the list now holds both phones.");

  demo.Step("The first phone is pulled out");
  demo.Say("Its two interfaces go one after the other: the first leaves the list unchanged.");
  sim::UnplugUsbDevice(ids[1]);
  demo.Settle();
  sim::UnplugUsbDevice(ids[2]);
  sim::UnplugUsbDevice(ids[0]);
  demo.Settle();

  demo.Step("The second phone is pulled out");
  bool unplugged = sim::UnplugUsbPhone(second);
  demo.Settle();
  demo.Say("The list is empty again.");
  demo.Expect(unplugged, "the second phone was plugged in until now");
  sim::ClearUsbDevices();
  demo.Settle();
}
