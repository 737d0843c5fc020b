// Application identity and the toast activator (tag "WindowsToast").
#include "toast/DesktopNotificationManagerCompat.h"

#include <cinttypes>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "core/AsyncOp.h"
#include "core/Log.h"
#include "core/Utf.h"
#include "plat/AppModel.h"
#include "plat/ModulePath.h"
#include "plat/Registry.h"
#include "plat/Win32.h"

namespace nativeapi {

namespace {

constexpr char16_t kAppUserModelIdKey[] = u"SOFTWARE\\Classes\\AppUserModelId\\";
// The opening brace ends this text and the closing one begins kLocalServerKey, so the CLSID goes
// between them without braces of its own.
constexpr char16_t kClsidKey[] = u"SOFTWARE\\Classes\\CLSID\\{";
constexpr char16_t kLocalServerKey[] = u"}\\LocalServer32";
// The executable's path is first read into 100 characters; the text doubles while the path
// and its NUL do not fit, up to the longest path the platform has.
constexpr plat::DWORD kFirstPathSize = 100;
constexpr plat::DWORD kLongestPathSize = 32768;

// One mutex covers all of this state. It is not recursive, and HasPackageIdentity and
// AppUserModelId take it themselves, so neither may be called while it is held.
struct ToastIdentity {
  std::mutex lock;
  // --- guarded by lock ---
  bool identityKnown = false;  // s_identityKnown
  // Means something only once identityKnown is true.
  bool hasIdentity = false;    // s_hasIdentity
  // Stays empty in a process with package identity, because Register returns before setting it.
  // Elsewhere, empty means that Register has not run or that ReleaseAtUnload took the text back.
  std::u16string appUserModelId;  // s_appUserModelId
  // Shared, so that Dispatch can keep a handler alive through its call while OnActivated installs
  // another.
  std::shared_ptr<const DesktopNotificationActivationHandler> handler;  // s_activationHandler
  // The activator's class object is registered once per process and the registration kept:
  // the CLSID registered, and whether a registration is in flight on some thread.
  bool classRegistered = false;
  // This and the cookie count only while classRegistered is true.
  plat::guid registeredClsid;
  plat::DWORD registrationCookie = 0;
  bool registering = false;
};

// Static storage that is never destroyed: the shell may call the activator while the process
// ends, and what it holds on the heap is released when the library is unloaded.
ToastIdentity& Identity() {
  alignas(ToastIdentity) static unsigned char storage[sizeof(ToastIdentity)];
  // A function-local static is initialised once even if several threads arrive together. Only the
  // pointer is static, so no destructor of the struct is run at exit.
  static ToastIdentity* identity = new (storage) ToastIdentity();
  return *identity;
}

// A null pointer becomes empty text; building a string directly from null would be undefined
// behaviour.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

const char16_t* ClsidErrorMessage(plat::HRESULT hr) {
  return hr == plat::CO_E_CLASSSTRING ? u"Invalid class string" : u"The CLSID text was refused";
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Pure pieces

std::u16string ClsidTextFromAppId(std::u16string_view appId) {
  // 64-bit FNV-1a over the UTF-16 units, low byte first. The same id gives the same CLSID in every
  // run, which the registry entries rely on: a change to the hash or to the layout below would
  // give an application another CLSID than the one already written.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (char16_t unit : appId) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(unit & 0xFF),
                                   static_cast<std::uint8_t>(unit >> 8)};
    for (std::uint8_t byte : bytes) {
      hash ^= byte;
      hash *= 0x100000001B3ull;
    }
  }
  // The largest 64-bit value, 18446744073709551615, has 20 decimal digits, so the array cannot
  // overflow.
  char16_t digits[21];
  int count = 0;
  // The body runs before the test, so a hash of zero still yields one digit.
  do {
    digits[count++] = static_cast<char16_t>(u'0' + hash % 10);
    hash /= 10;
  } while (hash != 0);
  // Starts as 36 zeros; the hash's decimal digits then fill it from the left, skipping the four
  // dash positions. Twenty digits fill exactly the first four groups (8+4+4+4):
  // 18446744073709551615 becomes 18446744-0737-0955-1615-000000000000. A shorter hash leaves more
  // zeros behind it: 1234567890 becomes 12345678-9000-0000-0000-000000000000. Decimal digits are
  // valid hexadecimal digits, so the text has the form of a CLSID.
  std::u16string text(36, u'0');
  int next = count - 1;  // the digits were produced last first
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      text[i] = u'-';
    } else if (next >= 0) {
      text[i] = digits[next--];
    }
  }
  return text;
}

// The quotes keep a path with spaces in one piece: C:\My Apps\a.exe becomes "C:\My Apps\a.exe"
// -ToastActivated. Without them the command line could be split at the first space.
std::u16string ActivatorCommandLine(std::u16string_view executablePath) {
  std::u16string line = u"\"";
  line += executablePath;
  line += u"\" -ToastActivated";
  return line;
}

// Null data gives an empty map whatever the count says, and a null key or value is taken as empty
// text.
plat::StringMap UserInputFromPairs(const plat::NOTIFICATION_USER_INPUT_DATA* data,
                                   plat::ULONG count) {
  plat::StringMap map;
  if (!data) return map;
  for (plat::ULONG i = 0; i < count; ++i) map.Insert(Text(data[i].Key), Text(data[i].Value));
  return map;
}

// ------------------------------------------------------------------------------------------
// History

void AppToastHistory::RemoveGroupedTag(const std::u16string& tag, const std::u16string& group) const {
  // History passes on the stored id, which is empty in a process with package identity. The
  // platform then finds the application by its package, so the overload without an id is used.
  if (m_appId.empty()) {
    m_history.RemoveGroupedTag(tag, group);
  } else {
    m_history.RemoveGroupedTag(tag, group, m_appId);
  }
}

void AppToastHistory::RemoveGroup(const std::u16string& group) const {
  if (m_appId.empty()) {
    m_history.RemoveGroup(group);
  } else {
    m_history.RemoveGroup(group, m_appId);
  }
}

// ------------------------------------------------------------------------------------------
// Identity and registration

bool DesktopNotificationManagerCompat::HasPackageIdentity() {
  {
    // The answer is asked for once and cached for the rest of the process. The lock is released
    // before the platform call.
    std::lock_guard<std::mutex> lock(Identity().lock);
    if (Identity().identityKnown) return Identity().hasIdentity;
  }
  char16_t family[plat::PACKAGE_FAMILY_NAME_MAX_LENGTH] = {};
  std::uint32_t length = plat::PACKAGE_FAMILY_NAME_MAX_LENGTH;
  std::int32_t result = plat::GetCurrentPackageFamilyName(&length, family);
  // Zero is success. Any other result counts as no identity and is cached in the same way.
  bool has = result == 0;
  bool first = false;
  {
    // Two first queries at once may both ask; the first answer stays.
    std::lock_guard<std::mutex> lock(Identity().lock);
    if (!Identity().identityKnown) {
      Identity().identityKnown = true;
      Identity().hasIdentity = has;
      first = true;
    }
    // Read back under the lock, so that a thread that lost the race returns the stored answer and
    // not its own.
    has = Identity().hasIdentity;
  }
  // Only the thread that stored the answer logs it, outside the lock.
  if (first) NLOG(kInfo, kTagWindowsToast, "GetPackageFamilyName result=%" PRId32, result);
  return has;
}

std::u16string DesktopNotificationManagerCompat::AppUserModelId() {
  std::lock_guard<std::mutex> lock(Identity().lock);
  return Identity().appUserModelId;
}

void DesktopNotificationManagerCompat::SetUserRegistryValue(const std::u16string& subKey,
                                                            const char16_t* valueName,
                                                            const std::u16string& value) {
  // REG_SZ data is measured in bytes with its NUL included: "abc" gives (3 + 1) * 2 = 8.
  const auto size = static_cast<plat::DWORD>((value.size() + 1) * sizeof(char16_t));
  plat::LSTATUS status = plat::RegSetKeyValueW(plat::HKEY_CURRENT_USER, subKey.c_str(), valueName,
                                               plat::REG_SZ, value.c_str(), size);
  // A failure is logged and not reported to the caller, so a registration goes on with its
  // remaining values.
  if (status != 0) {
    std::string key = ToUtf8(subKey);
    NLOG(kError, kTagWindowsToast, "RegSetKeyValueW fail, key=HKEY_CURRENT_USER\\%s, status=%X",
         key.c_str(), static_cast<unsigned>(status));
  }
}

// Derives the CLSID, registers the class object for the running process, then writes the command
// that starts the executable when it is not running. Returns the CLSID in braces, as Register
// stores it under CustomActivator. Only a CLSID that does not parse throws; failures of the later
// steps do not stop the method.
std::u16string DesktopNotificationManagerCompat::RegisterActivator(const std::u16string& appId) {
  const std::u16string clsidText = ClsidTextFromAppId(appId);
  std::u16string braced;
  braced.reserve(clsidText.size() + 2);
  braced += u'{';
  braced += clsidText;
  braced += u'}';
  plat::guid clsid;
  plat::HRESULT parsed = plat::CLSIDFromString(braced.c_str(), &clsid);
  // Thrown before the class object is registered or the CLSID's key is written.
  if (parsed < 0) throw plat::hresult_error(parsed, ClsidErrorMessage(parsed));

  // Registered once per process and kept for the rest of it: a class object
  // registered again on every toast would pile up registrations (and factories) for as long
  // as the process runs. A failed registration is tried again by the next initialisation.
  bool mine = false;
  {
    std::lock_guard<std::mutex> lock(Identity().lock);
    auto& id = Identity();
    // A thread that finds a registration in flight neither waits nor registers; it goes on to
    // write the command line.
    if (!(id.classRegistered && id.registeredClsid == clsid) && !id.registering) {
      // Claimed under the lock so that the COM call below can be made without it.
      id.registering = true;
      mine = true;
    }
  }
  if (mine) {
    // From here on the shell may call the class object on its own threads at any time, an
    // unload while an activation runs included: the library stays loaded.
    KeepResident();
    plat::IClassFactory* factory = NewCallbackFactory();
    plat::DWORD cookie = 0;
    // Preset so that a factory that could not be allocated is reported through the same path as a
    // failed registration.
    plat::HRESULT hr = plat::E_OUTOFMEMORY;
    if (factory) {
      // REGCLS_MULTIPLEUSE lets one registration serve repeated activations; a single-use one
      // would be spent after the first.
      hr = plat::CoRegisterClassObject(clsid, factory, plat::CLSCTX_LOCAL_SERVER,
                                       plat::REGCLS_MULTIPLEUSE, &cookie);
      // The registration holds its own reference.
      factory->Release();
    }
    {
      std::lock_guard<std::mutex> lock(Identity().lock);
      // Cleared on failure too; if it stayed set, no later call could register the class.
      Identity().registering = false;
      if (hr == plat::S_OK) {
        Identity().classRegistered = true;
        Identity().registeredClsid = clsid;
        Identity().registrationCookie = cookie;
      }
    }
    if (hr == plat::E_INVALIDARG || hr == plat::E_OUTOFMEMORY || hr == plat::E_UNEXPECTED) {
      NLOG(kError, kTagWindowsToast, "CoRegisterClassObject fail, result=%X",
           static_cast<unsigned>(hr));
    }
  }

  std::u16string path(kFirstPathSize, u'\0');
  bool havePath = false;
  for (plat::DWORD size = kFirstPathSize; size <= kLongestPathSize; size *= 2) {
    path.assign(size, u'\0');
    plat::DWORD written = plat::GetModuleFileNameW(nullptr, path.data(), size);
    // Zero is a failure that a larger buffer would not cure.
    if (written == 0) break;
    // A path that does not fit is cut and the full buffer size returned, so only a smaller result
    // is complete. For 140 characters, the first pass returns 100 of 100 and is rejected; the
    // second returns 140 of 200 and is kept without its padding.
    if (written < size) {
      path.resize(written);
      havePath = true;
      break;
    }
  }
  if (havePath) {
    std::u16string key;
    key.reserve(std::size(kClsidKey) + clsidText.size() + std::size(kLocalServerKey));
    key += kClsidKey;
    key += clsidText;
    key += kLocalServerKey;
    // The null name selects the key's default value, where COM looks for a local server's command
    // line. It is rewritten on every call, so an executable that has moved is recorded at its new
    // place.
    SetUserRegistryValue(key, nullptr, ActivatorCommandLine(path));
  } else {
    NLOG(kError, kTagWindowsToast, "GetModuleFileNameW fail, error=%" PRIu32,
         static_cast<std::uint32_t>(plat::GetLastError()));
  }
  return braced;
}

void DesktopNotificationManagerCompat::Register(std::u16string appId, std::u16string displayName,
                                                std::u16string iconPath) {
  // A package brings its own identity, so nothing is stored or written.
  if (HasPackageIdentity()) return;
  {
    std::lock_guard<std::mutex> lock(Identity().lock);
    Identity().appUserModelId = appId;
  }
  // Comes before the values below because CustomActivator needs the braced CLSID it returns.
  const std::u16string bracedClsid = RegisterActivator(appId);
  std::u16string subKey;
  subKey.reserve(std::size(kAppUserModelIdKey) + appId.size());
  subKey += kAppUserModelIdKey;
  subKey += appId;
  SetUserRegistryValue(subKey, u"DisplayName", displayName);
  if (!iconPath.empty()) {
    SetUserRegistryValue(subKey, u"IconUri", iconPath);
  } else {
    // Removes an icon left by an earlier registration. The value is often absent, so the result is
    // not looked at.
    plat::RegDeleteKeyValueW(plat::HKEY_CURRENT_USER, subKey.c_str(), u"IconUri");
  }
  // Holds the icon path text (empty without an icon), as the registrations before this one
  // wrote it.
  SetUserRegistryValue(subKey, u"IconBackgroundColor", iconPath);
  SetUserRegistryValue(subKey, u"CustomActivator", bracedClsid);
}

void DesktopNotificationManagerCompat::EnsureRegistered() {
  bool registered;
  {
    // The lock covers only this read, since HasPackageIdentity below takes the same mutex.
    std::lock_guard<std::mutex> lock(Identity().lock);
    registered = !Identity().appUserModelId.empty();
  }
  // Either a package identity or a stored id will do. An empty id passed to Register counts as
  // none.
  if (!HasPackageIdentity() && !registered) {
    NLOG(kInfo, kTagWindowsToast, "Must call Register first.");
    throw plat::hresult_error(plat::E_ILLEGAL_METHOD_CALL, u"Must call Register first.");
  }
}

void DesktopNotificationManagerCompat::OnActivated(DesktopNotificationActivationHandler handler) {
  // Every toast operation installs the same plain function again: that one is kept as it is.
  using Plain = void (*)(const DesktopNotificationActivatedEventArgsCompat&);
  // target gives a pointer only when the handler holds exactly this function pointer type. A
  // lambda or other callable gives null and always replaces the installed handler.
  if (const Plain* plain = handler.target<Plain>()) {
    std::lock_guard<std::mutex> lock(Identity().lock);
    const auto& installed = Identity().handler;
    const Plain* same = installed ? installed->target<Plain>() : nullptr;
    if (same && *same == *plain) return;
  }
  // Allocated before the lock is taken. An empty handler becomes a null pointer, which uninstalls
  // the current one.
  auto next = handler ? std::make_shared<const DesktopNotificationActivationHandler>(std::move(handler))
                      : nullptr;
  std::shared_ptr<const DesktopNotificationActivationHandler> previous;
  {
    std::lock_guard<std::mutex> lock(Identity().lock);
    previous = std::exchange(Identity().handler, std::move(next));
  }
  // The previous handler is released here, outside the lock (an activation may still hold it).
}

plat::ToastNotifier DesktopNotificationManagerCompat::CreateToastNotifier() {
  if (HasPackageIdentity()) return plat::ToastNotificationManager::CreateToastNotifier();
  return plat::ToastNotificationManager::CreateToastNotifier(AppUserModelId());
}

AppToastHistory DesktopNotificationManagerCompat::History() {
  return AppToastHistory(AppUserModelId(), plat::ToastNotificationManager::History());
}

// Identity's storage is never destroyed, so its handler and id text are moved into locals here and
// freed on return, outside the lock. A second call finds classRegistered false, leaves the cookie
// at zero and revokes nothing.
void DesktopNotificationManagerCompat::ReleaseAtUnload() {
  plat::DWORD cookie = 0;
  std::shared_ptr<const DesktopNotificationActivationHandler> handler;
  std::u16string appId;
  {
    std::lock_guard<std::mutex> lock(Identity().lock);
    auto& id = Identity();
    if (id.classRegistered) cookie = id.registrationCookie;
    id.classRegistered = false;
    handler = std::move(id.handler);
    appId.swap(id.appUserModelId);
  }
  if (cookie) plat::CoRevokeClassObject(cookie);
}

void DesktopNotificationManagerCompat::Dispatch(const char16_t* invokedArgs,
                                                const plat::NOTIFICATION_USER_INPUT_DATA* data,
                                                plat::ULONG count) {
  std::shared_ptr<const DesktopNotificationActivationHandler> handler;
  {
    // Only the pointer is copied under the lock. The handler runs outside it, so it may call
    // OnActivated or other methods here without deadlock, and it stays alive if it is replaced
    // meanwhile.
    std::lock_guard<std::mutex> lock(Identity().lock);
    handler = Identity().handler;
  }
  // Without a handler the activation is dropped, and Activate still reports success.
  if (!handler || !*handler) return;
  DesktopNotificationActivatedEventArgsCompat args{Text(invokedArgs), UserInputFromPairs(data, count)};
  (*handler)(args);
}

// ------------------------------------------------------------------------------------------
// COM classes

namespace {

// The QueryInterface of both COM classes: each answers to IUnknown and to its one own interface. A
// successful query adds a reference that the caller must release; a refused one sets the output to
// null.
template <class Interface>
plat::HRESULT Query(Interface* self, plat::REFIID own, plat::REFIID iid, void** object) {
  if (!object) return plat::E_POINTER;
  if (iid == plat::IID_IUnknown || iid == own) {
    *object = self;
    self->AddRef();
    return plat::S_OK;
  }
  *object = nullptr;
  return plat::E_NOINTERFACE;
}

}  // namespace

// Gives null when memory runs out instead of throwing; RegisterActivator checks for it.
plat::IClassFactory* NewCallbackFactory() { return new (std::nothrow) callback_factory(); }

plat::HRESULT callback_factory::QueryInterface(plat::REFIID iid, void** object) {
  return Query<plat::IClassFactory>(this, plat::IID_IClassFactory, iid, object);
}

plat::ULONG callback_factory::AddRef() { return ++m_references; }

plat::ULONG callback_factory::Release() {
  // Kept in a local because the member may not be read once the object has deleted itself.
  plat::ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

plat::HRESULT callback_factory::CreateInstance(plat::IUnknown* outer, plat::REFIID iid,
                                               void** object) {
  if (!object) return plat::E_POINTER;
  *object = nullptr;
  // Aggregation is refused, as the callback has no support for an outer object.
  if (outer) return plat::CLASS_E_NOAGGREGATION;
  auto* created = new (std::nothrow) callback();
  if (!created) return plat::E_OUTOFMEMORY;
  plat::HRESULT hr = created->QueryInterface(iid, object);
  // Drops the creator's reference. After a successful query the caller's reference keeps the
  // object alive; after a refused one this call deletes it.
  created->Release();
  return hr;
}

// Lock requests need no count, because RegisterActivator has already made the library resident
// before registering the factory.
plat::HRESULT callback_factory::LockServer(plat::BOOL) { return plat::S_OK; }

plat::HRESULT callback::QueryInterface(plat::REFIID iid, void** object) {
  return Query<plat::INotificationActivationCallback>(
      this, plat::IID_INotificationActivationCallback, iid, object);
}

plat::ULONG callback::AddRef() { return ++m_references; }

plat::ULONG callback::Release() {
  plat::ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

// The first argument is ignored: one handler serves the whole process, so there is nothing to
// choose by it.
plat::HRESULT callback::Activate(const char16_t*, const char16_t* invokedArgs,
                                 const plat::NOTIFICATION_USER_INPUT_DATA* data, plat::ULONG count) {
  // Nothing may unwind into the shell: a failing handler is logged and the shell told success.
  try {
    DesktopNotificationManagerCompat::Dispatch(invokedArgs, data, count);
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagWindowsToast, "Activate -> activation handler err", e);
  } catch (const std::exception& e) {
    NLOG(kError, kTagWindowsToast, "Activate -> activation handler err: %s", e.what());
  } catch (...) {
    NLOG(kError, kTagWindowsToast, "Activate -> activation handler err");
  }
  return plat::S_OK;
}

}  // namespace nativeapi
