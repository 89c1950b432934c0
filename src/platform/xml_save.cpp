// Saving: the whole document in the form it was loaded in, and the markup of
// single nodes.
#include <libxml/encoding.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/xml_internal.h"

namespace inkweave::xml {

namespace detail {

namespace {

struct SinkContext {
  const ByteSink* sink;
  int error = 0;
};

int WriteToSink(void* context, const char* data, int size) {
  auto* target = static_cast<SinkContext*>(context);
  if (target->error != 0) return -1;
  if (size <= 0) return 0;
  target->error = (*target->sink)(data, static_cast<std::size_t>(size));
  return target->error == 0 ? size : -1;
}

int CloseSink(void*) { return 0; }

std::string DeclarationText(const xmlDoc* doc, const SaveForm& form) {
  std::string text = "<?xml version=\"";
  text += doc->version != nullptr ? reinterpret_cast<const char*>(doc->version) : "1.0";
  text += "\"";
  if (!form.declaredEncoding.empty()) text += " encoding=\"" + form.declaredEncoding + "\"";
  if (doc->standalone == 1) text += " standalone=\"yes\"";
  if (doc->standalone == 0) text += " standalone=\"no\"";
  text += "?>\n";
  return text;
}

bool IsUtf8(const std::string& encoding) {
  return xmlParseCharEncoding(encoding.c_str()) == XML_CHAR_ENCODING_UTF8;
}

// A reader finds the encoding of a saved book by its first bytes: a mark or
// 16-bit units for UTF-16, else the declaration read as ASCII. Any other
// encoding must therefore write ASCII characters as themselves; one that does
// not (UTF-7, say) would give a book that no reader can open again.
bool WritesAsciiAsItself(const std::string& encoding) {
  std::string name;
  for (char c : encoding) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name.starts_with("UTF-16") || name.starts_with("UTF16")) return true;
  static constexpr char kProbe[] = "<?xml version=\"1.0\" encoding=\"x\"?>\n<a b='c'>d&amp;</a>\n";
  xmlCharEncodingHandler* encoder = xmlFindCharEncodingHandler(encoding.c_str());
  if (encoder == nullptr) return false;
  xmlBuffer* in = xmlBufferCreate();
  xmlBuffer* out = xmlBufferCreate();
  bool same = false;
  if (in != nullptr && out != nullptr && xmlBufferCat(in, reinterpret_cast<const xmlChar*>(kProbe)) == 0) {
    xmlCharEncOutFunc(encoder, out, nullptr);  // an encoder's own opening bytes, if any
    xmlCharEncOutFunc(encoder, out, in);
    same = std::string_view(reinterpret_cast<const char*>(xmlBufferContent(out)), xmlBufferLength(out)) == kProbe;
  }
  xmlBufferFree(in);
  xmlBufferFree(out);
  xmlCharEncCloseFunc(encoder);
  return same;
}

const xmlNode* FindInAttributes(const xmlAttr* attributes, const EntityReferenceTest& test) {
  for (const xmlAttr* attribute = attributes; attribute != nullptr; attribute = attribute->next) {
    for (const xmlNode* part = attribute->children; part != nullptr; part = part->next) {
      if (part->type == XML_ENTITY_REF_NODE && test(part)) return part;
    }
  }
  return nullptr;
}

}  // namespace

const xmlNode* FindEntityReference(const xmlNode* top, const EntityReferenceTest& test) {
  // Without recursion: the subtree may be deep.
  const xmlNode* node = top;
  for (;;) {
    if (node->type == XML_ENTITY_REF_NODE && test(node)) return node;
    if (node->type == XML_ELEMENT_NODE) {
      if (const xmlNode* found = FindInAttributes(node->properties, test)) return found;
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
    }
    while (node != top && node->next == nullptr) node = node->parent;
    if (node == top) return nullptr;
    node = node->next;
  }
}

int WriteDocument(xmlDoc* doc, const SaveForm& form, const ByteSink& sink) {
  if (!IsUtf8(form.outputEncoding) && !WritesAsciiAsItself(form.outputEncoding)) {
    throw EXMLDocError("Unsupported encoding " + form.outputEncoding);
  }
  if (!form.byteOrderMark.empty()) {
    if (int error = sink(form.byteOrderMark.data(), form.byteOrderMark.size()); error != 0) return error;
  }
  xmlCharEncodingHandler* encoder = nullptr;
  if (!IsUtf8(form.outputEncoding)) {
    encoder = xmlFindCharEncodingHandler(form.outputEncoding.c_str());
    if (encoder == nullptr) throw EXMLDocError("Unsupported encoding " + form.outputEncoding);
  }
  SinkContext context{&sink};
  // Characters the encoder cannot hold come out as character references.
  xmlOutputBuffer* out = xmlOutputBufferCreateIO(WriteToSink, CloseSink, &context, encoder);
  if (out == nullptr) {
    if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
    return ENOMEM;
  }
  if (form.declaration) xmlOutputBufferWriteString(out, DeclarationText(doc, form).c_str());
  const char* encoding = form.outputEncoding.c_str();
  for (xmlNode* child = doc->children; child != nullptr; child = child->next) {
    xmlNodeDumpOutput(out, doc, child, 0, 0, encoding);
    xmlOutputBufferWrite(out, 1, "\n");
  }
  int closed = xmlOutputBufferClose(out);
  if (context.error != 0) return context.error;
  return closed < 0 ? EIO : 0;
}

std::string NodeMarkup(xmlDoc* doc, xmlNode* node) {
  // A copy made outside the tree carries at its top the declarations of
  // every namespace its names use that were declared above the original.
  xmlNode* copy = xmlDocCopyNode(node, doc, 1);
  if (copy == nullptr) throw std::bad_alloc();
  std::string markup;
  ByteSink sink = [&](const char* data, std::size_t size) {
    markup.append(data, size);
    return 0;
  };
  SinkContext context{&sink};
  xmlOutputBuffer* out = xmlOutputBufferCreateIO(WriteToSink, CloseSink, &context, nullptr);
  if (out == nullptr) {
    xmlFreeNode(copy);
    throw std::bad_alloc();
  }
  // Entity references parse only where their entities are declared: the
  // text then opens with the document's type declaration.
  if (doc != nullptr && doc->intSubset != nullptr && FindEntityReference(node, [](const xmlNode*) { return true; })) {
    xmlNodeDumpOutput(out, doc, reinterpret_cast<xmlNode*>(doc->intSubset), 0, 0, "UTF-8");
    xmlOutputBufferWrite(out, 1, "\n");
  }
  xmlNodeDumpOutput(out, doc, copy, 0, 0, "UTF-8");
  xmlOutputBufferClose(out);
  xmlFreeNode(copy);
  return markup;
}

}  // namespace detail

void Document::SaveToFile(const std::string& path) {
  fs::WriteFileAtomically(path, [&](int fd) {
    if (doc_ == nullptr) return 0;
    return detail::WriteDocument(doc_, saveForm_, [fd](const char* data, std::size_t size) {
      return fs::WriteAll(fd, data, size);
    });
  });
  modified_ = false;
}

std::string Document::SaveToBytes() const {
  std::string bytes;
  if (doc_ == nullptr) return bytes;
  int error = detail::WriteDocument(doc_, saveForm_, [&](const char* data, std::size_t size) {
    bytes.append(data, size);
    return 0;
  });
  if (error != 0) throw EXMLDocError("Cannot serialize the document");
  return bytes;
}

}  // namespace inkweave::xml
