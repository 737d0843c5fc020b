// The A2DP audio sink: a paired phone plays its audio on the PC. The open retries every 3 s
// until the phone accepts, the phone ends the stream, and the host closes ("a2dp_state_changed").
#include <cstdint>

#include "Demo.h"
#include "sim/Audio.h"
#include "sim/World.h"

DEMO_SCENE(55, audio, "The PC as the phone's audio sink (A2DP)") {
  const auto& api = demo.api();
  constexpr std::uint64_t kPhone = 0x0024E8A1B2C3ull;

  demo.Step("A paired phone offers its audio to the PC");
  sim::AudioDeviceConfig phone;
  phone.address = kPhone;
  phone.name = "Pixel 9";
  sim::AddAudioDevice(phone);
  demo.Say("Its audio endpoint is found by the address text 24E8A1B2C3 (no leading zeros).");

  demo.Step("The host opens the audio sink; the phone is slow to accept");
  demo.Say("The first attempt times out, the second is denied, the third opens: no event for "
           "the failures, one {\"state\":1} at the end.");
  sim::SetAudioOpenResults(kPhone, {{1, static_cast<plat::HRESULT>(0x800705B4u)},
                                    {2, static_cast<plat::HRESULT>(0x80070005u)}});
  api.a2dp_open(kPhone);
  demo.Settle();
  demo.Wait(6500);
  demo.Expect(sim::IsAudioPlaying(kPhone), "the phone's audio plays on the PC");

  demo.Step("The phone ends the stream");
  demo.Expect(sim::EndAudioStream(kPhone) == 1, "one connection was open");
  demo.Settle();
  demo.Expect(!sim::IsAudioPlaying(kPhone), "nothing plays any more");

  demo.Step("The host opens again and then closes");
  api.a2dp_open(kPhone);
  demo.Settle();
  demo.Expect(sim::IsAudioPlaying(kPhone), "playing again");
  api.a2dp_close(kPhone);
  demo.Settle();
  demo.Say("A close the host asked for sends no {\"state\":0}.");
  demo.Expect(!sim::IsAudioPlaying(kPhone), "closed");
  sim::RemoveAudioDevice(kPhone);
}
