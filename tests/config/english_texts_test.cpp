// The English language file shipped in examples/english: a line for every
// numbered text the station has, with the same placeholders as the built-in
// text, in English only, chosen whatever the operator's code page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/lang_table.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/support/code_page_guard.h"

namespace {

const std::string kEnglishFile = std::string(VELKSN_EXAMPLES_DIR) + "/english/velksn.lan";

std::string EnglishFile() {
  std::string content;
  EXPECT_TRUE(plat::ReadWholeFile(kEnglishFile, content)) << kEnglishFile;
  return content;
}

// The placeholders a formatted text fills, in order ("%s", "%d", ...).
std::vector<std::string> Placeholders(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (text[end] == 'l') ++end;
    if (end < text.size()) found.push_back(text.substr(i, end - i + 1));
    i = end;
  }
  return found;
}

TEST(EnglishTexts, EveryNumberedTextHasAnEnglishLineWithItsPlaceholders) {
  CodePageGuard cp(65001);
  const std::string file = EnglishFile();
  for (unsigned number : velk::BuiltInLangNumbers()) {
    const std::string builtIn = velk::BuiltInLangString(number);
    std::string english;
    if (!plat::FindProfileValue(file, "English", std::to_string(number), english) ||
        english.empty()) {
      ADD_FAILURE() << "text " << number << " has no English line in " << kEnglishFile << " (add \""
                    << number << "=...\" to its [English] section; the built-in "
                    << "text is \"" << builtIn << "\")";
      continue;
    }
    EXPECT_EQ(Placeholders(english), Placeholders(builtIn))
        << "text " << number << ": \"" << english << "\" fills other placeholders than \""
        << builtIn << "\"";
    for (unsigned char c : english) {
      if (c >= 0x80 || (c < 0x20 && c != '\t')) {
        ADD_FAILURE() << "text " << number << " is not plain English text: \"" << english << "\"";
        break;
      }
    }
  }
}

// A line for a number the station does not have is a typo or a text taken
// out: it would never show.
TEST(EnglishTexts, TheFileHoldsNoTextTheStationDoesNotHave) {
  const std::string file = EnglishFile();
  const std::vector<unsigned> known = velk::BuiltInLangNumbers();
  for (unsigned number = 0; number < 10000; ++number) {
    std::string english;
    if (!plat::FindProfileValue(file, "English", std::to_string(number), english)) continue;
    bool isKnown = false;
    for (unsigned k : known) isKnown = isKnown || k == number;
    EXPECT_TRUE(isKnown) << "text " << number << " in " << kEnglishFile << " is not one the "
                         << "station has";
  }
}

// The station takes the texts from the English section on a Chinese
// system as on any other.
TEST(EnglishTexts, TheFileChoosesEnglishWhateverTheLocale) {
  CodePageGuard cp(65001);
  {
    velk::LangTable table(kEnglishFile.c_str());
    EXPECT_EQ(table.section(), "English");
  }
#ifndef _WIN32
  // On Linux the operator's code page follows the locale.
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved != nullptr ? saved : "";
  for (const char* locale : {"zh_CN.UTF-8", "zh_TW.UTF-8", "en_US.UTF-8", "C", "de_DE.UTF-8"}) {
    setenv("LC_ALL", locale, 1);
    velk::LangTable table(kEnglishFile.c_str());
    EXPECT_EQ(table.section(), "English") << locale;
    EXPECT_STREQ(table.Lookup(velk::kTextNewDevice), "New device detected") << locale;
    EXPECT_STREQ(table.Lookup(velk::kTextBurnComplete), "Burn complete:\n") << locale;
  }
  if (saved != nullptr) {
    setenv("LC_ALL", keep.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
#endif
}

}  // namespace
