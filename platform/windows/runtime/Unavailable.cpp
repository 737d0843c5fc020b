// The Windows Runtime classes of the seam in the product DLL, until they are reached through
// their binary interface: every entry point answers as a system without the class does
// ("Class not registered", REGDB_E_CLASSNOTREG), through the library's existing failure paths.
// No object of these classes is ever made, so their other members are never reached.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/Advertisement.h"
#include "plat/Bluetooth.h"
#include "plat/BluetoothAdapter.h"
#include "plat/DeviceEnumeration.h"
#include "plat/DevicePairing.h"
#include "plat/Notifications.h"
#include "plat/Radios.h"
#include "plat/WiFiDirect.h"
#include "plat/XmlDom.h"

namespace plat {
namespace {

// The single exit of the definitions below. [[noreturn]] is what lets those with a return type
// have no return statement; without it the compiler would warn about each of them.
[[noreturn]] void Unavailable() {
  // HRESULT is signed while the constant does not fit a positive 32-bit value, so the cast is
  // spelled out: 0x80040154 is 2147746132 unsigned and -2147221164 as an HRESULT. The negative
  // sign is what makes FAILED() true.
  throw hresult_error(static_cast<HRESULT>(0x80040154u), u"Class not registered");
}

}  // namespace

// Notifications.cpp defines the same members of the string map, data, toast, notifier, history and
// manager classes. One binary can link only one of the two sets, or the linker finds duplicate
// definitions.
StringMap::StringMap() { Unavailable(); }
std::uint32_t StringMap::Size() const { Unavailable(); }
bool StringMap::HasKey(const std::u16string& key) const { Unavailable(); }
std::u16string StringMap::Lookup(const std::u16string& key) const { Unavailable(); }
bool StringMap::Insert(const std::u16string& key, const std::u16string& value) const { Unavailable(); }
void StringMap::Remove(const std::u16string& key) const { Unavailable(); }
std::vector<std::pair<std::u16string, std::u16string>> StringMap::Entries() const { Unavailable(); }
// The throw happens in the constructor body, so no NotificationData comes into being and the
// caller has nothing to clean up.
NotificationData::NotificationData() { Unavailable(); }
StringMap NotificationData::Values() const { Unavailable(); }
std::uint32_t NotificationData::SequenceNumber() const { Unavailable(); }
void NotificationData::SequenceNumber(std::uint32_t value) const { Unavailable(); }
// Fails before looking at `content`, so even an empty document gives the class error here, where
// Notifications.cpp answers E_INVALIDARG.
ToastNotification::ToastNotification(const XmlDocument& content) { Unavailable(); }
XmlDocument ToastNotification::Content() const { Unavailable(); }
std::u16string ToastNotification::Tag() const { Unavailable(); }
void ToastNotification::Tag(const std::u16string& tag) const { Unavailable(); }
std::u16string ToastNotification::Group() const { Unavailable(); }
void ToastNotification::Group(const std::u16string& group) const { Unavailable(); }
bool ToastNotification::SuppressPopup() const { Unavailable(); }
void ToastNotification::SuppressPopup(bool suppress) const { Unavailable(); }
NotificationData ToastNotification::Data() const { Unavailable(); }
void ToastNotification::Data(const NotificationData& data) const { Unavailable(); }
// No handle check comes first: whatever state the notifier or the toast is in, the error is the
// class error and not E_POINTER or E_INVALIDARG.
void ToastNotifier::Show(const ToastNotification& toast) const { Unavailable(); }
void ToastNotifier::Hide(const ToastNotification& toast) const { Unavailable(); }
NotificationSetting ToastNotifier::Setting() const { Unavailable(); }
NotificationUpdateResult ToastNotifier::Update(const NotificationData& data, const std::u16string& tag, const std::u16string& group) const { Unavailable(); }
// Both overloads of each removal need a definition, with and without the application id, because
// callers link against each signature separately.
void ToastNotificationHistory::RemoveGroupedTag(const std::u16string& tag, const std::u16string& group) const { Unavailable(); }
void ToastNotificationHistory::RemoveGroupedTag(const std::u16string& tag, const std::u16string& group, const std::u16string& applicationId) const { Unavailable(); }
void ToastNotificationHistory::RemoveGroup(const std::u16string& group) const { Unavailable(); }
void ToastNotificationHistory::RemoveGroup(const std::u16string& group, const std::u16string& applicationId) const { Unavailable(); }
// The static members of the manager are where a caller first meets the error, as they need no
// object. Code that wants notifications as an optional feature has to catch hresult_error around
// this call.
ToastNotifier ToastNotificationManager::CreateToastNotifier() { Unavailable(); }
ToastNotifier ToastNotificationManager::CreateToastNotifier(const std::u16string& applicationId) { Unavailable(); }
// Fails at the call itself, just as the History of Notifications.cpp does when the system has no
// history, so callers need one failure path for both.
ToastNotificationHistory ToastNotificationManager::History() { Unavailable(); }
// From here to WiFiDirectDevice::Close the definitions match those in WiFiDirect.cpp, and the same
// rule of one set per binary applies. A member added to the seam's classes needs a definition in
// both places.
WiFiDirectAdvertisementListenStateDiscoverability WiFiDirectAdvertisement::ListenStateDiscoverability() const { Unavailable(); }
void WiFiDirectAdvertisement::ListenStateDiscoverability(WiFiDirectAdvertisementListenStateDiscoverability value) { Unavailable(); }
bool WiFiDirectAdvertisement::IsAutonomousGroupOwnerEnabled() const { Unavailable(); }
void WiFiDirectAdvertisement::IsAutonomousGroupOwnerEnabled(bool value) { Unavailable(); }
WiFiDirectAdvertisementPublisherStatus WiFiDirectAdvertisementPublisherStatusChangedEventArgs::Status() const { Unavailable(); }
WiFiDirectError WiFiDirectAdvertisementPublisherStatusChangedEventArgs::Error() const { Unavailable(); }
// New is a static factory that reports failure by exception; it does not return an empty
// publisher, so a null check on the result would not notice the error.
WiFiDirectAdvertisementPublisher WiFiDirectAdvertisementPublisher::New() { Unavailable(); }
WiFiDirectAdvertisement WiFiDirectAdvertisementPublisher::Advertisement() const { Unavailable(); }
WiFiDirectAdvertisementPublisherStatus WiFiDirectAdvertisementPublisher::Status() const { Unavailable(); }
// Throws before a token exists, so a caller that stores the result keeps its old token value and
// has nothing to unregister.
event_token WiFiDirectAdvertisementPublisher::StatusChanged(StatusChangedHandler handler) const { Unavailable(); }
void WiFiDirectAdvertisementPublisher::StatusChanged(event_token token) const { Unavailable(); }
void WiFiDirectAdvertisementPublisher::Start() const { Unavailable(); }
void WiFiDirectAdvertisementPublisher::Stop() const { Unavailable(); }
plat::DeviceInformation WiFiDirectConnectionRequest::DeviceInformation() const { Unavailable(); }
WiFiDirectConnectionRequest WiFiDirectConnectionRequestedEventArgs::GetConnectionRequest() const { Unavailable(); }
// Fails in the same way as the publisher's New, so advertising and listening each need their own
// handling of the exception.
WiFiDirectConnectionListener WiFiDirectConnectionListener::New() { Unavailable(); }
event_token WiFiDirectConnectionListener::ConnectionRequested(ConnectionRequestedHandler handler) const { Unavailable(); }
void WiFiDirectConnectionListener::ConnectionRequested(event_token token) const { Unavailable(); }
// The exception leaves the call itself; no operation is returned that could complete with an
// error. Callers must guard the start of the operation as well as its result.
IAsyncOperation<WiFiDirectDevice> WiFiDirectDevice::FromIdAsync( const std::u16string& deviceId, const WiFiDirectConnectionParameters& parameters) { Unavailable(); }
WiFiDirectConnectionStatus WiFiDirectDevice::ConnectionStatus() const { Unavailable(); }
std::u16string WiFiDirectDevice::DeviceId() const { Unavailable(); }
event_token WiFiDirectDevice::ConnectionStatusChanged(ConnectionStatusChangedHandler handler) const { Unavailable(); }
void WiFiDirectDevice::ConnectionStatusChanged(event_token token) const { Unavailable(); }
// Throws even on an empty handle, where the Close of WiFiDirect.cpp returns quietly. Cleanup code
// should not call it from a destructor without a guard, since an exception leaving a destructor
// ends the program.
void WiFiDirectDevice::Close() const { Unavailable(); }
// The XML members are split over IXmlNode, XmlElement and XmlDocument; InnerText and
// SelectSingleNode are declared separately on more than one of them, so each needs its own
// definition.
std::u16string IXmlNode::InnerText() const { Unavailable(); }
void IXmlNode::InnerText(const std::u16string& text) const { Unavailable(); }
IXmlNode IXmlNode::SelectSingleNode(const std::u16string& xpath) const { Unavailable(); }
XmlElement IXmlNode::AsElement() const { Unavailable(); }
std::u16string XmlElement::TagName() const { Unavailable(); }
std::u16string XmlElement::GetAttribute(const std::u16string& name) const { Unavailable(); }
void XmlElement::SetAttribute(const std::u16string& name, const std::u16string& value) const { Unavailable(); }
std::u16string XmlElement::InnerText() const { Unavailable(); }
void XmlElement::InnerText(const std::u16string& text) const { Unavailable(); }
IXmlNode XmlElement::SelectSingleNode(const std::u16string& xpath) const { Unavailable(); }
// Building a toast starts with a document, so code that does so meets the error here, before it
// gets to the ToastNotification constructor.
XmlDocument::XmlDocument() { Unavailable(); }
void XmlDocument::LoadXml(const std::u16string& xml) const { Unavailable(); }
XmlElement XmlDocument::DocumentElement() const { Unavailable(); }
IXmlNode XmlDocument::SelectSingleNode(const std::u16string& xpath) const { Unavailable(); }
std::u16string XmlDocument::GetXml() const { Unavailable(); }

}  // namespace plat
