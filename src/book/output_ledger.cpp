#include "book/output_ledger.h"

#include <algorithm>

#include "base/name_case.h"
#include "sys/fs.h"
#include "sys/path.h"

namespace inkweave {

namespace {

// The name of an output before numbering, within its folder's key: equal
// names number from where the last of them stopped.
std::string UnnumberedKey(const std::string& folderKey, const OutputTarget& target) {
  std::string key = folderKey;
  key += '\0';
  key += FoldNameCase(target.Stem);
  key += '\0';
  key += FoldNameCase(target.Tail);
  key += target.Packed ? 'z' : '\0';
  return key;
}

}  // namespace

OutputPlace OutputLedger::Number(OutputTarget& target) {
  const std::optional<std::string> folderKey = FolderKeyOf(sys::FolderPart(target.WrittenPath()));
  // A folder that is not there holds nothing this run wrote.
  if (!folderKey) return {target.WrittenPath(), std::nullopt};
  int& firstUntaken = firstUntaken_[UnnumberedKey(*folderKey, target)];
  target.Number = std::max(target.Number, firstUntaken);
  std::string key = EntryKeyIn(*folderKey, target.WrittenFileName());
  while (!MayWrite(key)) {
    ++target.Number;
    key = EntryKeyIn(*folderKey, target.WrittenFileName());
  }
  firstUntaken = target.Number;
  return {target.WrittenPath(), std::move(key)};
}

OutputPlace OutputLedger::PlaceOf(const std::string& path) { return {path, EntryKeyOf(path)}; }

bool OutputLedger::MayWrite(const std::string& key) const {
  auto found = replaceable_.find(key);
  return found == replaceable_.end() || found->second;
}

void OutputLedger::Record(const OutputPlace& place, bool replaceable) {
  if (!place.Key) return;
  auto [entry, added] = replaceable_.try_emplace(*place.Key, replaceable);
  if (!added) entry->second = entry->second && replaceable;
}

std::optional<std::size_t> OutputLedger::TurnToWaitFor(const OutputPlace& place, std::size_t turn) const {
  if (!place.Key || sources_.Empty()) return std::nullopt;
  // A file the run does not read is as one read in the first turn: nothing
  // waits for it. (With the optional's flag and its value tested in one
  // condition, the optimiser may compare the value of an empty one before
  // its flag, which valgrind rightly reports as a branch on an unset value.)
  const std::size_t lastRead = sources_.LastReadAt(*place.Key).value_or(0);
  if (lastRead <= turn) return std::nullopt;
  return lastRead;
}

void OutputLedger::Wait(std::size_t turn, WaitingOutput output) { waiting_[turn].push_back(std::move(output)); }

std::vector<WaitingOutput> OutputLedger::TakeReady(std::optional<std::size_t> turn) {
  std::vector<WaitingOutput> ready;
  while (!waiting_.empty() && (!turn || waiting_.begin()->first <= *turn)) {
    for (WaitingOutput& output : waiting_.begin()->second) ready.push_back(std::move(output));
    waiting_.erase(waiting_.begin());
  }
  return ready;
}

}  // namespace inkweave
