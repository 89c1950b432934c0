// Bytes as an input archive, listed and each listed member unpacked as the
// program unpacks them (in turn in memory, spilled to the work folder past a
// small memory limit, to a file from the start, read and dropped), against
// the archive's bound, then the work folder removed as the program removes
// it. Beyond crashes, leaks and sanitizer reports it checks that unpacking
// writes nothing but the members' own files straight inside the work folder,
// that a member holds what it counted and a failed one nothing, that the
// archive stays as it was, and that removing the work folder leaves the
// private parent folder as it was before.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "core/work_folder.h"
#include "zip/archive.h"

namespace inkweave::fuzz {
namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kMaxInputSize = 64 * 1024;
// The program's own limit is 1 GiB a member; that it holds has tests of its
// own, and members that large would only stall the search.
constexpr std::uint64_t kMemberSizeLimit = 1 << 20;
// A member spilled to the work folder past this many bytes in memory.
constexpr std::uint64_t kSmallMemoryLimit = 1024;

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
  void Run(std::string_view bytes) {
    const stdfs::path& parent = parent_.Path();
    const stdfs::path archive = parent / "input.zip";
    const stdfs::path work = parent / "Tmp1";
    WriteBytes(archive, bytes);
    if (::mkdir(work.c_str(), 0700) != 0) Fail("cannot make the work folder");
    const Listing before = ListTree(parent);

    std::vector<zip::UnpackedMember> unpacked;
    try {
      Unpack(archive.string(), work.string() + "/", unpacked);
    } catch (const Error&) {
      // A damaged archive, or one past its bound: the program reports it.
    }

    CheckUnpacking(before, ListTree(parent), unpacked);
    if (ReadBytes(archive) != bytes) Fail("unpacking changed the archive");
    unpacked.clear();  // the members' files go with them
    RemoveWorkFolder(work.string() + "/");
    Listing after = ListTree(parent);
    if (after.size() != 1 || after.count("input.zip") != 1) {
      Fail("the work folder was not removed whole: " + Describe(after));
    }
    stdfs::remove(archive);
  }

 private:
  // Every member listed, unpacked in one of the program's ways by turns,
  // within the room it takes from the archive's bound as the program takes
  // it; a member past its room passes the bound.
  static void Unpack(const std::string& archive, const std::string& folder,
                     std::vector<zip::UnpackedMember>& unpacked) {
    const std::vector<zip::ListedMember> listed = zip::ListMembers(archive);
    zip::UnpackBudget budget(zip::UnpackBoundFor(archive));
    std::size_t turn = 0;
    for (const zip::ListedMember& member : listed) {
      if (member.Unreadable) continue;
      zip::MemberUnpacking how;
      how.Folder = folder;
      how.MemberSizeLimit = kMemberSizeLimit;
      how.Bound = budget.Reserve(member.DeclaredSize);
      switch (turn++ % 4) {
        case 0: how.MemoryLimit = kMemberSizeLimit; break;
        case 1: how.MemoryLimit = kSmallMemoryLimit; break;
        case 2: how.MemoryLimit = 0; break;
        default: how.KeepBytes = false; break;
      }
      unpacked.push_back(zip::UnpackMember(archive, member, how));
      CheckMember(unpacked.back(), member, how);
      if (unpacked.back().PassedBound) budget.RaisePassed();
    }
  }

  // A member holds what it counted, within its limits, its room and its
  // declared size; a failed one, or one past its room, holds nothing and read
  // no further than a byte past its limits.
  static void CheckMember(const zip::UnpackedMember& member, const zip::ListedMember& listed,
                          const zip::MemberUnpacking& how) {
    const std::uint64_t limit = std::min({how.Bound, listed.DeclaredSize, kMemberSizeLimit});
    if (member.Spent > limit + 1) Fail("a member was read further than a byte past its limits");
    if (member.Failure || member.PassedBound) {
      if (member.File || !member.Bytes.empty()) Fail("a failed member, or one past its room, kept its bytes");
      return;
    }
    if (member.FailedBeforeData) Fail("a member failed before its data without a failure");
    if (member.Spent > limit) Fail("a member kept more than its limits let it");
    if (!how.KeepBytes) {
      if (member.File || !member.Bytes.empty()) Fail("a member whose bytes were not wanted kept them");
      return;
    }
    if (member.File) {
      if (how.MemoryLimit >= member.Spent && how.MemoryLimit > 0) Fail("a member that fits its memory went to a file");
      std::error_code error;
      const std::uintmax_t size = stdfs::file_size(member.File->Path(), error);
      if (error || size != member.Spent) Fail("a member's file does not hold what it counted");
    } else {
      if (how.MemoryLimit < member.Spent || how.MemoryLimit == 0) Fail("a member past its memory stayed there");
      if (member.Bytes.size() != member.Spent) Fail("a member's bytes are not what it counted");
    }
  }

  // Everything that is new is a regular file straight inside the work
  // folder, one for each member that went to a file, and nothing that was
  // there has changed kind or gone.
  static void CheckUnpacking(const Listing& before, const Listing& after,
                             const std::vector<zip::UnpackedMember>& unpacked) {
    std::size_t files = 0;
    for (const auto& [path, kind] : after) {
      auto old = before.find(path);
      if (old != before.end()) {
        if (old->second != kind) Fail(path + " changed its kind");
        continue;
      }
      const bool inside = path.rfind("Tmp1/", 0) == 0 && path.find('/', 5) == std::string::npos;
      if (!inside || kind != stdfs::file_type::regular) {
        Fail("unpacking wrote " + path + " (kind " + std::to_string(static_cast<int>(kind)) +
             "), which is not a file straight inside the work folder");
      }
      ++files;
    }
    for (const auto& [path, kind] : before) {
      if (after.count(path) == 0) Fail("unpacking removed " + path);
    }
    std::size_t held = 0;
    for (const zip::UnpackedMember& member : unpacked) held += member.File ? 1 : 0;
    if (files != held) {
      Fail(std::to_string(files) + " files in the work folder, but " + std::to_string(held) + " members hold one");
    }
  }

  static std::string Describe(const Listing& listing) {
    std::string text;
    for (const auto& [path, kind] : listing) text += "\"" + path + "\" ";
    return text;
  }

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
