// XML documents of the simulated platform (Windows.Data.Xml.Dom), parsed and serialised
// with pugixml as the platform parses with its own XML parser. A text that is not a
// well-formed document is refused with the parser error HRESULTs of the platform's XML
// parser (the 0xC00CE5xx family) and the parser's message.
//
// Each document has one lock, held for the length of one call on it or on one of its nodes.
#include <mutex>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "core/SimKit.h"
#include "toast/XmlDomObjects.h"
#include "plat/Com.h"
#include "plat/XmlDom.h"

namespace sim::detail {

namespace {

// Each wrapper call works on a shared object: a document object holds the mutex and the pugixml
// tree, and a node object holds a handle into that tree plus a shared pointer that keeps the
// document alive. Text is UTF-16 at the interface and UTF-8 inside pugixml, converted on the way
// in and out. Loading parses into a separate tree and puts it in place only once it is accepted.
// The helpers that search, collect and serialise take no lock and rely on the calling method to
// hold the document's.
struct ParseError {
  plat::HRESULT code;
  const char16_t* message;
};

// What the platform's parser reports for what pugixml found wrong.
ParseError MapParseError(const pugi::xml_parse_result& result, std::size_t size) {
  switch (result.status) {
    case pugi::status_unrecognized_tag:
    case pugi::status_bad_start_element:
      return {static_cast<plat::HRESULT>(0xC00CE504u), u"A name was started with an invalid character."};
    case pugi::status_bad_attribute:
      return {static_cast<plat::HRESULT>(0xC00CE502u),
              u"A string literal was expected, but no opening quotation mark was found."};
    case pugi::status_bad_end_element:
      return {static_cast<plat::HRESULT>(0xC00CE50Au), u"Expecting '>'."};
    case pugi::status_end_element_mismatch:
      // pugixml stops on the last character when the input ends inside an element.
      if (static_cast<std::size_t>(result.offset) + 1 >= size) {
        // With a text of 10 bytes, an error at offset 9 counts as input that ended too early,
        // while one at offset 4 is a real mismatch of names.
        return {static_cast<plat::HRESULT>(0xC00CE553u), u"The following tags were not closed."};
      }
      return {static_cast<plat::HRESULT>(0xC00CE56Du), u"End tag does not match the start tag."};
    case pugi::status_bad_comment:
      return {static_cast<plat::HRESULT>(0xC00CE503u), u"Incorrect syntax was used in a comment."};
    case pugi::status_no_document_element:
      return {static_cast<plat::HRESULT>(0xC00CE558u), u"XML document must have a top level element."};
    case pugi::status_out_of_memory:
      return {plat::E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."};
    // Takes the statuses without a case of their own, such as a bad processing instruction,
    // DOCTYPE or CDATA section.
    default:
      return {static_cast<plat::HRESULT>(0xC00CE556u), u"Invalid at the top level of the document."};
  }
}

// Raised when a wrapper holds no object, in place of dereferencing null. Being noreturn, it lets
// callers use object_ directly after the check.
[[noreturn]] void ThrowNone() { throw plat::hresult_error(plat::E_POINTER, u"Invalid pointer"); }

// pugixml may hand over its output in several pieces, so write appends and never replaces.
struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

// Walks depth first in document order, so <a>x<b>y</b>z</a> gives "xyz". Other node types add
// nothing. It appends to `out` without clearing it, which the recursion depends on.
void CollectText(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
    } else if (child.type() == pugi::node_element) {
      CollectText(child, out);
    }
  }
}

// The caller must hold doc->mu. The mutex is not recursive, so locking it here as well would break
// SelectSingleNode, which already owns it.
std::shared_ptr<XmlNodeObject> Select(const std::shared_ptr<XmlDocumentObject>& doc,
                                      const pugi::xml_node& from, const std::u16string& xpath) {
  ThrowIfInjected("XmlDocument.SelectSingleNode");
  pugi::xpath_node found;
  try {
    found = from.select_node(Utf8(xpath).c_str());
  } catch (const pugi::xpath_exception&) {
    // A malformed expression is the caller's mistake, so pugixml's own exception type is turned
    // into the HRESULT error that users of the interface expect.
    throw plat::hresult_error(plat::E_INVALIDARG, u"The parameter is incorrect.");
  }
  // Besides no match, this covers an expression that selects an attribute: node() is empty then,
  // and the result is null as well.
  if (!found.node()) return nullptr;
  return std::make_shared<XmlNodeObject>(XmlNodeObject{doc, found.node()});
}

}  // namespace

// Takes no lock, because GetXml calls it with the document's mutex already held.
std::string SerializeLocked(const XmlDocumentObject& object) {
  StringWriter writer;
  object.doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return writer.text;
}

// On a throw `into` may already hold a tree that was refused, so callers should pass a scratch
// document. load_buffer copies the text, so `utf8` need not outlive the call.
void ParseDocument(pugi::xml_document& into, const std::string& utf8) {
  // As a fragment, so that text beside the root element is kept and refused below rather
  // than dropped.
  pugi::xml_parse_result result = into.load_buffer(
      utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
  if (!result) {
    ParseError error = MapParseError(result, utf8.size());
    throw plat::hresult_error(error.code, error.message);
  }
  // The platform's parser takes one document: exactly one top-level element, and nothing
  // but markup and white space beside it.
  int elements = 0;
  // White space alone makes no node under parse_default, so line breaks around the root pass,
  // while the text in "<a/>x" becomes a child here and is refused. Text is looked for before the
  // count is judged, so "<a/><b/>x" reports the text and not the second element.
  for (pugi::xml_node child : into.children()) {
    if (child.type() == pugi::node_element) ++elements;
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      throw plat::hresult_error(static_cast<plat::HRESULT>(0xC00CE556u),
                                u"Invalid at the top level of the document.");
    }
  }
  if (elements > 1) {
    throw plat::hresult_error(static_cast<plat::HRESULT>(0xC00CE555u),
                              u"Only one top level element is allowed in an XML document.");
  }
  // Fragment mode accepts input without any element, so an empty string or a lone comment gets
  // this far and has to be refused here.
  if (elements == 0) {
    throw plat::hresult_error(static_cast<plat::HRESULT>(0xC00CE558u),
                              u"XML document must have a top level element.");
  }
}

}  // namespace sim::detail

namespace plat {

using sim::detail::ThrowIfInjected;
using sim::detail::Utf16;
using sim::detail::Utf8;

// ---- IXmlNode ---------------------------------------------------------------------------

std::u16string IXmlNode::InnerText() const {
  if (!object_) sim::detail::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->doc->mu);
  std::string text;
  // Text and CDATA nodes have no children to collect from; their text is their own value.
  if (object_->node.type() == pugi::node_pcdata || object_->node.type() == pugi::node_cdata) {
    text = object_->node.value();
  } else {
    sim::detail::CollectText(object_->node, text);
  }
  return Utf16(text);
}

void IXmlNode::InnerText(const std::u16string& text) const {
  if (!object_) sim::detail::ThrowNone();
  ThrowIfInjected("IXmlNode.InnerText(set)");
  std::lock_guard<std::mutex> lock(object_->doc->mu);
  // The handle is a small reference into the tree, so changes through this copy reach the
  // document, even from a const method.
  pugi::xml_node node = object_->node;
  // A text node keeps its type and its place among its siblings; only its value changes.
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
    node.set_value(Utf8(text).c_str());
    return;
  }
  while (node.first_child()) node.remove_child(node.first_child());
  // Empty text leaves the element with no children at all. Markup characters are stored as plain
  // text and escaped when the document is saved, so "<b>" does not become an element.
  if (!text.empty()) node.append_child(pugi::node_pcdata).set_value(Utf8(text).c_str());
}

IXmlNode IXmlNode::SelectSingleNode(const std::u16string& xpath) const {
  if (!object_) sim::detail::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->doc->mu);
  // This node is the context of the search: a relative path starts from it, while one that begins
  // with "/" starts from the document root.
  return IXmlNode(sim::detail::Select(object_->doc, object_->node, xpath));
}

XmlElement IXmlNode::AsElement() const {
  if (!object_) sim::detail::ThrowNone();
  if (object_->node.type() != pugi::node_element) {
    throw hresult_error(E_NOINTERFACE, u"No such interface supported");
  }
  // The element shares this node object, so a change through either one shows in the other.
  return XmlElement(object_);
}

// ---- XmlElement ---------------------------------------------------------------------------

std::u16string XmlElement::TagName() const {
  if (!object_) sim::detail::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->doc->mu);
  return Utf16(object_->node.name());
}

std::u16string XmlElement::GetAttribute(const std::u16string& name) const {
  if (!object_) sim::detail::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->doc->mu);
  // A missing attribute gives an empty string, because pugixml's null attribute has an empty
  // value. Callers can't tell it from an attribute that is present but empty.
  return Utf16(object_->node.attribute(Utf8(name).c_str()).value());
}

void XmlElement::SetAttribute(const std::u16string& name, const std::u16string& value) const {
  if (!object_) sim::detail::ThrowNone();
  ThrowIfInjected("XmlElement.SetAttribute");
  if (name.empty()) throw hresult_error(E_INVALIDARG, u"The parameter is incorrect.");
  std::lock_guard<std::mutex> lock(object_->doc->mu);
  std::string key = Utf8(name);
  pugi::xml_attribute attribute = object_->node.attribute(key.c_str());
  // An existing attribute keeps its position and gets the new value; a new one goes after the
  // others, which shows in the order GetXml writes them.
  if (!attribute) attribute = object_->node.append_attribute(key.c_str());
  attribute.set_value(Utf8(value).c_str());
}

// These forwards leave the null check and the lock to IXmlNode. Taking the lock here too would
// lock the same mutex twice.
std::u16string XmlElement::InnerText() const { return IXmlNode(object_).InnerText(); }
void XmlElement::InnerText(const std::u16string& text) const { IXmlNode(object_).InnerText(text); }
IXmlNode XmlElement::SelectSingleNode(const std::u16string& xpath) const {
  return IXmlNode(object_).SelectSingleNode(xpath);
}

// ---- XmlDocument --------------------------------------------------------------------------

XmlDocument::XmlDocument() : object_(std::make_shared<detail::XmlDocumentObject>()) {
  ThrowIfInjected("XmlDocument");
}

void XmlDocument::LoadXml(const std::u16string& xml) const {
  if (!object_) sim::detail::ThrowNone();
  ThrowIfInjected("XmlDocument.LoadXml");
  pugi::xml_document parsed;
  // Parsing runs on a local tree before the lock is taken, so a refused text leaves the current
  // document as it was.
  sim::detail::ParseDocument(parsed, Utf8(xml));
  std::lock_guard<std::mutex> lock(object_->mu);
  // reset copies the parsed tree, so `parsed` may go out of scope afterwards.
  object_->doc.reset(parsed);
}

XmlElement XmlDocument::DocumentElement() const {
  if (!object_) sim::detail::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  pugi::xml_node root = object_->doc.document_element();
  // A document that has not been loaded yet has no root; the caller gets an empty element and no
  // exception.
  if (!root) return XmlElement();
  // The node object takes a share of the document, so the element can outlive the XmlDocument it
  // came from.
  return XmlElement(std::make_shared<detail::XmlNodeObject>(detail::XmlNodeObject{object_, root}));
}

IXmlNode XmlDocument::SelectSingleNode(const std::u16string& xpath) const {
  if (!object_) sim::detail::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  return IXmlNode(sim::detail::Select(object_, object_->doc, xpath));
}

std::u16string XmlDocument::GetXml() const {
  if (!object_) sim::detail::ThrowNone();
  std::lock_guard<std::mutex> lock(object_->mu);
  return Utf16(sim::detail::SerializeLocked(*object_));
}

}  // namespace plat
