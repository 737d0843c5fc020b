// The A2DP audio sink: a2dp_open's lookup by the phone's whole address, its retry loop and
// each phone's opening flag, a2dp_close, the platform's state reports and platform failures,
// in virtual time.
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "core/NativeContext.h"
#include "radio/a2dp.h"
#include "plat/AudioPlayback.h"
#include "plat/DeviceEnumeration.h"
#include "sim/Audio.h"

using namespace nativeapi;

namespace {

using Messages = std::vector<std::string>;

constexpr std::uint64_t kPhone = 0x0012AB34CD56ull;
constexpr std::uint64_t kOther = 0xA1B2C3D4E5F6ull;
constexpr const char* kOpened = "{\"btAddr\":80181775702,\"state\":1}";
constexpr const char* kClosed = "{\"btAddr\":80181775702,\"state\":0}";

class A2dpTest : public testhost::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    sim::AudioDeviceConfig phone;
    phone.address = kPhone;
    phone.name = "Pixel 9";
    sim::AddAudioDevice(phone);
  }
  Messages A2dpMessages() { return host().MessagesTagged("a2dp"); }
  std::vector<std::string> Payloads() {
    std::vector<std::string> out;
    for (auto& e : host().Events()) {
      if (e.action == "a2dp_state_changed") out.push_back(e.payload);
    }
    return out;
  }
  std::shared_ptr<a2dp> Sink() { return GetComponent<a2dp>(); }
  void Settle() { ASSERT_TRUE(sim::WaitIdle()); }
  // Opens the phone and lets the open end.
  void OpenPhone() {
    a2dp_open(kPhone);
    Settle();
    ASSERT_TRUE(sim::IsAudioPlaying(kPhone));
    host().Clear();
  }
  static std::string Id(std::uint64_t address) { return sim::AudioDeviceIdText(address); }
};

TEST(A2dpAddressMatch, TheIdMustCarryTheWholeAddress) {
  auto wide = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
  const std::u16string id = wide(sim::AudioDeviceIdText(kPhone));
  // The endpoint id of the phone whose address is the Bluetooth base UUID's last group.
  const std::u16string baseId = wide(sim::AudioDeviceIdText(0x00805F9B34FBull));
  struct Case {
    std::u16string id;
    std::uint64_t address;
    bool carries;
  } cases[] = {
      {id, kPhone, true},
      {id, 0x0ull, false},
      {id, 0xAull, false},                // its text "A" is in the id
      {id, 0x12ABull, false},             // a prefix of the address text
      {id, 0x34CD56ull, false},           // the low 24 bits
      {id, 0xAB34CD56ull, false},
      {id, 0x10012AB34CD56ull, false},    // more than 48 bits
      {id, kOther, false},
      {wide("\\\\?\\bthenum#{0000110a-0000-1000-8000-00805f9b34fb}_localmfg&0002#7&2f1e0b9&0&0012ab34cd56_c00000000"),
       kPhone, true},                     // written in lower case
      {u"BTHENUM#7&2f1e0b9&0&10012AB34CD56_C00000000", kPhone, false},  // inside a longer run
      {u"BTHENUM#7&2f1e0b9&0&0012AB34CD5_C00000000", kPhone, false},    // a shorter run
      {baseId, 0x00805F9B34FBull, true},
      {id, 0x00805F9B34FBull, false},     // only in the class GUID
      {u"", kPhone, false},
      {u"{0012AB34CD56", kPhone, false},  // an unclosed brace
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    EXPECT_EQ(IdCarriesAddress(c.id, c.address), c.carries);
  }
}

TEST_F(A2dpTest, OpenFindsThePhoneByItsAddressAndSendsOneEvent) {
  sim::AudioDeviceConfig other;
  other.address = 0x000011112222ull;  // listed first, another address
  sim::AddAudioDevice(other);
  a2dp_open(kPhone);
  Settle();
  EXPECT_EQ(A2dpMessages(),
            Messages({"Open", "find a2dp device", "a2dp device id:" + Id(kPhone), "StartAsync",
                      "OpenAsync", "OpenAsync result:0", "BroadcastState, state:1",
                      "Allow to broadcast", "OpenAsync success"}));
  EXPECT_EQ(host().LevelOf("OpenAsync success"), 3);
  EXPECT_EQ(host().LevelOf("Open"), 1);
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOpened}));
  EXPECT_TRUE(sim::IsAudioPlaying(kPhone));
  auto connections = sim::AudioConnections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].address, kPhone);
  EXPECT_EQ(connections[0].stateChangedHandlers, 1u);
  EXPECT_FALSE(Sink()->IsOpening(kPhone));
  EXPECT_EQ(Sink()->GetState(kPhone), 1);
  EXPECT_TRUE(host().HasMessage("get the state 1, btAddr 12ab34cd56"));
}

TEST_F(A2dpTest, TheSelectorFindsTheAudioEndpointsAndNothingElseDoes) {
  auto right = plat::DeviceInformation::FindAllAsync(plat::AudioPlaybackConnection::GetDeviceSelector());
  ASSERT_TRUE(sim::WaitIdle());
  ASSERT_EQ(right.GetResults().Size(), 1u);
  EXPECT_EQ(right.GetResults().GetAt(0).Name(), u"Pixel 9");
  auto wrong = plat::DeviceInformation::FindAllAsync(
      u"System.Devices.InterfaceClassGuid:=\"{00000000-0000-0000-0000-000000000000}\"");
  auto disabled = plat::DeviceInformation::FindAllAsync(
      u"System.Devices.InterfaceClassGuid:=\"" + plat::AudioPlaybackConnection::GetDeviceSelector().substr(35, 38) +
      u"\" AND System.Devices.InterfaceEnabled:=System.StructuredQueryType.Boolean#False");
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(wrong.GetResults().Size(), 0u);
  EXPECT_EQ(disabled.GetResults().Size(), 0u);
}

TEST_F(A2dpTest, NoMatchingDeviceChangesNothing) {
  a2dp_open(kOther);
  Settle();
  EXPECT_EQ(A2dpMessages(), Messages({"Open", "find a2dp device", "a2dp device Not found"}));
  EXPECT_TRUE(sim::AudioConnections().empty());
  EXPECT_TRUE(Payloads().empty());
  EXPECT_EQ(Sink()->GetState(kOther), -1);
  EXPECT_TRUE(host().HasMessage("can't find the a2dpDevice "));
}

TEST_F(A2dpTest, OnlyTheWholeAddressOpensThePhone) {
  // Addresses whose hexadecimal text occurs inside the phone's endpoint id, but which are not
  // the phone's: none, a short one, a prefix and the low 24 bits of its address, and the
  // phone's address with bits above the 48 of a Bluetooth address.
  const std::uint64_t others[] = {0x0ull, 0xAull, 0x12ABull, 0x34CD56ull, 0x10012AB34CD56ull};
  for (std::uint64_t address : others) {
    SCOPED_TRACE(address);
    host().Clear();
    a2dp_open(address);
    Settle();
    EXPECT_EQ(A2dpMessages(), Messages({"Open", "find a2dp device", "a2dp device Not found"}));
    EXPECT_TRUE(sim::AudioConnections().empty());
    EXPECT_TRUE(Payloads().empty());
    EXPECT_FALSE(sim::IsAudioPlaying(kPhone));
  }
}

TEST_F(A2dpTest, ACloseWhileTheOpenIsUnderWayEndsIt) {
  for (const char* call : {"DeviceInformation.FindAllAsync", "AudioPlaybackConnection.StartAsync"}) {
    SCOPED_TRACE(call);
    const std::size_t made = sim::AudioConnections().size();
    sim::SetOutcome(call, sim::Outcome::Hold());
    a2dp_open(kPhone);
    Settle();
    ASSERT_EQ(sim::HeldCount(call), 1u);
    a2dp_close(kPhone);
    host().Clear();
    ASSERT_TRUE(sim::ReleaseHeld(call));
    sim::Advance(10000);
    Settle();
    EXPECT_TRUE(A2dpMessages().empty());
    EXPECT_TRUE(Payloads().empty());
    EXPECT_FALSE(sim::IsAudioPlaying(kPhone));
    auto connections = sim::AudioConnections();
    for (std::size_t i = made; i < connections.size(); ++i) {
      EXPECT_EQ(connections[i].openAttempts, 0u);
    }
    // The next open is not affected by the close before it.
    a2dp_open(kPhone);
    Settle();
    EXPECT_EQ(Payloads(), std::vector<std::string>({kOpened}));
    a2dp_close(kPhone);
    Settle();
  }
}

TEST_F(A2dpTest, OnePhoneRetryingNeverSilencesOrEndsAnother) {
  constexpr const char* kOtherOpened = "{\"btAddr\":177789161760246,\"state\":1}";
  constexpr const char* kOtherClosed = "{\"btAddr\":177789161760246,\"state\":0}";
  sim::AudioDeviceConfig other;
  other.address = kOther;
  sim::AddAudioDevice(other);
  // The other phone plays; then the phone starts an open whose attempts keep failing.
  a2dp_open(kOther);
  Settle();
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOtherOpened}));
  sim::SetAudioOpenResults(kPhone, std::vector<sim::AudioOpenResult>(50, {1, plat::E_FAIL}));
  a2dp_open(kPhone);
  sim::Advance(1000);
  // The other's end of stream is reported while the phone retries.
  host().Clear();
  EXPECT_EQ(sim::EndAudioStream(kOther), 1);
  Settle();
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOtherClosed}));
  // The other's new success does not end the phone's retries, nor does its close.
  host().Clear();
  a2dp_open(kOther);
  Settle();
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOtherOpened}));
  sim::Advance(6000);
  Settle();
  EXPECT_EQ(sim::AudioConnections()[1].openAttempts, 3u);
  a2dp_close(kOther);
  sim::Advance(6000);
  Settle();
  EXPECT_EQ(sim::AudioConnections()[1].openAttempts, 5u);
  // The phone's failed attempts sent nothing; its own close ends its loop.
  a2dp_close(kPhone);
  sim::Advance(10000);
  Settle();
  EXPECT_EQ(sim::AudioConnections()[1].openAttempts, 5u);
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOtherOpened}));
}

TEST_F(A2dpTest, FailThenSucceedSendsExactlyOneEventAfterTheSecondAttempt) {
  sim::SetAudioOpenResults(kPhone, {{1, static_cast<plat::HRESULT>(0x800705B4u)}});
  auto before = sim::NowMs();
  a2dp_open(kPhone);
  Settle();
  sim::Advance(2999);
  EXPECT_TRUE(Payloads().empty());
  EXPECT_TRUE(Sink()->IsOpening(kPhone));
  sim::Advance(1);
  Settle();
  EXPECT_EQ(sim::NowMs() - before, 3000u);
  EXPECT_EQ(A2dpMessages(),
            Messages({"Open", "find a2dp device", "a2dp device id:" + Id(kPhone), "StartAsync",
                      "OpenAsync", "OpenAsync result:1", "BroadcastState, state:0",
                      "Don't allow to broadcast", "OpenAsync faild, status:1, HResult:800705B4",
                      "OpenAsync", "OpenAsync result:0", "BroadcastState, state:1",
                      "Allow to broadcast", "OpenAsync success"}));
  EXPECT_EQ(host().LevelOf("OpenAsync faild, status:1, HResult:800705B4"), 3);
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOpened}));
  EXPECT_EQ(sim::AudioConnections()[0].openAttempts, 2u);
}

TEST_F(A2dpTest, OpenReturnsAtOnceEvenWhenThePlatformAnswersOnTheCallersThread) {
  for (const char* call : {"DeviceInformation.FindAllAsync", "AudioPlaybackConnection.StartAsync",
                           "AudioPlaybackConnection.OpenAsync"}) {
    sim::SetOutcome(call, sim::Outcome::Now(), -1);
  }
  sim::SetAudioOpenResults(kPhone, {{1, plat::E_FAIL}});
  auto before = sim::NowMs();
  a2dp_open(kPhone);
  // The 3 s pause runs on a platform thread, not inside a2dp_open.
  EXPECT_EQ(sim::NowMs(), before);
  EXPECT_TRUE(Payloads().empty());
  Settle();
  sim::Advance(3000);
  Settle();
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOpened}));
}

TEST_F(A2dpTest, CloseDuringAFailingLoopStopsItAtItsNextCheck) {
  sim::SetAudioOpenResults(kPhone, std::vector<sim::AudioOpenResult>(50, {2, plat::E_ACCESSDENIED}));
  a2dp_open(kPhone);
  sim::Advance(7000);  // three attempts
  EXPECT_EQ(sim::AudioConnections()[0].openAttempts, 3u);
  host().Clear();
  a2dp_close(kPhone);
  EXPECT_EQ(A2dpMessages(), Messages({"External Close", "Close", "a2dp Closed"}));
  EXPECT_EQ(host().LevelOf("External Close"), 1);
  sim::Advance(30000);
  Settle();
  EXPECT_EQ(sim::AudioConnections()[0].openAttempts, 3u);
  EXPECT_TRUE(sim::AudioConnections()[0].closed);
  EXPECT_TRUE(Payloads().empty());
  EXPECT_FALSE(Sink()->IsOpening(kPhone));
  EXPECT_EQ(Sink()->EntryCount(), 0u);
}

TEST_F(A2dpTest, ACloseOfAnAddressWithoutEntryLeavesOtherPhonesOpening) {
  sim::SetAudioOpenResults(kPhone, std::vector<sim::AudioOpenResult>(50, {3, plat::E_FAIL}));
  a2dp_open(kPhone);
  sim::Advance(1000);
  host().Clear();
  a2dp_close(kOther);
  EXPECT_EQ(A2dpMessages(), Messages({"External Close", "Close", "a2dp device Not found"}));
  EXPECT_TRUE(Sink()->IsOpening(kPhone));
  sim::Advance(6000);
  Settle();
  // The phone's loop goes on: the flag is the phone's own.
  EXPECT_EQ(sim::AudioConnections()[0].openAttempts, 3u);
  EXPECT_EQ(Sink()->GetState(kPhone), 0);
  EXPECT_TRUE(Payloads().empty());
}

TEST_F(A2dpTest, ThePhoneEndingTheStreamSendsStateZeroAndRemovesTheEntry) {
  OpenPhone();
  EXPECT_EQ(sim::EndAudioStream(kPhone), 1);
  Settle();
  EXPECT_EQ(A2dpMessages(),
            Messages({"StateChanged, state:0", "get the state 0, btAddr 12ab34cd56",
                      "BroadcastState, state:0", "Allow to broadcast", "Close", "a2dp Closed"}));
  EXPECT_EQ(Payloads(), std::vector<std::string>({kClosed}));
  EXPECT_EQ(Sink()->EntryCount(), 0u);
  EXPECT_FALSE(sim::IsAudioPlaying(kPhone));
}

TEST_F(A2dpTest, ARequestedCloseSendsNoStateZero) {
  OpenPhone();
  a2dp_close(kPhone);
  Settle();
  EXPECT_EQ(A2dpMessages(), Messages({"External Close", "Close", "a2dp Closed"}));
  EXPECT_TRUE(Payloads().empty());
  EXPECT_FALSE(sim::IsAudioPlaying(kPhone));
}

TEST_F(A2dpTest, ThePlatformReportingOpenedEndsTheLoopWithOneEvent) {
  sim::SetAudioOpenResults(kPhone, std::vector<sim::AudioOpenResult>(50, {1, plat::E_FAIL}));
  a2dp_open(kPhone);
  sim::Advance(1000);
  host().Clear();
  EXPECT_EQ(sim::StartAudioStream(kPhone), 1);
  Settle();
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOpened}));
  EXPECT_FALSE(Sink()->IsOpening(kPhone));
  sim::Advance(10000);
  Settle();
  EXPECT_EQ(sim::AudioConnections()[0].openAttempts, 1u);
  EXPECT_EQ(Payloads().size(), 1u);
}

// A host log callback that, while the handler is between its two reads of the state, lets
// the phone start streaming again: the handler then sees a state that disagrees.
std::mutex g_flipLock;
bool g_flipped = false;
void FlipOnStateChanged(int32_t, const char*, const char* text) {
  if (std::string(text).find("StateChanged, state:0") == std::string::npos) return;
  std::lock_guard<std::mutex> lock(g_flipLock);
  if (!g_flipped) {
    g_flipped = true;
    sim::StartAudioStream(kPhone);
  }
}

TEST_F(A2dpTest, AStateReportThatDisagreesIsSkipped) {
  OpenPhone();
  log_func([](int32_t level, const char* tag, const char* text) {
    FlipOnStateChanged(level, tag, text);
  });
  sim::EndAudioStream(kPhone);
  Settle();
  host().Install();
  // The handler read 0, then the registry's connection read 1.
  EXPECT_TRUE(g_flipped);
  EXPECT_EQ(Sink()->EntryCount(), 1u);
  // The report of the reopening that followed agrees and is announced.
  Settle();
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOpened}));
}

TEST_F(A2dpTest, AStateReportThatDisagreesLogsTheSkip) {
  OpenPhone();
  static std::vector<std::string> lines;
  static std::mutex linesLock;
  log_func([](int32_t level, const char* tag, const char* text) {
    {
      std::lock_guard<std::mutex> lock(linesLock);
      lines.push_back(std::string(text).substr(std::string(text).find(' ') + 1));
    }
    FlipOnStateChanged(level, tag, text);
  });
  sim::EndAudioStream(kPhone);
  Settle();
  log_func(nullptr);
  std::lock_guard<std::mutex> lock(linesLock);
  // The report of the reopening runs on another worker and may interleave; the skip follows
  // the report of the close.
  auto at = [](const std::string& message) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == message) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_GE(at("StateChanged, state:0"), 0);
  EXPECT_GT(at("State from broadcast is incorrect,skip"), at("StateChanged, state:0"));
  EXPECT_GE(at("get the state 1, btAddr 12ab34cd56"), 0);
}

TEST_F(A2dpTest, OpeningAnOpenAddressAgainChangesNothing) {
  OpenPhone();
  a2dp_open(kPhone);
  Settle();
  EXPECT_EQ(A2dpMessages(), Messages({"Open", "a2dp already opened"}));
  EXPECT_EQ(sim::AudioConnections().size(), 1u);
  EXPECT_TRUE(Payloads().empty());
}

TEST_F(A2dpTest, OpeningAgainWhileRetryingReplacesTheEntrySoCloseReachesTheLiveOne) {
  sim::SetAudioOpenResults(kPhone, std::vector<sim::AudioOpenResult>(50, {1, plat::E_FAIL}));
  a2dp_open(kPhone);
  sim::Advance(1000);
  a2dp_open(kPhone);
  Settle();
  auto connections = sim::AudioConnections();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_TRUE(connections[0].closed);  // the old one was closed first
  EXPECT_FALSE(connections[1].closed);
  EXPECT_EQ(Sink()->EntryCount(), 1u);
  sim::Advance(9000);
  Settle();
  // Only the new open keeps trying.
  connections = sim::AudioConnections();
  EXPECT_EQ(connections[0].openAttempts, 1u);
  EXPECT_GE(connections[1].openAttempts, 3u);
  a2dp_close(kPhone);
  sim::Advance(10000);
  Settle();
  for (auto& c : sim::AudioConnections()) EXPECT_TRUE(c.closed);
  EXPECT_TRUE(Payloads().empty());
}

TEST_F(A2dpTest, ASuccessThatCompletesAfterTheHostClosedIsUndoneQuietly) {
  sim::SetOutcome("AudioPlaybackConnection.OpenAsync", sim::Outcome::Hold());
  a2dp_open(kPhone);
  Settle();
  ASSERT_EQ(sim::HeldCount("AudioPlaybackConnection.OpenAsync"), 1u);
  a2dp_close(kPhone);
  host().Clear();
  ASSERT_TRUE(sim::ReleaseHeld("AudioPlaybackConnection.OpenAsync"));
  Settle();
  EXPECT_EQ(A2dpMessages(), Messages({"OpenAsync result:0"}));
  EXPECT_TRUE(Payloads().empty());
  EXPECT_FALSE(sim::IsAudioPlaying(kPhone));
  EXPECT_FALSE(Sink()->IsOpening(kPhone));
}

TEST_F(A2dpTest, PlatformFailuresEndTheOpenWithALogLine) {
  struct Case {
    const char* call;
    sim::Outcome outcome;
    bool entryMade;
  };
  const std::vector<Case> cases = {
      {"AudioPlaybackConnection.GetDeviceSelector", sim::Outcome::Throw(plat::E_FAIL, "no audio"), false},
      {"DeviceInformation.FindAllAsync", sim::Outcome::Error(plat::E_FAIL, "no audio"), false},
      {"DeviceInformation.Id", sim::Outcome::Throw(plat::E_FAIL, "no audio"), false},
      {"AudioPlaybackConnection.TryCreateFromId", sim::Outcome::Throw(plat::E_FAIL, "no audio"), false},
      {"AudioPlaybackConnection.StateChanged(add)", sim::Outcome::Throw(plat::E_FAIL, "no audio"), false},
      {"AudioPlaybackConnection.StartAsync", sim::Outcome::Error(plat::E_FAIL, "no audio"), true},
      {"AudioPlaybackConnection.OpenAsync", sim::Outcome::Canceled(), true},
      {"AudioPlaybackConnection.OpenAsync", sim::Outcome::Throw(plat::E_FAIL, "no audio"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    host().Clear();
    sim::SetOutcome(c.call, c.outcome);
    a2dp_open(kPhone);
    Settle();
    sim::ClearOutcomes();
    bool logged = false;
    for (auto& line : host().Logs()) {
      if (line.tag == "a2dp" && line.level == 4 && line.text.find("Open Exception HRESULT:") != std::string::npos) {
        logged = true;
      }
    }
    EXPECT_TRUE(logged);
    EXPECT_TRUE(Payloads().empty());
    // Nothing half-made is left behind: no entry, no flag holding back later events.
    EXPECT_EQ(Sink()->EntryCount(), 0u);
    EXPECT_FALSE(Sink()->IsOpening(kPhone));
    if (c.entryMade) {
      EXPECT_TRUE(sim::AudioConnections().back().closed);
    }
  }
  // And the next open works.
  host().Clear();
  a2dp_open(kPhone);
  Settle();
  EXPECT_EQ(Payloads(), std::vector<std::string>({kOpened}));
}

TEST_F(A2dpTest, ADeviceWithoutAConnectionIsLogged) {
  sim::AudioDeviceConfig phone;
  phone.address = kPhone;
  phone.connectable = false;
  sim::AddAudioDevice(phone);
  a2dp_open(kPhone);
  Settle();
  EXPECT_EQ(A2dpMessages().back(), "a2dp connection not created");
  EXPECT_EQ(host().LevelOf("a2dp connection not created"), 4);
  EXPECT_EQ(Sink()->EntryCount(), 0u);
}

TEST_F(A2dpTest, ConcurrentOpensAndClosesFromHostThreadsLeaveNothingBehind) {
  sim::AudioDeviceConfig other;
  other.address = kOther;
  sim::AddAudioDevice(other);
  sim::SetAudioOpenResults(kPhone, std::vector<sim::AudioOpenResult>(6, {1, plat::E_FAIL}));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i] {
      for (int round = 0; round < 20; ++round) {
        std::uint64_t address = (i + round) % 2 ? kPhone : kOther;
        if (round % 3 == 2) {
          a2dp_close(address);
        } else {
          a2dp_open(address);
        }
      }
    });
  }
  {
    sim::ScopedDetach detach;
    for (auto& t : threads) t.join();
  }
  sim::Advance(30000);
  Settle();
  a2dp_close(kPhone);
  a2dp_close(kOther);
  sim::Advance(10000);
  Settle();
  EXPECT_EQ(Sink()->EntryCount(), 0u);
  EXPECT_FALSE(Sink()->IsOpening(kPhone));
  EXPECT_FALSE(sim::IsAudioPlaying(kPhone));
  EXPECT_FALSE(sim::IsAudioPlaying(kOther));
  for (auto& c : sim::AudioConnections()) EXPECT_TRUE(c.closed || c.state == 0);
}

}  // namespace
