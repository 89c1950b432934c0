// Small books held in memory for the note-pass tests: a builder for the
// book text, the passes run the way the book pipeline runs them, and a
// compact, exact description of a subtree to compare against.
#pragma once

#include <string>
#include <string_view>

#include "book/blank_text.h"
#include "notes/embed.h"
#include "notes/note_index.h"
#include "notes/remove.h"
#include "xml/document.h"

namespace inkweave::notes::test {

inline constexpr char kBookNamespace[] = "http://www.gribuser.ru/xml/fictionbook/2.0";
inline constexpr char kXlinkNamespace[] = "http://www.w3.org/1999/xlink";

// A whole book: the root declares the book namespace and the prefix "l" for
// XLink; mainBody is the content of the first body, notes and comments that
// of the bodies named so (left out when empty).
std::string BookText(std::string_view mainBody, std::string_view notes, std::string_view comments = "");

struct LoadedBook {
  explicit LoadedBook(const std::string& text);

  // Indexes the notes and comments bodies, then embeds in every child of the
  // main body from the last to the first, at depth 0, charging Budget.
  void Embed(int mode, bool italic = false);
  // Removes the embedded notes from every child of the main body.
  void Remove(int mode);

  // The first element child of the main body with that qualified name.
  xml::Node Main(std::string_view name) const { return MainBody.FirstChildNamed(name); }

  xml::Document Doc{KeepsBlankText};
  xml::Document FragmentDoc{KeepsBlankText};
  NoteIndex Index;
  EmbedBudget Budget{kMinimumEmbedBound};
  xml::Node MainBody;
  xml::Node Notes;
  xml::Node Comments;
};

// An exact, compact description of a node: a text as "text" in double
// quotes, an element as its qualified name, then its attributes in list
// order as [name=value ...] when it has any, then its children as (...)
// when it has any. An element outside the book namespace shows its
// namespace in braces after its name. Comments show as <!--text-->.
std::string Describe(xml::Node node);
// The descriptions of the node's children, separated by blanks.
std::string DescribeChildren(xml::Node node);

}  // namespace inkweave::notes::test
