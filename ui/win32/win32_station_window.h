// The station's window on Windows. The system's dialog manager lays out
// dialog 102, moves the focus, groups the radio buttons and clicks the
// buttons; this class answers the window interface over it, runs the
// message loop with the station's keyboard filter ahead of the dialog
// manager, paints the log's colours and carries device notices from the
// watcher's thread to the window's.
#pragma once

#include "ui/win32/win32_api.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/slot_tiles.h"
#include "ui/window.h"

namespace velk::ui::win32 {

// Posted to the dialog: a device notice waits in the queue; a request to
// stop arrived.
inline constexpr UINT kNoticeMessage = WM_APP + 1;
inline constexpr UINT kStopMessage = WM_APP + 2;

class Win32StationWindow final : public Window {
 public:
  // Creates dialog 102 hidden; Ready() is false when that failed.
  Win32StationWindow();
  ~Win32StationWindow() override;
  Win32StationWindow(const Win32StationWindow&) = delete;
  Win32StationWindow& operator=(const Win32StationWindow&) = delete;

  bool Ready() const { return dialog_ != nullptr; }
  HWND Dialog() const { return dialog_; }

  int RunModal(DialogHandler& handler) override;
  void EndDialog(int result) override;
  void EndProcess(int exitCode) override;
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
  void PostDeviceNotice(const DeviceNotice& notice) override;
  // Grows the dialog to the gang's layout (ui/slot_tiles.h), moves the log
  // and its buttons, and makes the tiles.
  void LayOutSlots(int count) override;
  void ShowSlot(int index, const SlotView& view) override;
  void ShowLineTotals(const LineTotals& totals) override;

  // Runs a device transfer on a worker thread while this thread paints the
  // window (the transfer runner of device/transfer_runner.h while RunModal
  // runs). Only paint messages and messages sent to the window are handled
  // meanwhile: clicks, keys, commands and device notices wait in the queue
  // for the station, as they would while it talked to the device itself.
  void RunTransferPainting(const std::function<void()>& transfer);
  bool InTransfer() const { return inTransfer_; }

 private:
  struct Control {
    int id;
    HWND hwnd;
  };
  struct Colours {
    std::optional<COLORREF> text;
    std::optional<COLORREF> background;
    HBRUSH brush = nullptr;  // of the background, made when first asked for
  };

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK LogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

  HWND Find(int id) const;
  int IdOf(HWND hwnd) const;
  void AddControl(int id, HWND hwnd);
  bool FilterKey(const MSG& msg);
  void MoveFocusFrom(HWND losing);
  INT_PTR PaintColours(HDC dc, HWND control);
  template <typename Run>
  auto RunBox(int stopAnswer, Run run);
  void OnStopRequest();
  void CloseForStop();
  void DeliverNotices();

  HWND dialog_ = nullptr;
  DialogHandler* handler_ = nullptr;
  std::vector<Control> controls_;  // template controls, then run-time ones, in creation order
  std::vector<HFONT> fonts_;
  std::map<int, Colours> colours_;
  std::vector<HWND> tiles_;  // the gang's tiles, in the section's order
  ShownSlots shownSlots_;
  HWND strayTile_ = nullptr;
  HWND totalsTile_ = nullptr;
  WNDPROC logDefault_ = nullptr;
  bool ended_ = false;
  int result_ = 0;
  // For each box open, innermost last: the button that answers it when the
  // station is asked to stop (IDCANCEL for the file dialog).
  std::vector<int> openBoxes_;
  bool stopRequested_ = false;
  bool stopClosed_ = false;
  bool inTransfer_ = false;  // RunTransferPainting waits for a transfer

  std::mutex postMutex_;
  HWND postTarget_ = nullptr;         // guarded by postMutex_; null once the window goes
  std::deque<DeviceNotice> notices_;  // guarded by postMutex_
};

}  // namespace velk::ui::win32
