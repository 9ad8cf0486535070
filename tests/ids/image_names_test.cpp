// The item path rules the station applies before staging, held to the
// image builder's own (the FAT engine's), which they repeat.
#include "ids/image_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/fatengine/fat_names.h"
#include "components/fatengine/image_file.h"
#include "tests/support/code_page_guard.h"

namespace {

TEST(ImageNames, TheStationAndTheBuilderAgreeOnEveryName) {
  const std::vector<std::string> names = {
      "SN.txt",
      "sn",
      "a b.txt",
      "x..y",
      ".hidden",
      "~$tmp",
      "[1]{2}(3)!#$%&'@^`-_=+;,.txt",
      std::string(255, 'n'),
      std::string(256, 'n'),
      ".",
      "..",
      "...",
      "a.",
      "a ",
      " a",
      "a*b?.txt",
      "a|b",
      "a<b>",
      "a\"b",
      "a:b",
      "a/b",
      "a\\b",
      "tab\there",
      std::string("bell\x07", 5),
      "del\x7F",
      "\xE4\xB8\xAD\xE6\x96\x87.txt",  // 中文 in UTF-8
      "\xD6\xD0\xCE\xC4.txt",          // 中文 in GBK
      "\x81\x5C.txt",                  // a GBK character whose trail byte is '\'
      "\xFF\xFE.txt",
      "\xEF\xBF\xBD",  // bytes UTF-8 does not know; U+FFFD itself
  };
  for (unsigned cp : {65001u, 936u, 1252u}) {
    CodePageGuard guard(cp);
    for (const std::string& name : names) {
      EXPECT_EQ(velk::ImageStorableName(name), fat::StorableName(name)) << name << " in " << cp;
    }
  }
  EXPECT_EQ(velk::kMaxImageFolderDepth, static_cast<std::size_t>(fat::kMaxFolderDepth));
}

TEST(ImageNames, ItemPathsTheImageCannotHold) {
  CodePageGuard utf8(65001);
  using F = velk::ImagePathFault;
  std::string deepest;
  for (std::size_t i = 0; i < velk::kMaxImageFolderDepth; ++i) deepest += "d\\";
  struct Case {
    std::string relative;
    F fault;
  } cases[] = {
      {"id\\SN.txt", F::kNone},
      {".\\SN.txt", F::kNone},  // "." is the folder it stands in
      {"id.\\SN.txt", F::kBadName},
      {"id\\...", F::kBadName},
      {"a*b?.txt", F::kBadName},
      {deepest + "SN.txt", F::kNone},
      {deepest + "d\\SN.txt", F::kTooDeep},
      {deepest + ".\\SN.txt", F::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velk::CheckImageItemPath(c.relative), c.fault) << c.relative;
  }

  using Paths = std::vector<std::string>;
  const std::size_t none = std::string::npos;
  struct Clash {
    Paths relatives;
    std::size_t first;
  } clashes[] = {
      {{"SN.txt", "mac.txt"}, none},
      {{"SN.txt", "SN.txt"}, none},  // the same file
      {{"SN.txt", "sn.txt"}, 1},
      {{"a.txt", "Id\\b.txt", "id\\c.txt"}, 2},  // folders differing in case
      {{"id\\a.txt", ".\\ID\\b.txt"}, 1},
      {{"\xE4\xB8\xAD.txt", "\xE4\xB8\xAD.TXT"}, 1},
      {{"\xC3\xA9.txt", "\xC3\x89.txt"}, none},  // é and É: only ASCII letters fold
  };
  for (const Clash& c : clashes) {
    EXPECT_EQ(velk::FindImageCaseClash(c.relatives), c.first)
        << ::testing::PrintToString(c.relatives);
  }
}

}  // namespace
