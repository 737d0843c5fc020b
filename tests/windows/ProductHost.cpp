/*
 * Hosts the native library for the tests: it loads the DLL beside the running program, fills a
 * table of function pointers, and records what the library calls back with. Each callback converts
 * its arguments to owned values, appends them under the recorder's lock and signals a change.
 * Accessors return copies taken under that lock, so a test can examine them while library threads
 * go on recording. WaitUntil ties the two sides together by rechecking a condition when a change
 * is signalled. The string helpers serve the path, error and registry code.
 */
#include "ProductHost.h"

#include <algorithm>

namespace realhost {

namespace {

// Keeps the trailing separator so a file name can be appended directly: C:\t\a.exe gives C:\t\. A
// path with no separator gives an empty string.
std::wstring Directory(const std::wstring& path) {
  auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

std::string Utf8(const std::wstring& wide) {
  // Length -1 means "up to the terminator", and the returned count includes it: L"ab" gives n = 3
  // and a two-character string. A failed call gives 0 and so an empty result. Text after an
  // embedded null is not converted.
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
  return out;
}

std::wstring ProgramPath() {
  // The size goes in as the buffer's capacity in characters and comes back as the path's length
  // without the terminator, hence the resize below. A path that doesn't fit makes the call fail,
  // and the result is empty.
  std::wstring path(1024, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(GetCurrentProcess(), 0, path.data(), &size)) return {};
  path.resize(size);
  return path;
}

bool LoadProduct(Api& api, std::string& error) {
  std::wstring path = Directory(ProgramPath()) + L"NativeAPI.dll";
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    error = "LoadLibraryW(" + Utf8(path) + ") failed with error " + std::to_string(GetLastError());
    return false;
  }
  // Gathers the absent names instead of stopping at the first, so one error lists them all. Each
  // name brings its own leading space, which is why "lacks" below has none.
  std::string missing;
// Expands once per entry of the export list. The one token serves as both the Api member and,
// stringized, the name looked up, and decltype takes the pointer's type from the member, so a new
// export needs only a list entry.
#define REALHOST_RESOLVE(name)                                                    \
  api.name = reinterpret_cast<decltype(api.name)>(                                \
      reinterpret_cast<void*>(GetProcAddress(module, #name)));                    \
  if (!api.name) missing += " " #name;
  REALHOST_EXPORTS(REALHOST_RESOLVE)
#undef REALHOST_RESOLVE
  if (!missing.empty()) {
    error = Utf8(path) + " lacks" + missing;
    return false;
  }
  return true;
}

// ---- The recorder ----------------------------------------------------------------------------

Recorder& Recorder::Get() {
  // Allocated and never deleted, so no static destructor can run while a library thread is still
  // recording. Initialisation of a local static is thread-safe, so the first callback may come
  // from any thread.
  static Recorder* recorder = new Recorder();
  return *recorder;
}

void Recorder::Install(const Api& api, bool networkCallback) {
  api.log_func(&OnLog);
  api.broadcast_send_func(&OnEvent);
  api.ble_on_raw_data_func(&OnRawData);
  api.notify_response_func(&OnNotifyResponse);
  if (networkCallback) api.SetNetWorkChangedCallback(&OnNetworkChanged);
}

// The counter moves while the caller holds mu_, so a waiter comparing it under the same lock can't
// miss a change that lands just before it sleeps.
void Recorder::Changed() {
  ++version_;
  changed_.notify_all();
}

// Splits at the first space and the first colon: "Foo.cpp:12 ready: yes" gives message "ready:
// yes" and file "Foo.cpp". Without a space the whole line is the message; without a colon the
// whole line is the file. Parsing happens before the lock is taken, to keep the locked section
// short.
void Recorder::OnLog(int32_t level, const char* tag, const char* text) {
  std::string line = text ? text : "";
  auto space = line.find(' ');
  LogLine entry{level, tag ? tag : "", space == std::string::npos ? line : line.substr(space + 1),
                line.substr(0, line.find(':'))};
  auto& r = Get();
  std::lock_guard<std::mutex> lock(r.mu_);
  r.logs_.push_back(std::move(entry));
  r.Changed();
}

void Recorder::OnEvent(const char* action, const char* json) {
  auto& r = Get();
  std::lock_guard<std::mutex> lock(r.mu_);
  r.events_.push_back(Event{action ? action : "", json ? json : ""});
  r.Changed();
}

void Recorder::OnRawData(uint64_t address, uint16_t id, const uint8_t* data, uint32_t length) {
  RawData entry{address, id, data && length ? std::vector<std::uint8_t>(data, data + length)
                                            : std::vector<std::uint8_t>()};
  auto& r = Get();
  std::lock_guard<std::mutex> lock(r.mu_);
  r.raw_.push_back(std::move(entry));
  r.Changed();
}

// Null is stored as "(null)" so that a test can tell it from an empty string; OnLog and OnEvent
// store both as empty.
void Recorder::OnNotifyResponse(const char* argument, const char* content) {
  auto& r = Get();
  std::lock_guard<std::mutex> lock(r.mu_);
  r.responses_.emplace_back(argument ? argument : "(null)", content ? content : "(null)");
  r.Changed();
}

void Recorder::OnHotspotStatus(const char* ssid, int32_t state, int32_t kind, const char* ip,
                               const char* gateway, const char* description) {
  auto& r = Get();
  std::lock_guard<std::mutex> lock(r.mu_);
  r.hotspot_.push_back(HotspotStatus{ssid ? ssid : "(null)", state, kind, ip ? ip : "(null)",
                                     gateway ? gateway : "(null)",
                                     description ? description : "(null)"});
  r.Changed();
}

void Recorder::OnWiFiResult(int32_t result, int32_t detail) {
  auto& r = Get();
  std::lock_guard<std::mutex> lock(r.mu_);
  r.wifiResults_.emplace_back(result, detail);
  r.Changed();
}

void Recorder::OnDisconnect(int32_t code) {
  auto& r = Get();
  std::lock_guard<std::mutex> lock(r.mu_);
  r.disconnectCodes_.push_back(code);
  r.Changed();
}

void Recorder::OnBlueToothResult(int32_t result) {
  auto& r = Get();
  std::lock_guard<std::mutex> lock(r.mu_);
  r.blueToothResults_.push_back(result);
  r.Changed();
}

void Recorder::OnNetworkChanged(int32_t value) {
  auto& r = Get();
  std::lock_guard<std::mutex> lock(r.mu_);
  r.networkValues_.push_back(value);
  r.Changed();
}

std::vector<LogLine> Recorder::Logs() {
  std::lock_guard<std::mutex> lock(mu_);
  return logs_;
}

// Filters a copy from Logs() and takes no lock itself: mu_ is not recursive, so holding it across
// that call would deadlock. The other derived accessors follow the same pattern.
std::vector<std::string> Recorder::Messages() {
  std::vector<std::string> out;
  for (auto& line : Logs()) out.push_back(line.message);
  return out;
}

// The comparison in LineOf is on the whole message, so a fragment of a logged line does not match.
bool Recorder::Logged(const std::string& message) { return LineOf(message).level != 0; }

LogLine Recorder::LineOf(const std::string& message) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& line : logs_) {
    if (line.message == message) return line;
  }
  return LogLine{0, "", "", ""};
}

std::vector<std::string> Recorder::Errors(const std::string& tag) {
  std::vector<std::string> out;
  for (auto& line : Logs()) {
    if (line.level == 4 && (tag.empty() || line.tag == tag)) out.push_back(line.message);
  }
  return out;
}

std::vector<Event> Recorder::Events() {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

std::vector<Event> Recorder::EventsNamed(const std::string& action) {
  std::vector<Event> out;
  for (auto& e : Events()) {
    if (e.action == action) out.push_back(e);
  }
  return out;
}

std::vector<HotspotStatus> Recorder::HotspotStatuses() {
  std::lock_guard<std::mutex> lock(mu_);
  return hotspot_;
}

std::vector<std::pair<int, int>> Recorder::HotspotPairs() {
  std::vector<std::pair<int, int>> out;
  for (auto& s : HotspotStatuses()) out.emplace_back(s.state, s.kind);
  return out;
}

std::size_t Recorder::HotspotCount(int state, int kind) {
  auto pairs = HotspotPairs();
  return static_cast<std::size_t>(
      std::count(pairs.begin(), pairs.end(), std::make_pair(state, kind)));
}

std::vector<std::pair<int, int>> Recorder::WiFiResults() {
  std::lock_guard<std::mutex> lock(mu_);
  return wifiResults_;
}

std::vector<int> Recorder::DisconnectCodes() {
  std::lock_guard<std::mutex> lock(mu_);
  return disconnectCodes_;
}

std::vector<int> Recorder::BlueToothResults() {
  std::lock_guard<std::mutex> lock(mu_);
  return blueToothResults_;
}

std::vector<int> Recorder::NetworkValues() {
  std::lock_guard<std::mutex> lock(mu_);
  return networkValues_;
}

std::vector<std::pair<std::string, std::string>> Recorder::Responses() {
  std::lock_guard<std::mutex> lock(mu_);
  return responses_;
}

std::vector<RawData> Recorder::Raw() {
  std::lock_guard<std::mutex> lock(mu_);
  return raw_;
}

// Empties all the lists in one locked step, so no reader of a single list sees it half cleared.
// The version advances rather than resetting, which wakes waiters to recheck against the emptied
// lists.
void Recorder::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  raw_.clear();
  logs_.clear();
  events_.clear();
  hotspot_.clear();
  wifiResults_.clear();
  disconnectCodes_.clear();
  blueToothResults_.clear();
  networkValues_.clear();
  responses_.clear();
  Changed();
}

bool Recorder::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The version is read before the condition is tested. If seen is 7 and a record arrives during
    // done(), the version becomes 8 and the wait below returns at once instead of sleeping through
    // it.
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mu_);
      seen = version_;
    }
    // Runs without mu_ held, since done may call accessors that lock it. It is tested before the
    // deadline, so even a zero limit gets one check.
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock<std::mutex> lock(mu_);
    // Sleeps for at most 20 ms, or less when the deadline is nearer; with 5 ms left it wakes after
    // about 5 to make the last check.
    changed_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)),
                        [&] { return version_ != seen; });
  }
}

bool Recorder::WaitForLog(const std::string& message, std::chrono::milliseconds limit) {
  return WaitUntil([&] { return Logged(message); }, limit);
}

// ---- The registry ------------------------------------------------------------------------------

bool ReadUserString(const std::wstring& subKey, const wchar_t* valueName, std::wstring& out) {
  // The first call only asks for the size, in bytes; a missing value or one of another type fails
  // here. `out` is written only on success.
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), valueName, RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS) {
    return false;
  }
  // Converts bytes to characters with one spare: "ab" with its terminator is 6 bytes, giving 4
  // characters, and 8 bytes are offered to the second call. A value that has outgrown this in
  // between makes that call fail.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), valueName, RRF_RT_REG_SZ, nullptr,
                   text.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  // Cuts at the first null, dropping the stored terminator and the spare character, so the result
  // compares equal to ordinary strings.
  text.resize(wcsnlen(text.c_str(), text.size()));
  out = text;
  return true;
}

}  // namespace realhost
