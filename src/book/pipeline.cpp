#include "book/pipeline.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>

#include "base/exceptions.h"
#include "book/book_layout.h"
#include "book/mode_mark.h"
#include "book/naming.h"
#include "book/texts.h"
#include "notes/embed.h"
#include "notes/mode.h"
#include "notes/remove.h"
#include "sys/fs.h"
#include "sys/temporary_file.h"
#include "zip/archive.h"

namespace inkweave {

namespace {

// The FictionBook 2.0 namespace: new elements go in it when the root
// declares no default namespace.
constexpr std::string_view kFictionBookNamespace = "http://www.gribuser.ru/xml/fictionbook/2.0";

// A loaded book's tree takes up to about three times its file, and about
// 1.5 MiB however small the book is (the first pages of its records). The
// saved book is about as large as its file; with /Z its packed archive is
// held beside it.
constexpr std::uint64_t kTreePerFileByte = 3;
constexpr std::uint64_t kSmallestTree = std::uint64_t{3} << 19;
constexpr std::uint64_t kSavedPerFileByte = 1;
constexpr std::uint64_t kPackedSavePerFileByte = 2;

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

// Takes out an earlier embedding when /D asks for it or the book was
// embedded in another mode, then embeds the notes unless /D is set or the
// book already holds them in the chosen mode.
// Returns the bytes the embedding added.
std::uint64_t TransformNotes(const Options& options, BookWork& work, BookLayout& layout, std::uint64_t embedBound,
                             const notes::GrowthNotice& beforeGrowth) {
  if (!layout.MainBody || (!layout.NotesBody && !layout.CommentsBody)) return 0;
  if (options.RestoreOnly || (layout.PreviousMode != 0 && layout.PreviousMode != options.NoteMode)) {
    // A mark of a mode that none has leaves the book as it is.
    if (const notes::Mode* previous = notes::ModeNumbered(layout.PreviousMode)) {
      xml::ForEachChildFromLast(
          layout.MainBody, [&](xml::Node child) { notes::RemoveEmbeddedNotes(child, *previous, work.FragmentDoc); });
    }
    layout.PreviousMode = 0;
  }
  if (options.RestoreOnly || layout.PreviousMode == options.NoteMode) return 0;
  work.NoteIndex.Clear();
  if (layout.NotesBody) notes::IndexNotes(layout.NotesBody, work.NoteIndex);
  if (layout.CommentsBody) notes::IndexNotes(layout.CommentsBody, work.NoteIndex);
  if (work.NoteIndex.Count() == 0) return 0;
  notes::EmbedBudget budget(embedBound, beforeGrowth);
  const notes::EmbedContext context{work.NoteIndex, *notes::ModeNumbered(options.NoteMode), options.ItalicNotes,
                                    work.Facts.BookNamespace, budget};
  xml::ForEachChildFromLast(layout.MainBody, [&](xml::Node child) { notes::EmbedNotes(child, 0, context); });
  return budget.Spent();
}

// The bytes of the book's archive member held in memory, which stay with the
// book until its commit (counted by the member itself, none when they went
// to a file or are counted with the archive's).
std::uint64_t MemberBytesHeld(const BookSource& source) { return source.Member ? source.Member->MemoryOfItsJob() : 0; }

// Tells the weight of the worker's job that the book is about to hold
// `bytes` besides its document: before it takes more, while the document
// holds what it did when asked.
void RaiseWeight(const BookWork& work, std::uint64_t bytes) {
  if (work.Weight != nullptr) work.Weight->RaiseTo(bytes + work.BookDoc.HeldBytes());
}

// What a saved book is likely to take at most: the size of its source, and
// half as much again for the notes copied into its text.
std::size_t ExpectedSavedSize(std::uint64_t source) {
  return static_cast<std::size_t>(source + source / 2 + (std::uint64_t{64} << 10));
}

// Writes the saved book into a new file in its output's folder and closes
// it (the run holds no descriptor per book in flight); the commit renames it
// into place or drops it. False when there is no such folder yet (the commit
// makes it), it takes no new file, or its disk is full: the book is then
// kept in memory, and the commit writes it in its turn, once the books
// before it have landed or failed (so that which books a full disk fails
// does not depend on the workers), or says what is wrong.
bool StageSaved(const BookWork& work, BookResult& result) {
  const std::string path = result.Target.WrittenPath();
  sys::Result<std::unique_ptr<sys::TemporaryFile>> made = sys::TemporaryFile::Create(path);
  if (!made) return false;
  std::unique_ptr<sys::TemporaryFile> staged = std::move(made).Value();
  sys::Status written = work.BookDoc.SaveToOpenFile(staged->Content());
  if (sys::Status closed = staged->Close(); written) written = closed;
  if (!written && written.Error().Kind() == sys::ErrorKind::NoSpace) return false;
  if (!written) throw IoError(texts::CannotWriteFile(path) + written.Error().Message());
  result.Staged = std::move(staged);
  return true;
}

// With /Z, the archive that is to hold the packed book is built here too,
// into a new file beside its place, when nothing is there yet: the commit
// then only renames it. An existing archive is updated by the commit, in its
// turn, and so is a new one whose place the commit finds taken or numbers.
// A failure here is left for the commit to meet again and report.
void StagePacked(BookResult& result) {
  const std::string path = result.Target.WrittenPath();
  if (sys::PathExists(path)) return;
  static_cast<void>(CatchFailure([&] {
    zip::UpdatedArchive built =
        zip::BuildUpdatedArchive(path, result.Saved, result.Target.FileName(), std::time(nullptr));
    if (!built.File->Close()) return;  // closed as it waits for its commit
    result.Staged = std::move(built.File);
    result.StagedFor = path;
  }));
}

// Loading to saving, with nothing written but a staged file; failures raise.
// path may be shortened by the naming.
void WorkOut(const Options& options, BookWork& work, std::string& path, BookResult& result) {
  // A book from an archive may be read from memory, as from its file.
  const std::string* bytes = result.Source.Member ? result.Source.Member->Bytes() : nullptr;
  // Bounds the embedding, sizes the saved book, and the tree: whatever the
  // archive's directory said of it.
  const std::uint64_t sourceSize = bytes ? bytes->size() : sys::FileSize(result.Source.FileToRead()).ValueOr(0);
  const std::uint64_t member = MemberBytesHeld(result.Source);
  RaiseWeight(work, member + kSmallestTree + kTreePerFileByte * sourceSize);
  if (bytes) {
    work.BookDoc.LoadFromBytes(*bytes);
  } else {
    work.BookDoc.LoadFromFile(result.Source.FileToRead());
  }
  RaiseWeight(work, member);
  const BookOutcome outcome =
      TransformBook(options, work, notes::EmbedBoundFor(sourceSize),
                    [&work, member](std::uint64_t ahead) { RaiseWeight(work, member + ahead); });
  result.Changed = outcome.Changed;
  result.Marked = outcome.Marked;
  result.Target = NameOutput(options, work.Facts, result.Source, path, outcome.Changed, outcome.PreviousMode);
  // Over its own source by name; the commit asks the file system again.
  if (NeedsNoOutput(options, result, result.Target.WrittenPath() == result.Source.DiskFile)) return;
  if (!options.ZipOutput && StageSaved(work, result)) return;
  RaiseWeight(work, member + sourceSize + outcome.Embedded);
  result.Saved = work.BookDoc.SaveToBytes(ExpectedSavedSize(sourceSize));
  if (!options.ZipOutput) return;
  // Packing is the slow part of /Z: it is done here, beside the others. A
  // failure is the packing's, reported with the archive, not the book's. The
  // packed book is at most about as large as the saved one.
  RaiseWeight(work, member + 2 * result.Saved.size());
  if (auto failure = CatchFailure([&] { result.Saved = zip::PackBook(result.Saved); })) {
    result.PackingFailure = failure->Message;
    return;
  }
  StagePacked(result);
}

}  // namespace

bool NeedsNoOutput(const Options& options, const BookResult& result, bool overOwnSource) {
  return !result.Changed && (overOwnSource || (result.Source.FromArchive && options.OutputDir.empty()));
}

std::uint64_t MemoryToWorkOut(std::uint64_t fileSize, const Options& options) {
  return kSmallestTree + fileSize * (kTreePerFileByte + (options.ZipOutput ? kPackedSavePerFileByte : kSavedPerFileByte));
}

BookOutcome TransformBook(const Options& options, BookWork& work, std::uint64_t embedBound,
                          const notes::GrowthNotice& beforeGrowth) {
  xml::Document& book = work.BookDoc;
  ResetFacts(work.Facts);
  xml::Node root = book.Root();
  if (!root) throw XmlNodeError(texts::kNoRootElement);
  work.Facts.BookNamespace = NamespaceOfBook(root);

  BookLayout layout = ReadBookLayout(root, options, work.Facts);
  const std::uint64_t embedded = TransformNotes(options, work, layout, embedBound, beforeGrowth);

  const bool changed = book.Modified();
  if (changed && !options.RestoreOnly) {
    if (xml::Node description = root.FirstChildNamed("description")) {
      AppendModeMark(book, description, work.Facts.BookNamespace, options.NoteMode);
    }
  }
  return {changed, layout.PreviousMode, layout.Marked, embedded};
}

BookResult WorkOutBook(const Options& options, BookWork& work, const BookSource& source) {
  BookResult result;
  result.Source = source;
  std::string path = source.Path;  // the naming may shorten it; a failure line shows it as it then stands
  result.Failure = CatchFailure([&] { WorkOut(options, work, path, result); });
  result.ShownPath = source.Shown(path);
  // A worker waiting for its next book holds none of this one's memory; its
  // job holds what the commit takes.
  work.BookDoc.ReleaseMemory();
  work.FragmentDoc.ReleaseMemory();
  if (work.Weight != nullptr) work.Weight->LowerTo(MemberBytesHeld(source) + result.Saved.size());
  return result;
}

}  // namespace inkweave
