// Toast notifications (Windows.UI.Notifications), as the toast code uses them: the manager
// that hands out notifiers and the history, the notifier that shows and updates toasts and
// tells the user's setting, toasts with their tag, group, popup suppression and bound data,
// and the string map (Windows.Foundation.Collections.StringMap) in which an activation's
// user input arrives.
//
// Objects are value handles: copies refer to the same platform object; a default-
// constructed handle is "none" (tests false), except for NotificationData, StringMap and
// the ToastNotification made from a document, whose construction makes a new object as on
// the platform. Every member may raise plat::hresult_error; a member called on "none"
// raises E_POINTER.
//
// Threads: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plat/Types.h"
#include "plat/XmlDom.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

namespace detail {
struct StringMapObject;
struct ToastNotificationObject;
struct ToastNotifierObject;
}  // namespace detail

// A map of texts to texts. Iteration (Entries) gives the pairs in the order their keys were
// first inserted.
class PLAT_API StringMap {
 public:
  StringMap();  // a new, empty map
  explicit StringMap(std::shared_ptr<detail::StringMapObject> o) : object_(std::move(o)) {}

  std::uint32_t Size() const;
  bool HasKey(const std::u16string& key) const;
  // The value of `key`; raises E_BOUNDS (0x8000000B) when there is none.
  std::u16string Lookup(const std::u16string& key) const;
  // Sets `key` to `value`; true when it replaced an earlier value.
  bool Insert(const std::u16string& key, const std::u16string& value) const;
  void Remove(const std::u16string& key) const;
  std::vector<std::pair<std::u16string, std::u16string>> Entries() const;

  const std::shared_ptr<detail::StringMapObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::StringMapObject> object_;
};

enum class NotificationSetting : std::int32_t {
  Enabled = 0,
  DisabledForApplication = 1,
  DisabledForUser = 2,
  DisabledByGroupPolicy = 3,
  DisabledByManifest = 4,
};

enum class NotificationUpdateResult : std::int32_t {
  Succeeded = 0,
  Failed = 1,
  NotificationNotFound = 2,
};

// Values bound into a toast's "{key}" placeholders, with a sequence number that orders
// updates (0: always applied).
class PLAT_API NotificationData {
 public:
  NotificationData();  // new data: no values, sequence number 0
  NotificationData(std::nullptr_t) {}  // none
  explicit NotificationData(std::shared_ptr<detail::StringMapObject> values,
                            std::shared_ptr<std::uint32_t> sequence)
      : values_(std::move(values)), sequence_(std::move(sequence)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(values_); }

  // A live view: inserting into it changes the data.
  StringMap Values() const;
  std::uint32_t SequenceNumber() const;
  void SequenceNumber(std::uint32_t value) const;

 private:
  std::shared_ptr<detail::StringMapObject> values_;
  std::shared_ptr<std::uint32_t> sequence_;
};

class PLAT_API ToastNotification {
 public:
  ToastNotification() = default;  // none
  // A new toast whose content is `content`.
  explicit ToastNotification(const XmlDocument& content);
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  XmlDocument Content() const;
  std::u16string Tag() const;
  void Tag(const std::u16string& tag) const;
  std::u16string Group() const;
  void Group(const std::u16string& group) const;
  bool SuppressPopup() const;
  void SuppressPopup(bool suppress) const;
  NotificationData Data() const;
  void Data(const NotificationData& data) const;

  const std::shared_ptr<detail::ToastNotificationObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::ToastNotificationObject> object_;
};

// Shows, updates and hides the toasts of one application.
class PLAT_API ToastNotifier {
 public:
  ToastNotifier() = default;  // none
  explicit ToastNotifier(std::shared_ptr<detail::ToastNotifierObject> o) : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  // Shows the toast, or queues it while a popup cannot be shown. A toast with the tag and
  // group of one already in the action centre replaces it. Nothing is shown while the
  // setting is not Enabled. A document that is not a toast raises E_INVALIDARG.
  void Show(const ToastNotification& toast) const;
  void Hide(const ToastNotification& toast) const;
  // Whether the user, the policy or the manifest lets this application show toasts.
  NotificationSetting Setting() const;
  // Re-binds the data of the toast with that tag and group.
  NotificationUpdateResult Update(const NotificationData& data, const std::u16string& tag,
                                  const std::u16string& group) const;

 private:
  std::shared_ptr<detail::ToastNotifierObject> object_;
};

// The toasts in the action centre. The variants without an application id act on the
// calling process's package application and raise "Element not found" (0x80070490) in a
// process without package identity.
class PLAT_API ToastNotificationHistory {
 public:
  ToastNotificationHistory() = default;
  explicit ToastNotificationHistory(bool valid) : valid_(valid) {}
  explicit operator bool() const noexcept { return valid_; }

  void RemoveGroupedTag(const std::u16string& tag, const std::u16string& group) const;
  void RemoveGroupedTag(const std::u16string& tag, const std::u16string& group,
                        const std::u16string& applicationId) const;
  void RemoveGroup(const std::u16string& group) const;
  void RemoveGroup(const std::u16string& group, const std::u16string& applicationId) const;

 private:
  bool valid_ = false;
};

class PLAT_API ToastNotificationManager {
 public:
  // The notifier of the calling process's package application ("Element not found",
  // 0x80070490, without package identity).
  static ToastNotifier CreateToastNotifier();
  // The notifier of the application `applicationId`.
  static ToastNotifier CreateToastNotifier(const std::u16string& applicationId);
  static ToastNotificationHistory History();
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
