// The CSV export, read back with Python's csv module: values with commas,
// quotes, line breaks and Chinese text survive, one row per item value.
#include "record/csv_export.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "journal_test_util.h"
#include "tests/support/temp_dir.h"

namespace velk::record::test {
namespace {

std::string JsonString(const std::string& text) {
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

std::string JsonRows(const std::vector<std::vector<std::string>>& rows) {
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

const char* ModeName(std::int32_t mode) {
  return mode == 0 ? "filelist" : mode == 1 ? "scan" : "auto";
}

// The rows the export must hold for the attempts, built field by field.
std::vector<std::vector<std::string>> ExpectedRows(const std::vector<BurnAttempt>& attempts) {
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
                      v.item,
                      v.value,
                      a.station,
                      a.operatorLogin,
                      a.unit.devicePath,
                      a.unit.usbPort,
                      a.unit.usbSerial,
                      a.unit.simName,
                      ModeName(a.sourceMode),
                      a.imageSha256,
                      a.endTime.empty() ? "" : std::to_string(a.resultCode),
                      a.resultText,
                      a.verified ? "yes" : "no",
                      a.doubtTime,
                      a.voidBy,
                      a.voidTime,
                      a.voidReason,
                      isVoid ? StateName(a.voidedFrom) : ""});
    }
  }
  return rows;
}

TEST(CsvExport, ReadBackByPythonMatchesTheAttempts) {
  TempDir dir;
  auto journal = OpenJournal(dir.File("velkjournal.db"));
  ASSERT_NE(journal, nullptr);
  BurnAttempt tricky = MakeTestAttempt({{"SN", "a,b"},
                                        {"NOTE", "say \"hi\""},
                                        {"TWO", "line1\r\nline2"},
                                        {"LF", "line\nbreak"},
                                        {"序列号", "编号-001，甲"},
                                        {"SPACE", " padded "},
                                        {"EMPTY", ""},
                                        {"FORMULA", "=1+2"}});
  tricky.unit = UnitIdentity{"usb:1:7", "1-1.2", "VK,42", ""};
  tricky.sourceMode = 1;
  Burn(*journal, tricky);
  Burn(*journal, MakeTestAttempt({{"SN", "F,1"}}), false);  // result text 烧写失败.
  BurnAttempt doubt = MakeTestAttempt({{"SN", "D\"1"}});
  ASSERT_EQ(journal->Reserve(doubt, nullptr), kJournalOk);
  std::vector<BurnAttempt> ignored;
  ASSERT_EQ(journal->Recover("station-1", ignored), kJournalOk);
  Burn(*journal, MakeTestAttempt({{"SN", "V1"}}));
  ASSERT_EQ(journal->Void(VoidRequest{"V1", "bob", "scrapped,\n\"bad\" 板"}, nullptr), kJournalOk);

  const std::string csv = dir.File("journal.csv");
  ExportCount count;
  std::string detail;
  ASSERT_EQ(ExportCsvFile(*journal, TimeRange{}, csv, count, detail), kJournalOk) << detail;
  EXPECT_EQ(count.attempts, 4u);
  EXPECT_EQ(count.rows, 11u);
  const std::string expected = dir.Write("expected.json", JsonRows(ExpectedRows(All(*journal))));

  const std::string command = std::string("python3 '") + VELKSN_TEST_DATA + "/compare_csv.py' '" +
                              csv + "' '" + expected + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(CsvExport, AFileThatCannotBeWrittenIsReported) {
  TempDir dir;
  auto journal = OpenJournal(dir.File("velkjournal.db"));
  ASSERT_NE(journal, nullptr);
  ExportCount count;
  std::string detail;
  const std::string path = dir.File("no/such/folder/journal.csv");
  EXPECT_EQ(ExportCsvFile(*journal, TimeRange{}, path, count, detail), kJournalExportFailed);
  EXPECT_NE(detail.find("journal.csv"), std::string::npos) << detail;
}

}  // namespace
}  // namespace velk::record::test
