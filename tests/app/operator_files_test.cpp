// What the operator wrote is never lost or misread: the real VelkSN
// --headless run to its close over velkids.ini and velksn.lan as editors
// save them, the files compared byte for byte afterwards.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station_process.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_lines.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace velk::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Utf16Le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// The same text in GBK.
const std::string kGbkName = "\xD0\xF2\xBA\xC5";  // 序号

class OperatorFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(simDir_); }
  bool StartWatching(StationProcess& station, std::vector<std::string> env = {}) {
    env.push_back("VELKSN_SIM_DIR=" + simDir_);
    return station.Start({"--headless", "--simulate"}, env) && station.WaitFor("ready ");
  }
  // Burns one simulated unit and returns the log line the burn ended with.
  std::string BurnOne(StationProcess& station) {
    SimulatedDevice device(simDir_, {});
    EXPECT_TRUE(device.plugged());
    EXPECT_TRUE(station.WaitFor(kArrivedLine));
    station.Send("burn");
    std::string outcome;
    EXPECT_TRUE(station.WaitFor("log green replace 烧写完成", &outcome) ||
                station.WaitFor("log red", &outcome));
    return outcome;
  }

  TempDir simRoot_;
  std::string simDir_ = simRoot_.path() + "/sim";
};

// Item lines the station cannot read whole are named in red with their
// line, their items are not burned, and at close every such line is still
// there as it was written; so is the counter section beside list mode.
TEST_F(OperatorFilesTest, LinesTheStationCannotReadAreNamedNotBurnedAndKept) {
  StationProcess station;
  station.Write("good.ids", "G1\nG2\n");
  station.Write("serials.ids", "S1\n");
  const std::string before =
      "[option]\r\nmode=0\r\nRW=0\r\nautoop=0\r\nBurnFlag=0\r\n[filelist]\r\n"
      "sn=SN,sn.txt char,serials.txt,0\r\n"  // a comma missing: line 7
      "mac=MAC,mac.txt,mca,serials.ids,0\r\n"
      "noequals SN,sn.txt,char,serials.ids,0\r\n"
      "good=G,g.txt,char,good.ids,0\r\n"
      "[auto]\r\nbatch=Batch,batch.txt,char,0,10,,B1\r\n";
  station.Write("velkids.ini", before);
  ASSERT_TRUE(StartWatching(station)) << station.Errors();
  const std::string lead = "log red append velkids.ini 的 [filelist] 段第 ";
  EXPECT_THAT(station.lines(), Contains(HasSubstr(lead + "7 行")));
  EXPECT_THAT(station.lines(), Contains(HasSubstr("sn=SN,sn.txt char,serials.txt,0\\r\\n第 3 "
                                                  "个字段的类型 \"serials.txt\" 无法识别")));
  EXPECT_THAT(station.lines(), Contains(HasSubstr(lead + "8 行")));
  EXPECT_THAT(station.lines(), Contains(HasSubstr("类型 \"mca\" 无法识别")));
  EXPECT_THAT(station.lines(), Contains(HasSubstr(lead + "9 行")));
  EXPECT_THAT(station.lines(), Contains(HasSubstr("velkids.ini 的 [auto] 段（第 12 行起）")));

  EXPECT_EQ(BurnOne(station), "log green replace 烧写完成:\\r\\nG:G1\\r\\n");
  station.Send("close");
  ASSERT_EQ(station.Wait(), 0);
  std::string after = before;
  after.replace(after.find("good.ids,0"), 10, "good.ids,1");
  EXPECT_EQ(station.Read("velkids.ini"), after);
}

// velkids.ini as editors save it, with Chinese text, is read in its own
// encoding (the item's name reaches the unit) and written back in it.
TEST_F(OperatorFilesTest, EveryEncodingIsReadAndSavedInItself) {
  const std::u16string text =
      u"; 序号和列表\r\n[option]\r\nmode=0\r\nRW=0\r\nautoop=0\r\nBurnFlag=0\r\n[filelist]\r\n"
      u"sn=序号,sn.txt,char,list.ids,0\r\n";
  const std::string utf8 =
      "; 序号和列表\r\n[option]\r\nmode=0\r\nRW=0\r\nautoop=0\r\nBurnFlag=0\r\n[filelist]\r\n"
      "sn=序号,sn.txt,char,list.ids,0\r\n";
  const auto moved = [](std::string s) {
    return s.replace(s.find("list.ids,0"), 10, "list.ids,1");
  };
  const auto movedWide = [](std::u16string s) {
    return s.replace(s.find(u"list.ids,0"), 10, u"list.ids,1");
  };
  struct Case {
    const char* what;
    const char* codePage;
    std::string before;
    std::string after;
  } cases[] = {
      {"UTF-8 with a mark", "65001", "\xEF\xBB\xBF" + utf8, "\xEF\xBB\xBF" + moved(utf8)},
      {"UTF-16LE with a mark", "65001", Utf16Le(text), Utf16Le(movedWide(text))},
      {"UTF-16LE on a GBK station", "936", Utf16Le(text), Utf16Le(movedWide(text))},
      {"UTF-8 on a GBK station", "936", utf8, moved(utf8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationProcess station;
    station.Write("list.ids", "V1\nV2\n");
    station.Write("velkids.ini", c.before);
    ASSERT_TRUE(StartWatching(station, {std::string("VELKSN_CODEPAGE=") + c.codePage}))
        << station.Errors();
    // The headless output is UTF-8 whatever the station's code page.
    EXPECT_EQ(BurnOne(station), "log green replace 烧写完成:\\r\\n序号:V1\\r\\n");
    station.Send("close");
    ASSERT_EQ(station.Wait(), 0);
    EXPECT_EQ(station.Read("velkids.ini"), c.after);
  }
}

// A file that is not text of any encoding the station reads (here GBK on a
// UTF-8 station) is refused in red and never rewritten; a language file
// like it is not used, and the built-in texts stand.
TEST_F(OperatorFilesTest, AFileThatIsNotTextIsRefusedAndNeverRewritten) {
  StationProcess station;
  const std::string ini =
      "[option]\r\nmode=0\r\nRW=1\r\n[filelist]\r\nsn=" + kGbkName + ",sn.txt,char,list.ids,0\r\n";
  const std::string lan =
      "[Option]\r\nOption=936\r\n936=Chinese\r\n[Chinese]\r\n149=" + kGbkName + "\r\n";
  station.Write("velkids.ini", ini);
  station.Write("velksn.lan", lan);
  ASSERT_TRUE(station.Start()) << station.Errors();
  ASSERT_TRUE(station.WaitFor("ready "));
  const std::string lead = "log red append 以下文件无法读取，未使用，也不会被改写：\\r\\n";
  EXPECT_THAT(station.lines(), Contains(lead + station.File("velkids.ini") +
                                        "\\r\\n第 5 行不是有效的 本站代码页 文本"));
  EXPECT_THAT(station.lines(), Contains(HasSubstr(lead + station.File("velksn.lan"))));
  station.Send("auto on");
  station.Send("close");
  ASSERT_EQ(station.Wait(), 0);
  EXPECT_EQ(station.Read("velkids.ini"), ini);
  EXPECT_EQ(station.Read("velksn.lan"), lan);
}

// A NUL with text after it (a file cut and pasted into, a tool that wrote
// over part of it) is a file the station cannot read whole: refused with
// its line, never saved over; NULs alone at the end are padding and read.
TEST_F(OperatorFilesTest, TextAfterANulIsRefusedAndNeverRewritten) {
  const std::string rest = "junk\r\nautoop=1\r\n[filelist]\r\nsn=SN,sn.txt,char,list.ids,0\r\n";
  struct Case {
    const char* what;
    std::string ini;
    bool refused;
  } cases[] = {
      {"text after a NUL", "[option]\r\nmode=0" + std::string(1, '\0') + rest, true},
      {"NUL padding", "[option]\r\nmode=0\r\n" + std::string(4, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationProcess station;
    station.Write("velkids.ini", c.ini);
    ASSERT_TRUE(station.Start()) << station.Errors();
    ASSERT_TRUE(station.WaitFor("ready "));
    const std::string red = "log red append 以下文件无法读取，未使用，也不会被改写：\\r\\n" +
                            station.File("velkids.ini") +
                            "\\r\\n第 2 行有 NUL 字节，其后还有文本（文件可能已损坏）";
    if (c.refused) {
      EXPECT_THAT(station.lines(), Contains(red));
    } else {
      EXPECT_THAT(station.lines(), Not(Contains(HasSubstr("以下文件无法读取"))));
    }
    station.Send("close");
    ASSERT_EQ(station.Wait(), 0);
    if (c.refused) {
      EXPECT_EQ(station.Read("velkids.ini"), c.ini);
    }
  }
}

// Without a locale (a service, env -i) the code page spells no Chinese:
// the station says so in words that locale can show.
TEST_F(OperatorFilesTest, ALocaleThatCannotShowTheTextsIsNamed) {
  StationProcess station;
  station.CopyExample("list-file");
  ASSERT_TRUE(station.Start({"--headless"}, {"VELKSN_CODEPAGE", "LANG", "LC_ALL", "LC_CTYPE"}));
  ASSERT_TRUE(station.WaitFor("ready "));
  EXPECT_THAT(station.lines(),
              Contains(HasSubstr("log red append The station's texts cannot be shown in this "
                                 "locale\\r\\n(LC_ALL=(unset), LC_CTYPE=(unset), LANG=(unset),")));
  EXPECT_THAT(station.lines(), Contains(HasSubstr("VELKSN_CODEPAGE=65001")));
  station.Send("close");
  EXPECT_EQ(station.Wait(), 0);

  StationProcess utf8;
  utf8.CopyExample("list-file");
  ASSERT_TRUE(utf8.Start({"--headless"}, {"VELKSN_CODEPAGE", "LANG=C.UTF-8", "LC_ALL"}));
  ASSERT_TRUE(utf8.WaitFor("ready "));
  EXPECT_THAT(utf8.lines(), Not(Contains(HasSubstr("cannot be shown"))));
  utf8.Send("close");
  EXPECT_EQ(utf8.Wait(), 0);
}

// A station started from a desktop whose station folder cannot be used
// (here, its parent does not exist) says why in a message box of its window,
// not only on an error output nobody reads; the box ends the station as
// before.
TEST_F(OperatorFilesTest, AStartUpRefusalIsShownInTheWindow) {
  // Without -noreset the server would reset each time the test's own
  // look at it (xwininfo) was its only client and left, refusing whoever
  // connects meanwhile, the station included.
  ChildProcess xvfb;
  ASSERT_TRUE(xvfb.Start({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset"}, {}));
  std::string number;
  // Bounds for a machine busy with other builds: a new server, a Qt start
  // (fonts looked up, with the sanitizers' cost) and its end are slow there.
  ASSERT_TRUE(xvfb.ReadLine(number, 30000)) << "Xvfb did not start";
  const std::string display = ":" + number;

  StationProcess station;
  ASSERT_TRUE(station.Start({"--station-dir", "/nonexistent/velksn/station"},
                            {"DISPLAY=" + display, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
  // The box is the only window of its kind: a top-level "VelkSN" window
  // that is mapped, beside the dialog ("VelkIDs") that never is.
  bool shown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ChildProcess list;
    const std::vector<std::string> env = {"DISPLAY=" + display, "PATH=/usr/bin:/bin"};
    ChildProcess::Options options;
    options.environment = &env;
    ASSERT_TRUE(list.Start({"/usr/bin/xwininfo", "-root", "-children"}, options));
    std::vector<std::string> lines;
    list.WaitForExit(5000, lines);
    for (const std::string& line : lines) {
      shown = shown || (line.find("\"VelkSN\": (\"VelkSN\"") != std::string::npos &&
                        line.find(" 1x1+") == std::string::npos);
    }
  }
  EXPECT_TRUE(shown) << "no message box came up; the station's error output:\n" << station.Errors();
  station.Signal(SIGTERM);  // the box gives its answer, as the operator's OK would
  EXPECT_EQ(station.Wait(30000), 3);
  EXPECT_THAT(station.Errors(), HasSubstr("neither the folder nor the one it lies in exists"));
}

}  // namespace
}  // namespace velk::test
