// Serializing the tree: markup in UTF-8, written straight to the sink or
// through libxml2's encoder, which writes what the target encoding cannot
// hold as character references. The form follows libxml2's serializer, so
// that a saved book reads the same as before: "<a/>" for an element without
// children, attributes in double quotes, declarations in the quotes their
// URI allows.
#include <libxml/encoding.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "xml/internal.h"
#include "xml/scan.h"
#include "xml/walk.h"

namespace inkweave::xml::detail {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// The most handed to libxml2's encoder in one write.
constexpr std::size_t kPiece = std::size_t{1} << 20;

bool IsUtf8(const std::string& encoding) { return xmlParseCharEncoding(encoding.c_str()) == XML_CHAR_ENCODING_UTF8; }

struct OutputClose {
  void operator()(xmlOutputBuffer* out) const { xmlOutputBufferClose(out); }
};

// The sink behind libxml2's output buffer. libxml2 calls it, so it throws
// nothing: a failure is kept and raised again once libxml2 has returned.
struct SinkContext {
  const ByteSink* Sink;
  sys::Status Written;
  std::exception_ptr Exception;
};

int WriteToSink(void* context, const char* data, int size) noexcept {
  auto* target = static_cast<SinkContext*>(context);
  if (!target->Written || target->Exception) return -1;
  if (size <= 0) return 0;
  try {
    target->Written = (*target->Sink)(data, static_cast<std::size_t>(size));
  } catch (...) {
    target->Exception = std::current_exception();
    return -1;
  }
  return target->Written ? size : -1;
}

int CloseSink(void*) noexcept { return 0; }

// UTF-8 in, the target encoding out to the sink.
class EncodedOutput {
 public:
  EncodedOutput(const std::string& encoding, const ByteSink& sink) : context_{&sink, {}, nullptr} {
    if (IsUtf8(encoding)) return;
    xmlCharEncodingHandler* encoder = xmlFindCharEncodingHandler(encoding.c_str());
    if (encoder == nullptr) throw XmlNodeError("Unsupported encoding " + encoding);
    encoded_.reset(xmlOutputBufferCreateIO(WriteToSink, CloseSink, &context_, encoder));
    if (!encoded_) {
      xmlCharEncCloseFunc(encoder);
      throw std::bad_alloc();
    }
  }

  // libxml2 takes the size of a write as an int: a long text goes to it in
  // pieces, each cut between two characters, and every one is checked.
  void Write(std::string_view utf8) {
    if (!context_.Written) return;
    if (!encoded_) {
      context_.Written = (*context_.Sink)(utf8.data(), utf8.size());
      return;
    }
    while (!utf8.empty()) {
      std::size_t size = PieceOf(utf8);
      int written = xmlOutputBufferWrite(encoded_.get(), static_cast<int>(size), utf8.data());
      RaiseKept();
      if (written < 0 || !context_.Written) {
        if (context_.Written) context_.Written = WriteFailed();
        return;
      }
      utf8.remove_prefix(size);
    }
  }

  // Flushes what libxml2 holds; the failure that ended the writing, if any.
  sys::Status Finish() {
    if (encoded_) {
      int closed = xmlOutputBufferClose(encoded_.release());
      RaiseKept();
      if (closed < 0 && context_.Written) return WriteFailed();
    }
    return context_.Written;
  }

 private:
  static std::size_t PieceOf(std::string_view utf8) {
    if (utf8.size() <= kPiece) return utf8.size();
    std::size_t size = kPiece;
    while (size > 0 && (static_cast<unsigned char>(utf8[size]) & 0xC0) == 0x80) --size;
    return size > 0 ? size : kPiece;
  }

  // libxml2 failed a write that the sink took: an input/output error, as
  // the system would call it.
  static sys::SystemError WriteFailed() { return sys::SystemError(sys::ErrorKind::Other); }

  void RaiseKept() {
    if (context_.Exception) std::rethrow_exception(std::exchange(context_.Exception, nullptr));
  }

  SinkContext context_;
  std::unique_ptr<xmlOutputBuffer, OutputClose> encoded_;
};

std::string_view Reference(char c) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '\r': return "&#13;";
    case '"': return "&quot;";
    case '\n': return "&#10;";
    default: return "&#9;";
  }
}

// libxml2 writes strings up to their first NUL.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Markup of nodes in UTF-8, gathered in chunks for the output.
class MarkupWriter {
 public:
  MarkupWriter(const Tree& tree, EncodedOutput* output) : tree_(tree), output_(output) {
    if (output_ != nullptr) buffer_.reserve(kChunk);
  }

  void Node(Index top);
  // Text that needs no references; a long one goes to the output as it is.
  void Raw(std::string_view text) {
    if (output_ != nullptr && text.size() >= kChunk) {
      Flush();
      output_->Write(text);
      return;
    }
    buffer_.append(text);
    if (buffer_.size() >= kChunk) Flush();
  }
  void Flush() {
    if (output_ != nullptr && !buffer_.empty()) {
      output_->Write(buffer_);
      buffer_.clear();
    }
  }
  std::string Take() { return std::move(buffer_); }
  // The start tag of top writes these declarations after its own.
  void DeclareAtTop(Index top, std::vector<Index> declarations) {
    top_ = top;
    topDeclarations_ = std::move(declarations);
  }

 private:
  template <char... kEscaped>
  void Escaped(std::string_view text);
  void EscapedText(std::string_view text) { Escaped<'<', '>', '&', '\r'>(text); }
  void EscapedAttribute(std::string_view text) { Escaped<'<', '>', '&', '\r', '"', '\n', '\t'>(text); }
  void QualifiedName(Index ns, Index name);
  void ElementName(Index element) { QualifiedName(tree_.NamespaceOf(element), tree_.LocalNameOf(element)); }
  void StartTag(Index element);
  void TopDeclarations() {
    for (Index declaration : topDeclarations_) Declaration(tree_.Attribute(declaration));
  }
  void Declaration(const AttributeRecord& declaration);
  void AttributeValue(const AttributeRecord& attribute);
  void CData(std::string_view text);
  void DocumentType();

  const Tree& tree_;
  EncodedOutput* output_;
  std::string buffer_;
  Index top_ = kNone;
  std::vector<Index> topDeclarations_;
};

// The text up to its first NUL (libxml2 writes strings that far), with each
// of kEscaped written as a reference.
template <char... kEscaped>
void MarkupWriter::Escaped(std::string_view text) {
  const char* data = text.data();
  std::size_t start = 0;
  for (;;) {
    std::size_t at = start + FindAnyOf<kEscaped..., '\0'>(data + start, text.size() - start);
    Raw(text.substr(start, at - start));
    if (at == text.size() || data[at] == '\0') return;
    Raw(Reference(data[at]));
    start = at + 1;
  }
}

void MarkupWriter::QualifiedName(Index ns, Index name) {
  std::string_view prefix = tree_.PrefixOf(ns);
  if (!prefix.empty()) {
    buffer_.append(prefix);
    buffer_.push_back(':');
  }
  buffer_.append(tree_.Name(name));
}

// A declaration's URI goes in double quotes, or in single ones when it holds
// a double quote; one that holds both has its double quotes referred to.
void MarkupWriter::Declaration(const AttributeRecord& declaration) {
  std::string_view prefix = tree_.Name(declaration.Name);
  if (prefix == "xml") return;
  buffer_.append(prefix.empty() ? " xmlns" : " xmlns:");
  buffer_.append(prefix);
  buffer_.push_back('=');
  std::string_view uri = UpToNul(declaration.Value());
  bool doubleQuote = uri.find('"') != std::string_view::npos;
  if (doubleQuote && uri.find('\'') == std::string_view::npos) {
    buffer_.push_back('\'');
    buffer_.append(uri);
    buffer_.push_back('\'');
    return;
  }
  buffer_.push_back('"');
  for (char c : uri) {
    if (c == '"') {
      buffer_.append("&quot;");
    } else {
      buffer_.push_back(c);
    }
  }
  buffer_.push_back('"');
}

// A value with references keeps "&name;" as it is; "&#38;" stands for "&".
void MarkupWriter::AttributeValue(const AttributeRecord& attribute) {
  std::string_view value = attribute.Value();
  if (!attribute.HasReferences()) {
    EscapedAttribute(value);
    return;
  }
  std::size_t start = 0;
  for (std::size_t at = value.find('&'); at != std::string_view::npos; at = value.find('&', start)) {
    EscapedAttribute(value.substr(start, at - start));
    std::size_t end = value.find(';', at);
    if (end == std::string_view::npos) {
      start = at;
      break;
    }
    std::string_view reference = value.substr(at, end + 1 - at);
    buffer_.append(reference == "&#38;" ? std::string_view("&amp;") : reference);
    start = end + 1;
  }
  EscapedAttribute(value.substr(start));
}

void MarkupWriter::StartTag(Index element) {
  buffer_.push_back('<');
  ElementName(element);
  bool topDeclarationsDue = element == top_;
  for (Index at = tree_.FirstAttribute(element); at != kNone; at = tree_.Attribute(at).Next) {
    const AttributeRecord& attribute = tree_.Attribute(at);
    if (attribute.IsDeclaration()) {
      Declaration(attribute);
      continue;
    }
    if (std::exchange(topDeclarationsDue, false)) TopDeclarations();
    buffer_.push_back(' ');
    QualifiedName(attribute.Ns, attribute.Name);
    buffer_.append("=\"");
    AttributeValue(attribute);
    buffer_.push_back('"');
  }
  if (topDeclarationsDue) TopDeclarations();
  buffer_.append(tree_.Node(element).FirstChild == kNone ? "/>" : ">");
}

// "]]>" cannot stand inside a section: the section is split after "]]".
void MarkupWriter::CData(std::string_view text) {
  text = UpToNul(text);
  if (text.empty()) {
    buffer_.append("<![CDATA[]]>");
    return;
  }
  std::size_t start = 0;
  for (std::size_t at = text.find("]]>"); at != std::string_view::npos; at = text.find("]]>", at + 1)) {
    buffer_.append("<![CDATA[");
    Raw(text.substr(start, at + 2 - start));
    buffer_.append("]]>");
    start = at + 2;
  }
  buffer_.append("<![CDATA[");
  Raw(text.substr(start));
  buffer_.append("]]>");
}

// The type declaration as libxml2 writes it from the declarations it keeps.
void MarkupWriter::DocumentType() {
  xmlDoc* holder = tree_.Entities();
  if (holder == nullptr || holder->intSubset == nullptr) return;
  std::string text;
  ByteSink sink = [&text](const char* data, std::size_t size) {
    text.append(data, size);
    return sys::Status();
  };
  SinkContext context{&sink, {}, nullptr};
  std::unique_ptr<xmlOutputBuffer, OutputClose> out(xmlOutputBufferCreateIO(WriteToSink, CloseSink, &context, nullptr));
  if (!out) throw std::bad_alloc();
  xmlNodeDumpOutput(out.get(), holder, reinterpret_cast<xmlNode*>(holder->intSubset), 0, 0, "UTF-8");
  xmlOutputBufferFlush(out.get());
  if (context.Exception) std::rethrow_exception(context.Exception);
  Raw(text);
}

void MarkupWriter::Node(Index top) {
  for (TreeWalk walk(tree_, top); walk.Next();) {
    Index index = walk.Node();
    if (!walk.Entering()) {
      // An element without children ends with its start tag ("/>").
      if (tree_.Node(index).FirstChild == kNone) continue;
      buffer_.append("</");
      ElementName(index);
      buffer_.push_back('>');
      if (buffer_.size() >= kChunk) Flush();
      continue;
    }
    switch (tree_.Type(index)) {
      case NodeType::Element: StartTag(index); break;
      case NodeType::Text: EscapedText(tree_.Text(index)); break;
      case NodeType::CData: CData(tree_.Text(index)); break;
      case NodeType::Comment:
        buffer_.append("<!--");
        Raw(UpToNul(tree_.Text(index)));
        buffer_.append("-->");
        break;
      case NodeType::ProcessingInstruction:
        buffer_.append("<?");
        buffer_.append(tree_.Name(tree_.Node(index).Named.Name));
        if (tree_.InstructionHasData(index)) {
          buffer_.push_back(' ');
          buffer_.append(UpToNul(tree_.Text(index)));
        }
        buffer_.append("?>");
        break;
      case NodeType::EntityReference:
        buffer_.push_back('&');
        buffer_.append(tree_.Name(tree_.Node(index).Named.Name));
        buffer_.push_back(';');
        break;
      case NodeType::DocumentType: DocumentType(); break;
      case NodeType::Document: break;
    }
    if (buffer_.size() >= kChunk) Flush();
  }
}

std::string DeclarationText(const SaveForm& form) {
  std::string text = "<?xml version=\"" + form.Version + "\"";
  if (!form.DeclaredEncoding.empty()) text += " encoding=\"" + form.DeclaredEncoding + "\"";
  if (form.Standalone == 1) text += " standalone=\"yes\"";
  if (form.Standalone == 0) text += " standalone=\"no\"";
  text += "?>\n";
  return text;
}

// A reader finds the encoding of a saved book by its first bytes: a mark or
// 16-bit units for UTF-16, else the declaration read as ASCII. Any other
// encoding must therefore write ASCII characters as themselves; one that does
// not (UTF-7, say) would give a book that no reader can open again.
bool WritesAsciiAsItself(const std::string& encoding) {
  const std::string name = AsciiUpper(encoding);
  if (name.starts_with("UTF-16") || name.starts_with("UTF16")) return true;
  static constexpr std::string_view kProbe = "<?xml version=\"1.0\" encoding=\"x\"?>\n<a b='c'>d&amp;</a>\n";
  std::string written;
  ByteSink sink = [&written](const char* data, std::size_t size) {
    written.append(data, size);
    return sys::Status();
  };
  try {
    EncodedOutput output(encoding, sink);
    output.Write(kProbe);
    if (!output.Finish()) return false;
  } catch (const XmlNodeError&) {
    return false;
  }
  return written == kProbe;
}

bool HasEntityReference(const Tree& tree, Index node) {
  return !FindEntityReference(tree, node, [](std::string_view) { return true; }).empty();
}

}  // namespace

sys::Status WriteDocument(const Tree& tree, const SaveForm& form, const ByteSink& sink) {
  if (!IsUtf8(form.OutputEncoding) && !WritesAsciiAsItself(form.OutputEncoding)) {
    throw XmlNodeError("Unsupported encoding " + form.OutputEncoding);
  }
  if (!form.ByteOrderMark.empty()) {
    if (sys::Status written = sink(form.ByteOrderMark.data(), form.ByteOrderMark.size()); !written) return written;
  }
  EncodedOutput output(form.OutputEncoding, sink);
  MarkupWriter writer(tree, &output);
  if (form.Declaration) writer.Raw(DeclarationText(form));
  for (Index child = tree.Node(kDocumentNode).FirstChild; child != kNone; child = tree.Node(child).Next) {
    writer.Node(child);
    writer.Raw("\n");
  }
  writer.Flush();
  return output.Finish();
}

std::string NodeMarkup(const Tree& tree, Index node) {
  MarkupWriter writer(tree, nullptr);
  // Entity references parse only where their entities are declared: the
  // text then opens with the document's type declaration.
  if (HasEntityReference(tree, node)) {
    for (Index child = tree.Node(kDocumentNode).FirstChild; child != kNone; child = tree.Node(child).Next) {
      if (tree.Type(child) != NodeType::DocumentType) continue;
      writer.Node(child);
      writer.Raw("\n");
    }
  }
  // Written as a copy standing alone would be: its top declares every
  // namespace its names use that was declared above it.
  writer.DeclareAtTop(node, DeclarationsForCopy(tree, node));
  writer.Node(node);
  return writer.Take();
}

}  // namespace inkweave::xml::detail
