// Bytes as an input archive, unpacked as the program unpacks one into a work
// folder, then the work folder removed as the program removes it. Beyond
// crashes, leaks and sanitizer reports it checks that the extraction writes
// nothing but regular files straight inside the work folder, leaves the
// archive as it was, and that removing the work folder leaves the private
// parent folder as it was before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "core/console.h"
#include "core/work_folder.h"
#include "input/zip_replace_prompt.h"
#include "zip/archive.h"

namespace inkweave::fuzz {
namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kMaxInputSize = 64 * 1024;
// The program's own limit is 1 GiB a member; that it holds has tests of its
// own, and members that large would only stall the search.
constexpr std::uint64_t kMemberSizeLimit = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "\n*** %s\n", what.c_str());
  std::abort();
}

// Every path below folder (relative to it) with its kind, links not followed.
using Listing = std::map<std::string, stdfs::file_type>;

Listing ListTree(const stdfs::path& folder) {
  Listing listing;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    listing[entry.path().lexically_relative(folder).string()] = entry.symlink_status().type();
  }
  return listing;
}

std::string ReadBytes(const stdfs::path& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[8192];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
  }
  return bytes;
}

void WriteBytes(const stdfs::path& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    Fail("cannot write the archive " + path.string());
  }
  std::fclose(file);
}

// A private folder (mode 0700) in the system's temporary folder for the whole
// fuzzing process, removed at its end.
class PrivateParent {
 public:
  PrivateParent() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/inkweave-zipfuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make the private folder");
    path_ = pattern;
  }
  ~PrivateParent() {
    std::error_code ignored;
    stdfs::remove_all(path_, ignored);
  }
  const stdfs::path& Path() const { return path_; }

 private:
  stdfs::path path_;
};

class ZipFuzzer {
 public:
  ZipFuzzer() : console_(Console::Capturing()) {
    // The answers a run without a terminal gives: every clash replaces.
    noTerminal_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    settings_.ReplaceExisting = ConsoleReplaceQuestion(console_, noTerminal_);
    settings_.MemberSizeLimit = kMemberSizeLimit;
  }
  ~ZipFuzzer() { ::close(noTerminal_); }

  void Run(std::string_view bytes) {
    const stdfs::path& parent = parent_.Path();
    const stdfs::path archive = parent / "input.zip";
    const stdfs::path work = parent / "Tmp1";
    WriteBytes(archive, bytes);
    if (::mkdir(work.c_str(), 0700) != 0) Fail("cannot make the work folder");
    const Listing before = ListTree(parent);

    int written = -1;  // unknown when the extraction failed
    try {
      written = zip::ExtractArchive(archive.string(), work.string() + "/", settings_);
    } catch (const Error&) {
      // A damaged archive: the program reports it; what was written stays.
    }

    CheckExtraction(before, ListTree(parent), written);
    if (ReadBytes(archive) != bytes) Fail("the extraction changed the archive");
    RemoveWorkFolder(work.string() + "/");
    Listing after = ListTree(parent);
    if (after.size() != 1 || after.count("input.zip") != 1) {
      Fail("the work folder was not removed whole: " + Describe(after));
    }
    stdfs::remove(archive);
  }

 private:
  // Everything that is new is a regular file or a real folder below the work
  // folder, and nothing that was there has changed kind or gone.
  static void CheckExtraction(const Listing& before, const Listing& after, int written) {
    int files = 0;
    for (const auto& [path, kind] : after) {
      auto old = before.find(path);
      if (old != before.end()) {
        if (old->second != kind) Fail(path + " changed its kind");
        continue;
      }
      const bool below = path.rfind("Tmp1/", 0) == 0;
      const bool plain = kind == stdfs::file_type::regular || kind == stdfs::file_type::directory;
      if (!below || !plain) {
        Fail("the extraction wrote " + path + " (kind " + std::to_string(static_cast<int>(kind)) +
             "), which is not a file or folder below the work folder");
      }
      if (kind == stdfs::file_type::regular) ++files;
    }
    for (const auto& [path, kind] : before) {
      if (after.count(path) == 0) Fail("the extraction removed " + path);
    }
    // A member written over an earlier one of the same name counts twice.
    if (written >= 0 && files > written) {
      Fail(std::to_string(files) + " files in the work folder, but the extraction counted " + std::to_string(written));
    }
  }

  static std::string Describe(const Listing& listing) {
    std::string text;
    for (const auto& [path, kind] : listing) text += "\"" + path + "\" ";
    return text;
  }

  Console console_;
  int noTerminal_ = -1;
  zip::ExtractSettings settings_;
  PrivateParent parent_;
};

}  // namespace
}  // namespace inkweave::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > inkweave::fuzz::kMaxInputSize) return 0;
  static inkweave::fuzz::ZipFuzzer fuzzer;
  fuzzer.Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
