// A CUPS queue of the test's own (tests/support/cups_server.h): the drawn
// label printed through libcups and read back with zbarimg; a stopped
// queue ("no paper") is said and keeps the label pending until it is
// enabled again, and it is then printed once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "label/label_station.h"
#include "tests/support/cups_server.h"
#include "tests/support/temp_dir.h"

namespace velk::label {
namespace {

namespace fs = std::filesystem;

TEST(CupsQueue, PrintsTheDrawnLabelAndKeepsItWhileTheQueueIsStopped) {
  const TempDir temp;
  const fs::path dir = temp.path();
  test::CupsServer cups(dir / "cups", "labels");
  ASSERT_TRUE(cups.started()) << cups.problem();
  setenv("CUPS_SERVER", cups.socket().c_str(), 1);
  std::ofstream(dir / "label.lbl") << "size 60 40\ntext 3 6 9 ${SN}\ncode128 3 8 54 12 ${SN}\n"
                                      "qr 3 22 16 ${MAC}\n";
  LabelSettings settings;
  settings.present = true;
  settings.templateFile = (dir / "label.lbl").string();
  settings.printer = "cups:labels";
  std::vector<std::string> red;
  LabelStation station;
  LabelValues unit;
  unit.items = {{"SN", "SN000007"}, {"MAC", "00:11:22:33:44:57"}};
  unit.attempt = "7";
  station.Start(settings, (dir / "velklabel.pending").string(), unit,
                [&](const std::string& text, bool isRed) {
                  if (isRed) red.push_back(text);
                });
  ASSERT_TRUE(station.ready()) << (red.empty() ? "" : red[0]);
  station.UnitVerified(unit);
  ASSERT_TRUE(red.empty()) << red[0];
  EXPECT_TRUE(station.spool().labels().empty());
  std::vector<fs::path> jobs = cups.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const std::string decoded = cups.Barcodes(jobs[0]);
  EXPECT_NE(decoded.find("CODE-128:SN000007\n"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("QR-Code:00:11:22:33:44:57\n"), std::string::npos) << decoded;

  ASSERT_EQ(cups.Command("cupsdisable labels"), 0);
  unit.items = {{"SN", "SN000008"}, {"MAC", "00:11:22:33:44:58"}};
  unit.attempt = "8";
  station.UnitVerified(unit);
  ASSERT_EQ(red.size(), 1u);
  EXPECT_NE(red[0].find("SN:SN000008"), std::string::npos) << red[0];
  EXPECT_NE(red[0].find("stopped"), std::string::npos) << red[0];
  EXPECT_EQ(station.spool().labels().size(), 1u);
  ASSERT_EQ(cups.Command("cupsenable labels"), 0);
  EXPECT_TRUE(station.BeforeBurn());
  EXPECT_TRUE(station.spool().labels().empty());
  jobs = cups.Jobs();
  ASSERT_EQ(jobs.size(), 2u);  // once, not again
  EXPECT_NE(cups.Barcodes(jobs[1]).find("CODE-128:SN000008\n"), std::string::npos);
}

}  // namespace
}  // namespace velk::label
