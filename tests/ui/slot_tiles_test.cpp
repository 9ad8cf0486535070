// The gang's window as every backend lays it out and draws it: the grid of
// tiles, what a tile says, what it keeps while its unit is away, and the
// line's totals.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/line_totals.h"
#include "ui/slot_tiles.h"

namespace velk::ui {
namespace {

// The progress and the cause keep SlotView's defaults; a test that needs them sets them itself.
SlotView View(SlotState state, const char* values = "", int passed = 0, int failed = 0,
              const char* unit = "") {
  SlotView view;
  view.name = "A1";
  view.state = state;
  view.values = values;
  view.passed = passed;
  view.failed = failed;
  view.unit = unit;
  return view;
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: one ending
// at 10 and one starting at 10 are fine.
bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Shared edges count as inside, so a tile may reach the window's border.
bool Inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// An id the template does not have gives a default Rect, not a test failure.
Rect TemplateRect(int id) {
  for (const TemplateControl& c : MainDialogTemplate().controls) {
    if (c.id == id) return c.units;
  }
  return {};
}

TEST(GangLayout, EveryCountFitsTheWindowWithoutOverlap) {
  // These two groups are not part of GangLayout; their places come from the dialog template, and
  // the tiles must keep clear of them as well.
  const std::vector<Rect> fixed = {TemplateRect(kIdInputGroup), TemplateRect(kIdOperationGroup)};
  for (int count = 1; count <= 64; ++count) {
    SCOPED_TRACE(count);
    const GangLayout layout = LayOutGang(count);
    ASSERT_EQ(layout.tiles.size(), static_cast<std::size_t>(count));
    const Rect window{0, 0, layout.widthUnits, layout.heightUnits};
    std::vector<Rect> others = fixed;
    others.insert(others.end(),
                  {layout.totals, layout.stray, layout.outputGroup, layout.clearLog, layout.close});
    for (std::size_t i = 0; i < layout.tiles.size(); ++i) {
      const Rect& tile = layout.tiles[i];
      ASSERT_GT(tile.width(), 0);
      ASSERT_GT(tile.height(), 0);
      EXPECT_TRUE(Inside(tile, window));
      for (const Rect& other : others) EXPECT_FALSE(Overlap(tile, other)) << i;
      // Starting at i + 1 compares each pair of tiles once, 2016 pairs for 64 tiles.
      for (std::size_t j = i + 1; j < layout.tiles.size(); ++j) {
        EXPECT_FALSE(Overlap(tile, layout.tiles[j])) << i << " " << j;
      }
    }
    // The log is left out of the others because it lies within the output group; a tile clear of
    // the group is then clear of the log too.
    EXPECT_TRUE(Inside(layout.log, layout.outputGroup));
  }
}

TEST(GangLayout, TwentyFourTilesOnA1280By1024Screen) {
  const GangLayout layout = LayOutGang(24);
  // The layout is in dialog units, while the screen limits are in pixels, so it is converted first
  // with the template's base units.
  const Rect client = MapDialogUnits(Rect{0, 0, layout.widthUnits, layout.heightUnits},
                                     kTemplateBaseUnitX, kTemplateBaseUnitY);
  // Room for a window frame, its title bar and a task bar.
  EXPECT_LE(client.width() + 16, 1280);
  // 16 off the width and 79 (31 + 8 + 40) off the height leave the client area at most 1264 by 945
  // pixels.
  EXPECT_LE(client.height() + 31 + 8 + 40, 1024);
  const Rect tile = MapDialogUnits(layout.tiles[23], kTemplateBaseUnitX, kTemplateBaseUnitY);
  // Big enough for the name, the state and two lines of values in letters
  // readable from a step away.
  EXPECT_GE(tile.width(), 180);
  EXPECT_GE(tile.height(), 95);
  // texts[1] is the state's row; texts[0] is the name.
  EXPECT_GE(DescribeTile(View(SlotState::kEmpty), tile.width(), tile.height()).texts[1].fontPixels,
            18);
}

class TileFaceTest : public ::testing::Test {
 protected:
  // The expected words are UTF-8 literals, so the code page is set before each test and does not
  // depend on what ran earlier.
  void SetUp() override { plat::SetActiveCodePage(plat::kCodePageUtf8); }
};

// Every state gets the same progress, values and cause, so the table shows which of them a state
// uses. Burning and verifying put 3/16 in the state's row; pass and in doubt show the values with
// the cause in brackets; fail and same unit back show the cause alone; empty and detected show
// none of them.
TEST_F(TileFaceTest, EachStateSaysItsWordAndItsDetailInsideTheTile) {
  struct Case {
    SlotState state;
    const char* state_text;  // the state's row
    const char* detail;      // the detail row; null: none
  };
  const Case cases[] = {
      {SlotState::kEmpty, "空闲", nullptr},
      {SlotState::kDetected, "已连接", nullptr},
      {SlotState::kBurning, "烧写 3/16", nullptr},
      {SlotState::kVerifying, "校验 3/16", nullptr},
      {SlotState::kPass, "通过", "SN:SN000001 MAC:00:11:22:AA:BB:01 (no answer)"},
      {SlotState::kFail, "失败", "no answer"},
      {SlotState::kInDoubt, "存疑", "SN:SN000001 MAC:00:11:22:AA:BB:01 (no answer)"},
      {SlotState::kSameUnitBack, "同一设备", "no answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SlotStateWord(c.state));
    SlotView view;
    view.name = "A1";
    view.state = c.state;
    view.done = 3;
    view.total = 16;
    view.values = "SN:SN000001 MAC:00:11:22:AA:BB:01";
    view.cause = "no answer";
    view.passed = 7;
    view.failed = 2;
    // One tile is small and one large, so the rows must fit at both ends of the scale.
    for (const auto& [w, h] : {std::pair{200, 104}, std::pair{1200, 460}}) {
      const TileFace face = DescribeTile(view, w, h);
      ASSERT_GE(face.texts.size(), 3u);
      EXPECT_EQ(face.texts[0].text, "A1");
      EXPECT_EQ(face.texts[1].text, c.state_text);
      EXPECT_EQ(face.texts.back().text, "通过 7   失败 2");
      // The detail, on as many lines as its row takes.
      std::string detail;
      // The rows run name, state, detail lines, counters, so the detail is everything from index 2
      // up to the last but one. Joining with a space puts back the one a line break took, whatever
      // the number of lines.
      for (std::size_t i = 2; i + 1 < face.texts.size(); ++i) {
        detail += (detail.empty() ? "" : " ") + face.texts[i].text;
      }
      EXPECT_EQ(detail, c.detail ? c.detail : "");
      // Name, state and counters take three rows, which leaves the detail two at most.
      EXPECT_LE(face.texts.size(), 5u);
      const Rect tile{0, 0, w, h};
      for (std::size_t i = 0; i < face.texts.size(); ++i) {
        EXPECT_TRUE(Inside(face.texts[i].rect, tile)) << i;
        EXPECT_GT(face.texts[i].fontPixels, 0);
        EXPECT_LE(face.texts[i].fontPixels, face.texts[i].rect.height());
        // Rows are compared with the one before them, which also catches a detail line running
        // into the counters.
        if (i > 0) {
          EXPECT_FALSE(Overlap(face.texts[i - 1].rect, face.texts[i].rect)) << i;
        }
      }
    }
  }
}

TEST_F(TileFaceTest, InkStandsOutAgainstEveryStatesColour) {
  const Colour white = RgbColour(0xFF, 0xFF, 0xFF);
  const Colour black = 0;
  EXPECT_EQ(DescribeTile(View(SlotState::kFail), 200, 100).ink, white);
  EXPECT_EQ(DescribeTile(View(SlotState::kNotPermitted), 200, 100).ink, white);
  EXPECT_EQ(DescribeTile(View(SlotState::kBurning), 200, 100).ink, black);
  EXPECT_EQ(DescribeTile(View(SlotState::kEmpty), 200, 100).ink, black);
}

// This view has no name, so the state's word moves up to texts[0]. No counters row follows either,
// which is why the loop below runs to the last text.
TEST_F(TileFaceTest, AUnitInNoSlotShowsWhereItIs) {
  SlotView view;
  view.state = SlotState::kNotPermitted;
  view.cause = "sim:/run/sim/stray.sock port stray";
  const TileFace face = DescribeTile(view, 418, 89);
  ASSERT_GE(face.texts.size(), 2u);
  EXPECT_EQ(face.texts[0].text, "不允许");
  std::string detail;
  for (std::size_t i = 1; i < face.texts.size(); ++i) {
    detail += (detail.empty() ? "" : " ") + face.texts[i].text;
    EXPECT_GE(face.texts[i].fontPixels, 12);
  }
  EXPECT_EQ(detail, view.cause);
}

TEST_F(TileFaceTest, ALongCauseBreaksBetweenCharactersNeverInsideOne) {
  // No space to break at: the halves meet between two Chinese characters.
  const std::string cause = "数据项已经用完请分配好后再继续烧写数据项已经用完请分配好后再继续烧写";
  // The view has no values, so the detail row holds the cause alone.
  SlotView view = View(SlotState::kFail);
  view.cause = cause;
  const TileFace face = DescribeTile(view, 200, 104);
  // Name, state, two halves of the cause and the counters.
  ASSERT_EQ(face.texts.size(), 5u);
  // The halves are joined without a space, since no space was there for the break to take.
  EXPECT_EQ(face.texts[2].text + face.texts[3].text, cause);
  // Each of these characters is three bytes in UTF-8, so a first half whose length is a multiple
  // of 3 ends between two characters. The next check rules out an empty half, which would pass
  // this one too.
  EXPECT_EQ(face.texts[2].text.size() % 3, 0u);
  EXPECT_GT(face.texts[2].text.size(), 0u);
}

// Update takes what a slot reports and returns what its tile should show. The two differ once a
// unit with a result has left: the slot reports empty, and the tile keeps the result.
TEST(TileView, AUnitsEndStaysWhileItIsAwayUntilTheNextArrives) {
  ShownSlots shown;
  shown.Resize(2);
  const SlotView pass = View(SlotState::kPass, "SN:1", 1);
  SlotView empty = View(SlotState::kEmpty, "", 1);
  const SlotView detected = View(SlotState::kDetected, "", 1);
  EXPECT_EQ(shown.Update(0, pass)->state, SlotState::kPass);
  const SlotView* away = shown.Update(0, empty);
  EXPECT_EQ(away->state, SlotState::kPass);
  EXPECT_EQ(away->values, "SN:1");
  // The arrival replaces the kept pass. Being detected is no result, so when this unit leaves, the
  // tile does go empty.
  EXPECT_EQ(shown.Update(0, detected)->state, SlotState::kDetected);
  EXPECT_EQ(shown.Update(0, empty)->state, SlotState::kEmpty);
  // An in-doubt unit that left keeps its warning, with the counters the
  // slot reports while it is away.
  const SlotView doubt = View(SlotState::kInDoubt, "SN:2", 1, 1);
  shown.Update(0, doubt);
  empty.failed = 1;
  away = shown.Update(0, empty);
  EXPECT_EQ(away->state, SlotState::kInDoubt);
  EXPECT_EQ(away->failed, 1);
  // Resize(2) made slots 0 and 1, so index 2 has no tile and gives null.
  EXPECT_EQ(shown.Update(2, pass), nullptr);
  // The tile of no slot shows what comes.
  EXPECT_EQ(shown.Update(-1, SlotView{})->state, SlotState::kEmpty);
}

TEST(LineTally, CountsEndsUnitsFirstPassesAndTheLastHour) {
  using Clock = LineTally::Clock;
  const Clock::time_point start = Clock::now();
  LineTally tally;
  // The tally is handed its times, so the test can move through more than an hour without waiting.
  const auto at = [&](int minutes) { return start + std::chrono::minutes(minutes); };
  const auto end = [](SlotState state, const char* unit) { return View(state, "", 0, 0, unit); };
  // Count returns true only for a view that ends a burn; a burn in progress or the same unit
  // plugged in again changes nothing.
  EXPECT_FALSE(tally.Count(end(SlotState::kBurning, "u1"), at(0)));
  EXPECT_FALSE(tally.Count(end(SlotState::kSameUnitBack, "u1"), at(0)));
  EXPECT_TRUE(tally.Count(end(SlotState::kPass, "u1"), at(0)));
  EXPECT_TRUE(tally.Count(end(SlotState::kFail, "u2"), at(10)));
  EXPECT_TRUE(tally.Count(end(SlotState::kPass, "u2"), at(20)));  // its second try
  EXPECT_TRUE(tally.Count(end(SlotState::kInDoubt, "u3"), at(30)));
  EXPECT_TRUE(tally.Count(end(SlotState::kPass, ""), at(40)));  // a unit that could not be told
  // Five ends: three passes, one fail, one in doubt. The units are u1, u2, u3 and the one without
  // an id, which counts as a unit of its own. Only u1 and that one passed at their first try,
  // since u2 failed first, so the yield is 2 of 4, 50.0 %.
  LineTotals totals = tally.Totals(at(50));
  EXPECT_EQ(
      totals,
      (LineTotals{
          .burned = 3, .failed = 1, .inDoubt = 1, .units = 4, .firstPassUnits = 2, .lastHour = 5}));
  EXPECT_EQ(FirstPassYieldText(totals), "50.0 %");
  EXPECT_EQ(TotalsLine(totals), "line 3 1 1 50.0 % 5");
  // The ends of the first 20 minutes drop out an hour later.
  totals = tally.Totals(at(81));
  EXPECT_EQ(totals.lastHour, 2);
  EXPECT_EQ(totals.burned, 3);
  // With no units there is nothing to divide by, so the yield is a dash.
  EXPECT_EQ(FirstPassYieldText(LineTotals{}), "-");
}

}  // namespace
}  // namespace velk::ui
