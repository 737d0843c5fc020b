// The pure decisions of the Wi-Fi hotspot link: the WLAN profile text byte for byte, SSID
// matching, the tethering and Wi-Fi adapter decisions and the hotspot input check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Utf.h"
#include "wifi/WiFiHelper.h"

using namespace nativeapi;

namespace {

// The profile document as the WLAN service receives it, written out independently of the
// library's template: the namespace attribute has a blank before "=", <SSIDConfig> has four
// blanks before it, and the pieces are separated by tabs only.
std::u16string ExpectedProfile(const std::u16string& name, const std::u16string& authentication,
                               const std::u16string& key) {
  // The name goes in twice and every text is inserted unchanged, so a caller has to pass names and
  // keys already escaped. AES is fixed here, which makes each comparison with a built profile also
  // a check of the encryption element.
  return u"<?xml version=\"1.0\"?>\t\t<WLANProfile xmlns =\""
         u"http://www.microsoft.com/networking/WLAN/profile/v1"
         u"\">\t\t\t<name>" + name + u"</name>\t\t    <SSIDConfig><SSID><name>" + name +
         u"</name></SSID></SSIDConfig>\t\t\t<connectionType>ESS</connectionType>\t\t\t"
         u"<connectionMode>manual</connectionMode>\t\t\t<autoSwitch>false</autoSwitch>\t\t\t"
         u"<MSM>\t\t\t\t<security>\t\t\t\t\t<authEncryption><authentication>" + authentication +
         u"</authentication><encryption>AES</encryption><useOneX>false</useOneX>"
         u"</authEncryption>\t\t\t\t\t<sharedKey><keyType>passPhrase</keyType>"
         u"<protected>false</protected><keyMaterial>" + key +
         u"</keyMaterial></sharedKey>\t\t\t\t</security>\t\t\t</MSM>\t\t</WLANProfile>";
}

TEST(WlanProfile, TemplateIs588CharactersWithFivePlaceholders) {
  EXPECT_EQ(kWlanProfileTemplate.size(), 588u);
  std::size_t placeholders = 0;
  // Each search resumes two characters on, just past the "%s" it found, so a placeholder is
  // counted once and the loop ends at npos.
  for (std::size_t at = kWlanProfileTemplate.find(u"%s"); at != std::u16string_view::npos;
       at = kWlanProfileTemplate.find(u"%s", at + 2)) {
    ++placeholders;
  }
  EXPECT_EQ(placeholders, 5u);
  // Passing "%s" for all three arguments yields four placeholders, because the name appears twice.
  // The fifth stands where the expected text has AES, so that word is swapped before the
  // comparison.
  std::u16string expected = ExpectedProfile(u"%s", u"%s", u"%s");
  expected.replace(expected.find(u"AES"), 3, u"%s");
  EXPECT_EQ(std::u16string(kWlanProfileTemplate), expected);
  // The equality check above already covers these two spots. As EXPECT failures don't stop the
  // test, a spacing change here is also reported by itself instead of only inside a 588-character
  // difference.
  EXPECT_NE(kWlanProfileTemplate.find(u"<WLANProfile xmlns =\""), std::u16string_view::npos);
  EXPECT_NE(kWlanProfileTemplate.find(u"</name>\t\t    <SSIDConfig>"), std::u16string_view::npos);
}

TEST(WlanProfile, AuthenticationTableAndAesForEveryType) {
  struct Case {
    std::uint32_t type;
    const char16_t* authentication;
  };
  // Types 0 to 5 each have their own text and 6 shares WPA2PSK with 4. From 7 up to the largest
  // 32-bit value the text is empty, and the profile is still built, with an empty authentication
  // element.
  const Case cases[] = {{0, u"open"},    {1, u"shared"},  {2, u"WPA"}, {3, u"WPAPSK"},
                        {4, u"WPA2PSK"}, {5, u"WPA3SAE"}, {6, u"WPA2PSK"}, {7, u""},
                        {8, u""},        {0xFFFFFFFFu, u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(AuthenticationText(c.type), std::u16string_view(c.authentication));
    std::u16string xml = CWiFiHelper::BuildWlanProfileXml(u"Wavelace-1234", u"secret123", c.type);
    EXPECT_EQ(xml, ExpectedProfile(u"Wavelace-1234", c.authentication, u"secret123"));
  }
  EXPECT_EQ(CWiFiHelper::BuildWlanProfileXml(u"Wavelace-1234", u"k", 6),
            CWiFiHelper::BuildWlanProfileXml(u"Wavelace-1234", u"k", 4));
}

TEST(WlanProfile, NamesAndKeysAreEscapedAndPlainTextsStayAsTheyAre) {
  struct Case {
    const char16_t* name;
    const char16_t* key;
    const char16_t* escapedName;
    const char16_t* escapedKey;
  };
  // Each row pairs raw input with the text expected in the document. The key with "%s%d" has to
  // come out literally, so inserted text must not be read as a format again. In the rows with "&",
  // an ampersand becomes "&amp;" once, while those that start the other escapes are not escaped a
  // second time.
  const Case cases[] = {
      {u"Wavelace-A1", u"pass word", u"Wavelace-A1", u"pass word"},
      {u"Wavelace-\u00e9\u4e2d", u"\u00fc%s%d", u"Wavelace-\u00e9\u4e2d", u"\u00fc%s%d"},
      {u"Cafe & Bar", u"a<b>c", u"Cafe &amp; Bar", u"a&lt;b&gt;c"},
      {u"It's \"mine\"", u"'\"&", u"It&apos;s &quot;mine&quot;", u"&apos;&quot;&amp;"},
      {u"</name><x>", u"</keyMaterial>", u"&lt;/name&gt;&lt;x&gt;", u"&lt;/keyMaterial&gt;"},
      // XML would read a raw carriage return as a line feed: the white-space controls are
      // written as character references, which it keeps.
      {u"Wavelace-\r\n\tX", u"a\tb\r", u"Wavelace-&#13;&#10;&#9;X", u"a&#9;b&#13;"},
      {u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(CWiFiHelper::BuildWlanProfileXml(c.name, c.key, 4),
              ExpectedProfile(c.escapedName, u"WPA2PSK", c.escapedKey));
  }
}

TEST(WlanProfile, CutAtTheFormatBuffer) {
  // The name alone is longer than the limit, so the result stops at 20479 characters, one below
  // 20480. The cut falls inside the first name element, which means an oversized input gives a
  // document without its closing tags rather than an empty string.
  std::u16string huge(30000, u'x');
  EXPECT_EQ(CWiFiHelper::BuildWlanProfileXml(huge, u"k", 4).size(), 20479u);
}

// Builds an SSID whose stated length is independent of the bytes stored, so that cases can claim
// too few or too many. Ssid("Home-netXYZ", 8) holds eleven bytes but counts only "Home-net".
plat::DOT11_SSID Ssid(std::string_view bytes, plat::ULONG length) {
  plat::DOT11_SSID ssid{};
  ssid.uSSIDLength = length;
  // The copy is capped at 32 bytes, the size of ucSSID, whatever length is claimed; the remaining
  // bytes stay zero from the initialization above.
  std::memcpy(ssid.ucSSID, bytes.data(), std::min<std::size_t>(bytes.size(), 32));
  return ssid;
}

TEST(SsidMatch, EqualLengthAndBytesOnly) {
  const std::string full32(32, 'W');
  struct Case {
    const char* what;
    plat::DOT11_SSID ssid;
    std::string name;
    bool equal;
  };
  // Two rows have matching lengths and still must fail. An empty name never equals an empty SSID,
  // and in the row claiming 40 the name is also 40 bytes long, so only the upper limit of 32
  // prevents a comparison that would run 8 bytes past the array.
  const std::vector<Case> cases = {
      {"the same name", Ssid("Wavelace-1", 10), "Wavelace-1", true},
      {"a network whose name is a prefix of the hotspot", Ssid("Wavelace-", 9), "Wavelace-1", false},
      {"the hotspot is a prefix of the network", Ssid("Wavelace-12", 11), "Wavelace-1", false},
      {"a network with an empty SSID", Ssid("", 0), "Wavelace-1", false},
      {"an empty name", Ssid("", 0), "", false},
      {"different bytes", Ssid("Wavelace-2", 10), "Wavelace-1", false},
      {"32 bytes", Ssid(full32, 32), full32, true},
      {"a length over 32 is never read", Ssid(full32, 40), full32 + "xxxxxxxx", false},
      {"bytes after the length are ignored", Ssid("Home-netXYZ", 8), "Home-net", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SsidEquals(c.ssid, c.name), c.equal);
  }
}

TEST(SsidMatch, HotspotPrefix) {
  // The prefix alone counts as a match; nothing has to follow it.
  EXPECT_TRUE(SsidHasPrefix(Ssid("Wavelace-", 9), kHotspotPrefix));
  EXPECT_TRUE(SsidHasPrefix(Ssid("Wavelace-77", 11), kHotspotPrefix));
  EXPECT_FALSE(SsidHasPrefix(Ssid("Wavelace", 8), kHotspotPrefix));
  // All eleven bytes are stored, but a length of 5 leaves just "Wavel" to compare, which is
  // shorter than the prefix.
  EXPECT_FALSE(SsidHasPrefix(Ssid("Wavelace-77", 5), kHotspotPrefix));
  // The comparison is case-sensitive.
  EXPECT_FALSE(SsidHasPrefix(Ssid("wavelace-77", 11), kHotspotPrefix));
  EXPECT_FALSE(SsidHasPrefix(Ssid("", 0), kHotspotPrefix));
}

TEST(AdapterDecision, TetheringQueryAndTheAdapterThatAnswers) {
  // The query text and the adapter's own description differ: "Compatible Device" asks for
  // tethering, while the adapter accepted below calls itself "based Internet Sharing Device". A
  // numbered suffix such as "#2" is allowed, and null is an ordinary non-tethering query.
  EXPECT_TRUE(IsTetheringQuery("Remote NDIS Compatible Device"));
  EXPECT_TRUE(IsTetheringQuery("Remote NDIS Compatible Device #2"));
  EXPECT_FALSE(IsTetheringQuery("Remote NDIS Compatible"));
  EXPECT_FALSE(IsTetheringQuery("Intel(R) Wi-Fi 6 AX201 160MHz"));
  EXPECT_FALSE(IsTetheringQuery(""));
  EXPECT_FALSE(IsTetheringQuery(nullptr));

  struct Case {
    bool tethering;
    plat::UINT type;
    const char* description;
    bool fits;
  };
  // With tethering, both type 6 and "Remote NDIS " including its trailing blank are required.
  // Without it the type decides alone: 71 fits even with a Remote NDIS description.
  const Case cases[] = {
      {true, 6, "Remote NDIS based Internet Sharing Device", true},
      {true, 6, "Remote NDIS ", true},
      {true, 6, "Remote NDIS", false},
      {true, 6, "Realtek PCIe GbE Family Controller", false},
      {true, 71, "Remote NDIS based Internet Sharing Device", false},
      {false, 71, "Intel(R) Wi-Fi 6 AX201 160MHz", true},
      {false, 71, "Remote NDIS based Internet Sharing Device", true},
      {false, 6, "Intel(R) Wi-Fi 6 AX201 160MHz", false},
      {false, 24, "Loopback", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(AdapterFitsQuery(c.tethering, c.type, c.description), c.fits);
  }
}

TEST(AdapterDecision, TheFirstTenAddressesJoinedWithCommas) {
  // The vector gets its final size up front because the entries point at each other; growing it
  // later could move them and leave the Next pointers dangling.
  std::vector<plat::IP_ADDR_STRING> entries(12);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string text = "10.0.0." + std::to_string(i + 1);
    // The extra byte copies the terminating NUL.
    std::memcpy(entries[i].IpAddress.String, text.c_str(), text.size() + 1);
    entries[i].Next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
  }
  EXPECT_EQ(JoinAddresses(entries[11]), "10.0.0.12");
  EXPECT_EQ(JoinAddresses(entries[10]), "10.0.0.11,10.0.0.12");
  EXPECT_EQ(JoinAddresses(entries[0]),
            "10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.4,10.0.0.5,10.0.0.6,10.0.0.7,10.0.0.8,10.0.0.9,10.0.0.10");
  // A text that fills its field without a NUL is read only as far as the field goes.
  plat::IP_ADDR_STRING full{};
  // All 16 bytes are overwritten, leaving no NUL in the field. Next is still null, so exactly one
  // text of 16 characters is expected.
  std::memset(full.IpAddress.String, '1', sizeof(full.IpAddress.String));
  EXPECT_EQ(JoinAddresses(full), std::string(16, '1'));
}

TEST(AdapterDecision, UsableAddresses) {
  struct Case {
    const char* text;
    bool usable;
  };
  // Usable means one complete dotted IPv4 address other than 0.0.0.0. A comma-joined list, as
  // JoinAddresses produces for several entries, is refused even when each part would pass.
  const Case cases[] = {
      {"192.168.43.1", true}, {"10.0.0.5", true}, {"0.0.0.0", false}, {"", false},
      {nullptr, false}, {"192.168.43.1,192.168.44.1", false}, {"256.1.1.1", false},
      {"192.168.43", false}, {"fe80::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(IsUsableAddress(c.text), c.usable);
  }
  WlanAdapterInfo record{};
  CopyBounded(record.ip, sizeof(record.ip), "192.168.43.20");
  // An address without a gateway is not enough. This check has to come before the gateway is
  // filled in, since the same record is then expected to pass.
  EXPECT_FALSE(IsUsableRecord(record));
  CopyBounded(record.gateway, sizeof(record.gateway), "192.168.43.1");
  EXPECT_TRUE(IsUsableRecord(record));
}

TEST(AdapterDecision, InterfaceStateOfAFoundConnection) {
  // There are three outcomes, not two: disconnecting already counts as not connected, while the
  // states on the way to a connection, and not ready, append nothing at all.
  EXPECT_EQ(DecideWifiRecord(plat::wlan_interface_state_connected), WifiRecordAppend::Connected);
  EXPECT_EQ(DecideWifiRecord(plat::wlan_interface_state_disconnecting), WifiRecordAppend::NotConnected);
  EXPECT_EQ(DecideWifiRecord(plat::wlan_interface_state_disconnected), WifiRecordAppend::NotConnected);
  EXPECT_EQ(DecideWifiRecord(plat::wlan_interface_state_associating), WifiRecordAppend::Nothing);
  EXPECT_EQ(DecideWifiRecord(plat::wlan_interface_state_authenticating), WifiRecordAppend::Nothing);
  EXPECT_EQ(DecideWifiRecord(plat::wlan_interface_state_not_ready), WifiRecordAppend::Nothing);
}

TEST(AdapterDecision, PhoneMakersHardwareId) {
  // The vendor ID comes from a build setting, so the matching cases follow whatever value is
  // configured. The 0BDA case below relies on that value being a different one.
  const std::u16string vendor = FromUtf8(NATIVEAPI_USB_VENDOR_ID_1);
  EXPECT_TRUE(IsPhoneHardwareId(u"USB\\VID_" + vendor + u"&PID_6860&MI_00"));
  EXPECT_TRUE(IsPhoneHardwareId(u"USB\\VID_" + vendor));
  // An ID cut to its first three characters must not match, whereas the case above shows that
  // nothing needs to follow a complete one.
  EXPECT_FALSE(IsPhoneHardwareId(u"USB\\VID_" + vendor.substr(0, 3)));
  EXPECT_FALSE(IsPhoneHardwareId(u"USB\\VID_0BDA&PID_8153"));
  EXPECT_FALSE(IsPhoneHardwareId(u"PCI\\VEN_8086&DEV_A0F0"));
  EXPECT_FALSE(IsPhoneHardwareId(u""));
}

TEST(HotspotInput, InvalidInputs) {
  struct Case {
    std::string ssid;
    std::string passPhrase;
    bool invalid;
  };
  // The length limits are tested on both sides: 32 bytes of SSID pass and 33 fail, 127 bytes of
  // pass phrase pass and 128 fail. An empty pass phrase is accepted, but an empty SSID is not.
  const std::vector<Case> cases = {
      {"Wavelace-1", "secret123", false},
      {"Wavelace-1", "", false},
      {"", "secret123", true},
      {"Wavelace-1", "\t", true},
      {"Wavelace-1", "\r", true},
      {"Wavelace-1", " ", true},
      {"Wavelace-1", "d", true},
      {"Wavelace-1", "D", false},
      {"Wavelace-1", "dd", false},
      {std::string(32, 'W'), "secret123", false},
      {std::string(33, 'W'), "secret123", true},
      {"Wavelace-1", std::string(127, 'k'), false},
      {"Wavelace-1", std::string(128, 'k'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ssid + " / " + c.passPhrase);
    EXPECT_EQ(IsInvalidHotspotInput(c.ssid, c.passPhrase), c.invalid);
  }
}

TEST(HotspotInput, BoundedCopies) {
  char field[8];
  // Filling the field with 'x' makes a missing terminator visible, as no zero byte is there by
  // chance. Of the ten digits, seven fit beside the NUL.
  std::memset(field, 'x', sizeof(field));
  CopyBounded(field, sizeof(field), "0123456789");
  EXPECT_STREQ(field, "0123456");
  CopyBounded(field, sizeof(field), "ab");
  EXPECT_STREQ(field, "ab");
  // The size argument sets the bound, not the real array: with 1 there is room for the terminator
  // only, and the earlier "ab" is gone.
  CopyBounded(field, 1, "ab");
  EXPECT_STREQ(field, "");
}

}  // namespace
