#include "ids/staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "config/lang_format.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/temp_dir.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(CreateDirectoryPath, CreatesEveryMissingLevelAndReportsWhatExists) {
  TempDir dir;
  // Backslashes are separators too; one trailing one is ignored.
  const std::string deep = dir.path() + "\\a\\b/c\\";
  EXPECT_EQ(velk::CreateDirectoryPath(deep.c_str()), 1);
  EXPECT_TRUE(IsFolder(dir.File("a/b/c")));
  EXPECT_EQ(velk::CreateDirectoryPath(deep.c_str()), 1);
  dir.Write("plain", "x");  // a file counts as existing
  EXPECT_EQ(velk::CreateDirectoryPath(dir.File("plain").c_str()), 1);
  EXPECT_EQ(velk::CreateDirectoryPath(dir.File("plain/below").c_str()), 0);
  EXPECT_EQ(velk::CreateDirectoryPath(""), 0);
  EXPECT_EQ(velk::CreateDirectoryPath("x"), 0);
  EXPECT_EQ(velk::CreateDirectoryPath("nofolder"), 0);  // no parent to create it in
  EXPECT_EQ(velk::CreateDirectoryPath("/"), 0);
  EXPECT_EQ(velk::CreateDirectoryPath("/tm"), 0);  // short: only looked for
}

TEST(WriteValueFile, WritesTheBytesExactlyAndReplaces) {
  TempDir dir;
  const std::string path = dir.File("v.txt");
  dir.Write("v.txt", "an older, longer value");
  EXPECT_EQ(velk::WriteValueFile("SN001", path.c_str()), 0);
  EXPECT_EQ(dir.Read("v.txt"), "SN001");
  EXPECT_EQ(velk::WriteValueFile("", path.c_str()), 0);
  EXPECT_EQ(dir.Read("v.txt"), "");
  EXPECT_EQ(velk::WriteValueFile("x", dir.File("missing/v.txt").c_str()),
            velk::kValueFileNotWritten);
  EXPECT_EQ(velk::WriteValueFile("x", dir.path().c_str()), velk::kValueFileNotWritten);  // a folder
}

TEST(ImageRelativeItemPath, InsideTheImageOrRefused) {
  struct Case {
    const char* option;
    const char* file;
    const char* relative;  // null: refused
  } cases[] = {
      {"\\", "SN.txt", "SN.txt"},
      {"\\id\\", "SN.txt", "id\\SN.txt"},
      {"/id/sub/", "SN.txt", "id\\sub\\SN.txt"},
      {"", "SN.txt", "SN.txt"},        // empty option: the image root, as "\"
      {"\\id", "SN.txt", "idSN.txt"},  // joined as the read list joins them
      {"id", "SN.txt", "idSN.txt"},
      {"\\id\\", "sub\\SN.txt", "id\\sub\\SN.txt"},
      {"\\a..b\\", "x..y", "a..b\\x..y"},
      {"\\.\\", "SN.txt", ".\\SN.txt"},
      {"\\..\\", "SN.txt", nullptr},
      {"\\id\\..\\..\\", "SN.txt", nullptr},
      {"..", "\\SN.txt", nullptr},
      {"C:\\ids\\", "SN.txt", nullptr},
      {"\\\\server\\share\\", "SN.txt", nullptr},
      {"\\", "..\\SN.txt", nullptr},
      {"\\", "sub\\..\\..\\SN.txt", nullptr},
      {"\\", "\\etc\\passwd", nullptr},
      {"\\", "/etc/passwd", nullptr},
      {"\\", "C:SN.txt", nullptr},
      {"\\", "", nullptr},
      {"\\id\\", "..", nullptr},
      {"\\id", ".\\x", "id.\\x"},
      {"\\.", ".\\x", nullptr},  // ".." once joined
      // Windows forms: drives, network shares, \\?\ and \\.\, streams.
      {"\\\\?\\C:\\ids\\", "SN.txt", nullptr},
      {"\\\\?\\UNC\\server\\share\\", "SN.txt", nullptr},
      {"\\\\.\\COM1\\", "SN.txt", nullptr},
      {"//server/share/", "SN.txt", nullptr},
      {"\\", "\\\\?\\C:\\SN.txt", nullptr},
      {"\\", "SN.txt:hidden", nullptr},
      {"C:", "SN.txt", nullptr},
      // Windows drops a last part's trailing blanks: ".. " leads up. Three
      // dots name a file (the image's name rules refuse it).
      {"\\.. \\", "SN.txt", nullptr},
      {"\\", "sub\\...\\SN.txt", "sub\\...\\SN.txt"},
      {"\\", "sub\\.. ", nullptr},
      {"\\ \\", "SN.txt", nullptr},
      {"\\", "a...b", "a...b"},
      // Device names are no files.
      {"\\", "NUL", nullptr},
      {"\\", "nul.txt", nullptr},
      {"\\com1\\", "SN.txt", nullptr},
      {"\\", "Lpt9 .log", nullptr},
      {"\\", "CONFIG.txt", "CONFIG.txt"},
      {"\\", "COM10", "COM10"},
      {"\\auxiliary\\", "SN.txt", "auxiliary\\SN.txt"},
  };
  for (const Case& c : cases) {
    std::string relative;
    const bool ok = velk::ImageRelativeItemPath(c.option, c.file, relative);
    EXPECT_EQ(ok, c.relative != nullptr) << c.option << " + " << c.file;
    if (ok && c.relative != nullptr) {
      EXPECT_EQ(relative, c.relative) << c.option << " + " << c.file;
    }
  }
}

TEST(FormatLangText, FillsOnlyThePlaceholdersItHasValuesFor) {
  CodePageGuard utf8(plat::kCodePageUtf8);
  EXPECT_EQ(velk::FormatLangText("%s 数据不符合规格%s", {"SN", "SN????"}),
            "SN 数据不符合规格SN????");
  EXPECT_EQ(velk::FormatLangText("读取失败. 返回:%d", {1770}), "读取失败. 返回:1770");
  // A text from the language file is never a printf format.
  EXPECT_EQ(velk::FormatLangText("%s%s%n%x 100%", {"a"}), "a%s%n%x 100%");
  EXPECT_EQ(velk::FormatLangText("%%d %ld %lu", {-5, 7}), "%d -5 7");
}

}  // namespace
