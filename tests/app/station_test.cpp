// The station as a whole: the real VelkSN --headless run out of a temporary
// program folder, with simulated devices from velk-devsim.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process_list.h"
#include "station_process.h"
#include "tests/support/headless_lines.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace velk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kRemoved = "设备弹出";

// What a burn and a read-back leave in the log: their summary, or the
// closing line of their failure.
bool IsBurnOutcome(const std::string& line) {
  return line.rfind("log green replace 烧写完成:", 0) == 0 || line == "log red append 烧写失败.";
}
bool IsReadOutcome(const std::string& line) {
  return line.rfind("log green replace 读取成功:", 0) == 0 ||
         line.rfind("log red replace 读取失败. 返回:", 0) == 0;
}
int CountIf(const std::vector<std::string>& lines, bool (*match)(const std::string&)) {
  int n = 0;
  for (const std::string& l : lines) n += match(l) ? 1 : 0;
  return n;
}

// A program that shows up in the process list under a chosen name.
class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name) {
    program_ = dir_.File(name);
    std::filesystem::copy_file("/bin/sleep", program_);
    std::string seconds = "60";
    char* argv[] = {program_.data(), seconds.data(), nullptr};
    if (posix_spawn(&pid_, program_.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~NamedProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  // Ends the program without reaping it (the destructor does): a zombie.
  bool EndUnreaped() {
    kill(pid_, SIGKILL);
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0;
  }

 private:
  TempDir dir_;
  std::string program_;
  pid_t pid_ = -1;
};

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(simDir_); }
  // Starts the station watching the test's simulator folder.
  bool StartWatching(StationProcess& station) {
    return station.Start({"--headless", "--simulate"}, {"VELKSN_SIM_DIR=" + simDir_}) &&
           station.WaitFor("ready ");
  }
  std::unique_ptr<SimulatedDevice> Plug(std::vector<std::string> args = {}) {
    auto device = std::make_unique<SimulatedDevice>(simDir_, std::move(args));
    EXPECT_TRUE(device->plugged());
    return device;
  }

  TempDir simRoot_;
  std::string simDir_ = simRoot_.path() + "/sim";
};

TEST_F(StationTest, AMissingComponentEndsTheStationBeforeItReadsItsConfiguration) {
  // A list line with two fields: a station that read the file would stop
  // with its own message and exit code 0.
  const std::string ini = "[option]\nmode=0\n[filelist]\nbad=A,b\n";
  struct Case {
    const char* missing;
    const char* box;
  };
  for (const Case& c : {Case{"modhive.so", "box error ok Load DLL Failed!!!"},
                        Case{"Dskap.so", "box error ok Load FS DLL Failed!!!"}}) {
    SCOPED_TRACE(c.missing);
    StationProcess station({c.missing});
    station.Write("velkids.ini", ini);
    ASSERT_TRUE(station.Start());
    ASSERT_TRUE(station.WaitFor("box "));
    station.Send("ok");
    EXPECT_EQ(station.Wait(), 1);
    EXPECT_EQ(station.lines(), (std::vector<std::string>{c.box, "answer ok"}));
    EXPECT_EQ(station.Read("velkids.ini"), ini);
  }
}

TEST_F(StationTest, AListLineWithTooFewFieldsEndsTheStationWithoutSaving) {
  StationProcess station;
  const std::string ini = "[option]\nmode=0\nRW=1\n[filelist]\ngood=A,a.bin,char\nbad=B,b.bin\n";
  station.Write("velkids.ini", ini);
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(station.WaitFor("box warning ok Error in reading the file velkids.ini"));
  station.CloseInput();  // the box takes its only button
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_EQ(station.Read("velkids.ini"), ini);
  EXPECT_THAT(station.lines(), Not(::testing::Contains(HasSubstr("ready"))));
}

TEST_F(StationTest, ClosingSavesTheSettingsHoweverTheStationIsClosed) {
  struct Closer {
    const char* name;
    void (*close)(StationProcess&);
  };
  const Closer closers[] = {
      {"close command", [](StationProcess& s) { s.Send("close"); }},
      {"end of input", [](StationProcess& s) { s.CloseInput(); }},
      {"SIGTERM", [](StationProcess& s) { s.Signal(SIGTERM); }},
      {"SIGINT", [](StationProcess& s) { s.Signal(SIGINT); }},
  };
  for (const Closer& closer : closers) {
    SCOPED_TRACE(closer.name);
    StationProcess station;
    station.CopyExample("list-file");
    ASSERT_TRUE(station.Start());
    ASSERT_TRUE(station.WaitFor("ready VelkSN ID List Mode V2.0"));
    for (const char* command : {"auto on", "noread on", "read-mode"}) station.Send(command);
    ASSERT_TRUE(station.Sync());
    closer.close(station);
    ASSERT_EQ(station.Wait(), 0);
    const std::string ini = station.Read("velkids.ini");
    EXPECT_THAT(ini, HasSubstr("RW=1"));
    EXPECT_THAT(ini, HasSubstr("autoop=1"));
    EXPECT_THAT(ini, HasSubstr("BurnFlag=1"));
    EXPECT_THAT(ini, HasSubstr("sn=SN,sn.txt,char,ids/serials-utf8.ids,0"));
    EXPECT_THAT(ini, HasSubstr("mac=MAC,mac.txt,mac,ids/macs-utf16le.ids,0"));
    EXPECT_THAT(ini, HasSubstr("; name, file in the image"));  // comments stay
  }
}

TEST_F(StationTest, EveryOperationSettingIsSavedAsItChanges) {
  // A window that loses its display ends the process without closing: what
  // the operator chose must be in the file already.
  StationProcess station;
  station.CopyExample("list-file");
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(station.WaitFor("ready "));
  const std::pair<const char*, const char*> changes[] = {
      {"auto on", "autoop=1"}, {"noread on", "BurnFlag=1"}, {"read-mode", "RW=1"},
      {"write-mode", "RW=0"},  {"auto off", "autoop=0"},    {"noread off", "BurnFlag=0"},
  };
  for (const auto& [command, saved] : changes) {
    SCOPED_TRACE(command);
    station.Send(command);
    ASSERT_TRUE(station.Sync());
    EXPECT_THAT(station.Read("velkids.ini"), HasSubstr(saved));
  }
  station.Send("close");
  EXPECT_EQ(station.Wait(), 0);
}

// The station with its Qt window on the offscreen platform: nothing to
// read on its output, so it counts as up once it has opened its burn record
// (its window catches SIGINT and SIGTERM from before then), and as past its
// start-up device check a moment later.
bool StartQtStation(StationProcess& station, std::vector<std::string> args,
                    std::vector<std::string> env) {
  env.push_back("QT_QPA_PLATFORM=offscreen");
  if (!station.Start(args, env)) return false;
  for (int waited = 0; !station.Exists("velkjournal.db"); waited += 20) {
    if (waited > 10000) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return true;
}

TEST_F(StationTest, TheQtWindowClosesOnAStopSignalAsTheCloseButtonDoes) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    StationProcess station;
    ASSERT_TRUE(StartQtStation(station, {}, {}));
    EXPECT_FALSE(station.Exists("velkids.ini"));
    station.Signal(sig);
    ASSERT_EQ(station.Wait(), 0) << station.Errors();
    // Only the dialog's normal end writes the options of a station that had
    // no configuration.
    const std::string ini = station.Read("velkids.ini");
    for (const char* key : {"[option]", "RW=0", "autoop=0"}) EXPECT_THAT(ini, HasSubstr(key));
  }
}

TEST_F(StationTest, AStopSignalDuringABurnInTheQtWindowWaitsForTheBurnToEnd) {
  StationProcess station;
  station.CopyExample("list-file");
  std::string ini = station.Read("velkids.ini");
  ini.replace(ini.find("autoop=0"), 8, "autoop=1");
  station.Write("velkids.ini", ini);
  // Its debug lines (the device notice "IN 1") also on standard error, where
  // the wait below looks for them.
  ASSERT_TRUE(StartQtStation(
      station, {"--simulate"},
      {"VELKSN_SIM_DIR=" + simDir_, "VELKSN_TRANSFER_TIMEOUT_MS=3000", "VELKSN_DEBUG=1"}));
  // The device takes the image, then stops answering when it is read back:
  // the burn waits 3 s for it, and the signal comes meanwhile.
  auto sim = Plug({"--fault", "silent:read:data"});
  for (int waited = 0; station.Errors().find("IN 1") == std::string::npos; waited += 20) {
    ASSERT_LT(waited, 10000) << "the device never arrived";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  station.Signal(SIGTERM);
  ASSERT_EQ(station.Wait(15000), 0) << station.Errors();
  // The burn ended as it would have without the signal: its values in
  // doubt, the lists moved past them, and then the settings saved.
  EXPECT_THAT(station.Read("velkids.ini"), HasSubstr("sn=SN,sn.txt,char,ids/serials-utf8.ids,1"));
  ASSERT_TRUE(station.Start({"--journal-find", "SN000001"}));
  ASSERT_EQ(station.Wait(), 0);
  EXPECT_THAT(station.lines(),
              ::testing::Contains(::testing::MatchesRegex("attempt [0-9]+ in-doubt")));
}

TEST_F(StationTest, TheSavedSettingsComeBackAtTheNextStart) {
  StationProcess station;
  station.CopyExample("list-file");
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(station.WaitFor("ready "));
  station.Send("read-mode");
  station.Send("close");
  ASSERT_EQ(station.Wait(), 0);

  // Read mode again: the burn button is hidden, the read button shown but
  // waiting for a device.
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(station.WaitFor("ready "));
  station.Send("burn");
  station.Send("read");
  station.Send("write-mode");
  station.Send("burn");
  station.CloseInput();
  ASSERT_EQ(station.Wait(), 0);
  const std::string errors = station.Errors();
  EXPECT_THAT(errors, HasSubstr("error: burn: the burn button is hidden"));
  EXPECT_THAT(errors, HasSubstr("error: read: the read button is disabled"));
  EXPECT_THAT(errors, HasSubstr("error: burn: the burn button is disabled"));
  EXPECT_THAT(station.Read("velkids.ini"), HasSubstr("RW=0"));
}

TEST_F(StationTest, WithoutAConfigurationTheFirstCloseWritesTheOptions) {
  StationProcess station;
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(station.WaitFor("ready VelkSN ID List Mode V2.0"));
  station.CloseInput();
  ASSERT_EQ(station.Wait(), 0);
  const std::string ini = station.Read("velkids.ini");
  EXPECT_THAT(ini, HasSubstr("[option]"));
  for (const char* key : {"RW=0", "autoop=0", "BurnFlag=0"}) EXPECT_THAT(ini, HasSubstr(key));
  EXPECT_THAT(ini, Not(HasSubstr("mode")));
}

TEST_F(StationTest, NoReadAlwaysOnLocksTheOperationControls) {
  StationProcess station;
  station.Write("velkids.ini", "[option]\nmode=0\nRW=1\nBurnFlag=2\n");
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(station.WaitFor("ready "));
  for (const char* command : {"read-mode", "write-mode", "noread off"}) station.Send(command);
  station.Send("close");
  ASSERT_EQ(station.Wait(), 0);
  const std::string errors = station.Errors();
  EXPECT_THAT(errors, HasSubstr("error: read-mode: the read-mode radio button is hidden"));
  EXPECT_THAT(errors, HasSubstr("error: write-mode: the write-mode radio button is hidden"));
  EXPECT_THAT(errors, HasSubstr("error: noread: the no-read check box is hidden"));
  const std::string ini = station.Read("velkids.ini");
  EXPECT_THAT(ini, HasSubstr("RW=0"));
  EXPECT_THAT(ini, HasSubstr("BurnFlag=2"));
}

TEST_F(StationTest, CommandsOnControlsTheOperatorCannotUseAreRefused) {
  struct Case {
    const char* setup;
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"list-file", "type 1 SN9", "error: type: row 1's value field is read-only"},
      {"list-file", "increase 1 on", "error: increase: row 1's increase check box does not exist"},
      {"list-file", "type 3 X", "error: type: row 3's value field does not exist"},
      {"list-file", "burn", "error: burn: the burn button is disabled"},
      {"list-file", "read", "error: read: the read button is hidden"},
      {"scan", "auto on", "error: auto: the automatic-operation check box is hidden"},
      {"scan", "browse 1 ids.ids", "error: browse: row 1's browse button does not exist"},
      {"auto-increase", "type 11 X", "error: malformed command \"type 11 X\""},
      {"auto-increase", "increase 1 maybe", "error: malformed command"},
      {"auto-increase", "launch", "error: unknown command \"launch\""},
      {"auto-increase", "retry", "error: no message box is open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + ": " + c.command);
    StationProcess station;
    station.CopyExample(c.setup);
    ASSERT_TRUE(station.Start());
    ASSERT_TRUE(station.WaitFor("ready "));
    station.Send(c.command);
    // Nothing changed: the close writes back what was read.
    station.Send("close");
    ASSERT_EQ(station.Wait(), 0);
    EXPECT_THAT(station.Errors(), HasSubstr(c.error));
    const std::string after = station.Read("velkids.ini");
    for (const char* key : {"RW=0", "BurnFlag=0"}) EXPECT_THAT(after, HasSubstr(key));
    EXPECT_EQ(CountIf(station.lines(), [](const std::string& l) { return l.rfind("log", 0) == 0; }),
              0);
  }
}

TEST_F(StationTest, ChoosingAnIdListSavesItsPathAndStartsItFromTheTop) {
  StationProcess station;
  station.CopyExample("list-file");
  station.Write("velkids.ini",
                "[option]\nmode=0\n[filelist]\nsn=SN,sn.txt,char,ids/serials-utf8.ids,3\n"
                "mac=MAC,mac.txt,mac,ids/macs-utf16le.ids,2\n");
  station.Write("more.ids", "A1\r\nA2\r\n");
  station.Write("empty.ids", "");
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(station.WaitFor("ready "));

  station.Send("browse 1 more.ids");
  ASSERT_TRUE(station.WaitFor("path 1 " + station.File("more.ids")));
  ASSERT_TRUE(station.Sync());
  EXPECT_THAT(station.Read("velkids.ini"),
              HasSubstr("sn=SN,sn.txt,char," + station.File("more.ids") + ",0"));

  // A file that does not load changes nothing: the path display keeps
  // showing the list still in use.
  station.Send("browse 2 empty.ids");
  ASSERT_TRUE(station.WaitFor("box warning ok Load IDS file Error."));
  station.Send("ok");
  ASSERT_TRUE(station.Sync());
  for (const std::string& line : station.lines()) {
    EXPECT_NE(line.rfind("path 2 ", 0), 0u) << "the refused list was shown: " << line;
  }
  EXPECT_THAT(station.Read("velkids.ini"), HasSubstr("mac=MAC,mac.txt,mac,ids/macs-utf16le.ids,2"));

  // A path the item line could not carry is refused before anything changes.
  const std::string longPath = "/tmp/" + std::string(240, 'x') + ".ids";
  station.Send("browse 2 " + longPath);
  std::string refusal;
  ASSERT_TRUE(station.WaitFor("log red append 数据项 MAC 的列表文件路径太长", &refusal));
  EXPECT_THAT(refusal, HasSubstr("\\r\\n" + longPath));
  ASSERT_TRUE(station.Sync());
  EXPECT_THAT(station.Read("velkids.ini"), HasSubstr("mac=MAC,mac.txt,mac,ids/macs-utf16le.ids,2"));
  station.Send("close");
  ASSERT_EQ(station.Wait(), 0);
  EXPECT_THAT(station.Read("velkids.ini"), HasSubstr("mac=MAC,mac.txt,mac,ids/macs-utf16le.ids,2"));
  // Only the browse whose list loaded showed its path.
  EXPECT_EQ(CountIf(station.lines(), [](const std::string& l) { return l.rfind("path ", 0) == 0; }),
            1);
}

// A list file that does not load is named in red with its reason: at the
// start, again before the used-up text of a burn that finds its list empty,
// and when the operator chooses it. A named pipe among them must not stop
// the station from starting.
TEST_F(StationTest, ListFilesThatDoNotLoadAreNamedInRedWithTheirReason) {
  StationProcess station;
  ASSERT_EQ(mkfifo(station.File("pipe.ids").c_str(), 0600), 0);
  station.Write("nul.ids", std::string("A1\nA\0002\n", 7));
  station.Write("good.ids", "G1\n");
  station.Write(
      "velkids.ini",
      "[option]\nmode=0\n[filelist]\ng=G,g.txt,char,good.ids,0\n"
      "p=P,p.txt,char,pipe.ids,0\nn=N,n.txt,char,nul.ids,0\nm=M,m.txt,char,missing.ids,0\n");
  const std::string lead = "log red append ID 列表文件无法读取:\\r\\n";
  ASSERT_TRUE(StartWatching(station)) << station.Errors();
  for (const std::string& line :
       {lead + "pipe.ids\\r\\n不是普通文件", lead + "nul.ids\\r\\n第 2 行含有 NUL 字节",
        lead + "missing.ids\\r\\n文件不存在"}) {
    EXPECT_THAT(station.lines(), ::testing::Contains(line));
  }

  auto sim = Plug();
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  station.Send("burn");
  std::string refusal;
  ASSERT_TRUE(station.WaitFor("log red replace ID 列表文件无法读取:", &refusal));
  EXPECT_EQ(refusal, "log red replace ID 列表文件无法读取:\\r\\npipe.ids\\r\\n不是普通文件");
  std::string usedUp;
  ASSERT_TRUE(station.WaitFor("log red", &usedUp));
  EXPECT_EQ(usedUp, "log red append 数据项 P 已经用完，请分配好后再继续烧写");

  // Chosen by the operator: said in red beside the box; the item keeps its list.
  station.Send("browse 1 nul.ids");
  ASSERT_TRUE(station.WaitFor(lead + station.File("nul.ids") + "\\r\\n第 2 行含有 NUL 字节"));
  ASSERT_TRUE(station.WaitFor("box warning ok Load IDS file Error."));
  station.Send("ok");
  station.Send("close");
  ASSERT_EQ(station.Wait(), 0);
  EXPECT_EQ(CountIf(station.lines(), IsBurnOutcome), 0);
  EXPECT_THAT(station.Read("velkids.ini"), HasSubstr("g=G,g.txt,char,good.ids,0"));
}

// A save killed between writing its temporary file and the rename leaves
// that file beside velkids.ini (or the image); the next start removes it
// and nothing else.
TEST_F(StationTest, WhatAKilledSaveLeftIsRemovedAtTheNextStart) {
  StationProcess station;
  station.CopyExample("list-file");
  std::vector<std::string> leftovers;
  for (const char* name : {"velkids.ini", "tmp.data"}) {
    std::string made = plat::SaveTemporaryTemplate(station.File(name));
    const int fd = mkstemp(made.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "[option]\r\n", 10), 10);
    close(fd);
    leftovers.push_back(made);
  }
  const std::vector<std::string> others = {"velkids.ini.bak", "velkids.ini.Q1w2E3",
                                           "notes.velksn-tmp-Q1w2E3"};
  for (const std::string& name : others) station.Write(name, "the operator's");
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(station.WaitFor("ready "));
  for (const std::string& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const std::string& name : others) EXPECT_EQ(station.Read(name), "the operator's") << name;
  station.Send("close");
  EXPECT_EQ(station.Wait(), 0);
}

TEST_F(StationTest, AnIncreaseBoxIsSavedAtOnce) {
  StationProcess station;
  station.CopyExample("auto-increase");
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(station.WaitFor("ready VelkSN Auto Increase Mode V2.0"));
  station.Send("increase 1 off");
  station.Send("increase 3 on");
  ASSERT_TRUE(station.Sync());
  const std::string ini = station.Read("velkids.ini");
  EXPECT_THAT(ini, HasSubstr("sn=SN,sn.txt,char,0,10,SN??????,SN000001"));
  EXPECT_THAT(ini, HasSubstr("mac=MAC,mac.txt,mac,1,16,,0011223344A0"));
  EXPECT_THAT(ini, HasSubstr("batch=Batch,batch.txt,char,1,10,,B2024"));
  station.Send("increase 4 on");
  station.CloseInput();
  ASSERT_EQ(station.Wait(), 0);
  EXPECT_THAT(station.Errors(),
              HasSubstr("error: increase: row 4's increase check box does not exist"));
}

TEST_F(StationTest, ADevicePresentAtStartUpMustLeaveFirst) {
  auto sim = Plug();
  StationProcess station;
  station.CopyExample("list-file");
  ASSERT_TRUE(station.Start({"--headless", "--simulate"}, {"VELKSN_SIM_DIR=" + simDir_}));
  ASSERT_TRUE(
      station.WaitFor("box warning cancel,retry,continue Please plug out all the device.  "));
  station.Send("retry");  // still there: asked again
  ASSERT_TRUE(station.WaitFor("box warning cancel,retry,continue "));
  sim->Unplug();
  station.Send("retry");
  ASSERT_TRUE(station.WaitFor("ready "));
  // Normal operation, both operation buttons waiting for the next device.
  station.Send("burn");
  station.Send("read-mode");
  station.Send("read");
  station.Send("close");
  ASSERT_EQ(station.Wait(), 0);
  EXPECT_THAT(station.Errors(), HasSubstr("error: burn: the burn button is disabled"));
  EXPECT_THAT(station.Errors(), HasSubstr("error: read: the read button is disabled"));
}

TEST_F(StationTest, CancelAtTheStartUpDeviceQuestionEndsWithoutSaving) {
  auto sim = Plug();
  StationProcess station;
  station.CopyExample("list-file");
  const std::string before = station.Read("velkids.ini");
  ASSERT_TRUE(station.Start({"--headless", "--simulate"}, {"VELKSN_SIM_DIR=" + simDir_}));
  ASSERT_TRUE(station.WaitFor("box warning cancel,retry,continue "));
  station.Send("cancel");
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_EQ(station.Read("velkids.ini"), before);
}

TEST_F(StationTest, AnArrivingDeviceEnablesOrStartsTheOperationOfTheMode) {
  enum class Then { kBurnButton, kReadButton, kBurnsAtOnce, kReadsAtOnce, kScanThenEnter };
  // The samples' first values; the device is blank, so a read finds no
  // item file in it.
  const std::string listBurned =
      "log green replace 烧写完成:\\r\\nSN:SN000001\\r\\nMAC:00:11:22:AA:BB:01\\r\\n";
  const std::string autoBurned =
      "log green replace 烧写完成:\\r\\nSN:SN000001\\r\\nMAC:00:11:22:33:44:A0\\r\\n"
      "Batch:B2024\\r\\n";
  const std::string blankRead = "log red replace 读取失败. 返回:1770";
  struct Case {
    const char* setup;
    std::vector<std::string> before;  // commands before the device arrives
    Then then;
    std::string outcome;  // the log line the operation ends with
  };
  const Case cases[] = {
      {"list-file", {}, Then::kBurnButton, listBurned},
      {"list-file", {"auto on"}, Then::kBurnsAtOnce, listBurned},
      {"auto-increase",
       {},
       Then::kBurnsAtOnce,
       autoBurned},  // the sample has automatic operation on
      {"auto-increase", {"auto off"}, Then::kBurnButton, autoBurned},
      {"scan", {}, Then::kScanThenEnter, listBurned},
      {"list-file", {"read-mode"}, Then::kReadButton, blankRead},
      {"list-file", {"read-mode", "auto on"}, Then::kReadsAtOnce, blankRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " " + ::testing::PrintToString(c.before));
    StationProcess station;
    station.CopyExample(c.setup);
    ASSERT_TRUE(StartWatching(station));
    for (const std::string& command : c.before) station.Send(command);
    ASSERT_TRUE(station.Sync());
    auto sim = Plug();
    ASSERT_TRUE(station.WaitFor(kArrivedLine));
    switch (c.then) {
      case Then::kBurnsAtOnce:
        ASSERT_TRUE(station.Sync());
        EXPECT_EQ(CountIf(station.lines(), IsBurnOutcome), 1);
        break;
      case Then::kReadsAtOnce:
        ASSERT_TRUE(station.Sync());
        EXPECT_EQ(CountIf(station.lines(), IsReadOutcome), 1);
        break;
      case Then::kBurnButton:
        ASSERT_TRUE(station.Sync());
        EXPECT_EQ(CountIf(station.lines(), IsBurnOutcome), 0);
        station.Send("burn");
        ASSERT_TRUE(station.Sync());
        EXPECT_EQ(CountIf(station.lines(), IsBurnOutcome), 1);
        break;
      case Then::kReadButton:
        ASSERT_TRUE(station.Sync());
        EXPECT_EQ(CountIf(station.lines(), IsReadOutcome), 0);
        station.Send("read");
        ASSERT_TRUE(station.Sync());
        EXPECT_EQ(CountIf(station.lines(), IsReadOutcome), 1);
        break;
      case Then::kScanThenEnter:
        // Scan mode waits for the values; Enter in the last row burns.
        for (const char* command : {"type 1 SN000001", "enter 1", "type 2 001122AABB01"}) {
          station.Send(command);
        }
        ASSERT_TRUE(station.Sync());
        EXPECT_EQ(CountIf(station.lines(), IsBurnOutcome), 0);
        station.Send("enter 2");
        ASSERT_TRUE(station.Sync());
        EXPECT_EQ(CountIf(station.lines(), IsBurnOutcome), 1);
        break;
    }
    station.Send("close");
    EXPECT_EQ(station.Wait(), 0);
    EXPECT_EQ(station.Errors().find("error:"), std::string::npos) << station.Errors();
    EXPECT_THAT(station.lines(), ::testing::Contains(c.outcome));
  }
}

TEST_F(StationTest, ARemovedDeviceDisablesBothButtons) {
  StationProcess station;
  station.CopyExample("list-file");
  ASSERT_TRUE(StartWatching(station));
  auto sim = Plug();
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  sim->Unplug();
  std::string removed;
  ASSERT_TRUE(station.WaitFor("log text append " + kRemoved, &removed));
  station.Send("burn");
  station.Send("close");
  ASSERT_EQ(station.Wait(), 0);
  EXPECT_THAT(station.Errors(), HasSubstr("error: burn: the burn button is disabled"));
}

TEST_F(StationTest, ADeviceInItsUpdateModeIsReportedAndNotUsed) {
  StationProcess station;
  station.CopyExample("list-file");
  ASSERT_TRUE(StartWatching(station));
  station.Send("auto on");
  ASSERT_TRUE(station.Sync());
  auto sim = Plug({"--fault", "update-mode"});
  ASSERT_TRUE(station.WaitFor("log red replace Connect Failed. Device is update mode state."));
  station.Send("burn");
  station.Send("close");
  ASSERT_EQ(station.Wait(), 0);
  EXPECT_EQ(CountIf(station.lines(), IsBurnOutcome), 0);
  EXPECT_THAT(station.Errors(), HasSubstr("error: burn: the burn button is disabled"));
}

TEST_F(StationTest, ASiblingToolOrASecondCopyKeepsTheStationFromStarting) {
  // The box in the built-in text, and in the language file's.
  const struct {
    const char* languageFile;
    std::string box;
  } cases[] = {
      {nullptr, "box warning ok 请确认以下工具是否已经关闭 \\n \\n OrvaneUSBPro \\n OrvaneSuit "},
      {"/english/velksn.lan",
       "box warning ok Make sure these tools are closed: \\n \\n OrvaneUSBPro \\n OrvaneSuit"},
  };
  for (const auto& c : cases) {
    NamedProcess sibling("OrvaneUSBPro");
    ASSERT_TRUE(sibling.running());
    StationProcess station;
    if (c.languageFile != nullptr) {
      std::ifstream in(std::string(VELKSN_EXAMPLES_DIR) + c.languageFile, std::ios::binary);
      station.Write("velksn.lan", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    ASSERT_TRUE(station.Start());
    ASSERT_TRUE(station.WaitFor(c.box)) << station.Errors();
    station.CloseInput();
    EXPECT_EQ(station.Wait(), 0);
    EXPECT_FALSE(station.Exists("velkids.ini"));
  }
  StationProcess first;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.WaitFor("ready "));
  StationProcess second;
  ASSERT_TRUE(second.Start());
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_TRUE(second.lines().empty());
  EXPECT_FALSE(second.Exists("velkids.ini"));
  first.Send("close");
  EXPECT_EQ(first.Wait(), 0);
}

// Whether a live process runs the program at path (a zombie has no
// program any more), in any namespace this process can see into.
bool ProgramRuns(const std::string& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::error_code gone;
    if (std::filesystem::read_symlink(entry.path() / "exe", gone) == path) return true;
  }
  return false;
}

TEST_F(StationTest, AStationInANamespaceOfItsOwnStartsBesideAnotherAndEndsWithItsLauncher) {
  if (!StationProcess::NamespacesAvailable()) GTEST_SKIP() << "no namespaces can be made here";
  StationProcess first;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.WaitFor("ready "));
  StationProcess second;
  second.SetLauncher(StationProcess::OwnNamespace());
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(second.WaitFor("ready ")) << second.Errors();
  ASSERT_TRUE(ProgramRuns(second.File("VelkSN")));

  // ctest ends a test that overruns its time with SIGKILL.
  second.Signal(SIGKILL);
  EXPECT_NE(second.Wait(), 0);
  for (int tries = 0; tries < 100 && ProgramRuns(second.File("VelkSN")); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(ProgramRuns(second.File("VelkSN")));
  first.Send("close");
  EXPECT_EQ(first.Wait(), 0);
}

TEST_F(StationTest, TheProcessListFindsProgramsByNameInAnyCase) {
  EXPECT_EQ(plat::IsProcessRunning("OrvaneSuit"), 0);
  NamedProcess sibling("OrvaneSuit");
  ASSERT_TRUE(sibling.running());
  EXPECT_EQ(plat::IsProcessRunning("OrvaneSuit"), 1);
  EXPECT_EQ(plat::IsProcessRunning("orvanesuit"), 1);
  EXPECT_EQ(plat::IsProcessRunning("OrvaneSui"), 0);
  // A program that ended but was never reaped runs no more.
  ASSERT_TRUE(sibling.EndUnreaped());
  EXPECT_EQ(plat::IsProcessRunning("OrvaneSuit"), 0);
  // This test's own program never counts.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(plat::IsProcessRunning(std::filesystem::path(self).filename().c_str()), 0);
}

// The device check runs instead of the station: it lists the devices the
// station would use, and says by its exit status whether there is one.
TEST_F(StationTest, CheckDevicesListsTheDevicesTheStationWouldUse) {
  const std::string env = "VELKSN_SIM_DIR=" + simDir_;
  StationProcess none;
  ASSERT_TRUE(
      none.Start({"--check-devices", "--simulate"}, {env, "VELKSN_UDEV_RULES=/nonexistent"}));
  EXPECT_EQ(none.Wait(), 1);
  EXPECT_THAT(none.lines(), ::testing::Contains(HasSubstr("/nonexistent: not installed")));
  EXPECT_FALSE(none.Exists("velkids.ini"));

  auto device = Plug();
  StationProcess one;
  ASSERT_TRUE(one.Start({"--check-devices", "--simulate"}, {env}));
  EXPECT_EQ(one.Wait(), 0);
  EXPECT_THAT(one.lines(),
              ::testing::Contains("sim:" + simDir_ + "/velk0.sock  used by the station: yes"));
  EXPECT_THAT(one.lines(), ::testing::Contains(HasSubstr("1 of 1 device(s) would be used")));
}

TEST_F(StationTest, WithoutADisplayTheStationSaysHowToRunHeadless) {
  // No display at all, and an X display no server answers on (Qt's own
  // attempt would abort the process).
  for (const char* display : {"DISPLAY", "DISPLAY=:47"}) {
    SCOPED_TRACE(display);
    StationProcess station;
    ASSERT_TRUE(station.Start({}, {display, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
    EXPECT_EQ(station.Wait(), 2);
    EXPECT_THAT(station.Errors(), HasSubstr("VelkSN --headless"));
    EXPECT_FALSE(station.Exists("velkids.ini"));
  }

  StationProcess help;
  ASSERT_TRUE(help.Start({"--help"}));
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_THAT(help.lines(), ::testing::Contains(HasSubstr("Headless commands")));

  StationProcess alone;
  ASSERT_TRUE(alone.Start({"--check-devices", "--journal-status"}));
  EXPECT_EQ(alone.Wait(), 2);
  EXPECT_THAT(alone.Errors(), HasSubstr("--check-devices runs on its own"));

  StationProcess wrong;
  ASSERT_TRUE(wrong.Start({"--headless", "--bogus"}));
  EXPECT_EQ(wrong.Wait(), 2);
  EXPECT_THAT(wrong.Errors(), HasSubstr("unknown argument '--bogus'"));
}

}  // namespace
}  // namespace velk::test
