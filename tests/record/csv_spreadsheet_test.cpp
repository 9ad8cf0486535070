// The CSV export opened by a real spreadsheet: LibreOffice Calc, headless,
// reads the export as UTF-8 and writes what its cells hold back out as CSV.
// No formula of the hostile values runs, no text changes, and the
// byte-order mark is not part of the first cell; the plain export, read
// the same way, shows that the spreadsheet would run them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "csv_test_util.h"
#include "tests/support/temp_dir.h"

namespace velk::record::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CsvSpreadsheet, LibreOfficeShowsEveryValueAsTextAndRunsNoFormula) {
  ASSERT_EQ(std::system("command -v soffice >/dev/null"), 0)
      << "LibreOffice (soffice) is missing: tools/install-deps installs libreoffice-calc-nogui";
  TempDir dir;
  auto journal = OpenJournal(dir.File("velkjournal.db"));
  ASSERT_NE(journal, nullptr);
  RecordTrickyAttempts(*journal, dir.File("velkjournal.db"));
  for (const auto& [name, flavour] : {std::pair{"spreadsheet.csv", CsvFlavour::kSpreadsheet},
                                      std::pair{"plain.csv", CsvFlavour::kPlain}}) {
    ExportCount count;
    std::string detail;
    ASSERT_EQ(ExportCsvFile(*journal, TimeRange{}, flavour, dir.File(name), count, detail),
              kJournalOk)
        << detail;
  }

  // One start of LibreOffice converts both files, with a profile of its own
  // so that it neither meets another instance nor touches the user's.
  // 44,34,76: comma, double quote, UTF-8.
  const std::string command = "cd '" + dir.path() +
                              "' && soffice --headless --norestore -env:UserInstallation=file://" +
                              dir.path() +
                              "/profile --infilter=CSV:44,34,76,1 "
                              "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' "
                              "--outdir calc spreadsheet.csv plain.csv >soffice.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << dir.Read("soffice.log");
  ASSERT_TRUE(std::filesystem::exists(dir.File("calc/spreadsheet.csv"))) << dir.Read("soffice.log");

  // Every cell as the export wrote it, apostrophes and all.
  const std::string compare = CompareCsv("--libreoffice", dir.File("calc/spreadsheet.csv"),
                                         TestData("tricky-spreadsheet.json"));
  EXPECT_EQ(std::system(compare.c_str()), 0) << compare;

  // The same values without the safeguards are run as formulas.
  const std::string plain = ReadFile(dir.File("calc/plain.csv"));
  EXPECT_NE(plain.find("\"FORMULA\",3,"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\"LINK\",\"点击\","), std::string::npos) << plain;
}

}  // namespace
}  // namespace velk::record::test
