// An INI document held in memory: every line of the file (comments and
// blank lines included) in file order, grouped by section. Lookups, changes
// in memory, and an explicit Save that rewrites the whole file.
//
// Text is bytes in the ANSI code page; every delimiter search, trim and case
// fold steps over double-byte characters. Every field holds at most 259
// bytes. A line whose text does not fit its fields is never cut: it is kept
// whole and written back as it was read, and a key line of that kind gives
// no value (see IniEntry::kLong). Values handed in by callers are cut on a
// character boundary.
//
// The file is read in the encoding it is in (UTF-8 or UTF-16, with or
// without a byte-order mark, else the ANSI code page: config/text_file.h)
// and saved in that encoding again. A file that cannot be read that way is
// never saved over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/item.h"
#include "config/text_encoding.h"

namespace velk {

// One line of the file.
struct IniEntry {
  static constexpr std::int32_t kKey = 0;
  static constexpr std::int32_t kText = 1;  // a comment line or a blank line
  // A key line whose key, value or comment is longer than 259 bytes: its
  // text is in whole, key holds the key cut to fit (empty when the line has
  // none), so that the line keeps its place among the key lines, and value
  // and comment are empty. It is never read or changed.
  static constexpr std::int32_t kLong = 2;
  // A line with a '[' and no ']' after it, which is neither a section nor
  // a key: kept whole, never read.
  static constexpr std::int32_t kUnread = 3;

  std::int32_t kind = kKey;
  char key[kTextSize] = {};
  char value[kTextSize] = {};
  char comment[kTextSize] = {};  // text lines keep the whole line here
  std::string whole;             // a line that does not fit the fields, as read
  std::int32_t line = 0;         // its line in the file, from 1 (0: not read from one)
};

struct IniSection {
  char name[kTextSize] = {};
  std::vector<IniEntry> entries;
};

// How the document reports a key line without '=' while reading: a modal
// message box with an OK button in the station. The default writes the text
// to the debug output. Returns the previous handler; an empty function
// restores the default.
using IniMessageBox = std::function<void(const char* text)>;
IniMessageBox SetIniMessageBox(IniMessageBox handler);

// One line of a section as SectionLines gives it.
struct IniSectionLine {
  std::int32_t line = 0;  // in the file, from 1
  bool keyed = false;     // a key line with a key: an item line
  std::int32_t kind = IniEntry::kKey;
  std::string value;  // a keyed line's value, trimmed
  std::string text;   // the line as the file holds it
};

// Results of IniParasor::readResult.
inline constexpr int kIniRead = 0;         // read, or there is no file
inline constexpr int kIniMalformed = 1;    // not text of its encoding (config/text_file.h)
inline constexpr int kIniUnspellable = 2;  // characters the ANSI code page lacks
inline constexpr int kIniNul = 3;          // text after a NUL

class IniParasor {
 public:
  // Reads and parses the file; a file that cannot be opened leaves a
  // document without any section, nothing reported. A file that cannot be
  // read as text (readResult) leaves the same, and Save never writes over
  // it.
  explicit IniParasor(const char* path);
  virtual ~IniParasor();
  IniParasor(const IniParasor&) = delete;
  IniParasor& operator=(const IniParasor&) = delete;

  // Copies the value of the first key matching key in an "option" section
  // into buffer (260 bytes, cleared first). Returns 1, or 0 with buffer
  // untouched when there is no such key or its line is too long to read.
  int GetOptionValue(const char* key, char* buffer) const;

  // Sets the value of the first matching option key, or appends the key to
  // the first "option" section (made when missing). A matching line too
  // long to read stays as it is. Always returns 1.
  int SetOptionValue(const char* key, const char* value);

  // Sets the value of the index-th keyed entry of the first section named
  // section. Returns 1, or 0 when there is no such section or entry, or the
  // entry's line is too long to read (it stays as it is); never appends.
  int SetSectionValue(const char* section, int index, const char* value);

  // Appends the trimmed values of the keyed entries of the first section
  // named section to values (not cleared first); a line too long to read
  // gives an empty value in its place. Returns values.size().
  int GetSectionValues(const char* section, std::vector<std::string>& values) const;

  // Every key line and every line without '=' or kept unread
  // (IniEntry::kUnread) of the first section named section, in file order;
  // comment and blank lines are left out.
  std::vector<IniSectionLine> SectionLines(const char* section) const;

  // How the file was read: kIniRead, kIniMalformed, kIniUnspellable or kIniNul; for
  // the last two, the line where it failed and the encoding it was taken
  // to be in.
  int readResult() const { return readResult_; }
  std::size_t failedLine() const { return failedLine_; }
  TextEncoding encoding() const { return encoding_; }

  // The number of key lines too long to read (IniEntry::kLong) in every
  // section named section.
  int CountLongLines(const char* section) const;

  // Writes the document to path, or to the path given at construction when
  // path is null or empty, in the encoding the file was read in. The file
  // is replaced atomically: a failed save leaves the old file as it was.
  // Returns 0 on success, 1 when nothing was written, also for a file that
  // could not be read (callers may ignore it: a failed save is not
  // reported).
  int Save(const char* path = nullptr) const;

  // The parsed document, for tests and diagnostics.
  const std::vector<IniSection>& sections() const { return sections_; }

  // Parses text as the content of a file (used by the constructor; public
  // so that tests and the fuzz target reach it without files).
  void Parse(std::string_view data);

  // The document as Save writes it, in the ANSI code page.
  std::string Serialize() const;

 private:
  struct KeyPosition {
    std::size_t section;
    std::size_t entry;
  };
  bool FindOptionKey(const char* key, KeyPosition& found) const;
  bool FindSection(const char* name, std::size_t& index) const;
  void EnsureOptionSection();
  void AddOptionKey(const char* key, const char* value);

  std::vector<IniSection> sections_;
  std::string path_;
  int readResult_ = kIniRead;
  std::size_t failedLine_ = 0;
  TextEncoding encoding_ = TextEncoding::kSevenBit;
};

}  // namespace velk
