#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "support/test_support.h"
#include "zip/archive.h"
#include "zip_testkit.h"

namespace inkweave::zip {
namespace {

using test::ListTree;
using test::ReadFile;
using test::TempFolder;
using test::ZipMember;

using Tree = std::vector<std::string>;

// What ListMembers gives, a line a member: "stored -> target", or
// "stored: why" for a member that cannot be unpacked.
Tree Listing(const std::string& archive, const std::string& mask = "*.*") {
  Tree lines;
  for (const ListedMember& member : ListMembers(archive, mask)) {
    lines.push_back(member.Unreadable ? member.StoredPath + ": " + *member.Unreadable
                                      : member.StoredPath + " -> " + member.Target);
  }
  return lines;
}

ListedMember Listed(const std::string& archive, const std::string& storedPath) {
  for (const ListedMember& member : ListMembers(archive)) {
    if (member.StoredPath == storedPath) return member;
  }
  ADD_FAILURE() << storedPath << " is not listed";
  return {};
}

// "Label: message" of the failure a member kept; "" when it has none.
std::string FailureOf(const UnpackedMember& member) {
  if (!member.Failure) return "";
  try {
    std::rethrow_exception(member.Failure);
  } catch (const Error& e) {
    return std::string(e.Label()) + ": " + e.Message();
  } catch (...) {
    return "something that is no Error";
  }
}

// A work folder inside a private parent, so that anything written beside it
// shows; the folder itself is made by the unpacking when it needs it.
struct Destination {
  TempFolder Parent;
  std::string Folder = Parent / "work/";
  // The files below the parent (folders left out).
  Tree Files() const {
    Tree files;
    for (const std::string& path : ListTree(Parent.Path())) {
      if (path.back() != '/') files.push_back(path);
    }
    return files;
  }
  MemberUnpacking How(std::uint64_t memoryLimit) const {
    MemberUnpacking how;
    how.MemoryLimit = memoryLimit;
    how.Folder = Folder;
    return how;
  }
};

constexpr std::uint64_t kInMemory = std::uint64_t{1} << 20;

TEST(ZipUnpack, SelectsByTheStoredPathAndLeavesFolderEntriesOut) {
  TempFolder src;
  std::string archive = src / "books.zip";
  test::WriteZip(archive, {
                              ZipMember("a.fb2", "A"),
                              ZipMember("books/", "").Mode(040755),
                              ZipMember("books/b.fb2", "B"),
                              ZipMember("deep/er/c.FB2", "C"),
                              ZipMember("README", "no full stop: stays in the archive"),
                              ZipMember("v1.2/notes", "the stop is in the folder"),
                              ZipMember("win\\d.fb2", "D").Mode(0),
                              ZipMember("empty-folder/", "").Dos(0x10),
                              ZipMember("dos.folder", "").Dos(0x10),
                              ZipMember("odd-mode.fb2", "E").Mode(0104750),
                          });
  EXPECT_EQ(Listing(archive),
            (Tree{"a.fb2 -> a.fb2", "books/b.fb2 -> books/b.fb2", "deep/er/c.FB2 -> deep/er/c.FB2",
                  "v1.2/notes -> v1.2/notes", "win\\d.fb2 -> win/d.fb2", "odd-mode.fb2 -> odd-mode.fb2"}));
  EXPECT_EQ(Listing(archive, "*.FB2"),
            (Tree{"a.fb2 -> a.fb2", "books/b.fb2 -> books/b.fb2", "deep/er/c.FB2 -> deep/er/c.FB2",
                  "win\\d.fb2 -> win/d.fb2", "odd-mode.fb2 -> odd-mode.fb2"}))
      << "the mask ignores letter case";

  Destination dest;
  for (const auto& [stored, bytes] : {std::pair{"books/b.fb2", "B"}, std::pair{"win\\d.fb2", "D"}}) {
    const ListedMember member = Listed(archive, stored);
    EXPECT_EQ(member.DeclaredSize, 1u);
    const UnpackedMember unpacked = UnpackMember(archive, member, dest.How(kInMemory));
    EXPECT_EQ(FailureOf(unpacked), "");
    EXPECT_EQ(unpacked.Bytes, bytes) << stored;
    EXPECT_EQ(unpacked.Spent, 1u);
  }
  EXPECT_FALSE(test::Exists(dest.Folder)) << "a member kept in memory makes no folder";
}

// Zip tools on Unix store UTF-8 names without the flag; DOS and Windows tools
// store CP866. Only a name from a Unix tool that is valid UTF-8 is read as such.
TEST(ZipUnpack, ReadsUnflaggedNamesAsCp866UnlessAUnixToolStoredUtf8) {
  TempFolder src;
  const std::pair<std::vector<ZipMember>, Tree> cases[] = {
      {{ZipMember("", "1").Raw(test::PythonCp866("Книга первая.fb2")),
        ZipMember("Война и мир.fb2", "2"),  // flagged by zipfile
        ZipMember("Ελληνικά.fb2", "3"), ZipMember("Ёж.fb2", "4").Raw("Zh.fb2").UnicodePathField()},
       {"Книга первая.fb2", "Война и мир.fb2", "Ελληνικά.fb2", "Ёж.fb2"}},
      {{ZipMember("", "1").Raw("Сказка.fb2"),  // as Info-ZIP zip on Linux writes it
        ZipMember("", "2").Raw(test::PythonCp866("раз.fb2")).Dos(0),
        ZipMember("", "3").Raw(test::PythonCp866("Два.fb2"))},
       {"Сказка.fb2", "раз.fb2", "Два.fb2"}},
  };
  for (const auto& [members, names] : cases) {
    SCOPED_TRACE(names.front());
    test::WriteZip(src / "names.zip", members);
    Tree expected;
    for (const std::string& name : names) expected.push_back(name + " -> " + name);
    EXPECT_EQ(Listing(src / "names.zip"), expected);
  }
}

// Levels that lead elsewhere are left out of the target, links and other
// non-regular members are not listed, and members stored under one path
// get one target (the question about them is the caller's). Unpacked to
// files, every member stays inside the folder.
TEST(ZipUnpack, NamesThatClimbOutOrAreLinksStayInsideTheFolder) {
  TempFolder src;
  std::string archive = src / "slip.zip";
  const std::string absolute = "/tmp/inkweave-zip-slip-" + std::to_string(::getpid()) + ".fb2";
  test::WriteZip(archive, {
                              ZipMember("../up.fb2", "1"),
                              ZipMember("../../upup.fb2", "2"),
                              ZipMember(absolute, "3"),
                              ZipMember("..\\..\\back.fb2", "4").Mode(0),
                              ZipMember("C:\\drive.fb2", "5").Mode(0),
                              ZipMember(".", "6"),
                              ZipMember("..", "7"),
                              ZipMember("a/..", "8"),
                              ZipMember("a/.", "9"),
                              ZipMember("link.fb2", "../../outside.fb2").Mode(0120777),
                              ZipMember("fifo.fb2", "").Mode(0010644),
                              ZipMember("one/./a.fb2", "10"),
                              ZipMember("one\\a.fb2", "11").Mode(0),
                          });
  EXPECT_EQ(Listing(archive),
            (Tree{"../up.fb2 -> up.fb2", "../../upup.fb2 -> upup.fb2", absolute + " -> " + absolute.substr(1),
                  "..\\..\\back.fb2 -> back.fb2", "C:\\drive.fb2 -> drive.fb2", "one/./a.fb2 -> one/a.fb2",
                  "one\\a.fb2 -> one/a.fb2"}));

  Destination dest;
  std::vector<UnpackedMember> unpacked;
  for (const ListedMember& member : ListMembers(archive)) {
    unpacked.push_back(UnpackMember(archive, member, dest.How(0)));
    EXPECT_EQ(FailureOf(unpacked.back()), "") << member.StoredPath;
  }
  const Tree files = dest.Files();
  EXPECT_EQ(files.size(), 7u);
  for (const std::string& file : files) EXPECT_EQ(file.rfind("work/.inkweave-", 0), 0u) << file;
  EXPECT_FALSE(test::Exists(absolute));
  EXPECT_FALSE(test::Exists(src / "outside.fb2"));
}

// Members that cannot be unpacked are listed with libzip's words for why,
// whatever their names, for the caller to report; the others unpack all
// the same.
TEST(ZipUnpack, MembersThatCannotBeUnpackedAreListedWithWhy) {
  TempFolder src;
  test::WriteFile(src / "secret.fb2", "secret");
  test::WriteFile(src / "open.fb2", "open");
  test::RunOptions inSrc;
  inSrc.WorkingDir = src.Path();
  ASSERT_EQ(test::RunProgram({"zip", "-q", "-P", "password", "mixed.zip", "secret.fb2"}, inSrc).ExitCode, 0);
  ASSERT_EQ(test::RunProgram({"zip", "-q", "mixed.zip", "open.fb2"}, inSrc).ExitCode, 0);
  // A first member compressed by a method nobody implements (97, WavPack):
  // the method field of both its headers says so.
  auto oddMethod = [&](const std::string& name, const std::string& firstMember) {
    test::WriteZip(src / name, {ZipMember(firstMember, "odd").Stored(), ZipMember("b.fb2", "b")});
    test::RunPython("import struct\npath = '" + src / name +
                    "'\ndata = bytearray(open(path, 'rb').read())\n"
                    "struct.pack_into('<H', data, 8, 97)\n"
                    "central = data.find(b'PK\\x01\\x02')\nstruct.pack_into('<H', data, central + 10, 97)\n"
                    "open(path, 'wb').write(data)\n");
  };
  oddMethod("odd.zip", "odd.fb2");
  oddMethod("nameless.zip", "a/..");
  const std::pair<std::string, Tree> cases[] = {
      {"mixed.zip", Tree{"secret.fb2: No password provided", "open.fb2 -> open.fb2"}},
      {"odd.zip", Tree{"odd.fb2: Compression method not supported", "b.fb2 -> b.fb2"}},
      {"nameless.zip", Tree{"a/..: Compression method not supported", "b.fb2 -> b.fb2"}},
  };
  for (const auto& [archive, listing] : cases) {
    SCOPED_TRACE(archive);
    EXPECT_EQ(Listing(src / archive), listing);
    const std::vector<ListedMember> members = ListMembers(src / archive);
    ASSERT_EQ(members.size(), 2u);
    Destination dest;
    const UnpackedMember readable = UnpackMember(src / archive, members[1], dest.How(kInMemory));
    EXPECT_EQ(FailureOf(readable), "");
    EXPECT_EQ(readable.Bytes, archive == "mixed.zip" ? "open" : "b");
  }
}

// Central directory entries that all point at one member's data: refused
// before any member is read.
TEST(ZipUnpack, MembersThatShareTheirDataAreRefused) {
  TempFolder src;
  test::WriteZip(src / "one.zip", {ZipMember("a.fb2", std::string(100000, ' '))});
  test::RunPython(
      "import struct\n"
      "data = open('" +
      src / "one.zip" +
      "', 'rb').read()\n"
      "end = data.rfind(b'PK\\x05\\x06')\n"
      "size, offset = struct.unpack('<II', data[end + 12:end + 20])\n"
      "entry = data[offset:offset + size]\n"
      "fixed = entry[:46]\n"
      "entries = b''.join(fixed + ('m%d.fb2' % i).encode()[:5] for i in range(3))\n"
      "out = data[:offset] + entries + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 3, 3, len(entries), offset, 0)\n"
      "open('" +
      src / "bomb.zip" + "', 'wb').write(out)\n");
  try {
    ListMembers(src / "bomb.zip");
    ADD_FAILURE() << "no failure";
  } catch (const BadZipError& e) {
    EXPECT_EQ(e.Message(), "Members share their data in the archive");
  }
  EXPECT_EQ(ListMembers(src / "one.zip").size(), 1u) << "a member of its own is no overlap";
}

// A member's bytes stay in memory up to its limit; past it, what it holds
// and the rest go to a new file in the folder, made then. A member for a
// file from the start (limit 0) is a file even when empty; one whose bytes
// are not kept is read, checked and counted all the same.
TEST(ZipUnpack, KeptInMemoryUpToTheLimitThenSpilledToAFile) {
  TempFolder src;
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += std::to_string(i) + " ";
  std::string archive = src / "sizes.zip";
  test::WriteZip(archive, {ZipMember("big.fb2", big), ZipMember("empty.fb2", "")});
  struct Case {
    const char* What;
    const char* Member;
    std::uint64_t MemoryLimit;
    bool KeepBytes;
    enum { Memory, File, Dropped } Where;
  } cases[] = {
      {"within the limit", "big.fb2", big.size(), true, Case::Memory},
      {"past the limit at once", "big.fb2", 1000, true, Case::File},
      {"past the limit half way", "big.fb2", 100000, true, Case::File},
      {"to a file from the start", "big.fb2", 0, true, Case::File},
      {"an empty member to a file", "empty.fb2", 0, true, Case::File},
      {"an empty member in memory", "empty.fb2", 1000, true, Case::Memory},
      {"bytes not kept", "big.fb2", 0, false, Case::Dropped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Destination dest;
    MemberUnpacking how = dest.How(c.MemoryLimit);
    how.KeepBytes = c.KeepBytes;
    const UnpackedMember unpacked = UnpackMember(archive, Listed(archive, c.Member), how);
    EXPECT_EQ(FailureOf(unpacked), "");
    const std::string expected = std::string(c.Member) == "big.fb2" ? big : "";
    EXPECT_EQ(unpacked.Spent, expected.size());
    if (c.Where == Case::File) {
      ASSERT_TRUE(unpacked.File);
      EXPECT_EQ(unpacked.File->Path().rfind(dest.Folder + ".inkweave-", 0), 0u) << unpacked.File->Path();
      EXPECT_EQ(ReadFile(unpacked.File->Path()), expected);
      EXPECT_EQ(unpacked.Bytes, "");
      EXPECT_EQ(dest.Files().size(), 1u);
    } else {
      EXPECT_FALSE(unpacked.File);
      EXPECT_EQ(unpacked.Bytes, c.Where == Case::Memory ? expected : "");
      EXPECT_FALSE(test::Exists(dest.Folder)) << "no folder made";
    }
  }
}

// Header sizes can lie: a member whose data grows past the limit fails as
// a file too large, and keeps nothing.
TEST(ZipUnpack, AMemberPastTheSizeLimitFailsAndKeepsNothing) {
  TempFolder src;
  std::string archive = src / "big.zip";
  test::WriteZip(archive,
                 {ZipMember("fits.fb2", std::string(1000, 'a')), ZipMember("grows.fb2", std::string(1001, 'b'))});
  for (std::uint64_t memoryLimit : {std::uint64_t{0}, kInMemory}) {
    SCOPED_TRACE(memoryLimit);
    Destination dest;
    MemberUnpacking how = dest.How(memoryLimit);
    how.MemberSizeLimit = 1000;
    UnpackedMember fits = UnpackMember(archive, Listed(archive, "fits.fb2"), how);
    EXPECT_EQ(FailureOf(fits), "");
    fits = {};
    const UnpackedMember grows = UnpackMember(archive, Listed(archive, "grows.fb2"), how);
    EXPECT_EQ(FailureOf(grows), "EInOutError: File too large");
    EXPECT_FALSE(grows.FailedBeforeData);
    EXPECT_FALSE(grows.File);
    EXPECT_EQ(grows.Bytes, "");
    EXPECT_EQ(dest.Files(), Tree{}) << "no half-written member";
  }
}

// An archive's members take their rooms from its budget in its order: each
// its declared size while the bound leaves it, then what is left, then
// nothing; and their memory from what they may hold together.
TEST(ZipUnpack, MembersTakeTheirRoomsFromTheBoundInTurn) {
  UnpackBudget budget(2500, 100);
  EXPECT_EQ(budget.Reserve(1000), 1000u);
  EXPECT_EQ(budget.Reserve(0), 0u);
  EXPECT_EQ(budget.Reserve(1000), 1000u);
  EXPECT_EQ(budget.Reserve(1000), 500u);
  EXPECT_EQ(budget.Reserve(1000), 0u);
  EXPECT_EQ(budget.Reserved(), 2500u);
  EXPECT_TRUE(budget.TakeMemory(60));
  EXPECT_FALSE(budget.TakeMemory(50)) << "more than is left";
  EXPECT_TRUE(budget.TakeMemory(40)) << "a refusal takes nothing";
  EXPECT_FALSE(budget.TakeMemory(1));

  // The bound as its text says it: small bounds in KiB or bytes, not "0 MiB".
  for (const auto& [bound, text] : {std::pair{kMinimumUnpackBound, "64 MiB"}, std::pair{std::uint64_t{2500}, "2 KiB"},
                                    std::pair{std::uint64_t{1000}, "1000 bytes"}}) {
    try {
      UnpackBudget(bound).RaisePassed();
    } catch (const IoError& e) {
      EXPECT_EQ(e.Message(), "Unpacks to more than " + std::string(text) + ", the bound for an archive of this size");
    }
  }

  // Reading stops one byte past the member's room, and what it read goes,
  // whether it was kept in memory or in a file.
  TempFolder src;
  const std::string big(300000, 'x');
  test::WriteZip(src / "one.zip", {ZipMember("a.fb2", big)});
  const ListedMember member = Listed(src / "one.zip", "a.fb2");
  for (const std::uint64_t memoryLimit : {std::uint64_t{0}, kInMemory}) {
    for (const std::uint64_t bound : {std::uint64_t{0}, std::uint64_t{1000}, big.size() - 1, big.size()}) {
      SCOPED_TRACE(std::to_string(memoryLimit) + " in memory, bound " + std::to_string(bound));
      Destination dest;
      MemberUnpacking how = dest.How(memoryLimit);
      how.Bound = bound;
      const UnpackedMember unpacked = UnpackMember(src / "one.zip", member, how);
      EXPECT_EQ(FailureOf(unpacked), "");
      EXPECT_EQ(unpacked.PassedBound, bound < big.size());
      if (unpacked.PassedBound) {
        EXPECT_EQ(unpacked.Spent, bound + 1);
        EXPECT_EQ(unpacked.Bytes, "");
        EXPECT_FALSE(unpacked.File);
        EXPECT_EQ(dest.Files(), Tree{});
      } else {
        EXPECT_EQ(unpacked.Spent, big.size());
      }
    }
  }

  // An archive gets 64 MiB or 100 times its size.
  EXPECT_EQ(UnpackBoundFor(src / "one.zip"), kMinimumUnpackBound);
  test::WriteFile(src / "big.zip", std::string(1000000, 'z'));
  EXPECT_EQ(UnpackBoundFor(src / "big.zip"), 100000000u);
}

// Header sizes can lie. A member whose data runs past its declared size
// fails there, with the text of a stored member that libzip fails at its
// end, and keeps nothing: what it writes is bounded by what it declares. One
// whose data ends before its declared size is read as libzip reads it.
TEST(ZipUnpack, AMemberWhoseDataRunsPastItsDeclaredSizeFailsThere) {
  TempFolder src;
  const std::string archive = src / "lying.zip";
  const std::string blanks(300000, ' ');
  test::WriteZip(archive, {ZipMember("deflated.fb2", blanks).Declaring(1000),
                           ZipMember("stored.fb2", blanks).Stored().Declaring(1000),
                           ZipMember("short.fb2", std::string(1000, 's')).Declaring(300000)});
  for (std::uint64_t memoryLimit : {std::uint64_t{0}, kInMemory}) {
    SCOPED_TRACE(memoryLimit);
    for (const char* name : {"deflated.fb2", "stored.fb2"}) {
      SCOPED_TRACE(name);
      Destination dest;
      const UnpackedMember unpacked = UnpackMember(archive, Listed(archive, name), dest.How(memoryLimit));
      EXPECT_EQ(FailureOf(unpacked), "EBadZipFile: Not a valid zip file!");
      EXPECT_EQ(unpacked.Spent, 1001u) << "read no further than a byte past the declared size";
      EXPECT_EQ(unpacked.Bytes, "");
      EXPECT_EQ(dest.Files(), Tree{});
    }
    Destination dest;
    const UnpackedMember shorter = UnpackMember(archive, Listed(archive, "short.fb2"), dest.How(memoryLimit));
    EXPECT_EQ(FailureOf(shorter), "");
    EXPECT_EQ(shorter.File ? ReadFile(shorter.File->Path()) : shorter.Bytes, std::string(1000, 's'));
  }
}

// What may go into a folder leaves its file system 1 GiB free, or 5 % of it
// when that is less, measured once: the members take their rooms from it in
// turn, and one that does not fit fails and takes none.
TEST(ZipUnpack, MembersForAFolderLeaveItsFileSystemTheReserve) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kLarge = 100 * 1024 * kMiB, kSmall = 10 * 1024 * kMiB;
  struct Case {
    const char* What;
    std::optional<sys::DiskSpace> Space;
    std::vector<std::uint64_t> Takes;
    std::vector<std::string> Outcomes;  // "" for a member that fits
  } cases[] = {
      {"1 GiB stays free on a large disk",
       sys::DiskSpace{kLarge, 1024 * kMiB + 1000},
       {600, 400, 1},
       {"", "", "1024 MiB"}},
      {"5 % of a small disk", sys::DiskSpace{kSmall, 512 * kMiB + 1000}, {1000, 1}, {"", "512 MiB"}},
      {"a member that does not fit takes nothing",
       sys::DiskSpace{kSmall, 512 * kMiB + 1000},
       {1500, 1000},
       {"512 MiB", ""}},
      {"less than the reserve already", sys::DiskSpace{kSmall, 100 * kMiB}, {0, 1}, {"", "512 MiB"}},
      {"a reserve under 1 MiB in KiB", sys::DiskSpace{16 * kMiB, 16 * kMiB}, {16 * kMiB}, {"819 KiB"}},
      {"and under 1 KiB in bytes", sys::DiskSpace{10000, 9000}, {8500, 1}, {"", "500 bytes"}},
      {"no figures: nothing refused", std::nullopt, {kLarge, kLarge}, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Tree asked;
    FolderRoom room("/some/folder/", [&](const std::string& folder) {
      asked.push_back(folder);
      return c.Space;
    });
    EXPECT_EQ(asked, Tree{"/some/folder/"});
    for (std::size_t i = 0; i < c.Takes.size(); ++i) {
      std::string outcome;
      try {
        room.Take(c.Takes[i]);
      } catch (const IoError& e) {
        outcome = e.Message();
      }
      EXPECT_EQ(outcome, c.Outcomes[i].empty()
                             ? ""
                             : "Unpacking would leave less than " + c.Outcomes[i] + " free where the work folder is")
          << "member " << i;
    }
  }
  // Without a probe, the file system's own figures.
  TempFolder folder;
  FolderRoom real(folder.Path());
  EXPECT_NO_THROW(real.Take(0));
  EXPECT_THROW(real.Take(~std::uint64_t{0}), IoError);
}

// Bytes of an archive with two stored members, made by zipfile.
std::string TwoMemberArchive(const TempFolder& src) {
  std::string path = src / "good.zip";
  test::WriteZip(path,
                 {ZipMember("first.fb2", "first book").Stored(), ZipMember("second.fb2", "second book").Stored()});
  return ReadFile(path);
}

TEST(ZipUnpack, DamagedArchivesRaiseTheirOwnFailure) {
  TempFolder src;
  const std::string good = TwoMemberArchive(src);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string bytes = good;
    size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos);
    return bytes.replace(at, from.size(), to);
  };
  struct Case {
    const char* What;
    std::string Bytes;
    const char* Failure;
  } cases[] = {
      {"not an archive", "just some text, long enough to look like something", "EIncompleteZip: Incomplete Zip File"},
      {"an empty file", "", "EIncompleteZip: Incomplete Zip File"},
      {"cut short", good.substr(0, good.size() - 30), "EIncompleteZip: Incomplete Zip File"},
      {"a damaged central directory", replaced(std::string("PK\x01\x02", 4), "XXXX"),
       "EBadZipFile: Not a valid zip file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    test::WriteFile(src / "case.zip", c.Bytes);
    try {
      ListMembers(src / "case.zip");
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.Label()) + ": " + e.Message(), c.Failure);
    }
  }

  // A CRC error shows only once the member's data is read: the member before
  // it unpacks, and it fails without keeping anything.
  test::WriteFile(src / "crc.zip", replaced("second book", "sec0nd book"));
  for (std::uint64_t memoryLimit : {std::uint64_t{0}, kInMemory}) {
    SCOPED_TRACE(memoryLimit);
    Destination dest;
    UnpackedMember first = UnpackMember(src / "crc.zip", Listed(src / "crc.zip", "first.fb2"), dest.How(memoryLimit));
    EXPECT_EQ(FailureOf(first), "");
    first = {};
    const UnpackedMember second =
        UnpackMember(src / "crc.zip", Listed(src / "crc.zip", "second.fb2"), dest.How(memoryLimit));
    EXPECT_EQ(FailureOf(second), "EBadZipFile: Not a valid zip file!");
    EXPECT_FALSE(second.FailedBeforeData);
    EXPECT_EQ(second.Spent, std::string("second book").size());
    EXPECT_EQ(second.Bytes, "");
    EXPECT_EQ(dest.Files(), Tree{}) << "no half-written member";
  }
}

TEST(ZipUnpack, SystemFailuresCarryTheSystemsText) {
  TempFolder src;
  test::MakeFolders(src / "folder.zip");
  for (const auto& [archive, message] :
       {std::pair{src / "missing.zip", "No such file or directory"}, std::pair{src / "folder.zip", "Is a directory"}}) {
    SCOPED_TRACE(archive);
    try {
      ListMembers(archive);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_STREQ(e.Label(), "EInOutError");
      EXPECT_EQ(e.Message(), message);
    }
  }

  // The folder for the member's file cannot be made: before any data for a
  // member that goes to a file from the start, on the way for one that
  // outgrows its memory. An archive gone since it was listed fails too.
  TwoMemberArchive(src);
  const ListedMember member = Listed(src / "good.zip", "second.fb2");
  test::WriteFile(src / "file", "in the way");
  struct Case {
    const char* What;
    std::string Archive;
    std::uint64_t MemoryLimit;
    const char* Failure;
    bool BeforeData;
  } cases[] = {
      {"a file where the folder goes", src / "good.zip", 0, "EInOutError: File exists", true},
      {"spilled where the folder cannot be", src / "good.zip", 5, "EInOutError: File exists", false},
      {"the archive gone", src / "missing.zip", kInMemory, "EInOutError: No such file or directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    MemberUnpacking how;
    how.MemoryLimit = c.MemoryLimit;
    how.Folder = src / "file/work/";
    const UnpackedMember unpacked = UnpackMember(c.Archive, member, how);
    EXPECT_EQ(FailureOf(unpacked), c.Failure);
    EXPECT_EQ(unpacked.FailedBeforeData, c.BeforeData);
  }
}

}  // namespace
}  // namespace inkweave::zip
