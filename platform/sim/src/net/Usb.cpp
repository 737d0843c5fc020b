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
// Locks: UsbWorld::mu guards the nodes; it is never held while watchers are told.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com/ComBase.h"
#include "devices/DeviceEnumeration.h"
#include "core/SimKit.h"
#include "sim/Usb.h"

namespace sim {
namespace {

struct UsbWorld {
  std::mutex mu;
  std::vector<UsbDeviceConfig> nodes;  // guarded by mu
};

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

// The property's value on a node: text (lower case for comparisons), or none.
std::optional<std::string> TextOf(const UsbDeviceConfig& d, const std::string& p) {
  if (p == "system.devices.classguid") {
    plat::guid g;
    if (!detail::ParseRegistryGuid(d.classGuid, g)) return std::nullopt;
    return Lower(detail::RegistryGuidText(g));
  }
  if (p == "system.devices.parent") {
    if (d.parentId.empty()) return std::nullopt;
    return Lower(d.parentId);
  }
  if (p == "system.devices.deviceinstanceid") return Lower(d.instanceId);
  if (p == "system.itemnamedisplay") return Lower(d.name);
  return std::nullopt;
}

bool Matches(const Node& node, const UsbDeviceConfig& d) {
  switch (node.kind) {
    case Node::Kind::And:
      return Matches(*node.children[0], d) && Matches(*node.children[1], d);
    case Node::Kind::Or:
      return Matches(*node.children[0], d) || Matches(*node.children[1], d);
    case Node::Kind::Not:
      return !Matches(*node.children[0], d);
    case Node::Kind::Condition:
      break;
  }
  bool equal;
  if (IsBooleanProperty(node.property)) {
    equal = node.value.kind == Value::Kind::Boolean && d.present == node.value.boolean;
  } else {
    std::optional<std::string> have = TextOf(d, node.property);
    if (node.value.kind == Value::Kind::Null) {
      equal = !have.has_value();
    } else if (!have) {
      equal = false;
    } else {
      std::string want = Lower(node.value.text);
      if (IsGuidProperty(node.property)) {
        plat::guid g;
        detail::ParseRegistryGuid(node.value.text, g);
        want = Lower(detail::RegistryGuidText(g));
      }
      switch (node.op) {
        case Op::StartsWith:
          return have->compare(0, want.size(), want) == 0;
        case Op::Contains:
          return have->find(want) != std::string::npos;
        default:
          equal = *have == want;
      }
    }
  }
  return node.op == Op::NotEqual ? !equal : equal;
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
  AqsParser parser(detail::Utf8(query.filter));
  std::unique_ptr<Node> root;
  if (!query.filter.empty()) {
    root = parser.Parse();
    CheckTypes(*root);
  }
  std::vector<UsbDeviceConfig> nodes;
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    nodes = TheUsb().nodes;
  }
  for (const auto& d : nodes) {
    if (!root || Matches(*root, d)) out.push_back(InformationOf(d, query.properties));
  }
  return true;
}

const bool g_registered = [] {
  detail::DeviceSource source;
  source.find = &FindNodes;
  detail::RegisterDeviceSource("usb", std::move(source));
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
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    auto& nodes = TheUsb().nodes;
    auto it = std::find_if(nodes.begin(), nodes.end(), [&device](const UsbDeviceConfig& d) {
      return Lower(d.instanceId) == Lower(device.instanceId);
    });
    if (it != nodes.end()) {
      *it = device;
    } else {
      nodes.push_back(device);
    }
  }
  detail::NotifyDevicesChanged();
}

bool UnplugUsbDevice(const std::string& instanceId) {
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    auto& nodes = TheUsb().nodes;
    auto it = std::find_if(nodes.begin(), nodes.end(), [&instanceId](const UsbDeviceConfig& d) {
      return Lower(d.instanceId) == Lower(instanceId);
    });
    if (it == nodes.end()) return false;
    it->present = false;
  }
  detail::NotifyDevicesChanged();
  return true;
}

bool RemoveUsbDevice(const std::string& instanceId) {
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    auto& nodes = TheUsb().nodes;
    auto it = std::find_if(nodes.begin(), nodes.end(), [&instanceId](const UsbDeviceConfig& d) {
      return Lower(d.instanceId) == Lower(instanceId);
    });
    if (it == nodes.end()) return false;
    nodes.erase(it);
  }
  detail::NotifyDevicesChanged();
  return true;
}

void ClearUsbDevices() {
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    TheUsb().nodes.clear();
  }
  detail::NotifyDevicesChanged();
}

std::vector<UsbDeviceConfig> UsbDevices() {
  std::lock_guard<std::mutex> lock(TheUsb().mu);
  return TheUsb().nodes;
}

std::vector<std::string> PlugUsbPhone(const UsbPhoneConfig& phone) {
  std::vector<std::string> ids = PhoneIds(phone);
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    auto& nodes = TheUsb().nodes;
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
      auto it = std::find_if(nodes.begin(), nodes.end(),
                             [&d](const UsbDeviceConfig& n) { return n.instanceId == d.instanceId; });
      if (it != nodes.end()) {
        *it = d;
      } else {
        nodes.push_back(d);
      }
    }
  }
  detail::NotifyDevicesChanged();
  return ids;
}

bool UnplugUsbPhone(const UsbPhoneConfig& phone) {
  std::vector<std::string> ids = PhoneIds(phone);
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(TheUsb().mu);
    for (auto& n : TheUsb().nodes) {
      if (std::find(ids.begin(), ids.end(), n.instanceId) != ids.end() && n.present) {
        n.present = false;
        any = true;
      }
    }
  }
  if (any) detail::NotifyDevicesChanged();
  return any;
}

}  // namespace sim
