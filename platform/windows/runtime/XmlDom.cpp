// Windows.Data.Xml.Dom (plat/XmlDom.h) through its binary interface: documents made and loaded
// by the system's XML parser, XPath selection, inner text and attributes. A node's members are
// on IXmlNodeSelector and IXmlNodeSerializer, an element's own on IXmlElement, a document's on
// IXmlDocument and IXmlDocumentIO: each is asked for when its member is called.
#include "runtime/kit/Abi.h"

#include "windows.data.xml.dom.h"

#include "runtime/XmlDomObjects.h"
#include "plat/XmlDom.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/HString.h"

namespace plat {
namespace {

namespace dom = ABI::Windows::Data::Xml::Dom;
using winplat::Check;
using winplat::ComPtr;
using winplat::HString;

// The constructor of XmlDocument activates this class by name and asks the new instance for
// IXmlDocument.
constexpr const char16_t* kXmlDocumentClass = u"Windows.Data.Xml.Dom.XmlDocument";

template <class Object>
void RequireObject(const std::shared_ptr<Object>& object) {
  // An empty handle and a holder with an empty interface pointer both end in E_POINTER, so members
  // may use object_->abi straight after this call.
  if (!object || !object->abi) winplat::Throw(E_POINTER);
}

std::shared_ptr<detail::XmlNodeObject> NodeOf(ComPtr<dom::IXmlNode> node) {
  // Null stays null instead of becoming a holder around null. The handle built from it is then
  // empty, and using its members raises E_POINTER.
  if (!node) return nullptr;
  return std::make_shared<detail::XmlNodeObject>(detail::XmlNodeObject{std::move(node)});
}

// Any node or document: IXmlNodeSelector::SelectSingleNode.
template <class I>
IXmlNode Select(const ComPtr<I>& from, const std::u16string& xpath) {
  auto selector = from.template as<dom::IXmlNodeSelector>();
  HString path(xpath);
  ComPtr<dom::IXmlNode> found;
  // Check looks only at the HRESULT. An XPath that matches nothing succeeds with found still null,
  // which NodeOf turns into an empty IXmlNode, so callers must test the result.
  Check(selector->SelectSingleNode(path.get(), found.put()));
  return IXmlNode(NodeOf(std::move(found)));
}

template <class I>
std::u16string GetInnerText(const ComPtr<I>& from) {
  auto serializer = from.template as<dom::IXmlNodeSerializer>();
  HString text;
  Check(serializer->get_InnerText(text.put()));
  return text.str();
}

template <class I>
void SetInnerText(const ComPtr<I>& from, const std::u16string& value) {
  auto serializer = from.template as<dom::IXmlNodeSerializer>();
  HString text(value);
  Check(serializer->put_InnerText(text.get()));
}

ComPtr<dom::IXmlElement> ElementOf(const std::shared_ptr<detail::XmlNodeObject>& object) {
  RequireObject(object);
  // The query runs again on each element call, because the holder keeps only IXmlNode. The
  // returned pointer has its own reference.
  return object->abi.as<dom::IXmlElement>();
}

}  // namespace

// ---- IXmlNode ---------------------------------------------------------------------------

std::u16string IXmlNode::InnerText() const {
  RequireObject(object_);
  return GetInnerText(object_->abi);
}

void IXmlNode::InnerText(const std::u16string& text) const {
  RequireObject(object_);
  SetInnerText(object_->abi, text);
}

IXmlNode IXmlNode::SelectSingleNode(const std::u16string& xpath) const {
  RequireObject(object_);
  return Select(object_->abi, xpath);
}

// The query's result is dropped, since only its success matters: it stops a text or attribute node
// from becoming an XmlElement. The element shares this node's holder, so both handles refer to one
// system node.
XmlElement IXmlNode::AsElement() const {
  RequireObject(object_);
  // Another kind of node has no IXmlElement: E_NOINTERFACE, as the seam says.
  object_->abi.as<dom::IXmlElement>();
  return XmlElement(object_);
}

// ---- XmlElement ---------------------------------------------------------------------------

std::u16string XmlElement::TagName() const {
  auto element = ElementOf(object_);
  HString name;
  Check(element->get_TagName(name.put()));
  return name.str();
}

std::u16string XmlElement::GetAttribute(const std::u16string& name) const {
  auto element = ElementOf(object_);
  HString attribute(name);
  HString value;
  Check(element->GetAttribute(attribute.get(), value.put()));
  return value.str();
}

void XmlElement::SetAttribute(const std::u16string& name, const std::u16string& value) const {
  auto element = ElementOf(object_);
  HString attribute(name);
  HString text(value);
  Check(element->SetAttribute(attribute.get(), text.get()));
}

// These three go through a temporary IXmlNode on the same holder, which also brings its null
// check. An element that wraps nothing therefore raises E_POINTER here too.
std::u16string XmlElement::InnerText() const { return IXmlNode(object_).InnerText(); }
void XmlElement::InnerText(const std::u16string& text) const { IXmlNode(object_).InnerText(text); }
IXmlNode XmlElement::SelectSingleNode(const std::u16string& xpath) const {
  return IXmlNode(object_).SelectSingleNode(xpath);
}

// ---- XmlDocument --------------------------------------------------------------------------

XmlDocument::XmlDocument()
    : object_(std::make_shared<detail::XmlDocumentObject>(detail::XmlDocumentObject{
          winplat::ActivateInstance<dom::IXmlDocument>(kXmlDocumentClass)})) {}

// Const because only the system's document changes, not the handle; copies that share object_ see
// the new content. Text that does not parse raises the parser's failure through Check.
void XmlDocument::LoadXml(const std::u16string& xml) const {
  RequireObject(object_);
  auto io = object_->abi.as<dom::IXmlDocumentIO>();
  HString text(xml);
  Check(io->LoadXml(text.get()));
}

XmlElement XmlDocument::DocumentElement() const {
  RequireObject(object_);
  ComPtr<dom::IXmlElement> root;
  Check(object_->abi->get_DocumentElement(root.put()));
  // A document with nothing loaded has no root. Returning an empty element here keeps the query
  // below from running on a null pointer.
  if (!root) return XmlElement();
  // XmlNodeObject holds IXmlNode, so the root is converted to it; ElementOf asks for IXmlElement
  // again when needed.
  return XmlElement(NodeOf(root.as<dom::IXmlNode>()));
}

IXmlNode XmlDocument::SelectSingleNode(const std::u16string& xpath) const {
  RequireObject(object_);
  // The search starts at the document itself, with the same empty result for no match.
  return Select(object_->abi, xpath);
}

std::u16string XmlDocument::GetXml() const {
  RequireObject(object_);
  auto serializer = object_->abi.as<dom::IXmlNodeSerializer>();
  HString xml;
  Check(serializer->GetXml(xml.put()));
  return xml.str();
}

}  // namespace plat
