/*
 * Gives result numbers and attempt states their texts, and works out which attempt holds a value
 * against a burn. The hold search takes candidates from the store's Find and narrows them with the
 * rules of journal_rules.h, so it works over any BurnJournal. Nothing here keeps state between
 * calls.
 */
#include "record/burn_journal.h"

#include <algorithm>

#include "record/journal_rules.h"

namespace velk::record {
namespace {

struct ResultName {
  int result;
  const char* text;
};
constexpr ResultName kResultNames[] = {
    {kJournalOk, "done"},
    {kJournalCannotOpen, "the journal cannot be opened"},
    {kJournalCannotWrite, "the journal cannot be written"},
    {kJournalBusy, "the journal is held by another process"},
    {kJournalNewerSchema, "the journal was laid out by a newer station"},
    {kJournalDamaged, "the journal is damaged"},
    {kJournalDuplicate, "a value is already taken"},
    {kJournalNotFound, "no such attempt"},
    {kJournalNotReserved, "the attempt is not reserved"},
    {kJournalInProgress, "a burn holding the value has not ended"},
    {kJournalBadArgument, "bad argument"},
    {kJournalExportFailed, "the export file cannot be written"},
    {kJournalUnreachable, "the pool's server cannot be reached"},
    {kJournalPasswordInConfig, "the pool's connection string holds a password"},
    {kJournalPoolUsedUp, "the pool has no free value left"},
    {kJournalAmbiguous, "several items hold the value"},
    {kJournalStationClaimed, "another station uses this station's name"},
    {kJournalKindMismatch, "the pool keeps the item as another kind"},
};

// Indexed by AttemptState's number, so the order must follow the enum: kInDoubt is 3 and gives
// "in-doubt". StateFromName turns the index back into the state.
constexpr const char* kStateNames[] = {"reserved", "burned", "failed", "in-doubt", "void"};

}  // namespace

const char* JournalResultText(int result) {
  for (const ResultName& r : kResultNames) {
    if (r.result == result) return r.text;
  }
  // A number without a row, such as the station's own 2112, ends here.
  return "unknown journal result";
}

const char* StateName(AttemptState state) {
  // A negative state becomes a huge index, so the one bound check covers both ends.
  const auto index = static_cast<std::size_t>(state);
  return index < std::size(kStateNames) ? kStateNames[index] : "unknown";
}

AttemptState CompletedState(const Completion& completion) {
  // burned is looked at first, so inDoubt counts only when burned is false.
  if (completion.burned) return AttemptState::kBurned;
  return completion.inDoubt ? AttemptState::kInDoubt : AttemptState::kFailed;
}

// The match is exact, case included; state is left as it was when nothing matches.
bool StateFromName(const std::string& text, AttemptState& state) {
  for (std::size_t i = 0; i < std::size(kStateNames); ++i) {
    if (text == kStateNames[i]) {
      state = static_cast<AttemptState>(i);
      return true;
    }
  }
  return false;
}

int FindHold(BurnJournal& journal, const ItemValue& asked, ValueHold& hold) {
  // Cleared before anything can return, so an empty value or a failed Find leaves found false.
  hold = ValueHold{};
  if (asked.value.empty()) return kJournalOk;  // the empty text is no value anyone holds
  std::vector<BurnAttempt> found;
  const int result = journal.Find(asked.item, asked.value, TimeRange{}, found);
  if (result != kJournalOk) return result;
  for (const BurnAttempt& a : found) {
    // Only a strictly higher rank replaces the holder found so far; among equals the first stays,
    // which is the oldest, as Find returns oldest first.
    if (!HoldsValues(a.state) || (hold.found && HoldRank(a.state) <= HoldRank(hold.holder.state))) {
      continue;
    }
    // Find was given only the item and value, in attempts of any state; KeepsFrom also sees
    // asked's kind and shared flag.
    const bool holds = std::any_of(a.items.begin(), a.items.end(),
                                   [&](const ItemValue& v) { return KeepsFrom(v, asked); });
    if (!holds) continue;
    hold.found = true;
    hold.holder =
        HeldBy(asked.item, asked.value, a.id, a.state, a.startTime, a.endTime, a.unit.devicePath);
  }
  return kJournalOk;
}

int FindHold(BurnJournal& journal, const std::string& item, const std::string& value,
             ValueHold& hold) {
  return FindHold(journal, ItemValue{item, value}, hold);
}

}  // namespace velk::record
