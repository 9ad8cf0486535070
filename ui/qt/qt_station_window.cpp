#include "ui/qt/qt_station_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ui/dialog_template.h"
#include "ui/focus_order.h"
#include "ui/message_box_flags.h"
#include "ui/slot_tiles.h"
#include "ui/slot_view.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_dialog_widget.h"
#include "ui/qt/qt_fonts.h"
#include "ui/qt/qt_keys.h"
#include "ui/qt/qt_modal.h"
#include "ui/qt/qt_slot_tiles.h"
#include "ui/qt/qt_stop_signals.h"
#include "ui/qt/qt_text.h"
#include "ui/window_texts.h"

namespace velk::ui::qt {
namespace {

constexpr std::uint32_t kWsDisabled = 0x08000000;

// repaint() draws before it returns, whereas update() would wait for the event loop.
void RepaintIfShown(QWidget* widget) {
  if (widget->isVisible()) widget->repaint();
}

}  // namespace

QtStationWindow::QtStationWindow(std::unique_ptr<QApplication> app) : app_(std::move(app)) {
  // Otherwise closing the last visible window could quit the application; EndDialog decides when
  // the modal loop ends.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  dialog_ = std::make_unique<StationDialog>([this](int id) { Command(id); },
                                            [this](const QObject* object) { return IdOf(object); });
  keyFilter_ = std::make_unique<KeyFilter>(
      [this](QObject* target, const QKeyEvent& event) { return FilterKey(target, event); });
  dialog_->installEventFilter(keyFilter_.get());
  // A fixed-size top-level window with a title and a close button only.
  dialog_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
  dialog_->setSizeGripEnabled(false);

  const DialogTemplate& layout = MainDialogTemplate();
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, 96 dots per inch is assumed.
  const double dpiY = screen ? screen->logicalDotsPerInchY() : 96.0;
  const QFont font = DialogFont(QString::fromUtf8(layout.fontFace), layout.fontPoints, dpiY);
  dialog_->setFont(font);
  // The base units must be known before the first rectangle is mapped, and MapDialogRect uses the
  // same ones later.
  base_ = MeasureBaseUnits(font);
  dialog_->setWindowTitle(QString::fromUtf8(layout.caption));
  dialog_->setFixedSize(MapTemplateSize(layout.widthUnits, layout.heightUnits, base_));
  // Template order matters: AddControl derives the stacking, the radio groups and the order used
  // for moving focus from it.
  for (const TemplateControl& c : layout.controls) {
    AddControl(c.kind, c.style, MapTemplateRect(c.units, base_), c.id, QString::fromUtf8(c.text));
  }
  postTarget_ = dialog_.get();
}

QtStationWindow::~QtStationWindow() {
  // The watch goes first, so that its callback cannot reach a dialog that is being torn down.
  stopWatch_.reset();
  {
    // A thread in PostDeviceNotice has either queued its notice before this point or will find no
    // target afterwards. The dialog may be destroyed only once that is settled.
    std::lock_guard<std::mutex> lock(postMutex_);
    postTarget_ = nullptr;
  }
  // Notices still queued for the dialog go with it.
  dialog_.reset();
  keyFilter_.reset();
}

QWidget* QtStationWindow::AddControl(ControlKind kind, std::uint32_t style, const Rect& pixels,
                                     int id, const QString& text) {
  const bool log = id == kIdLog && kind == ControlKind::kEdit && (style & kEsMultiline);
  QWidget* widget = MakeControlWidget(dialog_.get(), kind, style, id, text, log);
  widget->setGeometry(pixels.left, pixels.top, pixels.width(), pixels.height());
  // The first control of the dialog lies on top, as in the framework: where
  // two overlap (the burn and read buttons) the earlier one shows.
  widget->lower();
  // The log edit takes its key presses itself, so they do not go through the handler's key filter.
  if (!log) widget->installEventFilter(keyFilter_.get());
  if (style & kWsDisabled) widget->setEnabled(false);

  // A control with kWsGroup starts a new group, and radio buttons join the latest one. A button
  // with the bit and two following without it exclude one another; the next control with the bit
  // ends that group. Controls created later carry on from the last number.
  if (style & kWsGroup) ++groupNumber_;
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (kind == ControlKind::kRadioButton) {
      QButtonGroup*& group = radioGroups_[groupNumber_];
      if (!group) {
        group = new QButtonGroup(dialog_.get());
        group->setExclusive(true);
      }
      group->addButton(button);
    }
    // clicked comes after a check box or radio button has changed its state.
    QObject::connect(button, &QAbstractButton::clicked, dialog_.get(), [this, id] { Command(id); });
  }
  // Ids may repeat. Both widgets are kept, but Find returns the earlier one, so calls by id do not
  // reach the later one.
  controls_.push_back(Control{id, widget});
  if (style & kWsVisible) widget->show();
  return widget;
}

QWidget* QtStationWindow::Find(int id) const {
  for (const Control& c : controls_) {
    if (c.id == id) return c.widget;
  }
  return nullptr;
}

// Climbs the parents until one carries an id. The dialog itself, a null object and a widget
// without an id on the way up all give 0.
int QtStationWindow::IdOf(const QObject* object) const {
  // A control's inner widgets (a scroll area's viewport) count as the control.
  for (; object && object != dialog_.get(); object = object->parent()) {
    const QVariant id = object->property(kControlIdProperty);
    if (id.isValid()) return id.toInt();
  }
  return 0;
}

// Returns true when the handler takes the key, which stops the press there. The handler gets
// target id 0 when the dialog has the press and no control has the focus.
bool QtStationWindow::FilterKey(QObject* target, const QKeyEvent& event) {
  if (!handler_) return false;
  int targetId = 0;
  if (target == dialog_.get()) {
    // A press a control passed on to the dialog has been filtered already.
    if (IdOf(dialog_->focusWidget()) != 0) return false;
  } else {
    targetId = IdOf(target);
    if (targetId == 0) return false;
  }
  const int key = VirtualKeyOf(event);
  if (key == 0) return false;
  return handler_->PreTranslateKeyDown(targetId, key);
}

// Button clicks, Escape, Enter, the close request and a stop all arrive here, so the handler sees
// one kind of command whatever the source.
void QtStationWindow::Command(int id) {
  if (handler_) handler_->OnCommand(id);
}

void QtStationWindow::DeliverNotice(const DeviceNotice& notice) {
  if (handler_) handler_->OnDeviceNotice(notice);
}

// A second call keeps the existing watch. One that is not catching is dropped at once, so a later
// call can try again.
bool QtStationWindow::CloseOnStopSignals() {
  if (!stopWatch_) {
    auto watch = std::make_unique<StopSignalWatch>([this] { OnStopRequest(); });
    if (!watch->Catching()) return false;
    stopWatch_ = std::move(watch);
  }
  return true;
}

void QtStationWindow::OnStopRequest() {
  // Set before any box is ended, because RunModalBox checks it when the box returns and MessageBox
  // uses it to refuse new ones.
  stopRequested_ = true;
  if (openBoxes_ == 0) {
    CloseForStop();
    return;
  }
  // The box the operation waits on gives its default answer; the close
  // follows when the last box has returned (RunModalBox).
  for (QDialog* box : dialog_->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
    if (!box->isVisible()) continue;
    auto* message = qobject_cast<QMessageBox*>(box);
    // Clicking the default button makes ShowMessageBox return that button's answer. A file dialog
    // is rejected, which counts as cancelled.
    if (message && message->defaultButton()) {
      message->defaultButton()->click();
    } else {
      box->reject();
    }
  }
}

// Closes at most once. The handler first gets the ordinary close command, and if it has not ended
// the dialog by then, EndDialog is called directly. stopClosed_ is set beforehand because the
// command may lead back here.
void QtStationWindow::CloseForStop() {
  if (openBoxes_ > 0 || stopClosed_) return;
  stopClosed_ = true;
  if (!ended_) Command(kIdClose);
  if (!ended_) EndDialog(kIdClose);
}

// Counts the boxes that are open, since the event loop of one box can open another. With two
// nested boxes the inner return leaves the count at 1 and schedules nothing; the outer return
// brings it to 0 and queues the close.
template <typename Run>
auto QtStationWindow::RunModalBox(Run run) {
  ++openBoxes_;
  auto result = run();
  --openBoxes_;
  if (stopRequested_ && openBoxes_ == 0) {
    // Still inside the operation that asked: close when the event loop
    // takes over again.
    QMetaObject::invokeMethod(
        dialog_.get(), [this] { CloseForStop(); }, Qt::QueuedConnection);
  }
  return result;
}

QWidget* QtStationWindow::Dialog() const { return dialog_.get(); }

QWidget* QtStationWindow::Widget(int id) const { return Find(id); }

// The handler is kept by pointer and must outlive its use here. It is set before OnInitDialog so
// that commands raised during setup reach it. Setup may already call EndDialog; then the window is
// not shown, yet the result is still true.
bool QtStationWindow::Open(DialogHandler& handler) {
  handler_ = &handler;
  if (!handler.OnInitDialog()) return false;
  if (!ended_) {
    dialog_->show();
    dialog_->activateWindow();
  }
  return true;
}

int QtStationWindow::RunModal(DialogHandler& handler) {
  if (!Open(handler)) return -1;
  // If the dialog ended during Open, no later EndDialog would stop the loop, so it must not start.
  if (!ended_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    // The loop is a local object; clearing the pointer keeps a later EndDialog from touching it.
    loop_ = nullptr;
  }
  dialog_->hide();
  return result_;
}

// Works before the loop runs too: the result is stored and RunModal returns it without entering
// the loop.
void QtStationWindow::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (loop_) loop_->exit(result);
}

void QtStationWindow::EndProcess(int exitCode) {
  // _Exit runs no destructors or exit handlers and may leave buffered output unwritten, so the
  // streams are flushed first.
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

void QtStationWindow::SetCaption(const std::string& text) {
  dialog_->setWindowTitle(FromAnsi(text));
}

std::string QtStationWindow::Caption() const { return ToAnsi(dialog_->windowTitle()); }

bool QtStationWindow::HasControl(int id) const { return Find(id) != nullptr; }

void QtStationWindow::EnableControl(int id, bool enable) {
  QWidget* w = Find(id);
  if (!w) return;
  // The focus has to move before the widget is disabled, because Qt picks a new focus widget
  // itself at that moment. ShowControl keeps the same order for hiding.
  if (!enable) MoveFocusFrom(w);
  w->setEnabled(enable);
}

bool QtStationWindow::IsControlEnabled(int id) const {
  const QWidget* w = Find(id);
  // Asked relative to the dialog, so a control's state does not depend on whether the dialog
  // itself is enabled. IsControlVisible likewise gives true for a shown control before the dialog
  // is on screen.
  return w && w->isEnabledTo(dialog_.get());
}

void QtStationWindow::ShowControl(int id, bool show) {
  QWidget* w = Find(id);
  if (!w) return;
  if (!show) MoveFocusFrom(w);
  w->setVisible(show);
}

void QtStationWindow::MoveFocusFrom(QWidget* losing) {
  // Qt would hand the focus to the next widget of its focus chain, which may
  // be a radio button: an arrow key there switches the operating mode.
  QWidget* focus = dialog_->focusWidget();
  // Focus on an inner widget of the losing control counts as well; focus elsewhere stays where it
  // is.
  if (!focus || (focus != losing && !losing->isAncestorOf(focus))) return;
  std::vector<FocusCandidate> order;
  std::size_t from = 0;
  // Every control gets an entry, even one that cannot take focus, so that an index into order is
  // also an index into controls_.
  for (const Control& c : controls_) {
    if (c.widget == losing) from = order.size();
    order.push_back(FocusCandidate{
        c.id, qobject_cast<QRadioButton*>(c.widget) != nullptr,
        (c.widget->focusPolicy() & Qt::TabFocus) != 0,
        c.widget->isVisibleTo(dialog_.get()) && c.widget->isEnabledTo(dialog_.get())});
  }
  if (const auto next = NextFocusAfter(order, from, kIdLog)) {
    controls_[*next].widget->setFocus(Qt::OtherFocusReason);
  } else {
    losing->clearFocus();
  }
}

bool QtStationWindow::IsControlVisible(int id) const {
  const QWidget* w = Find(id);
  return w && w->isVisibleTo(dialog_.get());
}

void QtStationWindow::SetControlText(int id, const std::string& text) {
  if (QWidget* w = Find(id)) SetWidgetText(w, FromAnsi(text));
}

std::string QtStationWindow::ControlText(int id) const {
  const QWidget* w = Find(id);
  return w ? ToAnsi(WidgetText(w)) : std::string();
}

void QtStationWindow::SetCheck(int id, int state) {
  auto* button = qobject_cast<QAbstractButton*>(Find(id));
  if (!button || !button->isCheckable()) return;
  // Setting a state never touches the other buttons of a radio group, and a
  // group may be left with none ticked.
  QButtonGroup* group = button->group();
  if (group) group->setExclusive(false);
  // Any state other than kUnchecked ticks the button. setChecked does not emit clicked, so no
  // command is sent to the handler.
  button->setChecked(state != kUnchecked);
  if (group) group->setExclusive(true);
}

int QtStationWindow::Check(int id) const {
  const auto* button = qobject_cast<const QAbstractButton*>(Find(id));
  return button && button->isChecked() ? kChecked : kUnchecked;
}

void QtStationWindow::SetFocus(int id) {
  if (QWidget* w = Find(id)) w->setFocus(Qt::OtherFocusReason);
}

int QtStationWindow::FocusedControl() const { return IdOf(dialog_->focusWidget()); }

Rect QtStationWindow::ControlRect(int id) const {
  const QWidget* w = Find(id);
  if (!w) return Rect{};
  const QRect g = w->geometry();
  // QRect::right() is left + width - 1, so the edges are computed from the size: left 10 and width
  // 50 give right 60, not 59.
  return Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

Rect QtStationWindow::MapDialogRect(const Rect& dialogUnits) const {
  // The qualifier picks the free function; the bare name would find this method.
  return qt::MapDialogRect(dialogUnits, base_);
}

void QtStationWindow::CreateControl(ControlKind kind, std::uint32_t style, const Rect& rect, int id,
                                    const std::string& text, FontId font) {
  // The new control takes the font, even when an earlier one has its id.
  QWidget* widget = AddControl(kind, style, rect, id, FromAnsi(text));
  if (font != 0) ApplyFont(widget, font);
}

FontId QtStationWindow::CreateFont(const FontSpec& spec) {
  fonts_.push_back(FontFromSpec(spec));
  // An id is the font's position counted from 1, which leaves 0 to mean the dialog font. ApplyFont
  // subtracts the 1 again.
  return static_cast<FontId>(fonts_.size());
}

void QtStationWindow::SetControlFont(int id, FontId font) {
  if (QWidget* w = Find(id)) ApplyFont(w, font);
}

// An id that CreateFont has not returned leaves the widget's font as it is.
void QtStationWindow::ApplyFont(QWidget* w, FontId font) {
  if (font == 0) {
    w->setFont(QFont());  // back to the dialog font
  } else if (font > 0 && static_cast<std::size_t>(font) <= fonts_.size()) {
    w->setFont(fonts_[static_cast<std::size_t>(font) - 1]);
  }
}

void QtStationWindow::SetTextColour(int id, Colour colour) {
  if (QWidget* w = Find(id)) SetWidgetTextColour(w, ToQColor(colour));
}

void QtStationWindow::SetBackgroundColour(int id, Colour colour) {
  if (QWidget* w = Find(id)) SetWidgetBackgroundColour(w, ToQColor(colour));
}

Colour QtStationWindow::WindowTextColour() const {
  return FromQColor(QGuiApplication::palette().color(QPalette::Active, QPalette::Text));
}

int QtStationWindow::LineCount(int id) const {
  const QWidget* w = Find(id);
  return w ? WidgetLineCount(w) : 0;
}

void QtStationWindow::ScrollLines(int id, int lines) {
  QWidget* w = Find(id);
  if (!w) return;
  ScrollWidgetLines(w, lines);
  // The log is written between the blocking steps of a burn: show it now,
  // not when the event loop next runs.
  RepaintIfShown(w);
}

int QtStationWindow::MessageBox(const std::string& text, const std::string& caption,
                                unsigned flags) {
  if (stopRequested_) return DecodeMessageBoxFlags(flags).DefaultAnswer();
  return RunModalBox(
      [&] { return ShowMessageBox(dialog_.get(), FromAnsi(text), FromAnsi(caption), flags); });
}

bool QtStationWindow::OpenFileDialog(const std::string& filter, std::string& path) {
  if (stopRequested_) return false;
  const std::optional<QString> chosen =
      RunModalBox([&] { return ShowOpenFileDialog(dialog_.get(), FromAnsi(filter)); });
  // A stop that arrives while the dialog is open discards even a chosen file. path is written only
  // on success.
  if (!chosen || stopRequested_) return false;
  if (!FitsAnsi(*chosen)) {
    // The station keeps paths in its code page; a path it cannot spell would
    // name another file.
    RunModalBox([&] {
      return ShowMessageBox(dialog_.get(), QString::fromUtf8(kPathOutsideCodePage) + *chosen,
                            dialog_->windowTitle(), kMbOk | kMbIconWarning);
    });
    return false;
  }
  path = ToAnsi(*chosen);
  return true;
}

// May be called from another thread: the notice is copied into the queued call and delivered on
// the dialog's thread. The lock is held while queueing so that the destructor cannot delete the
// target in between.
void QtStationWindow::PostDeviceNotice(const DeviceNotice& notice) {
  std::lock_guard<std::mutex> lock(postMutex_);
  if (!postTarget_) return;
  QMetaObject::invokeMethod(
      postTarget_, [this, notice] { DeliverNotice(notice); }, Qt::QueuedConnection);
}

}  // namespace velk::ui::qt

namespace velk::ui::qt {

void QtStationWindow::LayOutSlots(int count) {
  const GangLayout layout = LayOutGang(count);
  dialog_->setFixedSize(MapTemplateSize(layout.widthUnits, layout.heightUnits, base_));
  const auto place = [this](QWidget* w, const Rect& units) {
    if (w == nullptr) return;
    const Rect r = MapTemplateRect(units, base_);
    w->setGeometry(r.left, r.top, r.width(), r.height());
  };
  place(Find(kIdOutputGroup), layout.outputGroup);
  place(Find(kIdLog), layout.log);
  place(Find(kIdClearLog), layout.clearLog);
  place(Find(kIdClose), layout.close);
  const auto make = [&](const Rect& units, const QString& name) {
    auto* tile = new FaceWidget(dialog_.get());
    tile->setObjectName(name);
    place(tile, units);
    tile->show();
    return tile;
  };
  totalsTile_ = make(layout.totals, QStringLiteral("line-totals"));
  strayTile_ = make(layout.stray, QStringLiteral("slot-tile-stray"));
  strayTile_->hide();
  for (std::size_t i = 0; i < layout.tiles.size(); ++i) {
    tiles_.push_back(make(layout.tiles[i], QStringLiteral("slot-tile-%1").arg(i)));
  }
  shownSlots_.Resize(static_cast<int>(tiles_.size()));
}

void QtStationWindow::ShowSlot(int index, const SlotView& view) {
  FaceWidget* tile = index < 0 ? strayTile_
                     : static_cast<std::size_t>(index) < tiles_.size()
                         ? tiles_[static_cast<std::size_t>(index)]
                         : nullptr;
  const SlotView* kept = shownSlots_.Update(index, view);
  if (tile == nullptr || kept == nullptr) return;
  const SlotView shown = *kept;
  const QString line = FromAnsi(SlotLine(shown));
  tile->setProperty(kSlotLineProperty, line);
  tile->setProperty(kSlotStateProperty, QString::fromUtf8(SlotStateWord(shown.state)));
  tile->setAccessibleName(line);
  tile->Show([shown](int width, int height) { return DescribeTile(shown, width, height); });
  if (index < 0) tile->setVisible(view.state != SlotState::kEmpty);
}

void QtStationWindow::ShowLineTotals(const LineTotals& totals) {
  if (totalsTile_ == nullptr) return;
  totalsTile_->setProperty(kSlotLineProperty, FromAnsi(TotalsLine(totals)));
  totalsTile_->Show(
      [totals](int width, int height) { return DescribeTotals(totals, width, height); });
}

QWidget* QtStationWindow::SlotTile(int index) const {
  if (index < 0) return strayTile_;
  return static_cast<std::size_t>(index) < tiles_.size() ? tiles_[static_cast<std::size_t>(index)]
                                                         : nullptr;
}

QWidget* QtStationWindow::TotalsTile() const { return totalsTile_; }

}  // namespace velk::ui::qt
