// The tree built from libxml2's SAX2 events. Every handler given to libxml2
// is noexcept: a failure of ours (out of memory) is kept in the parse state,
// the parser is stopped, and the loader raises it again once libxml2 has
// returned.
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "xml/internal.h"
#include "xml/parse.h"

namespace inkweave::xml::detail {

namespace {

constexpr int kMaxDepth = 2048;
// Texts at least this long keep the block they were read into.
constexpr std::size_t kOwnBlock = 64 * 1024;

std::string_view View(const xmlChar* text) {
  return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

xmlParserCtxt* ContextOf(void* context) { return static_cast<xmlParserCtxt*>(context); }

// Who an event belongs to: the document's own content, which we build; the
// type declaration, or an entity's content that libxml2 2.9 parses once on a
// parser of its own to check it, which go to libxml2's handlers; or an
// entity's content that later releases parse on the document's parser, as an
// input of its own, which nobody keeps (the entity keeps its text, and the
// document its reference).
enum class Owner { Document, Library, Nobody };

Owner OwnerOf(void* context, const ParseState* state) {
  const xmlParserCtxt* ctxt = ContextOf(context);
  if (ctxt != state->Main || ctxt->inSubset != 0) return Owner::Library;
  return ctxt->inputNr > 1 ? Owner::Nobody : Owner::Document;
}

// The event is ours to build; otherwise it is handed to libxml2's handler
// (forward), or dropped.
template <typename Forward>
bool OursToBuild(void* context, const ParseState* state, Forward forward) {
  switch (OwnerOf(context, state)) {
    case Owner::Document: return true;
    case Owner::Library: forward(); return false;
    case Owner::Nobody: return false;
  }
  return false;
}

// Runs one step of the builder; a failure stops the parser.
template <typename Step>
void Build(void* context, ParseState* state, Step step) noexcept {
  if (state->Exception) return;
  try {
    step(state->Builder);
  } catch (...) {
    state->Abort(ContextOf(context));
  }
}

void OnStartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                    int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                    const xmlChar** attributes) noexcept {
  xmlParserCtxt* ctxt = ContextOf(context);
  ParseState* state = StateOf(context);
  if (state->Depth >= kMaxDepth) {
    Build(context, state, [&](TreeBuilder&) {
      std::string message =
          "Excessive depth in document: elements nested more than " + std::to_string(kMaxDepth) + " levels deep";
      state->Stop(ctxt, message.c_str());
    });
    return;
  }
  ++state->Depth;
  if (!OursToBuild(context, state, [&] {
        xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                              attributes);
      }))
    return;
  Build(context, state, [&](TreeBuilder& builder) {
    builder.StartElement(localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted, attributes);
  });
}

void OnEndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) noexcept {
  ParseState* state = StateOf(context);
  --state->Depth;
  if (!OursToBuild(context, state, [&] { xmlSAX2EndElementNs(context, localName, prefix, uri); })) return;
  Build(context, state, [](TreeBuilder& builder) { builder.EndElement(); });
}

void OnCharacters(void* context, const xmlChar* text, int size) noexcept {
  ParseState* state = StateOf(context);
  if (!OursToBuild(context, state, [&] { xmlSAX2Characters(context, text, size); })) return;
  Build(context, state, [&](TreeBuilder& builder) { builder.Characters(text, size); });
}

void OnCData(void* context, const xmlChar* text, int size) noexcept {
  ParseState* state = StateOf(context);
  if (!OursToBuild(context, state, [&] { xmlSAX2CDataBlock(context, text, size); })) return;
  Build(context, state, [&](TreeBuilder& builder) { builder.CData(text, size); });
}

void OnComment(void* context, const xmlChar* text) noexcept {
  ParseState* state = StateOf(context);
  if (!OursToBuild(context, state, [&] { xmlSAX2Comment(context, text); })) return;
  Build(context, state, [&](TreeBuilder& builder) { builder.Comment(text); });
}

void OnInstruction(void* context, const xmlChar* target, const xmlChar* data) noexcept {
  ParseState* state = StateOf(context);
  if (!OursToBuild(context, state, [&] { xmlSAX2ProcessingInstruction(context, target, data); })) return;
  Build(context, state, [&](TreeBuilder& builder) { builder.Instruction(target, data); });
}

void OnReference(void* context, const xmlChar* name) noexcept {
  ParseState* state = StateOf(context);
  if (!OursToBuild(context, state, [&] { xmlSAX2Reference(context, name); })) return;
  Build(context, state, [&](TreeBuilder& builder) { builder.Reference(name); });
}

// libxml2 keeps the declaration with its entities; the tree marks its place.
void OnInternalSubset(void* context, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId) noexcept {
  ParseState* state = StateOf(context);
  xmlSAX2InternalSubset(context, name, publicId, systemId);
  if (ContextOf(context) != state->Main) return;
  Build(context, state, [&](TreeBuilder& builder) { builder.DocumentType(name); });
}

}  // namespace

void InstallBuilder(xmlSAXHandler& sax) {
  sax.startElementNs = OnStartElement;
  sax.endElementNs = OnEndElement;
  sax.characters = OnCharacters;
  sax.ignorableWhitespace = OnCharacters;
  sax.cdataBlock = OnCData;
  sax.comment = OnComment;
  sax.processingInstruction = OnInstruction;
  sax.reference = OnReference;
  sax.internalSubset = OnInternalSubset;
}

Index TreeBuilder::NameOf(const xmlChar* name) {
  if (name == nullptr) return kNone;
  auto found = names_.find(name);
  if (found != names_.end()) return found->second;
  Index index = tree_.Intern(View(name));
  names_.emplace(name, index);
  return index;
}

// The declaration in scope for the prefix; the element's own come last.
Index TreeBuilder::Bound(const xmlChar* prefix) {
  Index name = NameOf(prefix);
  for (auto at = declarations_.rbegin(); at != declarations_.rend(); ++at) {
    if (at->first == name) return at->second;
  }
  return name != kNone && tree_.Name(name) == "xml" ? kXmlDeclaration : kNone;
}

void TreeBuilder::Append(Index node) { tree_.AppendChild(current_, node); }

void TreeBuilder::StartElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                               const xmlChar** namespaces, int attributeCount, int defaulted,
                               const xmlChar** attributes) {
  EndText();
  std::size_t mark = declarations_.size();
  // Named once its own declarations are in scope.
  Index element = tree_.NewElement(kNone);
  AttributeAppender list(tree_, element);
  for (int i = 0; i < namespaceCount; ++i) {
    Index declared = NameOf(namespaces[2 * i]);
    Index declaration = tree_.NewAttribute(declared, kNone, View(namespaces[2 * i + 1]), AttributeRecord::kDeclaration);
    list.Append(declaration);
    declarations_.emplace_back(declared, declaration);
  }
  tree_.Node(element).Element.Name = QualifiedOf(localName, uri != nullptr ? Bound(prefix) : kNone);
  // Attributes that only the type declaration supplies are not the element's.
  AddAttributes(list, attributeCount - defaulted, attributes);
  Append(element);
  scopes_.push_back({element, mark, keepsBlankText_ == nullptr || keepsBlankText_(View(localName))});
  current_ = element;
}

// libxml2 hands over names from its dictionary, so that a name's pointer
// stands for the name.
Index TreeBuilder::QualifiedOf(const xmlChar* localName, Index ns) {
  auto slot = (reinterpret_cast<std::uintptr_t>(localName) / 8 ^ ns) % qualifiedCache_.size();
  CachedName& cached = qualifiedCache_[slot];
  if (cached.Local != localName || cached.Ns != ns) {
    cached = {localName, ns, tree_.Qualified(NameOf(localName), ns)};
  }
  return cached.Qualified;
}

void TreeBuilder::AddAttributes(AttributeAppender& list, int count, const xmlChar** attributes) {
  for (int i = 0; i < count; ++i) {
    const xmlChar** attribute = attributes + 5 * i;
    std::string_view value(reinterpret_cast<const char*>(attribute[3]),
                           static_cast<std::size_t>(attribute[4] - attribute[3]));
    Index name;
    Index ns = kNone;
    if (attribute[1] != nullptr && attribute[2] == nullptr) {
      name = tree_.Intern(std::string(View(attribute[1])) + ":" + std::string(View(attribute[0])));
    } else {
      name = NameOf(attribute[0]);
      if (attribute[1] != nullptr) ns = Bound(attribute[1]);
    }
    std::uint32_t flags = value.find('&') != std::string_view::npos ? AttributeRecord::kReferences : 0;
    list.Append(tree_.NewAttribute(name, ns, value, flags));
  }
}

void TreeBuilder::EndElement() {
  EndText();
  if (scopes_.empty()) return;
  Scope scope = scopes_.back();
  scopes_.pop_back();
  declarations_.resize(scope.Declarations);
  current_ = tree_.Node(scope.Element).Parent;
}

void TreeBuilder::Characters(const xmlChar* text, int size) { Gather(NodeType::Text, text, size); }

void TreeBuilder::CData(const xmlChar* text, int size) { Gather(NodeType::CData, text, size); }

// The text is gathered after room for its size, so that a long one can
// keep the block as it is. Each piece is copied once, however many there are.
void TreeBuilder::Gather(NodeType kind, const xmlChar* text, int size) {
  if (kind_ != kind) {
    EndText();
    kind_ = kind;
  }
  if (size <= 0) return;
  auto count = static_cast<std::size_t>(size);
  std::size_t needed = TextStore::kSizeBytes + textSize_ + count;
  if (needed > textCapacity_) {
    std::size_t capacity = std::max<std::size_t>(256, textCapacity_ * 2);
    while (capacity < needed) capacity *= 2;
    void* grown = std::realloc(text_.get(), capacity);
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(text_.release());  // realloc has taken it over
    text_.reset(static_cast<char*>(grown));
    textCapacity_ = capacity;
  }
  std::memcpy(text_.get() + TextStore::kSizeBytes + textSize_, text, count);
  textSize_ += count;
}

// Character data that is blank goes by the whitespace rule; CDATA stays,
// even when empty.
void TreeBuilder::EndText() {
  if (kind_ == NodeType::Document) return;
  NodeType kind = std::exchange(kind_, NodeType::Document);
  std::string_view text(text_.get() + TextStore::kSizeBytes, std::exchange(textSize_, 0));
  if (kind == NodeType::Text) {
    bool keeps = !scopes_.empty() && scopes_.back().KeepsBlanks;
    if (text.empty() || (!keeps && IsBlankText(text))) return;
  }
  if (text.size() < kOwnBlock) {
    Append(tree_.NewText(kind, text));
    return;
  }
  // A long text keeps its block, trimmed to size: a large image is never
  // copied.
  if (void* trimmed = std::realloc(text_.get(), TextStore::kSizeBytes + text.size()); trimmed != nullptr) {
    static_cast<void>(text_.release());
    text_.reset(static_cast<char*>(trimmed));
  }
  textCapacity_ = 0;
  Append(tree_.NewAdoptedText(kind, std::move(text_), text.size()));
}

void TreeBuilder::Comment(const xmlChar* text) {
  EndText();
  Append(tree_.NewText(NodeType::Comment, View(text)));
}

void TreeBuilder::Instruction(const xmlChar* target, const xmlChar* data) {
  EndText();
  Append(tree_.NewInstruction(NameOf(target), View(data), data != nullptr));
}

void TreeBuilder::Reference(const xmlChar* name) {
  EndText();
  Append(tree_.NewNamed(NodeType::EntityReference, tree_.Intern(View(name))));
}

void TreeBuilder::DocumentType(const xmlChar* name) {
  EndText();
  Append(tree_.NewNamed(NodeType::DocumentType, tree_.Intern(View(name))));
}

}  // namespace inkweave::xml::detail
