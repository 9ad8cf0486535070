// The Win32 window's boxes, its stop request and the device notices it
// carries across threads.

#include <cstdio>
#include <vector>

#include "platform/paths.h"
#include "ui/dialog_template.h"
#include "ui/message_box_flags.h"
#include "ui/win32/win32_station_window.h"
#include "ui/win32/win32_text.h"
#include "ui/win32/win32_window.h"
#include "ui/window_texts.h"

namespace velk::ui {
namespace win32 {
namespace {

constexpr DWORD kPathCapacity = 32768;  // the longest path the system names

// "name|patterns|name|patterns||" as the file dialog takes it: the parts
// end with a null each and the list with a second one.
std::wstring FilterList(const std::string& filter) {
  std::wstring list = Wide(filter);
  for (wchar_t& c : list) {
    if (c == L'|') c = L'\0';
  }
  list.push_back(L'\0');
  list.push_back(L'\0');
  return list;
}

}  // namespace

template <typename Run>
auto Win32StationWindow::RunBox(int stopAnswer, Run run) {
  openBoxes_.push_back(stopAnswer);
  auto result = run();
  openBoxes_.pop_back();
  // A stop asked while boxes were open: the next one is answered, or the
  // window closes, once the loop takes over again.
  if (stopRequested_) PostMessageW(dialog_, kStopMessage, 0, 0);
  return result;
}

int Win32StationWindow::MessageBox(const std::string& text, const std::string& caption,
                                   unsigned flags) {
  const int stopAnswer = DecodeMessageBoxFlags(flags).DefaultAnswer();
  if (stopRequested_) return stopAnswer;
  // A message box's buttons have the ids of the answers they give.
  return RunBox(stopAnswer, [&] {
    return MessageBoxW(dialog_, Wide(text).c_str(), Wide(caption).c_str(), flags);
  });
}

bool Win32StationWindow::OpenFileDialog(const std::string& filter, std::string& path) {
  if (stopRequested_) return false;
  const std::wstring list = FilterList(filter);
  std::vector<wchar_t> file(kPathCapacity, L'\0');
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = dialog_;
  request.lpstrFilter = list.c_str();
  request.nFilterIndex = 1;
  // The list files live in the station folder: the dialog starts there,
  // whatever folder the station was started in.
  const std::wstring stationFolder = Wide(plat::StationFolder());
  if (!stationFolder.empty()) request.lpstrInitialDir = stationFolder.c_str();
  request.lpstrFile = file.data();
  request.nMaxFile = kPathCapacity;
  request.Flags =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  const BOOL chosen = RunBox(IDCANCEL, [&] { return GetOpenFileNameW(&request); });
  if (!chosen || stopRequested_) return false;
  const std::wstring wide(file.data());
  if (!FitsCodePage(wide)) {
    // The station keeps paths in its code page; a path it cannot spell would
    // name another file.
    const std::wstring text = Wide(kPathOutsideCodePage) + wide;
    const std::wstring title = Wide(Caption());
    RunBox(IDOK, [&] {
      return MessageBoxW(dialog_, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
    });
    return false;
  }
  path = Narrow(wide);
  return true;
}

void Win32StationWindow::OnStopRequest() {
  stopRequested_ = true;
  if (openBoxes_.empty()) {
    CloseForStop();
    return;
  }
  // The innermost box gives its default answer (the file dialog cancels);
  // RunBox asks again for the next one when it has returned.
  const HWND box = GetLastActivePopup(dialog_);
  if (box && box != dialog_) {
    const int answer = openBoxes_.back();
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
  }
}

void Win32StationWindow::CloseForStop() {
  if (!openBoxes_.empty() || stopClosed_) return;
  stopClosed_ = true;
  if (!ended_ && handler_) handler_->OnCommand(kIdClose);
  if (!ended_) EndDialog(kIdClose);
}

void Win32StationWindow::DeliverNotices() {
  DeviceNotice notice;
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    if (notices_.empty()) return;
    notice = std::move(notices_.front());
    notices_.pop_front();
  }
  if (handler_) handler_->OnDeviceNotice(notice);
}

void Win32StationWindow::PostDeviceNotice(const DeviceNotice& notice) {
  std::lock_guard<std::mutex> lock(postMutex_);
  if (!postTarget_) return;
  notices_.push_back(notice);
  PostMessageW(postTarget_, kNoticeMessage, 0, 0);
}

}  // namespace win32

std::unique_ptr<Window> CreateWin32Window(std::string& problem) {
  auto window = std::make_unique<win32::Win32StationWindow>();
  if (!window->Ready()) {
    char text[96];
    std::snprintf(text, sizeof text, "the station window could not be created (error %lu)",
                  static_cast<unsigned long>(GetLastError()));
    problem = text;
    return nullptr;
  }
  return window;
}

}  // namespace velk::ui
