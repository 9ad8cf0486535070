// The gang's allocator: values in flight in one slot are never offered to
// another, values given back are offered again, and the sources move on
// only over values that are done, whatever the order slots settle in.
#include "workflow/gang_allocator.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/workflow/workflow_fixture.h"
#include "workflow/list_edits.h"
#include "workflow/prepare_values.h"

namespace velk::test {
namespace {

class GangAllocatorTest : public WorkflowTest {
 protected:
  void ListMode(int entries) {
    std::string list;
    for (int k = 0; k < entries; ++k) list += "V" + std::to_string(k) + "\n";
    LoadConfig("[option]\r\nmode=0\r\npath=\\\r\n[filelist]\r\nk=SN,sn.txt,char," +
               WriteFile("lists/gang", list) + ",0\r\n");
  }
  // A slot's station as the gang's workers have: a copy filled by Take.
  int Take(GangAllocator& allocator, int slot, TestStation& host) {
    std::vector<std::string> notices;
    return allocator.Take(slot, host, notices);
  }
};

TEST_F(GangAllocatorTest, ListEntriesInFlightAreSkippedGivenBackOfferedAgainAndDoneMovedOver) {
  ListMode(10);
  GangAllocator allocator(station.config, [this] { return station.SaveSettings(); });
  TestStation a;
  TestStation b;
  TestStation c;
  ASSERT_EQ(Take(allocator, 0, a), kPrepareOk);
  ASSERT_EQ(Take(allocator, 1, b), kPrepareOk);
  EXPECT_STREQ(a.config.items[0].value, "V0");
  EXPECT_STREQ(b.config.items[0].value, "V1");
  // Slot 0 failed before anything reached its unit: V0 goes back.
  allocator.Settle(0, false);
  ASSERT_EQ(Take(allocator, 2, c), kPrepareOk);
  EXPECT_STREQ(c.config.items[0].value, "V0");
  // V1 done first: the list stays at V0, still in flight.
  allocator.Settle(1, true);
  EXPECT_EQ(station.config.items[0].nextListIndex, 0);
  allocator.Settle(2, true);
  EXPECT_EQ(station.config.items[0].nextListIndex, 2);
  ASSERT_EQ(Take(allocator, 0, a), kPrepareOk);
  EXPECT_STREQ(a.config.items[0].value, "V2");
}

// The list file edited while values are in flight: the next take loads it
// again, offers what the edit put in, keeps every value in flight from the
// others wherever the edit moved it, and a value the edit took out while it
// was being burned stays used when a later edit puts it back.
TEST_F(GangAllocatorTest, AnEditedListIsLoadedAtTheNextTakeAndKeepsTheValuesInFlight) {
  ListMode(6);  // V0 ... V5
  GangAllocator allocator(station.config, [this] { return station.SaveSettings(); });
  TestStation a;
  TestStation b;
  TestStation c;
  ASSERT_EQ(Take(allocator, 0, a), kPrepareOk);
  ASSERT_EQ(Take(allocator, 1, b), kPrepareOk);
  ASSERT_STREQ(a.config.items[0].value, "V0");
  ASSERT_STREQ(b.config.items[0].value, "V1");
  // A line at the top; V1 moved to the end; V0 taken out.
  WriteFile("lists/gang", "NEW\nV2\nV3\nV4\nV5\nV1\n");
  ASSERT_EQ(Take(allocator, 2, c), kPrepareOk);
  EXPECT_STREQ(c.config.items[0].value, "NEW");
  allocator.Settle(0, true);  // V0 burned though no longer listed
  allocator.Settle(2, true);
  TestStation d;
  ASSERT_EQ(Take(allocator, 3, d), kPrepareOk);
  EXPECT_STREQ(d.config.items[0].value, "V2");
  // V0 put back, and V1 still in flight at the end: neither is offered.
  WriteFile("lists/gang", "V0\nNEW\nV2\nV3\nV4\nV5\nV1\n");
  std::set<std::string> offered;
  for (int slot = 4; slot < 7; ++slot) {
    TestStation e;
    ASSERT_EQ(Take(allocator, slot, e), kPrepareOk) << slot;
    offered.insert(e.config.items[0].value);
  }
  EXPECT_EQ(offered, (std::set<std::string>{"V3", "V4", "V5"}));
  TestStation f;
  EXPECT_NE(Take(allocator, 7, f), kPrepareOk) << "offered " << f.config.items[0].value;
}

// A list file that changed and no longer loads refuses the take, and the
// lists stay as they were.
TEST_F(GangAllocatorTest, AnEditedListThatNoLongerLoadsRefusesTheTake) {
  ListMode(3);
  GangAllocator allocator(station.config, [this] { return station.SaveSettings(); });
  TestStation a;
  ASSERT_EQ(Take(allocator, 0, a), kPrepareOk);
  WriteFile("lists/gang", "");  // emptied: does not load
  TestStation b;
  EXPECT_EQ(Take(allocator, 1, b), kListEditNotLoaded);
  allocator.Settle(0, true);
  EXPECT_EQ(station.config.items[0].nextListIndex, 1);
}

// A burn refused because another unit holds one of its values (the same
// MAC further down the list in another spelling): that value is done, the
// burn's other values go back and are offered again, never passed over.
TEST_F(GangAllocatorTest, ItemsTheRecordDoesNotHoldGoBackWhenOthersAreKept) {
  LoadConfig("[option]\r\nmode=0\r\npath=\\\r\n[filelist]\r\nsn=SN,sn.txt,char," +
             WriteFile("lists/sn", "S0\nS1\nS2\n") + ",0\r\nmac=MAC,mac.txt,char," +
             WriteFile("lists/mac", "M0\nM1\nM2\n") + ",0\r\n");
  GangAllocator allocator(station.config, [this] { return station.SaveSettings(); });
  TestStation a;
  TestStation b;
  ASSERT_EQ(Take(allocator, 0, a), kPrepareOk);
  EXPECT_STREQ(a.config.items[0].value, "S0");
  EXPECT_STREQ(a.config.items[1].value, "M0");
  allocator.Settle(0, std::vector<bool>{false, true});
  EXPECT_EQ(station.config.items[0].nextListIndex, 0);
  EXPECT_EQ(station.config.items[1].nextListIndex, 1);
  ASSERT_EQ(Take(allocator, 1, b), kPrepareOk);
  EXPECT_STREQ(b.config.items[0].value, "S0");
  EXPECT_STREQ(b.config.items[1].value, "M1");
}

// A slot's next Take keeps the list its copy holds rather than copy it
// again, brought level with the shared one: what the copy marked since
// (its burn moved its own list on) never stands, and what the shared
// list marked since (another slot's values done) always does.
TEST_F(GangAllocatorTest, ASlotsKeptListIsBroughtLevelWithTheSharedOne) {
  ListMode(10);
  GangAllocator allocator(station.config, [] { return 0; });
  TestStation a;
  TestStation b;
  ASSERT_EQ(Take(allocator, 0, a), kPrepareOk);
  ASSERT_EQ(Take(allocator, 1, b), kPrepareOk);
  EXPECT_STREQ(b.config.items[0].value, "V1");
  const char* storage = b.config.items[0].idList.id(0).data();
  // b's burn moved its own list past V1, then failed before anything
  // reached its unit; a's V0 is done.
  b.config.items[0].idList.setUsed(1, 1);
  b.config.items[0].idList.currentIndex = 2;
  allocator.Settle(1, false);
  allocator.Settle(0, true);
  ASSERT_EQ(Take(allocator, 1, b), kPrepareOk);
  EXPECT_STREQ(b.config.items[0].value, "V1");
  EXPECT_EQ(b.config.items[0].idList.id(0).data(), storage) << "the list was copied again";
  EXPECT_EQ(b.config.items[0].idList.used(0), 1);
  ASSERT_EQ(Take(allocator, 0, a), kPrepareOk);
  EXPECT_STREQ(a.config.items[0].value, "V2");
  allocator.Settle(1, true);
  allocator.Settle(0, true);
  EXPECT_EQ(station.config.items[0].nextListIndex, 3);
}

// A MAC address twice in the list, in two spellings: while one slot has it
// in flight, the next slot passes over its twin for that take only (the
// record would refuse it to a second unit), and the twin is offered later.
TEST_F(GangAllocatorTest, AValueTwiceInTheListIsNeverInFlightInTwoSlots) {
  LoadConfig("[option]\r\nmode=0\r\npath=\\\r\n[filelist]\r\nmac=MAC,mac.txt,mac," +
             WriteFile("lists/mac", "001122334455\n00:11:22:33:44:55\n001122334477\n") + ",0\r\n");
  GangAllocator allocator(station.config, [this] { return station.SaveSettings(); });
  TestStation a;
  TestStation b;
  ASSERT_EQ(Take(allocator, 0, a), kPrepareOk);
  ASSERT_EQ(Take(allocator, 1, b), kPrepareOk);
  EXPECT_EQ(station.config.items[0].idList.currentIndex, 0);
  EXPECT_EQ(b.config.items[0].idList.currentIndex, 2) << "the twin went to a second slot";
  allocator.Settle(1, true);
  allocator.Settle(0, false);
  // The twin was passed over for that take only: the first spelling is back,
  // then the twin.
  ASSERT_EQ(Take(allocator, 1, b), kPrepareOk);
  EXPECT_EQ(b.config.items[0].idList.currentIndex, 0);
  allocator.Settle(1, true);
  EXPECT_EQ(station.config.items[0].nextListIndex, 1);
}

TEST_F(GangAllocatorTest, CounterValuesInFlightAreSkippedAndTheCounterMovesOverDoneOnes) {
  LoadConfig("[option]\r\nmode=2\r\npath=\\\r\n[auto]\r\nn=N,n.txt,char,1,10,,0001\r\n");
  GangAllocator allocator(station.config, [] { return 0; });
  TestStation a;
  TestStation b;
  ASSERT_EQ(Take(allocator, 0, a), kPrepareOk);
  ASSERT_EQ(Take(allocator, 1, b), kPrepareOk);
  EXPECT_STREQ(a.config.items[0].value, "0001");
  EXPECT_STREQ(b.config.items[0].value, "0002");
  allocator.Settle(1, true);
  EXPECT_STREQ(station.config.items[0].value, "0001");
  allocator.Settle(0, true);
  EXPECT_STREQ(station.config.items[0].value, "0003");
}

// Slots on threads of their own take and settle at random: no value kept
// twice, and the list's position is the first value not kept (none lost).
TEST_F(GangAllocatorTest, SlotsOnThreadsNeverShareAValueAndLoseNone) {
  constexpr int kSlots = 6;
  constexpr int kRounds = 20;
  ListMode(kSlots * kRounds + 1);
  GangAllocator allocator(station.config, [] { return 0; });
  std::mutex keptMutex;
  std::multiset<std::string> kept;
  std::vector<std::thread> slots;
  for (int s = 0; s < kSlots; ++s) {
    slots.emplace_back([&, s] {
      TestStation host;
      std::mt19937 random(static_cast<unsigned>(s));
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> notices;
        if (allocator.Take(s, host, notices) != kPrepareOk) return;
        const bool keep = random() % 4 != 0;
        if (keep) {
          std::lock_guard<std::mutex> lock(keptMutex);
          kept.insert(host.config.items[0].value);
        }
        allocator.Settle(s, keep);
      }
    });
  }
  for (std::thread& t : slots) t.join();
  std::set<std::string> once(kept.begin(), kept.end());
  EXPECT_EQ(once.size(), kept.size()) << "a value kept by two slots";
  int first = 0;
  while (once.count("V" + std::to_string(first)) != 0) ++first;
  EXPECT_EQ(station.config.items[0].nextListIndex, first);
}

}  // namespace
}  // namespace velk::test
