#include "book/naming.h"

#include "book/book_text.h"
#include "input/walker.h"
#include "platform/fs.h"

namespace inkweave {

namespace {

constexpr std::string_view kUnNotesSuffix = ".UnNotes";
constexpr std::string_view kUnNotesSearch = ".unnotes.fb2";
constexpr std::string_view kBookExtension = ".fb2";
constexpr std::string_view kMoreAuthors = " и др.";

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

}  // namespace

std::string SanitizeFileName(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    switch (c) {
      case '?': case ':': case '*': case '|': case '>': case '<': case '/': c = '_'; break;
      default: break;
    }
  }
  result = DropRunsBeforeBackslash(result, '.');
  result = DropRunsBeforeBackslash(result, ' ');
  result = CollapseBackslashes(result);
  for (char& c : result) {
    if (c == '"') c = '\'';
  }
  return result;
}

std::size_t FindUnNotes(std::string_view path) {
  std::size_t at = AsciiLower(path).find(kUnNotesSearch);
  return at == std::string::npos ? 0 : at + 1;
}

std::string NameSuffix(std::string& path, bool changed, bool restoreOnly, int previousMode) {
  std::size_t position = FindUnNotes(path);
  if (!changed) return previousMode != 0 && position == 0 ? std::string(kUnNotesSuffix) : std::string();
  if (!restoreOnly) return position == 0 ? std::string(kUnNotesSuffix) : std::string();
  if (position > 0) path.erase(position - 1, kUnNotesSuffix.size());
  return std::string();
}

std::string PlainOutputName(std::string_view path, std::string_view suffix) {
  std::string name = StripExtension(fs::FileNamePart(path));
  name += suffix;
  name += kBookExtension;
  return name;
}

std::string AuthorPart(const BookFacts& facts) {
  switch (facts.AuthorCount) {
    case 0: return "unknown";
    case 1: return facts.Authors[0];
    case 2: return facts.Authors[0] + "," + facts.Authors[1];
    default: return facts.Authors[0] + std::string(kMoreAuthors);
  }
}

std::string TitlePart(const BookFacts& facts) {
  std::string series;
  if (!facts.SeriesName.empty()) {
    series = "(" + facts.SeriesName;
    if (!facts.SeriesNumber.empty()) series += " # " + facts.SeriesNumber;
  }
  if (!series.empty()) series += ")";
  return TrimBlanks(series + " " + facts.BookTitle);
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
    path += level == ".." ? std::string_view("_") : level;
    path += '/';
    start = end + 1;
  }
}

std::string OutputFolder(const RunState& run, std::string_view path) {
  if (!run.OutputDir.empty()) return fs::WithTrailingDelimiter(run.OutputDir);
  if (!run.ArchiveOutputDir.empty()) return fs::WithTrailingDelimiter(run.ArchiveOutputDir);
  std::string folder = fs::FolderPart(path);
  return folder.empty() ? std::string("./") : folder;
}

OutputTarget NameOutput(const RunState& run, const BookFacts& facts, std::string& path, bool changed,
                        int previousMode) {
  OutputTarget target;
  target.folder = OutputFolder(run, path);
  std::string suffix = NameSuffix(path, changed, run.RestoreOnly, previousMode);
  if (run.NameByMeta) {
    target.name = LevelsToPath(SanitizeFileName(MetaOutputName(facts, suffix)));
  } else {
    target.name = SanitizeFileName(PlainOutputName(path, suffix));
  }
  fs::CreateFolders(fs::FolderPart(FullOutputPath(target)));
  return target;
}

std::string FullOutputPath(const OutputTarget& target) { return target.folder + target.name; }

}  // namespace inkweave
