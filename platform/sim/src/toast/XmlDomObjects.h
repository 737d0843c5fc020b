// The simulation's objects behind plat::XmlDocument and its nodes, shared by the XML DOM
// (XmlDom.cpp) and the notification centre (Notifications.cpp), which parses toast XML with
// the same parser.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <pugixml.hpp>

namespace plat::detail {

struct XmlDocumentObject {
  std::mutex mu;
  pugi::xml_document doc;  // guarded by mu
};

struct XmlNodeObject {
  std::shared_ptr<XmlDocumentObject> doc;
  pugi::xml_node node;  // used under doc->mu
};

}  // namespace plat::detail

namespace sim::detail {

using plat::detail::XmlDocumentObject;
using plat::detail::XmlNodeObject;

// The document as text (no declaration, no added white space); call under object.mu.
std::string SerializeLocked(const XmlDocumentObject& object);
// Parses `utf8` into `into` as the platform's parser would, raising its parse errors.
void ParseDocument(pugi::xml_document& into, const std::string& utf8);

}  // namespace sim::detail
