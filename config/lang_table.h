// Operator texts by number. An optional language file beside the program
// holds one section per language, chosen by a code page; every text the
// file lacks comes from the built-in table.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace velk {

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
