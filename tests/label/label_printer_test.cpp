// The printers against real peers: a raw listener on loopback, a folder,
// and the station's labels kept while the printer is away.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "label/label_station.h"
#include "label/printers.h"
#include "platform/local_connection.h"

namespace velk::label {
namespace {

namespace fs = std::filesystem;

const char* const kZpl = "^XA\n^FO20,20^BCN,80^FH^FD${SN}^FS\n^FO20,120^FH^FD${MAC}^FS\n^XZ\n";

LabelValues Unit(const std::string& sn) {
  LabelValues v;
  v.items = {{"SN", sn}, {"MAC", "00:11:22:33:44:55"}};
  v.attempt = sn.substr(sn.size() - 1);
  return v;
}

fs::path TempFolder(const char* name) {
  const fs::path dir = fs::temp_directory_path() /
                       (std::string("velk-label-") + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Everything one connection to listener brings until the other end closes.
std::string ReceiveOne(plat::Listener& listener) {
  std::unique_ptr<plat::Connection> c;
  for (int i = 0; i < 500 && !(c = listener.Accept()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!c) return "(nothing connected)";
  c->SetWaitLimit(2000);
  std::string got;
  for (;;) {
    char buffer[4096];
    const plat::InPiece piece{buffer, sizeof buffer};
    std::size_t size = 0;
    bool truncated = false;
    const plat::IoStatus s = c->Receive(&piece, 1, true, size, truncated);
    if (s != plat::IoStatus::kOk || size == 0) break;
    got.append(buffer, size);
  }
  return got;
}

TEST(RawPrinter, ListenerReceivesTheLabelsFields) {
  std::string problem;
  const std::unique_ptr<plat::Listener> listener = plat::Listener::OnLoopback(problem);
  ASSERT_TRUE(listener) << problem;
  const std::string spec = "raw:127.0.0.1:" + std::to_string(listener->port());
  std::string why;
  ASSERT_TRUE(CheckPrinter(spec, "zpl", why)) << why;
  EXPECT_FALSE(CheckPrinter(spec, "pdf", why));  // a label printer takes its own language
  LabelDocument document{"zpl", "^XA^FH^FDSN_5E01^FS^XZ"};
  std::string received;
  std::thread peer([&] { received = ReceiveOne(*listener); });
  EXPECT_EQ(Print(spec, document, "label-1", 2000, why), kPrinted) << why;
  peer.join();
  EXPECT_EQ(received, document.bytes);
}

TEST(RawPrinter, NothingListeningIsAwayWithinTheTimeout) {
  std::uint16_t port = 0;
  {
    std::string problem;
    port = plat::Listener::OnLoopback(problem)->port();  // closed again: nobody listens
  }
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Print("raw:127.0.0.1:" + std::to_string(port), {"zpl", "^XA^XZ"}, "l", 500, why),
            kPrinterAway);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(why.find("does not answer"), std::string::npos) << why;
  const char* bad[] = {"raw:", "raw:host", "raw:host:0", "raw:host:70000", "lpt:1", "cups:a/b"};
  for (const char* spec : bad) EXPECT_FALSE(CheckPrinter(spec, "zpl", why)) << spec;
}

struct Logged {
  std::vector<std::string> red, plain;
  LabelLog Log() {
    return [this](const std::string& text, bool isRed) { (isRed ? red : plain).push_back(text); };
  }
};

// A folder printer that is not there keeps the label; the next start
// (a station killed meanwhile) prints it once, and the spool is gone.
TEST(LabelStation, PendingLabelPrintsOnceWhenThePrinterIsBack) {
  const fs::path dir = TempFolder("station");
  std::ofstream(dir / "label.zpl") << kZpl;
  LabelSettings settings;
  settings.present = true;
  settings.templateFile = (dir / "label.zpl").string();
  settings.printer = "file:" + (dir / "out").string();
  settings.required = 1;
  const std::string spool = (dir / kLabelSpoolFileName).string();
  {
    Logged log;
    LabelStation station;
    station.Start(settings, spool, Unit("SN0"), log.Log());
    ASSERT_TRUE(station.ready()) << (log.red.empty() ? "" : log.red[0]);
    station.UnitVerified(Unit("SN1"));
    ASSERT_EQ(log.red.size(), 1u);
    EXPECT_NE(log.red[0].find("\r\nSN:SN1 MAC:00:11:22:33:44:55\r\nthe folder "), std::string::npos)
        << log.red[0];
    EXPECT_TRUE(fs::exists(spool));
    EXPECT_FALSE(station.BeforeBurn());  // LabelRequired=1 holds the next burn
    // The object goes away without a word, as a killed station would.
  }
  fs::create_directories(dir / "out");
  Logged log;
  LabelStation station;
  station.Start(settings, spool, Unit("SN0"), log.Log());
  EXPECT_TRUE(log.red.empty()) << log.red[0];
  EXPECT_FALSE(fs::exists(spool));
  EXPECT_TRUE(station.BeforeBurn());
  station.UnitVerified(Unit("SN2"));
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir / "out")) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files, (std::vector<std::string>{"label-1.zpl", "label-2.zpl"}));
  std::ifstream in(dir / "out" / "label-1.zpl");
  const std::string printed((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(printed.find("^FH^FDSN1^FS"), std::string::npos) << printed;
  fs::remove_all(dir);
}

// The gang's printer thread: slots keep their labels at once, from their
// own threads; every unit whose label waits is named once, every label
// comes out once, and LabelRequired holds a slot while its label is
// pending.
TEST(LabelStation, ThePrinterThreadPrintsEverySlotsLabelsOnce) {
  const fs::path dir = TempFolder("thread");
  std::ofstream(dir / "label.zpl") << "^XA^FH^FD${SLOT} ${SN}^FS^XZ\n";
  LabelSettings settings;
  settings.present = true;
  settings.templateFile = (dir / "label.zpl").string();
  settings.printer = "file:" + (dir / "out").string();
  settings.timeoutMs = 200;
  settings.required = 1;
  const std::string spool = (dir / kLabelSpoolFileName).string();
  std::mutex logMutex;
  std::vector<std::string> red;
  LabelStation station;
  station.Start(settings, spool, Unit("SN0"), [](const std::string&, bool) {});
  ASSERT_TRUE(station.ready());
  station.StartPrinterThread([&](const std::string& text, bool isRed) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (isRed) red.push_back(text);
  });
  constexpr int kSlots = 4;
  constexpr int kUnits = 10;
  std::vector<std::thread> slots;
  for (int s = 0; s < kSlots; ++s) {
    slots.emplace_back([&station, s] {
      for (int u = 0; u < kUnits; ++u) {
        LabelValues unit = Unit("SN" + std::to_string(s) + "-" + std::to_string(u));
        unit.attempt = std::to_string(s * 100 + u + 1);
        unit.slot = "S" + std::to_string(s);
        station.UnitVerified(unit);
      }
    });
  }
  for (std::thread& t : slots) t.join();
  // The printer (a folder) is away until now: each slot is held.
  std::string held;
  EXPECT_FALSE(station.BeforeBurn("S1", &held));
  EXPECT_NE(held.find("LabelRequired=1"), std::string::npos) << held;
  EXPECT_TRUE(fs::exists(spool));
  {
    std::lock_guard<std::mutex> lock(logMutex);
    EXPECT_EQ(red.size(), static_cast<std::size_t>(kSlots * kUnits));  // each unit named once
  }
  fs::create_directories(dir / "out");
  // Each slot's labels are out within one attempt of the printer.
  for (const char* slot : {"S0", "S1", "S2", "S3"}) {
    EXPECT_TRUE(station.BeforeBurn(slot, &held)) << slot << held;
  }
  station.StopPrinterThread();
  EXPECT_FALSE(fs::exists(spool));
  std::map<std::string, int> printed;
  for (const auto& e : fs::directory_iterator(dir / "out")) {
    std::ifstream in(e.path());
    const std::string label((std::istreambuf_iterator<char>(in)), {});
    ++printed[label];
  }
  EXPECT_EQ(printed.size(), static_cast<std::size_t>(kSlots * kUnits));
  for (const auto& [label, times] : printed) EXPECT_EQ(times, 1) << label;
  fs::remove_all(dir);
}

TEST(LabelStation, ATemplateThatCannotMakeTheTestLabelRefusesEveryBurn) {
  const fs::path dir = TempFolder("refused");
  std::ofstream(dir / "label.lbl") << "size 50 30\ncode128 1 1 40 10 ${SN}\n";
  LabelSettings settings;
  settings.present = true;
  settings.templateFile = (dir / "label.lbl").string();
  settings.printer = "file:" + dir.string();
  Logged log;
  LabelStation station;
  station.Start(settings, "", Unit(std::string(300, '1')), log.Log());
  EXPECT_FALSE(station.ready());
  ASSERT_FALSE(log.red.empty());
  EXPECT_NE(log.red[0].find("test label"), std::string::npos) << log.red[0];
  EXPECT_FALSE(station.BeforeBurn());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velk::label
