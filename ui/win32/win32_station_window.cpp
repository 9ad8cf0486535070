#include "ui/win32/win32_station_window.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "device/transfer_runner.h"
#include "ui/dialog_template.h"
#include "ui/focus_order.h"
#include "ui/message_box_flags.h"
#include "ui/slot_tiles.h"
#include "ui/win32/win32_slot_tiles.h"
#include "ui/win32/win32_text.h"
#include "ui/window_texts.h"

namespace velk::ui::win32 {
namespace {

constexpr int kMainDialogResource = 102;
constexpr int kProgramIcon = 128;  // the program's icon (app/windows/velksn_program.rc)

// The button type is a number in the low bits, not a set of flags, so it is masked and compared
// whole: testing the bit of BS_RADIOBUTTON (4) would also match a group box (7).
bool IsRadio(HWND hwnd) {
  wchar_t name[16] = {};
  if (GetClassNameW(hwnd, name, 16) == 0 || lstrcmpiW(name, L"Button") != 0) return false;
  const LONG type = GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// True only when all of the given bits are set.
bool HasStyle(HWND hwnd, LONG bits) { return (GetWindowLongW(hwnd, GWL_STYLE) & bits) == bits; }

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  // One place more than the length, for the terminating null that GetWindowTextW writes. For a
  // text of 5 characters the buffer holds 6, the call returns 5, and the resize drops the null.
  // The reported length can exceed the real one, so the count copied decides.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// The class and button type of a control made at run time; the kind
// decides, whatever the low bits of the style say.
const wchar_t* ClassOf(ControlKind kind, DWORD& style, DWORD& exStyle) {
  // Kept so that a check box or radio button asked for in its manual form stays manual; any other
  // low bits give the automatic form, which changes its own state on a click. A check box given
  // low bits of 0 thus becomes BS_AUTOCHECKBOX.
  const DWORD low = style & BS_TYPEMASK;
  switch (kind) {
    case ControlKind::kPushButton:
      style = (style & ~BS_TYPEMASK) | BS_PUSHBUTTON;
      return L"Button";
    case ControlKind::kCheckBox:
      style = (style & ~BS_TYPEMASK) | (low == BS_CHECKBOX ? BS_CHECKBOX : BS_AUTOCHECKBOX);
      return L"Button";
    case ControlKind::kRadioButton:
      style =
          (style & ~BS_TYPEMASK) | (low == BS_RADIOBUTTON ? BS_RADIOBUTTON : BS_AUTORADIOBUTTON);
      return L"Button";
    case ControlKind::kGroupBox:
      style = (style & ~BS_TYPEMASK) | BS_GROUPBOX;
      return L"Button";
    case ControlKind::kEdit:
      // The dialog manager draws a bordered edit with a sunken client edge;
      // one made at run time looks the same.
      if (style & WS_BORDER) {
        style &= ~static_cast<DWORD>(WS_BORDER);
        exStyle |= WS_EX_CLIENTEDGE;
      }
      // The low bits stay as given, since for an edit they are edit styles such as ES_MULTILINE,
      // not a button type.
      return L"Edit";
    case ControlKind::kStatic:
      return L"Static";
  }
  return L"Static";
}

}  // namespace

Win32StationWindow::Win32StationWindow() {
  // The returned handle is not needed: WM_INITDIALOG arrives while this call runs, and DialogProc
  // sets dialog_ from it. When the dialog cannot be created, dialog_ stays null and the
  // constructor stops.
  CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMainDialogResource), nullptr,
                     DialogProc, reinterpret_cast<LPARAM>(this));
  if (!dialog_) return;
  // The order of this list matters: Find returns the first match for an id, and MoveFocusFrom
  // reads the list as the tab order. An id with no window in the dialog is left out.
  for (const TemplateControl& c : MainDialogTemplate().controls) {
    if (HWND hwnd = GetDlgItem(dialog_, c.id)) AddControl(c.id, hwnd);
  }
  // The log takes every key itself and does nothing with it: its text is
  // the station's to write.
  if (HWND log = Find(kIdLog)) {
    // The object pointer goes in before the procedure is replaced, because LogProc reads it on
    // each message it gets.
    SetWindowLongPtrW(log, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    logDefault_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(log, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LogProc)));
  }
  std::lock_guard<std::mutex> lock(postMutex_);
  postTarget_ = dialog_;
}

// Clears the posting target first, so that a thread taking the mutex later finds no window to post
// to. The mutex is free again before DestroyWindow, which sends messages back into this object.
Win32StationWindow::~Win32StationWindow() {
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    postTarget_ = nullptr;
    notices_.clear();
  }
  if (dialog_) DestroyWindow(dialog_);
  // Fonts and brushes go after the dialog, whose controls may use them until they are destroyed.
  // An entry is null when the font could not be made.
  for (HFONT font : fonts_) {
    if (font) DeleteObject(font);
  }
  for (auto& [id, colours] : colours_) {
    if (colours.brush) DeleteObject(colours.brush);
  }
}

INT_PTR CALLBACK Win32StationWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Win32StationWindow*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    self->dialog_ = hwnd;
    // The program's icon 128, in the title bar and the task bar.
    const HINSTANCE program = GetModuleHandleW(nullptr);
    for (const auto& [which, size] : {std::pair{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
      const int pixels = GetSystemMetrics(size);
      if (HANDLE icon = LoadImageW(program, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, pixels,
                                   pixels, LR_DEFAULTCOLOR)) {
        SendMessageW(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
      }
    }
    return TRUE;
  }
  auto* self = reinterpret_cast<Win32StationWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return self ? self->Handle(message, wParam, lParam) : FALSE;
}

LRESULT CALLBACK Win32StationWindow::LogProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* self = reinterpret_cast<Win32StationWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;  // Tab, Enter and Escape too: none leaves the log
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
      return 0;
    default:
      // Everything else, WM_SETTEXT and mouse messages included, goes to the edit's own procedure,
      // so the station can still write the log and the operator can scroll it.
      return CallWindowProcW(self->logDefault_, hwnd, message, wParam, lParam);
  }
}

INT_PTR Win32StationWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Clicks (and the dialog manager's Enter and Escape, and the close
      // box, as 1 and 2); an edit's notices are not commands.
      if (HIWORD(wParam) == BN_CLICKED && handler_) handler_->OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return PaintColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case kNoticeMessage:
      DeliverNotices();
      return TRUE;
    case kStopMessage:
      OnStopRequest();
      return TRUE;
    case WM_QUERYENDSESSION:
      // A log-off or shutdown asked while a device is being talked to: the
      // burn goes on, and Windows tells the operator what holds it up (and
      // lets them end the station, which leaves the burn as a kill does).
      if (inTransfer_) {
        SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, FALSE);
        return TRUE;
      }
      return FALSE;
    case WM_ENDSESSION:
      // The session ends once this returns: close the way Close does, or,
      // in the middle of a transfer, once the station's step has ended.
      if (wParam && inTransfer_) {
        PostMessageW(dialog_, kStopMessage, 0, 0);
      } else if (wParam) {
        OnStopRequest();
      }
      return TRUE;
    default:
      return FALSE;
  }
}

void Win32StationWindow::AddControl(int id, HWND hwnd) { controls_.push_back(Control{id, hwnd}); }

HWND Win32StationWindow::Find(int id) const {
  for (const Control& c : controls_) {
    if (c.id == id) return c.hwnd;
  }
  return nullptr;
}

// Climbs the parents until it meets a direct child of the dialog. The dialog itself, null and
// windows outside the dialog give 0.
int Win32StationWindow::IdOf(HWND hwnd) const {
  // An inner window of a control counts as the control.
  while (hwnd && hwnd != dialog_) {
    const HWND parent = GetParent(hwnd);
    if (parent == dialog_) return GetDlgCtrlID(hwnd);
    hwnd = parent;
  }
  return 0;
}

// Returning true consumes the message: RunModal then neither offers it to the dialog manager nor
// dispatches it. A press aimed at the dialog itself is passed on with target 0, while one aimed at
// a control whose id is 0 skips the handler.
bool Win32StationWindow::FilterKey(const MSG& msg) {
  if (!handler_ || msg.message != WM_KEYDOWN) return false;
  int targetId = 0;
  if (msg.hwnd != dialog_) {
    if (!IsChild(dialog_, msg.hwnd)) return false;
    targetId = IdOf(msg.hwnd);
    if (targetId == 0 || targetId == kIdLog) return false;
  }
  return handler_->PreTranslateKeyDown(targetId, static_cast<int>(msg.wParam));
}

INT_PTR Win32StationWindow::PaintColours(HDC dc, HWND control) {
  const auto it = colours_.find(IdOf(control));
  // FALSE leaves a control with no entry in colours_ to the system's default colours.
  if (it == colours_.end()) return FALSE;
  Colours& c = it->second;
  if (c.text) SetTextColor(dc, *c.text);
  // With only a text colour set, the background is the system's window colour. That brush belongs
  // to the system, so it is not kept in c.brush, which this class deletes.
  if (!c.background) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
  }
  // The background colour fills behind the characters and the brush fills the rest, so both must
  // be the same colour. The brush is kept for later paints until SetBackgroundColour replaces it.
  SetBkColor(dc, *c.background);
  if (!c.brush) c.brush = CreateSolidBrush(*c.background);
  return reinterpret_cast<INT_PTR>(c.brush);
}

void Win32StationWindow::RunTransferPainting(const std::function<void()>& transfer) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (done == nullptr) {
    transfer();
    return;
  }
  std::thread worker;
  try {
    worker = std::thread([&transfer, done] {
      transfer();
      SetEvent(done);
    });
  } catch (const std::exception&) {
    CloseHandle(done);
    transfer();
    return;
  }
  inTransfer_ = true;
  // Looking at the queue at least this often tells the system the window
  // still answers; messages sent to the window are handled in the look.
  constexpr DWORD kLookMs = 250;
  while (MsgWaitForMultipleObjects(1, &done, FALSE, kLookMs, QS_PAINT | QS_SENDMESSAGE) !=
         WAIT_OBJECT_0) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
  }
  worker.join();
  CloseHandle(done);
  inTransfer_ = false;
}

int Win32StationWindow::RunModal(DialogHandler& handler) {
  if (!dialog_) return -1;
  handler_ = &handler;
  // The station's device transfers run beside the window from now on, so
  // that it repaints while a device takes its time.
  struct RunnerScope {
    explicit RunnerScope(Win32StationWindow* window)
        : previous(SetTransferRunner([window](const std::function<void()>& transfer) {
            window->RunTransferPainting(transfer);
          })) {}
    ~RunnerScope() { SetTransferRunner(std::move(previous)); }
    TransferRunner previous;
  } runner(this);
  if (!handler.OnInitDialog()) return -1;
  if (!ended_) {
    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
  }
  MSG msg;
  while (!ended_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for whoever loops outside
      break;
    }
    if (got < 0) break;
    if (FilterKey(msg)) continue;
    if (IsDialogMessageW(dialog_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  ShowWindow(dialog_, SW_HIDE);
  return result_;
}

// Only marks the run as over: RunModal sees ended_ after the current message, hides the window and
// returns the result. The dialog itself lives until the destructor, so its controls can still be
// read afterwards.
void Win32StationWindow::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (dialog_) PostMessageW(dialog_, WM_NULL, 0, 0);  // wakes the loop to see it
}

void Win32StationWindow::EndProcess(int exitCode) {
  // _Exit runs no destructors or exit handlers and need not flush streams, so buffered output is
  // written out first.
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

void Win32StationWindow::SetCaption(const std::string& text) {
  SetWindowTextW(dialog_, Wide(text).c_str());
}

std::string Win32StationWindow::Caption() const { return Narrow(WindowText(dialog_)); }

bool Win32StationWindow::HasControl(int id) const { return Find(id) != nullptr; }

void Win32StationWindow::EnableControl(int id, bool enable) {
  HWND hwnd = Find(id);
  if (!hwnd) return;
  // Done before the control is disabled, so that the focus has already left it by then.
  if (!enable) MoveFocusFrom(hwnd);
  EnableWindow(hwnd, enable ? TRUE : FALSE);
}

bool Win32StationWindow::IsControlEnabled(int id) const {
  HWND hwnd = Find(id);
  return hwnd && IsWindowEnabled(hwnd);
}

void Win32StationWindow::ShowControl(int id, bool show) {
  HWND hwnd = Find(id);
  if (!hwnd) return;
  if (!show) MoveFocusFrom(hwnd);
  // SW_SHOWNA shows the control without activating it.
  ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE);
}

bool Win32StationWindow::IsControlVisible(int id) const {
  // Visible within the dialog, whether or not the dialog is shown yet.
  HWND hwnd = Find(id);
  // IsWindowVisible would also ask the parents, and so answer false for every control while the
  // dialog is hidden; the style bit is the control's own.
  return hwnd && HasStyle(hwnd, WS_VISIBLE);
}

void Win32StationWindow::MoveFocusFrom(HWND losing) {
  // The system would leave the focus on a disabled or hidden control, where
  // no key reaches the station: it moves on the way every window moves it.
  const HWND focus = GetFocus();
  // A focused inner window of the control counts as the control. With the focus elsewhere, or
  // nowhere in this thread, nothing moves.
  if (!focus || (focus != losing && !IsChild(losing, focus))) return;
  std::vector<FocusCandidate> order;
  std::size_t from = 0;
  // Each control gives one candidate, in order, so an index into order is also an index into
  // controls_; the result of NextFocusAfter relies on this.
  for (const Control& c : controls_) {
    if (c.hwnd == losing) from = order.size();
    order.push_back(FocusCandidate{c.id, IsRadio(c.hwnd), HasStyle(c.hwnd, WS_TABSTOP),
                                   HasStyle(c.hwnd, WS_VISIBLE) && IsWindowEnabled(c.hwnd)});
  }
  if (const auto next = NextFocusAfter(order, from, kIdLog)) {
    // TRUE says that the first argument is a window handle. The message is sent, not posted, so
    // the focus has moved before the caller disables or hides the control.
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(controls_[*next].hwnd), TRUE);
  } else {
    ::SetFocus(dialog_);
  }
}

void Win32StationWindow::SetControlText(int id, const std::string& text) {
  if (HWND hwnd = Find(id)) SetWindowTextW(hwnd, Wide(text).c_str());
}

std::string Win32StationWindow::ControlText(int id) const {
  HWND hwnd = Find(id);
  return hwnd ? Narrow(WindowText(hwnd)) : std::string();
}

void Win32StationWindow::SetCheck(int id, int state) {
  // Never touches the other buttons of a radio group.
  if (HWND hwnd = Find(id)) {
    // Any state other than kUnchecked checks the button.
    SendMessageW(hwnd, BM_SETCHECK, state != kUnchecked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

int Win32StationWindow::Check(int id) const {
  HWND hwnd = Find(id);
  // An unknown id and an indeterminate button both read as unchecked.
  return hwnd && SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? kChecked : kUnchecked;
}

void Win32StationWindow::SetFocus(int id) {
  // Through the dialog manager, so that the default button follows.
  if (HWND hwnd = Find(id)) {
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwnd), TRUE);
  }
}

int Win32StationWindow::FocusedControl() const {
  const HWND focus = GetFocus();
  return focus && IsChild(dialog_, focus) ? IdOf(focus) : 0;
}

Rect Win32StationWindow::ControlRect(int id) const {
  HWND hwnd = Find(id);
  if (!hwnd) return Rect{};
  RECT r{};
  GetWindowRect(hwnd, &r);
  // GetWindowRect answers in screen pixels. The rectangle is mapped as two points, hence the 2:
  // with the client area starting at (100, 200), a corner at (110, 220) becomes (10, 20).
  MapWindowPoints(HWND_DESKTOP, dialog_, reinterpret_cast<POINT*>(&r), 2);
  return Rect{r.left, r.top, r.right, r.bottom};
}

Rect Win32StationWindow::MapDialogRect(const Rect& dialogUnits) const {
  // The system scales x by a quarter and y by an eighth of the font's base units: with units of 8
  // by 16, the point (4, 8) becomes (8, 16).
  RECT r{dialogUnits.left, dialogUnits.top, dialogUnits.right, dialogUnits.bottom};
  ::MapDialogRect(dialog_, &r);
  return Rect{r.left, r.top, r.right, r.bottom};
}

void Win32StationWindow::CreateControl(ControlKind kind, std::uint32_t style, const Rect& rect,
                                       int id, const std::string& text, FontId font) {
  // WS_CHILD is added whatever the caller passes: only for a child window is the menu argument
  // below read as the control's id.
  DWORD windowStyle = static_cast<DWORD>(style) | WS_CHILD;
  DWORD exStyle = 0;
  const wchar_t* windowClass = ClassOf(kind, windowStyle, exStyle);
  HWND hwnd = CreateWindowExW(exStyle, windowClass, Wide(text).c_str(), windowStyle, rect.left,
                              rect.top, rect.width(), rect.height(), dialog_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return;
  // Last in the tab order; where it overlaps an earlier control, that one
  // shows.
  SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // A new control starts with the system font, so it is given one explicitly: the dialog's own for
  // font 0 or an id out of range, otherwise the entry at font - 1.
  HFONT face = reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0));
  if (font > 0 && static_cast<std::size_t>(font) <= fonts_.size()) {
    face = fonts_[static_cast<std::size_t>(font) - 1];
  }
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(face), FALSE);
  // Added at the end of the list, which matches its place at the bottom of the window order. A
  // control that could not be created is not listed, so HasControl answers false for it.
  AddControl(id, hwnd);
}

FontId Win32StationWindow::CreateFont(const FontSpec& spec) {
  fonts_.push_back(CreateFontW(spec.height, 0, 0, 0, spec.weight, FALSE, FALSE, FALSE,
                               static_cast<DWORD>(spec.charSet), OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               static_cast<DWORD>(spec.pitchAndFamily), Wide(spec.face).c_str()));
  // The id is the position counted from 1, which leaves 0 for the dialog font. A font that could
  // not be made still takes an id, with a null handle.
  return static_cast<FontId>(fonts_.size());
}

void Win32StationWindow::SetControlFont(int id, FontId font) {
  HWND hwnd = Find(id);
  if (!hwnd) return;
  HFONT face = reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0));
  if (font > 0 && static_cast<std::size_t>(font) <= fonts_.size()) {
    face = fonts_[static_cast<std::size_t>(font) - 1];
  }
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(face), TRUE);
}

void Win32StationWindow::SetTextColour(int id, Colour colour) {
  HWND hwnd = Find(id);
  if (!hwnd) return;
  // Colour and COLORREF share the 0x00BBGGRR layout, so a cast is enough. PaintColours applies the
  // value when the invalidated control next repaints.
  colours_[id].text = static_cast<COLORREF>(colour);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void Win32StationWindow::SetBackgroundColour(int id, Colour colour) {
  HWND hwnd = Find(id);
  if (!hwnd) return;
  Colours& c = colours_[id];
  c.background = static_cast<COLORREF>(colour);
  if (c.brush) DeleteObject(c.brush);
  // Cleared so that PaintColours makes a brush of the new colour; otherwise it would return the
  // deleted one.
  c.brush = nullptr;
  InvalidateRect(hwnd, nullptr, TRUE);
}

Colour Win32StationWindow::WindowTextColour() const {
  return static_cast<Colour>(GetSysColor(COLOR_WINDOWTEXT));
}

int Win32StationWindow::LineCount(int id) const {
  HWND hwnd = Find(id);
  // An empty edit still counts as one line, so 0 means that there is no such control.
  return hwnd ? static_cast<int>(SendMessageW(hwnd, EM_GETLINECOUNT, 0, 0)) : 0;
}

void Win32StationWindow::ScrollLines(int id, int lines) {
  HWND hwnd = Find(id);
  if (!hwnd) return;
  // A positive count scrolls towards the end of the text, a negative one back; the zero is the
  // horizontal distance.
  SendMessageW(hwnd, EM_LINESCROLL, 0, lines);
  // The log is written between the blocking steps of a burn: show it now.
  UpdateWindow(hwnd);
}

}  // namespace velk::ui::win32

namespace velk::ui::win32 {

void Win32StationWindow::LayOutSlots(int count) {
  if (!dialog_) return;
  const GangLayout layout = LayOutGang(count);
  // The frame grows round the new client area.
  const Rect client = MapDialogRect(Rect{0, 0, layout.widthUnits, layout.heightUnits});
  RECT frame{client.left, client.top, client.right, client.bottom};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dialog_, GWL_EXSTYLE)));
  SetWindowPos(dialog_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const auto place = [this](HWND hwnd, const Rect& units) {
    if (!hwnd) return;
    const Rect r = MapDialogRect(units);
    MoveWindow(hwnd, r.left, r.top, r.width(), r.height(), TRUE);
  };
  place(Find(kIdOutputGroup), layout.outputGroup);
  place(Find(kIdLog), layout.log);
  place(Find(kIdClearLog), layout.clearLog);
  place(Find(kIdClose), layout.close);
  const auto make = [this](const Rect& units) {
    return CreateFaceWindow(dialog_, MapDialogRect(units));
  };
  totalsTile_ = make(layout.totals);
  if (totalsTile_) ShowWindow(totalsTile_, SW_SHOWNA);
  strayTile_ = make(layout.stray);
  for (const Rect& units : layout.tiles) {
    HWND tile = make(units);
    if (tile) ShowWindow(tile, SW_SHOWNA);
    tiles_.push_back(tile);
  }
  shownSlots_.Resize(static_cast<int>(tiles_.size()));
}

void Win32StationWindow::ShowSlot(int index, const SlotView& view) {
  HWND tile = index < 0 ? strayTile_
              : static_cast<std::size_t>(index) < tiles_.size()
                  ? tiles_[static_cast<std::size_t>(index)]
                  : nullptr;
  const SlotView* kept = shownSlots_.Update(index, view);
  if (!tile || kept == nullptr) return;
  const SlotView shown = *kept;
  ShowFace(
      tile, [shown](int width, int height) { return DescribeTile(shown, width, height); },
      SlotLine(shown));
  if (index < 0) ShowWindow(tile, view.state != SlotState::kEmpty ? SW_SHOWNA : SW_HIDE);
}

void Win32StationWindow::ShowLineTotals(const LineTotals& totals) {
  ShowFace(
      totalsTile_,
      [totals](int width, int height) { return DescribeTotals(totals, width, height); },
      TotalsLine(totals));
}

}  // namespace velk::ui::win32
