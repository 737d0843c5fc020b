// XML documents (Windows.Data.Xml.Dom), as the toast code uses them: a document loaded from
// text, nodes selected with XPath, their inner text, and the attributes of elements.
//
// Objects are value handles: copies refer to the same node of the same document; a
// default-constructed handle, or a node that a query did not find, is "none" (tests false).
// Every member may raise plat::hresult_error; a member called on "none" raises E_POINTER.
//
// Threads: a document may be used from any thread, one call at a time per document.
#pragma once

#include <memory>
#include <string>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

namespace detail {
struct XmlDocumentObject;
struct XmlNodeObject;
}  // namespace detail

class XmlElement;

class PLAT_API IXmlNode {
 public:
  IXmlNode() = default;
  explicit IXmlNode(std::shared_ptr<detail::XmlNodeObject> o) : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  // The concatenated text of the node and its descendants. Setting it replaces the node's
  // children with one text node holding exactly `text`: markup characters in it stay text.
  std::u16string InnerText() const;
  void InnerText(const std::u16string& text) const;
  // The first node the XPath expression selects, relative to this node; none when nothing
  // matches.
  IXmlNode SelectSingleNode(const std::u16string& xpath) const;
  // The node as an element (E_NOINTERFACE when it is another kind of node).
  XmlElement AsElement() const;

  const std::shared_ptr<detail::XmlNodeObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::XmlNodeObject> object_;
};

class PLAT_API XmlElement {
 public:
  XmlElement() = default;
  explicit XmlElement(std::shared_ptr<detail::XmlNodeObject> o) : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  std::u16string TagName() const;
  // Empty when the attribute is not present.
  std::u16string GetAttribute(const std::u16string& name) const;
  // Adds the attribute or changes its value; the value is held as text, whatever characters
  // it contains.
  void SetAttribute(const std::u16string& name, const std::u16string& value) const;
  std::u16string InnerText() const;
  void InnerText(const std::u16string& text) const;
  IXmlNode SelectSingleNode(const std::u16string& xpath) const;

 private:
  std::shared_ptr<detail::XmlNodeObject> object_;
};

class PLAT_API XmlDocument {
 public:
  // A new, empty document.
  XmlDocument();
  explicit XmlDocument(std::shared_ptr<detail::XmlDocumentObject> o) : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  // Replaces the document's content with the parsed `xml`. Text that is not a well-formed
  // document raises the platform's XML parse error (an HRESULT of the 0xC00CE5xx family
  // with the parser's message) and leaves the document as it was.
  void LoadXml(const std::u16string& xml) const;
  // The root element; none for an empty document.
  XmlElement DocumentElement() const;
  IXmlNode SelectSingleNode(const std::u16string& xpath) const;
  // The document serialised as text.
  std::u16string GetXml() const;

  const std::shared_ptr<detail::XmlDocumentObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::XmlDocumentObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
