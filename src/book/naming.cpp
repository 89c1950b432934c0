/*
 * Works out where a book's output goes and what it is called. NameOutput chooses a suffix, builds
 * the name from the path or from the book's facts, sanitises it and splits it into levels, stem
 * and tail. Names built from facts use "\" between levels until LevelsToPath puts in the system's
 * delimiter. The OutputTarget methods join the parts anew on each call, so a change of Number
 * shows in the next name they give.
 */
#include "book/naming.h"

#include "base/ascii.h"
#include "core/text.h"
#include "sys/fs.h"
#include "sys/path.h"

namespace inkweave {

namespace {

constexpr std::string_view kUnNotesSuffix = ".UnNotes";
constexpr std::string_view kUnNotesSearch = ".unnotes.fb2";
constexpr std::string_view kBookExtension = ".fb2";
constexpr std::string_view kMoreAuthors = " и др.";
constexpr std::string_view kArchiveExtension = ".zip";

// Drops every run of the character that stands right before a "\". Doing it
// in one pass gives what replacing "c\" by "\" until none is left gives.
std::string DropRunsBeforeBackslash(std::string_view text, char dropped) {
  std::string result;
  result.reserve(text.size());
  std::size_t run = 0;  // the dropped characters held back, not yet written
  for (char c : text) {
    if (c == dropped) {
      ++run;
      continue;
    }
    // A held-back run is written once the next other character proves not to be "\". With "."
    // dropped, "a..\b." gives "a\b.": the last dot is written after the loop.
    if (c != '\\') result.append(run, dropped);
    run = 0;
    result.push_back(c);
  }
  result.append(run, dropped);
  return result;
}

std::string CollapseBackslashes(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '\\' && !result.empty() && result.back() == '\\') continue;
    result.push_back(c);
  }
  return result;
}

// Every level of "a/b/" cut to kMaxNameBytes at a character boundary.
std::string CutLevels(std::string_view levels) {
  std::string result;
  result.reserve(levels.size());
  std::size_t start = 0;
  for (std::size_t end = 0; end < levels.size(); ++end) {
    // Only text closed by a delimiter is copied, so the argument must end with one or its last
    // level is lost.
    if (!sys::IsDelimiter(levels[end])) continue;
    result.append(CutToBytes(levels.substr(start, end - start), kMaxNameBytes));
    result.push_back(sys::Delimiter());
    start = end + 1;
  }
  return result;
}

}  // namespace

std::string SanitizeFileName(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    switch (c) {
      case '?':
      case ':':
      case '*':
      case '|':
      case '>':
      case '<':
      // A "/" within a name must not make a folder; "\" is left alone because it parts the levels.
      case '/': c = '_'; break;
      default: break;
    }
  }
  result = DropRunsBeforeBackslash(result, '.');
  result = DropRunsBeforeBackslash(result, ' ');
  // Comes after the two drops because they can empty a level: "a\..\b" has become "a\\b" by now,
  // and ends as "a\b".
  result = CollapseBackslashes(result);
  for (char& c : result) {
    if (c == '"') c = '\'';
  }
  return result;
}

// Gives the place of ".unnotes.fb2" counted from 1, so that 0 can mean it is absent:
// "a.UnNotes.fb2" gives 2. AsciiLower moves no bytes, so the place holds for the path as it was
// passed.
std::size_t FindUnNotes(std::string_view path) {
  std::size_t at = AsciiLower(path).find(kUnNotesSearch);
  return at == std::string::npos ? 0 : at + 1;
}

// An unchanged book gets the suffix only if it has a nonzero previous mode and its name lacks the
// suffix. A changed book gets it whenever its name lacks it, except under restoreOnly: then
// nothing is added, and a suffix already there is cut out of path itself.
std::string NameSuffix(std::string& path, bool changed, bool restoreOnly, int previousMode) {
  std::size_t position = FindUnNotes(path);
  if (!changed) return previousMode != 0 && position == 0 ? std::string(kUnNotesSuffix) : std::string();
  if (!restoreOnly) return position == 0 ? std::string(kUnNotesSuffix) : std::string();
  // The place counts from 1, hence the step back. Eight bytes go and the extension stays:
  // "a.UnNotes.fb2" becomes "a.fb2".
  if (position > 0) path.erase(position - 1, kUnNotesSuffix.size());
  return std::string();
}

std::string PlainOutputName(std::string_view path, std::string_view suffix) {
  std::string name = StripExtension(sys::FileNamePart(path));
  name += suffix;
  name += kBookExtension;
  return name;
}

// Facts from pretty-printed descriptions carry line breaks and indentation,
// which have no place in a file name: each value is collapsed before use.
std::string AuthorPart(const BookFacts& facts) {
  switch (facts.AuthorCount) {
    case 0: return "unknown";
    case 1: return CollapseBlanks(facts.Authors[0]);
    case 2: return CollapseBlanks(facts.Authors[0]) + "," + CollapseBlanks(facts.Authors[1]);
    default: return CollapseBlanks(facts.Authors[0]) + std::string(kMoreAuthors);
  }
}

// Series "Foo", number "2" and title "Bar" give "(Foo # 2) Bar". A number without a series name is
// left out, and trimming removes the joining blank when the series or the title is empty.
std::string TitlePart(const BookFacts& facts) {
  const std::string seriesName = CollapseBlanks(facts.SeriesName);
  const std::string seriesNumber = CollapseBlanks(facts.SeriesNumber);
  std::string series;
  if (!seriesName.empty()) {
    series = "(" + seriesName;
    if (!seriesNumber.empty()) series += " # " + seriesNumber;
  }
  if (!series.empty()) series += ")";
  return std::string(TrimBlanks(series + " " + CollapseBlanks(facts.BookTitle)));
}

std::string MetaOutputName(const BookFacts& facts, std::string_view suffix) {
  std::string author = AuthorPart(facts);
  std::string name;
  name.append(FirstCharacter(author));
  name += '\\';
  name += author;
  name += '\\';
  name += author;
  name += " - ";
  name += TitlePart(facts);
  name += suffix;
  name += kBookExtension;
  return name;
}

std::string LevelsToPath(std::string_view sanitized) {
  std::string path;
  path.reserve(sanitized.size());
  std::size_t start = 0;
  while (true) {
    std::size_t end = sanitized.find('\\', start);
    std::string_view level = sanitized.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) {
      path += level;  // the file name: it ends with ".fb2"
      return path;
    }
    // A level ".." can outlast the sanitising: in ".. \x" the blank keeps the dots from the first
    // drop and is then removed by the second. As a folder it would lead to the parent, so it is
    // replaced.
    path += level == ".." ? std::string_view("_") : level;
    path += sys::Delimiter();
    start = end + 1;
  }
}

std::string OutputFolder(const Options& options, const BookSource& source) {
  const std::string base =
      options.OutputDir.empty() ? source.BesideFolder : sys::WithTrailingDelimiter(options.OutputDir);
  return base + source.StoredFolders;
}

OutputTarget NameOutput(const Options& options, const BookFacts& facts, const BookSource& source, std::string& path,
                        bool changed, int previousMode) {
  OutputTarget target;
  target.Folder = OutputFolder(options, source);
  target.Packed = options.ZipOutput;
  // Must run before the name is taken from path, which it may shorten.
  const std::string suffix = NameSuffix(path, changed, options.RestoreOnly, previousMode);
  if (!changed && suffix.empty() && !options.NameByMeta) {
    // A book with nothing to change keeps its own name as it is, letter case
    // of its extension included: "X.FB2" is its own output, never "X.fb2",
    // which may be another book.
    const std::string own = sys::FileNamePart(path);
    target.Stem = StripExtension(own);
    target.Tail = own.substr(target.Stem.size());
    return target;
  }
  const std::string name = options.NameByMeta ? LevelsToPath(SanitizeFileName(MetaOutputName(facts, suffix)))
                                              : SanitizeFileName(PlainOutputName(path, suffix));
  // Sanitising leaves the end of the name alone: it is the suffix and ".fb2".
  target.Tail = suffix + std::string(kBookExtension);
  target.Levels = CutLevels(sys::FolderPart(name));
  const std::string fileName = sys::FileNamePart(name);
  // The stem keeps its full length here; FileName cuts it once the number is known.
  target.Stem = fileName.substr(0, fileName.size() - target.Tail.size());
  return target;
}

std::string OutputTarget::FileName() const {
  const std::string numbering = Number > 1 ? " (" + std::to_string(Number) + ")" : std::string();
  const std::size_t fixed = numbering.size() + Tail.size() + (Packed ? kArchiveExtension.size() : 0);
  // Only the stem gives way, so the number and the tail stay whole. A packed second copy with the
  // tail ".UnNotes.fb2" sets aside 4 + 12 + 4 = 20 bytes. The test keeps the unsigned subtraction
  // from wrapping round.
  const std::size_t room = fixed < kMaxNameBytes ? kMaxNameBytes - fixed : 0;
  return std::string(CutToBytes(Stem, room)) + numbering + Tail;
}

std::string OutputTarget::Name() const { return Levels + FileName(); }

std::string OutputTarget::BookPath() const { return Folder + Name(); }

std::string OutputTarget::WrittenPath() const {
  return Packed ? BookPath() + std::string(kArchiveExtension) : BookPath();
}

// FileName has already set aside the bytes for the archive extension added here.
std::string OutputTarget::WrittenFileName() const {
  return Packed ? FileName() + std::string(kArchiveExtension) : FileName();
}

}  // namespace inkweave
