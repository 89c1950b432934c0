// Input archives against the limits of unpacking, run through the built
// binary: the bound of what an archive unpacks holds for the archive as a
// whole, however many workers unpack its members side by side.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_e2e_fixture.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Eight members of 70 MiB of blanks, each more than the books of an archive
// may hold in memory, behind 1.5 MiB of noise that makes the archive large
// enough for two of them to fit its bound (100 times its size). They take
// their rooms in the archive's order: the first two are unpacked into the
// work folder, the third passes the bound and fails the archive with the
// bound's own line, and the work folder never holds more than the bound,
// whatever the number of workers; the book after the archive is done.
TEST_F(ZipRunTest, AnArchiveUnpacksNoMoreThanItsBoundWhateverTheWorkers) {
  RunPython(
      "import os, zipfile\n"
      "with zipfile.ZipFile('" +
      books_ + "1-bomb.zip" +
      "', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:\n"
      "    z.writestr(zipfile.ZipInfo('noise.txt'), os.urandom(3 << 19))\n"
      "    blanks = b' ' * (70 << 20)\n"
      "    for i in range(8): z.writestr('m%d.fb2' % i, blanks)\n");
  WriteFile(books_ + "2-book.fb2", SmallBook("After"));
  const std::uint64_t bound = std::filesystem::file_size(books_ + "1-bomb.zip") * 100;
  ASSERT_GT(bound, 140 * kMiB + (3 << 19));
  ASSERT_LT(bound, 210 * kMiB);
  for (const char* workers : {"1", "4"}) {
    SCOPED_TRACE(std::string(workers) + " workers");
    RunOptions options;
    options.Env["INKWEAVE_JOBS"] = workers;
    FolderSizeSampler workFolder(tmp_.Path());
    const RunResult result = Run({books_}, 1, options);
    EXPECT_LE(workFolder.Peak(), bound);
    ExpectFailureLines(result, {books_ + "1-bomb.zip unzip error : Unpacks to more than " +
                                std::to_string(bound / kMiB) + " MiB, the bound for an archive of this size"});
    EXPECT_TRUE(Exists(books_ + "2-book.UnNotes.fb2"));
  }
}

}  // namespace
}  // namespace inkweave::test
