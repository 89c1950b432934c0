#include "input/zip_input.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "core/text.h"
#include "input/zip_replace_prompt.h"
#include "sys/fs.h"
#include "zip/archive.h"

namespace inkweave {

namespace {

// Members unpacked by one job of an archive of several: enough for the job to
// outweigh opening the archive again, few enough to spread over the workers.
constexpr std::size_t kMembersPerJob = 16;
constexpr std::uint64_t kBytesPerJob = std::uint64_t{4} << 20;

void WriteUnzipError(Console& console, Report& report, const std::string& archivePath, const std::string& message) {
  console.WriteLine(Console::Path(archivePath) + " unzip error : " + console.Message(message));
  report.ExitStatus = kStatusUnzipFailed;
}

// The unzip error line, written in its turn among the books' results.
void ReportUnzipError(Unpacking& unpacking, const std::string& archivePath, const std::string& message) {
  Console& console = unpacking.RunConsole;
  Report& report = unpacking.RunReport;
  unpacking.Order.InTurn(
      [&console, &report, archivePath, message] { WriteUnzipError(console, report, archivePath, message); });
}

// The replace question, asked below the lines of every book before it.
zip::ReplaceQuestion QuestionInTurn(Unpacking& unpacking) {
  zip::ReplaceQuestion ask = ConsoleReplaceQuestion(unpacking.RunConsole, unpacking.Input);
  return [&unpacking, ask](const std::string& name) {
    unpacking.Order.Settle();
    return ask(name);
  };
}

// The archive being walked, as its members and the books from them share it.
struct ArchiveInHand {
  Unpacking& Run;
  const BookSource& Source;
  std::string File;   // the file read: the archive on disk, or where a worker unpacked it
  std::string Shown;  // the archive as the user knows it
  std::shared_ptr<WorkFolderScope> WorkFolder;
  std::shared_ptr<zip::UnpackBudget> Budget;
};

// The archive opened once by each worker that unpacks some of its members,
// and kept open while any of its jobs is in hand.
class ReadersByWorker {
 public:
  explicit ReadersByWorker(std::string file) : file_(std::move(file)) {}

  zip::MemberReader& For(int worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<zip::MemberReader>& reader = readers_[worker];
    if (!reader) reader = std::make_unique<zip::MemberReader>(file_);
    return *reader;
  }

 private:
  std::string file_;
  std::mutex mutex_;
  std::map<int, std::unique_ptr<zip::MemberReader>> readers_;
};

// A member of the archive, unpacked by a worker. What went wrong is raised
// again on the walk's thread, in the order in which unpacking the archive
// member by member would have met it.
class Member final : public ArchiveMember {
 public:
  Member(const ArchiveInHand& archive, zip::ListedMember listed, zip::MemberUnpacking how, std::uint64_t parked)
      : run_(archive.Run),
        file_(archive.File),
        shown_(archive.Shown),
        budget_(archive.Budget),
        inMemory_(archive.Run.MembersInMemory),
        listed_(std::move(listed)),
        how_(std::move(how)),
        parked_(parked) {}
  ~Member() override { *inMemory_ -= parked_; }
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  const zip::ListedMember& Listed() const { return listed_; }

  std::uint64_t DeclaredSize() const override { return listed_.DeclaredSize; }
  std::uint64_t MemoryOfItsJob() const override {
    return parked_ == 0 && how_.MemoryLimit > 0 ? listed_.DeclaredSize : 0;
  }

  bool Unpack() override {
    if (!unpacked_) UnpackWith(nullptr);
    return placed_ || (!data_.Failure && data_.Spent <= how_.Bound);
  }

  // Unpacked through reader, an archive its job opened once for all its
  // members; null: the archive opened for this member alone.
  void UnpackWith(zip::MemberReader* reader) {
    data_ = reader != nullptr ? reader->Unpack(listed_, how_) : zip::UnpackMember(file_, listed_, how_);
    unpacked_ = true;
  }

  const std::string* Bytes() const override { return data_.File ? nullptr : &data_.Bytes; }
  std::string File() const override { return data_.File ? data_.File->Path() : std::string(); }

  bool ReportFailure() override {
    if (placed_) return false;
    const auto failure = CatchFailure([&] {
      RaiseBeforeData();
      RaiseForData();
    });
    if (failure) WriteUnzipError(run_.RunConsole, run_.RunReport, shown_, failure->Message);
    return failure.has_value();
  }

  // What came before the member's data: its folder or the room for it.
  void RaiseBeforeData() const {
    if (data_.FailedBeforeData) std::rethrow_exception(data_.Failure);
  }
  // Its data counted against the archive's budget, then what reading it met.
  void RaiseForData() {
    budget_->Spend(data_.Spent);
    if (data_.Failure) std::rethrow_exception(data_.Failure);
    placed_ = true;
  }

 private:
  Unpacking& run_;
  std::string file_;
  std::string shown_;
  std::shared_ptr<zip::UnpackBudget> budget_;
  std::shared_ptr<std::atomic<std::uint64_t>> inMemory_;
  zip::ListedMember listed_;
  zip::MemberUnpacking how_;
  std::uint64_t parked_;  // counted in MembersInMemory until it goes
  zip::UnpackedMember data_;
  bool unpacked_ = false;
  bool placed_ = false;  // met in its turn with nothing wrong
};

// The folder the members would have been unpacked into: what each level
// holds, by name, in the order a listing of the folder gives.
struct Level {
  std::map<std::string, Level> Folders;
  std::map<std::string, std::shared_ptr<Member>> Files;
};

class ArchiveWalk {
 public:
  ArchiveWalk(ArchiveInHand archive, const InputHandlers& handlers)
      : archive_(std::move(archive)), handlers_(handlers) {}

  // A book alone in an archive on disk: unpacked by the worker that works it
  // out, its failure reported in the book's turn.
  void HandOnAlone(const zip::ListedMember& listed) {
    const bool fits = listed.DeclaredSize > 0 && listed.DeclaredSize <= archive_.Run.MemberMemory;
    auto member = std::make_shared<Member>(archive_, listed, How(listed, fits ? listed.DeclaredSize : 0), 0);
    HandOn(listed.Target, member);
  }

  // Any other archive: its members unpacked on the workers, met in the
  // archive's order as unpacking it into a folder would meet them, then
  // walked.
  void UnpackAndWalk(const std::vector<zip::ListedMember>& listed) {
    std::vector<std::shared_ptr<Member>> members;
    members.reserve(listed.size());
    for (const zip::ListedMember& one : listed) members.push_back(one.Unreadable ? nullptr : Plan(one));
    if (const std::shared_ptr<std::latch> unpacked = SubmitUnpacking(members)) {
      // An archive on disk has its budget to itself: the walk waits for its
      // members' jobs alone, while the books before them go on being worked
      // out, and committed as they are done: a book whose work waits for room
      // in memory may wait for those commits before the unpacking gets a
      // worker. One inside an archive shares the outer one's budget with the
      // books before it, whose commits spend it: those come first.
      if (archive_.Source.FromArchive) {
        archive_.Run.Order.Settle();
      } else {
        archive_.Run.Order.CommitUntil([&unpacked] { return unpacked->try_wait(); });
      }
    }
    Level root;
    std::map<std::string, bool> taken;  // every path made so far, true for a folder
    const zip::ReplaceQuestion ask = QuestionInTurn(archive_.Run);
    const auto failure = CatchFailure([&] {
      for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].Unreadable) {
          ReportUnzipError(archive_.Run, archive_.Shown, listed[i].StoredPath + ": " + *listed[i].Unreadable);
        } else {
          Place(members[i], taken, ask, root);
        }
      }
    });
    members.clear();
    if (failure) {
      ReportUnzipError(archive_.Run, archive_.Shown, failure->Message);
      return;
    }
    Walk(root, "");
  }

 private:
  zip::MemberUnpacking How(const zip::ListedMember& listed, std::uint64_t memoryLimit) const {
    zip::MemberUnpacking how;
    how.MemoryLimit = memoryLimit;
    how.Folder = archive_.WorkFolder->Folder();
    const std::string name = fs::FileNamePart(listed.Target);
    how.KeepBytes = IsBookName(name) || UpperExtension(name) == ".ZIP";
    how.Bound = archive_.Budget->Bound() - std::min(archive_.Budget->Bound(), archive_.Budget->Spent());
    return how;
  }

  // A book stays in memory while the members of the archives in hand that
  // do stay within the bound; an archive inside goes to the work folder,
  // where it is read from.
  std::shared_ptr<Member> Plan(const zip::ListedMember& listed) {
    std::atomic<std::uint64_t>& inMemory = *archive_.Run.MembersInMemory;
    const std::uint64_t size = listed.DeclaredSize;
    std::uint64_t parked = 0;
    if (IsBookName(fs::FileNamePart(listed.Target)) && size > 0 && inMemory + size <= archive_.Run.MemberMemory) {
      parked = size;
      inMemory += size;
    }
    return std::make_shared<Member>(archive_, listed, How(listed, parked), parked);
  }

  // The members in jobs, handed on; the latch opens once every job has
  // unpacked its members. Null when there was no member to unpack.
  std::shared_ptr<std::latch> SubmitUnpacking(const std::vector<std::shared_ptr<Member>>& members) {
    std::vector<std::vector<std::shared_ptr<Member>>> chunks(1);
    std::uint64_t bytes = 0;
    for (const std::shared_ptr<Member>& member : members) {
      if (!member) continue;
      chunks.back().push_back(member);
      bytes += member->DeclaredSize();
      if (chunks.back().size() >= kMembersPerJob || bytes >= kBytesPerJob) {
        chunks.emplace_back();
        bytes = 0;
      }
    }
    if (chunks.back().empty()) chunks.pop_back();
    if (chunks.empty()) return nullptr;
    auto unpacked = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(chunks.size()));
    auto readers = std::make_shared<ReadersByWorker>(archive_.File);
    for (std::vector<std::shared_ptr<Member>>& chunk : chunks) {
      archive_.Run.Order.Submit(
          [chunk = std::move(chunk), unpacked, readers](int worker) {
            // Unpack keeps what goes wrong for the member's turn; the latch
            // opens whatever happens.
            struct CountDown {
              std::latch& Latch;
              ~CountDown() { Latch.count_down(); }
            } countDown{*unpacked};
            zip::MemberReader& reader = readers->For(worker);
            for (const std::shared_ptr<Member>& member : chunk) member->UnpackWith(&reader);
          },
          [] {}, 0);
    }
    return unpacked;
  }

  // The member met in its turn: its stored folders made (a level that is a
  // file fails it), the question when its place is taken, then its data.
  void Place(const std::shared_ptr<Member>& member, std::map<std::string, bool>& taken, const zip::ReplaceQuestion& ask,
             Level& root) {
    const std::string& target = member->Listed().Target;
    Level* level = &root;
    std::size_t start = 0;
    for (std::size_t slash = target.find('/'); slash != std::string::npos; slash = target.find('/', slash + 1)) {
      const auto [at, made] = taken.emplace(target.substr(0, slash), true);
      if (!made && !at->second) fs::RaiseSystemError(ENOTDIR);
      level = &level->Folders[target.substr(start, slash - start)];
      start = slash + 1;
    }
    member->RaiseBeforeData();
    if (const auto at = taken.find(target); at != taken.end()) {
      if (!ask(target)) return;
      if (at->second) fs::RaiseSystemError(EISDIR);
    }
    member->RaiseForData();
    taken[target] = false;
    level->Files[target.substr(start)] = member;
  }

  void Walk(const Level& level, const std::string& folders) {
    auto folder = level.Folders.begin();
    auto file = level.Files.begin();
    while (folder != level.Folders.end() || file != level.Files.end()) {
      if (file == level.Files.end() || (folder != level.Folders.end() && folder->first < file->first)) {
        Walk(folder->second, folders + folder->first + "/");
        ++folder;
      } else {
        HandOn(folders + file->first, file->second);
        ++file;
      }
    }
  }

  void HandOn(const std::string& relative, const std::shared_ptr<Member>& member) {
    const std::string& folder = archive_.WorkFolder->Folder();
    BookSource source = SourceInArchive(archive_.Source, folder, folder + relative);
    source.WorkFolder = archive_.WorkFolder;
    source.UnpackBudget = archive_.Budget;
    source.Member = member;
    HandOnByName(fs::FileNamePart(relative), source, handlers_);
  }

  ArchiveInHand archive_;
  const InputHandlers& handlers_;
};

}  // namespace

void ProcessZip(Unpacking& unpacking, const BookSource& archive, const InputHandlers& handlers) {
  const std::string file = archive.FileToRead();
  // An archive on disk sets the bound of what it, with the archives inside
  // it, may unpack; those share it, so that nesting cannot multiply it.
  std::shared_ptr<zip::UnpackBudget> budget = archive.UnpackBudget;
  if (!archive.FromArchive || !budget) budget = std::make_shared<zip::UnpackBudget>(zip::UnpackBoundFor(file));
  ArchiveInHand inHand{unpacking,
                       archive,
                       file,
                       archive.Shown(archive.Path),
                       std::make_shared<WorkFolderScope>(unpacking.Folders.NextWorkFolder()),
                       budget};
  std::vector<zip::ListedMember> listed;
  // An earlier failure elsewhere in the run does not keep this archive's books back.
  if (const auto failure = CatchFailure([&] { listed = zip::ListMembers(file); })) {
    ReportUnzipError(unpacking, inHand.Shown, failure->Message);
    return;
  }
  ArchiveWalk walk(std::move(inHand), handlers);
  if (!archive.FromArchive && listed.size() == 1 && !listed[0].Unreadable &&
      IsBookName(fs::FileNamePart(listed[0].Target))) {
    walk.HandOnAlone(listed[0]);
  } else {
    walk.UnpackAndWalk(listed);
  }
}

}  // namespace inkweave
