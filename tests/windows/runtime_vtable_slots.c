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

#include "RuntimeVtableSlots.h"

#define SLOTS(name, c_name) {name, sizeof(c_name##Vtbl) / sizeof(void*)},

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
};

const size_t runtime_vtable_slots_count = sizeof runtime_vtable_slots / sizeof runtime_vtable_slots[0];
