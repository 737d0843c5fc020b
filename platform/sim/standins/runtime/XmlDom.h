// XML documents of the simulated world as the binary interface's IXmlDocument, for the toasts
// (a toast is made from a document and hands its document out again).
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.data.xml.dom.h"

#include "plat/XmlDom.h"
#include "runtime/kit/ComPtr.h"

namespace standins {

// An IXmlDocument of ours over `document`, or null for none.
winplat::ComPtr<ABI::Windows::Data::Xml::Dom::IXmlDocument> ToAbiDocument(const plat::XmlDocument& document);

// The simulated world's document behind an IXmlDocument of ours; E_INVALIDARG for null or for a
// document that is not one of ours (the simulated notification centre reads only its own).
plat::XmlDocument FromAbiDocument(ABI::Windows::Data::Xml::Dom::IXmlDocument* document);

}  // namespace standins
