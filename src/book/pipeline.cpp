#include "book/pipeline.h"

#include <new>
#include <string_view>

#include "book/book_layout.h"
#include "book/mode_mark.h"
#include "book/naming.h"
#include "book/saving.h"
#include "notes/embed.h"
#include "notes/remove.h"
#include "platform/exceptions.h"
#include "platform/fs.h"

namespace inkweave {

namespace {

// The FictionBook 2.0 namespace: new elements go in it when the root
// declares no default namespace.
constexpr std::string_view kFictionBookNamespace = "http://www.gribuser.ru/xml/fictionbook/2.0";

void ResetFacts(BookFacts& facts) {
  facts.AuthorCount = 0;
  facts.BookTitle.clear();
  facts.SeriesName.clear();
  for (std::string& author : facts.Authors) author.clear();
  facts.SeriesNumber.clear();
}

std::string NamespaceOfBook(xml::Node root) {
  if (root.HasAttribute("xmlns")) return root.AttributeValue("xmlns").value_or(std::string());
  return std::string(kFictionBookNamespace);
}

// Calls handle for every child of parent, from the last to the first. The
// handler may insert after or replace the child it is given.
template <typename Handler>
void ForEachChildFromLast(xml::Node parent, Handler handle) {
  xml::Node child = parent.LastChild();
  while (child) {
    xml::Node previous = child.PreviousSibling();
    handle(child);
    child = previous;
  }
}

// Takes out an earlier embedding when /D asks for it or the book was
// embedded in another mode, then embeds the notes unless /D is set or the
// book already holds them in the chosen mode.
void TransformNotes(const RunState& run, BookWork& work, BookLayout& layout) {
  if (!layout.mainBody || (!layout.notesBody && !layout.commentsBody)) return;
  if (run.RestoreOnly || (layout.previousMode != 0 && layout.previousMode != run.NoteMode)) {
    ForEachChildFromLast(layout.mainBody, [&](xml::Node child) {
      notes::RemoveEmbeddedNotes(child, layout.previousMode, work.FragmentDoc);
    });
    layout.previousMode = 0;
  }
  if (run.RestoreOnly || layout.previousMode == run.NoteMode) return;
  work.NoteIndex.Clear();
  if (layout.notesBody) notes::IndexNotes(layout.notesBody, work.NoteIndex);
  if (layout.commentsBody) notes::IndexNotes(layout.commentsBody, work.NoteIndex);
  if (work.NoteIndex.Count() == 0) return;
  const notes::EmbedContext context{work.NoteIndex, run.NoteMode, run.ItalicNotes, work.Facts.BookNamespace};
  ForEachChildFromLast(layout.mainBody, [&](xml::Node child) { notes::EmbedNotes(child, 0, context); });
}

// An unchanged book is left where it is when its output would be its own
// source, and when it came out of an archive and no output folder was asked
// for: the archive is its source then.
bool NeedsNoOutput(const RunState& run, const BookSource& source, bool changed, bool overOwnSource) {
  return !changed && (overOwnSource || (source.fromArchive && run.OutputDir.empty()));
}

// Everything of one book from loading to writing; failures raise. path may
// be shortened by the naming.
void HandleBook(RunState& run, BookWork& work, const BookSource& source, std::string& path) {
  work.BookDoc.LoadFromFile(path);
  const BookOutcome outcome = TransformBook(run, work);
  OutputTarget target = NameOutput(run, work.Facts, source, path, outcome.changed, outcome.previousMode);
  const bool overOwnSource = fs::SameEntry(target.WrittenPath(), source.diskFile);
  if (NeedsNoOutput(run, source, outcome.changed, overOwnSource)) {
    if (overOwnSource) work.Outputs.Record(target.WrittenPath(), true);
    return;
  }
  // A book redoing its own earlier output writes over it; any other takes
  // the first number that no earlier book of the run has written.
  if (!overOwnSource) {
    while (!work.Outputs.MayWrite(target.WrittenPath())) ++target.number;
  }
  fs::CreateFolders(fs::FolderPart(target.WrittenPath()));  // one that cannot be made fails the write
  if (SaveBook(run, work.BookDoc, target)) work.Outputs.Record(target.WrittenPath(), overOwnSource);
}

void ReportFailure(RunState& run, const std::string& path, std::string_view className, std::string_view message) {
  Console& console = run.console;
  console.WriteLine(console.Path(path) + " error " + console.Message(className) + ": " + console.Message(message));
  run.ExitStatus = kStatusBookFailed;
}

}  // namespace

BookOutcome TransformBook(const RunState& run, BookWork& work) {
  xml::Document& book = work.BookDoc;
  ResetFacts(work.Facts);
  xml::Node root = book.Root();
  if (!root) throw EXMLDocError("The document has no root element");
  work.Facts.BookNamespace = NamespaceOfBook(root);

  BookLayout layout = ReadBookLayout(root, run, work.Facts);
  TransformNotes(run, work, layout);

  const bool changed = book.Modified();
  if (changed && !run.RestoreOnly) {
    if (xml::Node description = root.FirstChildNamed("description")) {
      AppendModeMark(book, description, work.Facts.BookNamespace, run.NoteMode);
    }
  }
  return {changed, layout.previousMode};
}

void ProcessBook(RunState& run, BookWork& work, const BookSource& source) {
  std::string path = source.path;  // the naming may shorten it; a failure line shows it as it then stands
  try {
    HandleBook(run, work, source, path);
  } catch (const Exception& failure) {
    ReportFailure(run, source.Shown(path), failure.ClassName(), failure.Message());
    return;
  } catch (const std::bad_alloc&) {
    ReportFailure(run, source.Shown(path), "EOutOfMemory", "Out of memory");
    return;
  }
  ++run.BooksDone;
}

}  // namespace inkweave
