// The USB phone watcher: the id decisions, and start / stop with the simulated device nodes
// and watcher.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "core/NativeContext.h"
#include "net/Usb.h"
#include "core/Utf.h"
#include "plat/DeviceEnumeration.h"
#include "sim/Usb.h"

using namespace nativeapi;

namespace {

using Messages = std::vector<std::string>;

// The filter, written out as the watcher must send it.
const char* const kExpectedFilter =
    "(System.Devices.ClassGuid:=\"{146bf252-9f25-4209-a6dd-c45a1180abc4}\""
    " OR System.Devices.ClassGuid:=\"{ca3e7ab9-b4c3-4ae6-8251-579ef933890f}\""
    " OR System.Devices.ClassGuid:=\"{4d36e96c-e325-11ce-bfc1-08002be10318}\""
    " OR System.Devices.ClassGuid:=\"{4d36e972-e325-11ce-bfc1-08002be10318}\""
    " OR System.Devices.ClassGuid:=\"{eec5ad98-8080-425f-922a-dabf3de3f69a}\""
    " OR System.Devices.ClassGuid:=\"{88bae032-5a81-49f0-bc3d-a4ff138216d6}\")"
    " AND System.Devices.Present:=System.StructuredQueryType.Boolean#True";

// ---- The decisions ------------------------------------------------------------------------

TEST(UsbIds, TailLengthByVendorPattern) {
  struct Case {
    const char16_t* id;
    std::size_t length;
  } cases[] = {
      {u"USB\\VID_F0F1&PID_6860\\R58M123ABCD", 10},
      {u"USB\\VID_F0F2&PID_0001\\0123456789", 8},
      {u"USB\\VID_18D1&PID_4EE7\\8ABX0XYZ1", 10},
      {u"USB\\VID_18D1&PID_4EF0\\8ABX0XYZ1", 0},  // another Google product
      {u"USB\\VID_04E8&PID_6860\\R58M123ABCD", 0},
      {u"usb\\vid_f0f1&pid_6860\\R58M123ABCD", 0},  // the search is case-sensitive
      {u"SWD\\WPDBUSENUM\\_??_USB#VID_F0F1", 0},
      {u"FOO\\USB\\VID_F0F1&PID_1\\ABCDEFGHIJ", 10},  // anywhere in the id
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.id));
    EXPECT_EQ(UsbIdTailLength(c.id), c.length);
  }
  EXPECT_EQ(ToUtf8(UsbWatcherFilter()), kExpectedFilter);
}

TEST(UsbIds, ListOfDistinctTailsAndWhenItIsSent) {
  using Map = std::map<std::u16string, std::u16string>;
  struct Case {
    const char* name;
    Map map;
    std::u16string last;
    std::u16string text;
    bool send;
  } cases[] = {
      {"empty, nothing sent before", {}, u"", u"", false},
      {"first phone", {{u"a", u"0123456789"}}, u"", u"0123456789", true},
      {"same list again", {{u"a", u"0123456789"}}, u"0123456789", u"0123456789", false},
      {"two interfaces, one tail", {{u"a&MI_00", u"0123456789"}, {u"a&MI_01", u"0123456789"}}, u"0123456789", u"0123456789", false},
      {"an 8-character tail inside a listed one", {{u"a", u"0123456789"}, {u"b", u"23456789"}}, u"", u"0123456789", true},
      {"key order decides the order", {{u"b", u"BBBBBBBBBB"}, {u"a", u"AAAAAAAAAA"}}, u"", u"AAAAAAAAAA,BBBBBBBBBB", true},
      {"last phone gone", {}, u"0123456789", u"", true},
      {"a tail gone, same length by chance", {{u"a", u"AAAAAAAAAA"}}, u"BBBBBBBBBB", u"AAAAAAAAAA", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsbIdList list = BuildUsbIdList(c.map, c.last);
    EXPECT_EQ(list.text, c.text);
    EXPECT_EQ(list.send, c.send);
  }
}

// De-duplication is by text: a tail is left out when it occurs anywhere in the list built so
// far, and the list is sent when a tail does not occur anywhere in the last one sent (or the
// length differs), also where the occurrence runs over a comma.
TEST(UsbIds, TailsAreLookedForAnywhereInTheTexts) {
  using Map = std::map<std::u16string, std::u16string>;
  struct Case {
    const char* name;
    Map map;
    std::u16string last;
    std::u16string text;
    bool send;
  } cases[] = {
      {"8-character tails inside each 10-character one",
       {{u"a", u"0123456789"}, {u"b", u"01234567"}, {u"c", u"12345678"}, {u"d", u"23456789"}, {u"e", u"3456789X"}},
       u"", u"0123456789,3456789X", true},
      {"a 10-character tail after an 8-character one it contains",
       {{u"a", u"23456789"}, {u"b", u"0123456789"}}, u"", u"23456789,0123456789", true},
      {"the same tail under many keys", {{u"a", u"AAAAAAAAAA"}, {u"b", u"BBBBBBBBBB"}, {u"c", u"AAAAAAAAAA"}},
       u"", u"AAAAAAAAAA,BBBBBBBBBB", true},
      {"a tail with a comma found across two listed ones",
       {{u"a", u"AAAAABBBBB"}, {u"b", u"CCCCCDDDDD"}, {u"c", u"BBB,CCCCC"}}, u"", u"AAAAABBBBB,CCCCCDDDDD", true},
      {"a tail with a comma not found", {{u"a", u"AAAAABBBBB"}, {u"b", u"BBB,DDDDD"}}, u"",
       u"AAAAABBBBB,BBB,DDDDD", true},
      {"a tail with a comma found in the last text across its comma",
       {{u"a", u"BB,CC"}, {u"b", u"XY"}}, u"XY,BB,CC", u"BB,CC,XY", false},
      {"a tail with a comma not in the last text", {{u"a", u"BB,CC"}, {u"b", u"XY"}}, u"XY,BB;CC",
       u"BB,CC,XY", true},
      {"every tail inside the last text, same length", {{u"a", u"23456789"}, {u"b", u"ABCDEFGH"}},
       u"23456789,ABCDEFGH", u"23456789,ABCDEFGH", false},
      {"every tail inside the last text, which was longer", {{u"a", u"23456789"}},
       u"0123456789", u"23456789", true},
      {"a tail inside one of the last text's, same length by chance",
       {{u"a", u"3456789X"}, {u"b", u"0123456789"}}, u"0123456789,ZZZZZZZZ", u"3456789X,0123456789", true},
      {"a tail no longer there, same length by chance", {{u"a", u"01234567"}, {u"b", u"BBBBBBBBBB"}},
       u"01234567,AAAAAAAAAA", u"01234567,BBBBBBBBBB", true},
      {"an empty tail", {{u"a", u""}, {u"b", u"0123456789"}}, u"0123456789", u"0123456789", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsbIdList list = BuildUsbIdList(c.map, c.last);
    EXPECT_EQ(ToUtf8(list.text), ToUtf8(c.text));
    EXPECT_EQ(list.send, c.send);
  }
}

// Fifty phones, each a parent and two interfaces under one tail: each tail once, in the order
// of the keys (the interfaces' ids sort before the parents'), and the payload cut before a
// comma at 255 bytes.
TEST(UsbIds, FiftyPhonesWithTheirInterfaces) {
  std::map<std::u16string, std::u16string> map;
  std::vector<std::u16string> order;  // the tails in key order
  for (int i = 0; i < 50; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "R58M%06d", 999999 - 7 * i);
    std::u16string tail = FromUtf8(std::string(serial).substr(0, 10));
    map[FromUtf8(std::string("USB\\VID_F0F1&PID_6860\\") + serial)] = tail;
    for (int mi = 0; mi < 2; ++mi) {
      char id[64];
      std::snprintf(id, sizeof id, "USB\\VID_F0F1&PID_6860&MI_%02d\\6&%08x&0&%04d", mi, 0x100 * i + 1, mi);
      map[FromUtf8(id)] = tail;
    }
  }
  for (const auto& [id, tail] : map) {
    if (std::find(order.begin(), order.end(), tail) == order.end()) order.push_back(tail);
  }
  std::u16string expected;
  for (const auto& tail : order) expected += (expected.empty() ? u"" : u",") + tail;
  UsbIdList first = BuildUsbIdList(map, u"");
  EXPECT_EQ(first.text, expected);
  EXPECT_TRUE(first.send);
  EXPECT_EQ(first.text.size(), 50u * 11 - 1);
  EXPECT_FALSE(BuildUsbIdList(map, first.text).send);
  std::string payload = CutUsbIdList(ToUtf8(first.text));
  EXPECT_EQ(payload.size(), 23u * 11 - 1);
  EXPECT_EQ(ToUtf8(first.text).compare(0, payload.size(), payload), 0);
  // One phone pulled out (its three entries): sent again, without its tail.
  auto pulled = map;
  for (auto it = pulled.begin(); it != pulled.end();) {
    it = it->second == order[17] ? pulled.erase(it) : std::next(it);
  }
  UsbIdList second = BuildUsbIdList(pulled, first.text);
  EXPECT_TRUE(second.send);
  EXPECT_EQ(second.text.find(order[17]), std::u16string::npos);
  EXPECT_EQ(second.text.size(), 49u * 11 - 1);
}

TEST(UsbIds, PayloadIsCutBeforeAComma) {
  std::string tens;
  for (int i = 0; i < 30; ++i) {
    if (i) tens.push_back(',');
    tens.append(10, static_cast<char>('A' + i % 26));
  }
  // 30 tails of 10 and 29 commas: 329 bytes.
  std::string cut = CutUsbIdList(tens);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.size(), 23u * 11 - 1);  // 23 whole tails
  EXPECT_EQ(tens.compare(0, cut.size(), cut), 0);
  EXPECT_EQ(tens[cut.size()], ',');
  EXPECT_EQ(CutUsbIdList("short"), "short");
  EXPECT_EQ(CutUsbIdList(std::string(255, 'x')).size(), 255u);
}

// ---- With the simulated world -----------------------------------------------------------------

sim::UsbPhoneConfig Phone(const std::string& serial, const std::string& vendor = "F0F1") {
  sim::UsbPhoneConfig phone;
  phone.vendorId = vendor;
  phone.serial = serial;
  return phone;
}

// A phone that is a single device node (class USBDevice): the map key is its own id, so the
// list follows the serial numbers.
sim::UsbPhoneConfig SingleNodePhone(const std::string& serial) {
  sim::UsbPhoneConfig phone = Phone(serial);
  phone.interfaceClasses.clear();
  return phone;
}

class UsbTest : public testhost::WorldTest {
 protected:
  void Settle() { ASSERT_TRUE(sim::WaitIdle()); }
  Messages UsbLines() { return host().MessagesTagged("Usb"); }
  std::vector<std::string> Lists() {
    std::vector<std::string> out;
    for (auto& e : host().Events()) {
      if (e.action == "usb_ids_changed") out.push_back(e.payload);
    }
    return out;
  }
};

TEST_F(UsbTest, StartCreatesOneWatcherWithTheFilterAndAStopEndsIt) {
  start();
  Settle();
  auto watchers = sim::DeviceWatchers();
  ASSERT_EQ(watchers.size(), 1u);
  EXPECT_EQ(watchers[0].filter, kExpectedFilter);
  EXPECT_EQ(watchers[0].additionalProperties, Messages({"System.Devices.Parent"}));
  EXPECT_EQ(watchers[0].kind, 3);    // Device
  EXPECT_EQ(watchers[0].status, 2);  // EnumerationCompleted
  EXPECT_EQ(watchers[0].addedHandlers, 1u);
  EXPECT_EQ(watchers[0].removedHandlers, 1u);
  EXPECT_EQ(watchers[0].updatedHandlers, 0u);
  EXPECT_EQ(watchers[0].enumerationCompletedHandlers, 1u);
  EXPECT_EQ(watchers[0].stoppedHandlers, 1u);
  // The enumeration completes on a worker: "WatcherCompleted" may come before "Watcher Start".
  Messages lines = UsbLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string("aqs:") + kExpectedFilter);
  std::sort(lines.begin() + 1, lines.end());
  EXPECT_EQ(lines, Messages({std::string("aqs:") + kExpectedFilter, "Watcher Start", "WatcherCompleted"}));
  EXPECT_EQ(host().LevelOf(std::string("aqs:") + kExpectedFilter), 1);
  EXPECT_EQ(host().LevelOf("Watcher Start"), 2);
  EXPECT_EQ(host().LevelOf("WatcherCompleted"), 2);

  start();  // watching already: nothing
  EXPECT_EQ(sim::DeviceWatchers().size(), 1u);
  host().Clear();
  stop();
  Settle();
  watchers = sim::DeviceWatchers();
  EXPECT_TRUE(watchers.empty() || watchers[0].status == 4);
  // The handlers went before the watcher was stopped: no "WatcherStopped".
  EXPECT_EQ(UsbLines(), Messages({"Watcher Stop"}));
  host().Clear();
  stop();
  EXPECT_TRUE(UsbLines().empty());
}

TEST_F(UsbTest, APhoneWithTwoInterfacesIsListedOnceByItsParentsTail) {
  start();
  Settle();
  host().Clear();
  auto ids = sim::PlugUsbPhone(Phone("R58M123ABCD"));
  ASSERT_EQ(ids.size(), 3u);
  Settle();
  EXPECT_EQ(Lists(), Messages({"58M123ABCD"}));
  EXPECT_EQ(UsbLines(), Messages({"usb added. id:" + ids[1], "parentId:" + ids[0], "OnUsbIdsChanged:58M123ABCD",
                                  "usb added. id:" + ids[2], "parentId:" + ids[0]}));
  EXPECT_EQ(host().LevelOf("usb added. id:" + ids[1]), 1);
  EXPECT_EQ(host().LevelOf("parentId:" + ids[0]), 1);
  EXPECT_EQ(host().LevelOf("OnUsbIdsChanged:58M123ABCD"), 2);

  // Pulling out one interface changes nothing; the second sends the empty list.
  host().Clear();
  sim::UnplugUsbDevice(ids[1]);
  Settle();
  EXPECT_TRUE(Lists().empty());
  EXPECT_EQ(UsbLines(), Messages({"usb removed. id:" + ids[1]}));
  sim::UnplugUsbDevice(ids[2]);
  Settle();
  EXPECT_EQ(Lists(), Messages({""}));
  EXPECT_EQ(UsbLines().back(), "OnUsbIdsChanged:");
}

TEST_F(UsbTest, TailsByVendorAndShortOrMissingParents) {
  start();
  Settle();
  host().Clear();
  // The second vendor: the last 8 characters of the parent's id.
  sim::PlugUsbPhone(Phone("SER0123456789", "F0F2"));
  Settle();
  EXPECT_EQ(Lists(), Messages({"23456789"}));
  // A single-node phone of the third pattern: its own id's last 10.
  sim::UsbDeviceConfig pixel{"USB\\VID_18D1&PID_4EE7\\8ABX0XYZ12", "", sim::kClassUsbDevice, "Pixel", true};
  sim::PlugUsbDevice(pixel);
  // An interface whose parent is too short, and one without a parent: not recorded.
  sim::PlugUsbDevice({"USB\\VID_F0F1&PID_1&MI_00\\7&1&0&0000", "USB\\ABC", sim::kClassWpd, "x", true});
  sim::PlugUsbDevice({"USB\\VID_F0F1&PID_2&MI_00\\7&2&0&0000", "", sim::kClassWpd, "y", true});
  // Another maker and a class outside the filter: not reported at all.
  sim::PlugUsbDevice({"USB\\VID_04E8&PID_6860\\R58M999999", "", sim::kClassUsbDevice, "z", true});
  sim::PlugUsbDevice({"USB\\VID_F0F1&PID_6860\\HIDDEN00000", "", "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}", "hid", true});
  Settle();
  EXPECT_EQ(Lists(), Messages({"23456789", "8ABX0XYZ12,23456789"}));  // in key order
  Messages lines = UsbLines();
  auto count = [&lines](const std::string& m) { return std::count(lines.begin(), lines.end(), m); };
  EXPECT_EQ(count("usb added. id:USB\\VID_F0F1&PID_1&MI_00\\7&1&0&0000"), 1);
  EXPECT_EQ(count("parentId:USB\\ABC"), 1);
  EXPECT_EQ(count("usb added. id:USB\\VID_F0F1&PID_2&MI_00\\7&2&0&0000"), 1);
  for (const auto& m : lines) {
    EXPECT_EQ(m.find("04E8"), std::string::npos) << m;
    EXPECT_EQ(m.find("HIDDEN"), std::string::npos) << m;
  }
}

TEST_F(UsbTest, StopAndStartWithAPhonePulledOutMeanwhile) {
  start();
  sim::PlugUsbPhone(SingleNodePhone("AAAA000001"));
  sim::PlugUsbPhone(SingleNodePhone("BBBB000002"));
  Settle();
  EXPECT_EQ(Lists(), Messages({"AAAA000001", "AAAA000001,BBBB000002"}));
  stop();
  sim::UnplugUsbPhone(SingleNodePhone("BBBB000002"));
  host().Clear();
  start();
  Settle();
  // The phone still plugged in is reported again (no event); the one pulled out is pruned
  // when the enumeration completes: one event.
  EXPECT_EQ(Lists(), Messages({"AAAA000001"}));
  // The watcher's events run on a worker, so "Watcher Start" may come before or among them.
  Messages lines;
  for (auto& m : UsbLines()) {
    if (m != "Watcher Start" && m.rfind("aqs:", 0) != 0) lines.push_back(m);
  }
  EXPECT_EQ(lines, Messages({"usb added. id:USB\\VID_F0F1&PID_6860\\AAAA000001", "WatcherCompleted",
                             "OnUsbIdsChanged:AAAA000001"}));

  // Nothing pulled out: a stop and a start send nothing.
  stop();
  host().Clear();
  start();
  Settle();
  EXPECT_TRUE(Lists().empty());
}

TEST_F(UsbTest, ManyPhonesAreCutBeforeAComma) {
  start();
  for (int i = 0; i < 30; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "SN%08d", i);
    sim::PlugUsbPhone(Phone(serial));
  }
  Settle();
  auto lists = Lists();
  ASSERT_EQ(lists.size(), 30u);
  // 23 whole tails of 10 and their commas.
  const std::string& last = lists.back();
  ASSERT_EQ(last.size(), 23u * 11 - 1);
  for (std::size_t i = 0; i < last.size(); i += 11) {
    EXPECT_EQ(last.compare(i, 2, "SN"), 0) << last;
    if (i + 10 < last.size()) {
      EXPECT_EQ(last[i + 10], ',') << last;
    }
  }
}

TEST_F(UsbTest, FailuresInStartAndStopStayInsideTheExports) {
  struct Case {
    const char* call;
  } cases[] = {{"DeviceInformation.CreateWatcher"}, {"DeviceWatcher.Added(add)"}, {"DeviceWatcher.Start"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    host().Clear();
    sim::SetOutcome(c.call, sim::Outcome::Throw(plat::E_ACCESSDENIED, "Access is denied."));
    start();
    EXPECT_TRUE(host().HasMessage("start HRESULT:Access is denied.(80070005)"));
    EXPECT_FALSE(host().HasMessage("Watcher Start"));
    // The half-made watcher went: the next start makes one that works.
    start();
    Settle();
    EXPECT_TRUE(host().HasMessage("Watcher Start"));
    stop();
  }

  // A stop that fails is logged, lets go of the watcher, and the rest of stop still runs.
  start();
  Settle();
  host().Clear();
  sim::SetOutcome("DeviceWatcher.Stop", sim::Outcome::Throw(plat::E_ILLEGAL_METHOD_CALL, "A method was called at an unexpected time."));
  stop();
  EXPECT_TRUE(host().HasMessage("stop HRESULT:A method was called at an unexpected time.(8000000E)"));
  EXPECT_FALSE(CurrentContext());
  host().Clear();
  start();
  Settle();
  EXPECT_TRUE(host().HasMessage("Watcher Start"));
}

TEST_F(UsbTest, ConcurrentStopsStopTheWatcherOnceWithoutAFailure) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    start();
    Settle();
    host().Clear();
    std::vector<std::thread> stoppers;
    for (int i = 0; i < 4; ++i) stoppers.emplace_back([] { stop(); });
    {
      sim::ScopedDetach detach;
      for (auto& t : stoppers) t.join();
    }
    Settle();
    Messages lines = UsbLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Watcher Stop"), 1);
    for (auto& line : host().Logs()) EXPECT_LT(line.level, 4) << line.text;
    for (auto& watcher : sim::DeviceWatchers()) {
      EXPECT_NE(watcher.status, 1);
      EXPECT_NE(watcher.status, 2);
    }
    EXPECT_FALSE(CurrentContext());
  }
}

TEST_F(UsbTest, AFailureOfTheWatcherIsLoggedWhereItHappened) {
  struct Case {
    const char* call;
    void (*exportCall)();
    const char* line;
  } cases[] = {
      {"DeviceWatcher.Start", &start, "start HRESULT:Access is denied.(80070005)"},
      {"DeviceWatcher.Stop", &stop, "stop HRESULT:Access is denied.(80070005)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    if (c.exportCall == &stop) {
      start();
      Settle();
    }
    host().Clear();
    sim::SetOutcome(c.call, sim::Outcome::Throw(plat::E_ACCESSDENIED, "Access is denied."));
    c.exportCall();
    auto logs = host().Logs();
    auto it = std::find_if(logs.begin(), logs.end(), [&](const testhost::LogLine& line) {
      return line.text.find(c.line) != std::string::npos;
    });
    ASSERT_NE(it, logs.end());
    EXPECT_EQ(it->level, 4);
    EXPECT_EQ(it->tag, "Usb");
    EXPECT_EQ(it->text.rfind("Usb.cpp:", 0), 0u) << it->text;
    stop();
    Settle();
  }
}

TEST_F(UsbTest, AnAbortedWatcherIsReportedAndAStopAndStartRecover) {
  start();
  Settle();
  host().Clear();
  EXPECT_EQ(sim::AbortDeviceWatchers(), 1);
  Settle();
  EXPECT_EQ(UsbLines(), Messages({"WatcherStopped"}));
  stop();  // the platform refuses to stop an aborted watcher; it is let go all the same
  start();
  sim::PlugUsbPhone(Phone("CCCC000003"));
  Settle();
  EXPECT_EQ(Lists(), Messages({"CCCC000003"}));
}

TEST_F(UsbTest, AnOldWatcherStillWiredAfterAFailedStopIsIgnored) {
  start();
  Settle();
  // Unwiring fails: the old watcher keeps its handlers and keeps running.
  sim::SetOutcome("DeviceWatcher.Added(remove)", sim::Outcome::Throw(plat::E_FAIL, "Unspecified error"));
  stop();
  start();
  Settle();
  host().Clear();
  auto ids = sim::PlugUsbPhone(Phone("DDDD000004"));
  Settle();
  Messages lines = UsbLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "usb added. id:" + ids[1]), 1);
  EXPECT_EQ(Lists(), Messages({"DDDD000004"}));
}

// ---- The simulated platform's filter evaluation --------------------------------------------

TEST_F(UsbTest, TheSimulationEvaluatesAndRefusesFilters) {
  sim::PlugUsbPhone(Phone("EEEE000005"));
  auto find = [](const std::u16string& filter) {
    auto op = plat::DeviceInformation::FindAllAsync(filter, {u"System.Devices.Parent"},
                                                    plat::DeviceInformationKind::Device);
    sim::WaitIdle();
    return op;
  };
  auto count = [&find](const char* filter) {
    auto op = find(FromUtf8(filter));
    return op.Status() == plat::AsyncStatus::Completed ? static_cast<int>(op.GetResults().Size()) : -1;
  };
  EXPECT_EQ(count(kExpectedFilter), 2);  // the two interfaces
  EXPECT_EQ(count("System.Devices.ClassGuid:=\"{EEC5AD98-8080-425F-922A-DABF3DE3F69A}\""), 1);
  EXPECT_EQ(count("System.Devices.ClassGuid:=\"{00000000-8080-425f-922a-dabf3de3f69a}\""), 0);
  EXPECT_EQ(count("System.Devices.Present:=System.StructuredQueryType.Boolean#False"), 0);
  EXPECT_EQ(count("NOT System.Devices.Parent:=[]"), 3);
  // Filters that do not parse are refused.
  for (const char* bad : {"(System.Devices.ClassGuid:=\"{eec5ad98-8080-425f-922a-dabf3de3f69a}\"",
                          "System.Devices.ClassGuid:=\"eec5ad98\"", "System.Devices.Present:=True",
                          "System.Devices.ClassGuid=\"{eec5ad98-8080-425f-922a-dabf3de3f69a}\"",
                          "System.Devices.Present:=System.StructuredQueryType.Boolean#Maybe",
                          "OR System.Devices.Present:=System.StructuredQueryType.Boolean#True"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(count(bad), -1);
  }
  // A watcher with such a filter aborts when it starts.
  // A filter that names no device node property is another area's: it finds nothing here.
  EXPECT_EQ(count("System.Devices.Aep.DeviceAddress:=\"a2:b3:c4:d5:e6:f7\""), 0);
  auto watcher = plat::DeviceInformation::CreateWatcher(
      u"(System.Devices.Present:=System.StructuredQueryType.Boolean#True", {},
      plat::DeviceInformationKind::Device);
  int stopped = 0;
  watcher.Stopped([&stopped](const plat::DeviceWatcher&, std::nullptr_t) { ++stopped; });
  watcher.Start();
  sim::WaitIdle();
  EXPECT_EQ(watcher.Status(), plat::DeviceWatcherStatus::Aborted);
  EXPECT_EQ(stopped, 1);
}

// The simulation's watcher, as any area's: the initial enumeration, changes, the status and
// the stop.
TEST_F(UsbTest, TheSimulationsWatcherRaisesEventsInOrderAndStops) {
  sim::PlugUsbDevice({"USB\\VID_1234&PID_0001\\ONE", "", sim::kClassWpd, "One", true});
  auto watcher = plat::DeviceInformation::CreateWatcher(
      u"System.Devices.ClassGuid:=\"{eec5ad98-8080-425f-922a-dabf3de3f69a}\"", {u"System.ItemNameDisplay"},
      plat::DeviceInformationKind::Device);
  std::mutex mu;
  std::vector<std::string> seen;
  auto note = [&mu, &seen](std::string what) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(std::move(what));
  };
  watcher.Added([&note](const plat::DeviceWatcher&, const plat::DeviceInformation& info) {
    note("added " + ToUtf8(info.Id()));
  });
  watcher.Removed([&note](const plat::DeviceWatcher&, const plat::DeviceInformationUpdate& update) {
    note("removed " + ToUtf8(update.Id()));
  });
  watcher.Updated([&note](const plat::DeviceWatcher&, const plat::DeviceInformationUpdate& update) {
    note("updated " + ToUtf8(update.Id()));
  });
  watcher.EnumerationCompleted([&note](const plat::DeviceWatcher&, std::nullptr_t) { note("completed"); });
  watcher.Stopped([&note](const plat::DeviceWatcher&, std::nullptr_t) { note("stopped"); });
  EXPECT_EQ(watcher.Status(), plat::DeviceWatcherStatus::Created);
  EXPECT_THROW(watcher.Stop(), plat::hresult_error);
  watcher.Start();
  EXPECT_THROW(watcher.Start(), plat::hresult_error);
  sim::WaitIdle();
  EXPECT_EQ(watcher.Status(), plat::DeviceWatcherStatus::EnumerationCompleted);
  sim::PlugUsbDevice({"USB\\VID_1234&PID_0002\\TWO", "", sim::kClassWpd, "Two", true});
  sim::WaitIdle();
  sim::PlugUsbDevice({"USB\\VID_1234&PID_0001\\ONE", "", sim::kClassWpd, "One renamed", true});
  sim::WaitIdle();
  // Unplugged, a node still matches a filter that does not ask for present devices.
  sim::UnplugUsbDevice("USB\\VID_1234&PID_0002\\TWO");
  sim::WaitIdle();
  sim::RemoveUsbDevice("USB\\VID_1234&PID_0002\\TWO");
  sim::WaitIdle();
  watcher.Stop();
  auto stopping = watcher.Status();  // Stopped as soon as a worker has raised Stopped
  EXPECT_TRUE(stopping == plat::DeviceWatcherStatus::Stopping ||
              stopping == plat::DeviceWatcherStatus::Stopped);
  sim::PlugUsbDevice({"USB\\VID_1234&PID_0003\\THREE", "", sim::kClassWpd, "Three", true});
  sim::WaitIdle();
  EXPECT_EQ(watcher.Status(), plat::DeviceWatcherStatus::Stopped);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(seen, Messages({"added USB\\VID_1234&PID_0001\\ONE", "completed", "added USB\\VID_1234&PID_0002\\TWO",
                            "updated USB\\VID_1234&PID_0001\\ONE", "removed USB\\VID_1234&PID_0002\\TWO",
                            "stopped"}));
}

// A change is looked at for the nodes it concerns: each is raised for its own nodes, in the
// order the changes happened, however many nodes the PC has.
TEST_F(UsbTest, TheSimulationsWatcherFollowsEachChangeOfItsNodes) {
  for (int i = 0; i < 40; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "USB\\VID_4321&PID_%04d\\OTHER", i);
    sim::PlugUsbDevice({id, "", sim::kClassNet, "Other", true});
  }
  sim::PlugUsbDevice({"USB\\VID_1234&PID_0001\\ONE", "", sim::kClassWpd, "One", true});
  sim::PlugUsbDevice({"USB\\VID_1234&PID_0002\\TWO", "", sim::kClassWpd, "Two", true});
  auto watcher = plat::DeviceInformation::CreateWatcher(
      u"System.Devices.ClassGuid:=\"{eec5ad98-8080-425f-922a-dabf3de3f69a}\"", {},
      plat::DeviceInformationKind::Device);
  std::mutex mu;
  std::vector<std::string> seen;
  auto note = [&mu, &seen](std::string what) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(std::move(what));
  };
  watcher.Added([&note](const plat::DeviceWatcher&, const plat::DeviceInformation& info) {
    note("added " + ToUtf8(info.Id()));
  });
  watcher.Removed([&note](const plat::DeviceWatcher&, const plat::DeviceInformationUpdate& update) {
    note("removed " + ToUtf8(update.Id()));
  });
  watcher.Updated([&note](const plat::DeviceWatcher&, const plat::DeviceInformationUpdate& update) {
    note("updated " + ToUtf8(update.Id()));
  });
  watcher.EnumerationCompleted([&note](const plat::DeviceWatcher&, std::nullptr_t) { note("completed"); });
  watcher.Start();
  sim::WaitIdle();
  // One after the other without waiting in between, each touching nodes of its own.
  sim::PlugUsbDevice({"USB\\VID_1234&PID_0003\\THREE", "", sim::kClassWpd, "Three", true});
  sim::PlugUsbDevice({"usb\\vid_1234&pid_0001\\one", "", sim::kClassWpd, "One", true});  // the same node
  sim::PlugUsbDevice({"USB\\VID_1234&PID_0002\\TWO", "", sim::kClassNet, "Two", true});  // no longer a match
  sim::PlugUsbDevice({"USB\\VID_4321&PID_0007\\OTHER", "", sim::kClassNet, "Renamed", true});
  sim::RemoveUsbDevice("USB\\VID_4321&PID_0000\\OTHER");  // moves the nodes after it
  sim::PlugUsbDevice({"USB\\VID_4321&PID_0039\\OTHER", "", sim::kClassWpd, "Other", true});
  sim::WaitIdle();
  sim::PlugUsbDevice({"USB\\VID_1234&PID_0003\\THREE", "", sim::kClassWpd, "Three again", true});
  sim::WaitIdle();
  sim::RemoveUsbDevice("USB\\VID_1234&PID_0003\\THREE");
  sim::WaitIdle();
  watcher.Stop();
  sim::WaitIdle();
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(seen, Messages({"added USB\\VID_1234&PID_0001\\ONE", "added USB\\VID_1234&PID_0002\\TWO",
                            "completed", "added USB\\VID_1234&PID_0003\\THREE",
                            "removed USB\\VID_1234&PID_0001\\ONE", "added usb\\vid_1234&pid_0001\\one",
                            "removed USB\\VID_1234&PID_0002\\TWO", "added USB\\VID_4321&PID_0039\\OTHER",
                            "updated USB\\VID_1234&PID_0003\\THREE", "removed USB\\VID_1234&PID_0003\\THREE"}));
  // The world's own record of the nodes, in the order they were first plugged.
  auto nodes = sim::UsbDevices();
  ASSERT_EQ(nodes.size(), 41u);
  EXPECT_EQ(nodes[0].instanceId, "USB\\VID_4321&PID_0001\\OTHER");
  EXPECT_EQ(nodes[39].instanceId, "usb\\vid_1234&pid_0001\\one");
  EXPECT_EQ(nodes[40].classGuid, sim::kClassNet);
  EXPECT_TRUE(sim::UnplugUsbDevice("USB\\VID_1234&PID_0001\\ONE"));  // found in any letter case
  EXPECT_FALSE(sim::UsbDevices()[39].present);
}

}  // namespace
