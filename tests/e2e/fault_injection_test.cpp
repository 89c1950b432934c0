// Failures of the file system in the middle of a run: for every n, the n-th
// call of the run that writes to the file system fails (as on a full disk),
// over a small library with an archive as input, /Z and /F, whose outputs of
// an earlier run are redone in another mode. Whatever fails, the run loses
// nothing: every source and every earlier output is as it was or is the new
// output whole, no temporary file or work folder is left, and a run whose
// outputs are not all there says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/faults.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

namespace stdfs = std::filesystem;

const std::vector<std::string> kRedo{"/Z", "/F", "/2", "lib"};

// A Python string literal of bytes that hold no quote or backslash.
std::string PythonString(const std::string& text) { return "'" + text + "'"; }

std::string NoteBook(const std::string& author, const std::string& title) { return SmallBook(title, "", author); }

std::string PlainBook(const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook "
         "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
         "<description><title-info><author><last-name>Plain</last-name></author><book-title>" +
         title + "</book-title></title-info></description><body><p>No notes.</p></body></FictionBook>\n";
}

// What each file below root holds, by relative path: an archive by its
// members' names and contents (their times differ from run to run), any
// other file by its bytes, both as hashes. Read in one go by Python.
std::map<std::string, std::string> Contents(const std::string& root) {
  const std::string listing = RunPython(
      "import hashlib, os, zipfile\n"
      "root = " +
      PythonString(root) +
      "\n"
      "for folder, _, names in sorted(os.walk(root)):\n"
      "    for name in sorted(names):\n"
      "        path = os.path.join(folder, name)\n"
      "        digest = hashlib.sha256()\n"
      "        if name.endswith('.zip'):\n"
      "            with zipfile.ZipFile(path) as archive:\n"
      "                for member in archive.infolist():\n"
      "                    digest.update(member.filename.encode() + b'\\0' + archive.read(member) + b'\\0')\n"
      "        else:\n"
      "            digest.update(open(path, 'rb').read())\n"
      "        print(os.path.relpath(path, root) + '\\t' + digest.hexdigest())\n");
  std::map<std::string, std::string> files;
  for (const std::string& line : Lines(listing)) {
    const std::size_t tab = line.rfind('\t');
    files[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return files;
}

// A run in folder with the faults and the number of workers given (0: as
// many as the program takes).
RunResult RunIn(const std::string& folder, const Faults& faults, int workers = 0) {
  MakeFolders(folder + "tmp");
  RunOptions options;
  options.WorkingDir = folder;
  options.Env["TMPDIR"] = folder + "tmp";
  if (workers > 0) options.Env["INKWEAVE_JOBS"] = std::to_string(workers);
  InjectFaults(faults, options);
  return RunInkweave(kRedo, options);
}

void CopyTree(const std::string& from, const std::string& to) {
  stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
}

TEST(FaultInjection, NoFailedWriteLosesOrTearsAnything) {
  if (const std::optional<std::string> whyNot = WhyNoFaults()) GTEST_SKIP() << *whyNot;
  TempFolder work;
  // The library, and its outputs of an earlier run in mode 1.
  const std::string prepared = work / "prepared/";
  WriteFile(prepared + "lib/a.fb2", NoteBook("Alpha", "First"));
  WriteFile(prepared + "lib/plain.fb2", PlainBook("Unchanged"));
  WriteZip(prepared + "lib/b.zip",
           {ZipMember("inner/b.fb2", NoteBook("Beta", "Second")), ZipMember("c.fb2", NoteBook("Gamma", "Third")),
            ZipMember("same.fb2", PlainBook("Unchanged in the archive"))});
  RunOptions firstRun;
  firstRun.WorkingDir = prepared;
  firstRun.Env["TMPDIR"] = work.Path();
  ASSERT_EQ(Lines(RunInkweave({"/Z", "/F", "/1", "lib"}, firstRun).Out).size(), 1u) << "the earlier run went through";

  // The run without a failure, counting the calls that could fail.
  const std::string reference = work / "reference/";
  CopyTree(prepared, reference);
  RunResult clean = RunIn(reference, {.WriteCountFile = work / "count"});
  ASSERT_EQ(Lines(clean.Out).size(), 1u) << clean.Out;
  const std::map<std::string, std::string> expected = Contents(reference + "lib/");
  const std::map<std::string, std::string> earlier = Contents(prepared + "lib/");
  const long count = std::stol(ReadFile(work / "count"));
  ASSERT_GT(count, 20) << "the run writes";

  for (long n = 1; n <= count; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(count) + " fails");
    const std::string scene = work / ("run-" + std::to_string(n) + "/");
    CopyTree(prepared, scene);
    const TreeSnapshot before = SnapshotTree(scene + "lib/");

    RunResult result = RunIn(scene, {.FailingWrite = n});
    // A run that printed more than its banner met a failure, and says so in
    // its exit code too.
    EXPECT_EQ(result.ExitCode, Lines(result.Out).size() == 1 ? 0 : 1) << result.Out;
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(ListTree(scene + "tmp/"), std::vector<std::string>{}) << "no work folder left";

    const TreeSnapshot after = SnapshotTree(scene + "lib/");
    const std::map<std::string, std::string> now = Contents(scene + "lib/");
    for (const auto& [path, content] : now) {
      EXPECT_EQ(path.find(".inkweave-"), std::string::npos) << path << " is a temporary file left behind";
      auto wanted = expected.find(path);
      auto old = earlier.find(path);
      const bool whole = wanted != expected.end() && wanted->second == content;
      const bool asBefore = old != earlier.end() && old->second == content;
      EXPECT_TRUE(whole || asBefore) << path << " is neither as it was nor the new output whole";
    }
    for (const auto& [path, content] : earlier) {
      EXPECT_EQ(now.count(path), 1u) << path << " is gone";
    }
    for (const auto& [path, signature] : before) {
      if (expected.count(path) == 0 && path.back() != '/') {
        EXPECT_EQ(after.at(path), signature) << path << " is a source and changed";
      }
    }
    if (now != expected) {
      EXPECT_NE(result.Out.find(" error "), std::string::npos) << "outputs are missing but nothing says so:\n"
                                                               << result.Out;
    }
    stdfs::remove_all(scene);
  }
}

// A worker thread the system will not start (as at a limit on processes):
// the run says so once on standard error and goes on with the workers that
// started, or on its own thread when none did. Its console and its files are
// those of a run on one thread, and it leaves no work folder.
TEST(FaultInjection, WorkersThatCannotStartLeaveTheWorkToTheOthers) {
  if (const std::optional<std::string> whyNot = WhyNoFaults()) GTEST_SKIP() << *whyNot;
  TempFolder work;
  const std::string prepared = work / "prepared/";
  for (int i = 0; i < 8; ++i) WriteFile(prepared + "lib/" + std::to_string(i) + ".fb2", NoteBook("Author", "Book"));
  WriteFile(prepared + "lib/plain.fb2", PlainBook("Unchanged"));
  WriteZip(prepared + "lib/shelf.zip", {ZipMember("inner/b.fb2", NoteBook("Beta", "Second"))});

  const std::string reference = work / "reference/";
  CopyTree(prepared, reference);
  const RunResult one = RunIn(reference, {}, 1);
  ASSERT_EQ(one.Err, "");
  const std::map<std::string, std::string> expected = Contents(reference + "lib/");

  struct Case {
    long FailingThread;
    const char* Note;
  } cases[] = {
      {1, "inkweave: could not start 8 of 8 workers: Resource temporarily unavailable; going on with 1\n"},
      {3, "inkweave: could not start 6 of 8 workers: Resource temporarily unavailable; going on with 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("thread " + std::to_string(c.FailingThread) + " fails");
    const std::string scene = work / ("run-" + std::to_string(c.FailingThread) + "/");
    CopyTree(prepared, scene);
    const RunResult result = RunIn(scene, {.FailingThread = c.FailingThread}, 8);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.Err, c.Note);
    EXPECT_EQ(result.Out, one.Out);
    EXPECT_EQ(Contents(scene + "lib/"), expected);
    EXPECT_EQ(ListTree(scene + "tmp/"), std::vector<std::string>{}) << "no work folder left";
  }
}

}  // namespace
}  // namespace inkweave::test
