// station_window_probe: what a test on the build machine cannot see from
// outside wine, asked of the running VelkSN.exe's window through the
// system's own calls, as another program on the same desktop would.
//
//   station_window_probe shown MS   waits up to MS milliseconds for the
//                                   station's main window to show; prints
//                                   its caption
//   station_window_probe log        prints the log's text
//   station_window_probe boxes      prints each box the station has open
//                                   ("box CAPTION: TEXT"), and how many
//   station_window_probe close      posts WM_CLOSE to the main window, as
//                                   the close box of its frame does
//   station_window_probe tiles      prints the main window's client size
//                                   ("client W H"), then each gang tile
//                                   shown, top to bottom and left to right:
//                                   "tile LEFT TOP RIGHT BOTTOM TEXT" in
//                                   client pixels, TEXT what the tile shows
//                                   as a headless line
//
// Text is printed in UTF-8. Exit status: 0 done, 1 no station window (in
// time), 2 bad arguments.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "ui/dialog_template.h"
#include "ui/win32/win32_slot_tiles.h"

namespace {

constexpr int kPollMs = 50;
constexpr const wchar_t* kStationProgram = L"VelkSN.exe";
constexpr const wchar_t* kDialogClass = L"#32770";

std::vector<DWORD> StationProcesses() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (lstrcmpiW(entry.szExeFile, kStationProgram) == 0) ids.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return ids;
}

bool IsDialog(HWND hwnd) {
  wchar_t name[16] = {};
  return GetClassNameW(hwnd, name, 16) > 0 && lstrcmpW(name, kDialogClass) == 0;
}

// The station's visible top-level dialogs: the main window (no owner) and
// the boxes it owns.
struct StationWindows {
  std::vector<DWORD> processes;
  HWND main = nullptr;
  std::vector<HWND> boxes;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM param) {
  auto* found = reinterpret_cast<StationWindows*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  bool ours = false;
  for (DWORD id : found->processes) ours = ours || id == process;
  if (!ours || !IsWindowVisible(hwnd) || !IsDialog(hwnd)) return TRUE;
  if (GetWindow(hwnd, GW_OWNER) == nullptr) {
    found->main = hwnd;
  } else {
    found->boxes.push_back(hwnd);
  }
  return TRUE;
}

StationWindows FindStation() {
  StationWindows found;
  found.processes = StationProcesses();
  if (!found.processes.empty()) EnumWindows(Collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

// A window's text (through WM_GETTEXT, which the system carries across
// processes), in UTF-8.
std::string TextOf(HWND hwnd) {
  const LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT got = SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(wide.size()),
                                   reinterpret_cast<LPARAM>(wide.data()));
  wide.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (wide.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes,
                      nullptr, nullptr);
  return text;
}

// A box's message: the text of its static controls, one a line.
std::string BoxText(HWND box) {
  std::string text;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[16] = {};
    if (GetClassNameW(child, name, 16) > 0 && lstrcmpiW(name, L"Static") == 0) {
      const std::string part = TextOf(child);
      if (!part.empty()) text += (text.empty() ? "" : " | ") + part;
    }
  }
  return text;
}

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int Shown(int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const StationWindows found = FindStation();
    if (found.main) {
      Print("shown " + TextOf(found.main) + "\n");
      return 0;
    }
    if (static_cast<int>(GetTickCount() - start) >= timeoutMs) return 1;
    Sleep(kPollMs);
  }
}

int Log() {
  const StationWindows found = FindStation();
  if (!found.main) return 1;
  const HWND log = GetDlgItem(found.main, velk::ui::kIdLog);
  if (!log) return 1;
  Print(TextOf(log));
  return 0;
}

int Boxes() {
  const StationWindows found = FindStation();
  if (!found.main) return 1;
  for (HWND box : found.boxes) Print("box " + TextOf(box) + ": " + BoxText(box) + "\n");
  Print("boxes " + std::to_string(found.boxes.size()) + "\n");
  return 0;
}

int Close() {
  const StationWindows found = FindStation();
  if (!found.main) return 1;
  return PostMessageW(found.main, WM_CLOSE, 0, 0) ? 0 : 1;
}

int Tiles() {
  const StationWindows found = FindStation();
  if (!found.main) return 1;
  RECT client{};
  GetClientRect(found.main, &client);
  Print("client " + std::to_string(client.right) + " " + std::to_string(client.bottom) + "\n");
  std::vector<std::tuple<LONG, LONG, std::string>> tiles;
  for (HWND child = GetWindow(found.main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[32] = {};
    if (GetClassNameW(child, name, 32) == 0 || lstrcmpW(name, velk::ui::win32::kTileClass) != 0)
      continue;
    if (!IsWindowVisible(child)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, found.main, reinterpret_cast<POINT*>(&r), 2);
    tiles.emplace_back(r.top, r.left,
                       "tile " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                           std::to_string(r.right) + " " + std::to_string(r.bottom) + " " +
                           TextOf(child) + "\n");
  }
  std::sort(tiles.begin(), tiles.end());
  for (const auto& tile : tiles) Print(std::get<2>(tile));
  return 0;
}

int Usage() {
  std::fputs("usage: station_window_probe shown MS | log | boxes | close | tiles\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The log's lines end in CR LF already.
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 3 && std::strcmp(argv[1], "shown") == 0) {
    char* end = nullptr;
    const long ms = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || ms < 0) return Usage();
    return Shown(static_cast<int>(ms));
  }
  if (argc != 2) return Usage();
  const std::string verb = argv[1];
  if (verb == "log") return Log();
  if (verb == "boxes") return Boxes();
  if (verb == "close") return Close();
  if (verb == "tiles") return Tiles();
  return Usage();
}
