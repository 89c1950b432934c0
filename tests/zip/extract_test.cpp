#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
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

// A work folder inside a private parent, so that anything written beside it shows.
struct Destination {
  TempFolder Parent;
  std::string Folder = Parent / "work/";
  Destination() { test::MakeFolders(Folder); }
};

mode_t Permissions(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

time_t ModificationTime(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
  tm local{};
  local.tm_year = y - 1900, local.tm_mon = mo - 1, local.tm_mday = d;
  local.tm_hour = h, local.tm_min = mi, local.tm_sec = s, local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(ZipExtract, SelectsByTheStoredPathAndKeepsTheStoredFolders) {
  TempFolder src;
  std::string archive = src / "books.zip";
  test::WriteZip(archive, {
                              test::ZipMember("a.fb2", "A"),
                              test::ZipMember("books/", "").Mode(040755),
                              test::ZipMember("books/b.fb2", "B"),
                              test::ZipMember("deep/er/c.FB2", "C"),
                              test::ZipMember("README", "no full stop: stays in the archive"),
                              test::ZipMember("v1.2/notes", "the stop is in the folder"),
                              test::ZipMember("win\\d.fb2", "D").Mode(0),
                              test::ZipMember("empty-folder/", "").Dos(0x10),
                          });
  Destination dest;
  EXPECT_EQ(ExtractArchive(archive, dest.Folder), 5);
  EXPECT_EQ(ListTree(dest.Folder), (Tree{"a.fb2", "books/", "books/b.fb2", "deep/", "deep/er/", "deep/er/c.FB2",
                                         "v1.2/", "v1.2/notes", "win/", "win/d.fb2"}));
  EXPECT_EQ(ReadFile(dest.Folder + "books/b.fb2"), "B");
  EXPECT_EQ(ReadFile(dest.Folder + "win/d.fb2"), "D");

  Destination masked;
  ExtractSettings upperCase;
  upperCase.Mask = "*.FB2";
  EXPECT_EQ(ExtractArchive(archive, masked.Folder, upperCase), 4) << "the mask ignores letter case";
}

TEST(ZipExtract, KeepsStoredTimesAndPermissions) {
  TempFolder src;
  std::string archive = src / "attrs.zip";
  test::WriteZip(archive, {
                              test::ZipMember("plain.fb2", "1").Time({2001, 2, 3, 4, 5, 6}),
                              test::ZipMember("dos-ro.fb2", "2").Dos(0x01),
                              test::ZipMember("unix-ro.fb2", "3").Mode(0100444),
                              test::ZipMember("setuid.fb2", "4").Mode(0104750),
                              test::ZipMember("unreadable.fb2", "5").Mode(0100000 | 0022),
                          });
  Destination dest;
  ASSERT_EQ(ExtractArchive(archive, dest.Folder), 5);
  EXPECT_EQ(ModificationTime(dest.Folder + "plain.fb2"), LocalTime(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(Permissions(dest.Folder + "plain.fb2"), 0644u);
  EXPECT_EQ(Permissions(dest.Folder + "dos-ro.fb2") & 0222, 0u) << "read-only stays read-only";
  EXPECT_EQ(Permissions(dest.Folder + "unix-ro.fb2"), 0444u);
  EXPECT_EQ(Permissions(dest.Folder + "setuid.fb2"), 0750u) << "no set-id bits";
  EXPECT_EQ(Permissions(dest.Folder + "unreadable.fb2"), 0422u) << "the owner can always read";
}

// Members that cannot be unpacked are told of, with libzip's words for why,
// and the rest of the archive is unpacked all the same.
TEST(ZipExtract, MembersThatCannotBeUnpackedAreToldOfAndSkipped) {
  TempFolder src;
  test::WriteFile(src / "secret.fb2", "secret");
  test::WriteFile(src / "open.fb2", "open");
  test::RunOptions inSrc;
  inSrc.WorkingDir = src.Path();
  ASSERT_EQ(test::RunProgram({"zip", "-q", "-P", "password", "mixed.zip", "secret.fb2"}, inSrc).ExitCode, 0);
  ASSERT_EQ(test::RunProgram({"zip", "-q", "mixed.zip", "open.fb2"}, inSrc).ExitCode, 0);
  // A member compressed by a method nobody implements (97, WavPack): the
  // method field of both its headers says so.
  test::WriteZip(src / "odd.zip", {test::ZipMember("odd.fb2", "odd").Stored(), test::ZipMember("b.fb2", "b")});
  test::RunPython("import struct\npath = '" + src / "odd.zip" +
                  "'\ndata = bytearray(open(path, 'rb').read())\n"
                  "struct.pack_into('<H', data, 8, 97)\n"
                  "central = data.find(b'PK\\x01\\x02')\nstruct.pack_into('<H', data, central + 10, 97)\n"
                  "open(path, 'wb').write(data)\n");
  const std::pair<std::string, Tree> cases[] = {
      {"mixed.zip", Tree{"secret.fb2: No password provided"}},
      {"odd.zip", Tree{"odd.fb2: Compression method not supported"}},
  };
  for (const auto& [archive, told] : cases) {
    SCOPED_TRACE(archive);
    Tree skipped;
    ExtractSettings settings;
    settings.ReportSkipped = [&](const std::string& member, const std::string& reason) {
      skipped.push_back(member + ": " + reason);
    };
    Destination dest;
    EXPECT_EQ(ExtractArchive(src / archive, dest.Folder, settings), 1);
    EXPECT_EQ(ListTree(dest.Folder).size(), 1u);
    EXPECT_EQ(skipped, told);
  }
}

TEST(ZipExtract, ReadsUnflaggedNamesAsCp866AndFlaggedOnesAsUtf8) {
  TempFolder src;
  std::string archive = src / "names.zip";
  test::WriteZip(archive, {
                              test::ZipMember("", "1").Raw(test::PythonCp866("Книга первая.fb2")),
                              test::ZipMember("Война и мир.fb2", "2"),  // flagged by zipfile
                              test::ZipMember("Ελληνικά.fb2", "3"),
                              test::ZipMember("Ёж.fb2", "4").Raw("Zh.fb2").UnicodePathField(),
                          });
  Destination dest;
  ASSERT_EQ(ExtractArchive(archive, dest.Folder), 4);
  EXPECT_EQ(ListTree(dest.Folder), (Tree{"Ελληνικά.fb2", "Ёж.fb2", "Война и мир.fb2", "Книга первая.fb2"}));
}

// Zip tools on Unix store UTF-8 names without the flag; DOS and Windows tools
// store CP866. Only a name from a Unix tool that is valid UTF-8 is read as such.
TEST(ZipExtract, ReadsUnflaggedUtf8NamesFromUnixToolsAsUtf8) {
  TempFolder src;
  std::string archive = src / "unix.zip";
  test::WriteZip(archive, {
                              test::ZipMember("", "1").Raw("Сказка.fb2"),  // as Info-ZIP zip on Linux writes it
                              test::ZipMember("", "2").Raw(test::PythonCp866("раз.fb2")).Dos(0),
                              test::ZipMember("", "3").Raw(test::PythonCp866("Два.fb2")),
                          });
  Destination dest;
  ASSERT_EQ(ExtractArchive(archive, dest.Folder), 3);
  EXPECT_EQ(ListTree(dest.Folder), (Tree{"Два.fb2", "Сказка.fb2", "раз.fb2"}));
}

TEST(ZipExtract, AsksBeforeReplacingAFileOfTheSameStoredPath) {
  TempFolder src;
  std::string archive = src / "twice.zip";
  test::WriteZip(archive, {
                              test::ZipMember("one/a.fb2", "first").Mode(0100444),
                              test::ZipMember("two/a.fb2", "elsewhere"),
                              test::ZipMember("one\\a.fb2", "second").Mode(0),
                              test::ZipMember("b.fb2", "alone"),
                          });
  struct Case {
    const char* What;
    int Answer;  // -1: no question wired
    const char* Kept;
  } cases[] = {{"yes replaces, a read-only file too", 1, "second"},
               {"no skips the member", 0, "first"},
               {"without a question: replace", -1, "second"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Destination dest;
    std::vector<std::string> asked;
    ExtractSettings settings;
    if (c.Answer >= 0) {
      settings.ReplaceExisting = [&](const std::string& name) {
        asked.push_back(name);
        return c.Answer == 1;
      };
    }
    ExtractArchive(archive, dest.Folder, settings);
    EXPECT_EQ(ReadFile(dest.Folder + "one/a.fb2"), c.Kept);
    EXPECT_EQ(ReadFile(dest.Folder + "two/a.fb2"), "elsewhere");
    EXPECT_EQ(ListTree(dest.Folder), (Tree{"b.fb2", "one/", "one/a.fb2", "two/", "two/a.fb2"}));
    if (c.Answer >= 0) {
      EXPECT_EQ(asked, (Tree{"one/a.fb2"}));
    }
  }
}

TEST(ZipExtract, NamesThatClimbOutOrAreLinksStayInsideTheFolder) {
  TempFolder src;
  std::string archive = src / "slip.zip";
  std::string absolute = "/tmp/inkweave-zip-slip-" + std::to_string(::getpid()) + ".fb2";
  test::WriteZip(archive, {
                              test::ZipMember("../up.fb2", "1"),
                              test::ZipMember("../../upup.fb2", "2"),
                              test::ZipMember(absolute, "3"),
                              test::ZipMember("..\\..\\back.fb2", "4").Mode(0),
                              test::ZipMember("C:\\drive.fb2", "5").Mode(0),
                              test::ZipMember(".", "6"),
                              test::ZipMember("..", "7"),
                              test::ZipMember("a/..", "8"),
                              test::ZipMember("a/.", "9"),
                              test::ZipMember("link.fb2", "../../outside.fb2").Mode(0120777),
                              test::ZipMember("fifo.fb2", "").Mode(0010644),
                          });
  Destination dest;
  EXPECT_EQ(ExtractArchive(archive, dest.Folder), 5);
  // Levels that lead elsewhere are left out: what remains stays below the folder.
  EXPECT_EQ(ListTree(dest.Parent.Path()), (Tree{"work/", "work/back.fb2", "work/drive.fb2", "work/tmp/",
                                                "work/tmp/inkweave-zip-slip-" + std::to_string(::getpid()) + ".fb2",
                                                "work/up.fb2", "work/upup.fb2"}));
  EXPECT_FALSE(test::Exists(absolute));
  EXPECT_FALSE(test::Exists(src / "outside.fb2"));
}

// A stored folder where a file of the same path was unpacked (or the other
// way round) cannot be made: the extraction fails, and nothing is written
// through what is there.
TEST(ZipExtract, AStoredFolderThatClashesWithAFileFailsTheExtraction) {
  TempFolder src;
  const std::pair<std::vector<test::ZipMember>, const char*> cases[] = {
      {{test::ZipMember("a.fb2", "file"), test::ZipMember("a.fb2/b.fb2", "below")}, "Not a directory"},
      {{test::ZipMember("a.fb2/b.fb2", "below"), test::ZipMember("a.fb2", "file")}, "Is a directory"},
  };
  for (const auto& [members, message] : cases) {
    SCOPED_TRACE(message);
    test::WriteZip(src / "clash.zip", members);
    Destination dest;
    try {
      ExtractArchive(src / "clash.zip", dest.Folder);
      ADD_FAILURE() << "no failure";
    } catch (const IoError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

// What an archive unpacks is bounded in all, across the archives found
// inside it, which share their outer archive's budget.
TEST(ZipExtract, AnArchiveUnpacksNoMoreThanItsBudget) {
  TempFolder src;
  const std::string kilobyte(1000, 'x');
  test::WriteZip(src / "three.zip", {test::ZipMember("a.fb2", kilobyte), test::ZipMember("b.fb2", kilobyte),
                                     test::ZipMember("c.fb2", kilobyte)});
  UnpackBudget budget(2500);
  ExtractSettings settings;
  settings.Budget = &budget;
  Destination dest;
  try {
    ExtractArchive(src / "three.zip", dest.Folder, settings);
    ADD_FAILURE() << "no failure";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Message(), "Unpacks to more than 2500 bytes, the bound for an archive of this size");
  }
  EXPECT_EQ(ListTree(dest.Folder), (Tree{"a.fb2", "b.fb2"})) << "the member past the bound is deleted";

  UnpackBudget shared(3500);
  settings.Budget = &shared;
  Destination first, second;
  EXPECT_EQ(ExtractArchive(src / "three.zip", first.Folder, settings), 3);
  EXPECT_THROW(ExtractArchive(src / "three.zip", second.Folder, settings), IoError);
  EXPECT_EQ(shared.Spent(), 3000u + 1000u);

  // Without a budget of its own, an archive gets 64 MiB or 100 times its size.
  EXPECT_EQ(UnpackBoundFor(src / "three.zip"), kMinimumUnpackBound);
  test::WriteFile(src / "big.zip", std::string(1000000, 'z'));
  EXPECT_EQ(UnpackBoundFor(src / "big.zip"), 100000000u);
}

TEST(ZipExtract, EachMemberLeavesTheFreeSpaceReserve) {
  TempFolder src;
  test::WriteZip(src / "two.zip",
                 {test::ZipMember("a.fb2", std::string(1000, 'a')), test::ZipMember("b.fb2", std::string(1000, 'b'))});
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  struct Case {
    const char* What;
    std::uint64_t Total;
    std::uint64_t Available;  // before the first member; each member takes its 1000 bytes
    Tree Written;
  } cases[] = {
      {"1 GiB stays free on a large disk", 100 * 1024 * kMiB, 1024 * kMiB + 2000, {"a.fb2", "b.fb2"}},
      {"the second member would eat into 1 GiB", 100 * 1024 * kMiB, 1024 * kMiB + 1999, {"a.fb2"}},
      {"5 % of a small disk", 10 * 1024 * kMiB, 512 * kMiB + 1000, {"a.fb2"}},
      {"nothing to spare", 10 * 1024 * kMiB, 512 * kMiB, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Destination dest;
    std::uint64_t available = c.Available;
    ExtractSettings settings;
    settings.DiskSpace = [&](const std::string&) {
      fs::DiskSpace space{c.Total, available};
      available -= 1000;
      return space;
    };
    if (c.Written.size() == 2) {
      EXPECT_EQ(ExtractArchive(src / "two.zip", dest.Folder, settings), 2);
    } else {
      try {
        ExtractArchive(src / "two.zip", dest.Folder, settings);
        ADD_FAILURE() << "no failure";
      } catch (const IoError& e) {
        const std::string reserve = c.Total > 20 * 1024 * kMiB ? "1024" : "512";
        EXPECT_EQ(e.Message(), "Unpacking would leave less than " + reserve + " MiB free where the work folder is");
      }
    }
    EXPECT_EQ(ListTree(dest.Folder), c.Written);
  }
}

// Central directory entries that all point at one member's data: refused
// before anything is written.
TEST(ZipExtract, MembersThatShareTheirDataAreRefused) {
  TempFolder src;
  test::WriteZip(src / "one.zip", {test::ZipMember("a.fb2", std::string(100000, ' '))});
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
  Destination dest;
  try {
    ExtractArchive(src / "bomb.zip", dest.Folder);
    ADD_FAILURE() << "no failure";
  } catch (const BadZipError& e) {
    EXPECT_EQ(e.Message(), "Members share their data in the archive");
  }
  EXPECT_EQ(ListTree(dest.Folder), Tree{});
  Destination good;
  EXPECT_EQ(ExtractArchive(src / "one.zip", good.Folder), 1) << "a member of its own is no overlap";
}

TEST(ZipExtract, AMemberPastTheSizeLimitStopsTheExtractionAndIsDeleted) {
  TempFolder src;
  std::string archive = src / "big.zip";
  test::WriteZip(archive, {
                              test::ZipMember("fits.fb2", std::string(1000, 'a')),
                              test::ZipMember("grows.fb2", std::string(1001, 'b')),
                              test::ZipMember("later.fb2", "never reached"),
                          });
  Destination dest;
  ExtractSettings small;
  small.MemberSizeLimit = 1000;
  try {
    ExtractArchive(archive, dest.Folder, small);
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_STREQ(e.Label(), "EInOutError");
    EXPECT_EQ(e.Message(), "File too large");
  }
  EXPECT_EQ(ListTree(dest.Folder), (Tree{"fits.fb2"}));
}

// Bytes of an archive with two stored members, made by zipfile.
std::string TwoMemberArchive(const TempFolder& src) {
  std::string path = src / "good.zip";
  test::WriteZip(path, {test::ZipMember("first.fb2", "first book").Stored(),
                        test::ZipMember("second.fb2", "second book").Stored()});
  return ReadFile(path);
}

TEST(ZipExtract, DamagedArchivesRaiseTheirOwnFailure) {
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
    const char* ClassName;
    const char* Message;
    Tree Left;  // what the folder holds afterwards
  } cases[] = {
      {"not an archive",
       "just some text, long enough to look like something",
       "EIncompleteZip",
       "Incomplete Zip File",
       {}},
      {"an empty file", "", "EIncompleteZip", "Incomplete Zip File", {}},
      {"cut short", good.substr(0, good.size() - 30), "EIncompleteZip", "Incomplete Zip File", {}},
      {"a damaged central directory",
       replaced(std::string("PK\x01\x02", 4), "XXXX"),
       "EBadZipFile",
       "Not a valid zip file!",
       {}},
      {"a CRC error in the second member",
       replaced("second book", "sec0nd book"),
       "EBadZipFile",
       "Not a valid zip file!",
       {"first.fb2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string path = src / "case.zip";
    test::WriteFile(path, c.Bytes);
    Destination dest;
    try {
      ExtractArchive(path, dest.Folder);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_STREQ(e.Label(), c.ClassName);
      EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_EQ(ListTree(dest.Folder), c.Left) << "no half-written member";
  }
}

TEST(ZipExtract, SystemFailuresCarryTheSystemsText) {
  TempFolder src;
  test::MakeFolders(src / "folder.zip");
  TwoMemberArchive(src);
  Destination dest;
  struct Case {
    std::string Archive;
    std::string Folder;
    const char* Message;
  } cases[] = {
      {src / "missing.zip", dest.Folder, "No such file or directory"},
      {src / "folder.zip", dest.Folder, "Is a directory"},
      {src / "good.zip", src / "no-such-folder/", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Archive);
    try {
      ExtractArchive(c.Archive, c.Folder);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_STREQ(e.Label(), "EInOutError");
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

}  // namespace
}  // namespace inkweave::zip
