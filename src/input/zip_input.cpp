#include "input/zip_input.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "core/text.h"
#include "input/zip_replace_prompt.h"
#include "sys/fs.h"
#include "sys/path.h"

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
  Member(const ArchiveInHand& archive, zip::ListedMember listed, zip::MemberUnpacking how)
      : run_(archive.Run),
        file_(archive.File),
        shown_(archive.Shown),
        budget_(archive.Budget),
        listed_(std::move(listed)),
        how_(std::move(how)) {}

  const zip::ListedMember& Listed() const { return listed_; }
  bool InMemory() const { return how_.KeepBytes && how_.MemoryLimit > 0; }
  // Written into the work folder: its bytes are kept, and not in memory.
  bool ToFolder() const { return how_.KeepBytes && how_.MemoryLimit == 0; }

  std::uint64_t DeclaredSize() const override { return listed_.DeclaredSize; }
  std::uint64_t MemoryOfItsJob() const override { return InMemory() ? how_.MemoryLimit : 0; }

  bool Unpack() override {
    if (!unpacked_) UnpackWith(nullptr);
    return placed_ || (!data_.Failure && !data_.PassedBound);
  }

  // Unpacked through reader, an archive its job opened once for all its
  // members; null: the archive opened for this member alone.
  void UnpackWith(zip::MemberReader* reader) {
    data_ = reader != nullptr ? reader->Unpack(listed_, how_) : zip::UnpackMember(file_, listed_, how_);
    unpacked_ = true;
  }

  // Decided before it is unpacked, which it then is not: it fails in its
  // turn before its data (its folder, or the room there).
  void FailBeforeData(std::exception_ptr failure) {
    data_.Failure = std::move(failure);
    data_.FailedBeforeData = true;
    unpacked_ = true;
  }
  // Its header declares more than the archive's bound leaves: it passes the
  // bound, and is not read.
  void PassBound() {
    data_.PassedBound = true;
    unpacked_ = true;
  }
  // Unpacked, or known not to be.
  bool Done() const { return unpacked_; }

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
  // What reading its data met, then the bound it passed.
  void RaiseForData() {
    if (data_.Failure) std::rethrow_exception(data_.Failure);
    if (data_.PassedBound) budget_->RaisePassed();
    placed_ = true;
  }

 private:
  Unpacking& run_;
  std::string file_;
  std::string shown_;
  std::shared_ptr<zip::UnpackBudget> budget_;
  zip::ListedMember listed_;
  zip::MemberUnpacking how_;
  zip::UnpackedMember data_;
  bool unpacked_ = false;
  bool placed_ = false;  // met in its turn with nothing wrong
};

using MemberPtr = std::shared_ptr<Member>;

// The folder the members would have been unpacked into, as the members met
// in their turns make it: a node for each stored level that holds its own
// name only, so that it grows with the members' paths and not with their
// squares, and a walk over it without recursion, so that no depth of
// folders takes the stack. Its paths are members' targets, whose levels the
// zip format separates by "/" on every system (zip::ListedMember::Target),
// and every side's path helpers take "/" for a delimiter: they stay so.
class UnpackedFolder {
 public:
  // The member at its target: its stored folders made (a level that is a
  // file fails it), the question when its place is taken, then its data.
  void Place(const MemberPtr& member, const zip::ReplaceQuestion& ask) {
    const std::string& target = member->Listed().Target;
    std::size_t folder = kRoot;
    std::size_t start = 0;
    for (std::size_t slash = target.find('/'); slash != std::string::npos; slash = target.find('/', start)) {
      folder = Subfolder(folder, std::string_view(target).substr(start, slash - start));
      start = slash + 1;
    }
    member->RaiseBeforeData();
    const std::string_view name = std::string_view(target).substr(start);
    const auto there = nodes_[folder].Entries.find(name);
    if (there != nodes_[folder].Entries.end()) {
      if (!ask(target)) return;
      if (!nodes_[there->second].File) sys::SystemError(sys::ErrorKind::IsAFolder).Raise();
    }
    member->RaiseForData();
    if (there != nodes_[folder].Entries.end()) {
      nodes_[there->second].File = member;
    } else {
      const std::size_t made = NewNode(member);  // before the entry: the nodes may move
      nodes_[folder].Entries.emplace(std::string(name), made);
    }
  }

  // Calls handOn(path below the folder, member) for every file, in the order
  // a listing of the folder gives: each level's names sorted, a folder's
  // files where its name sorts ("a" before "a.fb2").
  void Walk(const std::function<void(const std::string&, const MemberPtr&)>& handOn) const {
    struct Level {
      std::map<std::string, std::size_t, std::less<>>::const_iterator Next, End;
      std::size_t PathLength;
    };
    std::string path;
    std::vector<Level> levels{{nodes_[kRoot].Entries.begin(), nodes_[kRoot].Entries.end(), 0}};
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.Next == level.End) {
        levels.pop_back();
        continue;
      }
      const auto& [name, index] = *level.Next++;
      path.resize(level.PathLength);
      path += name;
      const Node& node = nodes_[index];
      if (node.File) {
        handOn(path, node.File);
      } else {
        path += '/';
        levels.push_back({node.Entries.begin(), node.Entries.end(), path.size()});
      }
    }
  }

 private:
  struct Node {
    std::map<std::string, std::size_t, std::less<>> Entries;  // by name, the index of its node
    MemberPtr File;                                           // null for a folder
  };
  static constexpr std::size_t kRoot = 0;

  // The folder name in folder, made when it is not there.
  std::size_t Subfolder(std::size_t folder, std::string_view name) {
    const auto there = nodes_[folder].Entries.find(name);
    if (there == nodes_[folder].Entries.end()) {
      const std::size_t made = NewNode(nullptr);
      nodes_[folder].Entries.emplace(std::string(name), made);
      return made;
    }
    if (nodes_[there->second].File) sys::SystemError(sys::ErrorKind::NotAFolder).Raise();
    return there->second;
  }

  std::size_t NewNode(MemberPtr file) {
    nodes_.push_back(Node{{}, std::move(file)});
    return nodes_.size() - 1;
  }

  std::vector<Node> nodes_{Node{}};
};

class ArchiveWalk {
 public:
  ArchiveWalk(ArchiveInHand archive, const InputHandlers& handlers)
      : archive_(std::move(archive)), handlers_(handlers) {}

  // Why the member is left in the archive, reported on a line of its own:
  // it cannot be unpacked, or its path in the work folder would be longer
  // than the system takes. nullopt for a member to unpack.
  std::optional<std::string> WhyLeftOut(const zip::ListedMember& listed) const {
    if (listed.Unreadable) return listed.Unreadable;
    if (sys::PathTooLong(archive_.WorkFolder->Folder() + listed.Target)) {
      return sys::SystemError(sys::ErrorKind::NameTooLong).Message();
    }
    return std::nullopt;
  }

  // A book alone in an archive on disk: unpacked by the worker that works it
  // out, its failure reported in the book's turn.
  void HandOnAlone(const zip::ListedMember& listed) {
    std::vector<MemberPtr> members{Plan(listed)};
    MakeRoomInTheFolder(members);
    HandOn(listed.Target, members.front());
  }

  // Any other archive: its members unpacked on the workers, met in the
  // archive's order as unpacking it into a folder would meet them, then
  // walked.
  void UnpackAndWalk(const std::vector<zip::ListedMember>& listed) {
    std::vector<std::optional<std::string>> leftOut;
    std::vector<MemberPtr> members;
    leftOut.reserve(listed.size());
    members.reserve(listed.size());
    for (const zip::ListedMember& one : listed) {
      leftOut.push_back(WhyLeftOut(one));
      members.push_back(leftOut.back() ? nullptr : Plan(one));
    }
    MakeRoomInTheFolder(members);
    // The walk waits for the members' jobs alone, while the books before
    // them go on being worked out, and committed as they are done: a book
    // whose work waits for room in memory may wait for those commits before
    // the unpacking gets a worker. What each member may write was settled
    // above, whatever the books before it do.
    if (const std::shared_ptr<std::latch> unpacked = SubmitUnpacking(members)) {
      archive_.Run.Order.CommitUntil([&unpacked] { return unpacked->try_wait(); });
    }
    UnpackedFolder folder;
    const zip::ReplaceQuestion ask = QuestionInTurn(archive_.Run);
    const auto failure = CatchFailure([&] {
      for (std::size_t i = 0; i < listed.size(); ++i) {
        if (leftOut[i]) {
          ReportUnzipError(archive_.Run, archive_.Shown, listed[i].StoredPath + ": " + *leftOut[i]);
        } else {
          folder.Place(members[i], ask);
        }
      }
    });
    members.clear();
    if (failure) {
      ReportUnzipError(archive_.Run, archive_.Shown, failure->Message);
      return;
    }
    folder.Walk([this](const std::string& relative, const MemberPtr& member) { HandOn(relative, member); });
  }

 private:
  // Where the member goes and what it may write, in the archive's order: its
  // room from the archive's budget; a book kept in memory while the
  // archive's members fit in theirs, an archive inside it (read from there)
  // and any book past that into the work folder. A member whose header
  // declares more than the bound leaves passes it, and is not read.
  MemberPtr Plan(const zip::ListedMember& listed) {
    zip::UnpackBudget& budget = *archive_.Budget;
    const std::string name = sys::FileNamePart(listed.Target);
    zip::MemberUnpacking how;
    how.Folder = archive_.WorkFolder->Folder();
    how.KeepBytes = IsBookName(name) || UpperExtension(name) == ".ZIP";
    how.Bound = budget.Reserve(listed.DeclaredSize);
    if (how.Bound < listed.DeclaredSize) {
      auto member = std::make_shared<Member>(archive_, listed, how);
      member->PassBound();
      return member;
    }
    // An empty book is kept in memory as well, with a limit above nothing.
    const std::uint64_t memory = std::max<std::uint64_t>(how.Bound, 1);
    if (how.KeepBytes && IsBookName(name) && budget.TakeMemory(memory)) how.MemoryLimit = memory;
    return std::make_shared<Member>(archive_, listed, how);
  }

  // The members that go to the work folder take their room there, in the
  // archive's order, before any is unpacked; those that find none fail in
  // their turns. The room is measured once everything handed on before is
  // committed (the books of the archives before this one done, and their
  // members gone), so that it is what one worker would find.
  void MakeRoomInTheFolder(const std::vector<MemberPtr>& members) {
    const auto toFolder = [](const MemberPtr& member) { return member && !member->Done() && member->ToFolder(); };
    if (std::none_of(members.begin(), members.end(), toFolder)) return;
    archive_.Run.Order.Settle();
    const std::string& folder = archive_.WorkFolder->Folder();
    std::optional<zip::FolderRoom> room;
    std::exception_ptr noFolder;
    if (sys::Status made = sys::CreateFolders(folder)) {
      room.emplace(folder, archive_.Run.DiskSpace);
    } else {
      noFolder = std::make_exception_ptr(IoError(made.Error().Message()));
    }
    for (const MemberPtr& member : members) {
      if (!toFolder(member)) continue;
      if (noFolder) {
        member->FailBeforeData(noFolder);
        continue;
      }
      try {
        room->Take(member->DeclaredSize());
      } catch (const IoError&) {
        member->FailBeforeData(std::current_exception());
      }
    }
  }

  // The members in jobs, handed on; the latch opens once every job has
  // unpacked its members. A job weighs what its members hold in memory.
  // Null when there was no member to unpack.
  std::shared_ptr<std::latch> SubmitUnpacking(const std::vector<MemberPtr>& members) {
    std::vector<std::vector<MemberPtr>> chunks(1);
    std::uint64_t bytes = 0;
    for (const MemberPtr& member : members) {
      if (!member || member->Done()) continue;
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
    for (std::vector<MemberPtr>& chunk : chunks) {
      std::uint64_t weight = 0;
      for (const MemberPtr& member : chunk) weight += member->MemoryOfItsJob();
      archive_.Run.Order.Submit(
          [chunk = std::move(chunk), unpacked, readers](int worker) {
            // Unpack keeps what goes wrong for the member's turn; the latch
            // opens whatever happens.
            struct CountDown {
              std::latch& Latch;
              ~CountDown() { Latch.count_down(); }
            } countDown{*unpacked};
            zip::MemberReader& reader = readers->For(worker);
            for (const MemberPtr& member : chunk) member->UnpackWith(&reader);
          },
          [] {}, weight);
    }
    return unpacked;
  }

  void HandOn(const std::string& relative, const MemberPtr& member) {
    const std::string& folder = archive_.WorkFolder->Folder();
    BookSource source = SourceInArchive(archive_.Source, folder, folder + relative);
    source.WorkFolder = archive_.WorkFolder;
    source.UnpackBudget = archive_.Budget;
    source.Member = member;
    HandOnByName(sys::FileNamePart(relative), source, handlers_);
  }

  ArchiveInHand archive_;
  const InputHandlers& handlers_;
};

}  // namespace

void ProcessZip(Unpacking& unpacking, const BookSource& archive, const InputHandlers& handlers) {
  const std::string file = archive.FileToRead();
  // An archive on disk sets the bound of what it, with the archives inside
  // it, may unpack and hold in memory; those share it, so that nesting
  // cannot multiply it.
  std::shared_ptr<zip::UnpackBudget> budget = archive.UnpackBudget;
  if (!archive.FromArchive || !budget) {
    budget = std::make_shared<zip::UnpackBudget>(zip::UnpackBoundFor(file), unpacking.MemberMemory);
  }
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
  if (!archive.FromArchive && listed.size() == 1 && !walk.WhyLeftOut(listed[0]) &&
      IsBookName(sys::FileNamePart(listed[0].Target))) {
    walk.HandOnAlone(listed[0]);
  } else {
    walk.UnpackAndWalk(listed);
  }
}

}  // namespace inkweave
