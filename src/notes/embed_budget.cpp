#include "notes/embed_budget.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/exceptions.h"

namespace inkweave::notes {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The markup the embedding writes around what it copies and stores.
constexpr std::string_view kMarkerMarkup = R"(<style name="notes"><strong> [</strong><strong>]</strong></style>)";
constexpr std::string_view kItalicMarkup = "<emphasis></emphasis>";
constexpr std::string_view kHolderMarkup = R"(<style name=""/>)";
constexpr std::string_view kElementTags = "<></>";
constexpr std::string_view kAttributeMarkup = R"( ="")";
constexpr std::string_view kCDataMarkup = "<![CDATA[]]>";
constexpr std::string_view kCommentMarkup = "<!---->";
constexpr std::string_view kEntityReferenceMarkup = "&;";

std::uint64_t TextSize(xml::Node node) { return node.Value().value_or(std::string()).size(); }

// The bytes node's own markup takes written out, escapes aside: an element
// as a start and an end tag with its attributes, without its content.
std::uint64_t OwnWrittenSize(xml::Node node) {
  switch (node.Kind()) {
    case xml::NodeKind::Element: break;
    case xml::NodeKind::Text: return TextSize(node);
    case xml::NodeKind::CData: return TextSize(node) + kCDataMarkup.size();
    case xml::NodeKind::Comment: return TextSize(node) + kCommentMarkup.size();
    case xml::NodeKind::ProcessingInstruction: return node.Markup().size();
    default: return node.QualifiedName().size() + kEntityReferenceMarkup.size();
  }
  std::uint64_t size = 2 * node.LocalName().size() + kElementTags.size();
  node.VisitAttributes([&size](std::string_view name, std::string_view value) {
    size += name.size() + value.size() + kAttributeMarkup.size();
    return false;
  });
  return size;
}

// The bytes top and everything below it take written out.
std::uint64_t WrittenSize(xml::Node top) {
  std::uint64_t size = 0;
  for (xml::NodeWalk walk(top); walk.Next();) {
    if (walk.Entering()) size += OwnWrittenSize(walk.Current());
  }
  return size;
}

std::string BoundText(std::uint64_t bound) {
  return bound >= kMiB ? std::to_string(bound / kMiB) + " MiB" : std::to_string(bound) + " bytes";
}

}  // namespace

std::uint64_t EmbedBoundFor(std::uint64_t bookSize) {
  return std::max(kMinimumEmbedBound, kEmbedBoundFactor * bookSize);
}

void EmbedBudget::SpendOnMarker(const IndexedNote& note, std::size_t leadInSize, bool italic) {
  Spend(kMarkerMarkup.size() + leadInSize + (italic ? kItalicMarkup.size() : 0) + NoteBodySize(note));
}

void EmbedBudget::SpendOnHolder(std::size_t storedSize) { Spend(kHolderMarkup.size() + storedSize); }

void EmbedBudget::Spend(std::uint64_t bytes) {
  if (bytes > bound_ - spent_) {
    throw LimitExceededError("Embedded notes would exceed " + BoundText(bound_) + " (the larger of " +
                             BoundText(kMinimumEmbedBound) + " and " + std::to_string(kEmbedBoundFactor) +
                             " times the book's size)");
  }
  if (beforeGrowth_ && spent_ + bytes > toldUpTo_) {
    const std::uint64_t ahead = bytes + std::max(kLeastGrowthStep, spent_ / 4);
    beforeGrowth_(ahead);
    toldUpTo_ = spent_ + ahead;
  }
  spent_ += bytes;
}

// The section's children but its titles give their content (or a stand-in)
// to the copy: their written size, tags included, is what the copy adds
// give or take the blanks and stand-ins between blocks.
std::uint64_t EmbedBudget::NoteBodySize(const IndexedNote& note) {
  if (auto known = bodySizes_.find(note.Place); known != bodySizes_.end()) return known->second;
  std::uint64_t size = 0;
  for (xml::Node child = note.Section.FirstChild(); child; child = child.NextSibling()) {
    if (!child.HasName("title")) size += WrittenSize(child);
  }
  bodySizes_.emplace(note.Place, size);
  return size;
}

}  // namespace inkweave::notes
