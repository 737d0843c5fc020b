// The notification centre of the simulated PC (Windows.UI.Notifications) and the user in
// front of it (control API sim/Notifications.h): string maps, notification data, toasts,
// notifiers, the history, the action centre with its per-application settings, and the
// shell's activation of a clicked toast through the registered COM class object.
//
// Locks: the centre's (Centre::mu) guards the action centre and its records; each toast,
// string map and document has its own. No lock is held while the application's code (its
// class factory and activator) runs, or while another object's lock is taken, except a
// document's lock inside a toast's.
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "com/ComBase.h"
#include "com/Desktop.h"
#include "core/SimKit.h"
#include "toast/Shell.h"
#include "toast/XmlDomObjects.h"
#include "plat/Com.h"
#include "plat/Notifications.h"
#include "sim/Notifications.h"

namespace plat::detail {

// The storage behind StringMap and the values of NotificationData, shared by the handles that
// point to it. Keys stay unique because Insert overwrites an existing one, and the vector keeps
// the order of insertion. For a NotificationData, mu guards its sequence number too.
struct StringMapObject {
  std::mutex mu;
  std::vector<std::pair<std::u16string, std::u16string>> entries;  // guarded by mu
};

// The application's side of a toast. Show copies it into a CentreToast, so later changes here do
// not reach the action centre until the toast is shown again.
struct ToastNotificationObject {
  std::mutex mu;
  XmlDocument content;  // set at creation
  // --- guarded by mu ---
  std::u16string tag;
  std::u16string group;
  bool suppressPopup = false;
  // Null until the application sets it, and Show then records no values and sequence number 0.
  NotificationData data{nullptr};
};

// Needs no lock: applicationId is filled in before the notifier is handed out and is not changed
// afterwards.
struct ToastNotifierObject {
  std::u16string applicationId;
};

}  // namespace plat::detail

namespace sim {

namespace {

using plat::detail::StringMapObject;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr plat::HRESULT kElementNotFound = static_cast<plat::HRESULT>(0x80070490u);
// Thrown by StringMap when Lookup or Remove is given a key that is not there.
constexpr plat::HRESULT kBounds = static_cast<plat::HRESULT>(0x8000000Bu);
// Tags and groups longer than this are refused, as the platform does.
constexpr std::size_t kMaxTagLength = 64;
// The records of shown toasts and of activations keep the latest ones only, so that a long
// run (a fuzzer, a soak test) does not grow without end.
constexpr std::size_t kRecordLimit = 1000;

// A double-ended queue: the oldest record goes in constant time.
template <class T>
void KeepLatest(std::deque<T>& records) {
  // Drops at most one record, so it has to follow each single push. Example: the push that makes
  // 1001 brings the queue back to 1000.
  if (records.size() > kRecordLimit) records.pop_front();
}

// The answer of a class whose handle has no object behind it, tested before anything else in its
// methods.
[[noreturn]] void ThrowNone() { throw plat::hresult_error(plat::E_POINTER, u"Invalid pointer"); }
[[noreturn]] void ThrowInvalidArgument() {
  throw plat::hresult_error(plat::E_INVALIDARG, u"The parameter is incorrect.");
}

// The centre's own copy of a toast, taken by Show and independent of the application's object.
// Strings stay in UTF-16 as the application gave them, while the XML is kept as serialized; Render
// turns both into what the control API returns.
struct CentreToast {
  std::uint64_t id = 0;
  std::u16string applicationId;
  std::u16string tag;
  std::u16string group;
  bool suppressPopup = false;
  std::string xml;
  std::vector<std::pair<std::u16string, std::u16string>> data;
  // The last non-zero number applied, by Show or Update. Update measures newer numbers against it.
  std::uint32_t sequenceNumber = 0;
  // Successful updates of this record. A toast shown again in its place starts from 0.
  std::uint32_t updates = 0;
  std::uint64_t shownAtMs = 0;
};

struct Centre {
  std::mutex mu;
  // --- guarded by mu ---
  std::vector<CentreToast> current;  // the action centre, oldest first
  // Separate copies: Update, Hide and the history's removals change the action centre and leave
  // these as they were.
  std::deque<CentreToast> shown;     // every toast shown, as shown (the latest ones)
  // Settings of single applications; those without an entry follow defaultSetting. Show and Update
  // go ahead for 0 and treat any other value as forbidden.
  std::map<std::u16string, std::int32_t> settings;
  std::int32_t defaultSetting = 0;
  bool notifierAvailable = true;
  // Raised before use, so the first toast gets 1. Clearing toasts or records does not reset it,
  // and an old id cannot come to mean a new toast.
  std::uint64_t nextId = 0;
  std::deque<ActivationRecord> activations;
  // Command lines of the activations whose outcome was "launched", which are also in activations.
  std::deque<std::string> launches;
};

// Never destroyed, because worker threads may still deliver activations while the process is
// ending.
Centre& TheCentre() {
  static Centre* centre = new Centre();
  return *centre;
}

// The caller holds Centre::mu. An entry wins over the default even when it is 0, so one
// application can be allowed while the rest are blocked.
std::int32_t SettingLocked(const std::u16string& applicationId) {
  auto it = TheCentre().settings.find(applicationId);
  return it == TheCentre().settings.end() ? TheCentre().defaultSetting : it->second;
}

// Copies under the map's lock, so the caller can go on without it. A null map counts as empty.
std::vector<std::pair<std::u16string, std::u16string>> Entries(
    const std::shared_ptr<StringMapObject>& map) {
  if (!map) return {};
  std::lock_guard<std::mutex> lock(map->mu);
  return map->entries;
}

// Sets key to value, keeping the position of a key already there.
void Merge(std::vector<std::pair<std::u16string, std::u16string>>& into,
           const std::vector<std::pair<std::u16string, std::u16string>>& values) {
  // Keys absent from values keep what they had. Example: a=1, b=2 merged with b=3, c=4 gives a=1,
  // b=3, c=4.
  for (const auto& entry : values) {
    auto it = std::find_if(into.begin(), into.end(),
                           [&entry](const auto& e) { return e.first == entry.first; });
    if (it == into.end()) {
      into.push_back(entry);
    } else {
      it->second = entry.second;
    }
  }
}

// "{key}" placeholders bound from the data; an unknown key stays as written.
std::string Bind(const std::string& text, const Pairs& data) {
  // The whole text must be one placeholder, with at least one character between the braces.
  // Example: with n=5, "{n}" becomes "5", while "{}" and "Step {n}" stay as written.
  if (text.size() < 3 || text.front() != '{' || text.back() != '}') return text;
  std::string key = text.substr(1, text.size() - 2);
  // The bound value is returned as it is and not searched for placeholders in turn.
  for (const auto& [k, v] : data) {
    if (k == key) return v;
  }
  return text;
}

// Gathers text in document order through nested elements, so markup inside a text element does not
// lose its words.
std::string AllText(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
    } else if (child.type() == pugi::node_element) {
      out += AllText(child);
    }
  }
  return out;
}

// What the user sees of a toast: the centre reads its XML again, as the shell renders it.
ToastInfo Render(const CentreToast& toast) {
  // The stored fields are filled in before the XML is parsed, so a toast whose XML fails to load
  // still comes back with its id, tag, group and data.
  ToastInfo info;
  info.id = toast.id;
  info.applicationId = detail::Utf8(toast.applicationId);
  info.tag = detail::Utf8(toast.tag);
  info.group = detail::Utf8(toast.group);
  info.suppressPopup = toast.suppressPopup;
  info.popupShown = !toast.suppressPopup;
  info.xml = toast.xml;
  for (const auto& [k, v] : toast.data) info.data.emplace_back(detail::Utf8(k), detail::Utf8(v));
  info.sequenceNumber = toast.sequenceNumber;
  info.updates = toast.updates;
  info.shownAtMs = toast.shownAtMs;

  pugi::xml_document doc;
  if (!doc.load_buffer(toast.xml.data(), toast.xml.size(), pugi::parse_default,
                       pugi::encoding_utf8)) {
    return info;
  }
  // pugixml answers a missing child or attribute with an empty node or an empty string. A toast
  // without visual or actions therefore runs the loops below zero times and needs no tests for
  // null.
  pugi::xml_node root = doc.child("toast");
  info.launch = root.attribute("launch").value();
  // Elements of all bindings go into the same lists, in document order.
  for (pugi::xml_node binding : root.child("visual").children("binding")) {
    for (pugi::xml_node element : binding.children()) {
      std::string name = element.name();
      if (name == "text") {
        // Values are bound here, at each reading, from the record's current data, so an Update
        // shows without the XML being rewritten.
        info.texts.push_back(Bind(AllText(element), info.data));
      } else if (name == "image") {
        info.images.push_back(Bind(element.attribute("src").value(), info.data));
      } else if (name == "progress" && !info.progress) {
        // The first progress element wins; later ones are passed over because info.progress is
        // already set.
        ToastProgress progress;
        progress.title = Bind(element.attribute("title").value(), info.data);
        progress.value = Bind(element.attribute("value").value(), info.data);
        progress.valueString = Bind(element.attribute("valueStringOverride").value(), info.data);
        progress.status = Bind(element.attribute("status").value(), info.data);
        info.progress = progress;
      }
    }
  }
  for (pugi::xml_node element : root.child("actions").children()) {
    std::string name = element.name();
    if (name == "input") {
      // Attributes of inputs and buttons are taken as written, without binding placeholders.
      info.inputs.push_back(ToastInput{element.attribute("id").value(),
                                       element.attribute("type").value(),
                                       element.attribute("placeHolderContent").value(),
                                       element.attribute("defaultInput").value()});
    } else if (name == "action") {
      // A button that names no activation type counts as "foreground".
      std::string type = element.attribute("activationType").value();
      info.buttons.push_back(ToastButton{element.attribute("content").value(),
                                         element.attribute("arguments").value(),
                                         type.empty() ? "foreground" : type,
                                         element.attribute("hint-inputId").value()});
    }
  }
  return info;
}

const char* kAppUserModelIdKey = "HKEY_CURRENT_USER\\SOFTWARE\\Classes\\AppUserModelId\\";

// The shell's own way to the application: the "CustomActivator" of the simulated registry and
// the class object of the simulated COM class table, or the LocalServer32 command line when
// none is registered.
void ActivateThroughSimulatedCom(ActivationRecord& record, const std::u16string& applicationId,
                                 const std::u16string& arguments,
                                 const std::vector<std::pair<std::u16string, std::u16string>>& inputs) {
  // The record arrives preset to "failed" and REGDB_E_CLASSNOTREG. The early return for a missing
  // or malformed activator id relies on that and leaves it untouched.
  auto activator = detail::ReadRegistryText(kAppUserModelIdKey + detail::Utf8(applicationId),
                                            u"CustomActivator");
  plat::guid clsid;
  if (!activator || !detail::ParseRegistryGuid(detail::Utf8(*activator), clsid)) return;
  // The reference obtained here is given back by the Release at the end, past the catch, so it is
  // returned when the application throws as well.
  plat::IUnknown* object = detail::FindClassObject(clsid);
  if (!object) {
    // Without a registered class object the command line is looked up and recorded; no process is
    // started here. If that is missing too, the preset failure stands.
    auto command = detail::ReadRegistryText(
        "HKEY_CURRENT_USER\\SOFTWARE\\Classes\\CLSID\\" + detail::RegistryGuidText(clsid) +
            "\\LocalServer32",
        u"");
    if (command) {
      record.outcome = "launched";
      record.result = plat::S_OK;
      record.commandLine = detail::Utf8(*command);
    }
    return;
  }
  void* factoryPointer = nullptr;
  void* callbackPointer = nullptr;
  try {
    // If this or CreateInstance fails, the outcome stays "failed" and result holds the HRESULT
    // that call returned.
    record.result = object->QueryInterface(plat::IID_IClassFactory, &factoryPointer);
    if (record.result == plat::S_OK && factoryPointer) {
      auto* factory = static_cast<plat::IClassFactory*>(factoryPointer);
      record.result = factory->CreateInstance(nullptr, plat::IID_INotificationActivationCallback,
                                              &callbackPointer);
      // The factory is done with once it has made the callback, which carries its own reference.
      factory->Release();
      if (record.result == plat::S_OK && callbackPointer) {
        auto* callback = static_cast<plat::INotificationActivationCallback*>(callbackPointer);
        std::vector<plat::NOTIFICATION_USER_INPUT_DATA> data;
        // The pointers lead into the strings of inputs, so they hold for the duration of Activate;
        // an activator that needs the text later has to copy it.
        for (const auto& [k, v] : inputs) data.push_back({k.c_str(), v.c_str()});
        // The outcome becomes "activated" once Activate has returned, even with a failing HRESULT.
        // Look at result to learn whether the application accepted it.
        record.result = callback->Activate(applicationId.c_str(), arguments.c_str(),
                                           data.empty() ? nullptr : data.data(),
                                           static_cast<plat::ULONG>(data.size()));
        callback->Release();
        record.outcome = "activated";
      }
    }
  } catch (...) {
    // An exception out of an activator is the application's failure; the shell carries on.
    record.outcome = "failed";
    record.result = plat::E_UNEXPECTED;
  }
  object->Release();
}

// Null means ActivateThroughSimulatedCom. Atomic because it is set from one thread and read on the
// worker that runs an activation.
std::atomic<detail::ShellActivator> g_shellActivator{nullptr};

// The shell activates the application for a click, on a platform worker thread.
void RunActivation(std::u16string applicationId, std::u16string arguments,
                   std::vector<std::pair<std::u16string, std::u16string>> inputs) {
  ActivationRecord record;
  record.applicationId = detail::Utf8(applicationId);
  record.arguments = detail::Utf8(arguments);
  for (const auto& [k, v] : inputs) record.inputs.emplace_back(detail::Utf8(k), detail::Utf8(v));
  // Preset to failure, so that an activator which finds nothing to call can simply return.
  record.outcome = "failed";
  record.result = plat::REGDB_E_CLASSNOTREG;
  // Loaded once, so the test for null and the call see the same pointer even if it is replaced
  // meanwhile.
  detail::ShellActivator activator = g_shellActivator.load();
  (activator ? activator : &ActivateThroughSimulatedCom)(record, applicationId, arguments, inputs);
  // Taken after the application's code has returned. That code may call back into the centre, for
  // example to show a toast, and would deadlock if the lock were already held.
  std::lock_guard<std::mutex> lock(TheCentre().mu);
  if (record.outcome == "launched") {
    // Must come before the record is moved into activations below, which would leave its command
    // line unspecified.
    TheCentre().launches.push_back(record.commandLine);
    KeepLatest(TheCentre().launches);
  }
  TheCentre().activations.push_back(std::move(record));
  KeepLatest(TheCentre().activations);
}

void PostActivation(std::u16string applicationId, std::u16string arguments,
                    std::vector<std::pair<std::u16string, std::u16string>> inputs) {
  // The task owns its strings, since the caller returns before it runs. It is mutable because a
  // const closure could not move them on.
  detail::PostTask([applicationId = std::move(applicationId), arguments = std::move(arguments),
                    inputs = std::move(inputs)]() mutable {
    RunActivation(std::move(applicationId), std::move(arguments), std::move(inputs));
  });
}

// Returns a copy, so the caller can render it without the lock. A toast that was hidden, removed
// or replaced is no longer found, even if it is still among the shown records.
std::optional<CentreToast> FindById(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(TheCentre().mu);
  for (const auto& t : TheCentre().current) {
    if (t.id == id) return t;
  }
  return std::nullopt;
}

// The input pairs the shell passes: every input of the toast, typed or as its default.
std::vector<std::pair<std::u16string, std::u16string>> InputPairs(const ToastInfo& info,
                                                                  const Pairs& typed) {
  // Example: inputs a, with default "x", and b, with none, and typed b="hi" give a="x", b="hi".
  // Typed ids the toast does not have are dropped, and the last of several entries for one id
  // wins.
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (const auto& input : info.inputs) {
    std::string value = input.defaultInput;
    for (const auto& [id, text] : typed) {
      if (id == input.id) value = text;
    }
    out.emplace_back(detail::Utf16(input.id), detail::Utf16(value));
  }
  return out;
}

// Returns whether an activation was posted, not whether it succeeded; the outcome appears later in
// Activations.
bool ActivateButton(std::uint64_t toastId, const ToastInfo& info, const ToastButton& button,
                    const Pairs& typed) {
  (void)toastId;
  // A protocol button opens its address; the application is not activated.
  if (button.activationType == "protocol") return false;
  PostActivation(detail::Utf16(info.applicationId), detail::Utf16(button.arguments),
                 InputPairs(info, typed));
  return true;
}

}  // namespace

namespace detail {

// Passing null goes back to the simulated COM way. An activation that has already loaded the old
// pointer still uses it.
void SetShellActivator(ShellActivator activator) { g_shellActivator.store(activator); }

}  // namespace detail

// ---- Control API ------------------------------------------------------------------------

std::vector<ToastInfo> Toasts() {
  // The lock covers the copying alone; parsing the XML of each toast happens after it is released.
  std::vector<CentreToast> current;
  {
    std::lock_guard<std::mutex> lock(TheCentre().mu);
    current = TheCentre().current;
  }
  std::vector<ToastInfo> out;
  for (const auto& t : current) out.push_back(Render(t));
  return out;
}

// Looks across all applications and returns the oldest match, so the result can belong to another
// application using the same tag and group.
std::optional<ToastInfo> FindToast(const std::string& tag, const std::string& group) {
  for (auto& t : Toasts()) {
    if (t.tag == tag && t.group == group) return t;
  }
  return std::nullopt;
}

std::vector<ToastInfo> ShownToasts() {
  std::vector<CentreToast> shown;
  {
    std::lock_guard<std::mutex> lock(TheCentre().mu);
    shown.assign(TheCentre().shown.begin(), TheCentre().shown.end());
  }
  std::vector<ToastInfo> out;
  for (const auto& t : shown) out.push_back(Render(t));
  return out;
}

// Empties the action centre and keeps the records of shown toasts and activations;
// ClearToastRecords does the reverse.
void ClearToasts() {
  std::lock_guard<std::mutex> lock(TheCentre().mu);
  TheCentre().current.clear();
}

void ClearToastRecords() {
  std::lock_guard<std::mutex> lock(TheCentre().mu);
  TheCentre().shown.clear();
  TheCentre().activations.clear();
  TheCentre().launches.clear();
}

// An empty id changes the default and leaves the entries of single applications in force. Toasts
// already in the action centre stay there.
void SetNotificationSetting(std::int32_t setting, const std::string& applicationId) {
  std::lock_guard<std::mutex> lock(TheCentre().mu);
  if (applicationId.empty()) {
    TheCentre().defaultSetting = setting;
  } else {
    TheCentre().settings[detail::Utf16(applicationId)] = setting;
  }
}

// Affects CreateToastNotifier, which then returns an empty notifier. Notifiers created earlier
// keep working.
void SetToastNotifierAvailable(bool available) {
  std::lock_guard<std::mutex> lock(TheCentre().mu);
  TheCentre().notifierAvailable = available;
}

// A click on the body passes the toast's launch attribute as arguments, together with its inputs.
// True means the activation is queued, and the toast stays in the action centre.
bool ClickToast(std::uint64_t toastId, const Pairs& typed) {
  auto toast = FindById(toastId);
  if (!toast) return false;
  ToastInfo info = Render(*toast);
  PostActivation(toast->applicationId, detail::Utf16(info.launch), InputPairs(info, typed));
  return true;
}

bool ClickButton(std::uint64_t toastId, const std::string& buttonContent, const Pairs& typed) {
  auto toast = FindById(toastId);
  if (!toast) return false;
  ToastInfo info = Render(*toast);
  for (const auto& button : info.buttons) {
    // The first button with exactly this content decides. False therefore means no such toast, no
    // such button, or a protocol button.
    if (button.content == buttonContent) return ActivateButton(toastId, info, button, typed);
  }
  return false;
}

bool Reply(std::uint64_t toastId, const std::string& text) {
  auto toast = FindById(toastId);
  if (!toast) return false;
  ToastInfo info = Render(*toast);
  const ToastInput* input = nullptr;
  for (const auto& i : info.inputs) {
    // The reply goes to the first input of type "text"; without one, or without any button, there
    // is nothing to send it with.
    if (i.type == "text") {
      input = &i;
      break;
    }
  }
  if (!input || info.buttons.empty()) return false;
  // Falls back to the first button when none names the input. Example: with buttons "Like" and
  // "Send", where "Send" has hint-inputId equal to the input's id, "Send" is pressed.
  const ToastButton* button = &info.buttons.front();
  for (const auto& b : info.buttons) {
    if (b.inputId == input->id) {
      button = &b;
      break;
    }
  }
  // Passes one typed pair; the toast's other inputs go out with their defaults.
  return ActivateButton(toastId, info, *button, {{input->id, text}});
}

// Activates without a toast in the action centre and without looking at the application's setting.
void ActivateToast(const std::u16string& applicationId, const std::u16string& arguments,
                   const std::vector<std::pair<std::u16string, std::u16string>>& inputs) {
  PostActivation(applicationId, arguments, inputs);
}

std::u16string Utf16(const std::string& utf8) { return detail::Utf16(utf8); }

std::vector<ActivationRecord> Activations() {
  std::lock_guard<std::mutex> lock(TheCentre().mu);
  return std::vector<ActivationRecord>(TheCentre().activations.begin(), TheCentre().activations.end());
}

std::vector<std::string> Launches() {
  std::lock_guard<std::mutex> lock(TheCentre().mu);
  return std::vector<std::string>(TheCentre().launches.begin(), TheCentre().launches.end());
}

}  // namespace sim

// ---- The platform's classes -------------------------------------------------------------

namespace plat {

using sim::detail::ThrowIfInjected;

// ---- StringMap ----

StringMap::StringMap() : object_(std::make_shared<detail::StringMapObject>()) {
  ThrowIfInjected("StringMap");
}

std::uint32_t StringMap::Size() const {
  if (!object_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  return static_cast<std::uint32_t>(object_->entries.size());
}

bool StringMap::HasKey(const std::u16string& key) const {
  if (!object_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  for (const auto& e : object_->entries) {
    if (e.first == key) return true;
  }
  return false;
}

// A missing key throws, so an empty result means the stored value is empty. Callers unsure of the
// key ask HasKey first.
std::u16string StringMap::Lookup(const std::u16string& key) const {
  if (!object_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  for (const auto& e : object_->entries) {
    if (e.first == key) return e.second;
  }
  throw hresult_error(sim::kBounds, u"The key was not found.");
}

// Const because it changes the shared object and not this handle. Returns true if an existing
// value was replaced, false if the key is new.
bool StringMap::Insert(const std::u16string& key, const std::u16string& value) const {
  if (!object_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  for (auto& e : object_->entries) {
    if (e.first == key) {
      e.second = value;
      return true;
    }
  }
  object_->entries.emplace_back(key, value);
  return false;
}

// Throws for a missing key, as Lookup does. The remaining entries keep their order.
void StringMap::Remove(const std::u16string& key) const {
  if (!object_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  auto& entries = object_->entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->first == key) {
      entries.erase(it);
      return;
    }
  }
  throw hresult_error(sim::kBounds, u"The key was not found.");
}

std::vector<std::pair<std::u16string, std::u16string>> StringMap::Entries() const {
  // Tested here because sim::Entries would take a null map for an empty one.
  if (!object_) sim::ThrowNone();
  return sim::Entries(object_);
}

// ---- NotificationData ----

NotificationData::NotificationData()
    : values_(std::make_shared<detail::StringMapObject>()),
      sequence_(std::make_shared<std::uint32_t>(0)) {
  ThrowIfInjected("NotificationData");
}

// The map shares storage with this object, so inserting into it changes the data itself.
StringMap NotificationData::Values() const {
  if (!values_) sim::ThrowNone();
  return StringMap(values_);
}

std::uint32_t NotificationData::SequenceNumber() const {
  if (!values_) sim::ThrowNone();
  // The number has no lock of its own and borrows that of the values. It sits behind a shared
  // pointer, so copies of this object see the same number.
  std::lock_guard<std::mutex> lock(values_->mu);
  return *sequence_;
}

void NotificationData::SequenceNumber(std::uint32_t value) const {
  if (!values_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(values_->mu);
  *sequence_ = value;
}

// ---- ToastNotification ----

ToastNotification::ToastNotification(const XmlDocument& content) {
  ThrowIfInjected("ToastNotification");
  // Refusing an empty document here is what lets Show use the content's object without testing it.
  if (!content) sim::ThrowInvalidArgument();
  object_ = std::make_shared<detail::ToastNotificationObject>();
  object_->content = content;
}

XmlDocument ToastNotification::Content() const {
  if (!object_) sim::ThrowNone();
  // Read without the lock, since content is set in the constructor and nowhere else here.
  return object_->content;
}

std::u16string ToastNotification::Tag() const {
  if (!object_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  return object_->tag;
}

void ToastNotification::Tag(const std::u16string& tag) const {
  if (!object_) sim::ThrowNone();
  ThrowIfInjected("ToastNotification.Tag(set)");
  // Counted in UTF-16 units: 64 pass and 65 are refused. The test comes before the assignment, so
  // a refused tag leaves the old one in place.
  if (tag.size() > sim::kMaxTagLength) sim::ThrowInvalidArgument();
  std::lock_guard<std::mutex> lock(object_->mu);
  object_->tag = tag;
}

std::u16string ToastNotification::Group() const {
  if (!object_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  return object_->group;
}

void ToastNotification::Group(const std::u16string& group) const {
  if (!object_) sim::ThrowNone();
  ThrowIfInjected("ToastNotification.Group(set)");
  // The same limit as for a tag, with the old group kept on refusal.
  if (group.size() > sim::kMaxTagLength) sim::ThrowInvalidArgument();
  std::lock_guard<std::mutex> lock(object_->mu);
  object_->group = group;
}

bool ToastNotification::SuppressPopup() const {
  if (!object_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  return object_->suppressPopup;
}

void ToastNotification::SuppressPopup(bool suppress) const {
  if (!object_) sim::ThrowNone();
  ThrowIfInjected("ToastNotification.SuppressPopup(set)");
  std::lock_guard<std::mutex> lock(object_->mu);
  // Read by Show: the toast still enters the action centre, but is reported as having had no
  // popup.
  object_->suppressPopup = suppress;
}

NotificationData ToastNotification::Data() const {
  if (!object_) sim::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  return object_->data;
}

void ToastNotification::Data(const NotificationData& data) const {
  if (!object_) sim::ThrowNone();
  ThrowIfInjected("ToastNotification.Data(set)");
  std::lock_guard<std::mutex> lock(object_->mu);
  // An empty NotificationData is accepted and takes the data off the toast.
  object_->data = data;
}

// ---- ToastNotifier ----

void ToastNotifier::Show(const ToastNotification& toast) const {
  if (!object_) sim::ThrowNone();
  ThrowIfInjected("ToastNotifier.Show");
  if (!toast) sim::ThrowInvalidArgument();
  // The record is completed from the toast before the centre's lock is taken, so the two locks are
  // not held together.
  sim::CentreToast shown;
  shown.applicationId = object_->applicationId;
  {
    auto& t = *toast.object();
    std::lock_guard<std::mutex> lock(t.mu);
    shown.tag = t.tag;
    shown.group = t.group;
    shown.suppressPopup = t.suppressPopup;
    if (t.data) {
      shown.data = t.data.Values().Entries();
      shown.sequenceNumber = t.data.SequenceNumber();
    }
    // SerializeLocked expects the document's lock to be held. Keeping it from the test of the root
    // onwards means that the XML recorded is the XML tested.
    std::lock_guard<std::mutex> docLock(t.content.object()->mu);
    pugi::xml_node root = t.content.object()->doc.document_element();
    // The root is judged when the toast is shown, not when it is created. The throw comes before
    // the centre is touched, so a refused toast leaves no record.
    if (!root || std::string(root.name()) != "toast") sim::ThrowInvalidArgument();
    shown.xml = sim::detail::SerializeLocked(*t.content.object());
  }
  std::lock_guard<std::mutex> lock(sim::TheCentre().mu);
  auto& centre = sim::TheCentre();
  // Nothing reaches the screen or the action centre while the setting forbids it.
  if (sim::SettingLocked(shown.applicationId) != 0) return;
  shown.id = ++centre.nextId;
  shown.shownAtMs = sim::NowMs();
  // A tagged toast replaces the one with the same application, tag and group, and joins the end of
  // the list with a new id. Untagged toasts replace nothing and pile up.
  if (!shown.tag.empty()) {
    centre.current.erase(std::remove_if(centre.current.begin(), centre.current.end(),
                                        [&](const sim::CentreToast& c) {
                                          return c.applicationId == shown.applicationId &&
                                                 c.tag == shown.tag && c.group == shown.group;
                                        }),
                         centre.current.end());
  }
  // Copied first and moved second: the other way round would put an emptied record into the action
  // centre.
  centre.current.push_back(shown);
  centre.shown.push_back(std::move(shown));
  sim::KeepLatest(centre.shown);
}

void ToastNotifier::Hide(const ToastNotification& toast) const {
  if (!object_) sim::ThrowNone();
  ThrowIfInjected("ToastNotifier.Hide");
  if (!toast) sim::ThrowInvalidArgument();
  // Read before the centre's lock is taken, because both getters take the toast's own lock.
  std::u16string tag = toast.Tag();
  std::u16string group = toast.Group();
  std::lock_guard<std::mutex> lock(sim::TheCentre().mu);
  auto& current = sim::TheCentre().current;
  // Matches by application, tag and group, since a record does not point back to the toast it came
  // from. Finding nothing is not an error.
  current.erase(std::remove_if(current.begin(), current.end(),
                               [&](const sim::CentreToast& c) {
                                 return c.applicationId == object_->applicationId &&
                                        c.tag == tag && c.group == group;
                               }),
                current.end());
}

NotificationSetting ToastNotifier::Setting() const {
  if (!object_) sim::ThrowNone();
  ThrowIfInjected("ToastNotifier.Setting");
  std::lock_guard<std::mutex> lock(sim::TheCentre().mu);
  return static_cast<NotificationSetting>(sim::SettingLocked(object_->applicationId));
}

NotificationUpdateResult ToastNotifier::Update(const NotificationData& data,
                                               const std::u16string& tag,
                                               const std::u16string& group) const {
  if (!object_) sim::ThrowNone();
  ThrowIfInjected("ToastNotifier.Update");
  if (!data) sim::ThrowInvalidArgument();
  // Values and number are copied out first, because reading them takes the data's lock, which
  // should not happen under the centre's.
  auto values = data.Values().Entries();
  std::uint32_t sequence = data.SequenceNumber();
  std::lock_guard<std::mutex> lock(sim::TheCentre().mu);
  // A forbidding setting answers Failed before any search, so the caller does not learn whether
  // the toast exists.
  if (sim::SettingLocked(object_->applicationId) != 0) return NotificationUpdateResult::Failed;
  for (auto& c : sim::TheCentre().current) {
    if (c.applicationId == object_->applicationId && c.tag == tag && c.group == group) {
      // A numbered update older than what the toast shows is refused; 0 always applies.
      if (sequence != 0 && sequence <= c.sequenceNumber) return NotificationUpdateResult::Failed;
      // Keys the update does not mention keep their values, so an application can send just what
      // changed.
      sim::Merge(c.data, values);
      // Example: at number 5, an update numbered 5 or 4 is refused and 6 applies and becomes the
      // new mark. One numbered 0 applies and leaves the mark at 5.
      if (sequence != 0) c.sequenceNumber = sequence;
      ++c.updates;
      return NotificationUpdateResult::Succeeded;
    }
  }
  return NotificationUpdateResult::NotificationNotFound;
}

// ---- ToastNotificationHistory ----

namespace {

// Serves the overloads that take no application id. An application without a package identity gets
// the exception and has to pass its id explicitly.
std::u16string PackageAppOrThrow() {
  auto id = sim::detail::PackageApplicationId();
  if (!id) throw hresult_error(sim::kElementNotFound, u"Element not found.");
  return *id;
}

// A null tag matches any tag in the group. It is a pointer so that this differs from an empty tag,
// which matches untagged toasts alone.
void RemoveWhere(const std::u16string& applicationId, const std::u16string* tag,
                 const std::u16string& group) {
  std::lock_guard<std::mutex> lock(sim::TheCentre().mu);
  auto& current = sim::TheCentre().current;
  current.erase(std::remove_if(current.begin(), current.end(),
                               [&](const sim::CentreToast& c) {
                                 return c.applicationId == applicationId && c.group == group &&
                                        (!tag || c.tag == *tag);
                               }),
                current.end());
}

}  // namespace

void ToastNotificationHistory::RemoveGroupedTag(const std::u16string& tag,
                                                const std::u16string& group) const {
  if (!valid_) sim::ThrowNone();
  ThrowIfInjected("ToastNotificationHistory.RemoveGroupedTag");
  // The application id is worked out before RemoveWhere takes the centre's lock, so a throw leaves
  // the action centre as it was.
  RemoveWhere(PackageAppOrThrow(), &tag, group);
}

void ToastNotificationHistory::RemoveGroupedTag(const std::u16string& tag,
                                                const std::u16string& group,
                                                const std::u16string& applicationId) const {
  if (!valid_) sim::ThrowNone();
  ThrowIfInjected("ToastNotificationHistory.RemoveGroupedTag");
  RemoveWhere(applicationId, &tag, group);
}

void ToastNotificationHistory::RemoveGroup(const std::u16string& group) const {
  if (!valid_) sim::ThrowNone();
  ThrowIfInjected("ToastNotificationHistory.RemoveGroup");
  // The null tag clears the whole group. An empty group selects the application's toasts that have
  // no group.
  RemoveWhere(PackageAppOrThrow(), nullptr, group);
}

void ToastNotificationHistory::RemoveGroup(const std::u16string& group,
                                           const std::u16string& applicationId) const {
  if (!valid_) sim::ThrowNone();
  ThrowIfInjected("ToastNotificationHistory.RemoveGroup");
  RemoveWhere(applicationId, nullptr, group);
}

// ---- ToastNotificationManager ----

ToastNotifier ToastNotificationManager::CreateToastNotifier() {
  ThrowIfInjected("ToastNotificationManager.CreateToastNotifier");
  {
    // The inner scope frees the lock before the package identity is asked for. An unavailable
    // centre is answered first, with an empty notifier, even when the application has no identity.
    std::lock_guard<std::mutex> lock(sim::TheCentre().mu);
    if (!sim::TheCentre().notifierAvailable) return ToastNotifier();
  }
  auto object = std::make_shared<detail::ToastNotifierObject>();
  object->applicationId = PackageAppOrThrow();
  return ToastNotifier(object);
}

ToastNotifier ToastNotificationManager::CreateToastNotifier(const std::u16string& applicationId) {
  ThrowIfInjected("ToastNotificationManager.CreateToastNotifier");
  // Tested before availability, so an empty id throws even while no notifier can be had. Other ids
  // are taken as they come, without a look at the registry.
  if (applicationId.empty()) sim::ThrowInvalidArgument();
  {
    std::lock_guard<std::mutex> lock(sim::TheCentre().mu);
    if (!sim::TheCentre().notifierAvailable) return ToastNotifier();
  }
  auto object = std::make_shared<detail::ToastNotifierObject>();
  object->applicationId = applicationId;
  return ToastNotifier(object);
}

ToastNotificationHistory ToastNotificationManager::History() {
  ThrowIfInjected("ToastNotificationManager.History");
  // The history holds no toasts itself: its methods work on the centre's list, and the flag marks
  // a usable handle.
  return ToastNotificationHistory(true);
}

}  // namespace plat
