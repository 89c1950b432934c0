#include "book/book_layout.h"

#include <optional>
#include <string>

#include "book/mode_mark.h"
#include "book/title_info.h"

namespace inkweave {

namespace {

void ReadBody(xml::Node body, BookLayout& layout) {
  if (!layout.MainBody) {
    layout.MainBody = body;
    return;
  }
  std::optional<std::string> name = body.AttributeValue("name");
  if (!name) return;
  if (*name == "notes") {
    layout.NotesBody = body;
  } else if (*name == "comments") {
    layout.CommentsBody = body;
  }
}

// From the last child to the first, so that a mark near the start of the
// description is read last and decides the mode.
void ReadDescription(xml::Node description, const Options& options, BookFacts& facts, BookLayout& layout) {
  xml::ForEachChildFromLast(description, [&](xml::Node child) {
    if (child.HasName("title-info")) {
      ReadTitleInfo(child, facts);
    } else if (IsModeMark(child)) {
      layout.PreviousMode = ModeOfMark(child);
      layout.Marked = true;
      if (options.RestoreOnly || layout.PreviousMode != options.NoteMode) child.Remove();
    }
  });
}

}  // namespace

BookLayout ReadBookLayout(xml::Node root, const Options& options, BookFacts& facts) {
  BookLayout layout;
  for (xml::Node child = root.FirstChild(); child; child = child.NextSibling()) {
    if (child.HasName("body")) {
      ReadBody(child, layout);
    } else if (child.HasName("description")) {
      ReadDescription(child, options, facts, layout);
    }
  }
  return layout;
}

}  // namespace inkweave
