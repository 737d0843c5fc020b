// Adapter address, pairing state queries, pairing and unpairing through the exports, with
// the simulated adapter and phones.
#include <algorithm>
#include <string>
#include <vector>

#include "Harness.h"
#include "plat/Types.h"
#include "sim/Devices.h"

namespace {

constexpr std::uint64_t kPhone = 0xA1B2C3D4E5F6ull;
const std::string kAddr = "A1B2C3D4E5F6";

class PairingTest : public testhost::WorldTest {
 protected:
  using Messages = std::vector<std::string>;

  std::vector<std::string> BleMessages() { return host().MessagesTagged("Ble"); }
  int Level(const std::string& message) { return host().LevelOf(message); }
  static sim::LeDeviceConfig Phone(bool paired = false) {
    sim::LeDeviceConfig phone;
    phone.address = kPhone;
    phone.name = "Pixel";
    phone.pairing.paired = paired;
    return phone;
  }
  static sim::ClassicDeviceConfig ClassicPhone(bool paired = false) {
    sim::ClassicDeviceConfig phone;
    phone.address = kPhone;
    phone.name = "Pixel";
    phone.pairing.paired = paired;
    return phone;
  }
  static Messages LeLookup() {
    return {"GetPairing. addr:" + kAddr, "bleDevice name:Pixel", "bleDeviceInfo name:Pixel"};
  }
  static Messages ClassicLookup() {
    return {"getClassicPairing. addr:" + kAddr, "Classic bleDevice name:Pixel",
            "Classic bleDeviceInfo name:Pixel"};
  }
  static Messages Join(std::initializer_list<Messages> parts) {
    Messages out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

// ---- Adapter address ----------------------------------------------------------------------

TEST_F(PairingTest, AdapterAddress) {
  EXPECT_EQ(ble_adapter_addr(), 0x0012AB34CD56ull);
  EXPECT_EQ(BleMessages(), Messages({"AdapterAddr"}));
  EXPECT_EQ(Level("AdapterAddr"), 1);
}

TEST_F(PairingTest, NoAdapterGivesZeroWithoutATimeOutLine) {
  auto adapter = sim::GetBluetoothAdapter();
  adapter.present = false;
  sim::SetBluetoothAdapter(adapter);
  EXPECT_EQ(ble_adapter_addr(), 0u);
  EXPECT_EQ(BleMessages(), Messages({"AdapterAddr"}));
}

TEST_F(PairingTest, AdapterQueryWaitsTwoSecondsInVirtualTime) {
  struct Case {
    sim::Outcome outcome;
    std::uint64_t result;
    bool timeoutLine;
    std::uint64_t waitedMs;
  };
  const std::vector<Case> cases = {
      {sim::Outcome::After(1900), 0x0012AB34CD56ull, false, 1900},
      {sim::Outcome::After(2500), 0, true, 2000},
      {sim::Outcome::Error(plat::E_FAIL, "Unspecified error"), 0, true, 0},
      {sim::Outcome::Canceled(), 0, true, 0},
      {sim::Outcome::Throw(plat::E_FAIL, "Unspecified error"), 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome.kind));
    ASSERT_TRUE(sim::WaitIdle());
    sim::Advance(1000);  // let a late completion of the previous case finish
    host().Clear();
    sim::SetOutcome("BluetoothAdapter.GetDefaultAsync", c.outcome);
    auto before = sim::NowMs();
    EXPECT_EQ(ble_adapter_addr(), c.result);
    EXPECT_EQ(sim::NowMs() - before, c.waitedMs);
    Messages expected = {"AdapterAddr"};
    if (c.timeoutLine) expected.push_back("AdapterAddr timeout");
    EXPECT_EQ(BleMessages(), expected);
    if (c.timeoutLine) {
      EXPECT_EQ(Level("AdapterAddr timeout"), 1);
    }
  }
}

// ---- Pairing state ------------------------------------------------------------------------

TEST_F(PairingTest, LePairingState) {
  struct Case {
    const char* name;
    bool known, hasInfo, hasPairing, paired;
    std::uint32_t result;
    Messages lookup;  // after "IsPairing. addr:" and "GetPairing. addr:"
  };
  const std::vector<Case> cases = {
      {"paired", true, true, true, true, 1, {"bleDevice name:Pixel", "bleDeviceInfo name:Pixel"}},
      {"not paired", true, true, true, false, 0, {"bleDevice name:Pixel", "bleDeviceInfo name:Pixel"}},
      {"never seen", false, true, true, true, 0, {"device is null"}},
      {"no device information", true, false, true, true, 0, {"bleDevice name:Pixel", "deviceInfo is null"}},
      {"no pairing object", true, true, false, true, 0,
       {"bleDevice name:Pixel", "bleDeviceInfo name:Pixel", "Pairing is null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::RemoveLeDevice(kPhone);
    if (c.known) {
      auto phone = Phone(c.paired);
      phone.hasDeviceInformation = c.hasInfo;
      phone.pairing.hasPairingObject = c.hasPairing;
      sim::AddLeDevice(phone);
    }
    host().Clear();
    EXPECT_EQ(ble_is_paired(kPhone), c.result);
    EXPECT_EQ(BleMessages(), Join({{"IsPairing. addr:" + kAddr, "GetPairing. addr:" + kAddr}, c.lookup}));
    for (const auto& line : c.lookup) {
      EXPECT_EQ(Level(line), line.find("null") != std::string::npos ? 3 : 1) << line;
    }
  }
}

TEST_F(PairingTest, ClassicPairingStateUsesTheClassicLookup) {
  sim::AddLeDevice(Phone(true));  // an LE pairing does not count
  EXPECT_EQ(bt_is_paired(kPhone), 0u);
  EXPECT_EQ(BleMessages(), Messages({"isClassicBtPaired. addr:" + kAddr, "getClassicPairing. addr:" + kAddr,
                                     "Classic device is null"}));
  EXPECT_EQ(Level("Classic device is null"), 3);

  host().Clear();
  sim::AddClassicDevice(ClassicPhone(true));
  EXPECT_EQ(bt_is_paired(kPhone), 1u);
  EXPECT_EQ(BleMessages(), Join({{"isClassicBtPaired. addr:" + kAddr}, ClassicLookup()}));

  host().Clear();
  auto phone = ClassicPhone(true);
  phone.hasDeviceInformation = false;
  sim::AddClassicDevice(phone);
  EXPECT_EQ(bt_is_paired(kPhone), 0u);
  EXPECT_EQ(BleMessages(), Messages({"isClassicBtPaired. addr:" + kAddr, "getClassicPairing. addr:" + kAddr,
                                     "Classic bleDevice name:Pixel", "Classic deviceInfo is null"}));

  host().Clear();
  phone = ClassicPhone(true);
  phone.pairing.hasPairingObject = false;
  sim::AddClassicDevice(phone);
  EXPECT_EQ(bt_is_paired(kPhone), 0u);
  EXPECT_EQ(BleMessages().back(), "Classic Pairing is null");
}

TEST_F(PairingTest, PairedPhoneAnsweringLateTimesOutAfterTwoSeconds) {
  sim::AddLeDevice(Phone(true));
  sim::AddClassicDevice(ClassicPhone(true));
  sim::SetOutcome("BluetoothLEDevice.FromBluetoothAddressAsync", sim::Outcome::After(2500));
  auto before = sim::NowMs();
  EXPECT_EQ(ble_is_paired(kPhone), 0u);
  EXPECT_EQ(sim::NowMs() - before, 2000u);
  EXPECT_EQ(BleMessages(), Messages({"IsPairing. addr:" + kAddr, "GetPairing. addr:" + kAddr, "IsPaired timeout"}));
  EXPECT_EQ(Level("IsPaired timeout"), 1);
  // The lookup still finishes later; its result is dropped.
  sim::Advance(500);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_TRUE(host().HasMessage("bleDeviceInfo name:Pixel"));

  host().Clear();
  sim::SetOutcome("BluetoothDevice.FromBluetoothAddressAsync", sim::Outcome::After(2500));
  before = sim::NowMs();
  EXPECT_EQ(bt_is_paired(kPhone), 0u);
  EXPECT_EQ(sim::NowMs() - before, 2000u);
  EXPECT_EQ(BleMessages(), Messages({"isClassicBtPaired. addr:" + kAddr, "getClassicPairing. addr:" + kAddr,
                                     "IsClassicBtPaired timeout"}));

  host().Clear();
  sim::SetOutcome("BluetoothLEDevice.FromBluetoothAddressAsync", sim::Outcome::After(1900));
  EXPECT_EQ(ble_is_paired(kPhone), 1u);
  EXPECT_FALSE(host().HasMessage("IsPaired timeout"));
}

TEST_F(PairingTest, PlatformFailuresInTheQueries) {
  sim::AddLeDevice(Phone(true));
  sim::AddClassicDevice(ClassicPhone(true));
  // Inside the lookup: caught there, a null pairing object, no time-out.
  sim::SetOutcome("BluetoothLEDevice.FromBluetoothAddressAsync", sim::Outcome::Error(plat::E_FAIL, "Unspecified error"));
  EXPECT_EQ(ble_is_paired(kPhone), 0u);
  EXPECT_EQ(BleMessages(), Messages({"IsPairing. addr:" + kAddr, "GetPairing. addr:" + kAddr,
                                     "GetPairing Exception HRESULT:Unspecified error(80004005)"}));
  EXPECT_EQ(Level("GetPairing Exception HRESULT:Unspecified error(80004005)"), 4);

  host().Clear();
  sim::SetOutcome("DeviceInformation.Pairing", sim::Outcome::Throw(plat::E_ACCESSDENIED, "Access is denied."));
  EXPECT_EQ(bt_is_paired(kPhone), 0u);
  EXPECT_EQ(BleMessages().back(), "Classic GetPairing Exception HRESULT:Access is denied.(80070005)");

  // The device information's name cannot be read: the same lookup failure.
  host().Clear();
  sim::SetOutcome("DeviceInformation.Name", sim::Outcome::Throw(plat::E_FAIL, "no name"));
  EXPECT_EQ(ble_is_paired(kPhone), 0u);
  EXPECT_EQ(BleMessages().back(), "GetPairing Exception HRESULT:no name(80004005)");

  // Reading the paired state fails: reported as a time-out.
  host().Clear();
  sim::SetOutcome("DeviceInformationPairing.IsPaired", sim::Outcome::Throw(plat::E_FAIL, "Unspecified error"));
  EXPECT_EQ(ble_is_paired(kPhone), 0u);
  EXPECT_EQ(BleMessages().back(), "IsPaired timeout");
}

// ---- Pairing and unpairing ------------------------------------------------------------------

TEST_F(PairingTest, PairingByNumericComparison) {
  sim::AddLeDevice(Phone(false));
  ble_pairing(kPhone);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(BleMessages(), Join({{"Pairing. addr:" + kAddr}, LeLookup(),
                                 {"PairAsync start ", "Accept Pairing Request", "PairAsync result:0", "Pairing done"}}));
  for (const auto& line : BleMessages()) EXPECT_EQ(Level(line), 1) << line;
  EXPECT_TRUE(sim::IsPaired(kPhone));
  auto attempts = sim::PairingAttempts();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].kindsOffered, 8u);  // ConfirmPinMatch only
  EXPECT_EQ(attempts[0].minProtectionLevel, 0);
  EXPECT_EQ(attempts[0].accepted, std::vector<bool>({true}));
  EXPECT_EQ(sim::CallCount("DeviceInformationCustomPairing.PairingRequested(remove)"), 1u);

  host().Clear();
  EXPECT_EQ(ble_is_paired(kPhone), 1u);
}

TEST_F(PairingTest, PairingAnAlreadyPairedPhoneUnpairsFirst) {
  sim::AddLeDevice(Phone(true));
  ble_pairing(kPhone);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(BleMessages(), Join({{"Pairing. addr:" + kAddr}, LeLookup(),
                                 {"UnpairAsync start ", "UnpairAsync result:0", "PairAsync start ",
                                  "Accept Pairing Request", "PairAsync result:0", "Pairing done"}}));
  EXPECT_TRUE(sim::IsPaired(kPhone));
}

TEST_F(PairingTest, PairingGoesOnWhateverTheUnpairingStatus) {
  auto phone = Phone(true);
  phone.pairing.unpairStatus = 3;  // AccessDenied
  sim::AddLeDevice(phone);
  ble_pairing(kPhone);
  ASSERT_TRUE(sim::WaitIdle());
  auto messages = BleMessages();
  EXPECT_EQ(Messages(messages.begin() + 4, messages.end()),
            Messages({"UnpairAsync start ", "UnpairAsync result:3", "PairAsync start ", "PairAsync result:3",
                      "Pairing done"}));  // still paired: the ceremony says AlreadyPaired
}

TEST_F(PairingTest, PairingAnUnknownPhoneOnlyLooksItUp) {
  ble_pairing(kPhone);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(BleMessages(), Messages({"Pairing. addr:" + kAddr, "GetPairing. addr:" + kAddr, "device is null",
                                     "Pairing done"}));
  EXPECT_TRUE(sim::PairingAttempts().empty());
}

TEST_F(PairingTest, EveryRequestIsAcceptedWhateverItsKind) {
  auto phone = Phone(false);
  phone.pairing.requests = {{1, ""}, {2, "111111"}, {4, ""}, {8, "222222"}, {16, ""}};
  sim::AddLeDevice(phone);
  ble_pairing(kPhone);
  ASSERT_TRUE(sim::WaitIdle());
  int accepted = 0;
  for (const auto& m : BleMessages()) accepted += m == "Accept Pairing Request";
  EXPECT_EQ(accepted, 5);
  auto attempts = sim::PairingAttempts();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].requestKinds, std::vector<std::uint32_t>({1, 2, 4, 8, 16}));
  EXPECT_EQ(attempts[0].accepted, std::vector<bool>(5, true));
  EXPECT_TRUE(host().HasMessage("PairAsync result:0"));
}

TEST_F(PairingTest, CeremonyStatusesAndFailuresAreOnlyLogged) {
  struct Case {
    const char* name;
    std::int32_t pairStatus;
    const char* call;
    sim::Outcome outcome;
    Messages tail;  // after the lookup lines
    bool paired;
  };
  const std::vector<Case> cases = {
      {"phone rejects", 9, "", {}, {"PairAsync start ", "Accept Pairing Request", "PairAsync result:9", "Pairing done"}, false},
      {"PairAsync throws", 0, "DeviceInformationCustomPairing.PairAsync",
       sim::Outcome::Throw(plat::E_FAIL, "Unspecified error"),
       {"PairAsync start ", "Pairing Exception HRESULT:Unspecified error(80004005)", "Pairing done"}, false},
      {"PairAsync ends in error", 0, "DeviceInformationCustomPairing.PairAsync",
       sim::Outcome::Error(plat::E_ACCESSDENIED, "Access is denied."),
       {"PairAsync start ", "Pairing Exception HRESULT:Access is denied.(80070005)", "Pairing done"}, false},
      {"handler cannot be registered", 0, "DeviceInformationCustomPairing.PairingRequested(add)",
       sim::Outcome::Throw(plat::E_FAIL, "Unspecified error"),
       {"Pairing Exception HRESULT:Unspecified error(80004005)", "Pairing done"}, false},
      {"answer after a long time", 0, "DeviceInformationCustomPairing.PairAsync", sim::Outcome::After(30000),
       {"PairAsync start ", "Accept Pairing Request", "PairAsync result:0", "Pairing done"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto phone = Phone(false);
    phone.pairing.pairStatus = c.pairStatus;
    sim::AddLeDevice(phone);
    host().Clear();
    if (*c.call) sim::SetOutcome(c.call, c.outcome);
    ble_pairing(kPhone);
    sim::Advance(31000);
    ASSERT_TRUE(sim::WaitIdle());
    auto messages = BleMessages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(Messages(messages.begin() + 4, messages.end()), c.tail);
    EXPECT_EQ(sim::IsPaired(kPhone), c.paired);
  }
}

TEST_F(PairingTest, Unpairing) {
  struct Case {
    const char* name;
    bool classic;  // the export's flag
    bool lePaired, classicPaired;
    Messages expected;
    bool lePairedAfter, classicPairedAfter;
  };
  const std::vector<Case> cases = {
      {"LE, not paired", false, false, true, Join({{"unpairing . addr:" + kAddr}, LeLookup(), {"unpairing done"}}),
       false, true},
      {"LE, paired", false, true, true,
       Join({{"unpairing . addr:" + kAddr}, LeLookup(), {"UnpairAsync start ", "UnpairAsync result:0", "unpairing done"}}),
       false, true},
      {"classic, paired", true, true, true,
       Join({{"unpairing . addr:" + kAddr}, ClassicLookup(),
             {"UnpairAsync start ", "UnpairAsync result:0", "unpairing done"}}),
       true, false},
      {"classic, not paired", true, true, false, Join({{"unpairing . addr:" + kAddr}, ClassicLookup(), {"unpairing done"}}),
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::AddLeDevice(Phone(c.lePaired));
    sim::AddClassicDevice(ClassicPhone(c.classicPaired));
    host().Clear();
    bt_unpairing(kPhone, c.classic ? 1 : 0);
    ASSERT_TRUE(sim::WaitIdle());
    EXPECT_EQ(BleMessages(), c.expected);
    EXPECT_EQ(sim::IsPaired(kPhone, false), c.lePairedAfter);
    EXPECT_EQ(sim::IsPaired(kPhone, true), c.classicPairedAfter);
  }
}

TEST_F(PairingTest, UnpairingFailuresAndUnknownPhones) {
  bt_unpairing(kPhone, 1);
  ASSERT_TRUE(sim::WaitIdle());
  EXPECT_EQ(BleMessages(), Messages({"unpairing . addr:" + kAddr, "getClassicPairing. addr:" + kAddr,
                                     "Classic device is null", "unpairing done"}));

  sim::AddLeDevice(Phone(true));
  host().Clear();
  sim::SetOutcome("DeviceInformationPairing.UnpairAsync", sim::Outcome::Error(plat::E_FAIL, "Unspecified error"));
  bt_unpairing(kPhone, 0);
  ASSERT_TRUE(sim::WaitIdle());
  auto messages = BleMessages();
  ASSERT_EQ(messages.size(), 7u);
  EXPECT_EQ(messages[4], "UnpairAsync start ");
  EXPECT_EQ(messages[5], "Pairing Exception HRESULT:Unspecified error(80004005)");
  EXPECT_EQ(messages[6], "unpairing done");
  EXPECT_TRUE(sim::IsPaired(kPhone));
}

// A pairing request that cannot be accepted is logged once, in the error form; the ceremony
// ends as the platform decides and the pairing finishes its lines.
TEST_F(PairingTest, FailureInsideThePairingRequestHandlerIsLogged) {
  const std::string kNoMemory =
      "HRESULT:Not enough memory resources are available to complete this operation.(8007000E)";
  struct Case {
    sim::Outcome outcome;
    std::string line;
  } cases[] = {
      {sim::Outcome::Throw(plat::E_ACCESSDENIED, "refused"),
       "Accept Pairing Request Exception HRESULT:refused(80070005)"},
      {sim::Outcome::OutOfMemory(), "Accept Pairing Request Exception " + kNoMemory},
  };
  sim::AddLeDevice(Phone());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    host().Clear();
    sim::SetOutcome("DevicePairingRequestedEventArgs.Accept", c.outcome);
    ble_pairing(kPhone);
    ASSERT_TRUE(sim::WaitIdle());
    auto messages = BleMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), c.line), 1);
    EXPECT_EQ(Level(c.line), 4);
    EXPECT_EQ(messages.back(), "Pairing done");
  }
}

}  // namespace
