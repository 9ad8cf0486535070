// A CUPS queue of the test's own: a cupsd in a folder of its own (its own
// configuration, socket, spool and a queue whose device is a folder), the
// label printed through libcups and read back with zbarimg; a stopped
// queue keeps the label pending until it is enabled again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "label/label_station.h"
#include "label/printers.h"

namespace velk::label {
namespace {

namespace fs = std::filesystem;

class CupsQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velk-cups-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* sub : {"spool", "cache", "state", "log", "out", "tmp", "bin/backend"}) {
      fs::create_directories(dir_ / sub);
    }
    // The system's filters and helpers, and a backend whose device is a folder.
    for (const char* sub : {"filter", "daemon", "cgi-bin", "notifier", "monitor"}) {
      fs::create_symlink(fs::path("/usr/lib/cups") / sub, dir_ / "bin" / sub);
    }
    fs::copy_file(fs::path(VELKSN_TEST_DATA) / "velkfile-backend", dir_ / "bin/backend/velkfile");
    fs::permissions(dir_ / "bin/backend/velkfile",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir_ / "out", fs::perms::all);
    fs::permissions(dir_ / "tmp", fs::perms::all);
    const std::string d = dir_.string();
    std::ofstream(dir_ / "cupsd.conf")
        << "Listen " << d << "/cups.sock\nBrowsing Off\nDefaultAuthType None\nWebInterface No\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    std::ofstream(dir_ / "cups-files.conf")
        << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nCacheDir " << d
        << "/cache\nStateDir " << d << "/state\nTempDir " << d << "/tmp\nErrorLog " << d
        << "/log/error_log\nAccessLog " << d << "/log/access_log\nPageLog " << d
        << "/log/page_log\nServerBin " << d << "/bin\n";
    ASSERT_EQ(std::system(("cupsd -f -c " + d + "/cupsd.conf -s " + d +
                           "/cups-files.conf >/dev/null 2>&1 & echo $! > " + d + "/pid")
                              .c_str()),
              0);
    for (int i = 0; i < 200 && !fs::exists(dir_ / "cups.sock"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(fs::exists(dir_ / "cups.sock"));
    setenv("CUPS_SERVER", (d + "/cups.sock").c_str(), 1);
    ASSERT_EQ(Cups("lpadmin -p labels -E -v velkfile:" + d + "/out -m raw"), 0);
  }
  void TearDown() override {
    std::ifstream pid(dir_ / "pid");
    int cupsd = 0;
    if (pid >> cupsd && cupsd > 0) kill(cupsd, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fs::remove_all(dir_);
  }
  int Cups(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
  }
  // The jobs the queue's device received, oldest first.
  std::vector<fs::path> Jobs() {
    std::vector<fs::path> jobs;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) {
      if (e.path().extension() == ".out") jobs.push_back(e.path());
    }
    std::sort(jobs.begin(), jobs.end());
    return jobs;
  }
  // The barcodes of a job's page, as zbarimg reads them.
  std::string Decoded(const fs::path& job) {
    const std::string page = (dir_ / "page").string();
    if (std::system(
            ("pdftoppm -r 300 -png -singlefile " + job.string() + " " + page + " 2>/dev/null")
                .c_str()) != 0) {
      return "(no page)";
    }
    std::string out;
    if (FILE* p = popen(("zbarimg -q " + page + ".png 2>/dev/null").c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
      pclose(p);
    }
    return out;
  }
  fs::path dir_;
};

TEST_F(CupsQueue, PrintsTheDrawnLabelAndKeepsItWhileTheQueueIsStopped) {
  std::ofstream(dir_ / "label.lbl") << "size 60 40\ntext 3 6 9 ${SN}\ncode128 3 8 54 12 ${SN}\n"
                                       "qr 3 22 16 ${MAC}\n";
  LabelSettings settings;
  settings.present = true;
  settings.templateFile = (dir_ / "label.lbl").string();
  settings.printer = "cups:labels";
  std::vector<std::string> red;
  LabelStation station;
  LabelValues unit;
  unit.items = {{"SN", "SN000007"}, {"MAC", "00:11:22:33:44:57"}};
  unit.attempt = "7";
  station.Start(settings, (dir_ / "velklabel.pending").string(), unit,
                [&](const std::string& text, bool isRed) {
                  if (isRed) red.push_back(text);
                });
  ASSERT_TRUE(station.ready()) << (red.empty() ? "" : red[0]);
  station.UnitVerified(unit);
  ASSERT_TRUE(red.empty()) << red[0];
  EXPECT_TRUE(station.spool().labels().empty());
  std::vector<fs::path> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const std::string decoded = Decoded(jobs[0]);
  EXPECT_NE(decoded.find("CODE-128:SN000007\n"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("QR-Code:00:11:22:33:44:57\n"), std::string::npos) << decoded;

  // Stopped ("no paper"): said, kept, and printed once it is enabled again.
  ASSERT_EQ(Cups("cupsdisable labels"), 0);
  unit.items = {{"SN", "SN000008"}, {"MAC", "00:11:22:33:44:58"}};
  unit.attempt = "8";
  station.UnitVerified(unit);
  ASSERT_EQ(red.size(), 1u);
  EXPECT_NE(red[0].find("SN:SN000008"), std::string::npos) << red[0];
  EXPECT_NE(red[0].find("stopped"), std::string::npos) << red[0];
  EXPECT_EQ(station.spool().labels().size(), 1u);
  ASSERT_EQ(Cups("cupsenable labels"), 0);
  EXPECT_TRUE(station.BeforeBurn());
  EXPECT_TRUE(station.spool().labels().empty());
  jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);  // once, not again
  EXPECT_NE(Decoded(jobs[1]).find("CODE-128:SN000008\n"), std::string::npos);
}

}  // namespace
}  // namespace velk::label
