// A printed label's record when the burn record cannot take it at once: it
// waits in the label spool, is written at the next burn or start, once,
// and the label is never printed again for it. Against a real journal
// file, held busy by a connection of the test's own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "label/label_station.h"
#include "tests/record/journal_test_util.h"

namespace velk::label {
namespace {

namespace fs = std::filesystem;
using record::test::Burn;
using record::test::MakeTestAttempt;

const char* const kZpl = "^XA\n^FO20,20^FH^FD${SN}^FS\n^XZ\n";

struct Logged {
  std::vector<std::string> red, plain;
  LabelLog Log() {
    return [this](const std::string& text, bool isRed) { (isRed ? red : plain).push_back(text); };
  }
};

class LabelRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velk-label-record-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    std::ofstream(dir_ / "label.zpl") << kZpl;
    settings_.present = true;
    settings_.templateFile = (dir_ / "label.zpl").string();
    settings_.printer = "file:" + (dir_ / "out").string();
    journalPath_ = (dir_ / "velk.journal").string();
    record::SqliteOptions options;
    options.busyTimeoutMs = 100;
    journal_ = record::test::OpenJournal(journalPath_, options);
    ASSERT_NE(journal_, nullptr);
    first_ = Burn(*journal_, MakeTestAttempt({{"SN", "SN1"}}));
    second_ = Burn(*journal_, MakeTestAttempt({{"SN", "SN2"}}));
  }
  void TearDown() override { fs::remove_all(dir_); }

  LabelValues Unit(const std::string& sn, std::int64_t attempt) const {
    LabelValues v;
    v.items = {{"SN", sn}};
    v.attempt = std::to_string(attempt);
    return v;
  }
  std::string Spool() const { return (dir_ / kLabelSpoolFileName).string(); }
  void Start(LabelStation& station, Logged& log) {
    station.SetRecord(journal_.get());
    station.Start(settings_, Spool(), Unit("SN0", 0), log.Log());
    ASSERT_TRUE(station.ready());
  }
  std::vector<record::LabelPrint> Labels(std::int64_t id) {
    std::vector<record::LabelPrint> prints;
    EXPECT_EQ(journal_->LabelsOf(id, prints), record::kJournalOk) << journal_->Detail();
    return prints;
  }
  std::size_t Printed() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "out")) ++n;
    return n;
  }
  // Another process's write transaction: the journal is busy until Release.
  void Hold() {
    ASSERT_EQ(sqlite3_open(journalPath_.c_str(), &holder_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void Release() {
    sqlite3_exec(holder_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder_);
    holder_ = nullptr;
  }

  fs::path dir_;
  LabelSettings settings_;
  std::string journalPath_;
  std::unique_ptr<record::BurnJournal> journal_;
  std::int64_t first_ = 0, second_ = 0;
  sqlite3* holder_ = nullptr;
};

// The journal busy when the label comes out: said in red, the record kept
// in the spool, written at the next burn with the time of the print; the
// label itself comes out once.
TEST_F(LabelRecord, ABusyJournalGetsTheRecordAtTheNextBurn) {
  Logged log;
  LabelStation station;
  Start(station, log);
  Hold();
  station.UnitVerified(Unit("SN1", first_));
  Release();
  ASSERT_EQ(log.red.size(), 1u);
  EXPECT_NE(log.red[0].find("记录恢复后自动补记"), std::string::npos) << log.red[0];
  EXPECT_NE(log.red[0].find("\r\nSN:SN1\r\n"), std::string::npos) << log.red[0];
  ASSERT_EQ(station.spool().records().size(), 1u);
  const std::string printedAt = station.spool().records()[0].time;
  EXPECT_TRUE(Labels(first_).empty());

  EXPECT_TRUE(station.BeforeBurn());
  const std::vector<record::LabelPrint> kept = Labels(first_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].reprint);
  EXPECT_EQ(kept[0].time, printedAt);
  EXPECT_EQ(kept[0].printer, settings_.printer);
  ASSERT_EQ(log.plain.size(), 1u);
  EXPECT_NE(log.plain[0].find("已补记到烧写记录"), std::string::npos) << log.plain[0];
  EXPECT_FALSE(fs::exists(Spool()));
  EXPECT_EQ(Printed(), 1u);

  // The next unit's label is recorded at once, and nothing is written twice.
  station.UnitVerified(Unit("SN2", second_));
  EXPECT_TRUE(station.BeforeBurn());
  EXPECT_EQ(Labels(first_).size(), 1u);
  EXPECT_EQ(Labels(second_).size(), 1u);
  EXPECT_EQ(Printed(), 2u);
  EXPECT_EQ(log.red.size(), 1u);
}

// A station gone between the print and the record (the journal busy, then
// the process killed) writes the record at its next start; one gone after
// the record was written but before the spool was saved does not write it
// again. Neither prints the label again.
TEST_F(LabelRecord, AStationStoppedBeforeOrAfterTheRecordWritesItOnceAtItsNextStart) {
  {
    Logged log;
    LabelStation station;
    Start(station, log);
    Hold();
    station.UnitVerified(Unit("SN1", first_));
    station.UnitVerified(Unit("SN2", second_));
    Release();
    ASSERT_EQ(station.spool().records().size(), 2u);
    // The second's record reached the journal; the station stopped before
    // its spool was saved again.
    ASSERT_EQ(journal_->RecordLabel(
                  second_, {false, station.spool().records()[1].time, settings_.printer, "", ""}),
              record::kJournalOk);
  }
  ASSERT_TRUE(fs::exists(Spool()));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Logged log;
    LabelStation station;
    Start(station, log);
    EXPECT_TRUE(log.red.empty()) << log.red[0];
    EXPECT_EQ(log.plain.size(), run == 0 ? 1u : 0u);  // only the first's record is written
    EXPECT_FALSE(fs::exists(Spool()));
    EXPECT_EQ(Labels(first_).size(), 1u);
    EXPECT_EQ(Labels(second_).size(), 1u);
    EXPECT_EQ(Printed(), 2u);
  }
}

// A record of an attempt the record does not hold (another journal file in
// its place) can never be written: said in red once and dropped, not tried
// at every burn.
TEST_F(LabelRecord, ARecordOfAnAttemptTheRecordDoesNotHoldIsSaidAndDropped) {
  {
    LabelSpool spool(Spool());
    ASSERT_TRUE(spool.KeepRecord({second_ + 100, "2027-01-03T06:00:00.000Z", "file:x", "SN:X"}));
  }
  Logged log;
  LabelStation station;
  Start(station, log);
  ASSERT_EQ(log.red.size(), 1u);
  EXPECT_NE(log.red[0].find("\r\nSN:X\r\n"), std::string::npos) << log.red[0];
  EXPECT_FALSE(fs::exists(Spool()));
  EXPECT_TRUE(station.BeforeBurn());
  EXPECT_EQ(log.red.size(), 1u);
}

// The gang's printer thread: the record of a label it printed while the
// journal was busy is written by that thread once a slot's burn asks.
TEST_F(LabelRecord, ThePrinterThreadWritesAKeptRecordWhenABurnAsks) {
  std::mutex mutex;
  std::vector<std::string> red, plain;
  const auto said = [&](std::vector<std::string>& texts, const char* part) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& t : texts) {
          if (t.find(part) != std::string::npos) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  Logged startLog;
  LabelStation station;
  Start(station, startLog);
  station.StartPrinterThread([&](const std::string& text, bool isRed) {
    std::lock_guard<std::mutex> lock(mutex);
    (isRed ? red : plain).push_back(text);
  });
  Hold();
  LabelValues unit = Unit("SN1", first_);
  unit.slot = "S1";
  station.UnitVerified(unit);
  ASSERT_TRUE(said(red, "记录恢复后自动补记"));
  Release();
  EXPECT_TRUE(Labels(first_).empty());
  EXPECT_TRUE(station.BeforeBurn("S1"));
  ASSERT_TRUE(said(plain, "已补记到烧写记录"));
  station.StopPrinterThread();
  EXPECT_EQ(Labels(first_).size(), 1u);
  EXPECT_EQ(Printed(), 1u);
  EXPECT_FALSE(fs::exists(Spool()));
}

// The spool keeps records beside labels, a gang's slots included, in one
// frame; a record line damaged refuses the whole file.
TEST(LabelSpoolRecords, KeptWithTheLabelsAndRefusedWholeWhenDamaged) {
  const std::vector<PendingLabel> labels = {{7, "label-7", "SN:A7", {"zpl", "^XA^XZ"}, "S1"}};
  const std::vector<PendingRecord> records = {
      {5, "2027-01-03T06:00:00.000Z", "cups:labels", "SN:A5 MAC:00:11"}};
  const std::string text = LabelSpoolText(labels, records);
  EXPECT_EQ(text.rfind("VelkSN pending labels 3\n", 0), 0u) << text;
  std::vector<PendingLabel> readLabels;
  std::vector<PendingRecord> readRecords;
  std::string why;
  ASSERT_TRUE(ReadLabelSpoolText(text, readLabels, readRecords, why)) << why;
  ASSERT_EQ(readLabels.size(), 1u);
  EXPECT_EQ(readLabels[0].slot, "S1");
  ASSERT_EQ(readRecords.size(), 1u);
  EXPECT_EQ(readRecords[0].attempt, 5);
  EXPECT_EQ(readRecords[0].time, records[0].time);
  EXPECT_EQ(readRecords[0].printer, "cups:labels");
  EXPECT_EQ(readRecords[0].unit, "SN:A5 MAC:00:11");
  // Without records the spool is written as before.
  EXPECT_EQ(LabelSpoolText(labels).rfind("VelkSN pending labels 2\n", 0), 0u);
  // A record of attempt 0, or without a time, is not one this program wrote.
  for (const PendingRecord& bad : {PendingRecord{0, "t", "p", ""}, PendingRecord{3, "", "p", ""}}) {
    EXPECT_FALSE(ReadLabelSpoolText(LabelSpoolText(labels, {bad}), readLabels, readRecords, why));
    EXPECT_TRUE(readLabels.empty() && readRecords.empty());
  }
}

}  // namespace
}  // namespace velk::label
