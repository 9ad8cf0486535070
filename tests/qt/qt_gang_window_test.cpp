// The gang station in its real Qt window on an X display (Xvfb, 1280 x
// 1024): slots declared in velkids.ini, units served by velk-devsim, and
// the tiles read back through the properties every tile carries (its
// headless line), the line's totals likewise. With twenty-four slots every
// tile fits the screen beside the dialog's controls.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/velk_ids_dlg.h"
#include "device/sim_folder.h"
#include "platform/codepage.h"
#include "tests/device/devsim_process.h"
#include "tests/support/program_folder.h"
#include "ui/dialog_template.h"
#include "ui/qt/qt_slot_tiles.h"
#include "ui/qt/qt_station_window.h"

namespace {

using velk::ui::qt::QtStationWindow;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

QString LineOf(const QWidget* tile) {
  return tile != nullptr ? tile->property(velk::ui::qt::kSlotLineProperty).toString() : QString();
}

// A station folder with list files of 40 values and slots S-g1 ... S-gN
// for the simulated units g1 ... gN; its simulator folder in simDir.
struct GangFolder {
  explicit GangFolder(int count) {
    plat::SetActiveCodePage(plat::kCodePageUtf8);
    program = velk::test::MakeProgramFolder("velk-qt-gang");
    std::string serials;
    std::string macs;
    for (int k = 1; k <= 40; ++k) {
      serials += QString::asprintf("SN%06d\n", k).toStdString();
      macs += QString::asprintf("001122AABB%02X\n", k).toStdString();
    }
    WriteFile(program + "serials.ids", serials);
    WriteFile(program + "macs.ids", macs);
    std::string ini =
        "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n[filelist]\n"
        "sn=SN,sn.txt,char," +
        program + "serials.ids,0\nmac=MAC,mac.txt,mac," + program + "macs.ids,0\n[slots]\n";
    for (int i = 1; i <= count; ++i)
      ini += "S-g" + std::to_string(i) + "=sim:g" + std::to_string(i) + "\n";
    WriteFile(program + "velkids.ini", ini);
    simDir = program + "sim";
    std::filesystem::create_directory(simDir);
    std::filesystem::permissions(simDir, std::filesystem::perms::owner_all);
    qputenv("VELKSN_SIM_DIR", QByteArray::fromStdString(simDir));
    velk::SetSimulationEnabled(1);
  }
  ~GangFolder() { std::filesystem::remove_all(program); }
  std::string program;
  std::string simDir;
};

bool Overlap(const QRect& a, const QRect& b) { return a.intersects(b); }

// Moves simulated unit name from folder from into folder to: its serial
// number first, then its socket.
bool Move(const std::string& from, const std::string& to, const std::string& name) {
  for (const char* suffix : {".serial", ".sock"}) {
    if (std::rename((from + "/" + name + suffix).c_str(), (to + "/" + name + suffix).c_str()) !=
        0) {
      return false;
    }
  }
  return true;
}

}  // namespace

class QtGangWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void eachTileShowsWhatItsSlotsUnitGot() {
    GangFolder folder(8);
    QtStationWindow window;
    auto dialog = std::make_unique<velk::CVelkIDsDlg>(window);
    QVERIFY(window.Open(*dialog));
    QVERIFY(QTest::qWaitForWindowExposed(window.Dialog()));
    for (int i = 0; i < 8; ++i) {
      QVERIFY(window.SlotTile(i) != nullptr);
      QCOMPARE(LineOf(window.SlotTile(i)), QString("slot S-g%1 empty").arg(i + 1));
    }
    QCOMPARE(LineOf(window.TotalsTile()), QString("line 0 0 0 - 0"));
    QVERIFY(!window.SlotTile(-1)->isVisible());

    // Five sound units, one that greets wrongly, one that vanishes in its
    // second write, one in no slot; S-g8 stays empty. Each unit is served in a simulator's own
    // folder and moved into the station's once it listens (a socket seen before it listens cannot
    // be opened); a unit that finished stays. All eight arrive at once.
    velk::test::DevSim sound({"--after-finish", "stay", "g1", "g2", "g3", "g4", "g5"});
    velk::test::DevSim greeting({"--fault", "greeting", "g6"});
    velk::test::DevSim vanishing({"--fault", "vanish:write:data:2", "g7"});
    velk::test::DevSim stray({"stray"});
    QVERIFY(sound.WaitFor("plugged g5") && greeting.WaitFor("plugged g6") &&
            vanishing.WaitFor("plugged g7") && stray.WaitFor("plugged stray"));
    const auto shownLines = [&] {
      QStringList shown;
      for (int i = -1; i < 8; ++i) shown << LineOf(window.SlotTile(i));
      return shown;
    };
    struct Unit {
      velk::test::DevSim* sim;
      const char* name;
      int tile;            // -1: the tile of a unit in no slot
      const char* wanted;  // in the tile's line at its end
    };
    const Unit units[] = {{&sound, "g1", 0, " pass SN:"},
                          {&sound, "g2", 1, " pass SN:"},
                          {&greeting, "g6", 5, " fail "},
                          {&sound, "g3", 2, " pass SN:"},
                          {&vanishing, "g7", 6, " in-doubt SN:"},
                          {&sound, "g4", 3, " pass SN:"},
                          {&stray, "stray", -1, "unit not-permitted sim:"},
                          {&sound, "g5", 4, " pass SN:"}};
    for (const Unit& u : units) QVERIFY(Move(u.sim->folder(), folder.simDir, u.name));
    for (const Unit& u : units) {
      QTRY_VERIFY2_WITH_TIMEOUT(LineOf(window.SlotTile(u.tile)).contains(u.wanted),
                                qPrintable(shownLines().join(QChar(10))), 20000);
    }
    QVERIFY(window.SlotTile(-1)->isVisible());
    QCOMPARE(LineOf(window.SlotTile(7)), QString("slot S-g8 empty"));
    QStringList lines = shownLines();
    lines.removeFirst();
    // Every unit its own values, the first seven of the lists (the one in
    // doubt keeps its own).
    std::set<QString> serials;
    for (const QString& line : lines) {
      const qsizetype at = line.indexOf("SN:SN");
      if (at < 0) continue;
      const QString serial = line.mid(at + 3, 8);
      QVERIFY2(serials.insert(serial).second, qPrintable(lines.join('\n')));
      QVERIFY2(line.contains("MAC:00:11:22:AA:BB:" + serial.right(2)), qPrintable(line));
      QVERIFY2(serial <= "SN000006", qPrintable(lines.join('\n')));
    }
    QCOMPARE(serials.size(), std::size_t{6});
    QCOMPARE(lines[5], QString("slot S-g6 fail Devce pugin. But shake hand faild."));
    QVERIFY(LineOf(window.SlotTile(-1)).startsWith("unit not-permitted sim:"));
    QVERIFY(LineOf(window.SlotTile(-1)).contains("stray"));
    QTRY_COMPARE(LineOf(window.TotalsTile()), QString("line 5 1 1 71.4 % 7"));
    // The gang takes the Close and Clear log buttons.
    QVERIFY(window.IsControlEnabled(velk::ui::kIdClose));
    QVERIFY(window.IsControlEnabled(velk::ui::kIdClearLog));

    // The unit in no slot leaves: its tile goes.
    QVERIFY(std::rename((folder.simDir + "/stray.sock").c_str(),
                        (stray.folder() + "/stray.sock").c_str()) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!window.SlotTile(-1)->isVisible(), 10000);
    dialog.reset();
  }

  void twentyFourTilesFitTheScreenWithoutOverlap() {
    GangFolder folder(24);
    QtStationWindow window;
    auto dialog = std::make_unique<velk::CVelkIDsDlg>(window);
    QVERIFY(window.Open(*dialog));
    QWidget* shown = window.Dialog();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const QRect screen = shown->screen()->geometry();
    QCOMPARE(screen.size(), QSize(1280, 1024));
    // Room for the frame, the title bar and a task bar on such a screen.
    QVERIFY2(shown->width() + 16 <= screen.width() && shown->height() + 80 <= screen.height(),
             qPrintable(QString("%1 x %2").arg(shown->width()).arg(shown->height())));
    std::vector<QRect> tiles;
    for (int i = 0; i < 24; ++i) {
      QWidget* tile = window.SlotTile(i);
      QVERIFY(tile != nullptr && tile->isVisible());
      tiles.push_back(tile->geometry());
    }
    QVERIFY(window.SlotTile(24) == nullptr);
    tiles.push_back(window.TotalsTile()->geometry());
    // Every other control the window shows: the groups, the rows, the
    // options, the log and its buttons.
    std::vector<QRect> controls;
    for (QWidget* w : shown->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisible() || dynamic_cast<velk::ui::qt::FaceWidget*>(w) != nullptr) continue;
      controls.push_back(w->geometry());
    }
    QVERIFY(controls.size() >= 10);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      QVERIFY(shown->rect().contains(tiles[i]));
      QVERIFY2(tiles[i].width() >= 180 && tiles[i].height() >= 95,
               qPrintable(QString("%1 x %2").arg(tiles[i].width()).arg(tiles[i].height())));
      for (std::size_t j = i + 1; j < tiles.size(); ++j) QVERIFY(!Overlap(tiles[i], tiles[j]));
      for (const QRect& c : controls) {
        QVERIFY2(!Overlap(tiles[i], c), qPrintable(QString("tile %1").arg(i)));
      }
    }
    dialog.reset();
  }
};

QTEST_MAIN(QtGangWindowTest)
#include "qt_gang_window_test.moc"
