// Bytes as a book, through the transformation the program applies to every
// book, in memory: load (from a file, as a run does, and from memory, which
// must agree); then for every mode, with and without italics:
// embed, save, reload, restore; re-embed the saved book in another mode,
// save, reload, restore. Beyond crashes, leaks and sanitizer reports it
// checks that
//  - a loaded book saves to bytes that load again into the same tree;
//  - a book that got its notes embedded (or restored) saves to bytes that
//    load again into the same tree;
//  - restoring a book embedded in any mode, or embedded and then redone in
//    another mode, fails on nothing and gives back the original main body;
//  - nothing but the main body and the descriptions ever changes;
//  - an embedding grows the saved book by no more than its bound lets
//    through (a book whose embedding would pass the bound fails, as it
//    fails in a run, and is done with);
//  - the name /F builds from the book's description is valid UTF-8 and has
//    no folder level that climbs out of the output folder.
// The restore check is skipped where the original book itself makes an
// exact restore impossible (see RoundTripExclusions).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "base/utf8.h"
#include "book/blank_text.h"
#include "book/book_layout.h"
#include "book/naming.h"
#include "book/pipeline.h"
#include "canonical_form.h"
#include "core/options.h"
#include "notes/embed.h"
#include "notes/markup.h"
#include "notes/note_index.h"
#include "xml/document.h"

namespace inkweave::fuzz {
namespace {

// Large enough for growth faster than linear to show as time or memory over
// the limits fuzz/run sets; larger inputs only slow the search down.
constexpr std::size_t kMaxInputSize = 256 * 1024;

// What embedding may add to one input. The program's bound (64 MiB at least)
// would let an input spend seconds under the sanitizers copying notes, which
// the time limit would take for a finding; with a small bound such inputs
// fail at once, as the program fails them, and growth the budget does not
// count still shows, as the check below or as memory over the limit.
constexpr std::uint64_t kEmbedBound = std::uint64_t{1} << 20;
// What each byte the budget counts may take when written: escaped ("&quot;"
// for '"'), in UTF-16. A book that grows by more than this times the bound
// grew by something the budget missed.
constexpr std::uint64_t kWrittenBytesPerCounted = 16;
constexpr std::size_t kModeMarkRoom = 4096;

[[noreturn]] void Fail(const std::string& what, const std::string& expected = {}, const std::string& actual = {}) {
  std::fprintf(stderr, "\n*** %s\n", what.c_str());
  if (!expected.empty() || !actual.empty()) {
    std::fprintf(stderr, "--- expected:%s\n--- actual:%s\n", expected.c_str(), actual.c_str());
  }
  std::abort();
}

// What the original book holds that keeps an embedding from being undone
// exactly; each is legitimate, by the rules of the note markup.
struct RoundTripExclusions {
  // A reference that is a child of the main body: its marker (and holder)
  // stand in the main body itself, where the removal does not look.
  bool referenceInMainBody = false;
  // An element named "style" whose "name" is "notes" below a child of the
  // main body or in a note body: the removal takes it for a marker of the
  // embedding (and, in modes 2 and 3, the element before it for a holder,
  // whose stored reference may not even parse).
  bool holdsMarker = false;
  // A reference inside a reference, in modes 2 and 3: the inner one is
  // embedded first, so the outer one is stored with the inner holder and
  // marker in it, and the removal does not walk into what it restored.
  bool nestedReference = false;
  // No "description" in the root: the embedding leaves no mode mark, so a
  // later run does not know there is anything to take out.
  bool noDescription = false;

  bool Excluded(int mode) const {
    return referenceInMainBody || holdsMarker || noDescription || (nestedReference && mode != 1);
  }
};

class Analysis {
 public:
  explicit Analysis(const notes::NoteIndex& index) : index_(index) {}

  bool IsReference(xml::Node node) const {
    if (!node.IsElement()) return false;
    std::string link = notes::FindLink(node);
    return !link.empty() && index_.Find(link);
  }

  // Walks the subtree below a child of the main body; insideReference tells
  // whether an ancestor in it is a reference.
  void WalkMainBody(xml::Node node, bool insideReference, RoundTripExclusions& found) const {
    const bool reference = IsReference(node);
    if (reference && insideReference) found.nestedReference = true;
    if (node.IsElement() && notes::IsNoteMarker(node)) found.holdsMarker = true;
    for (xml::Node child = node.FirstChild(); child; child = child.NextSibling()) {
      WalkMainBody(child, insideReference || reference, found);
    }
  }

  static bool HoldsMarker(xml::Node node) {
    if (node.IsElement() && notes::IsNoteMarker(node)) return true;
    for (xml::Node child = node.FirstChild(); child; child = child.NextSibling()) {
      if (HoldsMarker(child)) return true;
    }
    return false;
  }

 private:
  const notes::NoteIndex& index_;
};

RoundTripExclusions FindExclusions(xml::Node root, const BookLayout& layout, const notes::NoteIndex& index) {
  RoundTripExclusions found;
  found.noDescription = !root.FirstChildNamed("description");
  if (!layout.MainBody) return found;
  Analysis analysis(index);
  for (xml::Node child = layout.MainBody.FirstChild(); child; child = child.NextSibling()) {
    if (analysis.IsReference(child)) found.referenceInMainBody = true;
    analysis.WalkMainBody(child, false, found);
  }
  for (xml::Node body : {layout.NotesBody, layout.CommentsBody}) {
    if (body && Analysis::HoldsMarker(body)) found.holdsMarker = true;
  }
  return found;
}

// The first "body" child of the root: the main body as the pipeline takes it.
xml::Node MainBody(xml::Document& document) {
  xml::Node root = document.Root();
  return root ? root.FirstChildNamed("body") : xml::Node();
}

// What the checks compare against, taken from the book as loaded.
struct Original {
  std::string mainBody;       // canonical form
  std::string rest;           // RestOfBook
  std::size_t savedSize = 0;  // the bytes it saves to
  RoundTripExclusions exclusions;
};

// The canonical form of the root's children other than the main body and
// the descriptions: what no transformation touches.
std::string RestOfBook(xml::Document& document) {
  std::string rest;
  xml::Node root = document.Root();
  xml::Node mainBody = MainBody(document);
  for (xml::Node child = root.FirstChild(); child; child = child.NextSibling()) {
    if (child != mainBody && !child.HasName("description")) rest += CanonicalForm(child);
  }
  return rest;
}

// A file in the temporary folder that holds the input for LoadFromFile,
// made once and removed at the end of the process.
class BookFile {
 public:
  static const std::string& Path() {
    static BookFile file;
    return file.path_;
  }

 private:
  BookFile() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/inkweave-bookfuzz-XXXXXX";
    int fd = ::mkstemp(path_.data());
    if (fd < 0) Fail("cannot make the book file");
    ::close(fd);
  }
  ~BookFile() { ::unlink(path_.c_str()); }
  std::string path_;
};

void WriteBookFile(const std::string& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
    Fail("cannot write the book file " + path);
  }
}

class BookFuzzer {
 public:
  void Run(std::string_view bytes) {
    if (!LoadAsTheProgramDoes(bytes)) return;  // not a well-formed book: the program reports it and goes on
    Original original;
    if (!CheckSaveAndReload("the loaded book", original.savedSize)) return;
    if (!Analyse(original)) return;
    for (int mode = 1; mode <= 3; ++mode) {
      for (bool italic : {false, true}) RoundTrips(bytes, original, mode, italic);
    }
  }

 private:
  // Loads the bytes from a file into BookDoc, as a run loads a book, and from
  // memory into another document, as the checks below reload books: the two
  // must agree on whether the text is a book and on what it holds.
  bool LoadAsTheProgramDoes(std::string_view bytes) {
    const std::string& path = BookFile::Path();
    WriteBookFile(path, bytes);
    std::string fromFile, fromBytes;
    try {
      work_.BookDoc.LoadFromFile(path);
    } catch (const Error& failure) {
      fromFile = failure.Label();
    }
    try {
      reloaded_.LoadFromBytes(bytes);
    } catch (const Error& failure) {
      fromBytes = failure.Label();
    }
    if (fromFile != fromBytes) {
      Fail("loading from a file and from memory disagree", "file: " + fromFile, "memory: " + fromBytes);
    }
    if (!fromFile.empty()) return false;
    const std::string tree = CanonicalDocument(work_.BookDoc);
    const std::string other = CanonicalDocument(reloaded_);
    if (tree != other) Fail("loading from a file and from memory give different trees", tree, other);
    return true;
  }

  // Fills original from the book loaded in BookDoc. False when the book's
  // mode mark cannot be read: every transformation of it fails at once.
  bool Analyse(Original& original) {
    original.mainBody = CanonicalForm(MainBody(work_.BookDoc));
    original.rest = RestOfBook(work_.BookDoc);
    const Options options;
    BookFacts facts;
    BookLayout layout;
    try {
      layout = ReadBookLayout(work_.BookDoc.Root(), options, facts);
    } catch (const Error&) {
      return false;
    }
    notes::NoteIndex index;
    if (layout.NotesBody) notes::IndexNotes(layout.NotesBody, index);
    if (layout.CommentsBody) notes::IndexNotes(layout.CommentsBody, index);
    original.exclusions = FindExclusions(work_.BookDoc.Root(), layout, index);
    return true;
  }

  void RoundTrips(std::string_view bytes, const Original& original, int mode, bool italic) {
    work_.BookDoc.LoadFromBytes(bytes);
    const bool excluded = original.exclusions.Excluded(mode);
    // Markers already in the book are taken out first when it carries the
    // mark of another mode, and may fail as a run would fail on them.
    if (!Transform(mode, italic, original.exclusions.holdsMarker)) return;
    CheckRestOfBook(original, "embedded in mode " + std::to_string(mode));
    if (mode == 1 && !italic) CheckNameByMeta();
    const std::string embedded = SaveAndReload("the embedded book");
    CheckGrowth(original.savedSize, embedded.size(), "the embedded book");
    Restore(original, excluded, "restored from mode " + std::to_string(mode));

    const int other = mode % 3 + 1;
    work_.BookDoc.LoadFromBytes(embedded);
    const bool excludedAgain = excluded || original.exclusions.Excluded(other);
    const std::string what = "embedded in mode " + std::to_string(mode) + ", redone in mode " + std::to_string(other);
    if (!Transform(other, !italic, excludedAgain)) return;
    CheckRestOfBook(original, what);
    CheckGrowth(embedded.size(), SaveAndReload("the book " + what).size(), "the book " + what);
    Restore(original, excludedAgain, "restored after being " + what);
  }

  // Runs the transformation with these switches. A failure is a finding
  // unless allowed; an allowed one returns false, and so does a book whose
  // embedding would pass its bound, which the program fails the same way.
  bool Transform(int mode, bool italic, bool failureAllowed, bool restoreOnly = false) {
    Options options;
    options.NoteMode = mode;
    options.ItalicNotes = italic;
    options.RestoreOnly = restoreOnly;
    try {
      TransformBook(options, work_, kEmbedBound);
      return true;
    } catch (const LimitExceededError&) {
      return false;
    } catch (const Error& failure) {
      if (failureAllowed) return false;
      Fail(std::string("transformation failed: ") + failure.Label() + ": " + failure.Message());
    }
  }

  void Restore(const Original& original, bool excluded, const std::string& what) {
    if (!Transform(1, false, excluded, true)) return;
    CheckRestOfBook(original, what);
    SaveAndReload("the book " + what);
    if (excluded) return;
    const std::string restored = CanonicalForm(MainBody(work_.BookDoc));
    if (restored != original.mainBody) Fail("main body differs when " + what, original.mainBody, restored);
  }

  // An embedding the budget let through grows the saved book by no more
  // than the bound allows.
  static void CheckGrowth(std::size_t before, std::size_t after, const std::string& what) {
    if (after <= before + kWrittenBytesPerCounted * kEmbedBound + kModeMarkRoom) return;
    Fail(what + " grew past the embedding's bound", std::to_string(before) + " bytes before",
         std::to_string(after) + " bytes after");
  }

  void CheckRestOfBook(const Original& original, const std::string& what) {
    const std::string rest = RestOfBook(work_.BookDoc);
    if (rest != original.rest)
      Fail("more than the main body and the descriptions changed when " + what, original.rest, rest);
  }

  // The /F name of the book just transformed, from the facts it left.
  void CheckNameByMeta() const {
    const std::string name = LevelsToPath(SanitizeFileName(MetaOutputName(work_.Facts, ".UnNotes")));
    if (!IsValidUtf8(name)) Fail("the /F name is not valid UTF-8: " + name);
    std::string_view rest = name;
    while (!rest.empty()) {
      const std::size_t end = rest.find('/');
      if (rest.substr(0, end) == "..") Fail("the /F name climbs out of the output folder: " + name);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  // Saves BookDoc to bytes and loads them back; returns the bytes.
  // What the transformation built must come back the same from the bytes.
  std::string SaveAndReload(const std::string& what) {
    const std::string before = CanonicalDocument(work_.BookDoc);
    std::string saved = work_.BookDoc.SaveToBytes();
    try {
      work_.BookDoc.LoadFromBytes(saved);
    } catch (const Error& failure) {
      Fail(what + " does not load after saving: " + failure.Message());
    }
    const std::string after = CanonicalDocument(work_.BookDoc);
    if (after != before) Fail(what + " changes when saved and loaded again", before, after);
    return saved;
  }

  // Saves BookDoc, loads the bytes again and compares the two trees; leaves
  // BookDoc as it was loaded, and the size of the bytes in savedSize. False
  // when the book cannot be saved (an encoding that cannot be written): the
  // program reports that and writes nothing.
  bool CheckSaveAndReload(const std::string& what, std::size_t& savedSize) {
    const std::string before = CanonicalDocument(work_.BookDoc);
    std::string saved;
    try {
      saved = work_.BookDoc.SaveToBytes();
    } catch (const Error&) {
      return false;
    }
    try {
      reloaded_.LoadFromBytes(saved);
    } catch (const Error& failure) {
      Fail(what + " does not load after saving: " + failure.Message());
    }
    const std::string after = CanonicalDocument(reloaded_);
    if (after != before) Fail(what + " changes when saved and loaded again", before, after);
    savedSize = saved.size();
    return true;
  }

  BookWork work_;
  xml::Document reloaded_{KeepsBlankText};
};

}  // namespace
}  // namespace inkweave::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > inkweave::fuzz::kMaxInputSize) return 0;
  inkweave::fuzz::BookFuzzer fuzzer;
  fuzzer.Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
