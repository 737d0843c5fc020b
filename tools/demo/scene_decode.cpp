// Decode capability: the graphics adapter's identity, and the hardware H.265 decode probe on
// an adapter that decodes H.265 and on a PC whose display driver comes up late.
#include <cstdint>

#include "Demo.h"
#include "sim/Graphics.h"
#include "sim/World.h"

DEMO_SCENE(100, decode_probe, "Hardware decode capability") {
  const auto& api = demo.api();

  demo.Step("The host asks which graphics adapter the PC has");
  demo.Say("start() already asked Direct3D 9 for the default adapter; the answer is kept.");
  std::uint32_t vendor = api.GetD3DAdapterVendorId();
  std::uint32_t device = api.GetD3DAdapterDeviceId();
  demo.Result("GetD3DAdapterVendorId()", vendor);
  demo.Result("GetD3DAdapterDeviceId()", device);
  const auto adapter = sim::GetGraphics().adapters.at(0);
  demo.Expect(vendor == adapter.vendorId && device == adapter.deviceId,
              "the default adapter's PCI ids");

  demo.Step("An adapter that decodes H.265 in hardware");
  demo.Say("The adapter offers MPEG-2, H.264, HEVC Main and HEVC Main10 decoders. The probe "
           "thread creates a throw-away device on the desktop window and asks DXVA2 for them.");
  demo.Result("getSupportedDecoderFormat()", api.getSupportedDecoderFormat());
  api.InitSupportedDecoderFormat();
  demo.Settle();
  std::uint32_t mask = api.getSupportedDecoderFormat();
  demo.Result("getSupportedDecoderFormat()", mask);
  demo.Expect(mask == 3, "bit 1 (H.265) set after the first attempt");
  demo.Say("A second call changes nothing: the result is final.");
  api.InitSupportedDecoderFormat();
  demo.Settle();

  demo.Step("A PC whose display driver comes up late");
  demo.Say("After a restart the display driver is not ready: Direct3D 9 is unavailable for "
           "the identity query at start() and for the probe's first two attempts. This "
           "adapter decodes HEVC Main10 and H.264.");
  api.stop();
  sim::GraphicsConfig late;
  late.direct3DUnavailableCalls = 3;
  late.adapters[0].vendorId = 0x1002;
  late.adapters[0].deviceId = 0x73BF;
  late.adapters[0].description = "Simulated Radeon Graphics";
  late.adapters[0].decoderGuids = sim::DecodersHevcMain10();
  sim::SetGraphics(late);
  api.start();
  demo.InstallCallbacks();
  demo.Say("The probe tries again every 5 seconds, up to 10 times.");
  api.InitSupportedDecoderFormat();
  demo.Wait(9000);
  demo.Result("getSupportedDecoderFormat()", api.getSupportedDecoderFormat());
  demo.Wait(3000);
  demo.Settle();
  mask = api.getSupportedDecoderFormat();
  demo.Result("getSupportedDecoderFormat()", mask);
  demo.Say("Found on the third attempt, 10 seconds after the probe started.");
  demo.Expect(mask == 3, "H.265 found once the display came up");
  demo.Result("GetD3DAdapterVendorId()", api.GetD3DAdapterVendorId());
  demo.Expect(api.GetD3DAdapterVendorId() == 0x1002, "the identity is asked again until known");

  // The next scene finds the default adapter again.
  sim::SetGraphics(sim::GraphicsConfig{});
}
