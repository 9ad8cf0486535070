#include "config/lang_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/temp_dir.h"

namespace {

using velk::LangTable;

TEST(LangTable, BuiltInTextsWithoutAFile) {
  CodePageGuard cp(65001);
  for (const char* path : {static_cast<const char*>(nullptr), "", " ", "/no/such/velksn.lan"}) {
    LangTable table(path);
    EXPECT_EQ(table.status(), 0);
    EXPECT_STREQ(table.Lookup(139), "检测到新设备");
    EXPECT_STREQ(table.Lookup(135), "烧写完成:\r\n");
    EXPECT_STREQ(table.Lookup(999), "");
  }
}

TEST(LangTable, BuiltInTextsFollowTheCodePage) {
  CodePageGuard cp(936);
  LangTable table(nullptr);
  EXPECT_EQ(std::string(table.Lookup(131)), "\xB5\xDD\xD4\xF6");  // 递增 in GBK
}

TEST(LangTable, SectionChosenByCodePage) {
  CodePageGuard cp(65001);
  TempDir dir;
  struct Case {
    const char* what;
    std::string file;
    std::int32_t status;
    const char* text139;
    const char* text140;
  } cases[] = {
      {"explicit code page",
       "[Option]\r\nOption=950\r\n950=Big\r\n1250=Eng\r\n[big]\r\n139=line\\none\r\n"
       "[Eng]\r\n139=english\r\n",
       3, "line\none", "读取失败. 返回:%d"},
      {"no key for the code page: fallback 1250",
       "[Option]\r\nOption=12345\r\n1250= Eng \r\n[Eng]\r\n139=english\r\n", 3, "english",
       "读取失败. 返回:%d"},
      {"neither key: built-in", "[Option]\r\nOption=12345\r\n", 0, "检测到新设备",
       "读取失败. 返回:%d"},
      {"empty Option: file not used", "[Option]\r\nOption=\r\n1250=Eng\r\n[Eng]\r\n139=x\r\n", 0,
       "检测到新设备", "读取失败. 返回:%d"},
      {"section lacks the key", "[Option]\r\nOption=936\r\n936=zh\r\n[zh]\r\n140=r %d\r\n", 2,
       "检测到新设备", "r %d"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("velksn.lan", c.file);
    LangTable table(path.c_str());
    EXPECT_EQ(table.status(), c.status) << c.what;
    EXPECT_STREQ(table.Lookup(139), c.text139) << c.what;
    EXPECT_STREQ(table.Lookup(140), c.text140) << c.what;
  }
}

// The texts from 300 on are built in and a language file overrides them as
// it does the older ones.
TEST(LangTable, TextsFrom300OnAreBuiltInAndOverridable) {
  CodePageGuard cp(65001);
  TempDir dir;
  const std::string path = dir.Write(
      "velksn.lan", "[Option]\r\nOption=936\r\n936=zh\r\n[zh]\r\n300=List file %s:\\n%s\r\n");
  LangTable table(path.c_str());
  EXPECT_STREQ(table.Lookup(velk::kTextListNotLoaded), "List file %s:\n%s");
  EXPECT_STREQ(table.Lookup(velk::kTextListNotRegular), "不是普通文件");
  EXPECT_STREQ(table.Lookup(velk::kTextNoItems), "velkids.ini 中没有配置数据项, 未烧写");
  LangTable builtIn(nullptr);
  EXPECT_STREQ(builtIn.Lookup(velk::kTextListNotLoaded), "ID 列表文件无法读取:\r\n%s\r\n%s");
}

TEST(LangTable, ProcessTableIsCreatedOnce) {
  CodePageGuard cp(65001);
  velk::LangTable* first = velk::GetLangTable(nullptr);
  EXPECT_EQ(velk::GetLangTable("/elsewhere.lan"), first);
  EXPECT_EQ(first->status(), 0);
  EXPECT_STREQ(velk::GetLangString(154), "设备弹出");
}

}  // namespace
