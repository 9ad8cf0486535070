// Shared pieces of the CSV export's tests: attempts with values a CSV file
// and a spreadsheet find hard, the rows the export must hold for them, and
// compare_csv.py, which reads a file with Python's csv module and compares.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "journal_test_util.h"
#include "record/csv_export.h"

namespace velk::record::test {

inline std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;  // UTF-8 passes as it is
    }
  }
  return out + "\"";
}

inline std::string JsonRows(const std::vector<std::vector<std::string>>& rows) {
  std::string out = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += r == 0 ? "[" : ",\n[";
    for (std::size_t f = 0; f < rows[r].size(); ++f) {
      out += (f == 0 ? "" : ",") + JsonString(rows[r][f]);
    }
    out += "]";
  }
  return out + "]";
}

inline const char* ModeName(std::int32_t mode) {
  return mode == 0 ? "filelist" : mode == 1 ? "scan" : "auto";
}

// The rows the export must hold for the attempts, built field by field;
// in the spreadsheet flavour every field but the numbers as it shows text.
inline std::vector<std::vector<std::string>> ExpectedRows(const std::vector<BurnAttempt>& attempts,
                                                   CsvFlavour flavour) {
  const auto text = [flavour](const std::string& t) {
    return flavour == CsvFlavour::kSpreadsheet ? SpreadsheetText(t) : t;
  };
  std::vector<std::vector<std::string>> rows = {
      {"attempt",     "state",        "start_utc",   "end_utc",     "item",       "value",
       "station",     "operator",     "device_path", "usb_port",    "usb_serial", "sim_name",
       "source_mode", "image_sha256", "result_code", "result_text", "verified",   "doubt_utc",
       "void_by",     "void_utc",     "void_reason", "void_from"}};
  for (const BurnAttempt& a : attempts) {
    for (const ItemValue& v : a.items) {
      const bool isVoid = a.state == AttemptState::kVoid;
      rows.push_back({std::to_string(a.id),
                      StateName(a.state),
                      a.startTime,
                      a.endTime,
                      text(v.item),
                      text(v.value),
                      text(a.station),
                      text(a.operatorLogin),
                      text(a.unit.devicePath),
                      text(a.unit.usbPort),
                      text(a.unit.usbSerial),
                      text(a.unit.simName),
                      ModeName(a.sourceMode),
                      a.imageSha256,
                      a.endTime.empty() ? "" : std::to_string(a.resultCode),
                      text(a.resultText),
                      a.verified ? "yes" : "no",
                      a.doubtTime,
                      text(a.voidBy),
                      a.voidTime,
                      text(a.voidReason),
                      isVoid ? StateName(a.voidedFrom) : ""});
    }
  }
  return rows;
}

// Fills journal with values a CSV file and a spreadsheet find hard:
// separators, quotes, line breaks, Chinese, and text that starts formulas
// in the item names, values, unit, result and void reason.
inline void RecordTrickyAttempts(BurnJournal& journal) {
  BurnAttempt tricky = MakeTestAttempt({{"SN", "a,b"},
                                        {"NOTE", "say \"hi\""},
                                        {"TWO", "line1\r\nline2"},
                                        {"LF", "line\nbreak"},
                                        {"序列号", "编号-001，甲"},
                                        {"SPACE", " padded "},
                                        {"EMPTY", ""},
                                        {"FORMULA", "=1+2"},
                                        {"=ITEM", "+86 10 1234"},
                                        {"MINUS", "-2+3"},
                                        {"AT", "@SUM(1,2)"},
                                        {"TAB", "\t=1+1"},
                                        {"CR", "\r=1+1"},
                                        {"LINK", "=HYPERLINK(\"http://x.example\",\"点击\")"}});
  tricky.unit = UnitIdentity{"usb:1:7", "1-1.2", "=VK,42", ""};
  tricky.sourceMode = 1;
  Burn(journal, tricky);
  BurnAttempt failed = MakeTestAttempt({{"SN", "F,1"}});
  ASSERT_EQ(journal.Reserve(failed, nullptr), kJournalOk);
  Completion done;
  done.resultCode = -5;  // a number, never written as text
  done.resultText = "-bad status";
  ASSERT_EQ(journal.Complete(failed.id, done), kJournalOk);
  BurnAttempt doubt = MakeTestAttempt({{"SN", "D\"1"}});
  ASSERT_EQ(journal.Reserve(doubt, nullptr), kJournalOk);
  std::vector<BurnAttempt> ignored;
  ASSERT_EQ(journal.Recover("station-1", ignored), kJournalOk);
  Burn(journal, MakeTestAttempt({{"SN", "V1"}}));
  ASSERT_EQ(journal.Void(VoidRequest{"V1", "bob", "=scrapped,\n\"bad\" 板"}, nullptr), kJournalOk);
}

// The command that compares the file csv with the rows of expected (a JSON
// file); mode is compare_csv.py's ("--bom", "--libreoffice" or "").
inline std::string CompareCsv(const char* mode, const std::string& csv,
                              const std::string& expected) {
  return std::string("python3 '") + VELKSN_TEST_DATA + "/compare_csv.py' " + mode + " '" + csv +
         "' '" + expected + "'";
}

}  // namespace velk::record::test
