#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;

namespace inkweave::test {

namespace {

std::string SharedDir() { return std::string(INKWEAVE_SOURCE_DIR) + "/../shared/"; }

// Makes everything below root writable and enterable so that it can be removed.
void MakeRemovable(const fs::path& root) {
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
}

}  // namespace

TempFolder::TempFolder() {
  std::string base = fs::temp_directory_path().string();
  std::string pattern = base + "/inkweave-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::string(buffer.data()) + "/";
}

TempFolder::~TempFolder() {
  std::error_code ec;
  MakeRemovable(path_);
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void MakeFolders(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> entries;
  std::error_code ec;
  fs::path base(root);
  if (!base.has_filename()) base = base.parent_path();  // "dir/" names dir
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string relative = it->path().lexically_relative(base).string();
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
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) {
      entries[relative] = "vanished";
      continue;
    }
    std::string signature =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " ";
    if (S_ISDIR(st.st_mode)) {
      if (relative + "/" == skip) {
        it.disable_recursion_pending();
        continue;
      }
      entries[relative + "/"] = "folder " + signature;
      continue;
    }
    signature +=
        std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
      // FNV-1a over the content, read in chunks so that big books stay out
      // of this process's memory.
      std::uint64_t hash = 14695981039346656037ull;
      std::ifstream file(it->path(), std::ios::binary);
      char chunk[65536];
      while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        for (std::streamsize i = 0; i < file.gcount(); ++i) {
          hash = (hash ^ static_cast<unsigned char>(chunk[i])) * 1099511628211ull;
        }
      }
      signature += " " + std::to_string(hash);
    } else if (S_ISLNK(st.st_mode)) {
      signature += " -> " + fs::read_symlink(it->path(), ec).string();
    }
    entries[relative] = signature;
  }
  return entries;
}

void ExpectOnlyChanged(const TreeSnapshot& before, const TreeSnapshot& after, const std::vector<std::string>& created,
                       const std::vector<std::string>& replaced) {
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
  if (ci != nullptr && std::string_view(ci) == "true") {
    ADD_FAILURE() << folder << " is missing; on CI the tests that need it must run";
  }
  return false;
}

}  // namespace

std::optional<std::string> CorpusPath(const std::string& name) {
  if (!SharedFolderPresent(SharedDir() + "corpus")) return std::nullopt;
  std::string path = SharedDir() + "corpus/" + name;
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
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> SchemaPath(const std::string& name) {
  if (!SharedFolderPresent(SharedDir() + "fb2-schema")) return std::nullopt;
  std::string path = SharedDir() + "fb2-schema/" + name;
  if (!Exists(path)) return std::nullopt;
  return path;
}

RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (!options.WorkingDir.empty() && ::chdir(options.WorkingDir.c_str()) != 0) ::_exit(126);
    if (options.AddressSpaceLimit) {
      rlimit limit{*options.AddressSpaceLimit, *options.AddressSpaceLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (options.OpenFileLimit) {
      rlimit limit{*options.OpenFileLimit, *options.OpenFileLimit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    for (const auto& [key, value] : options.Env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + options.Timeout;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.Out, &result.Err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.TimedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.PeakRssKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.ExitCode = -WTERMSIG(status);
  return result;
}

namespace {

std::vector<std::string> WrapperWords() {
  std::vector<std::string> words;
  const char* wrapper = std::getenv("INKWEAVE_TEST_WRAPPER");
  std::istringstream in(wrapper != nullptr ? wrapper : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The exit code by which the wrapper reports errors it found, or -1.
int WrapperErrorExitCode(const std::vector<std::string>& words) {
  const std::string option = "--error-exitcode=";
  for (const std::string& word : words) {
    if (word.rfind(option, 0) == 0) return std::atoi(word.c_str() + option.size());
  }
  return -1;
}

// Valgrind prefixes each line of a report with "==<pid>==".
bool HoldsValgrindReport(const std::string& err) {
  for (const std::string& line : Lines(err)) {
    if (line.size() > 4 && line.rfind("==", 0) == 0 && std::isdigit(static_cast<unsigned char>(line[2])) &&
        line.find("== ", 2) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool RunsUnderWrapper() { return !WrapperWords().empty(); }

RunResult RunInkweave(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> full = WrapperWords();
  if (full.empty()) {
    full.push_back(INKWEAVE_BINARY);
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(full, options);
  }
  const int errorExitCode = WrapperErrorExitCode(full);
  full.push_back(INKWEAVE_BINARY);
  full.insert(full.end(), args.begin(), args.end());
  RunOptions wrapped = options;
  wrapped.Timeout *= kWrapperSlowdown;
  wrapped.AddressSpaceLimit.reset();
  RunResult result = RunProgram(full, wrapped);
  if ((errorExitCode >= 0 && result.ExitCode == errorExitCode) || HoldsValgrindReport(result.Err)) {
    ADD_FAILURE() << "the wrapper reported errors (exit code " << result.ExitCode << "):\n" << result.Err;
  }
  return result;
}

FolderSizeSampler::FolderSizeSampler(std::string folder) : folder_(std::move(folder)) {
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
      if (total > peak_) peak_ = total;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

FolderSizeSampler::~FolderSizeSampler() { Peak(); }

std::uint64_t FolderSizeSampler::Peak() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return peak_;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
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
