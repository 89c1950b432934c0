/*
 * Gives the tests their files, their view of a folder tree and their runs of the binary. A typical
 * test makes a TempFolder, takes a snapshot, calls RunInkweave, takes another snapshot and lets
 * ExpectOnlyChanged compare the two. RunInkweave adapts the options to a wrapper before it hands
 * over to RunProgram, then checks the result for the wrapper's report. Books and schemas come from
 * a folder beside the repository, and their absence is left to the caller to handle.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "support/file_facts.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace inkweave::test {

namespace {

std::string SharedDir() { return std::string(INKWEAVE_SOURCE_DIR) + "/../shared/"; }

// Makes everything below root writable and enterable so that it can be removed.
void MakeRemovable(const fs::path& root) {
  std::error_code ec;
  // The root comes first, since a folder that can't be read can't be listed. In the loop each
  // folder likewise gets its permissions while it is the current entry, before increment descends
  // into it.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // fs::permissions follows links, so without this a link would change the mode of its target,
    // perhaps outside root.
    if (it->is_symlink(ec)) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
}

}  // namespace

TempFolder::TempFolder() {
  path_ = MakeUniqueFolder((fs::temp_directory_path() / "inkweave-test-").string()) + "/";
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Removing an entry needs write and search permission on the folder that holds it, so a test
  // that locked a folder would otherwise leave it behind. Errors go to ec because a destructor
  // must not throw.
  MakeRemovable(path_);
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  // For an empty file this sets the fail bit on content, not on in, and str() still returns an
  // empty string.
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path target(path);
  // An output stream doesn't create folders, so they must exist before it opens. A bare file name
  // has no parent and skips this.
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) { return FactsOf(path).has_value(); }

void MakeFolders(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> entries;
  std::error_code ec;
  fs::path base(root);
  if (!base.has_filename()) base = base.parent_path();  // "dir/" names dir
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string relative = it->path().lexically_relative(base).string();
    // is_directory() follows links, so the second test is what lists a link to a folder without
    // the slash.
    if (it->is_directory() && !it->is_symlink()) relative += "/";
    entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TreeSnapshot SnapshotTree(const std::string& root, const std::string& skip) {
  TreeSnapshot entries;
  fs::path base(root);
  if (!base.has_filename()) base = base.parent_path();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string relative = it->path().lexically_relative(base).string();
    const std::optional<FileFacts> facts = FactsOf(it->path().string());
    if (!facts) {
      // The entry went away between being listed and being queried. The marker differs from a real
      // signature, so a comparison with one shows the change.
      entries[relative] = "vanished";
      continue;
    }
    // A folder is compared by Access alone: State is appended only after the folder branch has
    // moved on.
    std::string signature = facts->Access + " ";
    if (facts->Type == FileFacts::Kind::Folder) {
      if (relative + "/" == skip) {
        // Recursion must be called off before the iterator advances. Neither the skipped folder
        // nor anything in it gets an entry, so changes there go unseen.
        it.disable_recursion_pending();
        continue;
      }
      entries[relative + "/"] = "folder " + signature;
      continue;
    }
    signature += facts->State;
    if (facts->Type == FileFacts::Kind::File) {
      // FNV-1a over the content, read in chunks so that big books stay out
      // of this process's memory.
      std::uint64_t hash = 14695981039346656037ull;
      std::ifstream file(it->path(), std::ios::binary);
      char chunk[65536];
      // The last read usually comes up short and fails, yet its bytes count. For 100000 bytes the
      // reads give 65536, then 34464 with the stream failed, then 0, which ends the loop.
      while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        for (std::streamsize i = 0; i < file.gcount(); ++i) {
          // The cast keeps bytes above 127 from being sign-extended into the upper bits. The
          // product wraps modulo 2^64, as the hash is defined.
          hash = (hash ^ static_cast<unsigned char>(chunk[i])) * 1099511628211ull;
        }
      }
      signature += " " + std::to_string(hash);
    } else if (facts->Type == FileFacts::Kind::Link) {
      signature += " -> " + fs::read_symlink(it->path(), ec).string();
    }
    entries[relative] = signature;
  }
  return entries;
}

void ExpectOnlyChanged(const TreeSnapshot& before, const TreeSnapshot& after, const std::vector<std::string>& created,
                       const std::vector<std::string>& replaced) {
  // Paths the caller accounts for are struck from copies of both snapshots, and the rest must
  // match. With a and b before, a, b and c after, c created and a replaced, only b is left to
  // compare. A path listed twice fails, since the second erase finds nothing. A new folder is an
  // entry too and must be listed with its "/".
  TreeSnapshot unexplained = after;
  for (const std::string& path : created) {
    EXPECT_EQ(before.count(path), 0u) << path << " was there before the run";
    EXPECT_EQ(unexplained.erase(path), 1u) << path << " was not written";
  }
  TreeSnapshot expectedBefore = before;
  for (const std::string& path : replaced) {
    EXPECT_EQ(expectedBefore.erase(path), 1u) << path << " was not there before the run";
    EXPECT_EQ(unexplained.erase(path), 1u) << path << " is gone";
  }
  for (const auto& [path, signature] : expectedBefore) {
    auto found = unexplained.find(path);
    if (found == unexplained.end()) {
      ADD_FAILURE() << path << " is gone";
    } else {
      EXPECT_EQ(found->second, signature) << path << " changed";
    }
  }
  for (const auto& [path, signature] : unexplained) {
    // Entries present on both sides were compared above and are still in unexplained, so only
    // those without a counterpart count as new.
    if (expectedBefore.count(path) == 0) ADD_FAILURE() << path << " appeared";
  }
}

std::string SourcePath(const std::string& relative) { return std::string(INKWEAVE_SOURCE_DIR) + "/" + relative; }

namespace {

// Away from the shared folder a test that needs it is skipped; on CI (CI set
// to "true") the folder must be there, and a test that finds it missing fails.
bool SharedFolderPresent(const std::string& folder) {
  if (Exists(folder)) return true;
  const char* ci = std::getenv("CI");
  // The string_view makes this compare text; two char pointers would compare addresses. Only the
  // exact value "true" counts.
  if (ci != nullptr && std::string_view(ci) == "true") {
    ADD_FAILURE() << folder << " is missing; on CI the tests that need it must run";
  }
  return false;
}

}  // namespace

std::optional<std::string> CorpusPath(const std::string& name) {
  if (!SharedFolderPresent(SharedDir() + "corpus")) return std::nullopt;
  std::string path = SharedDir() + "corpus/" + name;
  // A single missing book gives nullopt without failing the test, even on CI; only a missing
  // corpus folder does that.
  if (!Exists(path)) return std::nullopt;
  return path;
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  if (!SharedFolderPresent(SharedDir() + "corpus")) return names;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(SharedDir() + "corpus", ec)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting gives each run the same sequence.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> SchemaPath(const std::string& name) {
  if (!SharedFolderPresent(SharedDir() + "fb2-schema")) return std::nullopt;
  std::string path = SharedDir() + "fb2-schema/" + name;
  if (!Exists(path)) return std::nullopt;
  return path;
}

RunResult RunInkweave(const std::vector<std::string>& args, const RunOptions& options) {
  RunOptions wrapped = options;
  // emplace leaves an existing key alone, so a value the test set itself wins over the wrapper's.
  for (const auto& [name, value] : WrapperEnvironment(RunEnding::Whole)) wrapped.Env.emplace(name, value);
  if (RunsUnderWrapper()) {
    // The default limit of 120 seconds becomes 3600 under a wrapper.
    wrapped.Timeout = Stretched(options.Timeout);
    wrapped.AddressSpaceLimit.reset();
  }
  RunResult result = RunProgram(ProgramCommandLine(args), wrapped);
  // The failure is recorded without a throw or an early return, so the caller still gets the
  // result to examine.
  ExpectNoWrapperReport(result.ExitCode, result.Err);
  return result;
}

FolderSizeSampler::FolderSizeSampler(std::string folder) : folder_(std::move(folder)) {
  // The thread starts in the body, once all members are initialized, and reads them through this,
  // so the object must stay in place while it runs.
  thread_ = std::thread([this] {
    while (!stop_) {
      std::uint64_t total = 0;
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        std::error_code gone;  // a file removed meanwhile counts for nothing
        const std::uintmax_t size = it->is_regular_file(gone) ? it->file_size(gone) : 0;
        if (!gone) total += size;
      }
      // Only this thread writes peak_, so a separate load and store can't lose a larger value.
      if (total > peak_) peak_ = total;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

// Destroying a thread that is still joinable ends the process, so the destructor stops and joins
// it through Peak.
FolderSizeSampler::~FolderSizeSampler() { Peak(); }

std::uint64_t FolderSizeSampler::Peak() {
  stop_ = true;
  // Joining before the read lets a pass already under way finish and count. On a second call the
  // thread is no longer joinable and the same peak is returned.
  if (thread_.joinable()) thread_.join();
  return peak_;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  // A negative count cast to an unsigned size would ask for a huge reservation; clamped to 0 it
  // yields an empty string.
  out.reserve(text.size() * static_cast<std::size_t>(std::max(times, 0)));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final newline adds no empty line, while empty lines inside are kept: "a\n\nb\n" gives "a",
  // "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace inkweave::test
