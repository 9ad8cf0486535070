// Item kinds the pool keeps, and values a station cannot burn: set aside
// with who, where, when and why, never handed out again until a
// supervisor releases or voids them; void and release of values no
// attempt holds.
#include <gtest/gtest.h>

#include "pool_test_util.h"
#include "record/pool_kinds.h"

namespace velk::record::test {
namespace {

using PoolSetAsideTest = PoolTest;

BurnAttempt KindAttempt(const std::string& item, const std::string& kind) {
  BurnAttempt a = PoolAttempt("st1", {item});
  a.items[0].kind = kind;
  return a;
}

TEST_F(PoolSetAsideTest, TheFirstImportSetsTheKindAndEveryImportAndBurnMustMatchIt) {
  PoolImportReport report;
  ASSERT_EQ(pool_->Import(PoolImport{"MAC", {"00:11:22:33:44:55"}, "m.ids", "a", "mac"}, report),
            kJournalOk)
      << pool_->Detail();
  ASSERT_EQ(pool_->Import(PoolImport{"SN", {"SN-1"}, "s.ids", "a"}, report), kJournalOk);

  // Another kind is refused, whatever it brings.
  EXPECT_EQ(pool_->Import(PoolImport{"MAC", {"00:11:22:33:44:66"}, "m2.ids", "b", "char"}, report),
            kJournalKindMismatch);
  EXPECT_NE(pool_->Detail().find("MAC is mac"), std::string::npos) << pool_->Detail();
  EXPECT_EQ(pool_->Import(PoolImport{"SN", {"00:11:22:33:44:77"}, "s2.ids", "b", "mac"}, report),
            kJournalKindMismatch);

  // Values no station can burn as the kind: nothing goes in, each listed.
  const std::string tooLong(300, 'x');
  EXPECT_EQ(
      pool_->Import(PoolImport{"MAC",
                               {"00:11:22:33:44:88", "0011223344", "001122334499", "zz-11-22"},
                               "m3.ids",
                               "b",
                               "mac"},
                    report),
      kJournalBadArgument);
  EXPECT_EQ(report.invalid, (std::vector<std::string>{"0011223344", "001122334499", "zz-11-22"}));
  EXPECT_EQ(pool_->Import(PoolImport{"SN", {"SN-2", tooLong}, "s3.ids", "b"}, report),
            kJournalBadArgument);
  EXPECT_EQ(report.invalid, std::vector<std::string>{tooLong});
  EXPECT_EQ(Counts("MAC").free, 1);
  EXPECT_EQ(Counts("SN").free, 1);
  EXPECT_EQ(Counts("MAC").kind, "mac");
  EXPECT_EQ(Counts("SN").kind, "char");

  // A burn declaring another kind is refused, naming the pool's; nothing
  // is taken or recorded.
  BurnAttempt wrong = KindAttempt("SN", "mac");
  Conflict conflict;
  EXPECT_EQ(pool_->Reserve(wrong, &conflict), kJournalKindMismatch);
  EXPECT_EQ(conflict.item, "SN");
  EXPECT_EQ(conflict.value, "char");
  EXPECT_EQ(Counts("SN").free, 1);
  EXPECT_TRUE(All().empty());
  BurnAttempt right = KindAttempt("MAC", "mac");
  EXPECT_EQ(pool_->Reserve(right, nullptr), kJournalOk) << pool_->Detail();
}

// Items imported before the pool kept kinds take the kind of their next
// import.
TEST_F(PoolSetAsideTest, AnItemWithoutAKindTakesTheNextImports) {
  Import("MAC", {"00:11:22:33:44:55"});
  admin_.Sql("UPDATE velk.pool_item SET kind = NULL");
  BurnAttempt any = KindAttempt("MAC", "mac");
  ASSERT_EQ(pool_->Reserve(any, nullptr), kJournalOk) << pool_->Detail();
  PoolImportReport report;
  ASSERT_EQ(pool_->Import(PoolImport{"MAC", {"00:11:22:33:44:66"}, "m.ids", "a", "mac"}, report),
            kJournalOk)
      << pool_->Detail();
  EXPECT_EQ(Counts("MAC").kind, "mac");
}

TEST_F(PoolSetAsideTest, ASetAsideValueIsNeverHandedOutUntilASupervisorReleasesOrVoidsIt) {
  Import("SN", {"SN-1", "SN-2", "SN-3", "SN-4"});
  std::unique_ptr<PoolJournal> station;
  std::string detail;
  ASSERT_EQ(OpenPoolJournal("", PoolSession{"line-1", 0}, station, detail), kJournalOk) << detail;
  BurnAttempt a = PoolAttempt("line-1", {"SN"});
  ASSERT_EQ(station->Reserve(a, nullptr), kJournalOk) << station->Detail();
  ASSERT_EQ(station->SetAside(a.id, "SN", "cannot be written in this station's code page"),
            kJournalOk)
      << station->Detail();
  EXPECT_EQ(station->SetAside(a.id, "SN", "again"), kJournalNotReserved);
  EXPECT_EQ(station->Complete(a.id, Burned()), kJournalNotReserved);

  std::vector<PoolSetAside> aside;
  ASSERT_EQ(pool_->SetAsideValues(aside), kJournalOk);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].item, "SN");
  EXPECT_EQ(aside[0].value, "SN-1");
  EXPECT_EQ(aside[0].reason, "cannot be written in this station's code page");
  EXPECT_EQ(aside[0].station, "line-1");
  EXPECT_EQ(aside[0].dbLogin, "postgres");
  EXPECT_FALSE(aside[0].time.empty());
  std::vector<BurnAttempt> found;
  ASSERT_EQ(pool_->Find("SN", "SN-1", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, AttemptState::kFailed);
  EXPECT_EQ(Counts("SN").setAside, 1);

  // A free value is retired by a void; releasing a free value does nothing.
  std::vector<BurnAttempt> done;
  EXPECT_EQ(pool_->Release(VoidRequest{"SN-2", "boss", "why"}, &done), kJournalNotFound);
  ASSERT_EQ(pool_->Void(VoidRequest{"SN-2", "boss", "label printed twice"}, &done), kJournalOk)
      << pool_->Detail();
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(pool_->SettledValues(), std::vector<std::string>{"SN: was free"});

  // The rest goes out; the set-aside and the retired value never do.
  EXPECT_EQ(DrainBurning("SN"), (std::vector<std::string>{"SN-3", "SN-4"}));

  // Released, the set-aside value is first in line again.
  ASSERT_EQ(pool_->Release(VoidRequest{"SN-1", "boss", "the station's code page is mended"}, &done),
            kJournalOk)
      << pool_->Detail();
  EXPECT_EQ(pool_->SettledValues(), std::vector<std::string>{"SN: was set-aside"});
  ASSERT_EQ(pool_->SetAsideValues(aside), kJournalOk);
  EXPECT_TRUE(aside.empty());
  EXPECT_EQ(DrainBurning("SN"), std::vector<std::string>{"SN-1"});
  EXPECT_EQ(admin_.Sql("SELECT string_agg(action || ':' || item || ':' || value, ',' ORDER BY id) "
                       "FROM velk.supervisor_action"),
            "void:SN:SN-2,release:SN:SN-1");
  const PoolItemCounts c = Counts("SN");
  EXPECT_EQ(c.voided, 1);
  EXPECT_EQ(c.burned, 3);
  EXPECT_EQ(c.setAside, 0);
}

TEST_F(PoolSetAsideTest, VoidingASetAsideValueRetiresItAndAValueOfSeveralItemsNeedsTheItem) {
  Import("SN", {"V-1", "SN-2"});
  Import("BOX", {"V-1"});
  BurnAttempt a = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(pool_->Reserve(a, nullptr), kJournalOk);
  ASSERT_EQ(pool_->SetAside(a.id, "SN", "too long for this station"), kJournalOk)
      << pool_->Detail();
  std::vector<BurnAttempt> done;
  EXPECT_EQ(pool_->Void(VoidRequest{"V-1", "boss", "scrap"}, &done), kJournalAmbiguous);
  EXPECT_NE(pool_->Detail().find("BOX, SN"), std::string::npos) << pool_->Detail();
  ASSERT_EQ(pool_->Void(VoidRequest{"V-1", "boss", "scrap", "SN"}, &done), kJournalOk)
      << pool_->Detail();
  EXPECT_EQ(pool_->SettledValues(), std::vector<std::string>{"SN: was set-aside"});
  EXPECT_EQ(Counts("SN").voided, 1);
  EXPECT_EQ(Counts("BOX").free, 1);
  EXPECT_EQ(pool_->Release(VoidRequest{"V-1", "boss", "undo", "SN"}, &done), kJournalNotFound);
}

TEST(PoolKinds, WhatAStationCanBurnAsEachKind) {
  struct Case {
    const char* kind;
    std::string value;
    bool burnable;
  };
  const Case cases[] = {
      {"mac", "00:11:22:33:44:55", true},    {"mac", "001122334455", false},
      {"mac", "00-11-22-33-44-55", false},   {"mac", "00:11", false},
      {"mac", "02:AB:00:00:00:1G", false},   {"mac", "00:11:22:aa:Bb:0f", true},
      {"char", "anything at all", true},     {"", "SN-1", true},
      {"char", std::string(259, 'x'), true}, {"char", std::string(260, 'x'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WhyNotOfKind(c.kind, c.value).empty(), c.burnable) << c.kind << " " << c.value;
  }
}

}  // namespace
}  // namespace velk::record::test
