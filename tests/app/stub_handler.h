// A main window logic that only records what the window hands it.
#pragma once

#include <ostream>
#include <vector>

#include "ui/window.h"

namespace velk::ui {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// Rect; a failed comparison then shows the four edges instead of raw bytes.
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace velk::ui

namespace velk::test {

struct StubHandler : ui::DialogHandler {
  bool OnInitDialog() override { return initResult; }
  void OnCommand(int id) override { commands.push_back(id); }
  bool PreTranslateKeyDown(int targetId, int key) override {
    keys.push_back({targetId, key});
    return true;
  }
  void OnDeviceNotice(const DeviceNotice& notice) override { notices.push_back(notice.event); }

  struct Key {
    // Lets a test compare the whole keys vector with an expected list in one EXPECT_EQ.
    int target;
    int key;
    bool operator==(const Key&) const = default;
  };
  bool initResult = true;
  std::vector<int> commands;
  std::vector<Key> keys;
  std::vector<std::uint32_t> notices;
};

}  // namespace velk::test
