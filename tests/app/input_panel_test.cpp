// The input panel's rows, in pixels of a dialog whose font measures 7 x 14
// base units, for each source mode.
#include "app/input_panel.h"

#include <string>

#include <gtest/gtest.h>

#include "stub_handler.h"
#include "ui/dialog_template.h"
#include "ui/headless/headless_window.h"
#include "ui/value_field.h"

namespace velk {
namespace {

using ui::Rect;

// Checks where InputPanel puts the controls of its rows and with which styles, texts and fonts, on
// a headless window that stands in for the real dialog. The rows are derived from hidden template
// controls, so the expected rectangles start from the template's and go down 30 pixels a row.
// Build keeps the order the panel is used in: Prepare, LayoutRows for the number of rows, then
// CreateItemRow for each. The tests then look the controls up by id and compare them.
class InputPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.Open(handler_)); }
  // Lays out and creates rows for count items named "I0", "I1", ...
  void Build(std::int32_t mode, int count) {
    items_.resize(static_cast<std::size_t>(count));
    panel_.Prepare();
    panel_.LayoutRows(mode, count);
    for (int i = 0; i < count; ++i) {
      IdItem& item = items_[static_cast<std::size_t>(i)];
      std::snprintf(item.name, sizeof item.name, "I%d", i);
      std::snprintf(item.value, sizeof item.value, "V%d", i);
      item.increase = i % 2;
      ASSERT_TRUE(panel_.CreateItemRow(mode, i, item, item.name));
    }
  }
  const ui::HeadlessWindow::ControlState& At(int id) const { return *window_.Find(id); }
  // The n-th control with id (labels share theirs).
  const ui::HeadlessWindow::ControlState& Nth(int id, int n) const {
    for (const auto& c : window_.Controls()) {
      // n goes down at controls with this id and no others, so Nth(id, 2) passes two of them and
      // returns the third.
      if (c.id == id && n-- == 0) return c;
    }
    throw std::out_of_range("no such control");
  }

  test::StubHandler handler_;
  // Must stay before panel_, which is constructed with it.
  ui::HeadlessWindow window_{ui::HeadlessOptions{[](std::string_view) {}, {}, -1, false, false}};
  InputPanel panel_{window_};
  std::vector<IdItem> items_;
};

TEST_F(InputPanelTest, TemplateControlsArePlacedAsTheDialogFrameworkPlacesThem) {
  // Four horizontal or eight vertical dialog units make one base unit, here 7 by 14 pixels.
  EXPECT_EQ(window_.MapDialogRect(Rect{0, 0, 4, 8}), (Rect{0, 0, 7, 14}));
  EXPECT_EQ(window_.ControlRect(ui::kIdTemplateButton), (Rect{16, 39, 83, 64}));
  EXPECT_EQ(window_.ControlRect(ui::kIdTemplateEdit), (Rect{91, 37, 728, 62}));
  EXPECT_EQ(window_.ControlRect(ui::kIdTemplateCheck), (Rect{737, 37, 805, 62}));
  EXPECT_EQ(window_.ControlRect(ui::kIdClose), (Rect{730, 620, 818, 657}));
  EXPECT_EQ(window_.ControlRect(ui::kIdInputGroup).height(), 177);
}

TEST_F(InputPanelTest, ListFileRowsAreABrowseButtonAndAReadOnlyPathReachingOverTheCheckColumn) {
  Build(kSourceListFile, 2);
  // The path display widens by the check box's width (728 + 68).
  EXPECT_EQ(At(1016).rect, (Rect{16, 39, 83, 64}));
  // Left and top come from the edit template at 91, 37. Row index 1 has id 1047 and lies 30 pixels
  // lower, at 67.
  EXPECT_EQ(At(1046).rect, (Rect{91, 37, 796, 62}));
  EXPECT_EQ(At(1017).rect, (Rect{16, 69, 83, 94}));
  EXPECT_EQ(At(1047).rect, (Rect{91, 67, 796, 92}));
  EXPECT_EQ(At(1016).style, 0x50010000u);
  EXPECT_EQ(At(1046).style, 0x50810A80u);
  EXPECT_EQ(At(1017).text, "I1");
  EXPECT_EQ(At(1016).kind, ui::ControlKind::kPushButton);
  // CreateItemRow writes the id of the new value field back into the item.
  EXPECT_EQ(items_[1].edit, 1047);
  const ui::FontSpec* font = window_.Font(At(1046).font);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->height, -15);
  EXPECT_EQ(font->face, "Arial");
  EXPECT_EQ(At(1016).font, At(1046).font);
  // Hidden templates stay where they were.
  EXPECT_FALSE(window_.IsControlVisible(ui::kIdTemplateEdit));
  EXPECT_EQ(window_.ControlRect(ui::kIdTemplateEdit), (Rect{91, 37, 728, 62}));
}

TEST_F(InputPanelTest, ScanRowsAreARightAlignedLabelAndAnEmptyTypingField) {
  Build(kSourceScan, 3);
  // Row index 2 starts at 37 + 2 * 30 = 97, and its label 2 pixels lower, as the template button
  // does. The field stays empty although Build gave the item the value "V2".
  EXPECT_EQ(At(1048).rect, (Rect{91, 97, 796, 122}));
  EXPECT_EQ(At(1048).style, 0x50810280u);
  EXPECT_EQ(At(1048).text, "");
  EXPECT_EQ(Nth(ui::kIdRowLabel, 2).rect, (Rect{16, 99, 83, 124}));
  EXPECT_EQ(Nth(ui::kIdRowLabel, 2).style, 0x50010002u);
  EXPECT_EQ(Nth(ui::kIdRowLabel, 2).text, "I2");
  EXPECT_EQ(panel_.valueEdits(), (std::vector<int>{1046, 1047, 1048}));
  panel_.FocusFirstValueField();
  EXPECT_EQ(window_.FocusedControl(), 1046);
}

// Every place that shows, reads or focuses a value finds the field the
// panel made for the item's row, in every source mode and on every row.
TEST_F(InputPanelTest, EachRowsValueFieldIsTheOneValueFieldOfNames) {
  for (const std::int32_t mode : {kSourceListFile, kSourceScan, kSourceAutoIncrease}) {
    InputPanel panel{window_};
    panel.Prepare();
    panel.LayoutRows(mode, ui::kPanelRows);
    std::vector<IdItem> items(static_cast<std::size_t>(ui::kPanelRows));
    EXPECT_EQ(ui::ValueFieldOf(items[0], 0), 1046);  // before the row exists
    for (std::size_t row = 0; row < items.size(); ++row) {
      ASSERT_TRUE(panel.CreateItemRow(mode, static_cast<int>(row), items[row], "I"));
      EXPECT_EQ(items[row].edit, ui::ValueFieldOf(items[row], row)) << mode << " " << row;
      EXPECT_EQ(panel.valueEdits()[row], ui::ValueFieldId(row));
      EXPECT_EQ(window_.Find(ui::ValueFieldId(row))->kind, ui::ControlKind::kEdit);
    }
  }
  EXPECT_EQ(ui::ValueFieldId(9), 1055);
}

TEST_F(InputPanelTest, AutoIncreaseRowsAreCentredInTheGroupBox) {
  struct Case {
    int rows;
    Rect firstEdit;
    Rect firstCheck;
    Rect firstLabel;
  };
  // One row: half of 177 is 88, so the row's bottom edge is 88 pixels below
  // the template's top. Five rows: 177 / 5 / 2 = 17, so the rows start 8
  // pixels above the template.
  const Case cases[] = {
      {1, Rect{91, 100, 728, 125}, Rect{737, 100, 805, 125}, Rect{16, 102, 83, 127}},
      {5, Rect{91, 29, 728, 54}, Rect{737, 29, 805, 54}, Rect{16, 31, 83, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    // A window of its own for each case, because the row ids start at 1046 again and would meet
    // the controls of the case before.
    ui::HeadlessWindow window{ui::HeadlessOptions{[](std::string_view) {}, {}, -1, false, false}};
    ASSERT_TRUE(window.Open(handler_));
    InputPanel panel{window};
    std::vector<IdItem> items(static_cast<std::size_t>(c.rows));
    panel.Prepare();
    panel.LayoutRows(kSourceAutoIncrease, c.rows);
    for (int i = 0; i < c.rows; ++i) {
      IdItem& item = items[static_cast<std::size_t>(i)];
      item.increase = i == 0 ? 1 : 0;
      std::snprintf(item.value, sizeof item.value, "00%d", i);
      panel.CreateItemRow(kSourceAutoIncrease, i, item, item.name);
    }
    EXPECT_EQ(window.Find(1046)->rect, c.firstEdit);
    EXPECT_EQ(window.Find(1036)->rect, c.firstCheck);
    EXPECT_EQ(window.Find(ui::kIdRowLabel)->rect, c.firstLabel);
    // The last of five rows has id 1050 and its top at 29 + 30 * 4 = 149; with one row this is the
    // first row again.
    EXPECT_EQ(window.Find(1046 + c.rows - 1)->rect.top, c.firstEdit.top + 30 * (c.rows - 1));
    EXPECT_EQ(window.Find(1036)->text, "递增");
    EXPECT_EQ(window.Find(1036)->style, 0x50010003u);
    EXPECT_EQ(window.Find(1036)->check, ui::kChecked);
    EXPECT_EQ(window.Find(1046)->text, "000");
  }
}

TEST_F(InputPanelTest, AnEmptyAutoIncreasePanelPlacesNothingAndMoreThanTenRowsAreRefused) {
  panel_.Prepare();
  panel_.LayoutRows(kSourceAutoIncrease, 0);
  // With no rows there is no height to share out, so the template's rectangle is kept.
  EXPECT_EQ(panel_.editRect(), (Rect{91, 37, 728, 62}));
  IdItem item;
  // Row indexes start at 0, so kPanelRows is the first one beyond the panel. An unknown mode is
  // refused likewise, and neither call may touch the item or the list of fields.
  EXPECT_FALSE(panel_.CreateItemRow(kSourceAutoIncrease, ui::kPanelRows, item, ""));
  EXPECT_FALSE(panel_.CreateItemRow(7, 0, item, ""));
  EXPECT_EQ(item.edit, 0);
  EXPECT_TRUE(panel_.valueEdits().empty());
}

}  // namespace
}  // namespace velk
