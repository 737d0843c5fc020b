// The system's objects behind plat::XmlDocument and its nodes, shared by the XML DOM
// (XmlDom.cpp) and the toasts (Notifications.cpp), which hand a document to the system.
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.data.xml.dom.h"

#include "runtime/kit/ComPtr.h"

namespace plat::detail {

struct XmlDocumentObject {
  winplat::ComPtr<ABI::Windows::Data::Xml::Dom::IXmlDocument> abi;
};

// A node of any kind; an element is asked for IXmlElement when its own members are called.
struct XmlNodeObject {
  winplat::ComPtr<ABI::Windows::Data::Xml::Dom::IXmlNode> abi;
};

}  // namespace plat::detail
