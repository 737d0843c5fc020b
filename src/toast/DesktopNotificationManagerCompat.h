// Application identity and the toast activator (tag "WindowsToast"): whether the process has
// package identity, the per-user registration of the application id with its display name,
// icon and activator class, the COM class object that the shell calls when the user clicks
// a toast, and the notifier and history of the registered application.
//
// Process-wide state, created empty at load and never destroyed (the shell may activate
// while the process ends): the identity answer, asked once; the registered application id;
// the activation handler; whether the activator's class object is registered. One mutex
// guards them, held only to read or replace a field, never across a platform call or the
// handler.
//
// Threads: Register, EnsureRegistered, OnActivated, CreateToastNotifier and History run on
// host threads, possibly concurrently. The shell calls the class factory and Activate on
// threads of the COM runtime's choosing, concurrently with all of them: Activate takes the
// handler installed at that moment as a whole, so a handler replaced meanwhile is either
// the old one or the new one, never half of either, and stays alive while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "plat/Com.h"
#include "plat/Notifications.h"

namespace nativeapi {

// What the activator hands to the activation handler: the activation arguments of the
// clicked toast or button, and the values of the toast's input fields by input id.
struct DesktopNotificationActivatedEventArgsCompat {
  std::u16string argument;
  plat::StringMap userInput;
};

using DesktopNotificationActivationHandler =
    std::function<void(const DesktopNotificationActivatedEventArgsCompat&)>;

// The CLSID text of the activator class of `appId`, without braces: the 64-bit FNV-1a hash
// of the id's UTF-16LE bytes as a decimal number, its digits laid into the 32 digit places
// of "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in order and "0" after the last digit. The same
// rule serves ids of every length.
std::u16string ClsidTextFromAppId(std::u16string_view appId);

// The LocalServer32 command line that starts the application for an activation:
// "\"<path>\" -ToastActivated".
std::u16string ActivatorCommandLine(std::u16string_view executablePath);

// The user input map from the shell's pairs, in array order: a later pair with the same key
// replaces the earlier value; a null key or value counts as the empty text; a null array
// gives an empty map whatever the count.
plat::StringMap UserInputFromPairs(const plat::NOTIFICATION_USER_INPUT_DATA* data,
                                   plat::ULONG count);

// The action centre's history of one application.
class AppToastHistory {
 public:
  AppToastHistory(std::u16string appId, plat::ToastNotificationHistory history)
      : m_appId(std::move(appId)), m_history(std::move(history)) {}

  // With an application id the variants that take one, else those of the package app.
  void RemoveGroupedTag(const std::u16string& tag, const std::u16string& group) const;
  void RemoveGroup(const std::u16string& group) const;

 private:
  std::u16string m_appId;
  plat::ToastNotificationHistory m_history;
};

class DesktopNotificationManagerCompat {
 public:
  // Registers the application id, its activator class and the registry values, unless the
  // process has package identity. Raises plat::hresult_error when the CLSID text is refused;
  // failed registry writes are logged and skipped.
  static void Register(std::u16string appId, std::u16string displayName, std::u16string iconPath);
  // Raises "Must call Register first." (plat::hresult_error) when there is neither package
  // identity nor a registered application id.
  static void EnsureRegistered();
  static void OnActivated(DesktopNotificationActivationHandler handler);
  // The notifier of this application; none when the platform hands out none.
  static plat::ToastNotifier CreateToastNotifier();
  static AppToastHistory History();
  static bool HasPackageIdentity();
  static std::u16string AppUserModelId();

  // At an explicit unload of the library (never at the end of the process): the activator's
  // class object leaves the COM class table, and the handler and the texts are released.
  // Reached only when the library could not pin itself at the registration (a pinned library
  // is never unloaded).
  static void ReleaseAtUnload();

  // Activate of the activator: calls the handler installed now, if any, with the arguments
  // and the input map. Whatever the handler raises goes to the caller.
  static void Dispatch(const char16_t* invokedArgs, const plat::NOTIFICATION_USER_INPUT_DATA* data,
                       plat::ULONG count);

 private:
  // Registers the activator class of `appId` and its LocalServer32 command line; returns the
  // class id in braces, "{<CLSID text>}".
  static std::u16string RegisterActivator(const std::u16string& appId);
  static void SetUserRegistryValue(const std::u16string& subKey, const char16_t* valueName,
                                   const std::u16string& value);
};

// The activator's class factory, registered for the process with CoRegisterClassObject.
// Holds no state beyond its reference count.
class callback_factory final : public plat::IClassFactory {
 public:
  plat::HRESULT QueryInterface(plat::REFIID iid, void** object) override;
  plat::ULONG AddRef() override;
  plat::ULONG Release() override;
  // Sets `*object` to null first; CLASS_E_NOAGGREGATION for an outer object, else a new
  // activator asked for `iid`.
  plat::HRESULT CreateInstance(plat::IUnknown* outer, plat::REFIID iid, void** object) override;
  plat::HRESULT LockServer(plat::BOOL lock) override;

 private:
  ~callback_factory() = default;
  std::atomic<plat::ULONG> m_references{1};
  friend class DesktopNotificationManagerCompat;
  friend plat::IClassFactory* NewCallbackFactory();
};

// Creates a class factory with one reference for the caller; null when out of memory.
plat::IClassFactory* NewCallbackFactory();

// The activator the shell calls when the user clicks a toast or a button.
class callback final : public plat::INotificationActivationCallback {
 public:
  callback() = default;
  plat::HRESULT QueryInterface(plat::REFIID iid, void** object) override;
  plat::ULONG AddRef() override;
  plat::ULONG Release() override;
  // Hands the activation to the handler; S_OK in every case: a failure inside the handler is
  // logged at level 4 and never reaches the shell.
  plat::HRESULT Activate(const char16_t* appUserModelId, const char16_t* invokedArgs,
                         const plat::NOTIFICATION_USER_INPUT_DATA* data,
                         plat::ULONG count) override;

 private:
  ~callback() = default;
  std::atomic<plat::ULONG> m_references{1};
};

}  // namespace nativeapi
