// The station's window over Qt 6 Widgets: dialog template 102 built from its
// table with the framework's dialog-unit arithmetic, button clicks and the
// close request turned into commands, and the station's keyboard filter run
// ahead of the dialog's own key handling.
#pragma once

#include <QFont>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/qt/qt_dialog_units.h"
#include "ui/slot_tiles.h"
#include "ui/window.h"

class QApplication;
class QButtonGroup;
class QDialog;
class QEventLoop;
class QKeyEvent;
class QObject;
class QWidget;

namespace velk::ui::qt {

class FaceWidget;
class StopSignalWatch;

class QtStationWindow final : public Window {
 public:
  // Builds the dialog and the template's controls, hidden. Needs the
  // process's QApplication: app when given (the window then owns it and
  // destroys it last), else one that outlives the window.
  explicit QtStationWindow(std::unique_ptr<QApplication> app = nullptr);
  ~QtStationWindow() override;
  QtStationWindow(const QtStationWindow&) = delete;
  QtStationWindow& operator=(const QtStationWindow&) = delete;

  // What RunModal does before it waits: calls handler.OnInitDialog and shows
  // the window (unless the handler already ended the dialog). Returns false
  // when OnInitDialog returned false. Tests that drive the event loop
  // themselves open the window this way.
  bool Open(DialogHandler& handler);
  // From now on SIGINT and SIGTERM close the window as the Close button
  // does, once the operation under way has ended: an open message box takes
  // its default button (an open file dialog is cancelled), every later box
  // answers its default without showing, and the close command follows when
  // the window's own event loop runs again. A handler that does not end the
  // dialog on that command has it ended all the same. Returns false when
  // another part of the process already catches those signals.
  bool CloseOnStopSignals();
  // Whether EndDialog was called, and its result.
  bool Ended() const { return ended_; }
  int Result() const { return result_; }

  // For tests: the dialog widget, the widget of the first control with id
  // (null when none), and the dialog font's base units.
  QWidget* Dialog() const;
  QWidget* Widget(int id) const;
  BaseUnits DialogBaseUnits() const { return base_; }
  // The gang's tile of slot index (-1: the tile of a unit in no slot) and
  // the line's totals; null before LayOutSlots or past the last tile.
  QWidget* SlotTile(int index) const;
  QWidget* TotalsTile() const;

  // Window.
  int RunModal(DialogHandler& handler) override;
  void EndDialog(int result) override;
  // Flushes the standard streams and ends the process with exitCode.
  [[noreturn]] void EndProcess(int exitCode) override;
  void SetCaption(const std::string& text) override;
  std::string Caption() const override;
  bool HasControl(int id) const override;
  void EnableControl(int id, bool enable) override;
  bool IsControlEnabled(int id) const override;
  void ShowControl(int id, bool show) override;
  bool IsControlVisible(int id) const override;
  void SetControlText(int id, const std::string& text) override;
  std::string ControlText(int id) const override;
  void SetCheck(int id, int state) override;
  int Check(int id) const override;
  void SetFocus(int id) override;
  int FocusedControl() const override;
  Rect ControlRect(int id) const override;
  Rect MapDialogRect(const Rect& dialogUnits) const override;
  void CreateControl(ControlKind kind, std::uint32_t style, const Rect& rect, int id,
                     const std::string& text, FontId font) override;
  FontId CreateFont(const FontSpec& spec) override;
  void SetControlFont(int id, FontId font) override;
  void SetTextColour(int id, Colour colour) override;
  void SetBackgroundColour(int id, Colour colour) override;
  Colour WindowTextColour() const override;
  int LineCount(int id) const override;
  void ScrollLines(int id, int lines) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  bool OpenFileDialog(const std::string& filter, std::string& path) override;
  // Called on the watcher thread: queues the notice for the GUI thread, where
  // the handler's OnDeviceNotice takes it (also inside a modal box's loop).
  void PostDeviceNotice(const DeviceNotice& notice) override;
  // Grows the dialog to the gang's layout (ui/slot_tiles.h), moves the log
  // and its buttons, and makes the tiles.
  void LayOutSlots(int count) override;
  void ShowSlot(int index, const SlotView& view) override;
  void ShowLineTotals(const LineTotals& totals) override;

 private:
  struct Control {
    int id;
    QWidget* widget;  // owned by the dialog
  };

  QWidget* AddControl(ControlKind kind, std::uint32_t style, const Rect& pixels, int id,
                      const QString& text);
  void ApplyFont(QWidget* widget, FontId font);
  QWidget* Find(int id) const;
  // Before losing is disabled or hidden: when it holds the focus, the focus
  // goes where the dialog manager would move it (ui/focus_order.h).
  void MoveFocusFrom(QWidget* losing);
  // The id of the control a widget belongs to; 0 for none.
  int IdOf(const QObject* object) const;
  bool FilterKey(QObject* target, const QKeyEvent& event);
  void Command(int id);
  void DeliverNotice(const DeviceNotice& notice);
  // A stop request arrived; CloseForStop once no modal box is open.
  void OnStopRequest();
  void CloseForStop();
  // Runs a modal box or dialog, counting it as open.
  template <typename Run>
  auto RunModalBox(Run run);

  std::unique_ptr<QApplication> app_;  // destroyed after everything else
  std::unique_ptr<QDialog> dialog_;
  std::unique_ptr<QObject> keyFilter_;
  std::vector<Control> controls_;
  std::vector<QFont> fonts_;
  std::vector<FaceWidget*> tiles_;  // owned by the dialog, in the section's order
  ShownSlots shownSlots_;
  FaceWidget* strayTile_ = nullptr;
  FaceWidget* totalsTile_ = nullptr;
  // Radio buttons between one group-style control and the next form a group.
  std::map<int, QButtonGroup*> radioGroups_;
  int groupNumber_ = 0;
  BaseUnits base_;
  DialogHandler* handler_ = nullptr;
  QEventLoop* loop_ = nullptr;
  bool ended_ = false;
  int result_ = 0;
  std::unique_ptr<StopSignalWatch> stopWatch_;
  bool stopRequested_ = false;
  bool stopClosed_ = false;
  int openBoxes_ = 0;  // modal boxes and file dialogs open, nested
  // Where notices are posted; cleared before the dialog goes.
  std::mutex postMutex_;
  QObject* postTarget_ = nullptr;
};

}  // namespace velk::ui::qt
