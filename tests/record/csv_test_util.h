// Shared pieces of the CSV export's tests: attempts with values a CSV file
// and a spreadsheet find hard (the rows the export must hold for them are
// written out in data/tricky-plain.json and data/tricky-spreadsheet.json),
// and compare_csv.py, which reads a file with Python's csv module and
// compares.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "journal_test_util.h"
#include "record/csv_export.h"

namespace velk::record::test {

// The path of name in the tests' data folder.
inline std::string TestData(const std::string& name) {
  return std::string(VELKSN_TEST_DATA) + "/" + name;
}

// Fills journal (the database at path) with values a CSV file and a
// spreadsheet find hard: separators, quotes, line breaks, Chinese, and text
// that starts formulas in the item names, values, unit, result and void
// reason. Its times are then set to fixed ones, so that the rows the export
// must hold can be written out (data/tricky-*.json).
inline void RecordTrickyAttempts(BurnJournal& journal, const std::string& path) {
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
  tricky.unit.slot = "A-1";  // a gang's slot, in the last column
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
  ASSERT_EQ(RawSql(path,
                   "UPDATE attempt SET start_time = printf('2024-05-01T08:00:%02d.000Z', id), "
                   "end_time = CASE WHEN end_time <> '' "
                   "THEN printf('2024-05-01T08:05:%02d.000Z', id) ELSE end_time END, "
                   "doubt_time = CASE WHEN doubt_time <> '' "
                   "THEN '2024-05-01T09:00:00.000Z' ELSE doubt_time END, "
                   "void_time = CASE WHEN void_time <> '' "
                   "THEN '2024-05-01T10:00:00.000Z' ELSE void_time END"),
            SQLITE_OK);
}

// The command that compares the file csv with the rows of expected (a JSON
// file); mode is compare_csv.py's ("--bom", "--libreoffice" or "").
inline std::string CompareCsv(const char* mode, const std::string& csv,
                              const std::string& expected) {
  return std::string("python3 '") + VELKSN_TEST_DATA + "/compare_csv.py' " + mode + " '" + csv +
         "' '" + expected + "'";
}

}  // namespace velk::record::test
