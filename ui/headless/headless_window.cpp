#include "ui/headless/headless_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/codepage.h"
#include "ui/dialog_template.h"
#include "ui/value_field.h"
#include "ui/dialog_units.h"
#include "ui/focus_order.h"
#include "ui/headless/headless_commands.h"
#include "ui/message_box_flags.h"
#include "ui/slot_view.h"

namespace velk::ui {
namespace {

// A control counts as enabled when its style lacks this bit.
constexpr std::uint32_t kWsDisabled = 0x08000000;
// GetSysColor(COLOR_WINDOWTEXT) on a default desktop: black.
constexpr Colour kWindowText = 0x00000000;

// How an error names the control a command is aimed at.
std::string Describe(const OperatorCommand& c) {
  struct Name {
    int id;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {kIdBurn, "the burn button"},
      {kIdRead, "the read button"},
      {kIdClearLog, "the clear button"},
      {kIdClose, "the close button"},
      {kIdWriteMode, "the write-mode radio button"},
      {kIdReadMode, "the read-mode radio button"},
      {kIdAutoOperation, "the automatic-operation check box"},
      {kIdNoReadFlag, "the no-read check box"},
  };
  const std::string row = "row " + std::to_string(c.row);
  switch (c.action) {
    case OperatorAction::kType:
    case OperatorAction::kEnter:
      return row + "'s value field";
    case OperatorAction::kBrowse:
      return row + "'s browse button";
    default:
      break;
  }
  // Type, enter and browse have returned above, so a row that is left belongs to the increase
  // command.
  if (c.row > 0) return row + "'s increase check box";
  for (const Name& n : kNames) {
    if (n.id == c.controlId) return n.name;
  }
  return "control " + std::to_string(c.controlId);
}

// A path the operator gives, made absolute as a file dialog answers, in
// the station's code page.
std::string AbsolutePath(const std::string& utf8) {
  std::error_code ec;
  const std::filesystem::path chosen = std::filesystem::absolute(utf8, ec);
  // Normalising works on the text alone, so the file need not exist: "/a/b/../c" becomes "/a/c".
  // If no absolute path can be formed, the operator's own text is used.
  return plat::Utf8ToAnsi(ec ? utf8 : chosen.lexically_normal().string());
}

// Counts "\r\n" pairs and adds one, so an empty text has one line and "a\r\nb\r\n" has three. A
// lone "\n" does not start a line.
int CountLines(const std::string& text) {
  int lines = 1;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

// Lets Execute recognise an answer that arrives when no message box is open and say so, instead of
// calling it an unknown command.
bool IsAnswerWord(const std::string& word) {
  static constexpr const char* kWords[] = {"ok",    "cancel", "retry", "continue",
                                           "abort", "ignore", "yes",   "no"};
  for (const char* w : kWords) {
    if (word == w) return true;
  }
  return false;
}

std::string LowerTrimmed(std::string_view line) {
  std::string word(plat::Trim(line));
  for (char& c : word) {
    // Folds ASCII letters only, independent of the locale; other bytes stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

}  // namespace

HeadlessWindow::HeadlessWindow(HeadlessOptions options) : options_(std::move(options)) {}

// Stops the reader in the destructor's body, while the queue it pushes into still exists.
HeadlessWindow::~HeadlessWindow() { reader_.reset(); }

void HeadlessWindow::Print(std::string_view line) const {
  if (options_.out) {
    options_.out(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed after each line, because stdout to a pipe is normally buffered and a script waiting
  // for the line would not see it.
  std::fflush(stdout);
}

void HeadlessWindow::Error(std::string_view line) const {
  if (options_.err) {
    options_.err(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Fills controls_ from the template once; a second Open keeps the controls and their state. The
// order of the table is kept, as focus and radio groups depend on it. Texts are converted to the
// station's code page here and back to UTF-8 when printed.
void HeadlessWindow::Build() {
  if (built_) return;
  built_ = true;
  const DialogTemplate& t = MainDialogTemplate();
  caption_ = plat::Utf8ToAnsi(t.caption);
  for (const TemplateControl& c : t.controls) {
    ControlState s;
    s.id = c.id;
    s.kind = c.kind;
    s.style = c.style;
    s.rect = PlaceTemplateControl(c.units, kTemplateBaseUnitX, kTemplateBaseUnitY);
    s.text = plat::Utf8ToAnsi(c.text);
    s.visible = (c.style & kWsVisible) != 0;
    s.enabled = (c.style & kWsDisabled) == 0;
    s.textColour = kWindowText;
    controls_.push_back(std::move(s));
  }
}

// Starts the reader if there is an input to read or signals are to be caught. With neither, no
// thread is started and NextEvent works through the queued lines instead.
void HeadlessWindow::EnsureReader() {
  if (reader_ == nullptr && (options_.inputFd >= 0 || options_.catchSignals)) {
    reader_ =
        std::make_unique<HeadlessInputReader>(options_.inputFd, options_.catchSignals, queue_);
  }
}

bool HeadlessWindow::Open(DialogHandler& handler) {
  Build();
  handler_ = &handler;
  EnsureReader();
  // exitCode_ is set when the handler called EndProcess during its initialisation; the window then
  // counts as not opened, whatever OnInitDialog returned.
  if (!handler.OnInitDialog() || exitCode_.has_value()) return false;
  // Zero means that the handler has not chosen a focus itself.
  if (focus_ == 0) {
    // Returning true from the initialisation gives the focus to the first
    // control the Tab key would reach.
    for (const ControlState& c : controls_) {
      if (c.visible && c.enabled && (c.style & kWsTabStop) != 0) {
        focus_ = c.id;
        break;
      }
    }
  }
  return true;
}

int HeadlessWindow::RunModal(DialogHandler& handler) {
  // The reader goes with the window, not with the run: a stop signal while
  // the station saves its settings after the run must not end it midway.
  if (!Open(handler)) return -1;
  Print("ready " + EscapeLine(plat::AnsiToUtf8(caption_)));
  while (!ended_) {
    // Tested before the next event is taken, so lines queued behind a stop are not executed by
    // this loop.
    if (closeRequested_) {
      // Cleared before the handler runs, so that a box it opens after a signal can still wait for
      // an answer. After the end of the input NextEvent reports that end again, and such a box
      // takes its default button.
      closeRequested_ = false;
      handler.OnCommand(kIdClose);
      if (!ended_) EndDialog(kIdClose);  // the end of the input leaves no other way out
      break;
    }
    Dispatch(NextEvent());
  }
  return result_;
}

// Waits only while a reader can still deliver input. Otherwise it hands out what is queued and
// then reports the end of the input, each time it is asked, so that no loop blocks on lines that
// cannot come.
HeadlessEvent HeadlessWindow::NextEvent() {
  HeadlessEvent event;
  if (reader_ == nullptr || inputEnded_) {
    if (queue_.TryTake(event)) return event;
    event.kind = HeadlessEvent::Kind::kInputEnd;
    return event;
  }
  return queue_.Wait();
}

void HeadlessWindow::Dispatch(const HeadlessEvent& event) {
  switch (event.kind) {
    case HeadlessEvent::Kind::kLine:
      Execute(event.line);
      break;
    case HeadlessEvent::Kind::kNotice:
      if (handler_ != nullptr) handler_->OnDeviceNotice(event.notice);
      break;
    case HeadlessEvent::Kind::kInputEnd:
      // Kept for good, unlike closeRequested_: NextEvent must not wait for input again. A signal
      // sets closeRequested_ alone, since the input may still be open.
      inputEnded_ = true;
      closeRequested_ = true;
      break;
    case HeadlessEvent::Kind::kSignal:
      closeRequested_ = true;
      break;
  }
}

void HeadlessWindow::QueueLine(std::string line) {
  queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kLine, std::move(line), {}});
}

// Marks the end and returns, so the handler's current call runs to its finish; the loops notice
// ended_ at their next pass.
void HeadlessWindow::EndDialog(int result) {
  ended_ = true;
  result_ = result;
}

void HeadlessWindow::EndProcess(int exitCode) {
  if (options_.exitProcess) {
    // std::_Exit need not flush the streams, and it runs no destructors or exit handlers, so
    // pending output is written out first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
  }
  // Without exitProcess the code is recorded and the run ends with -1, the same result as a window
  // that did not open.
  exitCode_ = exitCode;
  ended_ = true;
  result_ = -1;
}

// Touches nothing but the locked queue, so another thread may call it; the handler gets the notice
// from Dispatch, on the thread that runs the loop.
void HeadlessWindow::PostDeviceNotice(const DeviceNotice& notice) {
  HeadlessEvent event;
  event.kind = HeadlessEvent::Kind::kNotice;
  event.notice = notice;
  queue_.Push(std::move(event));
}

// Returns the reason as words that complete an error line, or an empty string when the control can
// be used. needsWritable is set for typing alone, so Enter is still accepted in a read-only field.
std::string HeadlessWindow::Unusable(const ControlState& control, bool needsWritable) const {
  if (!control.visible) return "is hidden";
  if (!control.enabled) return "is disabled";
  if (needsWritable && control.kind == ControlKind::kEdit && (control.style & kEsReadOnly) != 0) {
    return "is read-only";
  }
  return {};
}

// Carries out one operator line. A refused line prints one error and returns false without
// changing a control; blank and comment lines count as done.
bool HeadlessWindow::Execute(std::string_view line) {
  if (IsBlankCommandLine(line)) return true;
  OperatorCommand c;
  std::string error;
  if (!ParseOperatorCommand(line, c, error)) {
    if (IsAnswerWord(LowerTrimmed(line))) error = "no message box is open";
    Error("error: " + error);
    return false;
  }
  const ControlState* control = Find(c.controlId);
  if (control == nullptr) {
    Error("error: " + c.word + ": " + Describe(c) + " does not exist");
    return false;
  }
  if (std::string why = Unusable(*control, c.action == OperatorAction::kType); !why.empty()) {
    Error("error: " + c.word + ": " + Describe(c) + " " + why);
    return false;
  }
  const int id = c.controlId;
  switch (c.action) {
    case OperatorAction::kClick:
      Click(*FindMutable(id));
      break;
    case OperatorAction::kSetCheck:
      // A click toggles the box, so it is made only when the state differs: "auto on" with the box
      // already ticked changes nothing and does not call the handler.
      if (control->check != c.state) Click(*FindMutable(id));
      break;
    case OperatorAction::kType:
      SetFocus(id);
      // Replaces the whole text of the field, and an empty TEXT clears it. The handler is not
      // told.
      SetControlText(id, plat::Utf8ToAnsi(c.text));
      break;
    case OperatorAction::kEnter:
      SetFocus(id);
      if (handler_ != nullptr) handler_->PreTranslateKeyDown(id, kKeyReturn);
      break;
    case OperatorAction::kBrowse: {
      // With a path the dialog is answered at once; without one it stays
      // open until "choose PATH" or "cancel", as an operator takes time.
      if (!c.text.empty()) fileAnswer_ = AbsolutePath(c.text);
      // The row's path display changing is what the operator sees of a
      // browse that went through.
      browsedRow_ = c.row;
      Click(*FindMutable(id));
      // Both are reset after the click: a later text change must not be printed as a browsed path,
      // and an answer that no dialog took must not serve the next one.
      browsedRow_ = 0;
      fileAnswer_.reset();
      break;
    }
  }
  return true;
}

void HeadlessWindow::Click(ControlState& control) {
  // Copied because the handler may create controls, which can move the elements of controls_ and
  // leave the reference dangling. For the same reason nothing uses control after OnCommand.
  const int id = control.id;
  // The low four bits of a button's style hold its type, so they are compared as a whole and not
  // tested bit by bit.
  const std::uint32_t type = control.style & 0x0Fu;
  if (control.kind == ControlKind::kCheckBox && type == kBsAutoCheckBox) {
    control.check = control.check == kChecked ? kUnchecked : kChecked;
  } else if (control.kind == ControlKind::kRadioButton) {
    // An automatic radio button clears the others of its group: the
    // controls from the last one marked as a group's first up to the next.
    const auto at = static_cast<std::size_t>(&control - controls_.data());
    // With the template's order, a click on read-mode (index 11) steps back to write-mode (index
    // 10), which carries kWsGroup. Both are cleared, then read-mode is checked. Without a marked
    // control the group starts at index 0.
    std::size_t first = at;
    while (first > 0 && (controls_[first].style & kWsGroup) == 0) --first;
    for (std::size_t i = first; i < controls_.size(); ++i) {
      if (i > first && (controls_[i].style & kWsGroup) != 0) break;
      if (controls_[i].kind == ControlKind::kRadioButton) controls_[i].check = kUnchecked;
    }
    control.check = kChecked;
  }
  focus_ = id;
  if (handler_ != nullptr) handler_->OnCommand(id);
}

// Prints one line such as "log red append TEXT"; escaping keeps a text with line breaks on that
// one line.
void HeadlessWindow::PrintLogWrite(std::string_view text, Colour colour, bool replaced) {
  Print("log " + ColourName(colour, kWindowText) + (replaced ? " replace " : " append ") +
        EscapeLine(plat::AnsiToUtf8(text)));
}

void HeadlessWindow::PrintLogCleared() { Print("log cleared"); }

void HeadlessWindow::ShowSlot(int index, const SlotView& view) {
  if (index < 0 && view.state == SlotState::kEmpty) return;
  Print(EscapeLine(plat::AnsiToUtf8(SlotLine(view))));
}

// Returns the first control with this id, so of several controls sharing an id the later ones
// cannot be reached through it. The pointer is good until a control is added.
const HeadlessWindow::ControlState* HeadlessWindow::Find(int id) const {
  for (const ControlState& c : controls_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

HeadlessWindow::ControlState* HeadlessWindow::FindMutable(int id) {
  // The cast is allowed because this member is not const, so the controls are not either.
  return const_cast<ControlState*>(std::as_const(*this).Find(id));
}

const FontSpec* HeadlessWindow::Font(FontId font) const {
  // Font ids start at 1, which leaves 0 and unknown ids to give null.
  if (font <= 0 || static_cast<std::size_t>(font) > fonts_.size()) return nullptr;
  return &fonts_[static_cast<std::size_t>(font) - 1];
}

void HeadlessWindow::SetCaption(const std::string& text) { caption_ = text; }
std::string HeadlessWindow::Caption() const { return caption_; }
bool HeadlessWindow::HasControl(int id) const { return Find(id) != nullptr; }

void HeadlessWindow::EnableControl(int id, bool enable) {
  // Moves the focus away if this control holds it. Enabling the control again does not bring the
  // focus back.
  if (!enable) MoveFocusFrom(id);
  if (ControlState* c = FindMutable(id)) c->enabled = enable;
}
bool HeadlessWindow::IsControlEnabled(int id) const {
  const ControlState* c = Find(id);
  return c != nullptr && c->enabled;
}
void HeadlessWindow::ShowControl(int id, bool show) {
  if (!show) MoveFocusFrom(id);
  if (ControlState* c = FindMutable(id)) c->visible = show;
}

// Does nothing unless id has the focus. When the burn button loses it and the read button is
// hidden, the search skips both radio buttons and, if it is usable, takes the automatic-operation
// box. Zero is left when no control qualifies.
void HeadlessWindow::MoveFocusFrom(int id) {
  const ControlState* losing = Find(id);
  if (focus_ != id || losing == nullptr) return;
  std::vector<FocusCandidate> order;
  for (const ControlState& c : controls_) {
    order.push_back(FocusCandidate{c.id, c.kind == ControlKind::kRadioButton,
                                   (c.style & kWsTabStop) != 0, c.visible && c.enabled});
  }
  const auto next =
      NextFocusAfter(order, static_cast<std::size_t>(losing - controls_.data()), kIdLog);
  focus_ = next ? order[*next].id : 0;
}
bool HeadlessWindow::IsControlVisible(int id) const {
  const ControlState* c = Find(id);
  return c != nullptr && c->visible;
}

void HeadlessWindow::SetControlText(int id, const std::string& text) {
  if (ControlState* c = FindMutable(id)) {
    c->text = text;
    c->firstVisibleLine = 0;  // new text shows from its top
  }
  if (browsedRow_ > 0 && id == ValueFieldId(static_cast<std::size_t>(browsedRow_ - 1))) {
    Print("path " + std::to_string(browsedRow_) + " " + EscapeLine(plat::AnsiToUtf8(text)));
  }
}
std::string HeadlessWindow::ControlText(int id) const {
  const ControlState* c = Find(id);
  return c != nullptr ? c->text : std::string();
}

// Sets the state without calling the handler and without clearing other radio buttons, unlike
// Click.
void HeadlessWindow::SetCheck(int id, int state) {
  if (ControlState* c = FindMutable(id)) c->check = state;
}
int HeadlessWindow::Check(int id) const {
  const ControlState* c = Find(id);
  return c != nullptr ? c->check : kUnchecked;
}

void HeadlessWindow::SetFocus(int id) {
  if (Find(id) != nullptr) focus_ = id;
}
int HeadlessWindow::FocusedControl() const { return focus_; }

Rect HeadlessWindow::ControlRect(int id) const {
  const ControlState* c = Find(id);
  return c != nullptr ? c->rect : Rect{};
}

// Scales each edge on its own, whereas Build scales origin and size, so equal units can end one
// pixel apart.
Rect HeadlessWindow::MapDialogRect(const Rect& dialogUnits) const {
  return MapDialogUnits(dialogUnits, kTemplateBaseUnitX, kTemplateBaseUnitY);
}

// Adds the control at the end, which makes it last in tab order. rect is stored as given, without
// scaling, and the id is not checked for duplicates.
void HeadlessWindow::CreateControl(ControlKind kind, std::uint32_t style, const Rect& rect, int id,
                                   const std::string& text, FontId font) {
  ControlState s;
  s.id = id;
  s.kind = kind;
  s.style = style;
  s.rect = rect;
  s.text = text;
  s.visible = (style & kWsVisible) != 0;
  s.enabled = (style & kWsDisabled) == 0;
  s.createdAtRunTime = true;
  s.font = font;
  s.textColour = kWindowText;
  controls_.push_back(std::move(s));
}

FontId HeadlessWindow::CreateFont(const FontSpec& spec) {
  fonts_.push_back(spec);
  // The size after adding is the new font's id, so the first font gets 1.
  return static_cast<FontId>(fonts_.size());
}

void HeadlessWindow::SetControlFont(int id, FontId font) {
  if (ControlState* c = FindMutable(id)) c->font = font;
}
void HeadlessWindow::SetTextColour(int id, Colour colour) {
  if (ControlState* c = FindMutable(id)) c->textColour = colour;
}
void HeadlessWindow::SetBackgroundColour(int id, Colour colour) {
  if (ControlState* c = FindMutable(id)) c->background = colour;
}
Colour HeadlessWindow::WindowTextColour() const { return kWindowText; }

// An unknown id gives 0, while an existing control with empty text gives 1.
int HeadlessWindow::LineCount(int id) const {
  const ControlState* c = Find(id);
  return c != nullptr ? CountLines(c->text) : 0;
}

void HeadlessWindow::ScrollLines(int id, int lines) {
  ControlState* c = FindMutable(id);
  if (c == nullptr) return;
  const int last = CountLines(c->text) - 1;
  // Keeps the first visible line within the text: with three lines, scrolling by 10 from the top
  // stops at 2, and by -5 goes back to 0.
  c->firstVisibleLine = std::clamp(c->firstVisibleLine + lines, 0, last);
}

// Prints the box with its icon, answer words and text, then waits until an input line names one of
// its buttons. The caption is not used.
int HeadlessWindow::MessageBox(const std::string& text, const std::string&, unsigned flags) {
  const MessageBoxLayout box = DecodeMessageBoxFlags(flags);
  std::string words;
  for (int i = 0; i < box.count; ++i) {
    words += (i > 0 ? "," : "") + std::string(AnswerWord(box.answers[static_cast<std::size_t>(i)]));
  }
  Print(std::string("box ") + IconWord(box.icon) + " " + words + " " +
        EscapeLine(plat::AnsiToUtf8(text)));
  // A box may be opened before the window is, and it needs the reader to get its answer.
  EnsureReader();
  int chosen = -1;
  while (chosen < 0) {
    if (closeRequested_ || ended_) {
      chosen = box.defaultIndex;  // the end of the input or a stop signal: the default button
      break;
    }
    const HeadlessEvent event = NextEvent();
    // While the box is open an input line answers it; notices, the end of
    // the input and signals are handled as they are without a box.
    if (event.kind != HeadlessEvent::Kind::kLine) {
      // A notice reaches the handler here while its own call that opened the box is still running.
      // The end of the input or a signal sets closeRequested_, which the top of the loop turns
      // into the default answer.
      Dispatch(event);
      continue;
    }
    if (IsBlankCommandLine(event.line)) continue;
    const std::string word = LowerTrimmed(event.line);
    for (int i = 0; i < box.count; ++i) {
      if (word == AnswerWord(box.answers[static_cast<std::size_t>(i)])) chosen = i;
    }
    if (chosen < 0) {
      std::string choices;
      for (int i = 0; i < box.count; ++i) {
        choices += (i > 0 ? " or " : "") +
                   std::string(AnswerWord(box.answers[static_cast<std::size_t>(i)]));
      }
      // The line is dropped, not kept as a command for later, and the box stays open.
      Error("error: a message box is open; answer " + choices);
    }
  }
  const int answer = box.answers[static_cast<std::size_t>(chosen)];
  // Printed for a default answer as well, so the output shows how each box ended.
  Print(std::string("answer ") + AnswerWord(answer));
  return answer;
}

// Takes the answer a browse command prepared, if there is one, without printing a dialog;
// otherwise waits for "choose PATH" or "cancel". path is left unchanged when the dialog is
// cancelled.
bool HeadlessWindow::OpenFileDialog(const std::string&, std::string& path) {
  if (fileAnswer_.has_value()) {
    path = *fileAnswer_;
    // Used up here, so a second dialog within the same click has to be answered by the operator.
    fileAnswer_.reset();
    return true;
  }
  Print("file-dialog open");
  EnsureReader();
  for (;;) {
    // The end of the input or a signal cancels the dialog. closeRequested_ stays set for RunModal
    // to act on.
    if (closeRequested_ || ended_) break;
    const HeadlessEvent event = NextEvent();
    // While the dialog is open an input line answers it; notices, the end
    // of the input and signals are handled as they are without it.
    if (event.kind != HeadlessEvent::Kind::kLine) {
      Dispatch(event);
      continue;
    }
    if (IsBlankCommandLine(event.line)) continue;
    std::string_view line = event.line;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (LowerTrimmed(event.line) == "cancel") break;
    // "choose " is seven characters and has to be in lower case, while "cancel" is taken in any
    // case. What follows is used as it stands, trailing blanks included.
    if (line.rfind("choose ", 0) == 0 && line.size() > 7) {
      path = AbsolutePath(std::string(line.substr(7)));
      Print("file-dialog chose " + EscapeLine(plat::AnsiToUtf8(path)));
      return true;
    }
    Error("error: the file dialog is open; answer choose PATH or cancel");
  }
  Print("file-dialog cancelled");
  return false;
}

}  // namespace velk::ui
