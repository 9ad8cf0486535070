// The real station in its Qt window with the English language file of
// examples/english: every widget's text, the caption and the log stay free
// of Chinese through start-up, a burn and a read-back of a simulated unit.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/velk_ids_dlg.h"
#include "device/sim_folder.h"
#include "platform/codepage.h"
#include "tests/support/program_folder.h"
#include "tests/support/simulated_device.h"
#include "ui/dialog_template.h"
#include "ui/qt/qt_station_window.h"

namespace {

using velk::ui::qt::QtStationWindow;

// The first character of text that is not plain ASCII, with its widget; empty
// when there is none.
QString NotAscii(const QString& what, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x80) return what + ": \"" + text + "\"";
  }
  return {};
}

// Every text the window shows: its caption and each visible widget's.
QStringList ChineseShown(const QtStationWindow& window) {
  QStringList found;
  QWidget* dialog = window.Dialog();
  const QString caption = NotAscii("caption", dialog->windowTitle());
  if (!caption.isEmpty()) found << caption;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(dialog)) continue;
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) text = p->toPlainText();
    const QString bad = NotAscii(w->metaObject()->className(), text);
    if (!bad.isEmpty()) found << bad;
  }
  return found;
}

// The captions of the visible check boxes and radio buttons that need more
// room than their control has: the window cuts them off.
QStringList CaptionsCut(const QtStationWindow& window) {
  QStringList cut;
  QWidget* dialog = window.Dialog();
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(dialog) || qobject_cast<QPushButton*>(b) != nullptr) continue;
    if (b->sizeHint().width() > b->width()) {
      cut << QString("%1 (%2 of %3 pixels)")
                 .arg(b->text())
                 .arg(b->width())
                 .arg(b->sizeHint().width());
    }
  }
  return cut;
}

QString LogText(const QtStationWindow& window) {
  auto* log = qobject_cast<QPlainTextEdit*>(window.Widget(velk::ui::kIdLog));
  return log != nullptr ? log->toPlainText() : QString();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

class QtStationEnglishTest : public QObject {
  Q_OBJECT

 private slots:
  // One program folder with the English language file for every test: the
  // process keeps the language file it opened first.
  void initTestCase() {
    plat::SetActiveCodePage(plat::kCodePageUtf8);
    program_ = velk::test::MakeProgramFolder("velk-qt-english");
    WriteFile(program_ + "velksn.lan",
              ReadFile(std::string(VELKSN_EXAMPLES_DIR) + "/english/velksn.lan"));
  }

  void cleanupTestCase() { std::filesystem::remove_all(program_); }

  void theEnglishWindowShowsNoChinese() {
    const std::string& program = program_;
    WriteFile(program + "serials.ids", "SN000001\nSN000002\n");
    WriteFile(program + "velkids.ini",
              "[option]\nmode=0\nRW=0\nautoop=0\nBurnFlag=0\npath=\\id\\\n"
              "[filelist]\nsn=SN,sn.txt,char," +
                  program + "serials.ids,0\n");
    const std::string simDir = program + "sim";
    std::filesystem::create_directory(simDir);
    std::filesystem::permissions(simDir, std::filesystem::perms::owner_all);
    qputenv("VELKSN_SIM_DIR", QByteArray::fromStdString(simDir));
    velk::SetSimulationEnabled(1);

    QtStationWindow window;
    auto dialog = std::make_unique<velk::CVelkIDsDlg>(window);
    QVERIFY(window.Open(*dialog));
    QCOMPARE(window.ControlText(velk::ui::kIdBurn), std::string("Burn"));
    QCOMPARE(window.ControlText(velk::ui::kIdInputGroup), std::string("Input"));
    QCOMPARE(ChineseShown(window), QStringList());

    velk::test::SimulatedDevice unit(simDir, {"--after-finish", "stay"});
    QVERIFY(unit.plugged());
    QTRY_VERIFY_WITH_TIMEOUT(LogText(window).contains("New device detected"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(window.IsControlEnabled(velk::ui::kIdBurn), 10000);
    QTest::mouseClick(window.Widget(velk::ui::kIdBurn), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(window).contains("Burn complete:"), 10000);
    QVERIFY2(LogText(window).contains("SN:SN000001"), qPrintable(LogText(window)));
    QCOMPARE(ChineseShown(window), QStringList());

    // Read mode shows the Read button; the unit plugged in again is read.
    QTest::mouseClick(window.Widget(velk::ui::kIdReadMode), Qt::LeftButton);
    QTRY_VERIFY(window.IsControlVisible(velk::ui::kIdRead));
    QCOMPARE(window.ControlText(velk::ui::kIdRead), std::string("Read"));
    unit.Unplug();
    QTRY_VERIFY_WITH_TIMEOUT(LogText(window).contains("Device removed"), 10000);
    unit.Plug();
    QTRY_VERIFY_WITH_TIMEOUT(window.IsControlEnabled(velk::ui::kIdRead), 10000);
    QTest::mouseClick(window.Widget(velk::ui::kIdRead), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(window).contains("Read complete:"), 10000);
    QVERIFY2(LogText(window).contains("SN:SN000001"), qPrintable(LogText(window)));
    QCOMPARE(ChineseShown(window), QStringList());

    unit.Unplug();
    dialog.reset();
  }

  // The English captions fit the controls the window lays out for the
  // built-in ones, in the mode that shows the most of them.
  void theEnglishCaptionsFitTheirControls() {
    WriteFile(program_ + "velkids.ini",
              "[option]\nmode=2\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n"
              "[auto]\nsn=SN,sn.txt,char,1,10,,SN000001\n");
    QtStationWindow window;
    auto dialog = std::make_unique<velk::CVelkIDsDlg>(window);
    QVERIFY(window.Open(*dialog));
    QCOMPARE(QString::fromStdString(window.ControlText(velk::ui::kIdBurn)), QString("Burn"));
    const QStringList cut = CaptionsCut(window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
  }

 private:
  std::string program_;
};

QTEST_MAIN(QtStationEnglishTest)
#include "qt_station_english_test.moc"
