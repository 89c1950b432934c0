#include "book/output_ledger.h"

namespace inkweave {

bool OutputLedger::MayWrite(const std::string& path) const {
  std::optional<std::string> key = EntryKeyOf(path);
  if (!key) return true;
  auto found = replaceable_.find(*key);
  return found == replaceable_.end() || found->second;
}

void OutputLedger::Record(const std::string& path, bool overOwnSource) {
  std::optional<std::string> key = EntryKeyOf(path);
  if (!key) return;
  auto [entry, added] = replaceable_.try_emplace(*key, overOwnSource);
  if (!added) entry->second = entry->second && overOwnSource;
}

std::optional<std::size_t> OutputLedger::TurnToWaitFor(const std::string& path, std::size_t turn) const {
  // A file the run does not read is as one read in the first turn: nothing
  // waits for it. (With the optional's flag and its value tested in one
  // condition, the optimiser may compare the value of an empty one before
  // its flag, which valgrind rightly reports as a branch on an unset value.)
  const std::size_t lastRead = sources_.LastReadAt(path).value_or(0);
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
