// The Qt window on the offscreen platform: what only a real window shows.
// Template geometry, the keyboard filter, commands, the log, fonts, Chinese
// text, modal boxes and device notices from another thread.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <memory>
#include <thread>

#include "app/message_log.h"
#include "platform/codepage.h"
#include "tests/qt/test_handler.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/message_box_cases.h"
#include "ui/dialog_template.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_fonts.h"
#include "ui/qt/qt_modal.h"
#include "ui/qt/qt_station_window.h"
#include "ui/qt/qt_window.h"

using namespace velk;
using namespace velk::ui;
using velk::ui::qt::QtStationWindow;
using velk::ui::test::RowMode;
using velk::ui::test::TestHandler;

// Lets a Rect travel inside a QVariant, which is how QTest::addColumn and QFETCH carry the columns
// of a data table. It has to stand outside any namespace and before the first use of Rect as a
// column type.
Q_DECLARE_METATYPE(velk::ui::Rect)

namespace {

// The template's controls as the dialog manager places them with base units
// of 7 × 14 pixels (position and size each rounded on its own).
struct PlacedControl {
  // Also the name of the data row, so a failing rectangle is reported under its control's id.
  int id;
  // Left, top, right and bottom edges, not a position with a size: {730, 620, 818, 657} is 88
  // pixels wide and 37 high.
  Rect pixels;
};

// Names no code page in the call, so a test that depends on GBK bytes puts a CodePageGuard with
// 936 in place before it converts anything.
std::string Gbk(const char* utf8) { return plat::Utf8ToAnsi(utf8); }

// No X server serves this display: Qt's X11 plug-in would abort on it.
constexpr const char* kNoXServer = ":47";

}  // namespace

// Drives a real QtStationWindow through a recording TestHandler: a test opens the window, sends Qt
// events or calls the window's methods, then compares the handler's lists of keys, commands and
// notices with what it expects. QtTest runs init and cleanup around each test function and each
// data row, so no test sees the window, the handler or the recorded message boxes of the one
// before. Only the clipboard, the environment and the signal catcher belong to the whole process.
class QtWindowTest : public QObject {
  Q_OBJECT

 private:
  // The handler is built on this window and the window calls back into the handler, so the two are
  // made and dropped as a pair in init and cleanup.
  std::unique_ptr<QtStationWindow> window_;
  std::unique_ptr<TestHandler> handler_;

  // Opens the window with n scan rows (or list rows) and waits until it is
  // active.
  void Open(RowMode mode, std::vector<std::string> names, std::vector<std::string> texts = {}) {
    // Mode, names and texts have to be in the handler before the window opens, because the rows
    // are built from them during start-up.
    handler_->mode = mode;
    handler_->rowNames = std::move(names);
    handler_->rowTexts = std::move(texts);
    QVERIFY(window_->Open(*handler_));
    window_->Dialog()->activateWindow();
    // Keyboard focus exists only in an active window, so the focus checks and key clicks of the
    // tests depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(window_->Dialog()));
  }

  template <typename W>
  W* Widget(int id) {
    // Gives null when the control is of another class than W, so a test can check the kind of a
    // control and fetch it in one step.
    return qobject_cast<W*>(window_->Widget(id));
  }

  // Checks that the control really took the focus before the key goes out. Otherwise a control
  // that refuses the focus would look like one that ignores the key.
  void PressOn(int id, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    window_->SetFocus(id);
    QCOMPARE(window_->FocusedControl(), id);
    QTest::keyClick(window_->Widget(id), key, modifiers);
  }

 private slots:
  void init() {
    window_ = std::make_unique<QtStationWindow>();
    handler_ = std::make_unique<TestHandler>(*window_);
    // Taking the record empties it, so a test that counts boxes counts its own and none left by an
    // earlier test.
    qt::TakeShownMessageBoxes();
  }

  void cleanup() {
    // The window goes first, while the handler it calls is still alive. Left to the members' own
    // destruction, the order would be the reverse, since handler_ is declared last.
    window_.reset();
    handler_.reset();
  }

  // Fills the rows for the test of the same name: QtTest calls the function with the _data ending
  // first, then runs the test once for each row.
  void templateControlsSitWhereTheDialogManagerPutsThem_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<Rect>("pixels");
    // The Win32 reference rendering of the template shows these rectangles.
    const PlacedControl placed[] = {
        {kIdClose, {730, 620, 818, 657}},      {kIdClearLog, {634, 620, 722, 657}},
        {kIdLog, {12, 294, 817, 607}},         {kIdInputGroup, {12, 12, 817, 189}},
        {kIdOutputGroup, {12, 277, 817, 615}}, {kIdBurn, {707, 221, 795, 258}},
        {kIdWriteMode, {25, 219, 197, 237}},   {kIdNoReadFlag, {501, 231, 613, 249}},
        {kIdTemplateEdit, {91, 37, 728, 62}},  {kIdTemplateCheck, {737, 37, 805, 62}},
        {kIdTemplateLabel, {16, 39, 83, 64}},
    };
    for (const PlacedControl& p : placed) {
      QTest::addRow("%d", p.id) << p.id << p.pixels;
    }
  }

  void templateControlsSitWhereTheDialogManagerPutsThem() {
    QFETCH(int, id);
    QFETCH(Rect, pixels);
    // DejaVu Sans at 12 pixels (9 points) measures 7 × 14, like the dialog
    // font of the reference.
    QCOMPARE(window_->DialogBaseUnits(), (qt::BaseUnits{7, 14}));
    // Checked without opening the dialog: the template's controls are placed as soon as the window
    // object exists.
    QCOMPARE(window_->ControlRect(id), pixels);
  }

  void windowIsFixedAtTheTemplateSize() {
    QWidget* dialog = window_->Dialog();
    // Equal minimum and maximum sizes are what fix the window, so the operator cannot resize it
    // and the template's pixel positions stay valid.
    QCOMPARE(dialog->minimumSize(), QSize(830, 669));
    QCOMPARE(dialog->maximumSize(), QSize(830, 669));
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // The framework's rectangle mapping rounds each coordinate on its own.
    QCOMPARE(window_->MapDialogRect(Rect{7, 168, 467, 347}), (Rect{12, 294, 817, 607}));
    // Negative coordinates show that the mapping rounds to the nearest pixel and does not cut off:
    // -5 × 14 / 8 is -8.75 and becomes -9, and -3 × 7 / 4 is -5.25 and becomes -5.
    QCOMPARE(window_->MapDialogRect(Rect{-3, -5, 1, 1}), (Rect{-5, -9, 2, 2}));
  }

  void hiddenTemplatesStayHiddenAndRowsTakeThePanelFont() {
    Open(RowMode::kScan, {"SN", "MAC"});
    for (int id : {kIdTemplateButton, kIdTemplateEdit, kIdTemplateCheck, kIdTemplateLabel}) {
      QVERIFY2(window_->HasControl(id), qPrintable(QString::number(id)));
      // Asks both the window's own answer and Qt's, so the two cannot drift apart unnoticed.
      QVERIFY(!window_->IsControlVisible(id));
      QVERIFY(!window_->Widget(id)->isVisible());
    }
    QVERIFY(window_->IsControlVisible(kIdValueFirst + 1));
    // Rows are one template height plus 5 pixels apart.
    QCOMPARE(window_->ControlRect(kIdValueFirst + 1).top - window_->ControlRect(kIdValueFirst).top,
             25 + 5);
    // Every row's label has the panel font, though all labels share one id.
    int labels = 0;
    // Searches all labels of the dialog because a lookup by id yields a single widget, while the
    // row labels share kIdRowLabel.
    for (const QLabel* label : window_->Dialog()->findChildren<QLabel*>()) {
      if (label->property(qt::kControlIdProperty).toInt() != kIdRowLabel) continue;
      ++labels;
      QCOMPARE(QFontInfo(label->font()).pixelSize(), 15);
    }
    // Without this count the font check above would also pass if no row label had been found.
    QCOMPARE(labels, 2);
    QCOMPARE(QFontInfo(window_->Widget(kIdValueFirst + 1)->font()).pixelSize(), 15);
  }

  // Enter moves from row to row, and on the last row it starts one burn, after which the first
  // field is empty and has the focus again. On a button or check box Enter is reported as a key
  // but neither clicks nor toggles it.
  void enterWalksTheFieldsAndNeverClicksAButton() {
    Open(RowMode::kScan, {"SN", "MAC", "KEY"});
    // The burn button is enabled so that a stray Enter could click it. With the button disabled,
    // the missing command would prove nothing.
    window_->EnableControl(kIdBurn, true);
    QCOMPARE(window_->FocusedControl(), kIdValueFirst);
    QTest::keyClicks(window_->Widget(kIdValueFirst), "A1");
    QTest::keyClick(window_->Widget(kIdValueFirst), Qt::Key_Return);
    QCOMPARE(window_->FocusedControl(), kIdValueFirst + 1);
    // The keypad's Enter is a key of its own in Qt, yet the handler must see the same kKeyReturn
    // as for the main one.
    QTest::keyClick(window_->Widget(kIdValueFirst + 1), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(window_->FocusedControl(), kIdValueFirst + 2);
    QTest::keyClick(window_->Widget(kIdValueFirst + 2), Qt::Key_Return);
    QCOMPARE(handler_->burns, 1);
    QCOMPARE(window_->FocusedControl(), kIdValueFirst);
    QCOMPARE(window_->ControlText(kIdValueFirst), std::string());

    PressOn(kIdClose, Qt::Key_Return);
    PressOn(kIdBurn, Qt::Key_Return);
    PressOn(kIdAutoOperation, Qt::Key_Enter, Qt::KeypadModifier);
    const std::vector<TestHandler::Key> expected{{kIdValueFirst, 'A'},
                                                 {kIdValueFirst, '1'},
                                                 {kIdValueFirst, kKeyReturn},
                                                 {kIdValueFirst + 1, kKeyReturn},
                                                 {kIdValueFirst + 2, kKeyReturn},
                                                 {kIdClose, kKeyReturn},
                                                 {kIdBurn, kKeyReturn},
                                                 {kIdAutoOperation, kKeyReturn}};
    QVERIFY(handler_->keys == expected);
    // The burn counted above came from the handler's own reaction to Enter in the last field, not
    // from a click on the burn button, which would have left a command here.
    QVERIFY(handler_->commands.empty());
    QCOMPARE(window_->Check(kIdAutoOperation), kUnchecked);
  }

  void escapeNeverClosesTheWindow() {
    Open(RowMode::kScan, {"SN"});
    for (int id : {kIdValueFirst, kIdClose, kIdBurn, kIdWriteMode}) {
      PressOn(id, Qt::Key_Escape);
      QVERIFY(handler_->keys.back() == (TestHandler::Key{id, kKeyEscape}));
    }
    // Lets the event loop run for a moment, so a close that was only queued by one of the key
    // presses would show in the checks below.
    QTest::qWait(20);
    QVERIFY(handler_->commands.empty());
    QVERIFY(window_->Dialog()->isVisible());
    QVERIFY(!window_->Ended());
  }

  // With takeKeys off the handler declines the keys and the usual dialog rules apply: Escape gives
  // the close command, Enter in a field gives kIdOk, and Enter on a button gives that button's own
  // command.
  void keysTheFilterLeavesGoTheFrameworkWay() {
    handler_->takeKeys = false;
    // Keeps the window open after the Escape, since two more keys have to be sent to it.
    handler_->endOnClose = false;
    Open(RowMode::kScan, {"SN"});
    PressOn(kIdValueFirst, Qt::Key_Escape);
    PressOn(kIdValueFirst, Qt::Key_Return);
    PressOn(kIdClearLog, Qt::Key_Return);
    QCOMPARE(handler_->commands.size(), std::size_t{3});
    QCOMPARE(handler_->commands[0].id, kIdClose);
    QCOMPARE(handler_->commands[1].id, kIdOk);
    QCOMPARE(handler_->commands[2].id, kIdClearLog);
    QVERIFY(window_->Dialog()->isVisible());
  }

  void closeRequestIsTheCloseCommand() {
    handler_->endOnClose = false;
    Open(RowMode::kScan, {"SN"});
    // QWidget::close returns false when the close event was refused: the request became a command,
    // and the handler decides whether the window goes.
    QVERIFY(!window_->Dialog()->close());
    QCOMPARE(handler_->commands.size(), std::size_t{1});
    QCOMPARE(handler_->commands[0].id, kIdClose);
    QVERIFY(window_->Dialog()->isVisible());

    // RunModal returns what the handler's EndDialog gave.
    QtStationWindow second;
    TestHandler secondHandler(second);
    // The timer can fire only once RunModal has started its event loop, so the close request meets
    // a dialog that is already running. Called directly before RunModal, it would come too early.
    QTimer::singleShot(0, second.Dialog(), [&] { second.Dialog()->close(); });
    QCOMPARE(second.RunModal(secondHandler), kIdClose);
    QVERIFY(!second.Dialog()->isVisible());
  }

  void stopSignalsCloseLikeTheCloseButton() {
    handler_->endOnClose = false;  // the window ends the dialog all the same
    Open(RowMode::kScan, {"SN"});
    QVERIFY(window_->CloseOnStopSignals());
    QtStationWindow second;
    QVERIFY(!second.CloseOnStopSignals());  // one catcher at a time
    // Nothing is closed inside the signal itself. The window acts on it from the event loop, which
    // is why the next line waits and does not check at once.
    raise(SIGTERM);
    QTRY_VERIFY(window_->Ended());
    QCOMPARE(window_->Result(), int{kIdClose});
    QCOMPARE(handler_->commands.size(), std::size_t{1});
    QCOMPARE(handler_->commands[0].id, int{kIdClose});
  }

  void aStopSignalUnderABoxTakesItsDefaultAndClosesAfterTheOperation() {
    Open(RowMode::kScan, {"SN"});
    QVERIFY(window_->CloseOnStopSignals());
    // Raised from a timer so that the signal arrives in the box's own event loop, while MessageBox
    // below is still waiting for an answer.
    QTimer::singleShot(0, [] { raise(SIGINT); });
    QCOMPARE(window_->MessageBox("Please plug out all the device.  ", "",
                                 kMbCancelTryContinue | kMbIconWarning),
             kAnswerCancel);
    // The operation that asked goes on to its end: later boxes take their
    // default without showing, and the close waits for the event loop.
    QCOMPARE(window_->MessageBox("again", "", kMbCancelTryContinue | 0x100), kAnswerTryAgain);
    // Neither box ran the close: the handler has no command yet and the window is open until
    // control returns to the event loop. An operation that asks a question therefore never finds
    // its window closed when the answer comes back.
    QVERIFY(handler_->commands.empty());
    QVERIFY(!window_->Ended());
    QTRY_VERIFY(window_->Ended());
    QCOMPARE(handler_->commands.size(), std::size_t{1});
    QCOMPARE(handler_->commands[0].id, int{kIdClose});
  }

  void buttonsAndChecksSendCommandsAfterTheirStateChanged() {
    Open(RowMode::kListFile, {"SN", "MAC"}, {"a.ids", "b.ids"});
    // Starts from a known pair of states, so the click on the read button further down has to
    // change both of them.
    window_->SetCheck(kIdWriteMode, kChecked);
    window_->SetCheck(kIdReadMode, kUnchecked);
    window_->EnableControl(kIdBurn, false);
    QTest::mouseClick(window_->Widget(kIdBurn), Qt::LeftButton);  // disabled: nothing
    QVERIFY(handler_->commands.empty());
    window_->EnableControl(kIdBurn, true);
    QTest::mouseClick(window_->Widget(kIdBurn), Qt::LeftButton);
    QTest::mouseClick(window_->Widget(kIdReadMode), Qt::LeftButton);
    QTest::mouseClick(window_->Widget(kIdAutoOperation), Qt::LeftButton);
    QTest::mouseClick(window_->Widget(kIdBrowseFirst + 1), Qt::LeftButton);
    // The four clicks on enabled controls. The click on the disabled burn button has left nothing.
    QCOMPARE(handler_->commands.size(), std::size_t{4});
    QCOMPARE(handler_->commands[0].id, kIdBurn);
    QCOMPARE(handler_->commands[1].id, kIdReadMode);
    // The handler noted both radio buttons at the moment the command came. Write mode is already
    // unchecked and read mode checked, so a handler may read the new mode from the controls.
    QCOMPARE(handler_->commands[1].writeMode, kUnchecked);
    QCOMPARE(handler_->commands[1].readMode, kChecked);
    QCOMPARE(handler_->commands[2].id, kIdAutoOperation);
    QCOMPARE(window_->Check(kIdAutoOperation), kChecked);
    QCOMPARE(handler_->commands[3].id, kIdBrowseFirst + 1);

    // Setting one radio button's state leaves the other alone.
    window_->SetCheck(kIdWriteMode, kChecked);
    // Only a click by the operator moves the choice from one button to the other. Code that sets
    // the mode has to set both, and both on or both off, as below, are possible states.
    QCOMPARE(window_->Check(kIdReadMode), kChecked);
    window_->SetCheck(kIdReadMode, kUnchecked);
    window_->SetCheck(kIdWriteMode, kUnchecked);
    QCOMPARE(window_->Check(kIdWriteMode) + window_->Check(kIdReadMode), 0);
  }

  void afterABurnTheFocusSkipsTheModeRadioButtons_data() {
    QTest::addColumn<bool>("autoShown");
    QTest::addColumn<int>("focused");
    // The focus goes to the next control that can take it. Without the automatic operation box
    // that is the button that clears the log, in no case a mode radio button.
    QTest::newRow("automatic operation shown") << true << int{kIdAutoOperation};
    QTest::newRow("scan mode, no automatic operation") << false << int{kIdClearLog};
  }

  void afterABurnTheFocusSkipsTheModeRadioButtons() {
    QFETCH(bool, autoShown);
    QFETCH(int, focused);
    // Makes the handler disable the burn button during its own click, which forces Qt to move the
    // focus away from it.
    handler_->burnDisablesItself = true;
    Open(RowMode::kScan, {"SN"});
    // Write mode, as the station sets it up: the read button hidden.
    window_->ShowControl(kIdRead, false);
    window_->ShowControl(kIdAutoOperation, autoShown);
    window_->SetCheck(kIdWriteMode, kChecked);
    window_->EnableControl(kIdBurn, true);
    window_->SetFocus(kIdBurn);
    // A focus left on a radio button here would let the next arrow key switch between writing and
    // reading, since arrow keys move the choice inside a radio group.
    QTest::mouseClick(window_->Widget(kIdBurn), Qt::LeftButton);
    QVERIFY(!window_->IsControlEnabled(kIdBurn));
    QCOMPARE(window_->FocusedControl(), focused);
    // The arrow keys the operator presses next leave the operating mode alone.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up}) {
      QTest::keyClick(QApplication::focusWidget(), key);
    }
    QCOMPARE(window_->Check(kIdWriteMode), kChecked);
    QCOMPARE(window_->Check(kIdReadMode), kUnchecked);
    // The one command is the burn itself, so the arrow keys sent none.
    QCOMPARE(handler_->commands.size(), std::size_t{1});
  }

  void logTakesNoKeyButSelectsWithTheMouse() {
    handler_->startupLog = {{"first line", 0}, {"second line", 0}};
    Open(RowMode::kScan, {"SN"});
    auto* log = Widget<QPlainTextEdit>(kIdLog);
    QVERIFY(log);
    // Gives Ctrl+V something to insert. With an empty clipboard the paste check below would pass
    // for any control.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    window_->SetFocus(kIdLog);
    QCOMPARE(window_->FocusedControl(), kIdLog);
    const std::string before = window_->ControlText(kIdLog);
    QTest::keyClicks(log, "typed");
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Delete,
                        Qt::Key_Up, Qt::Key_End, Qt::Key_Tab}) {
      QTest::keyClick(log, key);
    }
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(window_->ControlText(kIdLog), before);
    // Ctrl+A was among the keys, so the log does not take the select-all shortcut either.
    QVERIFY(!log->textCursor().hasSelection());
    // Tab was sent as well and did not move the focus out of the log.
    QCOMPARE(window_->FocusedControl(), kIdLog);
    QVERIFY(handler_->keys.empty());
    QVERIFY(handler_->commands.empty());

    // A drag over the first line selects it.
    QWidget* viewport = log->viewport();
    // The rectangle of a cursor at the start of the document, in viewport coordinates, tells where
    // the first line is drawn. The drag then runs 60 pixels along the middle of that line.
    const QRect line = log->cursorRect(QTextCursor(log->document()));
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(line.left() + 1, line.center().y()));
    QTest::mouseMove(viewport, QPoint(line.left() + 60, line.center().y()));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(line.left() + 60, line.center().y()));
    QVERIFY(log->textCursor().hasSelection());
    QCOMPARE(window_->ControlText(kIdLog), before);
  }

  void logShowsOneColourAndFontAndKeepsItsEndInView() {
    std::vector<std::pair<std::string, Colour>> lines;
    for (int i = 1; i <= 60; ++i) lines.emplace_back("line " + std::to_string(i), 0);
    handler_->startupLog = lines;  // written before the window shows
    Open(RowMode::kScan, {"SN"});
    auto* log = Widget<QPlainTextEdit>(kIdLog);
    QScrollBar* bar = log->verticalScrollBar();
    // The scroll range is set when the text is laid out after showing, so the test waits for it.
    // The comparison that follows would otherwise hold trivially with both values at 0.
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(window_->LineCount(kIdLog), 60);

    const Colour red = RgbColour(255, 0, 0);
    // With true as the last argument the message replaces the 60 start-up lines and gets the large
    // font. With false, as further down, it is added as a new line in the normal font.
    handler_->AppendLog("refused", red, true);
    QCOMPARE(window_->ControlText(kIdLog), std::string("refused"));
    QCOMPARE(QFontInfo(log->font()).pixelSize(), 30);
    QCOMPARE(log->palette().color(QPalette::Text), QColor(255, 0, 0));
    QCOMPARE(log->palette().color(QPalette::Base), QColor(125, 125, 125));
    const QImage shot = log->grab().toImage();
    int redPixels = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        // A loose test for red, because smoothed glyph edges blend with the grey background. It
        // proves that the colour is really painted and not merely set in the palette.
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++redPixels;
      }
    }
    QVERIFY(redPixels > 20);
    // One short line fills only the top of the log, so a point 10 pixels above the lower edge
    // shows plain background.
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() - 10), QColor(125, 125, 125));

    // A neutral message turns the whole log to the window-text colour and
    // the normal font, one line per message.
    handler_->AppendLog("new device", window_->WindowTextColour(), false);
    QCOMPARE(window_->ControlText(kIdLog), std::string("refused\r\nnew device"));
    QCOMPARE(window_->LineCount(kIdLog), 2);
    QCOMPARE(QFontInfo(log->font()).pixelSize(), 20);
    QCOMPARE(log->palette().color(QPalette::Text),
             QGuiApplication::palette().color(QPalette::Text));
    // Enough lines to overflow the log once more: following the end has to work after a
    // replacement too, and for lines added while the window is shown.
    for (int i = 0; i < 40; ++i) handler_->AppendLog("x", RgbColour(0, 255, 0), false);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
  }

  // A failure report longer than the log shows: the station's own log
  // keeps its headline ("烧写失败.") in view, the rest one scroll below.
  void logKeepsTheHeadlineOfALongReportInView() {
    Open(RowMode::kScan, {"SN"});
    // The station's own MessageLog writes to the window here in place of the test handler's log,
    // because the rule about the headline belongs to that class.
    MessageLog log(*window_);
    log.Bind();
    log.CreateFonts();
    log.Append(Gbk("检测到新设备").c_str(), window_->WindowTextColour(), true);
    log.Append(Gbk("烧写失败.").c_str(), kLogRed, false);
    log.Append(Gbk("原因：设备在烧写时断开了（被拔下）。").c_str(), kLogRed, false);
    std::string doubt = Gbk("烧写在写入数据后失败，以下设备可能已有这些数据：");
    // Twelve lines in all before any wrapping: the new device, the headline, the reason, the doubt
    // and eight serial numbers.
    for (int i = 1; i <= 8; ++i) doubt += "\r\nSN:SN00000" + std::to_string(i);
    log.Append(doubt.c_str(), kLogRed, false);
    auto* edit = Widget<QPlainTextEdit>(kIdLog);
    QScrollBar* bar = edit->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 1);  // more lines than the log shows
    // A QPlainTextEdit scrolls in lines, so 1 means that just the line about the new device has
    // gone off the top and the headline is the first one shown. The wait for a maximum above 1
    // makes sure that this is not simply the end of the text.
    QCOMPARE(bar->value(), 1);
    const QTextCursor top = edit->cursorForPosition(QPoint(4, 4));
    QCOMPARE(top.block().text(), QStringLiteral("烧写失败."));
  }

  void pathDisplayRefusesTypingButNotEnter() {
    Open(RowMode::kListFile, {"SN", "MAC"}, {"C:\\ids\\sn.ids", ""});
    auto* path = Widget<QLineEdit>(kIdValueFirst);
    QVERIFY(path && path->isReadOnly());
    window_->SetFocus(kIdValueFirst);
    QTest::keyClicks(path, "xyz");
    QTest::keyClick(path, Qt::Key_Backspace);
    QTest::keyClick(path, Qt::Key_Delete);
    QCOMPARE(window_->ControlText(kIdValueFirst), std::string("C:\\ids\\sn.ids"));
    QTest::keyClick(path, Qt::Key_Return);
    QVERIFY(handler_->keys.back() == (TestHandler::Key{kIdValueFirst, kKeyReturn}));
    // Enter walks the rows in list mode as well, although the field cannot be edited.
    QCOMPARE(window_->FocusedControl(), kIdValueFirst + 1);
    QCOMPARE(Widget<QPushButton>(kIdBrowseFirst)->text(), QStringLiteral("SN"));
    // Qt makes the push buttons of a QDialog auto-default, and such a button takes Enter for
    // itself when it has the focus.
    QVERIFY(!Widget<QPushButton>(kIdBrowseFirst)->autoDefault());
  }

  void aLongPathShowsItsStart() {
    const std::string start = "C:\\lines\\line-7\\";
    const std::string path = start + std::string(150, 'x') + "\\serials.ids";
    Open(RowMode::kListFile, {"SN", "MAC"}, {path, ""});
    // The first row got its path before the window was shown and this one gets it afterwards. Both
    // moments have to leave the view at the start of the text.
    window_->SetControlText(kIdValueFirst + 1, path);  // set again while shown
    // What the start alone looks like in a field of the same kind.
    QWidget* reference = qt::MakeControlWidget(window_->Dialog(), ControlKind::kEdit, 0x50810A80, 0,
                                               QString::fromStdString(start), false);
    reference->setGeometry(window_->Widget(kIdValueFirst)->geometry());
    reference->setFont(window_->Widget(kIdValueFirst)->font());
    const QImage expected = reference->grab().toImage();
    const int startWidth =
        reference->fontMetrics().horizontalAdvance(QString::fromStdString(start));
    delete reference;
    // A braced list needs one element type, and the sum is an int, so the plain id is turned into
    // an int too.
    for (int id : {int{kIdValueFirst}, kIdValueFirst + 1}) {
      const QImage shown = window_->Widget(id)->grab().toImage();
      const QRect startArea(0, 0, startWidth, shown.height());
      // Compares only the strip as wide as the start of the path. To the right of it the real
      // fields go on with the x characters and the reference is blank.
      QVERIFY2(shown.copy(startArea) == expected.copy(startArea), qPrintable(QString::number(id)));
    }
  }

  void chineseTextRoundTripsUnderGbk() {
    // Has to be in force before the window opens, since the row names are passed in as GBK bytes
    // and each comparison below expects GBK back.
    CodePageGuard gbk(936);
    Open(RowMode::kScan, {Gbk("序列号"), Gbk("地址")});
    QCOMPARE(window_->ControlText(kIdBurn), Gbk("烧写"));
    QCOMPARE(window_->ControlText(kIdInputGroup), Gbk("输入选项"));
    QCOMPARE(Widget<QLabel>(kIdRowLabel)->text(), QStringLiteral("序列号"));

    window_->SetControlText(kIdValueFirst, Gbk("烧写测试"));
    QCOMPARE(Widget<QLineEdit>(kIdValueFirst)->text(), QStringLiteral("烧写测试"));
    QCOMPARE(window_->ControlText(kIdValueFirst), Gbk("烧写测试"));

    // A scanner or input method delivers Chinese as a commit.
    window_->SetControlText(kIdValueFirst + 1, "");
    window_->SetFocus(kIdValueFirst + 1);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("扫码值"));
    // Committed text reaches the field without any key press, so it bypasses the keyboard filter
    // and must still arrive whole.
    QApplication::sendEvent(window_->Widget(kIdValueFirst + 1), &commit);
    QCOMPARE(window_->ControlText(kIdValueFirst + 1), Gbk("扫码值"));

    window_->SetControlText(kIdLog, Gbk("第一行\r\n第二行"));
    // The widget holds line ends as a bare line feed, while ControlText gives back a carriage
    // return and a line feed. Code that compares log text has to know which of the two it reads.
    QCOMPARE(Widget<QPlainTextEdit>(kIdLog)->toPlainText(), QStringLiteral("第一行\n第二行"));
    QCOMPARE(window_->ControlText(kIdLog), Gbk("第一行\r\n第二行"));
    window_->SetCaption(Gbk("烧写站"));
    QCOMPARE(window_->Dialog()->windowTitle(), QStringLiteral("烧写站"));

    // Every font the station asks for carries a CJK family for these glyphs.
    for (const QString& face : {QStringLiteral("MS Shell Dlg"), QStringLiteral("Arial")}) {
      QVERIFY(qt::FamiliesFor(face, 0, 0x20).contains(QStringLiteral("WenQuanYi Micro Hei")));
    }
  }

  void arialHasArialsWidths() {
    // The log and the input rows ask for Arial; a metric-compatible family
    // must stand in, or values and paths wrap and cut off elsewhere than on
    // the reference. At 2048 pixels an advance counts Arial's font units.
    const QFont font = qt::FontFromSpec(FontSpec{"Arial", -2048, 400, 0, 0x20});
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
    const QFontMetricsF metrics(font);
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("0")), 1139.0);
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("W")), 1933.0);
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral(":")), 569.0);
  }

  void deviceNoticesArriveOnTheGuiThreadAlsoUnderAMessageBox() {
    Open(RowMode::kScan, {"SN"});
    DeviceNotice arrival;
    arrival.event = kDeviceArrival;
    // The thread is joined before the event loop runs again, so PostDeviceNotice must only queue
    // the notice. If it waited for the GUI thread, both threads would stand still here.
    std::thread([&] { window_->PostDeviceNotice(arrival); }).join();
    QTRY_COMPARE(handler_->notices.size(), std::size_t{1});
    QVERIFY(handler_->noticeThreads[0] == std::this_thread::get_id());

    // While the start-up question is open, a removal still gets through;
    // then the operator answers Try Again.
    DeviceNotice removal;
    removal.event = kDeviceRemoveComplete;
    // Fires inside the event loop of the message box opened below, and so posts the removal while
    // the question is on the screen.
    QTimer::singleShot(0, window_->Dialog(),
                       [&] { std::thread([&] { window_->PostDeviceNotice(removal); }).join(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Does nothing until both the box and the second notice are there. The question is answered
      // only after the removal came through, which proves that notices are not held back until the
      // box closes.
      if (!box || handler_->notices.size() < 2) return;
      for (QAbstractButton* b : box->buttons()) {
        if (b->text().contains(QStringLiteral("Try"))) b->click();
      }
    });
    poll.start(10);
    const int answer = window_->MessageBox("Please plug out all the device.  ", "",
                                           kMbCancelTryContinue | kMbIconWarning);
    poll.stop();
    QCOMPARE(answer, kAnswerTryAgain);
    QCOMPARE(handler_->notices.size(), std::size_t{2});
    QCOMPARE(handler_->notices[1].event, kDeviceRemoveComplete);
  }

  void messageBoxesShowTheFrameworkButtonsAndAnswers() {
    Open(RowMode::kScan, {"SN"});
    QStringList labels;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Has to be called before MessageBox, which does not return until it is answered; the timer
    // then presses the key from within the box's event loop. The key is captured by value because
    // the parameter is gone by then, while labels and icon live on in the test.
    auto answerWith = [&](Qt::Key key) {
      QTimer::singleShot(0, [&, key] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        labels.clear();
        for (QAbstractButton* b : box->buttons()) labels << b->text().remove(QChar(u'&'));
        icon = box->icon();
        QTest::keyClick(box, key);
      });
    };
    answerWith(Qt::Key_Escape);
    QCOMPARE(window_->MessageBox("Please plug out all the device.  ", "",
                                 kMbCancelTryContinue | kMbIconWarning),
             kAnswerCancel);
    QCOMPARE(labels.size(), 3);
    QCOMPARE(icon, QMessageBox::Warning);
    answerWith(Qt::Key_Return);  // the first button is the default
    QCOMPARE(window_->MessageBox("Load FS DLL Failed!!!", "", kMbOk | kMbIconError), kAnswerOk);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(icon, QMessageBox::Critical);

    // Sets the answer in advance, so this box needs no key press and no timer.
    qt::AnswerNextMessageBox(kAnswerContinue);
    QCOMPARE(window_->MessageBox("text", "caption", kMbCancelTryContinue), kAnswerContinue);
    const auto shown = qt::TakeShownMessageBoxes();
    // Boxes answered by a key and boxes answered in advance are recorded alike, in the order they
    // were asked for, so index 2 is the last one.
    QCOMPARE(shown.size(), std::size_t{3});
    QCOMPARE(shown[2].text, QStringLiteral("text"));
    QCOMPARE(shown[2].flags, kMbCancelTryContinue);
  }

  void messageBoxesShowWhatTheirFlagsAskFor() {
    Open(RowMode::kScan, {"SN"});
    for (const velk::test::MessageBoxCase& c : velk::test::MessageBoxCases()) {
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      int buttons = 0;
      // The same value that indexOf gives for a box without a default button, so a missing default
      // is never taken for the first button.
      int defaultAt = -1;
      bool escapeCloses = false;
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        defaultAt = static_cast<int>(box->buttons().indexOf(box->defaultButton()));
        // Escape answers where the framework lets it; otherwise the box stays
        // open and Enter takes the default button.
        QTest::keyClick(box, Qt::Key_Escape);
        escapeCloses = !box->isVisible();
        // Without this second key a box that ignores Escape would stay open and MessageBox would
        // not return.
        if (!escapeCloses) QTest::keyClick(box, Qt::Key_Return);
      });
      const int answer = window_->MessageBox("text", "caption", c.flags);
      // Escape decides where the case allows it, otherwise the default button does: an escapeIndex
      // of -1 with a defaultIndex of 1 expects answers[1].
      const auto expectedAnswer =
          c.answers[static_cast<std::size_t>(c.escapeIndex >= 0 ? c.escapeIndex : c.defaultIndex)];
      // Indexed by the case's icon value, so the order of this list has to follow that
      // enumeration.
      const QMessageBox::Icon expectedIcon[] = {QMessageBox::NoIcon, QMessageBox::Critical,
                                                QMessageBox::Question, QMessageBox::Warning,
                                                QMessageBox::Information};
      QVERIFY2(icon == expectedIcon[static_cast<int>(c.icon)], c.name);
      QVERIFY2(buttons == static_cast<int>(c.answers.size()), c.name);
      QVERIFY2(defaultAt == c.defaultIndex, c.name);
      QVERIFY2(escapeCloses == (c.escapeIndex >= 0), c.name);
      QVERIFY2(answer == expectedAnswer, c.name);
    }
  }

  void fileDialogTakesTheFrameworkFilterAndAnswersInTheCodePage() {
    CodePageGuard gbk(936);
    Open(RowMode::kListFile, {"SN"});
    const std::string filter = "ids file(*.ids;*.cvs)|*.ids;*.cvs|All Type(*.*)|*.*||";
    std::string path = "unchanged";
    qt::AnswerNextFileDialog(QStringLiteral("/srv/列表/sn.ids"));
    QVERIFY(window_->OpenFileDialog(filter, path));
    QCOMPARE(path, Gbk("/srv/列表/sn.ids"));
    // The filter string holds pairs of label and patterns split by bars. Each pair becomes one Qt
    // filter with its patterns in brackets, separated by spaces where the source has semicolons,
    // and *.* becomes * so that names without a dot match too.
    QCOMPARE(qt::LastFileDialogFilters(),
             QStringList({QStringLiteral("ids file(*.ids;*.cvs) (*.ids *.cvs)"),
                          QStringLiteral("All Type(*.*) (*)")}));

    path = "unchanged";
    // No value stands for a dialog the operator cancelled: the call returns false and the caller's
    // path keeps its old content.
    qt::AnswerNextFileDialog(std::nullopt);
    QVERIFY(!window_->OpenFileDialog(filter, path));
    QCOMPARE(path, std::string("unchanged"));

    // A path GBK cannot spell is refused with a warning, not mangled.
    qt::TakeShownMessageBoxes();
    qt::AnswerNextFileDialog(QStringLiteral("/srv/ไทย.ids"));
    // The refusal opens a warning box, which would wait for an operator if its answer were not set
    // beforehand.
    qt::AnswerNextMessageBox(kAnswerOk);
    QVERIFY(!window_->OpenFileDialog(filter, path));
    QCOMPARE(path, std::string("unchanged"));
    const auto shown = qt::TakeShownMessageBoxes();
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(shown[0].flags, kMbOk | kMbIconWarning);
  }

  // Each row sets the three environment variables, with an empty value meaning unset, and the
  // extra command-line arguments, then tells whether a window can be opened.
  void displayIsFoundFromTheEnvironmentAndTried_data() {
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("available");
    const QByteArray noServer(kNoXServer);
    const QStringList none;
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << none << false;
    QTest::newRow("X, no server") << QByteArray() << noServer << QByteArray() << none << false;
    QTest::newRow("X, bad name") << QByteArray() << QByteArray("no-colon") << QByteArray() << none
                                 << false;
    QTest::newRow("Wayland") << QByteArray() << QByteArray() << QByteArray("wayland-0") << none
                             << true;
    QTest::newRow("offscreen") << QByteArray("offscreen") << QByteArray() << QByteArray() << none
                               << true;
    QTest::newRow("minimal") << QByteArray("minimal") << QByteArray() << QByteArray() << none
                             << true;
    // The Wayland variable is set but does not help: a platform named outright is the one that
    // counts.
    QTest::newRow("xcb, no X") << QByteArray("xcb") << QByteArray() << QByteArray("w") << none
                               << false;
    QTest::newRow("xcb:opts, no server")
        << QByteArray("xcb:x=1") << noServer << QByteArray() << none << false;
    QTest::newRow("list, none usable")
        << QByteArray("wayland;xcb") << noServer << QByteArray() << none << false;
    // The names of a list are tried in turn, so the failure of the first does not decide while a
    // later one can be used.
    QTest::newRow("list, falls back")
        << QByteArray("xcb;offscreen") << noServer << QByteArray() << none << true;
    // The argument outranks the environment, which names a platform that could not open here.
    QTest::newRow("-platform") << QByteArray("xcb") << QByteArray() << QByteArray()
                               << QStringList{"-platform", "offscreen"} << true;
    QTest::newRow("-display") << QByteArray() << QByteArray() << QByteArray()
                              << QStringList{"-display", noServer} << false;
  }

  void displayIsFoundFromTheEnvironmentAndTried() {
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QStringList, arguments);
    QFETCH(bool, available);
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"),
                                qgetenv("WAYLAND_DISPLAY")};
    const char* names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    const QByteArray values[] = {platform, display, wayland};
    for (int i = 0; i < 3; ++i) {
      if (values[i].isEmpty())
        qunsetenv(names[i]);
      else
        qputenv(names[i], values[i]);
    }
    std::vector<std::string> args{"VelkSN"};
    for (const QString& a : arguments) args.push_back(a.toStdString());
    std::vector<char*> argv;
    // The pointers go into the strings of args, so they are taken only after the last string was
    // added. Growing the vector later could move the strings and leave the pointers dangling.
    for (std::string& a : args) argv.push_back(a.data());
    std::string problem;
    const bool result = QtDisplayAvailable(static_cast<int>(argv.size()), argv.data(), problem);
    // The environment is put back before any check, because a failing QCOMPARE leaves the function
    // at once and later tests would run with this row's variables.
    for (int i = 0; i < 3; ++i) {
      if (saved[i].isEmpty())
        qunsetenv(names[i]);
      else
        qputenv(names[i], saved[i]);
    }
    QCOMPARE(result, available);
    // The problem text and the result go together: a usable display leaves the text empty, and a
    // refusal always says why.
    QCOMPARE(problem.empty(), available);
    // Where the environment named the unserved display, the message has to quote that name. The
    // row that passes it by -display has an empty variable and is not checked for this.
    if (!available && display == kNoXServer) {
      QVERIFY2(problem.find("\":47\"") != std::string::npos, problem.c_str());
    }
  }
};

// Provides the main function with a QApplication and runs the private slots as tests. The include
// after it brings in the meta-object code that QtTest needs to find them, since the class is
// declared in a source file and not in a header.
QTEST_MAIN(QtWindowTest)
#include "qt_window_test.moc"
