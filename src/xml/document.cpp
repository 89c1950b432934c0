// The document object and libxml2's set-up.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <mutex>
#include <new>

#include "base/exceptions.h"
#include "sys/memory.h"
#include "xml/internal.h"

namespace inkweave::xml {

namespace detail {

namespace {

// No external DTD, entity or anything else is ever read, whatever asks.
xmlParserInput* RefuseExternal(const char*, const char*, xmlParserCtxt*) noexcept { return nullptr; }

void Silent(void*, const char*, ...) noexcept {}

}  // namespace

void EnsureLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
    RegisterCodeSetConverters();
#if LIBXML_VERSION < 21400
    xmlThrDefSetGenericErrorFunc(nullptr, Silent);
#endif
  });
  // libxml2 keeps the error printer per thread (later releases offer no
  // default for new threads, so each thread silences its own).
  thread_local bool silenced = false;
  if (!silenced) {
    xmlSetGenericErrorFunc(nullptr, Silent);
    silenced = true;
  }
}

}  // namespace detail

Document::Document(BlankTextRule keepsBlankText)
    : tree_(std::make_unique<detail::Tree>()), keepsBlankText_(keepsBlankText) {}

Document::~Document() = default;

void Document::Free() noexcept {
  tree_->Clear();
  loaded_ = false;
  modified_ = false;
}

// The first pages of records stay with a cleared tree (about 1 MiB, most of
// it untouched by a small document); the tables that grew beyond a little
// room go with a new tree. malloc keeps what is freed for the thread that
// freed it, where a worker's next small book would leave it unused: after a
// large document it is handed back to the system at once.
void Document::ReleaseMemory() noexcept {
  constexpr std::size_t kSpareRoom = 64 * 1024;
  constexpr std::size_t kLargeDocument = 16 << 20;
  const bool large = tree_->HeldBytes() > kLargeDocument;
  Free();
  if (tree_->SpareBytes() > kSpareRoom) {
    try {
      tree_ = std::make_unique<detail::Tree>();
    } catch (const std::bad_alloc&) {
      // The cleared tree stays: empty all the same, only larger.
    }
  }
  if (large) sys::ReturnFreeMemory();
}

std::size_t Document::HeldBytes() const { return tree_->HeldBytes(); }

void Document::RequireLoaded() const {
  if (!loaded_) throw XmlNodeError("The document is empty: no book was loaded into it");
}

Node Document::Root() {
  if (!loaded_) return Node();
  for (detail::Index child = tree_->Node(detail::kDocumentNode).FirstChild; child != detail::kNone;
       child = tree_->Node(child).Next) {
    if (tree_->IsElement(child)) return detail::Handles::MakeNode(this, child);
  }
  return Node();
}

NewNode Document::CreateElement(std::string_view localName, std::string_view namespaceUri) {
  detail::Tree& tree = *tree_;
  detail::Index element = tree.NewElement(tree.Qualified(tree.Intern(localName), detail::kNone));
  if (!namespaceUri.empty()) {
    // The element declares its namespace itself while it is unplaced; once
    // placed, the declaration goes if one in scope already says the same.
    detail::Index declaration =
        tree.NewAttribute(detail::kNone, detail::kNone, namespaceUri, detail::AttributeRecord::kDeclaration);
    tree.AppendDeclaration(element, declaration);
    tree.Bind(element, declaration);
  }
  return detail::Handles::MakeNewNode(this, element);
}

}  // namespace inkweave::xml
