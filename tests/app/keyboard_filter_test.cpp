// The keyboard filter: Enter walks the value fields and burns from the last
// one; Escape does nothing.
#include "app/keyboard_filter.h"

#include <gtest/gtest.h>

#include "stub_handler.h"
#include "ui/dialog_template.h"
#include "ui/headless/headless_window.h"

namespace velk {
namespace {

class KeyboardFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.Open(handler_));
    for (int id : edits_) {
      window_.CreateControl(ui::ControlKind::kEdit, 0x50810280, ui::Rect{}, id, "old", 0);
    }
  }
  bool Press(int target, int key) {
    return FilterKeyDown(
        window_, edits_, target, key, [this] { ++burns_; }, [this] { ++reads_; });
  }
  std::string Text(int id) const { return window_.ControlText(id); }

  test::StubHandler handler_;
  ui::HeadlessWindow window_{ui::HeadlessOptions{[](std::string_view) {}, {}, -1, false, false}};
  std::vector<int> edits_ = {1046, 1047, 1048};
  int burns_ = 0;
  int reads_ = 0;
};

TEST_F(KeyboardFilterTest, EnterMovesToTheNextFieldAndEmptiesIt) {
  EXPECT_TRUE(Press(1046, ui::kKeyReturn));
  EXPECT_EQ(window_.FocusedControl(), 1047);
  EXPECT_EQ(Text(1046), "old");
  EXPECT_EQ(Text(1047), "");
  EXPECT_EQ(Text(1048), "old");
  EXPECT_EQ(burns_, 0);
}

// Enter in the last field does what the visible, enabled operation button
// does: the burn button in write mode, the read button in read mode; a burn
// button left enabled but hidden by the switch to read mode does nothing.
TEST_F(KeyboardFilterTest, EnterInTheLastFieldClicksTheVisibleEnabledButton) {
  struct Case {
    const char* name;
    bool burnEnabled;
    bool burnShown;
    bool readEnabled;
    int burns;
    int reads;
  };
  for (const Case& c : {Case{"burn enabled", true, true, false, 1, 0},
                        Case{"burn disabled", false, true, false, 0, 0},
                        Case{"burn enabled but hidden", true, false, false, 0, 0},
                        Case{"read mode, read enabled", true, false, true, 0, 1},
                        Case{"read mode, read disabled", false, false, false, 0, 0}}) {
    SCOPED_TRACE(c.name);
    burns_ = 0;
    reads_ = 0;
    window_.EnableControl(ui::kIdBurn, c.burnEnabled);
    window_.ShowControl(ui::kIdBurn, c.burnShown);
    window_.EnableControl(ui::kIdRead, c.readEnabled);
    window_.ShowControl(ui::kIdRead, !c.burnShown);
    window_.SetControlText(1046, "scanned");
    EXPECT_TRUE(Press(1048, ui::kKeyReturn));
    EXPECT_EQ(burns_, c.burns);
    EXPECT_EQ(reads_, c.reads);
    // Whatever the burn did, the walk starts again at the first field.
    EXPECT_EQ(Text(1046), "");
    EXPECT_EQ(window_.FocusedControl(), 1046);
  }
}

TEST_F(KeyboardFilterTest, EnterElsewhereAndEscapeAreSwallowedOtherKeysPass) {
  window_.EnableControl(ui::kIdBurn, true);
  window_.SetFocus(ui::kIdBurn);
  EXPECT_TRUE(Press(ui::kIdBurn, ui::kKeyReturn));
  EXPECT_TRUE(Press(ui::kIdClose, ui::kKeyEscape));
  EXPECT_TRUE(Press(1046, ui::kKeyEscape));
  EXPECT_FALSE(Press(1046, 'A'));
  EXPECT_EQ(burns_, 0);
  EXPECT_EQ(window_.FocusedControl(), ui::kIdBurn);
  for (int id : edits_) EXPECT_EQ(Text(id), "old");
}

}  // namespace
}  // namespace velk
