#include "ids/id_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/text_encoding.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Encodes 16-bit units by hand, so that the fixtures do not depend on the
// conversions under test.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string out;
  for (char16_t u : text) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}
std::string Le(std::u16string_view text) { return Utf16(text, false); }
std::string Be(std::u16string_view text) { return Utf16(text, true); }

const std::string kLeMark = "\xFF\xFE";
const std::string kBeMark = "\xFE\xFF";
const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kGbkZhong = "\xD6\xD0";           // 中 in GBK
const std::string kGbkBackslashTrail = "\x81\x5C";  // trail byte is '\'
const std::string kUtf8Zhong = "\xE4\xB8\xAD";      // 中 in UTF-8
const std::string kUtf8Replacement = "\xEF\xBF\xBD";

using Ids = std::vector<std::string>;

std::vector<std::string> IdsOf(const velk::IdList& list) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) ids.emplace_back(list.id(i));
  return ids;
}

std::string Repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The bytes this process has read from files so far, where the system
// counts them (Linux: /proc/self/io); nullopt elsewhere.
std::optional<std::uint64_t> BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

struct LoadCase {
  const char* name;
  std::string bytes;
  unsigned codePage;
  std::optional<Ids> expected;  // nullopt: the load fails
};

std::vector<LoadCase> LoadCases() {
  const std::string long259(259, 'A');
  return {
      // Every encoding a list file may come in.
      {"utf16le_mark_crlf", kLeMark + Le(u"A001\r\nA002\r\n"), 65001, Ids{"A001", "A002"}},
      {"utf16be_mark", kBeMark + Be(u"A001\r\nA002"), 65001, Ids{"A001", "A002"}},
      {"utf16le_no_mark", Le(u"A001\r\nA002\r\n"), 65001, Ids{"A001", "A002"}},
      {"utf16le_chinese_to_gbk", kLeMark + Le(u"\u4E2D01\r\n"), 936, Ids{kGbkZhong + "01"}},
      {"utf16be_chinese_to_utf8", kBeMark + Be(u"\u4E2D01\n"), 65001, Ids{kUtf8Zhong + "01"}},
      {"utf8_mark_to_gbk", kUtf8Mark + kUtf8Zhong + "001\r\nB002", 936,
       Ids{kGbkZhong + "001", "B002"}},
      {"utf8_no_mark_last_line_unbroken", "A001\nA002\nA003", 65001, Ids{"A001", "A002", "A003"}},
      {"utf8_no_mark_chinese", kUtf8Zhong + "1\n", 65001, Ids{kUtf8Zhong + "1"}},
      // Lines that read as UTF-8 until a later one does not: the whole
      // text is ANSI, the first line too.
      {"utf8_lines_then_gbk", kUtf8Zhong + "1\n" + kGbkZhong + "2\n", 936,
       Ids{"\xE4\xB8?1", kGbkZhong + "2"}},
      {"gbk_with_cp936", kGbkZhong + "01\r\n" + kGbkBackslashTrail + "02\r\n", 936,
       Ids{kGbkZhong + "01", kGbkBackslashTrail + "02"}},
      {"seven_bit", "SN1\nSN2\n", 1252, Ids{"SN1", "SN2"}},
      // Characters the code page lacks become its replacement; the halves
      // of a surrogate pair each become one.
      {"utf16_thai_in_gbk", kLeMark + Le(u"A\u0E01B\n"), 936, Ids{"A?B"}},
      {"utf16_surrogates_gbk", kLeMark + Le(u"X\xD83D\xDE00\n"), 936, Ids{"X??"}},
      {"utf16_surrogates_utf8", kLeMark + Le(u"X\xD83D\xDE00\n"), 65001,
       Ids{"X" + kUtf8Replacement + kUtf8Replacement}},
      {"gbk_read_on_utf8_station", kGbkZhong + "1\n", 65001,
       Ids{kUtf8Replacement + kUtf8Replacement + "1"}},
      // White space, blank lines and neighbours.
      {"spaces_and_tabs_inside", "AB 12\t34\r\n", 65001, Ids{"AB1234"}},
      {"utf16_spaces_inside", kLeMark + Le(u" AB 12\t34 \r\n"), 936, Ids{"AB1234"}},
      {"blank_lines_everywhere", "\n\r\n \t\r\nA\n\n \nB\n\n", 65001, Ids{"A", "B"}},
      {"adjacent_duplicates", "X1\r\nX1\r\nX2\r\nX1\r\n", 65001, Ids{"X1", "X2", "X1"}},
      {"duplicates_across_blank_line", "X1\n\n X1\nX2", 65001, Ids{"X1", "X2"}},
      {"case_matters", "x1\nX1\n", 65001, Ids{"x1", "X1"}},
      {"only_blank_lines", " \r\n\t\n\n", 65001, Ids{}},
      {"utf16_only_blank_lines", kLeMark + Le(u"\r\n \r\n"), 65001, Ids{}},
      // Length bound: 259 bytes fit an item's value field, 260 do not.
      {"entry_of_259_bytes", long259 + "\nB", 65001, Ids{long259, "B"}},
      {"entry_of_259_bytes_and_spaces", " " + long259 + " \r\n", 65001, Ids{long259}},
      {"entry_of_260_bytes", "A\n" + long259 + "A\nB", 65001, std::nullopt},
      {"entry_of_260_bytes_after_conversion", kLeMark + Le(std::u16string(130, u'\u4E2D')), 936,
       std::nullopt},
      {"utf16_entry_of_260_bytes", kLeMark + Le(std::u16string(260, u'7')), 65001, std::nullopt},
      // Conversion shortens: 387 bytes of UTF-8 give 258 bytes of GBK.
      {"utf8_entry_of_258_bytes_after_conversion", kUtf8Mark + Repeat(kUtf8Zhong, 129) + "\n", 936,
       Ids{Repeat(kGbkZhong, 129)}},
      {"utf8_entry_of_260_bytes_after_conversion", kUtf8Mark + Repeat(kUtf8Zhong, 130), 936,
       std::nullopt},
      // Nothing to decode, or no text at all.
      {"empty_file", "", 65001, std::nullopt},
      {"utf8_mark_only", kUtf8Mark, 65001, std::nullopt},
      {"utf16le_mark_only", kLeMark, 65001, std::nullopt},
      {"utf16be_mark_only", kBeMark, 65001, std::nullopt},
      {"nul_in_utf8", kUtf8Mark + std::string("A1\nA\0002\n", 7), 65001, std::nullopt},
      {"nul_in_ansi", std::string("A1\nA\0002\n", 7), 936, std::nullopt},
      {"nul_in_utf16", kLeMark + Le(std::u16string(u"A1\nA\0002", 6)), 65001, std::nullopt},
      {"utf16_half_unit_at_end", kLeMark + Le(u"A1\nA2") + "3", 65001, std::nullopt},
  };
}

// Keeps the developer lines of the failing cases off standard error.
class QuietDebug {
 public:
  QuietDebug() : saved_(plat::SetDebugSink([](std::string_view) {})) {}
  ~QuietDebug() { plat::SetDebugSink(saved_); }
  QuietDebug(const QuietDebug&) = delete;
  QuietDebug& operator=(const QuietDebug&) = delete;

 private:
  plat::DebugSink saved_;
};

TEST(LoadIdList, DecodesEveryEncodingAndLineRule) {
  QuietDebug quiet;
  TempDir dir;
  for (const LoadCase& c : LoadCases()) {
    // "list_": "nul.ids" would name the NUL device on Windows.
    const std::string path = dir.Write("list_" + std::string(c.name) + ".ids", c.bytes);
    // Small pieces put piece boundaries inside lines, characters and marks;
    // 1 MiB is what the station reads with.
    for (std::size_t piece : {std::size_t{2}, std::size_t{5}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      CodePageGuard cp(c.codePage);
      velk::IdList list;
      list.Append("OLD", 1);
      list.currentIndex = 7;
      const std::int32_t result = velk::LoadIdListInPieces(list, path, piece);
      if (c.expected) {
        ASSERT_EQ(result, 1);
        EXPECT_EQ(IdsOf(list), *c.expected);
        EXPECT_EQ(list.currentIndex, 0);
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list.used(i), 0);
        EXPECT_GE(list.capacity(), 1024u);
      } else {
        EXPECT_EQ(result, 0);
        // A failed load leaves the old list as it was.
        EXPECT_EQ(IdsOf(list), Ids{"OLD"});
        EXPECT_EQ(list.used(0), 1);
        EXPECT_EQ(list.currentIndex, 7);
      }
      // The in-memory decoder (fuzzed) agrees with the file reader.
      velk::IdList decoded;
      EXPECT_EQ(velk::DecodeIdList(c.bytes, decoded), result);
      if (result == 1) {
        EXPECT_EQ(IdsOf(decoded), IdsOf(list));
      }
    }
  }
}

// Every entry keeps its file line (blank and repeated lines left out), and
// an entry the code page cannot spell is marked: such an entry holds a
// replacement character and must never be burned.
TEST(LoadIdList, EntriesKeepTheirLineAndWhetherTheCodePageSpellsThem) {
  TempDir dir;
  struct Case {
    const char* name;
    unsigned codePage;
    std::string bytes;
    std::vector<std::size_t> lines;
    std::vector<bool> unspelled;
  };
  const Case cases[] = {
      {"utf-8 on gbk",
       936,
       "\nW3-0001\nW3-0001\n\nW3-B\xC3\xA4"
       "cker-0002\nW3-M\xC3\xBCller-0003\n",
       {2, 5, 6},
       {false, true, false}},  // GBK has the pinyin ü, not ä
      {"utf-16 on cp1252",
       1252,
       Utf16(u"\uFEFFW3-0001\r\nW3-\u5317\u4EAC-0002\r\n", false),
       {1, 2},
       {false, true}},
      {"gbk on utf-8", 65001, "W3-0001\n\nW3-\xB1\xB1\xBE\xA9-0002\n", {1, 3}, {false, true}},
      {"utf-8 on utf-8", 65001, "W3-\xE5\x8C\x97\xE4\xBA\xAC-0001\n", {1}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodePageGuard cp(c.codePage);
    const std::string path = dir.Write("lines.ids", c.bytes);
    for (std::size_t piece : {std::size_t{3}, std::size_t{1} << 20}) {
      velk::IdList list;
      ASSERT_EQ(velk::LoadIdListInPieces(list, path, piece), 1);
      ASSERT_EQ(list.size(), c.lines.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list.line(i), c.lines[i]) << i;
        EXPECT_EQ(list.unspelled(i), c.unspelled[i]) << i;
      }
    }
  }
}

TEST(LoadIdList, LargeFileAcrossManyPieces) {
  // Three MiB of UTF-16 with CR LF, a Chinese ID every 1000 lines; the list
  // is allocated once at its final size.
  std::u16string text;
  Ids expected;
  for (int i = 0; i < 100000; ++i) {
    std::u16string id = u"SN" + std::u16string(8 - std::to_string(i).size(), u'0');
    for (char d : std::to_string(i)) id += static_cast<char16_t>(d);
    if (i % 1000 == 0) id += u"\u4E2D";
    text += id + u"\r\n";
    std::string ansi;
    for (char16_t u : id) ansi += u < 0x80 ? std::string(1, static_cast<char>(u)) : kGbkZhong;
    expected.push_back(ansi);
  }
  TempDir dir;
  const std::string path = dir.Write("large.ids", kLeMark + Le(text));
  ASSERT_GT(fs::file_size(path), 2u << 20);
  CodePageGuard cp(936);
  velk::IdList list;
  const std::optional<std::uint64_t> readBefore = BytesReadSoFar();
  ASSERT_EQ(velk::LoadIdList(list, path), 1);
  const std::optional<std::uint64_t> readAfter = BytesReadSoFar();
  EXPECT_EQ(IdsOf(list), expected);
  // Sized from its first piece, never grown by doubling.
  EXPECT_GE(list.capacity(), expected.size());
  EXPECT_LE(list.capacity(), expected.size() + expected.size() / 100);
  // The file is read once: split, converted and de-duplicated in one pass.
  if (readBefore && readAfter) {
    EXPECT_LT(*readAfter - *readBefore, fs::file_size(path) + fs::file_size(path) / 10);
  }
}

// A line without a line feed that runs over several pieces (CR-only line
// ends, a large non-text file) is carried from piece to piece; what was
// seen of it (its kept characters, whether it needs conversion, its length)
// must carry over as well.
TEST(LoadIdList, LongUnfinishedLinesAcrossPieces) {
  QuietDebug quiet;
  const std::string blanks(std::size_t{3} << 19, ' ');  // 1.5 MiB
  const std::u16string wideBlanks(std::size_t{3} << 18, u' ');
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<Ids> expected;
  } cases[] = {
      {"seven_bit_cr_only", "A1\n" + std::string("I\r") + blanks + "D\r" + blanks + "9\nB2",
       Ids{"A1", "ID9", "B2"}},
      {"utf8_converted_across_pieces",
       "A1\n" + kUtf8Zhong + blanks + "X" + blanks + kUtf8Zhong + "\nB2",
       Ids{"A1", kGbkZhong + "X" + kGbkZhong, "B2"}},
      {"utf16_converted_across_pieces",
       kLeMark + Le(u"A1\n\u4E2D" + wideBlanks + u"X" + wideBlanks + u"\r\nB2"),
       Ids{"A1", kGbkZhong + "X", "B2"}},
      {"seven_bit_260_bytes_across_pieces", "A" + blanks + std::string(259, 'B') + "\nC",
       std::nullopt},
      {"blanks_only", blanks + blanks + "\r", Ids{}},
      {"gbk_list_with_cr_only_line_ends", Repeat(kGbkZhong + "00000001\r", 300000), std::nullopt},
  };
  TempDir dir;
  CodePageGuard cp(936);
  for (const Case& c : cases) {
    // "list_": "nul.ids" would name the NUL device on Windows.
    const std::string path = dir.Write("list_" + std::string(c.name) + ".ids", c.bytes);
    for (std::size_t piece : {std::size_t{4096}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      velk::IdList list;
      const std::int32_t result = velk::LoadIdListInPieces(list, path, piece);
      EXPECT_EQ(result, c.expected ? 1 : 0);
      if (c.expected) {
        EXPECT_EQ(IdsOf(list), *c.expected);
      }
    }
  }
}

TEST(LoadIdList, FailsOnFilesItCannotRead) {
  TempDir dir;
  velk::IdList list;
  list.Append("OLD", 0);
  EXPECT_EQ(velk::LoadIdList(list, dir.path() + "/missing.ids"), 0);
  EXPECT_EQ(velk::LoadIdList(list, dir.path()), 0);  // a folder
  // 4 GiB (sparse, nothing is read): refused by its size alone.
  const std::string huge = dir.Write("huge.ids", "A1\n");
  std::error_code ec;
  fs::resize_file(huge, std::uintmax_t{4} << 30, ec);
  if (!ec) {
    EXPECT_EQ(velk::LoadIdList(list, huge), 0);
  }
  EXPECT_EQ(IdsOf(list), Ids{"OLD"});
}

// A list that does not load says why, with the line at fault, whichever
// way it is read.
TEST(LoadIdList, SaysWhyAListDidNotLoad) {
  QuietDebug quiet;
  using F = velk::ListLoadFault;
  struct Case {
    const char* name;
    std::string bytes;
    F fault;
    std::size_t line;
  } cases[] = {
      {"empty", "", F::kEmpty, 0},
      {"mark_only", kUtf8Mark, F::kEmpty, 0},
      {"half_unit", kLeMark + Le(u"A1\nA2") + "3", F::kHalfUnit, 0},
      {"nul", std::string("A1\r\n\r\nA\0002\n", 10), F::kNulCharacter, 3},
      {"nul_in_utf16", kLeMark + Le(std::u16string(u"A1\nA\0002", 6)), F::kNulCharacter, 2},
      {"control_character", "A1\nA2\nA\x1B[3\n", F::kBinary, 3},
      {"zip_archive", std::string("PK\x03\x04\x14\0\x06\0", 8) + "[Content_Types].xml", F::kBinary,
       1},
      {"control_in_utf16", kLeMark + Le(u"A1\r\n\x0002"), F::kBinary, 2},
      {"line_too_long", "A\n" + std::string(260, 'B') + "\n", F::kLineTooLong, 2},
      {"cr_only_line_ends", Repeat("SN0001\r", 200), F::kLineTooLong, 1},
  };
  TempDir dir;
  CodePageGuard cp(65001);
  for (const Case& c : cases) {
    // "list_": "nul.ids" would name the NUL device on Windows.
    const std::string path = dir.Write("list_" + std::string(c.name) + ".ids", c.bytes);
    for (std::size_t piece : {std::size_t{3}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      velk::IdList list;
      velk::ListLoadError error;
      EXPECT_EQ(velk::LoadIdListInPieces(list, path, piece, &error), 0);
      EXPECT_EQ(error.fault, c.fault);
      EXPECT_EQ(error.line, c.line);
      velk::ListLoadError decoded;
      EXPECT_EQ(velk::DecodeIdList(c.bytes, list, &decoded), 0);
      EXPECT_EQ(decoded.fault, c.fault);
      EXPECT_EQ(decoded.line, c.line);
    }
  }

  // Files that are not there, not files, or too large to read.
  const std::string huge = dir.Write("huge.ids", "A1\n");
  std::error_code ec;
  fs::resize_file(huge, std::uintmax_t{4} << 30, ec);
  struct FileCase {
    std::string path;
    F fault;
  } files[] = {
      {dir.File("missing.ids"), F::kMissing},
      {dir.path(), F::kNotRegular},
      {"/dev/null", F::kNotRegular},
      {huge, ec ? F::kNone : F::kTooLarge},
  };
  for (const FileCase& c : files) {
    if (c.fault == F::kNone) continue;
    velk::IdList list;
    velk::ListLoadError error;
    EXPECT_EQ(velk::LoadIdList(list, c.path, &error), 0) << c.path;
    EXPECT_EQ(error.fault, c.fault) << c.path;
  }
}

TEST(LoadIdList, StoredPathWithBackslashesReachesTheFile) {
  TempDir dir;
  fs::create_directory(dir.path() + "/lists");
  dir.Write("lists/a.ids", "A1\n");
  velk::IdList list;
  EXPECT_EQ(velk::LoadIdList(list, dir.path() + "\\lists\\a.ids"), 1);
  EXPECT_EQ(IdsOf(list), Ids{"A1"});
}

TEST(DetectTextEncoding, FirstMatchingRuleDecides) {
  using E = velk::TextEncoding;
  struct Case {
    std::string bytes;
    E expected;
  } cases[] = {
      {"", E::kSevenBit},
      {"abc\r\n", E::kSevenBit},
      {"\xFE\xFF", E::kUtf16BeMark},
      {"\xFF\xFE"
       "A",
       E::kUtf16LeMark},
      {"\xEF\xBB\xBF", E::kUtf8Mark},
      {"\xEF\xBB", E::kUtf8},  // a cut mark is a cut three-byte sequence
      {std::string("A\0B\0", 4), E::kUtf16Le},
      {std::string("a\0", 2), E::kUtf16Le},
      {std::string("A\0B", 3), E::kAnsi},       // odd size: not UTF-16
      {std::string("A\0\0\x0D", 4), E::kAnsi},  // byte-reversed CR
      {std::string("\0A\0B", 4), E::kAnsi},     // first byte zero
      {"\xC3\xA9", E::kUtf8},
      {"ab\xC3", E::kUtf8},  // lead as last byte
      {"\xC0\x80", E::kAnsi},
      {"\xC3"
       "A",
       E::kAnsi},
      {"\xE4\xB8\xAD\n", E::kUtf8},
      {"\xE4\xB8", E::kUtf8},  // in the last two bytes
      {"\xE0\xA0\x80\n", E::kAnsi},
      {"\xE4\xB8"
       "A\n",
       E::kAnsi},
      {"\xF0\x9F\x98\x80", E::kAnsi},
      {"A\x80", E::kAnsi},
      {"\xD6\xD0\xCE\xC4\n", E::kAnsi},  // GBK
      {std::string("ab\0cd", 5), E::kAnsi},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velk::DetectTextEncoding(c.bytes.data(), c.bytes.size()), c.expected)
        << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(velk::DetectTextEncoding(nullptr, 0), E::kSevenBit);
  EXPECT_EQ(velk::MarkLength(E::kUtf16BeMark), 2u);
  EXPECT_EQ(velk::MarkLength(E::kUtf16LeMark), 2u);
  EXPECT_EQ(velk::MarkLength(E::kUtf8Mark), 3u);
  EXPECT_EQ(velk::MarkLength(E::kUtf16Le), 0u);
}

TEST(TakeNextListValue, SkipsUsedEntriesAndRestsOnTheOneReturned) {
  struct Case {
    std::vector<int> used;
    int start;
    std::string text;
    int index;
  } cases[] = {
      {{0, 0, 0}, 0, "E0", 0}, {{1, 1, 0}, 0, "E2", 2},
      {{0, 1, 0}, 1, "E2", 2},                      // entries before the index are passed over
      {{1, 1, 1}, 0, "", 3},   {{0, 0}, 5, "", 5},  // a saved index beyond the list
      {{0, 0}, -1, "", -1},                         // a negative index from a hand-edited file
      {{}, 0, "", 0},
  };
  for (const Case& c : cases) {
    velk::IdList list;
    for (std::size_t i = 0; i < c.used.size(); ++i) {
      list.Append("E" + std::to_string(i), c.used[i]);
    }
    list.currentIndex = c.start;
    std::string text = "stale";
    velk::TakeNextListValue(list, text);
    EXPECT_EQ(text, c.text) << "start " << c.start;
    EXPECT_EQ(list.currentIndex, c.index) << "start " << c.start;
    for (std::size_t i = 0; i < c.used.size(); ++i) EXPECT_EQ(list.used(i), c.used[i]);
  }
}

TEST(TakeNextListValue, NewListStartsAtItsFirstEntry) {
  velk::IdList list;
  list.Append("OLD", 1);
  list.currentIndex = 1;
  ASSERT_EQ(velk::DecodeIdList("N1\nN2\n", list), 1);
  std::string text;
  velk::TakeNextListValue(list, text);
  EXPECT_EQ(text, "N1");
  // Taking does not consume: the same entry comes again until it is marked.
  velk::TakeNextListValue(list, text);
  EXPECT_EQ(text, "N1");
  list.setUsed(0, 1);
  velk::TakeNextListValue(list, text);
  EXPECT_EQ(text, "N2");
  EXPECT_EQ(list.currentIndex, 1);
}

}  // namespace
