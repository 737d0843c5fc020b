// USB device nodes of the simulated PC (control API sim/Usb.h) and the device source that
// answers lookups and watchers of DeviceInformationKind.Device with them.
//
// The source answers queries of kind Device that ask for device node properties, and
// evaluates the query's AQS text itself, as the platform's query does: conditions
// on System.Devices.ClassGuid, System.Devices.Present, System.Devices.Parent,
// System.Devices.DeviceInstanceId and System.ItemNameDisplay, combined with AND (also implied
// by juxtaposition), OR, NOT and parentheses. A text that does not parse is refused with
// E_INVALIDARG, so a filter built wrongly finds nothing.
//
// Watchers are told which nodes changed, and look at those only (a change costs what changed,
// not what the PC has). A watcher's query is parsed once per filter text, with its values in
// the form they are compared in.
//
// Locks: UsbWorld::mu guards the nodes; it is never held while watchers are told. Queries::mu
// guards the parsed queries, taken alone.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "com/ComBase.h"
#include "devices/DeviceEnumeration.h"
#include "core/SimKit.h"
#include "sim/Usb.h"

namespace sim {
namespace {

struct UsbWorld {
  std::mutex mu;
  // --- guarded by mu ---
  std::vector<UsbDeviceConfig> nodes;  // in the order they were first plugged in
  // Where a node is: by its instance id, and by its id in lower case (the first such node).
  std::unordered_map<std::string, std::size_t> byId;
  std::unordered_map<std::string, std::size_t> byLowerId;
};

constexpr const char* kSource = "usb";

UsbWorld& TheUsb() {
  static auto* world = new UsbWorld();  // never destroyed: platform threads may still ask
  return *world;
}

// ---- AQS --------------------------------------------------------------------------------------

[[noreturn]] void Refuse() {
  throw plat::hresult_error(plat::E_INVALIDARG, u"The parameter is incorrect.");
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

enum class Op { Equal, NotEqual, StartsWith, Contains };

struct Value {
  enum class Kind { Text, Boolean, Null } kind = Kind::Text;
  std::string text;
  bool boolean = false;
};

struct Node {
  enum class Kind { And, Or, Not, Condition } kind = Kind::Condition;
  std::vector<std::unique_ptr<Node>> children;
  std::string property;  // lower case
  Op op = Op::Equal;
  Value value;
};

class AqsParser {
 public:
  explicit AqsParser(std::string text) : s_(std::move(text)) {}

  std::unique_ptr<Node> Parse() {
    auto root = ParseOr();
    SkipBlanks();
    if (pos_ != s_.size()) Refuse();
    return root;
  }

 private:
  void SkipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // The keyword at the current position, as a whole word.
  bool Keyword(const char* word) {
    SkipBlanks();
    std::size_t n = std::char_traits<char>::length(word);
    if (s_.compare(pos_, n, word) != 0) return false;
    std::size_t end = pos_ + n;
    if (end < s_.size() && !std::isspace(static_cast<unsigned char>(s_[end])) && s_[end] != '(') {
      return false;
    }
    pos_ = end;
    return true;
  }
  bool AtTermStart() {
    SkipBlanks();
    if (pos_ >= s_.size() || s_[pos_] == ')') return false;
    std::size_t save = pos_;
    bool isOr = Keyword("OR");
    pos_ = save;
    return !isOr;
  }

  std::unique_ptr<Node> ParseOr() {
    auto left = ParseAnd();
    while (Keyword("OR")) {
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::Or;
      node->children.push_back(std::move(left));
      node->children.push_back(ParseAnd());
      left = std::move(node);
    }
    return left;
  }

  std::unique_ptr<Node> ParseAnd() {
    auto left = ParseUnary();
    for (;;) {
      if (!Keyword("AND") && !AtTermStart()) return left;
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::And;
      node->children.push_back(std::move(left));
      node->children.push_back(ParseUnary());
      left = std::move(node);
    }
  }

  std::unique_ptr<Node> ParseUnary() {
    if (Keyword("NOT")) {
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::Not;
      node->children.push_back(ParseUnary());
      return node;
    }
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      auto inner = ParseOr();
      SkipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != ')') Refuse();
      ++pos_;
      return inner;
    }
    return ParseCondition();
  }

  std::unique_ptr<Node> ParseCondition() {
    SkipBlanks();
    std::size_t start = pos_;
    while (pos_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' || s_[pos_] == '_')) {
      ++pos_;
    }
    if (pos_ == start || !std::isalpha(static_cast<unsigned char>(s_[start]))) Refuse();
    auto node = std::make_unique<Node>();
    node->property = Lower(s_.substr(start, pos_ - start));
    if (pos_ >= s_.size() || s_[pos_] != ':') Refuse();
    ++pos_;
    if (s_.compare(pos_, 1, "=") == 0) {
      node->op = Op::Equal, pos_ += 1;
    } else if (s_.compare(pos_, 2, "<>") == 0) {
      node->op = Op::NotEqual, pos_ += 2;
    } else if (s_.compare(pos_, 2, "~<") == 0) {
      node->op = Op::StartsWith, pos_ += 2;
    } else if (s_.compare(pos_, 2, "~~") == 0) {
      node->op = Op::Contains, pos_ += 2;
    } else {
      Refuse();
    }
    node->value = ParseValue();
    return node;
  }

  Value ParseValue() {
    Value v;
    if (pos_ < s_.size() && s_[pos_] == '"') {
      ++pos_;
      std::size_t end = s_.find('"', pos_);
      if (end == std::string::npos) Refuse();
      v.text = s_.substr(pos_, end - pos_);
      pos_ = end + 1;
      return v;
    }
    std::size_t start = pos_;
    while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) &&
           s_[pos_] != '(' && s_[pos_] != ')') {
      ++pos_;
    }
    std::string word = s_.substr(start, pos_ - start);
    if (word.empty()) Refuse();
    if (word == "[]") {
      v.kind = Value::Kind::Null;
    } else if (word == "System.StructuredQueryType.Boolean#True") {
      v.kind = Value::Kind::Boolean, v.boolean = true;
    } else if (word == "System.StructuredQueryType.Boolean#False") {
      v.kind = Value::Kind::Boolean, v.boolean = false;
    } else if (word.find('#') != std::string::npos) {
      Refuse();  // a structured value the platform does not know
    } else {
      v.text = word;
    }
    return v;
  }

  std::string s_;
  std::size_t pos_ = 0;
};

bool IsBooleanProperty(const std::string& p) { return p == "system.devices.present"; }
bool IsGuidProperty(const std::string& p) { return p == "system.devices.classguid"; }

// Checks the value types the way the platform converts them: a GUID property needs a GUID, a
// boolean property a boolean.
void CheckTypes(const Node& node) {
  if (node.kind != Node::Kind::Condition) {
    for (const auto& child : node.children) CheckTypes(*child);
    return;
  }
  if (node.value.kind == Value::Kind::Null) return;
  if (IsBooleanProperty(node.property)) {
    if (node.value.kind != Value::Kind::Boolean) Refuse();
    if (node.op != Op::Equal && node.op != Op::NotEqual) Refuse();
  } else if (IsGuidProperty(node.property)) {
    plat::guid g;
    if (node.value.kind != Value::Kind::Text || !detail::ParseRegistryGuid(node.value.text, g)) Refuse();
    if (node.op != Op::Equal && node.op != Op::NotEqual) Refuse();
  } else if (node.value.kind == Value::Kind::Boolean) {
    Refuse();
  }
}

// ---- A parsed query, and matching it ------------------------------------------------------

enum class Property { ClassGuid, Present, Parent, InstanceId, Name, Other };

Property PropertyOf(const std::string& p) {
  if (p == "system.devices.classguid") return Property::ClassGuid;
  if (p == "system.devices.present") return Property::Present;
  if (p == "system.devices.parent") return Property::Parent;
  if (p == "system.devices.deviceinstanceid") return Property::InstanceId;
  if (p == "system.itemnamedisplay") return Property::Name;
  return Property::Other;
}

// A condition with its value in the form it is compared in: lower case, a GUID in the
// registry form the platform writes.
struct Test {
  enum class Kind { And, Or, Not, Condition } kind = Kind::Condition;
  std::vector<Test> children;
  Property property = Property::Other;
  Op op = Op::Equal;
  Value::Kind valueKind = Value::Kind::Text;
  bool boolean = false;
  std::string want;
};

Test Prepare(const Node& node) {
  Test t;
  switch (node.kind) {
    case Node::Kind::And: t.kind = Test::Kind::And; break;
    case Node::Kind::Or: t.kind = Test::Kind::Or; break;
    case Node::Kind::Not: t.kind = Test::Kind::Not; break;
    case Node::Kind::Condition: t.kind = Test::Kind::Condition; break;
  }
  for (const auto& child : node.children) t.children.push_back(Prepare(*child));
  if (node.kind != Node::Kind::Condition) return t;
  t.property = PropertyOf(node.property);
  t.op = node.op;
  t.valueKind = node.value.kind;
  t.boolean = node.value.boolean;
  if (node.value.kind == Value::Kind::Text) {
    t.want = Lower(node.value.text);
    if (IsGuidProperty(node.property)) {
      plat::guid g;
      detail::ParseRegistryGuid(node.value.text, g);
      t.want = Lower(detail::RegistryGuidText(g));
    }
  }
  return t;
}

// A filter text parsed once: none for the empty filter (every node matches).
struct ParsedQuery {
  std::optional<Test> root;
};

// The texts of one node as conditions compare them, made when a condition first asks.
class NodeTexts {
 public:
  explicit NodeTexts(const UsbDeviceConfig& d) : d_(d) {}
  const std::optional<std::string>& Of(Property p) {
    auto& slot = texts_[static_cast<int>(p)];
    if (!made_[static_cast<int>(p)]) {
      made_[static_cast<int>(p)] = true;
      slot = Make(p);
    }
    return slot;
  }
  bool Present() const { return d_.present; }

 private:
  std::optional<std::string> Make(Property p) const {
    switch (p) {
      case Property::ClassGuid: {
        plat::guid g;
        if (!detail::ParseRegistryGuid(d_.classGuid, g)) return std::nullopt;
        return Lower(detail::RegistryGuidText(g));
      }
      case Property::Parent:
        if (d_.parentId.empty()) return std::nullopt;
        return Lower(d_.parentId);
      case Property::InstanceId: return Lower(d_.instanceId);
      case Property::Name: return Lower(d_.name);
      default: return std::nullopt;
    }
  }
  const UsbDeviceConfig& d_;
  std::optional<std::string> texts_[6];
  bool made_[6] = {};
};

bool Matches(const Test& test, NodeTexts& d) {
  switch (test.kind) {
    case Test::Kind::And:
      return Matches(test.children[0], d) && Matches(test.children[1], d);
    case Test::Kind::Or:
      return Matches(test.children[0], d) || Matches(test.children[1], d);
    case Test::Kind::Not:
      return !Matches(test.children[0], d);
    case Test::Kind::Condition:
      break;
  }
  bool equal;
  if (test.property == Property::Present) {
    equal = test.valueKind == Value::Kind::Boolean && d.Present() == test.boolean;
  } else {
    const std::optional<std::string>& have = d.Of(test.property);
    if (test.valueKind == Value::Kind::Null) {
      equal = !have.has_value();
    } else if (!have) {
      equal = false;
    } else {
      switch (test.op) {
        case Op::StartsWith:
          return have->compare(0, test.want.size(), test.want) == 0;
        case Op::Contains:
          return have->find(test.want) != std::string::npos;
        default:
          equal = *have == test.want;
      }
    }
  }
  return test.op == Op::NotEqual ? !equal : equal;
}

bool Matches(const ParsedQuery& query, const UsbDeviceConfig& d) {
  if (!query.root) return true;
  NodeTexts texts(d);
  return Matches(*query.root, texts);
}

// The parsed filters, by filter text: a watcher's query is parsed once, not at every change.
// A text that does not parse is not kept (it is refused again when asked for again).
struct Queries {
  std::mutex mu;
  std::map<std::u16string, std::shared_ptr<const ParsedQuery>> parsed;  // guarded by mu
};

Queries& TheQueries() {
  static auto* queries = new Queries();  // never destroyed: platform threads may still ask
  return *queries;
}

// At most this many filters are kept; a host that makes filters without end parses again.
constexpr std::size_t kParsedQueryLimit = 64;

std::shared_ptr<const ParsedQuery> Parse(const std::u16string& filter) {
  {
    std::lock_guard<std::mutex> lock(TheQueries().mu);
    auto it = TheQueries().parsed.find(filter);
    if (it != TheQueries().parsed.end()) return it->second;
  }
  auto query = std::make_shared<ParsedQuery>();
  if (!filter.empty()) {
    AqsParser parser(detail::Utf8(filter));
    std::unique_ptr<Node> root = parser.Parse();
    CheckTypes(*root);
    query->root = Prepare(*root);
  }
  std::lock_guard<std::mutex> lock(TheQueries().mu);
  auto& parsed = TheQueries().parsed;
  if (parsed.size() >= kParsedQueryLimit) parsed.clear();
  parsed.emplace(filter, query);
  return query;
}

std::shared_ptr<const plat::detail::DevicePropertyValueObject> ValueProperty(std::u16string text) {
  auto value = std::make_shared<plat::detail::DevicePropertyValueObject>();
  value->isText = false;  // a GUID or a boolean: not a text
  value->text = std::move(text);
  return value;
}

plat::DeviceInformation InformationOf(const UsbDeviceConfig& d,
                                      const std::vector<std::u16string>& properties) {
  auto object = std::make_shared<plat::detail::DeviceInformationObject>();
  object->id = detail::Utf16(d.instanceId);
  object->name = detail::Utf16(d.name);
  object->kind = plat::DeviceInformationKind::Device;
  object->properties[u"System.ItemNameDisplay"] = detail::TextProperty(object->name);
  for (const auto& name : properties) {
    std::string p = Lower(detail::Utf8(name));
    std::shared_ptr<const plat::detail::DevicePropertyValueObject> value;
    if (p == "system.devices.parent") {
      if (!d.parentId.empty()) value = detail::TextProperty(detail::Utf16(d.parentId));
    } else if (p == "system.devices.deviceinstanceid") {
      value = detail::TextProperty(object->id);
    } else if (p == "system.devices.classguid") {
      value = ValueProperty(detail::Utf16(d.classGuid));
    } else if (p == "system.devices.present") {
      value = ValueProperty(d.present ? u"true" : u"false");
    } else if (p == "system.itemnamedisplay") {
      value = detail::TextProperty(object->name);
    }
    object->properties[name] = value;
  }
  return plat::DeviceInformation(std::move(object));
}

// Whether a query is one of this area's: device nodes, asked for by the properties device
// nodes have (association endpoints, which are also asked for as kind Device at times, and
// device interfaces belong to other areas).
bool IsNodeQuery(const detail::DeviceQuery& query) {
  if (!query.kind || *query.kind != plat::DeviceInformationKind::Device) return false;
  if (query.filter.empty()) return true;
  std::string text = Lower(detail::Utf8(query.filter));
  if (text.find("system.devices.aep") != std::string::npos) return false;
  for (const char* property : {"system.devices.classguid", "system.devices.present", "system.devices.parent",
                               "system.devices.deviceinstanceid", "system.itemnamedisplay"}) {
    if (text.find(property) != std::string::npos) return true;
  }
  return false;
}

bool FindNodes(const detail::DeviceQuery& query, std::vector<plat::DeviceInformation>& out) {
  if (!IsNodeQuery(query)) return false;
  std::shared_ptr<const ParsedQuery> parsed = Parse(query.filter);
  std::vector<UsbDeviceConfig> nodes;
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    nodes = TheUsb().nodes;
  }
  for (const auto& d : nodes) {
    if (Matches(*parsed, d)) out.push_back(InformationOf(d, query.properties));
  }
  return true;
}

// The nodes `ids` that match, in the order FindNodes gives them (the order they were plugged).
bool FindNodeIds(const detail::DeviceQuery& query, const std::vector<std::u16string>& ids,
                 std::vector<plat::DeviceInformation>& out) {
  if (!IsNodeQuery(query)) return false;
  std::shared_ptr<const ParsedQuery> parsed = Parse(query.filter);
  std::vector<std::pair<std::size_t, UsbDeviceConfig>> nodes;
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    for (const auto& id : ids) {
      auto it = TheUsb().byId.find(detail::Utf8(id));
      if (it != TheUsb().byId.end()) nodes.emplace_back(it->second, TheUsb().nodes[it->second]);
    }
  }
  std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  nodes.erase(std::unique(nodes.begin(), nodes.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              nodes.end());
  for (const auto& [index, d] : nodes) {
    if (Matches(*parsed, d)) out.push_back(InformationOf(d, query.properties));
  }
  return true;
}

// ---- The nodes ------------------------------------------------------------------------------

// The index of the first node whose id equals `id` in lower case, or none. UsbWorld::mu held.
std::optional<std::size_t> FindLowerLocked(const std::string& id) {
  auto it = TheUsb().byLowerId.find(Lower(id));
  if (it == TheUsb().byLowerId.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> FindExactLocked(const std::string& id) {
  auto it = TheUsb().byId.find(id);
  if (it == TheUsb().byId.end()) return std::nullopt;
  return it->second;
}

void IndexLocked(std::size_t index) {
  const std::string& id = TheUsb().nodes[index].instanceId;
  TheUsb().byId.emplace(id, index);
  TheUsb().byLowerId.emplace(Lower(id), index);
}

void ReindexLocked() {
  TheUsb().byId.clear();
  TheUsb().byLowerId.clear();
  for (std::size_t i = 0; i < TheUsb().nodes.size(); ++i) IndexLocked(i);
}

// Adds `d`, or replaces the node at `at` with it. UsbWorld::mu held.
void PutLocked(std::optional<std::size_t> at, const UsbDeviceConfig& d) {
  auto& nodes = TheUsb().nodes;
  if (!at) {
    nodes.push_back(d);
    IndexLocked(nodes.size() - 1);
    return;
  }
  bool sameId = nodes[*at].instanceId == d.instanceId;
  nodes[*at] = d;
  if (!sameId) ReindexLocked();  // the same node under an id in other letter case
}

const bool g_registered = [] {
  detail::DeviceSource source;
  source.find = &FindNodes;
  source.findIds = &FindNodeIds;
  detail::RegisterDeviceSource(kSource, std::move(source));
  return true;
}();

std::vector<std::string> PhoneIds(const UsbPhoneConfig& phone) {
  std::vector<std::string> ids;
  std::string base = "USB\\VID_" + phone.vendorId + "&PID_" + phone.productId;
  ids.push_back(base + "\\" + phone.serial);
  // The interface ids' instance part is made by the hub driver from the parent's id, not the
  // serial number, as on the platform.
  std::uint32_t hash = 2166136261u;
  for (char c : ids[0]) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  for (std::size_t i = 0; i < phone.interfaceClasses.size(); ++i) {
    char id[160];
    std::snprintf(id, sizeof id, "%s&MI_%02u\\6&%08x&0&%04u", base.c_str(),
                  static_cast<unsigned>(i), static_cast<unsigned>(hash), static_cast<unsigned>(i));
    ids.push_back(id);
  }
  return ids;
}

}  // namespace

void PlugUsbDevice(const UsbDeviceConfig& device) {
  (void)g_registered;
  std::vector<std::u16string> changed{detail::Utf16(device.instanceId)};
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    std::optional<std::size_t> at = FindLowerLocked(device.instanceId);
    if (at && TheUsb().nodes[*at].instanceId != device.instanceId) {
      changed.push_back(detail::Utf16(TheUsb().nodes[*at].instanceId));  // its old id goes
    }
    PutLocked(at, device);
  }
  detail::NotifyDevicesChanged(kSource, std::move(changed));
}

bool UnplugUsbDevice(const std::string& instanceId) {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    std::optional<std::size_t> at = FindLowerLocked(instanceId);
    if (!at) return false;
    TheUsb().nodes[*at].present = false;
    id = TheUsb().nodes[*at].instanceId;
  }
  detail::NotifyDevicesChanged(kSource, {detail::Utf16(id)});
  return true;
}

bool RemoveUsbDevice(const std::string& instanceId) {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    std::optional<std::size_t> at = FindLowerLocked(instanceId);
    if (!at) return false;
    auto& nodes = TheUsb().nodes;
    id = nodes[*at].instanceId;
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(*at));
    ReindexLocked();
  }
  detail::NotifyDevicesChanged(kSource, {detail::Utf16(id)});
  return true;
}

void ClearUsbDevices() {
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    TheUsb().nodes.clear();
    ReindexLocked();
  }
  detail::NotifyDevicesChanged();
}

std::vector<UsbDeviceConfig> UsbDevices() {
  std::lock_guard<std::mutex> lock(TheUsb().mu);
  return TheUsb().nodes;
}

std::vector<std::string> PlugUsbPhone(const UsbPhoneConfig& phone) {
  (void)g_registered;
  std::vector<std::string> ids = PhoneIds(phone);
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      UsbDeviceConfig d;
      d.instanceId = ids[i];
      d.name = phone.name;
      if (i == 0) {
        d.classGuid = phone.interfaceClasses.empty() ? kClassUsbDevice : kClassUsb;
        d.parentId = "USB\\ROOT_HUB30\\4&2a3b4c5d&0&0";
      } else {
        d.classGuid = phone.interfaceClasses[i - 1];
        d.parentId = ids[0];
      }
      PutLocked(FindExactLocked(d.instanceId), d);
    }
  }
  std::vector<std::u16string> changed;
  for (const auto& id : ids) changed.push_back(detail::Utf16(id));
  detail::NotifyDevicesChanged(kSource, std::move(changed));
  return ids;
}

bool UnplugUsbPhone(const UsbPhoneConfig& phone) {
  std::vector<std::string> ids = PhoneIds(phone);
  std::vector<std::u16string> changed;
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    for (const auto& id : ids) {
      std::optional<std::size_t> at = FindExactLocked(id);
      if (!at || !TheUsb().nodes[*at].present) continue;
      TheUsb().nodes[*at].present = false;
      changed.push_back(detail::Utf16(id));
    }
  }
  if (changed.empty()) return false;
  detail::NotifyDevicesChanged(kSource, std::move(changed));
  return true;
}

}  // namespace sim
