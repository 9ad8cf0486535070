// The burn record's contract, run against each store behind BurnJournal
// (the SQLite journal: journal_store_test.cpp; the PostgreSQL pool:
// pool_store_test.cpp), which must answer alike: reserve, complete and
// recover, the refusal of a held value, void, find and export. A store is
// given as a type with Open(), which opens the store the test started empty
// (again, as a restarted station does, when called once more).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journal_test_util.h"
#include "record/burn_journal.h"
#include "record/csv_export.h"

namespace velk::record::test {

template <typename Store>
class JournalStore : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_ = store_.Open();
    ASSERT_NE(journal_, nullptr);
  }
  // A new journal object on the same store, as a restarted station has.
  void Reopen() {
    journal_.reset();
    journal_ = store_.Open();
    ASSERT_NE(journal_, nullptr);
  }

  Store store_;
  std::unique_ptr<BurnJournal> journal_;
};

TYPED_TEST_SUITE_P(JournalStore);

TYPED_TEST_P(JournalStore, ReserveThenCompleteIsKeptAcrossARestart) {
  auto& journal = this->journal_;
  BurnAttempt a = MakeTestAttempt({{"SN", "A001"}, {"MAC", "00:11:22:33:44:55"}});
  ASSERT_EQ(journal->Reserve(a, nullptr), kJournalOk) << journal->Detail();
  EXPECT_GT(a.id, 0);
  EXPECT_EQ(a.state, AttemptState::kReserved);
  EXPECT_EQ(a.startTime.size(), 24u) << a.startTime;  // 2024-05-01T08:30:12.345Z

  // Reserved is committed before anything goes to the device.
  this->Reopen();
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal->Find("", "A001", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, AttemptState::kReserved);
  EXPECT_TRUE(found[0].endTime.empty());

  Completion done{true, 0, "", true, std::string(64, 'b')};
  ASSERT_EQ(journal->Complete(a.id, done), kJournalOk) << journal->Detail();
  this->Reopen();
  ASSERT_EQ(journal->Find("MAC", "00:11:22:33:44:55", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  const BurnAttempt& b = found[0];
  EXPECT_EQ(b.state, AttemptState::kBurned);
  EXPECT_GE(b.endTime, b.startTime);
  EXPECT_TRUE(b.verified);
  EXPECT_EQ(b.imageSha256, std::string(64, 'b'));
  EXPECT_EQ(b.station, "station-1");
  EXPECT_EQ(b.operatorLogin, "alice");
  EXPECT_EQ(b.unit.devicePath, "sim:/run/velk/velk0.sock");
  EXPECT_EQ(b.unit.simName, "velk0");
  ASSERT_EQ(b.items.size(), 2u);
  EXPECT_EQ(b.items[0].item, "SN");
  EXPECT_EQ(b.items[1].value, "00:11:22:33:44:55");

  ValueHold hold;
  ASSERT_EQ(FindHold(*journal, "SN", "A001", hold), kJournalOk);
  EXPECT_TRUE(hold.found);
  EXPECT_EQ(hold.holder.state, AttemptState::kBurned);
  EXPECT_EQ(hold.holder.time, b.endTime);
  ASSERT_EQ(FindHold(*journal, "MAC", "A001", hold), kJournalOk);
  EXPECT_FALSE(hold.found) << "the value is held for SN, not for MAC";

  // Once completed an attempt stays as it is.
  EXPECT_EQ(journal->Complete(a.id, Completion{}), kJournalNotReserved);
  EXPECT_EQ(journal->Complete(a.id + 100, Completion{}), kJournalNotFound);
}

// A value held by an attempt in each state, reserved again for the same
// item: refused while held, taken once released.
TYPED_TEST_P(JournalStore, ReserveRefusesAValueHeldForTheSameItem) {
  auto& journal = this->journal_;
  struct Case {
    const char* name;
    AttemptState holderState;
    bool refused;
    bool completedInDoubt = false;  // a burn that failed after a write, not recovery
  };
  const Case cases[] = {
      {"burned", AttemptState::kBurned, true},
      {"in doubt", AttemptState::kInDoubt, true},
      {"reserved", AttemptState::kReserved, true},
      {"failed", AttemptState::kFailed, false},
      {"void", AttemptState::kVoid, false},
      {"in doubt after a write", AttemptState::kInDoubt, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string value = "V" + std::to_string(++n);
    BurnAttempt first = MakeTestAttempt({{"SN", value}, {"MAC", "M" + value}});
    ASSERT_EQ(journal->Reserve(first, nullptr), kJournalOk);
    std::vector<BurnAttempt> ignored;
    switch (c.holderState) {
      case AttemptState::kBurned:
      case AttemptState::kFailed:
        ASSERT_EQ(journal->Complete(first.id, Ended(c.holderState == AttemptState::kBurned)),
                  kJournalOk);
        break;
      case AttemptState::kInDoubt:
        if (c.completedInDoubt) {
          Completion broke = Ended(false);
          broke.inDoubt = true;
          ASSERT_EQ(journal->Complete(first.id, broke), kJournalOk);
          ASSERT_EQ(journal->Find("", value, TimeRange{}, ignored), kJournalOk);
          ASSERT_EQ(ignored.size(), 1u);
          EXPECT_EQ(ignored[0].state, AttemptState::kInDoubt);
          EXPECT_FALSE(ignored[0].doubtTime.empty());
          EXPECT_FALSE(ignored[0].endTime.empty());
        } else {
          ASSERT_EQ(journal->Recover("station-1", ignored), kJournalOk);
        }
        break;
      case AttemptState::kVoid:
        ASSERT_EQ(journal->Complete(first.id, Ended(true)), kJournalOk);
        ASSERT_EQ(journal->Void(VoidRequest{value, "bob", "scrapped"}, nullptr), kJournalOk);
        break;
      case AttemptState::kReserved:
        break;
    }
    const std::size_t before = All(*journal).size();

    BurnAttempt second = MakeTestAttempt({{"MAC", "other" + value}, {"SN", value}});
    Conflict conflict;
    const int result = journal->Reserve(second, &conflict);
    if (c.refused) {
      EXPECT_EQ(result, kJournalDuplicate);
      EXPECT_EQ(conflict.item, "SN");
      EXPECT_EQ(conflict.value, value);
      EXPECT_EQ(conflict.attemptId, first.id);
      EXPECT_EQ(conflict.state, c.holderState);
      EXPECT_FALSE(conflict.time.empty());
      EXPECT_EQ(conflict.devicePath, "sim:/run/velk/velk0.sock");
      EXPECT_EQ(All(*journal).size(), before) << "a refused attempt records nothing";
    } else {
      EXPECT_EQ(result, kJournalOk) << journal->Detail();
      // Clean up the in-flight reservation for the next case.
      ASSERT_EQ(journal->Complete(second.id, Ended(false)), kJournalOk);
    }
    if (c.holderState == AttemptState::kReserved) {
      ASSERT_EQ(journal->Complete(first.id, Ended(false)), kJournalOk);
    }
  }
}

TYPED_TEST_P(JournalStore, OtherItemsAndEmptyValuesDoNotConflict) {
  auto& journal = this->journal_;
  Burn(*journal, MakeTestAttempt({{"SN", "X1"}, {"NOTE", ""}}));
  BurnAttempt other = MakeTestAttempt({{"BOARD", "X1"}, {"NOTE", ""}});
  EXPECT_EQ(journal->Reserve(other, nullptr), kJournalOk) << journal->Detail();
  // One burn giving one item the same value twice is refused, too.
  BurnAttempt twice = MakeTestAttempt({{"SN", "X2"}, {"SN", "X2"}});
  Conflict conflict;
  EXPECT_EQ(journal->Reserve(twice, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.attemptId, 0);
  EXPECT_EQ(All(*journal).size(), 2u);
}

// A value every unit shares (a counter that does not count) is kept with
// each attempt but held by none: never refused, never voided, in any state.
TYPED_TEST_P(JournalStore, SharedValuesAreKeptButNeverHeld) {
  auto& journal = this->journal_;
  auto withBatch = [](const std::string& sn) {
    BurnAttempt a = MakeTestAttempt({{"SN", sn}, {"Batch", "B2024"}});
    a.items[1].shared = true;
    return a;
  };
  Burn(*journal, withBatch("S1"));
  BurnAttempt inDoubt = withBatch("S2");
  ASSERT_EQ(journal->Reserve(inDoubt, nullptr), kJournalOk);
  std::vector<BurnAttempt> recovered;
  ASSERT_EQ(journal->Recover("station-1", recovered), kJournalOk);
  BurnAttempt third = withBatch("S3");
  EXPECT_EQ(journal->Reserve(third, nullptr), kJournalOk) << journal->Detail();
  EXPECT_EQ(journal->Void(VoidRequest{"B2024", "bob", "batch"}, nullptr), kJournalNotFound);

  const auto all = All(*journal);
  ASSERT_EQ(all.size(), 3u);
  for (const BurnAttempt& a : all) {
    ASSERT_EQ(a.items.size(), 2u);
    EXPECT_FALSE(a.items[0].shared);
    EXPECT_TRUE(a.items[1].shared);
    EXPECT_EQ(a.items[1].value, "B2024");
  }
  // The item's own values stay held as ever.
  BurnAttempt again = withBatch("S1");
  EXPECT_EQ(journal->Reserve(again, nullptr), kJournalDuplicate);

  // A value a counting burn holds is refused to a shared one of the same
  // item too (a counter set back by hand, then unticked).
  BurnAttempt unticked = withBatch("S9");
  unticked.items[0].value = "S1";
  unticked.items[0].shared = true;
  Conflict conflict;
  EXPECT_EQ(journal->Reserve(unticked, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.value, "S1");
  EXPECT_EQ(conflict.state, AttemptState::kBurned);
  ValueHold hold;
  ASSERT_EQ(FindHold(*journal, ItemValue{"Batch", "B2024", true}, hold), kJournalOk);
  EXPECT_FALSE(hold.found) << "a shared value keeps no other shared one";
  // A counter ticked again must not give units the value they share.
  ASSERT_EQ(FindHold(*journal, ItemValue{"Batch", "B2024"}, hold), kJournalOk);
  EXPECT_TRUE(hold.found) << "a counting value is kept from the units that share it";
}

TYPED_TEST_P(JournalStore, VoidReleasesTheWholeAttemptAndKeepsBothRecords) {
  auto& journal = this->journal_;
  const std::int64_t first = Burn(*journal, MakeTestAttempt({{"SN", "W1"}, {"MAC", "MW1"}}));
  std::vector<BurnAttempt> voided;
  ASSERT_EQ(journal->Void(VoidRequest{"W1", "bob", "board scrapped, 返修"}, &voided), kJournalOk)
      << journal->Detail();
  ASSERT_EQ(voided.size(), 1u);
  EXPECT_EQ(voided[0].id, first);
  EXPECT_EQ(voided[0].state, AttemptState::kVoid);
  EXPECT_EQ(voided[0].voidedFrom, AttemptState::kBurned);
  EXPECT_EQ(voided[0].voidBy, "bob");
  EXPECT_EQ(voided[0].voidReason, "board scrapped, 返修");
  EXPECT_FALSE(voided[0].voidTime.empty());

  // Both values of the unit are free again; the old record stays.
  const std::int64_t again = Burn(*journal, MakeTestAttempt({{"SN", "W1"}, {"MAC", "MW1"}}));
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal->Find("SN", "W1", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].state, AttemptState::kVoid);
  EXPECT_EQ(found[1].id, again);
  EXPECT_EQ(found[1].state, AttemptState::kBurned);
}

TYPED_TEST_P(JournalStore, VoidOfAValueInDoubtFreesIt) {
  auto& journal = this->journal_;
  BurnAttempt a = MakeTestAttempt({{"SN", "D1"}});
  ASSERT_EQ(journal->Reserve(a, nullptr), kJournalOk);
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(journal->Recover("station-1", inDoubt), kJournalOk);
  std::vector<BurnAttempt> voided;
  ASSERT_EQ(journal->Void(VoidRequest{"D1", "bob", "unit checked: empty"}, &voided), kJournalOk);
  ASSERT_EQ(voided.size(), 1u);
  EXPECT_EQ(voided[0].voidedFrom, AttemptState::kInDoubt);
  ValueHold hold;
  ASSERT_EQ(FindHold(*journal, "SN", "D1", hold), kJournalOk);
  EXPECT_FALSE(hold.found);
}

TYPED_TEST_P(JournalStore, VoidRefusals) {
  auto& journal = this->journal_;
  BurnAttempt running = MakeTestAttempt({{"SN", "P1"}});
  ASSERT_EQ(journal->Reserve(running, nullptr), kJournalOk);
  Burn(*journal, MakeTestAttempt({{"SN", "F1"}}), false);
  struct Case {
    VoidRequest request;
    int result;
  };
  const Case cases[] = {
      {{"P1", "bob", "why"}, kJournalInProgress},  // a burn may still be running
      {{"F1", "bob", "why"}, kJournalNotFound},    // failed: nothing to release
      {{"nope", "bob", "why"}, kJournalNotFound}, {{"P1", "bob", "  "}, kJournalBadArgument},
      {{"", "bob", "why"}, kJournalBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.value + "/" + c.request.reason);
    EXPECT_EQ(journal->Void(c.request, nullptr), c.result);
    EXPECT_FALSE(journal->Detail().empty());
  }
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal->Find("", "P1", TimeRange{}, found), kJournalOk);
  EXPECT_EQ(found.at(0).state, AttemptState::kReserved);
}

// What the supervisor is shown: every attempt in doubt or still reserved,
// of any station, oldest first; nothing settled.
TYPED_TEST_P(JournalStore, UnsettledListsAttemptsInDoubtAndStillReserved) {
  auto& journal = this->journal_;
  std::vector<BurnAttempt> unsettled = {BurnAttempt{}};
  ASSERT_EQ(journal->Unsettled(unsettled), kJournalOk) << journal->Detail();
  EXPECT_TRUE(unsettled.empty());

  BurnAttempt lost = MakeTestAttempt({{"SN", "U1"}});
  ASSERT_EQ(journal->Reserve(lost, nullptr), kJournalOk);
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(journal->Recover("station-1", inDoubt), kJournalOk);
  Burn(*journal, MakeTestAttempt({{"SN", "U2"}}));
  Burn(*journal, MakeTestAttempt({{"SN", "U3"}}), false);
  Burn(*journal, MakeTestAttempt({{"SN", "U4"}}));
  ASSERT_EQ(journal->Void(VoidRequest{"U4", "bob", "scrapped"}, nullptr), kJournalOk);
  BurnAttempt running = MakeTestAttempt({{"SN", "U5"}}, "station-2");
  ASSERT_EQ(journal->Reserve(running, nullptr), kJournalOk);

  ASSERT_EQ(journal->Unsettled(unsettled), kJournalOk) << journal->Detail();
  ASSERT_EQ(unsettled.size(), 2u);
  EXPECT_EQ(unsettled[0].id, lost.id);
  EXPECT_EQ(unsettled[0].state, AttemptState::kInDoubt);
  EXPECT_EQ(unsettled[0].items.at(0).value, "U1");
  EXPECT_EQ(unsettled[1].id, running.id);
  EXPECT_EQ(unsettled[1].state, AttemptState::kReserved);
  EXPECT_EQ(unsettled[1].station, "station-2");
}

TYPED_TEST_P(JournalStore, FindAndExportKeepToTheTimeRange) {
  auto& journal = this->journal_;
  // One value under three items, so that every attempt holds it.
  Burn(*journal, MakeTestAttempt({{"SN", "T"}}, "s", "2024-05-01T08:00:00.000Z"));
  Burn(*journal, MakeTestAttempt({{"BOARD", "T"}}, "s", "2024-05-02T08:00:00.000Z"));
  Burn(*journal, MakeTestAttempt({{"CASE", "T"}}, "s", "2024-05-03T08:00:00.000Z"));
  struct Case {
    TimeRange range;
    std::size_t count;
  };
  const Case cases[] = {
      {{}, 3},
      {{"2024-05-02T00:00:00.000Z", ""}, 2},
      {{"", "2024-05-02T08:00:00.000Z"}, 2},
      {{"2024-05-02T00:00:00.000Z", "2024-05-02T23:59:59.999Z"}, 1},
      {{"2024-06-01T00:00:00.000Z", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.since + ".." + c.range.until);
    std::vector<BurnAttempt> found;
    ASSERT_EQ(journal->Find("", "T", c.range, found), kJournalOk);
    EXPECT_EQ(found.size(), c.count);
    std::size_t exported = 0;
    ASSERT_EQ(journal->Export(c.range, [&](const BurnAttempt&) { return ++exported, kJournalOk; }),
              kJournalOk);
    EXPECT_EQ(exported, c.count);
  }
  // The item filter: the value is the store's under three items, one named.
  std::vector<BurnAttempt> board;
  ASSERT_EQ(journal->Find("BOARD", "T", TimeRange{}, board), kJournalOk);
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].items.at(0).item, "BOARD");
  ASSERT_EQ(journal->Find("LID", "T", TimeRange{}, board), kJournalOk);
  EXPECT_TRUE(board.empty());
  // A sink's failure stops the export and comes back.
  EXPECT_EQ(journal->Export(TimeRange{}, [](const BurnAttempt&) { return kJournalExportFailed; }),
            kJournalExportFailed);
}

// The states of the attempts holding value, oldest first.
inline std::vector<AttemptState> StatesOf(BurnJournal& journal, const std::string& value) {
  std::vector<BurnAttempt> found;
  EXPECT_EQ(journal.Find("", value, TimeRange{}, found), kJournalOk) << journal.Detail();
  std::vector<AttemptState> states;
  for (const BurnAttempt& a : found) states.push_back(a.state);
  return states;
}

// Voiding a value held under several items.
TYPED_TEST_P(JournalStore, VoidTakesTheNamedItemAndRefusesAValueOfSeveralItems) {
  BurnJournal& journal = *this->journal_;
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

// A unit is known by its serial number on a device of the same kind; a
// burn of it again (a rework) supersedes its earlier burn, whose values
// stay held.
TYPED_TEST_P(JournalStore, AUnitsBurnsAreFoundByItsSerialAndSupersededByARework) {
  auto& journal = this->journal_;
  const auto unit = [](const std::string& path, const std::string& serial) {
    BurnAttempt a = MakeTestAttempt({});
    a.unit.devicePath = path;
    a.unit.usbSerial = serial;
    return a;
  };
  const auto attempt = [&](const std::string& path, const std::string& serial,
                           const std::string& value) {
    BurnAttempt a = unit(path, serial);
    a.items.push_back(ItemValue{"SN", value});
    return a;
  };
  const std::int64_t first = Burn(*journal, attempt("usb:1:7", "S-1", "U001"));
  Burn(*journal, attempt("usb:1:8", "S-2", "U002"));
  Burn(*journal, attempt("sim:/s/x.sock", "S-1", "U003"));   // a simulated unit: another kind
  Burn(*journal, attempt("usb:1:9", "", "U004"), true);      // no serial: never found
  Burn(*journal, attempt("usb:1:7", "S-1", "U005"), false);  // failed: not burned

  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal->FindUnitBurns(unit("usb:2:3", "S-1").unit, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, first);
  EXPECT_EQ(found[0].items.at(0).value, "U001");
  EXPECT_EQ(found[0].supersededBy, 0);
  ASSERT_EQ(journal->FindUnitBurns(unit("usb:1:9", "").unit, found), kJournalOk);
  EXPECT_TRUE(found.empty());

  const std::int64_t rework = Burn(*journal, attempt("usb:3:1", "S-1", "U006"));
  std::vector<std::int64_t> superseded;
  ASSERT_EQ(journal->Supersede(rework, &superseded), kJournalOk) << journal->Detail();
  EXPECT_EQ(superseded, std::vector<std::int64_t>{first});
  ASSERT_EQ(journal->Supersede(rework, &superseded), kJournalOk);
  EXPECT_TRUE(superseded.empty());  // once only
  ASSERT_EQ(journal->FindUnitBurns(unit("usb:2:3", "S-1").unit, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, rework);
  ASSERT_EQ(journal->Find("SN", "U001", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, AttemptState::kBurned);
  EXPECT_EQ(found[0].supersededBy, rework);
  EXPECT_EQ(found[0].supersededTime.size(), 24u);
  // Its value stays held.
  BurnAttempt again = attempt("usb:4:4", "S-9", "U001");
  EXPECT_EQ(journal->Reserve(again, nullptr), kJournalDuplicate);
  // A burn that is not burned supersedes nothing.
  BurnAttempt open = attempt("usb:3:2", "S-2", "U007");
  ASSERT_EQ(journal->Reserve(open, nullptr), kJournalOk);
  ASSERT_EQ(journal->Supersede(open.id, &superseded), kJournalOk);
  EXPECT_TRUE(superseded.empty());
}

// Each label put out is kept with its attempt, across a restart, and the
// CSV export says when and where the first went and how many reprints.
TYPED_TEST_P(JournalStore, KeepsEveryLabelOfAnAttemptAndTheExportShowsThem) {
  auto& journal = this->journal_;
  const std::int64_t id = Burn(*journal, MakeTestAttempt({{"SN", "L1"}}));
  Burn(*journal, MakeTestAttempt({{"SN", "L2"}}));
  ASSERT_EQ(journal->RecordLabel(id, {false, "2027-01-03T06:00:00.000Z", "cups:labels", "", ""}),
            kJournalOk)
      << journal->Detail();
  ASSERT_EQ(journal->RecordLabel(id, {true, "", "file:out", "alice", "torn, stuck again"}),
            kJournalOk)
      << journal->Detail();
  EXPECT_EQ(journal->RecordLabel(id + 9999, {false, "", "cups:labels", "", ""}), kJournalNotFound);
  // The first label recorded again (a waiting record written twice) stays one.
  ASSERT_EQ(journal->RecordLabel(id, {false, "2027-01-03T06:00:09.000Z", "cups:labels", "", ""}),
            kJournalOk)
      << journal->Detail();
  this->Reopen();
  std::vector<LabelPrint> labels;
  ASSERT_EQ(journal->LabelsOf(id, labels), kJournalOk);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_FALSE(labels[0].reprint);
  EXPECT_EQ(labels[0].time, "2027-01-03T06:00:00.000Z");
  EXPECT_EQ(labels[0].printer, "cups:labels");
  EXPECT_TRUE(labels[1].reprint);
  EXPECT_EQ(labels[1].printer, "file:out");
  EXPECT_EQ(labels[1].by, "alice");
  EXPECT_EQ(labels[1].reason, "torn, stuck again");
  EXPECT_EQ(labels[1].time.size(), 24u);
  // The export brings each attempt's labels with it.
  std::string csv;
  const std::vector<BurnAttempt> all = All(*journal);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].labels.size() + all[1].labels.size(), 2u);
  for (const BurnAttempt& a : all) csv += CsvRows(a, CsvFlavour::kPlain);
  // The label's columns, then the slot's (none: a station of one unit).
  EXPECT_NE(csv.find(",2027-01-03T06:00:00.000Z,cups:labels,1,\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",,,0,\r\n"), std::string::npos) << csv;  // no label for the other
}

REGISTER_TYPED_TEST_SUITE_P(JournalStore, ReserveThenCompleteIsKeptAcrossARestart,
                            ReserveRefusesAValueHeldForTheSameItem,
                            OtherItemsAndEmptyValuesDoNotConflict, SharedValuesAreKeptButNeverHeld,
                            VoidReleasesTheWholeAttemptAndKeepsBothRecords,
                            VoidOfAValueInDoubtFreesIt, VoidRefusals,
                            VoidTakesTheNamedItemAndRefusesAValueOfSeveralItems,
                            UnsettledListsAttemptsInDoubtAndStillReserved,
                            FindAndExportKeepToTheTimeRange,
                            AUnitsBurnsAreFoundByItsSerialAndSupersededByARework,
                            KeepsEveryLabelOfAnAttemptAndTheExportShowsThem);

}  // namespace velk::record::test
