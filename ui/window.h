// The station's window, seen from the station's logic. The main dialog talks
// to its window only through this interface, addressed by control id and in
// the dialog framework's own terms: dialog units and pixels, colours as
// 0x00BBGGRR, window style bits, message-box flags and answers. It carries no
// toolkit type, so the same dialog logic runs over each of its backends: the
// Qt window (ui/qt/), the headless window (ui/headless/) and the Win32
// window of the Windows build (ui/win32/).
//
// Text crossing this interface is station text: bytes in the ANSI code page
// (plat::ActiveCodePage). A window implementation converts at its edge.
//
// Threads: every operation runs on the user-interface thread, except
// PostDeviceNotice (inherited from DeviceNoticeSink), which the device
// watcher calls on its own thread and which only queues the notice; the
// window hands it to DialogHandler::OnDeviceNotice on the user-interface
// thread, also while a message box is open.
#pragma once

#include <cstdint>
#include <string>

#include "platform/device_change.h"

namespace velk::ui {

// 0x00BBGGRR: low byte red, then green, then blue.
using Colour = std::uint32_t;
inline constexpr Colour RgbColour(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}

// A rectangle; pixels in the dialog's client coordinates unless a function
// says dialog units.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class ControlKind { kPushButton, kEdit, kCheckBox, kRadioButton, kStatic, kGroupBox };

// Window style bits the station uses.
inline constexpr std::uint32_t kWsChild = 0x40000000;
inline constexpr std::uint32_t kWsVisible = 0x10000000;
inline constexpr std::uint32_t kWsBorder = 0x00800000;
inline constexpr std::uint32_t kWsVScroll = 0x00200000;
inline constexpr std::uint32_t kWsGroup = 0x00020000;
inline constexpr std::uint32_t kWsTabStop = 0x00010000;
// Edit styles.
inline constexpr std::uint32_t kEsMultiline = 0x0004;
inline constexpr std::uint32_t kEsAutoHScroll = 0x0080;
inline constexpr std::uint32_t kEsNoHideSel = 0x0100;
inline constexpr std::uint32_t kEsReadOnly = 0x0800;
// Button styles (the low four bits are the button's type).
inline constexpr std::uint32_t kBsPushButton = 0x0;
inline constexpr std::uint32_t kBsAutoCheckBox = 0x3;
inline constexpr std::uint32_t kBsGroupBox = 0x7;
inline constexpr std::uint32_t kBsAutoRadioButton = 0x9;
// Static styles.
inline constexpr std::uint32_t kSsCenter = 0x1;
inline constexpr std::uint32_t kSsRight = 0x2;

// Check states.
inline constexpr int kUnchecked = 0;
inline constexpr int kChecked = 1;

// Message-box flags and answers.
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbCancelTryContinue = 0x06;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerTryAgain = 10;
inline constexpr int kAnswerContinue = 11;

// Virtual key codes the keyboard filter looks at.
inline constexpr int kKeyReturn = 0x0D;
inline constexpr int kKeyEscape = 0x1B;

// A font as the station asks for it: face, character height in logical
// units (negative: the em height in pixels), weight, character set, pitch
// and family.
struct FontSpec {
  std::string face;
  int height = 0;
  int weight = 0;
  int charSet = 0;
  int pitchAndFamily = 0;
};
using FontId = int;  // 0: no font (the dialog font)

struct SlotView;
struct LineTotals;

// What the window calls on the station. Implemented by the main dialog.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  // After the template's controls exist, before the window shows. Returns
  // true; a handler that ended the process (Window::EndProcess) returns
  // false and the window must not run.
  virtual bool OnInitDialog() = 0;
  // A control's command: a button clicked, a check box or radio button
  // toggled (its check state already changed). The Close button and the
  // window's own close request arrive as command 2.
  virtual void OnCommand(int id) = 0;
  // The keyboard filter: a key press aimed at control targetId (0 when no
  // control of the dialog has the focus), before the dialog handles it.
  // Returns true when the press is taken and goes no further. Key presses
  // aimed at the message log never reach it: the log takes them itself.
  virtual bool PreTranslateKeyDown(int targetId, int key) = 0;
  // A device notice the watcher posted, on the user-interface thread.
  virtual void OnDeviceNotice(const DeviceNotice& notice) = 0;
};

class Window : public DeviceNoticeSink {
 public:
  ~Window() override = default;

  // Builds dialog template 102, calls handler.OnInitDialog, shows the window
  // and handles events until EndDialog; returns EndDialog's result (or -1
  // when OnInitDialog returned false).
  virtual int RunModal(DialogHandler& handler) = 0;
  // Ends the modal run with result after the current event.
  virtual void EndDialog(int result) = 0;
  // Ends the process at once with exitCode, without destroying the dialog.
  // A test double may instead record the code and return; the caller then
  // returns at once and does nothing more.
  virtual void EndProcess(int exitCode) = 0;

  // The window's caption.
  virtual void SetCaption(const std::string& text) = 0;
  virtual std::string Caption() const = 0;

  // Controls are found by id; where several share an id (the row labels),
  // the first one created answers.
  virtual bool HasControl(int id) const = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual bool IsControlEnabled(int id) const = 0;
  virtual void ShowControl(int id, bool show) = 0;
  virtual bool IsControlVisible(int id) const = 0;
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual std::string ControlText(int id) const = 0;
  virtual void SetCheck(int id, int state) = 0;
  virtual int Check(int id) const = 0;
  virtual void SetFocus(int id) = 0;
  // The id of the control that has the keyboard focus; 0 when none.
  virtual int FocusedControl() const = 0;

  // Geometry. ControlRect gives a control's rectangle in client pixels (for
  // a hidden template control: where it would be). MapDialogRect turns a
  // rectangle in dialog units into pixels with the dialog font's base
  // units, as the dialog framework does.
  virtual Rect ControlRect(int id) const = 0;
  virtual Rect MapDialogRect(const Rect& dialogUnits) const = 0;

  // Creates a control at run time (after the template's controls, so it
  // follows them in the tab order) with the given font. style holds the
  // window style bits; the kind decides how the low bits are read.
  virtual void CreateControl(ControlKind kind, std::uint32_t style, const Rect& rect, int id,
                             const std::string& text, FontId font) = 0;

  // Fonts, kept by the window until it closes.
  virtual FontId CreateFont(const FontSpec& spec) = 0;
  virtual void SetControlFont(int id, FontId font) = 0;

  // Colours of an edit control: its text colour for all of its text, and
  // the colour of its background. Changing either repaints the control.
  virtual void SetTextColour(int id, Colour colour) = 0;
  virtual void SetBackgroundColour(int id, Colour colour) = 0;
  // The system's window-text colour.
  virtual Colour WindowTextColour() const = 0;
  // The number of lines of a multi-line edit, and scrolling it by lines.
  virtual int LineCount(int id) const = 0;
  virtual void ScrollLines(int id, int lines) = 0;

  // A modal message box; returns the answer (kAnswerOk ...). Device notices
  // are still handled while it is open.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  // The file-open dialog with a filter in the framework's form
  // ("name|patterns|name|patterns||"). Returns true and the chosen full
  // path, false when the operator cancelled.
  virtual bool OpenFileDialog(const std::string& filter, std::string& path) = 0;

  // The gang station's slots (ui/slot_view.h, ui/slot_tiles.h), from the
  // window thread. LayOutSlots comes once, before the window shows: the
  // window makes room for count tiles in the section's order (a window that
  // draws none ignores it).
  virtual void LayOutSlots(int count) { static_cast<void>(count); }
  // Shows slot index as view; a unit that no slot accepts comes with index
  // -1 (and with state kEmpty once it left).
  virtual void ShowSlot(int index, const SlotView& view) {
    static_cast<void>(index);
    static_cast<void>(view);
  }
  // Shows the line's totals above the tiles.
  virtual void ShowLineTotals(const LineTotals& totals) { static_cast<void>(totals); }
};

}  // namespace velk::ui
