// The USB phone watcher (tag "Usb").
#include "net/Usb.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/Utf.h"

#ifndef NATIVEAPI_USB_VENDOR_ID_1
#define NATIVEAPI_USB_VENDOR_ID_1 "F0F1"
#endif
#ifndef NATIVEAPI_USB_VENDOR_ID_2
#define NATIVEAPI_USB_VENDOR_ID_2 "F0F2"
#endif

namespace nativeapi {

namespace {

// The six device setup classes, in the order they enter the filter, each in double quotes.
const char16_t* const kClassGuids[] = {
    u"\"{146bf252-9f25-4209-a6dd-c45a1180abc4}\"", u"\"{ca3e7ab9-b4c3-4ae6-8251-579ef933890f}\"",
    u"\"{4d36e96c-e325-11ce-bfc1-08002be10318}\"", u"\"{4d36e972-e325-11ce-bfc1-08002be10318}\"",
    u"\"{eec5ad98-8080-425f-922a-dabf3de3f69a}\"", u"\"{88bae032-5a81-49f0-bc3d-a4ff138216d6}\"",
};

const std::u16string& FirstVendorPattern() {
  static const std::u16string pattern = u"USB\\VID_" + FromUtf8(NATIVEAPI_USB_VENDOR_ID_1);
  return pattern;
}
const std::u16string& SecondVendorPattern() {
  static const std::u16string pattern = u"USB\\VID_" + FromUtf8(NATIVEAPI_USB_VENDOR_ID_2);
  return pattern;
}
constexpr std::u16string_view kThirdVendorPattern = u"USB\\VID_18D1&PID_4EE";
constexpr std::u16string_view kInterfaceMarker = u"&MI_";
const std::u16string kParentProperty = u"System.Devices.Parent";

constexpr std::size_t kShortestWorkingId = 10;

// Nothing a handler meets (out of memory included) goes back into the platform's thread.
template <class Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

bool Contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

}  // namespace

std::u16string UsbWatcherFilter() {
  std::u16string aqs = u"(System.Devices.ClassGuid:=";
  aqs += kClassGuids[0];
  for (std::size_t i = 1; i < 6; ++i) {
    aqs += u" OR System.Devices.ClassGuid:=";
    aqs += kClassGuids[i];
  }
  aqs += u") AND System.Devices.Present:=System.StructuredQueryType.Boolean#True";
  return aqs;
}

std::size_t UsbIdTailLength(std::u16string_view id) {
  bool second = Contains(id, SecondVendorPattern());
  if (second) return 8;
  if (Contains(id, FirstVendorPattern()) || Contains(id, kThirdVendorPattern)) return 10;
  return 0;
}

namespace {

// Answers "does this tail occur in the text?" for a text that only grows at its end, without
// searching the whole text each time. A tail without a "," can only occur inside one stretch
// of the text between commas, so the pieces of those stretches of every length a tail has are
// kept in a hash set; a tail with a "," (no real device id has one) is searched for.
class TailIndex {
 public:
  // `lengths`: the lengths of the tails that will be asked about. `text` must not move while
  // the index is used (the set holds views into it).
  // `pieces`: about how many pieces it will hold.
  TailIndex(const std::u16string& text, const std::vector<std::size_t>& lengths, std::size_t pieces)
      : text_(text), lengths_(lengths) {
    pieces_.reserve(pieces);
    Add(0);
  }

  // The text grew: index what was added from `from` on (a "," ends the stretch before it).
  void Add(std::size_t from) {
    std::size_t start = from;
    for (std::size_t i = from; i <= text_.size(); ++i) {
      if (i == text_.size() || text_[i] == u',') {
        AddStretch(start, i);
        start = i + 1;
      }
    }
  }

  bool Contains(const std::u16string& tail) const {
    if (tail.find(u',') != std::u16string::npos) return text_.find(tail) != std::u16string::npos;
    if (tail.empty()) return true;
    return pieces_.count(std::u16string_view(tail)) != 0;
  }

 private:
  void AddStretch(std::size_t begin, std::size_t end) {
    for (std::size_t length : lengths_) {
      if (length == 0 || end - begin < length) continue;
      for (std::size_t at = begin; at + length <= end; ++at) {
        pieces_.insert(std::u16string_view(text_).substr(at, length));
      }
    }
  }

  // FNV-1a over the code units: the pieces are short.
  struct Hash {
    std::size_t operator()(std::u16string_view piece) const noexcept {
      std::uint64_t hash = 0xCBF29CE484222325ull;
      for (char16_t unit : piece) hash = (hash ^ unit) * 0x100000001B3ull;
      return static_cast<std::size_t>(hash);
    }
  };

  const std::u16string& text_;
  const std::vector<std::size_t>& lengths_;
  std::unordered_set<std::u16string_view, Hash> pieces_;
};

}  // namespace

UsbIdList BuildUsbIdList(const std::map<std::u16string, std::u16string>& map,
                         const std::u16string& lastSent) {
  // The same answer as searching the last text and the text so far for every tail, in map
  // order, without searching them again for each tail.
  std::vector<std::size_t> lengths;
  std::size_t total = 0;
  for (const auto& entry : map) {
    const std::size_t length = entry.second.size();
    total += length + 1;
    if (std::find(lengths.begin(), lengths.end(), length) == lengths.end()) lengths.push_back(length);
  }
  UsbIdList list;
  list.text.reserve(total);  // it never moves while the index looks into it
  // A stretch of the last text holds a piece per length for each of its tails, mostly one.
  const TailIndex sent(lastSent, lengths, (lastSent.size() / 8 + 1) * lengths.size());
  TailIndex built(list.text, lengths, total * lengths.size() / 8 + 1);
  bool changed = false;
  for (const auto& entry : map) {
    const std::u16string& tail = entry.second;
    if (!changed && !sent.Contains(tail)) changed = true;
    if (!built.Contains(tail)) {
      std::size_t from = list.text.size();
      if (!list.text.empty()) {
        list.text += u",";
        ++from;
      }
      list.text += tail;
      built.Add(from);
    }
  }
  list.send = changed || list.text.size() != lastSent.size();
  return list;
}

std::string CutUsbIdList(std::string utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  // The last "," that leaves at most maxBytes before it; the ids before it stay whole.
  std::size_t comma = utf8.rfind(',', maxBytes);
  utf8.resize(comma == std::string::npos ? 0 : comma);
  return utf8;
}

Usb::Usb() = default;

bool Usb::IsCurrent(const plat::DeviceWatcher& sender) {
  std::lock_guard<std::mutex> lock(m_watcherLock);
  return m_watcher && m_watcher.object() == sender.object();
}

void Usb::Start() {
  // Logged here, where it happened, and not raised into the export.
  try {
    StartWatcher();
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagUsb, "start", e);
  }
}

void Usb::StartWatcher() {
  {
    std::lock_guard<std::mutex> lock(m_watcherLock);
    if (m_watcher) return;
  }
  std::u16string aqs = UsbWatcherFilter();
  NLOG(kDebug, kTagUsb, "aqs:%s", ToUtf8(aqs).c_str());
  plat::DeviceWatcher watcher = plat::DeviceInformation::CreateWatcher(
      aqs, std::vector<std::u16string>{kParentProperty}, plat::DeviceInformationKind::Device);
  {
    // Held at once. Two host threads starting together hold one watcher: the later one
    // lets its own go.
    std::lock_guard<std::mutex> lock(m_watcherLock);
    if (m_watcher) return;
    m_watcher = watcher;
  }
  {
    std::lock_guard<std::mutex> lock(m_mapLock);
    m_enumerating = true;
    m_seenIds.clear();
  }
  try {
    std::weak_ptr<Usb> weak = weak_from_this();
    plat::event_token added = watcher.Added(
        [weak](const plat::DeviceWatcher& sender, const plat::DeviceInformation& info) {
          if (auto self = weak.lock()) Guarded([&] { self->OnUsbAdded(sender, info); });
        });
    {
      std::lock_guard<std::mutex> lock(m_watcherLock);
      m_addedToken = added;
    }
    plat::event_token removed = watcher.Removed(
        [weak](const plat::DeviceWatcher& sender, const plat::DeviceInformationUpdate& update) {
          if (auto self = weak.lock()) Guarded([&] { self->OnUsbRemoved(sender, update); });
        });
    {
      std::lock_guard<std::mutex> lock(m_watcherLock);
      m_removedToken = removed;
    }
    plat::event_token completed = watcher.EnumerationCompleted(
        [weak](const plat::DeviceWatcher& sender, std::nullptr_t) {
          if (auto self = weak.lock()) Guarded([&] { self->OnWatcherCompleted(sender); });
        });
    {
      std::lock_guard<std::mutex> lock(m_watcherLock);
      m_completedToken = completed;
    }
    plat::event_token stopped = watcher.Stopped(
        [weak](const plat::DeviceWatcher& sender, std::nullptr_t) {
          if (auto self = weak.lock()) Guarded([&] { self->OnWatcherStopped(sender); });
        });
    {
      std::lock_guard<std::mutex> lock(m_watcherLock);
      m_stoppedToken = stopped;
    }
    watcher.Start();
  } catch (...) {
    // The half-made watcher goes at once, so that the next start makes a new one.
    Unwire(watcher);
    {
      std::lock_guard<std::mutex> lock(m_watcherLock);
      if (m_watcher.object() == watcher.object()) m_watcher = plat::DeviceWatcher();
    }
    throw;
  }
  NLOG(kInfo, kTagUsb, "Watcher Start");
}

// Unsubscribes what is subscribed, ignoring failures (used when a start failed).
void Usb::Unwire(const plat::DeviceWatcher& watcher) {
  plat::event_token tokens[4];
  {
    std::lock_guard<std::mutex> lock(m_watcherLock);
    tokens[0] = std::exchange(m_addedToken, plat::event_token{});
    tokens[1] = std::exchange(m_removedToken, plat::event_token{});
    tokens[2] = std::exchange(m_completedToken, plat::event_token{});
    tokens[3] = std::exchange(m_stoppedToken, plat::event_token{});
  }
  try {
    if (tokens[0]) watcher.Added(tokens[0]);
  } catch (...) {
  }
  try {
    if (tokens[1]) watcher.Removed(tokens[1]);
  } catch (...) {
  }
  try {
    if (tokens[2]) watcher.EnumerationCompleted(tokens[2]);
  } catch (...) {
  }
  try {
    if (tokens[3]) watcher.Stopped(tokens[3]);
  } catch (...) {
  }
}

void Usb::Stop() {
  plat::DeviceWatcher watcher;
  plat::event_token added, removed, completed, stopped;
  {
    // Taken out at once: of several stops at the same time, one stops the watcher and the
    // others find none. It is let go also when stopping it fails: a watcher the platform
    // aborted cannot be stopped, and holding it would keep every later start from making a
    // new one.
    std::lock_guard<std::mutex> lock(m_watcherLock);
    if (!m_watcher) return;
    watcher = std::exchange(m_watcher, plat::DeviceWatcher());
    added = std::exchange(m_addedToken, plat::event_token{});
    removed = std::exchange(m_removedToken, plat::event_token{});
    completed = std::exchange(m_completedToken, plat::event_token{});
    stopped = std::exchange(m_stoppedToken, plat::event_token{});
  }
  try {
    if (added) watcher.Added(added);
    if (removed) watcher.Removed(removed);
    if (completed) watcher.EnumerationCompleted(completed);
    if (stopped) watcher.Stopped(stopped);
    watcher.Stop();
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagUsb, "stop", e);
    return;
  }
  NLOG(kInfo, kTagUsb, "Watcher Stop");
}

void Usb::OnUsbAdded(const plat::DeviceWatcher& sender, const plat::DeviceInformation& info) {
  if (!IsCurrent(sender)) return;
  std::optional<std::string> payload;
  try {
    std::u16string id = info.Id();
    std::size_t tailLength = UsbIdTailLength(id);
    if (tailLength == 0) return;
    NLOG(kDebug, kTagUsb, "usb added. id:%s", ToUtf8(id).c_str());
    {
      std::lock_guard<std::mutex> lock(m_mapLock);
      if (m_enumerating) m_seenIds.insert(id);
    }
    std::u16string working = id;
    if (Contains(id, kInterfaceMarker)) {
      std::u16string parent = info.Properties().Lookup(kParentProperty).AsText();
      NLOG(kDebug, kTagUsb, "parentId:%s", ToUtf8(parent).c_str());
      working = std::move(parent);
    }
    if (working.size() < kShortestWorkingId) return;
    std::u16string tail = working.substr(working.size() - tailLength);
    {
      std::lock_guard<std::mutex> lock(m_mapLock);
      m_usbIdMap[id] = std::move(tail);
      payload = OnUsbIdsChangedLocked();
    }
  } catch (const plat::hresult_error&) {
    // An interface without a text parent is not recorded; the failure ends the event.
    return;
  }
  if (payload) SendUsbIds(*payload);
}

void Usb::OnUsbRemoved(const plat::DeviceWatcher& sender,
                       const plat::DeviceInformationUpdate& update) {
  if (!IsCurrent(sender)) return;
  std::optional<std::string> payload;
  try {
    std::u16string id = update.Id();
    if (UsbIdTailLength(id) == 0) return;
    NLOG(kDebug, kTagUsb, "usb removed. id:%s", ToUtf8(id).c_str());
    // An interface is found again by its own id, the key OnUsbAdded used.
    std::lock_guard<std::mutex> lock(m_mapLock);
    if (m_usbIdMap.erase(id) != 0) payload = OnUsbIdsChangedLocked();
  } catch (const plat::hresult_error&) {
    return;
  }
  if (payload) SendUsbIds(*payload);
}

void Usb::OnWatcherCompleted(const plat::DeviceWatcher& sender) {
  if (!IsCurrent(sender)) return;
  NLOG(kInfo, kTagUsb, "WatcherCompleted");
  std::optional<std::string> payload;
  {
    // What the initial enumeration did not report is no longer plugged in.
    std::lock_guard<std::mutex> lock(m_mapLock);
    if (!m_enumerating) return;
    m_enumerating = false;
    bool pruned = false;
    for (auto it = m_usbIdMap.begin(); it != m_usbIdMap.end();) {
      if (m_seenIds.count(it->first) == 0) {
        it = m_usbIdMap.erase(it);
        pruned = true;
      } else {
        ++it;
      }
    }
    m_seenIds.clear();
    if (pruned) payload = OnUsbIdsChangedLocked();
  }
  if (payload) SendUsbIds(*payload);
}

void Usb::OnWatcherStopped(const plat::DeviceWatcher& sender) {
  if (!IsCurrent(sender)) return;
  NLOG(kInfo, kTagUsb, "WatcherStopped");
}

std::optional<std::string> Usb::OnUsbIdsChangedLocked() {
  UsbIdList list = BuildUsbIdList(m_usbIdMap, m_usbIds);
  if (!list.send) return std::nullopt;
  m_usbIds = std::move(list.text);
  return CutUsbIdList(ToUtf8(m_usbIds));
}

void Usb::SendUsbIds(const std::string& payload) {
  NLOG(kInfo, kTagUsb, "OnUsbIdsChanged:%s", payload.c_str());
  BroadcastText(m_action, payload.c_str());
}

}  // namespace nativeapi
