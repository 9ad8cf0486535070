// The station folder: which folder the station keeps its own files in, how
// a new one is set up from the sample beside the program, and an installed
// (read-only) program folder burning a unit with everything written in the
// station folder.
#include "app/station_folder.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "platform/paths.h"
#include "station_rig.h"
#include "tests/support/headless_lines.h"
#include "tests/support/temp_dir.h"

namespace velk::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under folder (relative name to content), folders as "name/".
std::map<std::string, std::string> TreeOf(const std::string& folder) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = fs::relative(it->path(), folder).string();
    tree[it->is_directory() ? name + "/" : name] =
        it->is_directory() ? "" : ReadFile(it->path().string());
  }
  return tree;
}

std::string Sample() { return std::string(VELKSN_EXAMPLES_DIR) + "/list-file/"; }

TEST(StationFolderChoice, FollowsTheRuleInItsOrder) {
  struct Case {
    const char* what;
    bool ini, sample;
    const char* option;
    bool optionIsProgram;
    const char* variable;
    const char* userData;
    int result;
    const char* folder;  // the choice when result is Ok
    bool makeParents;
  };
  const Case cases[] = {
      {"velkids.ini beside the program", true, true, "", false, "/env/", "/data/", 0, "/prog/",
       false},
      {"... also when the option names it", true, false, "/prog/", true, "", "", 0, "/prog/",
       false},
      {"... refuses another folder named", true, true, "/opt/", false, "", "/data/",
       kStationFolderClash, "", false},
      {"the option", false, true, "/opt/", false, "/env/", "/data/", 0, "/opt/", false},
      {"the option without a sample", false, false, "/opt/", false, "", "", 0, "/opt/", false},
      {"the variable", false, true, "", false, "/env/", "/data/", 0, "/env/", false},
      {"no sample: a hand-made program folder", false, false, "", false, "", "/data/", 0, "/prog/",
       false},
      {"the user's data folder", false, true, "", false, "", "/data/", 0, "/data/", true},
      {"nothing at all", false, true, "", false, "", "", kStationFolderUnknown, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationFolderFacts facts;
    facts.programFolder = "/prog/";
    facts.programHoldsIni = c.ini;
    facts.programHoldsSample = c.sample;
    facts.option = c.option;
    facts.optionIsProgramFolder = c.optionIsProgram;
    facts.variable = c.variable;
    facts.userData = c.userData;
    StationFolderChoice choice;
    std::string error;
    EXPECT_EQ(ChooseStationFolder(facts, choice, error), c.result);
    if (c.result != kStationFolderOk) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(choice.folder, c.folder);
    EXPECT_EQ(choice.own, std::string(c.folder) == "/prog/");
    EXPECT_EQ(choice.makeParents, c.makeParents);
  }
}

TEST(StationFolderChoice, TheUserDataFolderFollowsXdgDataHome) {
  const char* keepData = std::getenv("XDG_DATA_HOME");
  const char* keepHome = std::getenv("HOME");
  const std::string data = keepData != nullptr ? keepData : "";
  const std::string home = keepHome != nullptr ? keepHome : "";
  struct Case {
    const char* data;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/x/data", "/home/op", "/x/data/velksn/"},
      {"relative/data", "/home/op", "/home/op/.local/share/velksn/"},
      {nullptr, "/home/op", "/home/op/.local/share/velksn/"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    c.data != nullptr ? setenv("XDG_DATA_HOME", c.data, 1) : unsetenv("XDG_DATA_HOME");
    c.home != nullptr ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(plat::UserDataFolder("VelkSN"), c.expected);
  }
  keepData != nullptr ? setenv("XDG_DATA_HOME", data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  keepHome != nullptr ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

// Every tool works on the station folder (the journal in it, the pool
// named by its velkids.ini), so each usage line offers --station-dir and
// the parser takes it with each; the device check reads no station file.
TEST(StationFolderOption, EveryToolsUsageLineOffersItAndEveryToolTakesIt) {
  std::istringstream help(StationHelpText());
  int tools = 0;
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("Usage: VelkSN", 0) != 0 && line.rfind("   or: VelkSN", 0) != 0) continue;
    const bool tool =
        line.find("--journal-") != std::string::npos || line.find("--pool-") != std::string::npos;
    if (!tool) continue;
    ++tools;
    EXPECT_THAT(line, HasSubstr("VelkSN [--station-dir DIR] --")) << line;
  }
  EXPECT_EQ(tools, 11);

  const std::vector<std::vector<std::string>> calls = {
      {"--journal-export", "out.csv", "--plain"},
      {"--journal-find", "SN1"},
      {"--journal-void", "SN1", "--reason", "scrapped"},
      {"--journal-status"},
      {"--pool-import", "SN", "serials.ids"},
      {"--pool-status"},
      {"--pool-release", "SN1", "--reason", "scrapped"},
      {"--pool-recover", "bench-2", "--reason", "replaced"},
      {"--pool-layout"},
      {"--pool-release-all", "in-doubt", "--item", "SN", "--dry-run", "--reason", "checked"},
      {"--pool-void-all", "free", "--item", "SN", "--station", "bench-2", "--reason", "lot"},
  };
  for (const std::vector<std::string>& call : calls) {
    std::vector<std::string> words = {"VelkSN", "--station-dir", "/srv/line-3"};
    words.insert(words.end(), call.begin(), call.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    StationOptions options;
    std::string error;
    EXPECT_TRUE(
        ParseStationOptions(static_cast<int>(argv.size()), argv.data(), false, options, error))
        << call[0] << ": " << error;
    EXPECT_EQ(options.stationDir, "/srv/line-3") << call[0];
  }
}

TEST(StationFolderSetUp, AFirstStartCopiesTheSampleAndASecondLeavesTheFolderAlone) {
  TempDir dir;
  const std::string folder = dir.File("a/b/station") + "/";
  std::string error;
  // Only the user's data folder may make the folders above it.
  EXPECT_EQ(SetUpStationFolder(folder, Sample(), false, error), kStationFolderCannotMake);
  EXPECT_FALSE(fs::exists(dir.File("a")));

  ASSERT_EQ(SetUpStationFolder(folder, Sample(), true, error), kStationFolderOk) << error;
  EXPECT_EQ(TreeOf(folder), TreeOf(Sample()));
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

  // An operator's changes stay, and what they removed is not brought back.
  const std::string ini = folder + "velkids.ini";
  std::ofstream(ini, std::ios::trunc) << "[option]\nmode=2\n";
  fs::remove(folder + "ids/macs-utf16le.ids");
  ASSERT_EQ(SetUpStationFolder(folder, Sample(), true, error), kStationFolderOk) << error;
  EXPECT_EQ(ReadFile(ini), "[option]\nmode=2\n");
  EXPECT_FALSE(fs::exists(folder + "ids/macs-utf16le.ids"));
}

TEST(StationFolderSetUp, AnExistingFolderWithoutVelkidsIniKeepsItsFilesAndItsMode) {
  TempDir dir;
  const std::string folder = dir.File("shared") + "/";
  fs::create_directories(folder + "ids");
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid);
  std::ofstream(folder + "ids/serials-utf8.ids") << "LINE000001\n";
  std::string error;
  ASSERT_EQ(SetUpStationFolder(folder, Sample(), false, error), kStationFolderOk) << error;
  EXPECT_EQ(ReadFile(folder + "ids/serials-utf8.ids"), "LINE000001\n");
  EXPECT_EQ(ReadFile(folder + "velkids.ini"), ReadFile(Sample() + "velkids.ini"));
  EXPECT_EQ(ReadFile(folder + "ids/macs-utf16le.ids"), ReadFile(Sample() + "ids/macs-utf16le.ids"));
  EXPECT_EQ(fs::status(folder).permissions(),
            fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid);
}

TEST(StationFolderSetUp, ProblemsAreNamedWithTheirResult) {
  TempDir dir;
  std::string error;
  // A folder that cannot be made: a file stands where its parent would be.
  dir.Write("file", "x");
  EXPECT_EQ(SetUpStationFolder(dir.File("file/station/"), Sample(), true, error),
            kStationFolderCannotMake);
  EXPECT_THAT(error, HasSubstr(dir.File("file/station")));
  // No sample beside the program, and none in the folder.
  EXPECT_EQ(SetUpStationFolder(dir.File("new/"), dir.File("no-sample/"), true, error),
            kStationFolderNoSample);
  EXPECT_THAT(error, HasSubstr("put a velkids.ini there"));
  EXPECT_FALSE(fs::exists(dir.File("new")));
  // A station folder of its own needs no sample.
  fs::create_directory(dir.File("own"));
  dir.Write("own/velkids.ini", "[option]\n");
  EXPECT_EQ(SetUpStationFolder(dir.File("own/"), dir.File("no-sample/"), false, error),
            kStationFolderOk);
}

TEST(StationFolderSetUp, StartsAtOnceEachFindAWholeSetupAndLeaveNoTemporaryFiles) {
  for (int round = 0; round < 10; ++round) {
    TempDir dir;
    const std::string folder = dir.File("station/");
    std::vector<int> results(6, -1);
    std::vector<std::thread> starts;
    for (int& result : results) {
      starts.emplace_back([&folder, &result] {
        std::string error;
        result = SetUpStationFolder(folder, Sample(), false, error);
      });
    }
    for (std::thread& t : starts) t.join();
    for (int result : results) EXPECT_EQ(result, kStationFolderOk);
    EXPECT_EQ(TreeOf(folder), TreeOf(Sample()));
  }
}

// A program folder as a package installs it: the programs and components,
// the sample setups in examples/, no velkids.ini, and no write access.
class InstalledStation : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = rig_.station().folder();
    fs::copy(VELKSN_EXAMPLES_DIR, program_ + "/examples", fs::copy_options::recursive);
    MakeReadOnly(program_);
    before_ = Snapshot(program_);
  }
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(program_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::permissions(program_, fs::perms::owner_write, fs::perm_options::add, ec);
  }
  // chmod -R a-w.
  static void MakeReadOnly(const std::string& folder) {
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), write, fs::perm_options::remove, ec);
    }
    fs::permissions(folder, write, fs::perm_options::remove, ec);
  }
  // Names, sizes and change times: root writes through a missing write bit,
  // so "nothing written beside the program" is checked, not assumed.
  static std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> snapshot;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      struct stat st {};
      stat(it->path().c_str(), &st);
      snapshot[it->path().string()] =
          std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
          std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_ctim.tv_nsec);
    }
    return snapshot;
  }
  // Runs the program with args and env until it ends with input closed;
  // its exit code.
  int Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    StationProcess& station = rig_.station();
    if (!station.Start(args, env)) return -2;
    station.CloseInput();
    return station.Wait(15000);
  }

  StationRig rig_;
  TempDir data_;
  std::string program_;
  std::map<std::string, std::string> before_;
};

TEST_F(InstalledStation, BurnsAUnitWithEverythingWrittenInTheStationFolder) {
  const std::string station = data_.File("line-1");
  StationProcess& process = rig_.station();
  ASSERT_TRUE(process.Start({"--headless", "--simulate", "--station-dir", station},
                            {"VELKSN_SIM_DIR=" + rig_.simDir(), "VELKSN_DEBUG"}));
  ASSERT_TRUE(process.WaitForReady()) << rig_.Transcript();
  auto sim = rig_.StartSimulator({"--control", "unit"});
  ASSERT_TRUE(process.WaitFor(kArrivedLine)) << rig_.Transcript();
  process.Send("burn");
  std::string summary;
  ASSERT_TRUE(process.WaitFor(kSummaryLine, &summary)) << rig_.Transcript();
  EXPECT_EQ(ParseSummary(summary), (Summary{{"SN", "SN000001"}, {"MAC", "00:11:22:AA:BB:01"}}));
  ASSERT_EQ(rig_.CloseStation(), 0) << rig_.Transcript();

  // The list positions, the image and the journal.
  EXPECT_THAT(ReadFile(station + "/velkids.ini"),
              HasSubstr("sn=SN,sn.txt,char,ids/serials-utf8.ids,1"));
  for (const char* name : {"velkjournal.db", "tmp.data", "ids/serials-utf8.ids"}) {
    EXPECT_TRUE(fs::exists(station + "/" + name)) << name;
  }
  EXPECT_EQ(Snapshot(program_), before_) << "something was written beside the program";
  // Debug lines went to the system log, not to the operator's shell.
  EXPECT_THAT(process.Errors(), ::testing::Not(HasSubstr("IN 1")));

  // The journal tools find the burn in the same station folder.
  ASSERT_TRUE(process.Start({"--station-dir", station, "--journal-find", "SN000001"}));
  ASSERT_EQ(process.Wait(), 0) << process.Errors();
  EXPECT_THAT(process.lines(), ::testing::Contains(HasSubstr("burned")));
}

TEST_F(InstalledStation, TheStationFolderComesFromTheOptionTheVariableOrTheUsersDataFolder) {
  const std::string xdg = "XDG_DATA_HOME=" + data_.File("xdg");
  ASSERT_EQ(Run({"--headless"}, {xdg, "VELKSN_STATION_DIR"}), 0) << rig_.Transcript();
  EXPECT_TRUE(fs::exists(data_.File("xdg/velksn/velkids.ini")));
  EXPECT_EQ(fs::status(data_.File("xdg/velksn")).permissions(), fs::perms::owner_all);

  ASSERT_EQ(Run({"--headless"}, {xdg, "VELKSN_STATION_DIR=" + data_.File("env")}), 0);
  EXPECT_TRUE(fs::exists(data_.File("env/velkids.ini")));
  ASSERT_EQ(Run({"--headless", "--station-dir", data_.File("opt")},
                {xdg, "VELKSN_STATION_DIR=" + data_.File("env2")}),
            0);
  EXPECT_TRUE(fs::exists(data_.File("opt/velkids.ini")));
  EXPECT_FALSE(fs::exists(data_.File("env2")));
  EXPECT_EQ(Snapshot(program_), before_);
}

TEST_F(InstalledStation, AStationFolderThatCannotBeMadeOrFoundEndsTheStationWithThree) {
  data_.Write("file", "x");
  EXPECT_EQ(Run({"--headless"}, {"XDG_DATA_HOME=" + data_.File("file"), "VELKSN_STATION_DIR"}), 3);
  EXPECT_THAT(rig_.station().Errors(), HasSubstr("cannot make the station folder"));
  EXPECT_EQ(Run({"--headless"}, {"XDG_DATA_HOME", "HOME", "VELKSN_STATION_DIR"}), 3);
  EXPECT_THAT(rig_.station().Errors(), HasSubstr("--station-dir"));
  EXPECT_EQ(Run({"--headless", "--station-dir", data_.File("no/such/folder")}, {}), 3);
  // The tools look at a station folder; they never set one up.
  EXPECT_EQ(Run({"--station-dir", data_.File("new"), "--journal-status"}, {}), 3);
  EXPECT_THAT(rig_.station().Errors(), HasSubstr("holds no velkids.ini"));
  EXPECT_FALSE(fs::exists(data_.File("new")));
}

TEST_F(InstalledStation, TwoStationsStartedAtOnceSetUpOneWholeFolder) {
  const std::string folder = data_.File("shared");
  StationProcess& first = rig_.station();
  // The second runs the same program file through a link (the program
  // folder is where the file itself lies), so both set up from one sample.
  StationProcess second;
  fs::remove(second.File("VelkSN"));
  fs::create_symlink(first.File("VelkSN"), second.File("VelkSN"));
  const std::vector<std::string> args = {"--headless", "--station-dir", folder};
  ASSERT_TRUE(first.Start(args, {}));
  ASSERT_TRUE(second.Start(args, {}));
  first.CloseInput();
  second.CloseInput();
  EXPECT_EQ(first.Wait(15000), 0) << first.Errors();
  EXPECT_EQ(second.Wait(15000), 0) << second.Errors();
  // Every sample file whole (velkids.ini is saved at close, and the
  // journal is opened beside it), and no temporary file left.
  const std::map<std::string, std::string> tree = TreeOf(folder);
  for (const auto& [name, content] : TreeOf(Sample())) {
    ASSERT_EQ(tree.count(name), 1u) << name;
    if (name != "velkids.ini") {
      EXPECT_EQ(tree.at(name), content) << name;
    }
  }
  for (const auto& entry : tree) {
    EXPECT_THAT(entry.first, ::testing::Not(HasSubstr("velksn-tmp")));
  }
}

TEST(StationFolderProgram, AProgramFolderWithVelkidsIniRefusesAnotherStationFolder) {
  StationProcess station;
  station.CopyExample("list-file");
  TempDir other;
  ASSERT_TRUE(station.Start({"--headless", "--station-dir", other.path()}));
  EXPECT_EQ(station.Wait(), 2);
  EXPECT_THAT(station.Errors(), HasSubstr("holds velkids.ini and is this station's folder"));
  // Naming the program folder itself is no clash.
  ASSERT_TRUE(station.Start({"--headless", "--station-dir", station.folder()}));
  station.CloseInput();
  EXPECT_EQ(station.Wait(), 0) << station.Errors();
}

}  // namespace
}  // namespace velk::test
