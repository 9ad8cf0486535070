#include "config/lang_table.h"

#include <gtest/gtest.h>

#include <string>

#include "config/ini_parasor.h"
#include "config/station_texts.h"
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

namespace {

// The station's own texts are numbered like the rest: built in, in the
// code page, and overridden by a language file.
TEST(StationTexts, BuiltInAndOverriddenByTheLanguageFile) {
  CodePageGuard cp(65001);
  LangTable builtIn(nullptr);
  EXPECT_STREQ(builtIn.Lookup(velk::kTextNotRecordedNothingSent), "未向设备发送任何数据。");
  TempDir dir;
  const std::string path = dir.Write(
      "velksn.lan", "[Option]\r\nOption=1250\r\n1250=Eng\r\n[Eng]\r\n208=Nothing was sent.\r\n");
  LangTable table(path.c_str());
  EXPECT_STREQ(table.Lookup(velk::kTextNotRecordedNothingSent), "Nothing was sent.");
  EXPECT_STREQ(table.Lookup(velk::kTextHeldTwice), "同一次烧写中两个数据项的值相同。");
  CodePageGuard gbk(936);
  EXPECT_EQ(velk::BuiltInLangString(velk::kTextJournalResult + 2),
            plat::Utf8ToAnsi("烧写记录无法写入"));
}

// The log does not wrap: texts are laid out in lines of about 25 Chinese
// characters, broken at spaces or between wide characters, never inside a
// character, never before closing punctuation, and never inside a word
// such as a path.
TEST(StationTexts, WrapForLogKeepsCharactersAndWordsWhole) {
  struct Case {
    const char* text;
    std::size_t columns;
    const char* wrapped;
  } cases[] = {
      {"short", 50, "short"},
      {"一二三四五六", 6, "一二三\r\n四五六"},
      {"一二，三四", 4, "一\r\n二，\r\n三四"},  // the comma stays with what it closes
      {"alpha beta gamma", 10, "alpha beta\r\ngamma"},
      {"see /a/very/long/path/that/does/not/fit here", 10,
       "see\r\n/a/very/long/path/that/does/not/fit\r\nhere"},
      {"设备上没有的数据 VelkSN --journal-void", 22, "设备上没有的数据\r\nVelkSN --journal-void"},
      {"line one\r\n一二三四五", 4, "line\r\none\r\n一二\r\n三四\r\n五"},
  };
  CodePageGuard cp(65001);
  for (const Case& c : cases) {
    EXPECT_EQ(velk::WrapForLog(c.text, c.columns), c.wrapped) << c.text;
  }
  // In GBK the same text breaks at the same characters.
  CodePageGuard gbk(936);
  EXPECT_EQ(velk::WrapForLog(plat::Utf8ToAnsi("一二三四五六"), 6),
            plat::Utf8ToAnsi("一二三\r\n四五六"));
}

}  // namespace

namespace {

// A language file saved as UTF-16 or as UTF-8 is read in its encoding on a
// GBK station as on a UTF-8 one; one that is not text leaves the built-in
// texts and says why.
TEST(LangTable, TheFileIsReadInItsOwnEncoding) {
  const std::u16string text = u"[Option]\r\nOption=936\r\n936=中文\r\n[中文]\r\n139=新设备到了\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t u : text) {
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>(u >> 8);
  }
  const std::string utf8 =
      "\xEF\xBB\xBF[Option]\r\nOption=936\r\n936=中文\r\n[中文]\r\n139=新设备到了\r\n";
  TempDir dir;
  for (unsigned cp : {65001u, 936u}) {
    CodePageGuard guard(cp);
    for (const std::string& bytes : {utf16, utf8}) {
      const std::string path = dir.Write("velksn.lan", bytes);
      LangTable table(path.c_str());
      EXPECT_EQ(table.readResult(), 0);
      EXPECT_EQ(std::string(table.Lookup(139)), plat::Utf8ToAnsi("新设备到了")) << cp;
    }
  }
  CodePageGuard guard(65001);
  const std::string path =
      dir.Write("velksn.lan", "[Option]\r\nOption=936\r\n936=Cn\r\n[Cn]\r\n139=\xD0\xC2\r\n");
  LangTable table(path.c_str());
  EXPECT_EQ(table.readResult(), velk::kIniMalformed);
  EXPECT_EQ(table.failedLine(), 5u);
  EXPECT_STREQ(table.Lookup(139), "检测到新设备");
}

}  // namespace
