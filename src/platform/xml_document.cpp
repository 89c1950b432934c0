// The document object and the process-wide libxml2 set-up.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <mutex>
#include <new>

#include "platform/xml_internal.h"

namespace inkweave::xml {

namespace detail {

namespace {

// No external DTD, entity or anything else is ever read, whatever asks.
xmlParserInput* RefuseExternal(const char*, const char*, xmlParserCtxt*) { return nullptr; }

void Silent(void*, const char*, ...) {}

}  // namespace

void EnsureLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
    xmlSetGenericErrorFunc(nullptr, Silent);
  });
}

}  // namespace detail

Document::Document() = default;

Document::~Document() { Free(); }

void Document::Free() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
  doc_ = nullptr;
  modified_ = false;
  saveForm_ = detail::SaveForm();
}

Node Document::Root() {
  if (doc_ == nullptr) return Node();
  return Node(xmlDocGetRootElement(doc_), this);
}

NewNode Document::CreateElement(std::string_view localName, std::string_view namespaceUri) {
  if (doc_ == nullptr) {
    detail::EnsureLibxml();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc_ == nullptr) throw std::bad_alloc();
    doc_->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  }
  std::string name(localName);
  xmlNode* element = xmlNewDocNode(doc_, nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
  if (element == nullptr) throw std::bad_alloc();
  if (!namespaceUri.empty()) {
    // The element declares its namespace itself while it is unplaced; once
    // placed, the declaration goes if one in scope already says the same.
    std::string uri(namespaceUri);
    xmlNs* ns = xmlNewNs(element, reinterpret_cast<const xmlChar*>(uri.c_str()), nullptr);
    if (ns == nullptr) {
      xmlFreeNode(element);
      throw std::bad_alloc();
    }
    xmlSetNs(element, ns);
  }
  return NewNode(element, this);
}

}  // namespace inkweave::xml
