/* The size of every vtable of the runtime interfaces, as the generated ABI headers lay it out.
 * C, because widl writes the vtable out as a struct only for C (C++ sees an abstract class):
 * a struct of function pointers, so its size in pointers is the slot count, the IUnknown or
 * IInspectable slots included. test_runtime_ids.cpp holds these against the slot counts the
 * platform's metadata gives. Keys are the interfaces' full names, as in that file's tables. */
#include <windows.h>
#include <roapi.h>
#include <winstring.h>

#include "windows.foundation.h"
#include "nativeapi.foundation.h"
#include "windows.storage.streams.h"
#include "windows.devices.radios.h"
#include "windows.devices.enumeration.h"
#include "windows.devices.bluetooth.h"
#include "windows.devices.bluetooth.genericattributeprofile.h"
#include "windows.devices.bluetooth.advertisement.h"
#include "windows.devices.wifidirect.h"
#include "windows.media.audio.h"
#include "windows.data.xml.dom.h"
#include "windows.ui.notifications.h"

#include "RuntimeVtableSlots.h"

/* Takes the key as a string literal and the C interface name without its suffix, then pastes Vtbl
   onto that name to reach the struct type. sizeof needs only the type, so the division is done at
   compile time and no interface object is created. A wrong C name, or a header that is not
   included, stops the build instead of giving a wrong number. Example: DeferralCompletedHandler is
   a delegate, with IUnknown's three slots and Invoke, so 32 / 8 = 4 in a 64-bit build and 16 / 4 =
   4 in a 32-bit one. The closing comma belongs to the macro, so entries are written without one
   between them. */
#define SLOTS(name, c_name) {name, sizeof(c_name##Vtbl) / sizeof(void*)},

/* The compiler checks the C name of each entry but not the string beside it, so a key paired with
   another interface's C name still builds and reports that interface's size: change the two
   together. Generic instances are keyed by a short form without namespaces, such as
   IVectorView<Guid>. One instance can stand for its whole generic interface because type arguments
   change the parameter types of the functions, not how many there are: an IVectorView has
   IInspectable's six slots and four of its own, 10 for any element type. No entry marks the end,
   so a reader has to stop at runtime_vtable_slots_count. */
const struct runtime_vtable_slots runtime_vtable_slots[] = {
  /* Windows.Foundation, Windows.Foundation.Collections */
  SLOTS("Windows.Foundation.IPropertyValue", __x_ABI_CWindows_CFoundation_CIPropertyValue)
  SLOTS("Windows.Foundation.IDeferral", __x_ABI_CWindows_CFoundation_CIDeferral)
  SLOTS("Windows.Foundation.IDeferralFactory", __x_ABI_CWindows_CFoundation_CIDeferralFactory)
  SLOTS("Windows.Foundation.DeferralCompletedHandler", __x_ABI_CWindows_CFoundation_CIDeferralCompletedHandler)
  SLOTS("IIterator<Guid>", __x_ABI_CNativeApi_CCollections_CIGuidIterator)
  SLOTS("IIterable<Guid>", __x_ABI_CNativeApi_CCollections_CIGuidIterable)
  SLOTS("IVectorView<Guid>", __x_ABI_CNativeApi_CCollections_CIGuidVectorView)
  SLOTS("IVector<Guid>", __x_ABI_CNativeApi_CCollections_CIGuidVector)
  SLOTS("IMap<String, String>", __FIMap_2_HSTRING_HSTRING)
  SLOTS("IMapView<String, String>", __FIMapView_2_HSTRING_HSTRING)
  SLOTS("IKeyValuePair<String, String>", __FIKeyValuePair_2_HSTRING_HSTRING)
  SLOTS("IIterable<IKeyValuePair<String, String>>", __FIIterable_1___FIKeyValuePair_2_HSTRING_HSTRING)
  SLOTS("IIterator<IKeyValuePair<String, String>>", __FIIterator_1___FIKeyValuePair_2_HSTRING_HSTRING)
  SLOTS("IReference<String>", __FIReference_1_HSTRING)
  /* Windows.Storage.Streams */
  SLOTS("Windows.Storage.Streams.IBuffer", __x_ABI_CWindows_CStorage_CStreams_CIBuffer)
  SLOTS("Windows.Storage.Streams.IBufferByteAccess", __x_ABI_CWindows_CStorage_CStreams_CIBufferByteAccess)
  SLOTS("Windows.Storage.Streams.IBufferFactory", __x_ABI_CWindows_CStorage_CStreams_CIBufferFactory)
  SLOTS("Windows.Storage.Streams.IDataReader", __x_ABI_CWindows_CStorage_CStreams_CIDataReader)
  SLOTS("Windows.Storage.Streams.IDataReaderFactory", __x_ABI_CWindows_CStorage_CStreams_CIDataReaderFactory)
  SLOTS("Windows.Storage.Streams.IDataReaderStatics", __x_ABI_CWindows_CStorage_CStreams_CIDataReaderStatics)
  SLOTS("Windows.Storage.Streams.IDataWriter", __x_ABI_CWindows_CStorage_CStreams_CIDataWriter)
  SLOTS("Windows.Storage.Streams.IDataWriterFactory", __x_ABI_CWindows_CStorage_CStreams_CIDataWriterFactory)
  /* Windows.Devices.Radios */
  SLOTS("Windows.Devices.Radios.IRadio", __x_ABI_CWindows_CDevices_CRadios_CIRadio)
  SLOTS("Windows.Devices.Radios.IRadioStatics", __x_ABI_CWindows_CDevices_CRadios_CIRadioStatics)
  /* Windows.Devices.Enumeration */
  SLOTS("Windows.Devices.Enumeration.IDeviceInformation", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceInformation)
  SLOTS("Windows.Devices.Enumeration.IDeviceInformation2", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceInformation2)
  SLOTS("Windows.Devices.Enumeration.IDeviceInformationStatics", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceInformationStatics)
  SLOTS("Windows.Devices.Enumeration.IDeviceInformationStatics2", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceInformationStatics2)
  SLOTS("Windows.Devices.Enumeration.IDeviceInformationUpdate", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceInformationUpdate)
  SLOTS("Windows.Devices.Enumeration.IDeviceInformationUpdate2", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceInformationUpdate2)
  SLOTS("Windows.Devices.Enumeration.IDeviceInformationPairing", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceInformationPairing)
  SLOTS("Windows.Devices.Enumeration.IDeviceInformationPairing2", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceInformationPairing2)
  SLOTS("Windows.Devices.Enumeration.IDeviceInformationCustomPairing", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceInformationCustomPairing)
  SLOTS("Windows.Devices.Enumeration.IDevicePairingRequestedEventArgs", __x_ABI_CWindows_CDevices_CEnumeration_CIDevicePairingRequestedEventArgs)
  SLOTS("Windows.Devices.Enumeration.IDevicePairingResult", __x_ABI_CWindows_CDevices_CEnumeration_CIDevicePairingResult)
  SLOTS("Windows.Devices.Enumeration.IDeviceUnpairingResult", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceUnpairingResult)
  SLOTS("Windows.Devices.Enumeration.IDeviceWatcher", __x_ABI_CWindows_CDevices_CEnumeration_CIDeviceWatcher)
  /* Windows.Devices.Bluetooth */
  SLOTS("Windows.Devices.Bluetooth.IBluetoothAdapter", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothAdapter)
  SLOTS("Windows.Devices.Bluetooth.IBluetoothAdapterStatics", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothAdapterStatics)
  SLOTS("Windows.Devices.Bluetooth.IBluetoothDevice", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothDevice)
  SLOTS("Windows.Devices.Bluetooth.IBluetoothDevice2", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothDevice2)
  SLOTS("Windows.Devices.Bluetooth.IBluetoothDeviceStatics", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothDeviceStatics)
  SLOTS("Windows.Devices.Bluetooth.IBluetoothDeviceId", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothDeviceId)
  SLOTS("Windows.Devices.Bluetooth.IBluetoothLEDevice", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothLEDevice)
  SLOTS("Windows.Devices.Bluetooth.IBluetoothLEDevice2", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothLEDevice2)
  SLOTS("Windows.Devices.Bluetooth.IBluetoothLEDevice3", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothLEDevice3)
  SLOTS("Windows.Devices.Bluetooth.IBluetoothLEDeviceStatics", __x_ABI_CWindows_CDevices_CBluetooth_CIBluetoothLEDeviceStatics)
  /* Windows.Devices.Bluetooth.GenericAttributeProfile */
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattCharacteristic", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattCharacteristic)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattCharacteristicsResult", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattCharacteristicsResult)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattDeviceService", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattDeviceService)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattDeviceService3", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattDeviceService3)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattDeviceServicesResult", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattDeviceServicesResult)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattValueChangedEventArgs", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattValueChangedEventArgs)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattServiceProvider", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattServiceProvider)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattServiceProviderStatics", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattServiceProviderStatics)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattServiceProviderResult", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattServiceProviderResult)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattServiceProviderAdvertisementStatusChangedEventArgs", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattServiceProviderAdvertisementStatusChangedEventArgs)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattServiceProviderAdvertisingParameters", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattServiceProviderAdvertisingParameters)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattServiceProviderAdvertisingParameters2", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattServiceProviderAdvertisingParameters2)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattLocalService", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattLocalService)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattLocalCharacteristicParameters", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattLocalCharacteristicParameters)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattLocalCharacteristicResult", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattLocalCharacteristicResult)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattLocalCharacteristic", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattLocalCharacteristic)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattClientNotificationResult", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattClientNotificationResult)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattSubscribedClient", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattSubscribedClient)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattWriteRequestedEventArgs", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattWriteRequestedEventArgs)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattWriteRequest", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattWriteRequest)
  SLOTS("Windows.Devices.Bluetooth.GenericAttributeProfile.IGattSession", __x_ABI_CWindows_CDevices_CBluetooth_CGenericAttributeProfile_CIGattSession)
  /* Windows.Devices.Bluetooth.Advertisement */
  SLOTS("Windows.Devices.Bluetooth.Advertisement.IBluetoothLEAdvertisement", __x_ABI_CWindows_CDevices_CBluetooth_CAdvertisement_CIBluetoothLEAdvertisement)
  SLOTS("Windows.Devices.Bluetooth.Advertisement.IBluetoothLEAdvertisementDataSection", __x_ABI_CWindows_CDevices_CBluetooth_CAdvertisement_CIBluetoothLEAdvertisementDataSection)
  SLOTS("Windows.Devices.Bluetooth.Advertisement.IBluetoothLEAdvertisementDataSectionFactory", __x_ABI_CWindows_CDevices_CBluetooth_CAdvertisement_CIBluetoothLEAdvertisementDataSectionFactory)
  SLOTS("Windows.Devices.Bluetooth.Advertisement.IBluetoothLEAdvertisementFilter", __x_ABI_CWindows_CDevices_CBluetooth_CAdvertisement_CIBluetoothLEAdvertisementFilter)
  SLOTS("Windows.Devices.Bluetooth.Advertisement.IBluetoothLEAdvertisementReceivedEventArgs", __x_ABI_CWindows_CDevices_CBluetooth_CAdvertisement_CIBluetoothLEAdvertisementReceivedEventArgs)
  SLOTS("Windows.Devices.Bluetooth.Advertisement.IBluetoothLEAdvertisementWatcher", __x_ABI_CWindows_CDevices_CBluetooth_CAdvertisement_CIBluetoothLEAdvertisementWatcher)
  SLOTS("Windows.Devices.Bluetooth.Advertisement.IBluetoothLEAdvertisementWatcherFactory", __x_ABI_CWindows_CDevices_CBluetooth_CAdvertisement_CIBluetoothLEAdvertisementWatcherFactory)
  SLOTS("Windows.Devices.Bluetooth.Advertisement.IBluetoothLEAdvertisementWatcherStoppedEventArgs", __x_ABI_CWindows_CDevices_CBluetooth_CAdvertisement_CIBluetoothLEAdvertisementWatcherStoppedEventArgs)
  /* Windows.Devices.WiFiDirect */
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectAdvertisement", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectAdvertisement)
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectAdvertisementPublisher", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectAdvertisementPublisher)
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectAdvertisementPublisherStatusChangedEventArgs", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectAdvertisementPublisherStatusChangedEventArgs)
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectConnectionListener", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectConnectionListener)
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectConnectionParameters", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectConnectionParameters)
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectConnectionRequest", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectConnectionRequest)
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectConnectionRequestedEventArgs", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectConnectionRequestedEventArgs)
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectDevice", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectDevice)
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectDeviceStatics", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectDeviceStatics)
  SLOTS("Windows.Devices.WiFiDirect.IWiFiDirectDeviceStatics2", __x_ABI_CWindows_CDevices_CWiFiDirect_CIWiFiDirectDeviceStatics2)
  /* Windows.Media.Audio */
  SLOTS("Windows.Media.Audio.IAudioPlaybackConnection", __x_ABI_CWindows_CMedia_CAudio_CIAudioPlaybackConnection)
  SLOTS("Windows.Media.Audio.IAudioPlaybackConnectionOpenResult", __x_ABI_CWindows_CMedia_CAudio_CIAudioPlaybackConnectionOpenResult)
  SLOTS("Windows.Media.Audio.IAudioPlaybackConnectionStatics", __x_ABI_CWindows_CMedia_CAudio_CIAudioPlaybackConnectionStatics)
  /* Windows.Data.Xml.Dom */
  SLOTS("Windows.Data.Xml.Dom.IXmlNode", __x_ABI_CWindows_CData_CXml_CDom_CIXmlNode)
  SLOTS("Windows.Data.Xml.Dom.IXmlNodeSelector", __x_ABI_CWindows_CData_CXml_CDom_CIXmlNodeSelector)
  SLOTS("Windows.Data.Xml.Dom.IXmlNodeSerializer", __x_ABI_CWindows_CData_CXml_CDom_CIXmlNodeSerializer)
  SLOTS("Windows.Data.Xml.Dom.IXmlElement", __x_ABI_CWindows_CData_CXml_CDom_CIXmlElement)
  SLOTS("Windows.Data.Xml.Dom.IXmlDocument", __x_ABI_CWindows_CData_CXml_CDom_CIXmlDocument)
  SLOTS("Windows.Data.Xml.Dom.IXmlDocumentIO", __x_ABI_CWindows_CData_CXml_CDom_CIXmlDocumentIO)
  /* Windows.UI.Notifications */
  SLOTS("Windows.UI.Notifications.INotificationData", __x_ABI_CWindows_CUI_CNotifications_CINotificationData)
  SLOTS("Windows.UI.Notifications.INotificationDataFactory", __x_ABI_CWindows_CUI_CNotifications_CINotificationDataFactory)
  SLOTS("Windows.UI.Notifications.IToastNotification", __x_ABI_CWindows_CUI_CNotifications_CIToastNotification)
  SLOTS("Windows.UI.Notifications.IToastNotification2", __x_ABI_CWindows_CUI_CNotifications_CIToastNotification2)
  SLOTS("Windows.UI.Notifications.IToastNotification4", __x_ABI_CWindows_CUI_CNotifications_CIToastNotification4)
  SLOTS("Windows.UI.Notifications.IToastNotificationFactory", __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationFactory)
  SLOTS("Windows.UI.Notifications.IToastNotificationHistory", __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationHistory)
  SLOTS("Windows.UI.Notifications.IToastNotificationManagerStatics", __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationManagerStatics)
  SLOTS("Windows.UI.Notifications.IToastNotificationManagerStatics2", __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationManagerStatics2)
  SLOTS("Windows.UI.Notifications.IToastNotifier", __x_ABI_CWindows_CUI_CNotifications_CIToastNotifier)
  SLOTS("Windows.UI.Notifications.IToastNotifier2", __x_ABI_CWindows_CUI_CNotifications_CIToastNotifier2)
  /* One instance of each of Wine's generic interfaces that the library calls (every instance of
   * a generic interface has the same vtable). */
  SLOTS("IAsyncOperation<RadioAccessStatus>", __FIAsyncOperation_1_RadioAccessStatus)
  SLOTS("AsyncOperationCompletedHandler<RadioAccessStatus>", __FIAsyncOperationCompletedHandler_1_RadioAccessStatus)
  SLOTS("TypedEventHandler<Radio, Object>", __FITypedEventHandler_2_Windows__CDevices__CRadios__CRadio_IInspectable)
  SLOTS("IVectorView<DeviceInformation>", __FIVectorView_1_Windows__CDevices__CEnumeration__CDeviceInformation)
  SLOTS("IVector<BluetoothLEAdvertisementDataSection>", __FIVector_1_Windows__CDevices__CBluetooth__CAdvertisement__CBluetoothLEAdvertisementDataSection)
};

/* Worked out from the array itself, so adding or removing an entry needs no change here. It has to
   stand in this file, below the table: the header declares the array without a length, and sizeof
   cannot be applied to such an incomplete type, so code that sees only the header needs this
   constant to walk the table. In a 64-bit build an entry is 16 bytes, an 8-byte pointer and an
   8-byte size_t, so a table of three entries would give 48 / 16 = 3. In C a const object at file
   scope keeps external linkage, which lets the C++ side link to it through the header's extern "C"
   declaration. */
const size_t runtime_vtable_slots_count = sizeof runtime_vtable_slots / sizeof runtime_vtable_slots[0];
