// Operator texts by number. An optional language file beside the program
// holds one section per language, chosen by a code page; every text the
// file lacks comes from the built-in table.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace velk {

// Numbers of the texts from 300 on (the built-in table holds them in
// Chinese; a language file may give any of them).
// A list file that does not load: kTextListNotLoaded takes the path and one
// of the reasons after it.
inline constexpr unsigned kTextListNotLoaded = 300;
inline constexpr unsigned kTextListMissing = 301;
inline constexpr unsigned kTextListDenied = 302;
inline constexpr unsigned kTextListNotRegular = 303;
inline constexpr unsigned kTextListUnreadable = 304;
inline constexpr unsigned kTextListEmpty = 305;
inline constexpr unsigned kTextListTooLarge = 306;
inline constexpr unsigned kTextListHalfUnit = 307;
inline constexpr unsigned kTextListNul = 308;          // %d: the line
inline constexpr unsigned kTextListBinary = 309;       // %d: the line
inline constexpr unsigned kTextListLineTooLong = 310;  // %d: the line, %d: the longest ID
// Burns refused before anything is sent.
inline constexpr unsigned kTextNoItems = 320;
inline constexpr unsigned kTextImageNameRefused = 321;  // %s: the item, %s: its path in the image
inline constexpr unsigned kTextImageNameClash = 322;    // the same
inline constexpr unsigned kTextImageTooDeep = 323;      // the same, %d: the deepest nesting

class LangTable {
 public:
  explicit LangTable(const char* path);
  LangTable(const LangTable&) = delete;
  LangTable& operator=(const LangTable&) = delete;

  // The text with this number; lives in the table's shared buffer and stays
  // valid until the next lookup. Empty for a number nobody knows.
  const char* Lookup(unsigned number);

  // 0 when the language file is not used; otherwise the length of the
  // section name that was read.
  std::int32_t status() const { return status_; }
  const std::string& section() const { return section_; }
  const std::string& filePath() const { return filePath_; }

 private:
  std::int32_t status_ = 0;
  std::string filePath_;
  std::string section_;
  std::mutex mutex_;
  char result_[1024] = {};
};

// The one table of the process. The first call creates it from path (null
// or empty: built-in texts only); later calls return it and ignore path.
LangTable* GetLangTable(const char* path = nullptr);

// Looks number up in table (the process's table when null).
const char* GetLangString(unsigned number, LangTable* table = nullptr);

// The built-in text with this number converted to the ANSI code page; empty
// for an unknown number.
std::string BuiltInLangString(unsigned number);

}  // namespace velk
