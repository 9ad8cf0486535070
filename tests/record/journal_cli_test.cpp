// The burn-record tools of the real VelkSN program, run out of a temporary
// program folder without a display: --journal-find, --journal-export,
// --journal-void and --journal-status with their times, their failures, the
// station's own files an export must never replace, and a second process
// beside a station that holds the journal open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "journal_test_util.h"
#include "platform/host_identity.h"
#include "station_process.h"

namespace velk::record::test {
namespace {

using ::testing::HasSubstr;
using velk::test::StationProcess;

// No display at all: the tools must not need one.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The result of one run of the program. A status of -1 stays when the program could not be
// started, so it matches none of the exit codes the tests expect (0 to 3).
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program once, from start to exit, and gathers what it printed. env is taken by value so
// that the display names can be added after the caller's own settings; every run in these tests
// therefore goes without a display.
ToolRun Tool(StationProcess& station, const std::vector<std::string>& args,
             std::vector<std::string> env = {}) {
  env.insert(env.end(), kNoDisplay.begin(), kNoDisplay.end());
  ToolRun run;
  const std::size_t earlier = station.lines().size();  // lines of earlier runs
  if (!station.Start(args, env)) return run;
  station.CloseInput();
  run.status = station.Wait(15000);
  // lines() keeps growing over the runs of one StationProcess. If the first run printed five
  // lines, the second run's output starts at index 5; starting at 0 would let a check pass, or a
  // must-not-appear check fail, on old text.
  for (std::size_t i = earlier; i < station.lines().size(); ++i) {
    // The line ends are put back so that a test can match text that runs over several lines, as
    // the status test does.
    run.out += station.lines()[i] + "\n";
  }
  run.err = station.Errors();
  return run;
}

// GoogleTest makes a new fixture object for each test, so nothing recorded in one test reaches the
// next. The attempt numbers the tests look for follow from the order of the burns in Record: 1
// failed, 2 burned, 3 in doubt. A burn added there in between would shift them.
class JournalTools : public ::testing::Test {
 protected:
  std::string Db() const { return station_.File("velkjournal.db"); }
  // Fills the program folder's journal: a failed burn, the burn of the
  // same serial that followed, and a unit in doubt, on three days.
  void Record() {
    // The handle is local, so the journal is closed again when Record returns and the tool starts
    // on a file nobody holds.
    auto journal = OpenJournal(Db());
    ASSERT_NE(journal, nullptr);
    // Attempt 1. It ends as failed, and so does not keep the serial from attempt 2. The comma in
    // the serial makes the CSV export quote it.
    Burn(*journal,
         MakeTestAttempt({{"SN", "SN,001"}, {"名称", "丙"}}, "station-1",
                         "2024-05-01T02:00:00.000Z"),
         false);
    Burn(*journal, MakeTestAttempt({{"SN", "SN,001"}, {"名称", "甲乙"}}, "station-1",
                                   "2024-05-02T02:00:00.000Z"));
    // Attempt 3 is reserved and never completed, as if the station had stopped in the middle of a
    // burn.
    BurnAttempt doubt =
        MakeTestAttempt({{"SN", "SN002"}, {"名称", "丁"}}, "station-1", "2024-05-03T02:00:00.000Z");
    ASSERT_EQ(journal->Reserve(doubt, nullptr), kJournalOk);
    std::vector<BurnAttempt> ignored;
    // Recover turns what station-1 left reserved into in doubt, so it has to follow the Reserve.
    // Without it attempt 3 would still count as a running burn, which cannot be voided.
    ASSERT_EQ(journal->Recover("station-1", ignored), kJournalOk);
  }

  StationProcess station_;
};

TEST_F(JournalTools, FindPrintsEveryAttemptHoldingTheValue) {
  Record();
  // No item is named, so the value is looked for under every item and in every state: the failed
  // attempt is listed beside the burned one.
  ToolRun run = Tool(station_, {"--journal-find", "SN,001"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("attempt 1 failed"));
  EXPECT_THAT(run.out, HasSubstr("attempt 2 burned"));
  EXPECT_THAT(run.out, HasSubstr("名称"));
  EXPECT_THAT(run.out, HasSubstr("甲乙"));
  EXPECT_THAT(run.out, HasSubstr("sim:/run/velk/velk0.sock"));
  EXPECT_THAT(run.out, HasSubstr("烧写失败."));
  // Attempt 3 holds SN002 and 丁 only, so a search for SN,001 must leave it out.
  EXPECT_EQ(run.out.find("attempt 3"), std::string::npos);

  // Times are local (the program's TZ) unless they say otherwise.
  run = Tool(station_, {"--journal-find", "SN,001", "--since", "2024-05-02T00:00Z"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The blank after the number keeps the text from matching a longer number that starts with the
  // same digit, such as 10.
  EXPECT_EQ(run.out.find("attempt 1 "), std::string::npos) << run.out;
  EXPECT_THAT(run.out, HasSubstr("attempt 2 burned"));
  // TZ=CST-8 means eight hours ahead of UTC, as POSIX turns the sign round. Attempt 1, at 02:00
  // UTC, is then 10:00 on May 1 and attempt 2 is 10:00 on May 2. A bare date as the upper bound
  // must therefore take in the day itself: a bound at its first midnight would lose attempt 1.
  run = Tool(station_, {"--journal-find", "SN,001", "--until", "2024-05-01"}, {"TZ=CST-8"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("attempt 1 failed"));
  EXPECT_EQ(run.out.find("attempt 2 "), std::string::npos) << run.out;

  // 丁 is held under the second item, 名称, which shows that the search is not tied to the serial
  // number.
  run = Tool(station_, {"--journal-find", "丁"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("attempt 3 in-doubt"));

  run = Tool(station_, {"--journal-find", "SN999"});
  // Finding nothing is status 1 with a message on standard output, apart from wrong arguments (2)
  // and a journal that cannot be used (3).
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("no attempt holds SN999"));
}

// A station whose code page is GBK takes and prints GBK text.
TEST_F(JournalTools, FindSpeaksTheStationsCodePage) {
  Record();
  const std::string gbkValue = "\xB6\xA1";  // 丁
  // Record stored the value as UTF-8, so attempt 3 is found only if the argument is converted from
  // GBK before the search; the checks below cover the way back, from the journal to the output.
  ToolRun run = Tool(station_, {"--journal-find", gbkValue}, {"VELKSN_CODEPAGE=936"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("attempt 3 in-doubt"));
  EXPECT_THAT(run.out, HasSubstr(gbkValue));
  EXPECT_EQ(run.out.find("丁"), std::string::npos) << "printed in GBK, not UTF-8";
}

TEST_F(JournalTools, ExportWritesTheWholeJournalOrTheTimeRange) {
  Record();
  ToolRun run = Tool(station_, {"--journal-export", "all.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Three attempts with two items each give six rows, since the export writes one row per item
  // value.
  EXPECT_THAT(run.out, HasSubstr("3 attempts (6 rows) written to all.csv"));
  const std::string csv = station_.Read("all.csv");
  // rfind from position 0 asks whether the text starts so. The literal is in two parts because a
  // hex escape takes in all hex digits that follow: written as one, the a of attempt would become
  // part of the last byte.
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF"
                      "attempt,state,start_utc,",
                      0),
            0u)
      << "a byte-order mark first";
  EXPECT_THAT(csv, HasSubstr("\"SN,001\""));
  // One header line and six rows. Counting line ends works because no value that Record stores
  // holds a line break.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7);
  // For programs: the same rows without the byte-order mark.
  run = Tool(station_, {"--journal-export", "plain.csv", "--plain"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The mark is three bytes long. The rest can be equal byte for byte only because no recorded
  // value starts like a formula; the spreadsheet flavour would put an apostrophe before such a
  // value.
  EXPECT_EQ(station_.Read("plain.csv"), csv.substr(3));

  // A dash as the file name sends the rows to standard output. The range covers May 2 alone, so
  // attempts 1 and 3, a day before and a day after, must be missing.
  run = Tool(station_, {"--journal-export", "-", "--since", "2024-05-02T00:00:00Z", "--until",
                        "2024-05-02T23:59Z"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("attempt,state,"));
  EXPECT_THAT(run.out, HasSubstr("burned"));
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("in-doubt"), std::string::npos) << run.out;

  run = Tool(station_, {"--journal-export", "no/such/folder/x.csv"});
  // A missing folder is not created: the export fails with status 3 and names the file.
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.err, HasSubstr("x.csv"));
}

TEST_F(JournalTools, VoidRecordsWhoWhenAndWhyAndFreesTheValues) {
  Record();
  // The unit is named by its second value, and no --item is needed because only one item holds 丁.
  // The whole attempt is voided, so SN002 is freed with it.
  ToolRun run = Tool(station_, {"--journal-void", "丁", "--reason", "unit checked: empty, 空"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("attempt 3 void"));
  EXPECT_THAT(run.out, HasSubstr("1 attempt voided"));

  auto journal = OpenJournal(Db());
  ASSERT_NE(journal, nullptr);
  std::vector<BurnAttempt> found;
  // An empty item name searches all items. The journal is read directly here, to check the stored
  // fields and not just what the tool printed.
  ASSERT_EQ(journal->Find("", "SN002", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, AttemptState::kVoid);
  // The state before the void is kept, so the record still tells that this unit was in doubt and
  // not burned.
  EXPECT_EQ(found[0].voidedFrom, AttemptState::kInDoubt);
  EXPECT_EQ(found[0].voidBy, plat::LoginName());
  EXPECT_EQ(found[0].voidReason, "unit checked: empty, 空");
  EXPECT_FALSE(found[0].voidTime.empty());
  // Both of the unit's values may be burned again.
  BurnAttempt again = MakeTestAttempt({{"SN", "SN002"}, {"名称", "丁"}});
  // Both values belonged to attempt 3, and the reservation goes through only because that one is
  // now void. It becomes attempt 4 and is left reserved on purpose for the next step.
  EXPECT_EQ(journal->Reserve(again, nullptr), kJournalOk) << journal->Detail();
  journal.reset();

  // The new burn is still running (reserved): it cannot be voided.
  run = Tool(station_, {"--journal-void", "SN002", "--reason", "again"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("has not ended"));
  // Of the two attempts with this serial, attempt 1 failed and only attempt 2, burned, can be
  // voided. After that nothing voidable is left, so the second try ends with status 1.
  run = Tool(station_, {"--journal-void", "SN,001", "--reason", "scrapped"});
  EXPECT_EQ(run.status, 0) << run.err;
  run = Tool(station_, {"--journal-void", "SN,001", "--reason", "twice"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("nothing voided"));
}

// Every file the station itself uses is refused as the export's file, by
// any name that leads to it, whether it exists or not; nothing changes.
TEST_F(JournalTools, ExportNeverWritesOverTheStationsOwnFiles) {
  Record();
  // The list files are named in any source mode; the scan mode's own
  // section names none.
  station_.Write("velkids.ini",
                 "[option]\r\nmode=1\r\n[filelist]\r\nsn=SN,sn.txt,char,ids/serials.ids,0\r\n"
                 "mac=MAC,mac.txt,mac,../lists/macs.ids,4\r\n[scan]\r\nsn=SN,sn.txt,char,\r\n");
  station_.Write("velksn.lan", "[Texts]\r\n");
  namespace fs = std::filesystem;
  // Beside the program folder, not in it. The links made here lead back to the station's files
  // from outside.
  const std::string elsewhere = station_.folder() + "/../elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directories(station_.File("ids"));
  // This list file lies outside the program folder, so it can be recognised only through the path
  // that velkids.ini gives for it.
  fs::create_directories(station_.folder() + "/../lists");
  fs::create_directories(station_.File("privatedata/id"));
  fs::create_directories(station_.File("private/id"));
  station_.Write("ids/serials.ids", "SN1\n");
  station_.Write("../lists/macs.ids", "001122334455\n");
  station_.Write("tmp.data", "image");
  station_.Write("private/id/sn.txt", "SN0");
  fs::create_directories(station_.File("slots/A1"));
  station_.Write("slots/A1/tmp.data", "image");
  station_.Write("velklabel.pending", "");
  ASSERT_EQ(symlink(station_.File("ids/serials.ids").c_str(), (elsewhere + "/list.csv").c_str()),
            0);
  ASSERT_EQ(symlink(Db().c_str(), (elsewhere + "/journal.csv").c_str()), 0);
  // The target does not exist while the journal is closed, so this link dangles. Writing through
  // it would create the -wal file, which is why the link has to be followed even though nothing
  // stands at its end.
  ASSERT_EQ(symlink(station_.File("velkjournal.db-wal").c_str(), (elsewhere + "/wal.csv").c_str()),
            0);
  ASSERT_EQ(symlink(station_.folder().c_str(), (elsewhere + "/bin").c_str()), 0);
  // A hard link has no target to resolve: its path looks like any other file's. Only the identity
  // of the file itself, its device and inode, shows that it is velkids.ini.
  ASSERT_EQ(link(station_.File("velkids.ini").c_str(), (elsewhere + "/hard.csv").c_str()), 0);
  // What each file of the program folder is: its inode, size and change
  // time (a replacement gets a new inode, a write a new time), without
  // reading the programs, which are large in a sanitizer build.
  const auto snapshot = [this] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(station_.folder())) {
      struct stat st {};
      // lstat describes a link itself and not what it leads to. An entry that is gone by the time
      // it is looked at is left out.
      if (::lstat(e.path().c_str(), &st) != 0) continue;
      files[e.path().filename()] = std::to_string(st.st_ino) + "/" + std::to_string(st.st_size) +
                                   "/" + std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec);
    }
    return files;
  };
  const std::map<std::string, std::string> before = snapshot();
  // SQLite removes the -wal file when the last connection closes. The cases for that name rely on
  // its absence, as they test a path where no file stands yet.
  ASSERT_EQ(before.count("velkjournal.db-wal"), 0u) << "the journal is closed";
  // The names of the files made, changed or taken away since.
  const auto changed = [&before, &snapshot] {
    const std::map<std::string, std::string> now = snapshot();
    std::vector<std::string> names;
    for (const auto& [name, bytes] : now) {
      const auto old = before.find(name);
      if (old == before.end() || old->second != bytes) names.push_back(name);
    }
    for (const auto& [name, bytes] : before) {
      if (now.count(name) == 0) names.push_back(name);
    }
    return names;
  };

  // path is what the tool is given, relative ones being meant from the program folder (named bin
  // here). file is what the refusal must call it, whichever way the path went:
  // ../bin/velkjournal.db is still reported as velkjournal.db. For an ID list file the text also
  // names the item that uses it.
  const struct Case {
    std::string path;
    const char* file;
  } cases[] = {
      {"velkjournal.db", "velkjournal.db"},
      {"./velkjournal.db", "velkjournal.db"},
      {"../bin/velkjournal.db", "velkjournal.db"},
      {Db(), "velkjournal.db"},
      {"velkjournal.db-wal", "velkjournal.db-wal"},
      {"velkjournal.db-shm", "velkjournal.db-shm"},
      {"velkjournal.db-journal", "velkjournal.db-journal"},
      {"velkids.ini", "velkids.ini"},
      {"velksn.lan", "velksn.lan"},
      {"velkpool.pending", "velkpool.pending"},  // not there without the pool
      {"velklabel.pending", "velklabel.pending"},
      {"modhive.so", "modhive.so"},
      {"eZub.so", "eZub.so"},
      {"Dskap.so", "Dskap.so"},
      {"Dskap_ex.so", "Dskap_ex.so"},
      {"imgweld", "imgweld"},
      {"velk-devsim", "velk-devsim"},
      {"VelkSN", "VelkSN"},
      {elsewhere + "/journal.csv", "velkjournal.db"},   // a symbolic link to it
      {elsewhere + "/wal.csv", "velkjournal.db-wal"},   // a link to one not there yet
      {elsewhere + "/bin/velkids.ini", "velkids.ini"},  // through a linked folder
      {elsewhere + "/hard.csv", "velkids.ini"},         // a hard link
      {"tmp.data", "tmp.data"},
      {"readitem.txt", "readitem.txt"},  // not there between read-backs
      {"privatedata", "privatedata/"},
      {"privatedata/id/sn.txt", "privatedata/id/sn.txt"},
      {"./private/id/../id/sn.txt", "private/id/sn.txt"},
      {elsewhere + "/bin/private/id/new.csv", "private/id/new.csv"},
      {"slots/A1/tmp.data", "slots/A1/tmp.data"},
      {"slots/A1/new.csv", "slots/A1/new.csv"},
      {"ids/serials.ids", "ids/serials.ids, the ID list file of item SN"},
      {elsewhere + "/list.csv", "ids/serials.ids, the ID list file of item SN"},
      {"../lists/../lists/macs.ids", "../lists/macs.ids, the ID list file of item MAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ToolRun run = Tool(station_, {"--journal-export", c.path});
    EXPECT_EQ(run.status, 3);
    EXPECT_THAT(run.err, HasSubstr(std::string("station's own file ") + c.file));
    // This also shows that a refused export leaves no temporary file or journal side file behind.
    EXPECT_EQ(changed(), std::vector<std::string>{}) << "a file of the station changed";
  }
  const ToolRun run = Tool(station_, {"--journal-find", "SN,001"});
  EXPECT_EQ(run.status, 0) << "the journal still reads: " << run.err;
  // A file of the program folder that is not the station's may be written.
  EXPECT_EQ(Tool(station_, {"--journal-export", "velkjournal.csv"}).status, 0);
}

// A value held under two items is voided only where the item named holds
// it; without --item nothing is voided and the items are named.
TEST_F(JournalTools, VoidOfAValueOfSeveralItemsNeedsTheItem) {
  Record();
  {
    // The inner block closes the journal before the tool is started.
    auto journal = OpenJournal(Db());
    ASSERT_NE(journal, nullptr);
    // Attempt 2 already holds this value as SN. The burn is accepted all the same, because a value
    // is taken per item.
    Burn(*journal, MakeTestAttempt({{"板号", "SN,001"}}));  // attempt 4
  }
  ToolRun run = Tool(station_, {"--journal-void", "SN,001", "--reason", "rework"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("nothing voided: SN,001 is held under several items: SN, 板号"));
  EXPECT_THAT(run.err, HasSubstr("--item ITEM"));

  // The item in the station's code page (GBK here).
  run = Tool(station_,
             {"--journal-void", "SN,001", "--item", "\xB0\xE5\xBA\xC5", "--reason", "rework"},
             {"VELKSN_CODEPAGE=936"});
  // Naming the item settles which attempt is meant: only attempt 4 holds the value as 板号, once the
  // GBK bytes of the name are converted.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("attempt 4 void"));
  EXPECT_THAT(run.out, HasSubstr("1 attempt voided"));
  auto journal = OpenJournal(Db());
  ASSERT_NE(journal, nullptr);
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal->Find("", "SN,001", TimeRange{}, found), kJournalOk);
  // The attempts come in the order they were made: 1 (failed), 2 (burned) and 4 (void). Index 1 is
  // thus attempt 2 and index 2 is attempt 4; attempt 3 never held this value.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].state, AttemptState::kBurned) << "SN keeps its burn";
  EXPECT_EQ(found[2].state, AttemptState::kVoid);
  journal.reset();

  // Attempt 2 still holds the value, but as SN. A wrong item name must not fall back to it.
  run = Tool(station_, {"--journal-void", "SN,001", "--item", "MAC", "--reason", "rework"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("no burned or in-doubt attempt holds SN,001 as MAC"));
}

TEST_F(JournalTools, StatusListsWhatIsInDoubtOrStillReserved) {
  Record();
  // The journal stays open in this process for the whole test, so both status runs read it beside
  // another user.
  auto journal = OpenJournal(Db());
  ASSERT_NE(journal, nullptr);
  // Attempt 4 belongs to another station and is not ended, so the status must list it as reserved,
  // apart from the one in doubt.
  BurnAttempt running = MakeTestAttempt({{"SN", "SN003"}}, "station-2");
  running.unit = UnitIdentity{"usb:1:9", "1-1.4", "VK0009", ""};
  ASSERT_EQ(journal->Reserve(running, nullptr), kJournalOk);

  ToolRun run = Tool(station_, {"--journal-status"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("velkjournal.db"));
  EXPECT_THAT(run.out, HasSubstr("1 attempt in doubt"));
  EXPECT_THAT(run.out, HasSubstr("--journal-void VALUE --reason TEXT"));
  // Matched as a run of lines, so the order of the items and the spacing of the columns are
  // checked too.
  EXPECT_THAT(run.out, HasSubstr("attempt 3 in-doubt\n  SN          SN002\n  名称      丁\n"));
  EXPECT_THAT(run.out, HasSubstr("sim:/run/velk/velk0.sock"));
  EXPECT_THAT(run.out, HasSubstr("started     2024-05-03T02:00:00.000Z"));
  // Record fixes the start times but not the time of the doubt, so only the words before it can be
  // compared.
  EXPECT_THAT(run.out, HasSubstr("in doubt    since "));
  EXPECT_THAT(run.out, HasSubstr("1 attempt still reserved"));
  EXPECT_THAT(run.out, HasSubstr("attempt 4 reserved\n  SN          SN003\n"));
  EXPECT_THAT(run.out, HasSubstr("station     station-2"));
  EXPECT_THAT(run.out, HasSubstr("usb serial  VK0009"));
  EXPECT_EQ(run.out.find("attempt 1 "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("attempt 2 "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("nothing in doubt"), std::string::npos) << run.out;

  // Reserve filled in the id that Complete needs. With attempt 4 burned and attempt 3 voided,
  // nothing is open any more, and the next status must not print a single attempt.
  ASSERT_EQ(journal->Complete(running.id, Ended(true)), kJournalOk);
  ASSERT_EQ(journal->Void(VoidRequest{"SN002", "bob", "checked"}, nullptr), kJournalOk);
  run = Tool(station_, {"--journal-status"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("nothing in doubt"));
  EXPECT_EQ(run.out.find("attempt "), std::string::npos) << run.out;
}

// Nothing is recorded here, so no journal exists at first. That makes the order of the checks
// visible: wrong arguments must give 2 before the journal is looked for, while a well-formed
// command gets as far as the missing file and gives 3. --journal-void X without a reason is thus
// 2, and --journal-find X is 3.
TEST_F(JournalTools, BadArgumentsAndMissingOrBrokenJournals) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case before[] = {
      {{"--journal-find", "X"}, 3, "no burn record"},
      {{"--journal-void", "X"}, 2, "--reason"},
      {{"--journal-find", "X", "--since", "May 1st"}, 2, "is not a time"},
      {{"--journal-find", "X", "--reason", "r"}, 2, "--reason goes with --journal-void"},
      {{"--journal-find", "X", "--journal-export", "f"}, 2, "one tool at a time"},
      {{"--journal-find", "X", "--headless"}, 2, "without the station"},
      {{"--journal-find", "X", "-platform", "offscreen"}, 2, "unknown argument"},
      {{"--since", "2024-05-01"}, 2, "--since and --until go with"},
      {{"--journal-export"}, 2, "needs a value"},
      {{"--journal-find", "X", "--plain"}, 2, "--plain goes with --journal-export"},
      {{"--journal-find", "X", "--item", "SN"}, 2, "--item goes with --journal-void"},
      {{"--journal-void", "X", "--reason", "r", "--item", ""}, 2, "--item needs"},
      {{"--journal-status", "--headless"}, 2, "without the station"},
      {{"--journal-status"}, 3, "no burn record"},
      {{"--pool-recover", "old-bench"}, 2, "--pool-recover needs --reason"},
      {{"--pool-recover", "old-bench", "--reason", "r", "--item", "SN"}, 2, "--item goes with"},
      {{"--pool-release-all", "in-doubt", "--reason", "r"}, 2, "need --item ITEM"},
      {{"--pool-void-all", "burned", "--item", "SN"}, 2, "need --reason TEXT"},
      {{"--pool-release", "X", "--reason", "r", "--dry-run"}, 2, "--dry-run go with"},
      {{"--journal-find", "X", "--station", "bench-2"}, 2, "--station and --dry-run go with"},
  };
  for (const Case& c : before) {
    SCOPED_TRACE(c.args[0] + " " + c.says);
    const ToolRun run = Tool(station_, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  // A folder in the journal's place is there but is no database, which must be told apart from a
  // journal that is missing: the status is 3 again, but with another message.
  std::filesystem::create_directory(Db());
  const ToolRun run = Tool(station_, {"--journal-export", "x.csv"});
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.err, HasSubstr("cannot be opened"));
  EXPECT_THAT(run.err, HasSubstr("velkjournal.db"));
}

// Needs no journal: none is recorded before the program is asked for its help.
TEST_F(JournalTools, HelpDocumentsThem) {
  const ToolRun run = Tool(station_, {"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"--journal-export FILE", "--plain", "byte-order mark", "--journal-find VALUE",
        "--since TIME", "--until TIME", "--journal-void VALUE [--item ITEM] --reason TEXT",
        "--journal-status", "station's own files", "Journal=0"}) {
    EXPECT_THAT(run.out, HasSubstr(option));
  }
}

// A station keeps the journal open while a tool runs beside it: the tool is
// served, and a write held longer than the tool waits is reported.
TEST_F(JournalTools, ASecondProcessIsServedOrToldTheJournalIsBusy) {
  Record();
  // The test process plays the station and keeps this handle open to the end.
  auto station = OpenJournal(Db());
  ASSERT_NE(station, nullptr);
  BurnAttempt running = MakeTestAttempt({{"SN", "SN003"}});
  ASSERT_EQ(station->Reserve(running, nullptr), kJournalOk);
  ToolRun run = Tool(station_, {"--journal-void", "SN,001", "--reason", "reworked"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<BurnAttempt> found;
  // Read through the handle opened before the tool ran, so its change must show without opening
  // the journal again. The two attempts are 1, failed, and 2, now void.
  ASSERT_EQ(station->Find("SN", "SN,001", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].state, AttemptState::kVoid) << "the station sees the tool's change";

  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &holder), SQLITE_OK);
  // IMMEDIATE takes SQLite's write lock at once, without anything being written; a plain BEGIN
  // would wait for the first write and block nobody.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  run = Tool(station_, {"--journal-find", "SN003"});
  // Even a search is refused while the lock is held. The tool has to give up by itself within the
  // time Tool waits for it, or this status would not be seen.
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.err, HasSubstr("held by another process"));
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // The same command succeeds once the lock is gone, so the failure came from the lock alone and
  // did the journal no harm.
  run = Tool(station_, {"--journal-find", "SN003"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("attempt 4 reserved"));
}

}  // namespace
}  // namespace velk::record::test
