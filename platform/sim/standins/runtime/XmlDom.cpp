// Windows.Data.Xml.Dom.XmlDocument of the simulated world (plat/XmlDom.h) through the binary
// interface: documents (made by the class's default constructor, loaded with IXmlDocumentIO),
// their document element, XPath selection (IXmlNodeSelector), inner text and the document's
// text (IXmlNodeSerializer), and elements' tag names and attributes (IXmlElement). Every node
// offers IXmlNode, IXmlNodeSelector and IXmlNodeSerializer, an element also IXmlElement, as the
// platform's node classes do. Members the seam does not offer answer E_NOTIMPL.
#include "runtime/kit/Abi.h"

#include "windows.data.xml.dom.h"

#include "Component.h"
#include "XmlDom.h"
#include "plat/XmlDom.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/HString.h"

namespace standins {

// The simulated world's document behind one of our documents (an interface of this component
// only, so that a toast made from a document of ours reaches the world's own).
struct ISimXmlDocument : public IUnknown {
  // Returns the handle itself, not an HRESULT with an out parameter; that works because caller and
  // object are both in this component and share the type plat::XmlDocument.
  virtual plat::XmlDocument STDMETHODCALLTYPE Document() = 0;
};

}  // namespace standins

// Gives the interface the id that __uuidof and QueryInterface go by. The macro specialises a
// template in the global namespace, hence the closed and reopened standins, and it has to come
// before DocumentObject names the interface.
__CRT_UUID_DECL(standins::ISimXmlDocument, 0xff9988d2, 0x74d2, 0x4dd9, 0x88, 0xd7, 0x07, 0xc5, 0x77,
                0xfd, 0xc8, 0x03)

namespace standins {
namespace {

namespace dom = ABI::Windows::Data::Xml::Dom;
using winplat::Guard;
using winplat::HString;

std::u16string Text(HSTRING text) { return HString::ToU16(text); }

// The IXmlNode members the seam does not offer (a node's other members are on IXmlNodeSelector
// and IXmlNodeSerializer).
#define STANDIN_XML_NODE_NOT_OFFERED                                                              \
  HRESULT STDMETHODCALLTYPE get_NodeValue(IInspectable**) override { return E_NOTIMPL; }        \
  HRESULT STDMETHODCALLTYPE put_NodeValue(IInspectable*) override { return E_NOTIMPL; }         \
  HRESULT STDMETHODCALLTYPE get_NodeType(dom::NodeType*) override { return E_NOTIMPL; }         \
  HRESULT STDMETHODCALLTYPE get_NodeName(HSTRING*) override { return E_NOTIMPL; }               \
  HRESULT STDMETHODCALLTYPE get_ParentNode(dom::IXmlNode**) override { return E_NOTIMPL; }      \
  HRESULT STDMETHODCALLTYPE get_ChildNodes(IInspectable**) override { return E_NOTIMPL; }       \
  HRESULT STDMETHODCALLTYPE get_FirstChild(dom::IXmlNode**) override { return E_NOTIMPL; }      \
  HRESULT STDMETHODCALLTYPE get_LastChild(dom::IXmlNode**) override { return E_NOTIMPL; }       \
  HRESULT STDMETHODCALLTYPE get_PreviousSibling(dom::IXmlNode**) override { return E_NOTIMPL; } \
  HRESULT STDMETHODCALLTYPE get_NextSibling(dom::IXmlNode**) override { return E_NOTIMPL; }     \
  HRESULT STDMETHODCALLTYPE get_Attributes(IInspectable**) override { return E_NOTIMPL; }       \
  HRESULT STDMETHODCALLTYPE HasChildNodes(boolean*) override { return E_NOTIMPL; }              \
  HRESULT STDMETHODCALLTYPE get_OwnerDocument(dom::IXmlDocument**) override { return E_NOTIMPL; } \
  HRESULT STDMETHODCALLTYPE InsertBefore(dom::IXmlNode*, dom::IXmlNode*, dom::IXmlNode**) override { \
    return E_NOTIMPL;                                                                             \
  }                                                                                               \
  HRESULT STDMETHODCALLTYPE ReplaceChild(dom::IXmlNode*, dom::IXmlNode*, dom::IXmlNode**) override { \
    return E_NOTIMPL;                                                                             \
  }                                                                                               \
  HRESULT STDMETHODCALLTYPE RemoveChild(dom::IXmlNode*, dom::IXmlNode**) override { return E_NOTIMPL; } \
  HRESULT STDMETHODCALLTYPE AppendChild(dom::IXmlNode*, dom::IXmlNode**) override { return E_NOTIMPL; } \
  HRESULT STDMETHODCALLTYPE CloneNode(boolean, dom::IXmlNode**) override { return E_NOTIMPL; }  \
  HRESULT STDMETHODCALLTYPE get_NamespaceUri(IInspectable**) override { return E_NOTIMPL; }     \
  HRESULT STDMETHODCALLTYPE get_LocalName(IInspectable**) override { return E_NOTIMPL; }        \
  HRESULT STDMETHODCALLTYPE get_Prefix(IInspectable**) override { return E_NOTIMPL; }           \
  HRESULT STDMETHODCALLTYPE Normalize() override { return E_NOTIMPL; }                          \
  HRESULT STDMETHODCALLTYPE put_Prefix(IInspectable*) override { return E_NOTIMPL; }

// The IXmlNodeSelector members the seam does not offer.
#define STANDIN_XML_SELECTOR_NOT_OFFERED                                                          \
  HRESULT STDMETHODCALLTYPE SelectNodes(HSTRING, IInspectable**) override { return E_NOTIMPL; } \
  HRESULT STDMETHODCALLTYPE SelectSingleNodeNS(HSTRING, IInspectable*, dom::IXmlNode**) override { \
    return E_NOTIMPL;                                                                             \
  }                                                                                               \
  HRESULT STDMETHODCALLTYPE SelectNodesNS(HSTRING, IInspectable*, IInspectable**) override {    \
    return E_NOTIMPL;                                                                             \
  }

// Declared ahead because the two sides depend on each other: NodeObject's SelectSingleNode makes
// nodes, and making a node needs NodeObject complete.
winplat::ComPtr<dom::IXmlNode> ToAbiNode(const plat::IXmlNode& node);
winplat::ComPtr<dom::IXmlElement> ToAbiElement(const plat::XmlElement& element);

// A node of a document: the world's node, and the same node as an element when it is one (an
// element reached as the document element is known as an element only).
class NodeObject final
    : public winplat::Implements<dom::IXmlNode, dom::IXmlNodeSelector, dom::IXmlNodeSerializer,
                                 dom::IXmlElement> {
 public:
  // Three forms occur. ToAbiNode gives both handles for an element and the node alone for another
  // kind; ToAbiElement gives the element alone. So at least one is set, and the methods must look
  // at element_ first, since node_ may be empty for an element.
  NodeObject(plat::IXmlNode node, plat::XmlElement element)
      : node_(std::move(node)), element_(std::move(element)) {}

  // Not an element: no IXmlElement, as the platform's other node classes.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // The base would offer IXmlElement for every NodeObject, because the class implements it.
    // Refusing it here keeps the element methods, which use element_ unchecked, away from a node
    // without one. The out pointer is cleared, as COM asks of a failing QueryInterface; a null
    // object is left to the base.
    if (object && iid == __uuidof(dom::IXmlElement) && !element_) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Implements::QueryInterface(iid, object);
  }

  // These stubs return without touching their out parameters, so a caller must look at the HRESULT
  // before reading them.
  STANDIN_XML_NODE_NOT_OFFERED

  // IXmlNodeSelector
  HRESULT STDMETHODCALLTYPE SelectSingleNode(HSTRING xpath, dom::IXmlNode** node) override {
    // ToAbiNode wraps a match in a new object, so selecting the same node twice gives two pointers
    // that differ although they stand for one node. An empty result from the seam becomes a null
    // node.
    return Guard([&] {
      *node = ToAbiNode(element_ ? element_.SelectSingleNode(Text(xpath))
                                 : node_.SelectSingleNode(Text(xpath)))
                  .detach();
    }, node);
  }
  STANDIN_XML_SELECTOR_NOT_OFFERED

  // IXmlNodeSerializer
  HRESULT STDMETHODCALLTYPE GetXml(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InnerText(HSTRING* value) override {
    return Guard([&] {
      *value = winplat::DuplicateHString(element_ ? element_.InnerText() : node_.InnerText());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_InnerText(HSTRING value) override {
    return Guard([&] {
      // An element taken from get_DocumentElement has an empty node_, so without this test the
      // text would have no node to go to.
      if (element_) {
        element_.InnerText(Text(value));
      } else {
        node_.InnerText(Text(value));
      }
    });
  }

  // IXmlElement
  HRESULT STDMETHODCALLTYPE get_TagName(HSTRING* value) override {
    // element_ is not checked: an IXmlElement pointer comes from ToAbiElement, which turns an
    // empty element into null, or from QueryInterface, which refuses a node without one.
    return Guard([&] { *value = winplat::DuplicateHString(element_.TagName()); }, value);
  }
  HRESULT STDMETHODCALLTYPE GetAttribute(HSTRING name, HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(element_.GetAttribute(Text(name))); },
                 value);
  }
  HRESULT STDMETHODCALLTYPE SetAttribute(HSTRING name, HSTRING value) override {
    return Guard([&] { element_.SetAttribute(Text(name), Text(value)); });
  }
  HRESULT STDMETHODCALLTYPE RemoveAttribute(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAttributeNode(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAttributeNode(IInspectable*, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveAttributeNode(IInspectable*, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAttributeNS(IInspectable*, HSTRING, HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAttributeNS(IInspectable*, HSTRING, HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveAttributeNS(IInspectable*, HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAttributeNodeNS(IInspectable*, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAttributeNodeNS(IInspectable*, HSTRING, IInspectable**) override {
    return E_NOTIMPL;
  }

 protected:
  // For a node that is not an element there is no name to give: the object knows that it is no
  // element, but keeps no record of its kind.
  const char16_t* RuntimeClassName() const override {
    return element_ ? u"Windows.Data.Xml.Dom.XmlElement" : nullptr;
  }

 private:
  // Const, so the handles stay as constructed and calls can read them without a lock here. The
  // seam's setters can be called on a const handle: what changes is the node in the world, not the
  // handle.
  const plat::IXmlNode node_;
  const plat::XmlElement element_;
};

// One object answers for the document under all its interfaces; ISimXmlDocument is the one by
// which FromAbiDocument recognises it. QueryInterface needs no exception here, since a document
// does not claim IXmlElement.
class DocumentObject final
    : public winplat::Implements<dom::IXmlDocument, dom::IXmlNode, dom::IXmlNodeSerializer,
                                 dom::IXmlNodeSelector, dom::IXmlDocumentIO, ISimXmlDocument> {
 public:
  explicit DocumentObject(plat::XmlDocument document) : document_(std::move(document)) {}

  plat::XmlDocument STDMETHODCALLTYPE Document() override { return document_; }

  // IXmlDocument
  HRESULT STDMETHODCALLTYPE get_Doctype(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Implementation(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentElement(dom::IXmlElement** value) override {
    // An empty element from the seam becomes a null pointer. Otherwise the element is wrapped anew
    // at each call, with its node_ left empty.
    return Guard([&] { *value = ToAbiElement(document_.DocumentElement()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE CreateElement(HSTRING, dom::IXmlElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateDocumentFragment(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateComment(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(HSTRING, HSTRING, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable*, HSTRING, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable*, HSTRING, dom::IXmlElement**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetElementById(HSTRING, dom::IXmlElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ImportNode(dom::IXmlNode*, boolean, dom::IXmlNode**) override {
    return E_NOTIMPL;
  }

  STANDIN_XML_NODE_NOT_OFFERED

  // IXmlNodeSerializer
  HRESULT STDMETHODCALLTYPE GetXml(HSTRING* xml) override {
    return Guard([&] { *xml = winplat::DuplicateHString(document_.GetXml()); }, xml);
  }
  // Inner text is offered on nodes, not on the document; a caller reaches it through
  // get_DocumentElement and that object's IXmlNodeSerializer.
  HRESULT STDMETHODCALLTYPE get_InnerText(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_InnerText(HSTRING) override { return E_NOTIMPL; }

  // IXmlNodeSelector
  HRESULT STDMETHODCALLTYPE SelectSingleNode(HSTRING xpath, dom::IXmlNode** node) override {
    return Guard([&] { *node = ToAbiNode(document_.SelectSingleNode(Text(xpath))).detach(); }, node);
  }
  STANDIN_XML_SELECTOR_NOT_OFFERED

  // IXmlDocumentIO
  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    // Loads into the document already held, so this object and its ISimXmlDocument go on standing
    // for the same world document.
    return Guard([&] { document_.LoadXml(Text(xml)); });
  }
  HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, ABI::Windows::Foundation::IAsyncAction**) override {
    return E_NOTIMPL;
  }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Data.Xml.Dom.XmlDocument"; }

 private:
  const plat::XmlDocument document_;
};

#undef STANDIN_XML_NODE_NOT_OFFERED
#undef STANDIN_XML_SELECTOR_NOT_OFFERED

winplat::ComPtr<dom::IXmlNode> ToAbiNode(const plat::IXmlNode& node) {
  if (!node) return nullptr;
  plat::XmlElement element;
  try {
    // Finds out by trying: the seam throws for a node that is no element, and element then stays
    // empty. A match of the XPath //text gets both handles; one of //text/text() gets the node
    // alone, and QueryInterface for IXmlElement answers E_NOINTERFACE. An exception of another
    // type passes on to the Guard in SelectSingleNode.
    element = node.AsElement();
  } catch (const plat::hresult_error&) {
    // Another kind of node (its text, say): a node without IXmlElement.
  }
  return winplat::ComPtr<dom::IXmlNode>(winplat::MakeComObject<NodeObject>(node, element).get());
}

winplat::ComPtr<dom::IXmlElement> ToAbiElement(const plat::XmlElement& element) {
  if (!element) return nullptr;
  // The empty IXmlNode will do because NodeObject's methods take element_ when it is set. Though
  // returned as IXmlElement, the object still answers QueryInterface for IXmlNode, the selector
  // and the serializer.
  return winplat::ComPtr<dom::IXmlElement>(
      winplat::MakeComObject<NodeObject>(plat::IXmlNode(), element).get());
}

// The class's default constructor: a new, empty document of the world.
class XmlDocumentFactory final : public winplat::Implements<IActivationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    return Guard([&] {
      // ToAbiDocument returns an IXmlDocument. detach() passes its reference on, and the pointer
      // converts to IInspectable, from which the Windows Runtime interfaces derive. The product
      // then asks for IXmlDocumentIO to load text.
      auto document = ToAbiDocument(plat::XmlDocument());
      *instance = document.detach();
    }, instance);
  }
};

NATIVESIM_RUNTIME_CLASS(XmlDocument, u"Windows.Data.Xml.Dom.XmlDocument", [] {
  return winplat::ComPtr<IActivationFactory>(winplat::MakeComObject<XmlDocumentFactory>().get());
})

}  // namespace

// The new object refers to the document by its handle. Two calls for one document give two
// different COM objects, and FromAbiDocument leads from either back to the handle it was made
// with.
winplat::ComPtr<dom::IXmlDocument> ToAbiDocument(const plat::XmlDocument& document) {
  if (!document) return nullptr;
  return winplat::ComPtr<dom::IXmlDocument>(winplat::MakeComObject<DocumentObject>(document).get());
}

// The way back from ToAbiDocument. The pointer is borrowed: the temporary ComPtr takes and drops
// its own reference, and the caller's is left as it was.
plat::XmlDocument FromAbiDocument(dom::IXmlDocument* document) {
  auto ours = winplat::ComPtr<dom::IXmlDocument>(document).try_as<ISimXmlDocument>();
  // A document of another implementation has no ISimXmlDocument and is turned down, as there is no
  // world document behind it. Throw leaves by exception, so a caller at the binary interface has
  // to be inside a Guard.
  if (!ours) winplat::Throw(E_INVALIDARG);
  return ours->Document();
}

}  // namespace standins
