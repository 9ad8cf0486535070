// Voiding a value held under several items, run against both stores (the
// SQLite journal and the PostgreSQL pool), which must answer alike.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "record/burn_journal.h"

namespace velk::record::test {

// The states of the attempts holding value, oldest first.
inline std::vector<AttemptState> StatesOf(BurnJournal& journal, const std::string& value) {
  std::vector<BurnAttempt> found;
  EXPECT_EQ(journal.Find("", value, TimeRange{}, found), kJournalOk) << journal.Detail();
  std::vector<AttemptState> states;
  for (const BurnAttempt& a : found) states.push_back(a.state);
  return states;
}

inline void CheckVoidByItem(BurnJournal& journal) {
  using S = AttemptState;
  const auto burn = [&journal](std::vector<std::pair<std::string, std::string>> values) {
    BurnAttempt a;
    a.station = "station-1";
    for (auto& [item, value] : values) a.items.push_back(ItemValue{item, value});
    EXPECT_EQ(journal.Reserve(a, nullptr), kJournalOk) << journal.Detail();
    Completion done;
    done.burned = true;
    EXPECT_EQ(journal.Complete(a.id, done), kJournalOk) << journal.Detail();
    return a.id;
  };
  const std::int64_t snV1 = burn({{"SN", "V1"}, {"MAC", "M1"}});
  burn({{"BOARD", "V1"}});
  burn({{"SN", "V2"}});
  burn({{"SN", "V3"}});
  BurnAttempt running;
  running.station = "station-2";
  running.items.push_back(ItemValue{"CASE", "V3"});
  ASSERT_EQ(journal.Reserve(running, nullptr), kJournalOk) << journal.Detail();

  const struct Case {
    const char* value;
    const char* item;
    int result;
    const char* says;                  // in Detail() when refused
    std::vector<AttemptState> states;  // of the value's attempts afterwards
  } cases[] = {
      // Several items hold it: nothing is voided until one is named.
      {"V1", "", kJournalAmbiguous, "BOARD, SN", {S::kBurned, S::kBurned}},
      {"V1", "MAC", kJournalNotFound, "V1 as MAC", {S::kBurned, S::kBurned}},
      {"V1", "BOARD", kJournalOk, "", {S::kBurned, S::kVoid}},
      // The void of BOARD released it there; SN alone holds it now.
      {"V1", "", kJournalOk, "", {S::kVoid, S::kVoid}},
      {"V2", "SN", kJournalOk, "", {S::kVoid}},
      // A burn still running counts among the items that hold it.
      {"V3", "", kJournalAmbiguous, "CASE, SN", {S::kBurned, S::kReserved}},
      {"V3", "CASE", kJournalInProgress, "V3 as CASE", {S::kBurned, S::kReserved}},
      {"V3", "SN", kJournalOk, "", {S::kVoid, S::kReserved}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " item '" + c.item + "'");
    std::vector<BurnAttempt> voided;
    EXPECT_EQ(journal.Void(VoidRequest{c.value, "bob", "rework", c.item}, &voided), c.result)
        << journal.Detail();
    EXPECT_NE(journal.Detail().find(c.says), std::string::npos) << journal.Detail();
    if (c.result == kJournalOk) {
      EXPECT_EQ(voided.size(), 1u);
    } else {
      EXPECT_TRUE(voided.empty());
    }
    EXPECT_EQ(StatesOf(journal, c.value), c.states);
  }
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal.Find("", "M1", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, snV1);
  EXPECT_EQ(found[0].state, AttemptState::kVoid) << "the whole attempt is void";
}

}  // namespace velk::record::test
