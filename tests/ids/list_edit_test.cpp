#include "ids/list_edit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tests/support/temp_dir.h"

namespace {

using velk::IdItem;

// Writes text to path, its time a second later than before: a file
// rewritten within one tick of the clock keeps its time.
void Write(const std::string& path, const std::string& text) {
  std::error_code ec;
  const auto before = std::filesystem::last_write_time(path, ec);
  std::ofstream(path, std::ios::binary) << text;
  if (!ec) std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
}

// The list's entries as "ID" or "ID*" (used), and the search's start.
std::string Shown(const velk::IdList& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += std::string(list.id(i)) + (list.used(i) != 0 ? "* " : " ");
  }
  return out + "@" + std::to_string(list.currentIndex);
}

TEST(ListEditTest, AnEditedListKeepsWhatWasUsedAndOffersEverythingElse) {
  struct Case {
    const char* name;
    std::string before;
    std::int32_t index;             // where the search stood
    std::vector<std::size_t> used;  // marked used at or after it
    std::string after;
    std::string shown;  // the reloaded list
  };
  const Case cases[] = {
      {"a line put in before the position",
       "A\nB\nC\nD\n",
       2,
       {2},
       "X\nA\nB\nC\nD\n",
       "X A* B* C* D @0"},
      {"a burned line taken out", "A\nB\nC\nD\n", 2, {}, "B\nC\nD\n", "B* C D @1"},
      {"an unburned line taken out", "A\nB\nC\nD\n", 1, {}, "A\nC\nD\n", "A* C D @1"},
      {"a value passed over further on",
       "A\nB\nC\nD\n",
       1,
       {1, 3},
       "A\nB\nC\nD\nE\n",
       "A* B* C D* E @2"},
      {"a used value moved to the end", "A\nB\nC\n", 1, {}, "B\nC\nA\n", "B C A* @0"},
      {"a position past the end", "A\nB\n", 5, {}, "A\nB\nC\n", "A* B* C @2"},
      {"every line used", "A\nB\n", 2, {}, "B\nA\n", "B* A* @2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("list.ids");
    Write(path, c.before);
    IdItem item;
    plat::CopyBounded(item.listPath, path);
    ASSERT_EQ(velk::LoadIdList(item.idList, path), 1);
    ASSERT_TRUE(item.idList.stamp.known);
    item.idList.currentIndex = c.index;
    item.nextListIndex = c.index;
    for (const std::size_t i : c.used) item.idList.setUsed(i, 1);
    EXPECT_FALSE(velk::ListFileChanged(item.idList, path));
    Write(path, c.after);
    EXPECT_TRUE(velk::ListFileChanged(item.idList, path));
    bool differs = false;
    ASSERT_EQ(velk::ReloadEditedList(item, path, differs), 1);
    EXPECT_TRUE(differs);
    EXPECT_EQ(Shown(item.idList), c.shown);
    EXPECT_EQ(item.nextListIndex, item.idList.currentIndex);
    EXPECT_FALSE(velk::ListFileChanged(item.idList, path));
  }
}

// A file read while it is being written holds only part of the list: what
// it lacks of the used IDs is still used when the whole file is back.
TEST(ListEditTest, AUsedIdAnEditTookOutIsStillUsedWhenItComesBack) {
  TempDir dir;
  const std::string path = dir.File("list.ids");
  Write(path, "A\nB\nC\nD\n");
  IdItem item;
  ASSERT_EQ(velk::LoadIdList(item.idList, path), 1);
  item.idList.currentIndex = 2;  // A and B burned
  bool differs = false;
  for (const std::string text : {"A\n", "C\nD\n", "A\nB\nC\nD\n"}) {
    Write(path, text);
    ASSERT_EQ(velk::ReloadEditedList(item, path, differs), 1);
  }
  EXPECT_EQ(Shown(item.idList), "A* B* C D @2");
}

TEST(ListEditTest, AFileRewrittenAlikeOrNoLongerLoadingLeavesTheListAsItWas) {
  TempDir dir;
  const std::string path = dir.File("list.ids");
  Write(path, "A\nB\n");
  IdItem item;
  ASSERT_EQ(velk::LoadIdList(item.idList, path), 1);
  item.idList.currentIndex = 1;
  item.idList.setUsed(1, 1);
  Write(path, "A\r\nB\r\n");  // other bytes, the same entries
  ASSERT_TRUE(velk::ListFileChanged(item.idList, path));
  bool differs = true;
  ASSERT_EQ(velk::ReloadEditedList(item, path, differs), 1);
  EXPECT_FALSE(differs);
  EXPECT_EQ(Shown(item.idList), "A B* @1");
  EXPECT_FALSE(velk::ListFileChanged(item.idList, path));

  Write(path, "");  // emptied: does not load
  ASSERT_TRUE(velk::ListFileChanged(item.idList, path));
  velk::ListLoadError error;
  EXPECT_EQ(velk::ReloadEditedList(item, path, differs, &error), 0);
  EXPECT_EQ(error.fault, velk::ListLoadFault::kEmpty);
  EXPECT_EQ(Shown(item.idList), "A B* @1");
  EXPECT_TRUE(velk::ListFileChanged(item.idList, path));  // looked at again next time
  std::remove(path.c_str());
  EXPECT_TRUE(velk::ListFileChanged(item.idList, path));
}

}  // namespace
