// The CSV export, read back with Python's csv module: values with commas,
// quotes, line breaks and Chinese text survive, one row per item value; the
// spreadsheet flavour's byte-order mark and apostrophes; what the export
// file may replace. (LibreOffice reading it: csv_spreadsheet_test.cpp.)
#include "record/csv_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "csv_test_util.h"
#include "journal_test_util.h"
#include "tests/support/temp_dir.h"

namespace velk::record::test {
namespace {

TEST(CsvExport, SpreadsheetTextDefusesFormulas) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"=1+1", "'=1+1"}, {"+8613", "'+8613"}, {"-2+3", "'-2+3"}, {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "'\t=1"}, {"\r=1", "'\r=1"},   {"", ""},          {"a=1", "a=1"},
      {"1-2", "1-2"},    {" =1", " =1"},      {"'=1", "'=1"},    {"编号", "编号"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpreadsheetText(c.text), c.shown) << c.text;
  }
}

TEST(CsvExport, ReadBackByPythonMatchesTheAttemptsInBothFlavours) {
  TempDir dir;
  auto journal = OpenJournal(dir.File("velkjournal.db"));
  ASSERT_NE(journal, nullptr);
  RecordTrickyAttempts(*journal, dir.File("velkjournal.db"));
  const struct {
    CsvFlavour flavour;
    const char* mode;
    const char* rows;  // in data/
  } flavours[] = {{CsvFlavour::kSpreadsheet, "--bom", "tricky-spreadsheet.json"},
                  {CsvFlavour::kPlain, "", "tricky-plain.json"}};
  for (const auto& f : flavours) {
    SCOPED_TRACE(f.mode);
    const std::string csv = dir.File("journal.csv");
    ExportCount count;
    std::string detail;
    ASSERT_EQ(ExportCsvFile(*journal, TimeRange{}, f.flavour, csv, count, detail), kJournalOk)
        << detail;
    EXPECT_EQ(count.attempts, 4u);
    EXPECT_EQ(count.rows, 17u);
    const std::string command = CompareCsv(f.mode, csv, TestData(f.rows));
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
}

// What stands at the export's path is replaced only when it is a regular
// file (through a link, the file the link leads to); anything else is
// refused, named, and stays as it was, and nothing is left beside it.
TEST(CsvExport, OnlyARegularFileOrNothingIsReplaced) {
  TempDir dir;
  auto journal = OpenJournal(dir.File("velkjournal.db"));
  ASSERT_NE(journal, nullptr);
  Burn(*journal, MakeTestAttempt({{"SN", "S1"}}));
  std::filesystem::create_directory(dir.File("out"));
  const std::string out = dir.File("out/");
  const struct Case {
    const char* what;
    std::string path;
    bool written;
    const char* says;  // in the detail when refused
  } cases[] = {
      {"missing", out + "new.csv", true, ""},
      {"regular file", out + "old.csv", true, ""},
      {"link to a regular file", out + "link.csv", true, ""},
      {"directory", out + "folder", false, "a directory"},
      {"fifo", out + "fifo", false, "a FIFO"},
      {"link to a fifo", out + "fifolink", false, "a FIFO"},
      {"no folder", out + "no/such/folder/x.csv", false, "x.csv"},
  };
  dir.Write("out/old.csv", "old");
  dir.Write("out/linked.csv", "old");
  ASSERT_EQ(symlink("linked.csv", (out + "link.csv").c_str()), 0);
  std::filesystem::create_directory(out + "folder");
  ASSERT_EQ(mkfifo((out + "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", (out + "fifolink").c_str()), 0);
  // A file named as the temporary file once was is someone else's.
  dir.Write("out/old.csv.part", "someone else's");
  dir.Write("out/fifo.part", "someone else's");

  const auto listing = [&out] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> before = listing();
    ExportCount count;
    std::string detail;
    const int result =
        ExportCsvFile(*journal, TimeRange{}, CsvFlavour::kPlain, c.path, count, detail);
    struct stat st {};
    if (c.written) {
      ASSERT_EQ(result, kJournalOk) << detail;
      ASSERT_EQ(stat(c.path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      std::ifstream in(c.path, std::ios::binary);
      const std::string csv((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(csv.rfind("attempt,state,", 0), 0u) << csv;
      if (std::find(before.begin(), before.end(), std::filesystem::path(c.path).filename()) ==
          before.end()) {
        before.push_back(std::filesystem::path(c.path).filename());
        std::sort(before.begin(), before.end());
      }
    } else {
      EXPECT_EQ(result, kJournalExportFailed);
      EXPECT_NE(detail.find(c.says), std::string::npos) << detail;
    }
    EXPECT_EQ(listing(), before) << "a file was left behind or taken away";
  }
  struct stat st {};
  ASSERT_EQ(lstat((out + "link.csv").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(dir.Read("out/linked.csv").rfind("attempt,state,", 0), 0u);
  ASSERT_EQ(lstat((out + "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(dir.Read("out/old.csv.part"), "someone else's");
  EXPECT_EQ(dir.Read("out/fifo.part"), "someone else's");
  EXPECT_TRUE(std::filesystem::is_directory(out + "folder"));
}

}  // namespace
}  // namespace velk::record::test
