// Operator texts by number. An optional language file beside the program
// holds one section per language, chosen by a code page; every text the
// file lacks comes from the built-in table. The file is read in the
// encoding it is in (config/text_file.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "config/text_encoding.h"

namespace velk {

// Numbers of the texts 130 to 154, the operator texts the station has always
// had (a language file may give any of them; the built-in table holds them
// in Chinese, the first in English).
inline constexpr unsigned kTextListLoadError = 130;
inline constexpr unsigned kTextIncrease = 131;    // the increase box of an input row
inline constexpr unsigned kTextItemUsedUp = 132;  // %s: the item
inline constexpr unsigned kTextMacMalformed = 133;
inline constexpr unsigned kTextValueOffSpec = 134;  // %s: the item, %s: its pattern
inline constexpr unsigned kTextBurnComplete = 135;  // heads the values burned
inline constexpr unsigned kTextSetFlagFailed = 136;
inline constexpr unsigned kTextBurnSucceeded = 137;
inline constexpr unsigned kTextBurnFailed = 138;
inline constexpr unsigned kTextNewDevice = 139;
inline constexpr unsigned kTextReadFailed = 140;  // %d: the device's answer
// The captions of the window's fixed controls.
inline constexpr unsigned kTextModeListFile = 141;
inline constexpr unsigned kTextModeScan = 142;
inline constexpr unsigned kTextModeAutoIncrease = 143;
inline constexpr unsigned kTextWriteMode = 144;
inline constexpr unsigned kTextReadMode = 145;
inline constexpr unsigned kTextInputGroup = 146;
inline constexpr unsigned kTextOutputGroup = 147;
inline constexpr unsigned kTextOperationGroup = 148;
inline constexpr unsigned kTextBurnButton = 149;
inline constexpr unsigned kTextNoReadFlag = 150;
inline constexpr unsigned kTextAutoOperation = 151;
inline constexpr unsigned kTextClearLog = 152;
inline constexpr unsigned kTextCloseButton = 153;
inline constexpr unsigned kTextDeviceRemoved = 154;
// Texts the station showed fixed until a language file could give them: the
// read button's caption (the dialog template's text), the read-back's
// success header, and the box that names the sibling tools.
inline constexpr unsigned kTextReadButton = 155;
inline constexpr unsigned kTextReadComplete = 156;  // heads the values read back
inline constexpr unsigned kTextSiblingToolsRunning = 157;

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

  // The text with this number; lives in the calling thread's buffer and
  // stays valid until that thread's next lookup. Empty for a number nobody
  // knows.
  const char* Lookup(unsigned number);

  // 0 when the language file is not used; otherwise the length of the
  // section name that was read.
  std::int32_t status() const { return status_; }
  const std::string& section() const { return section_; }
  const std::string& filePath() const { return filePath_; }
  // A language file that cannot be read as text (kIniMalformed, kIniNul or
  // kIniUnspellable, config/ini_parasor.h; 0 otherwise) is not used: the
  // built-in texts stand. The line where reading failed and the encoding
  // the file was taken to be in.
  int readResult() const { return readResult_; }
  std::size_t failedLine() const { return failedLine_; }
  TextEncoding encoding() const { return encoding_; }

 private:
  std::int32_t status_ = 0;
  int readResult_ = 0;
  std::size_t failedLine_ = 0;
  TextEncoding encoding_ = TextEncoding::kSevenBit;
  std::string filePath_;
  std::string section_;
  std::mutex mutex_;
  static constexpr std::size_t kLookupSize = 1024;
};

// The one table of the process. The first call creates it from path (null
// or empty: built-in texts only); later calls return it and ignore path.
LangTable* GetLangTable(const char* path = nullptr);

// Looks number up in table (the process's table when null).
const char* GetLangString(unsigned number, LangTable* table = nullptr);

// The built-in text with this number converted to the ANSI code page; empty
// for an unknown number.
std::string BuiltInLangString(unsigned number);

// Every number the built-in tables hold a text for, in ascending order: what
// a language file may give.
std::vector<unsigned> BuiltInLangNumbers();

}  // namespace velk
